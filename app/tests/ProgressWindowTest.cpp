// The progress window: its delay, its texts, the barber pole and Stop, with
// the tick clock in the test's hand.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "nimb/NimbSystem.h"
#include "nimb/gui/FQBarberView.h"
#include "nimb/gui/FQProgressMgr.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbProgressBar.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbWindow.h"

namespace {

// Fixture whose clock stands still until a test adds to iNow. Tests move the time first, then
// report, and look at the window right after that report.
class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this and reads iNow at each call, so a later change to the field is
        // seen at once. It is installed before Create, and TearDown takes it out because it must
        // not outlive the fixture.
        NimbSystem::SetTickSource([this] { return iNow; });
        iManager = FQProgressMgr::Create(0);
        ASSERT_TRUE(iManager);
        ASSERT_NE(iManager->GetWindow(), nullptr);
        ASSERT_NE(iManager->GetStopButton(), nullptr);
    }
    void TearDown() override {
        iManager.reset();
        NimbSystem::SetTickSource({});
    }
    // Sixty ticks make a second, and the cast drops any fraction of a tick: Seconds(0.55) adds 33,
    // Seconds(3) adds 180.
    void Seconds(double seconds) { iNow += uint32_t(seconds * 60); }
    QString Count() const { return iManager->GetCountTextView()->GetText(); }

    uint32_t iNow = 1000;
    NimbPtr<FQProgressMgr> iManager;
};

TEST_F(ProgressWindowTest, ReportsBeforeBeginAreRefused) {
    EXPECT_FALSE(iManager->Update("a", 1, 0.5));
    EXPECT_FALSE(iManager->UpdateFraction(0.5));
    EXPECT_FALSE(iManager->IsShown());
}

TEST_F(ProgressWindowTest, ShortOperationNeverShowsTheDialog) {
    iManager->Begin("Updating Gallery with folder", "Remaining:");
    iManager->SetShowDelay(3);
    EXPECT_NE(QApplication::overrideCursor(), nullptr);  // the watch cursor
    Seconds(2);
    // 120 ticks have passed of the 180 that a delay of 3 stands for, so the report is accepted,
    // true meaning carry on, but the dialog stays hidden.
    EXPECT_TRUE(iManager->Update("a.jpg", 3, 0.25));
    EXPECT_FALSE(iManager->IsRevealed());
    iManager->End();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(iManager->GetWindow()->IsVisible());
}

// Until the dialog shows, the program takes no input, through a modal
// window that no window manager ever sees.
TEST_F(ProgressWindowTest, BeforeTheDialogInputIsRefusedWithoutAMappedWindow) {
    QPushButton other(QStringLiteral("elsewhere"));
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    int clicks = 0;
    QObject::connect(&other, &QPushButton::clicked, [&clicks] { ++clicks; });

    iManager->Begin("Inserting", "Remaining:");
    iManager->SetShowDelay(3);
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    EXPECT_NE(modal, iManager->GetWindow()->GetTopLevel());
    EXPECT_TRUE(modal->testAttribute(Qt::WA_DontShowOnScreen));
    EXPECT_TRUE(!modal->windowHandle() || !modal->windowHandle()->isVisible()) << "mapped";
    // Through the window system, where a modal window stops a click.
    const auto click = [&other] {
        QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, other.rect().center());
        QApplication::processEvents();
    };
    click();
    EXPECT_EQ(clicks, 0);

    iManager->End();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The same click now arrives, which shows that the zero above came from the modal window and
    // not from a click that never reaches the button.
    click();
    EXPECT_EQ(clicks, 1);
}

