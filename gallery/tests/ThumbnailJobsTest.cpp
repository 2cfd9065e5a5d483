// The thumbnail worker's queues and steps, without a gallery: no cell shows
// the queued assets, so their jobs fail and are dropped.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <vector>

#include "assets/QVAsset.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVThreadDrawThumbnails.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbIdleList.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

void EnsureApplication() { QVEnsureTestApplication(); }

class ThumbnailJobs : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(iDir.IsValid());
        for (int i = 0; i < 2; ++i) {
            const QString path =
                iDir.Write(QString("p%1.jpg").arg(i), QVJpegBuilder().SetImage(64, 48).Build());
            QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
            asset->Retain();  // the test's hold, so the queues' users can be counted
            iAssets.push_back(asset);
        }
    }
    void TearDown() override {
        QVThread::StopAll();
        for (QVAsset* asset : iAssets) (void)asset->Release();
    }

    static QVThreadDrawThumbnails& Worker() { return *QVThreadDrawThumbnails::GetInstance(); }

    QVTestDir iDir;
    std::vector<QVAsset*> iAssets;
};

}  // namespace

TEST_F(ThumbnailJobs, QueuesHoldEachItemOnceAndCountAsItsUser) {
    QVAsset* asset = iAssets[0];
    QVThreadDrawThumbnails::AddLoadJob(asset);
    QVThreadDrawThumbnails::AddLoadJob(asset);
    QVThreadDrawThumbnails::AddCreateJob(asset);
    QVThreadDrawThumbnails::AddLoadJob(nullptr);
    EXPECT_EQ(Worker().GetLoadQueue().size(), 1u);
    EXPECT_EQ(Worker().GetCreateQueue().size(), 1u);
    EXPECT_EQ(asset->GetUserCount(), 2);
    EXPECT_TRUE(NimbIdleList::Get().IsIdler(&Worker()));
    EXPECT_EQ(Worker().GetState(), QVThread::kStateRunning);

    QVThreadDrawThumbnails::RemoveLoadJob(asset);
    EXPECT_EQ(asset->GetUserCount(), 1);
    QVThreadDrawThumbnails::CancelJobs(nullptr, asset);
    EXPECT_TRUE(Worker().GetCreateQueue().empty());
    EXPECT_EQ(asset->GetUserCount(), 0);

    // Stopping the worker lets go of what is still queued.
    QVThreadDrawThumbnails::AddCreateJob(asset);
    QVThread::StopAll();
    EXPECT_EQ(QVThreadDrawThumbnails::PeekInstance(), nullptr);
    EXPECT_EQ(asset->GetUserCount(), 0);
}

TEST_F(ThumbnailJobs, RedrawsGoTenAtATimeBeforeAnyLoadJob) {
    std::vector<NimbPtr<QVDiaView>> views;
    for (int i = 0; i < 25; ++i) {
        views.push_back(MakeNimb<QVDiaView>());
        ASSERT_EQ(views.back()->Init(), kNoErr);
        QVThreadDrawThumbnails::AddRedrawJob(views.back().get());
    }
    QVThreadDrawThumbnails::AddRedrawJob(views.front().get());  // already queued
    QVThreadDrawThumbnails::AddLoadJob(iAssets[0]);

    const std::vector<size_t> redrawsLeft = {15, 5, 0};
    for (size_t left : redrawsLeft) {
        EXPECT_TRUE(Worker().Step());
        EXPECT_EQ(Worker().GetRedrawQueue().size(), left);
        EXPECT_EQ(Worker().GetLoadQueue().size(), 1u);
    }
    EXPECT_TRUE(Worker().Step());
    EXPECT_TRUE(Worker().GetLoadQueue().empty());

    // A cell that goes away leaves the redraw queue.
    QVThreadDrawThumbnails::AddRedrawJob(views[3].get());
    views[3].reset();
    EXPECT_TRUE(Worker().GetRedrawQueue().empty());
}

TEST_F(ThumbnailJobs, JobsForAssetsNothingShowsFailAndTheNextRunsInTheSameStep) {
    for (QVAsset* asset : iAssets) QVThreadDrawThumbnails::AddLoadJob(asset);
    for (QVAsset* asset : iAssets) QVThreadDrawThumbnails::AddCreateJob(asset);

    // Both load jobs fail in one step; the create queue waits for the next.
    EXPECT_TRUE(Worker().Step());
    EXPECT_TRUE(Worker().GetLoadQueue().empty());
    EXPECT_EQ(Worker().GetCreateQueue().size(), 2u);
    EXPECT_TRUE(Worker().Step());
    EXPECT_TRUE(Worker().GetCreateQueue().empty());
    for (QVAsset* asset : iAssets) {
        EXPECT_EQ(asset->GetThumbnail(), nullptr);  // no work was done for them
        EXPECT_EQ(asset->GetUserCount(), 0);
    }
    EXPECT_TRUE(Worker().Step());  // an empty worker stays registered
}
