// A run reads its next pictures ahead: the reader of each takes what was
// read ahead only while the file is as it was then.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "assets/QVAsset.h"
#include "assets/QVRunReadAhead.h"
#include "assets/QVXmpBridge.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpBombs.h"

namespace {

// The toolkit's parses of packets that hold the text, by any reader.
std::atomic<int> gParses{0};
std::string gWatched;

void CountParses(XmpToolkitRead what, const QByteArray&, std::span<const uint8_t> packet) {
    if (what != XmpToolkitRead::kParse) return;
    if (std::string(packet.begin(), packet.end()).find(gWatched) != std::string::npos) ++gParses;
}

class RunReadAhead : public QVCaptionXmpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVCaptionXmpTest::SetUp();
        SetXmpToolkitReadHook(&CountParses);
    }
    void TearDown() override {
        SetXmpToolkitReadHook(nullptr);
        for (QVAsset* asset : iPictures) (void)asset->Release();
        QVCaptionXmpTest::TearDown();
    }
    QVAsset* Picture(const char* name, const char* caption) {
        const QString path = iDir.Write(QString::fromLatin1(name),
                                        QVXmpBombs::JpegWithXmp(QVXmpBombs::PlainPacket(caption)));
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        if (asset) {
            asset->Retain();
            iPictures.push_back(asset);
        }
        return asset;
    }
    // The caption the picture's reader finds, and the parses of packets
    // holding `text` while it read.
    static QString Read(QVAsset& asset, const char* text, int& outParses) {
        gWatched = text;
        gParses = 0;
        const QVAnpaInfo* record = asset.GetAnpaInfo();
        outParses = gParses;
        return record ? record->GetCaption() : QStringLiteral("<unread>");
    }

    QVTestDir iDir;
    std::vector<QVAsset*> iPictures;
};

}  // namespace

TEST_F(RunReadAhead, AReaderTakesWhatWasReadAheadOnlyWhileTheFileIsUnchanged) {
    QVAsset* first = Picture("first.jpg", "First caption");
    QVAsset* second = Picture("second.jpg", "Second caption");
    QVAsset* third = Picture("third.jpg", "Third caption");
    ASSERT_TRUE(first && second && third);
    QVRunReadAhead ahead({first, second, third});
    ahead.Reached(0);
    ahead.Settle();
    // Another program gives the third picture a new caption after its read ahead.
    (void)iDir.Write(QStringLiteral("third.jpg"),
                     QVXmpBombs::JpegWithXmp(QVXmpBombs::PlainPacket("Third caption, changed")));

    int parses = 0;
    EXPECT_EQ(Read(*first, "First caption", parses), QStringLiteral("First caption"));
    EXPECT_EQ(parses, 1) << "the picture the caller is at is its reader's own";
    ahead.Reached(1);
    EXPECT_EQ(Read(*second, "Second caption", parses), QStringLiteral("Second caption"));
    EXPECT_EQ(parses, 0) << "the tree read ahead is taken";
    ahead.Reached(2);
    EXPECT_EQ(Read(*third, "Third caption", parses), QStringLiteral("Third caption, changed"));
    EXPECT_EQ(parses, 1) << "the changed file is read as it is now";
}