TEST_F(ProgressWindowTest, DialogAppearsAfterTheDelayAndTextsFollowTheInterval) {
    iManager->Begin("Copying", "Remaining:");
    iManager->SetShowDelay(3);
    iManager->SetUpdateInterval(20);
    Seconds(3);
    // The clock stands exactly at the delay, 1000 + 180 ticks, and that is enough: this report
    // reveals the dialog, writes the first texts and ends the watch cursor.
    EXPECT_TRUE(iManager->Update("a.jpg", 9, 0.1));
    EXPECT_TRUE(iManager->IsRevealed());
    EXPECT_TRUE(iManager->GetWindow()->IsVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Count(), "9");

    iNow += 5;  // within the update interval: texts stay, except the final report
    EXPECT_TRUE(iManager->Update("b.jpg", 8, 0.2));
    EXPECT_EQ(Count(), "9");
    // Same tick as the report before, 5 of 20 into the interval, yet the text changes because the
    // operation is complete.
    EXPECT_TRUE(iManager->Update("c.jpg", 0, 1.0));
    EXPECT_EQ(Count(), "0");
    EXPECT_DOUBLE_EQ(iManager->GetTimeBar()->GetFraction(), 1.0);

    // A second Begin with "?" keeps the window's title.
    const QString title = iManager->GetWindow()->GetTitle();
    iManager->Begin("?", "Next part");
    EXPECT_EQ(iManager->GetWindow()->GetTitle(), title);

    struct Case {
        int32_t maximum, value;
        const char* count;
        double fraction;
    } const cases[] = {{10, 4, "6", 0.4}, {0, 0, "0", 0.4}};
    for (const Case& c : cases) {
        // The count shows what is left, 10 - 4 = 6, and the bar the part done, 4 / 10 = 0.4. A
        // maximum of 0 gives no fraction to compute, so the bar keeps the 0.4 of the case before;
        // the order of the cases matters.
        iManager->SetRange(c.maximum, c.value);
        EXPECT_EQ(Count(), c.count);
        EXPECT_DOUBLE_EQ(iManager->GetTimeBar()->GetFraction(), c.fraction);
    }
    iManager->SetCountText(-1);
    EXPECT_EQ(Count(), "");
    iManager->End();
    EXPECT_FALSE(iManager->GetWindow()->IsVisible());
}

TEST_F(ProgressWindowTest, StopIsKeptUntilTheNextRun) {
    iManager->Begin("Saving", "Remaining:");
    Seconds(2);  // the resource's delay
    ASSERT_TRUE(iManager->Update("a.jpg", 2, 0.5));
    ASSERT_TRUE(iManager->IsRevealed());
    iManager->GetStopButton()->Click();
    EXPECT_FALSE(iManager->GetStopButton()->IsVisible());
    EXPECT_FALSE(iManager->Update("b.jpg", 1, 0.7));
    EXPECT_FALSE(iManager->CheckCancel());

    // The operation begins its next part: the Stop still counts.
    iManager->Begin("?", "Second part");
    EXPECT_FALSE(iManager->Update("c.jpg", 1, 0.8));

    // A new run may be stopped again, so its button is back.
    iManager->End();
    // The End in between makes this Begin a new run and clears the Stop; without it Update would
    // still return false, as it did for c.jpg.
    iManager->Begin("Saving", "Remaining:");
    EXPECT_TRUE(iManager->Update("d.jpg", 1, 0.1));
    EXPECT_TRUE(iManager->GetStopButton()->IsVisible());
    iManager->End();
}

TEST_F(ProgressWindowTest, BarberPoleStepsAtMostOnceASecond) {
    iManager->BeginBusy("Scanning", "Please wait");
    iManager->SetShowDelay(0);
    FQBarberView* barber = iManager->GetBarberView();
    ASSERT_NE(barber, nullptr);
    ASSERT_EQ(barber->GetCount(), FQBarberView::kPictureCount);
    std::vector<int32_t> shown;
    for (int step = 0; step < 10; ++step) {
        Seconds(0.55);
        EXPECT_TRUE(iManager->AdvanceBusy());
        shown.push_back(barber->GetIndex());
    }
    // Each turn adds 33 ticks. The first call steps to picture 1; the second comes 33 ticks after
    // that step and is too early, the third 66 ticks after it and steps to 2. So the index moves
    // on every other turn, and after 3 it wraps to 0.
    EXPECT_EQ(shown, (std::vector<int32_t>{1, 1, 2, 2, 3, 3, 0, 0, 1, 1}));
    iManager->End();
}

}  // namespace
