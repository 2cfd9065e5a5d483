/*
 * Checks QVAsset: its registry by path, its two counts, its messages, the watch on its file, its
 * thumbnail state and its sorting. An asset asks the installed factory for a supplier, and here
 * that is one that reads a real file and notes calls in gCalls, which is reset when the factory is
 * installed. Posted changes wait in the message queue until DeliverPending, then reach the
 * Listener through the broadcaster. The watch tests replace the tick source, so time moves only
 * when they say so.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include "assets/QVAsset.h"
#include "assets/QVAssetComparator.h"
#include "assets/QVAssetSupplier.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/FQSortedList.h"
#include "foundation/QVShell.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbSystem.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

// A supplier that reports a real file's facts; its caption is the file's
// text. Shared with the folder handler tests of this binary.
namespace assettest {

// Shared by all test suppliers, because assets make their suppliers themselves and tests have no
// other hold on them. The first three members count calls; the last is set by a test to choose how
// a thumbnail write ends.
struct SupplierCalls {
    int captionReads = 0;
    int captionReleases = 0;
    int thumbnailWrites = 0;
    NimbErr thumbnailWriteResult = kNoErr;
};

SupplierCalls gCalls;

class FileFactsSupplier : public QVAssetSupplier {
public:
    // The factory receives a file it does not own, so the supplier keeps a copy.
    explicit FileFactsSupplier(const NimbFile* file) : iFile(file->Clone()) {}
    NimbWString GetName() const override { return iFile->GetName(); }
    NimbFile* GetFile() const override { return iFile.get(); }
    // Takes the new file into the same supplier, so an asset in use can change its path without
    // getting another one.
    void SetFile(NimbPtr<NimbFile> file, bool) override { iFile = std::move(file); }
    uint64_t GetFileSize(NimbErr& error) override {
        error = kNoErr;
        return uint64_t(iFile->GetSize());
    }
    bool IsFolder() const override { return iFile->IsFolder(); }
    bool Exists() const override { return iFile->Exists(); }
    QDateTime GetModificationTime() const override { return iFile->GetModificationTime(); }
    NimbWString GetModificationDateString() const override {
        return iFile->GetModificationTime().toString(Qt::ISODate);
    }
    NimbErr GetPixelSize(QVSize& size) override {
        // The fractions are deliberate: a text made from this size shows whether they are cut off
        // or rounded.
        size = QVSize{3000.7f, 2000.2f};
        return kNoErr;
    }
    QVAnpaInfo* GetAnpaInfo() override {
        // Counts every request, also those answered from the info already read, so the number
        // tells how often the asset asked.
        ++gCalls.captionReads;
        if (!iInfo) {
            iInfo = MakeNimb<QVAnpaInfo>();
            (void)iInfo->Init();
            QFile f(iFile->GetPath());
            // A file that cannot be opened leaves the info with an empty caption instead of giving
            // null.
            if (f.open(QIODevice::ReadOnly)) iInfo->SetCaption(QString::fromUtf8(f.readAll()));
        }
        return iInfo.get();
    }
    void ReleaseAnpaInfo() override {
        ++gCalls.captionReleases;
        // Drops the info, so the next request reads the file again and sees a changed caption.
        iInfo.reset();
    }
    NimbErr WriteThumbnail(const NimbPixMap*) override {
        ++gCalls.thumbnailWrites;
        return gCalls.thumbnailWriteResult;
    }

private:
    NimbPtr<NimbFile> iFile;
    NimbPtr<QVAnpaInfo> iInfo;
};

void UseFileFactsSuppliers() {
    // Counts and the chosen write result start afresh for each test that installs these suppliers.
    gCalls = SupplierCalls{};
    (void)QVAsset::InstallSupplierFactory([](const NimbFile* file) -> NimbPtr<QVAssetSupplier> {
        auto supplier = MakeNimb<FileFactsSupplier>(file);
        (void)supplier->Init();
        return supplier;
    });
}

// An empty function takes the test factory out and brings the default suppliers back.
void UseDefaultSuppliers() { (void)QVAsset::InstallSupplierFactory({}); }

}  // namespace assettest

namespace {

using assettest::gCalls;

class Listener : public NimbMessageHandler {
public:
    explicit Listener(uint32_t code) : iCode(code) {
        NimbBroadcaster::GetBroadcaster().AddListener(code, this);
    }
    // The broadcaster keeps a plain pointer to the listener, so it must be taken out before the
    // object ends.
    ~Listener() override { NimbBroadcaster::GetBroadcaster().RemoveListener(this); }
    bool HandleMessage(NimbMessage& message) override {
        if (message.GetCode() == iCode) ++iCount;
        return true;
    }
    int iCount = 0;

private:
    uint32_t iCode;
};

// Holds one retain on an asset for a test and lets it go at the end.
struct Held {
    // Balances exactly one retain with one release, so a test can leave early without leaving the
    // asset in the registry.
    explicit Held(QVAsset* a) : asset(a) { asset->Retain(); }
    ~Held() { (void)asset->Release(); }
    QVAsset* asset;
    QVAsset* operator->() const { return asset; }
};

class AssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        assettest::UseFileFactsSuppliers();
    }
    void TearDown() override {
        assettest::UseDefaultSuppliers();
        // Tests install tick sources that refer to their local variables. Those are gone by now,
        // so the source must not be called again.
        NimbSystem::SetTickSource({});
    }
    // The asset comes back without a retain or a user; the caller has to hold it.
    QVAsset* AssetFor(const QString& name, const QByteArray& contents = "x") {
        const QString path = iDir.Write(name, contents);
        return QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
    }
    QVTestDir iDir;
};

TEST_F(AssetTest, OneAssetPerExactPath) {
    const int before = QVAsset::CountRegisteredAssets();
    Held upper(AssetFor("IMG.jpg"));
    Held again(QVAsset::GetAssetForFile(MakeNimb<NimbFile>(iDir.File("IMG.jpg"))));
    NimbFile copy(iDir.File("IMG.jpg"));
    QVAsset* byCopy = QVAsset::GetAssetForFileCopy(copy);
    Held lower(AssetFor("img.jpg"));

    EXPECT_EQ(again.asset, upper.asset);
    EXPECT_EQ(byCopy, upper.asset);
    EXPECT_NE(lower.asset, upper.asset);  // file names are case-sensitive
    // Five requests name two different paths, IMG.jpg and img.jpg, so there are two new entries.
    EXPECT_EQ(QVAsset::CountRegisteredAssets(), before + 2);
    QVAsset* found = nullptr;
    EXPECT_TRUE(QVAsset::FindAsset(NimbFile(iDir.File("img.jpg")), &found));
    EXPECT_EQ(found, lower.asset);
    EXPECT_FALSE(QVAsset::FindAsset(NimbFile(iDir.File("Img.jpg")), &found));
}

TEST_F(AssetTest, NewFileForAnAssetInUseMovesItsRegistryEntry) {
    Held asset(AssetFor("a.jpg"));
    asset->AddUser();
    QVAssetSupplier* supplier = asset->GetSupplier();
    // What a save under a new name does, from inside the supplier.
    asset->SetFile(MakeNimb<NimbFile>(iDir.Write("b.jpg", QByteArray("b"))));
    // The supplier may itself be running the call that sets the file, so it has to survive it, and
    // the users must stay counted.
    EXPECT_EQ(asset->GetSupplier(), supplier);
    EXPECT_EQ(asset->GetUserCount(), 1);
    QVAsset* found = nullptr;
    EXPECT_TRUE(QVAsset::FindAsset(NimbFile(iDir.File("b.jpg")), &found));
    EXPECT_EQ(found, asset.asset);
    EXPECT_FALSE(QVAsset::FindAsset(NimbFile(iDir.File("a.jpg")), &found));
    // False, because the retain still holds the asset; Held deletes it at the end.
    EXPECT_FALSE(asset->RemoveUser());
}

TEST_F(AssetTest, DeletedOnceWhenBothCountsReachZero) {
    const int before = QVAsset::CountRegisteredAssets();
    // Held is not used here, as the test checks what each single step of letting go returns.
    QVAsset* asset = AssetFor("a.jpg");
    asset->AddUser();
    asset->Retain();
    EXPECT_FALSE(asset->RemoveUser());  // a retain still holds it
    EXPECT_EQ(QVAsset::CountRegisteredAssets(), before + 1);
    EXPECT_TRUE(asset->Release());
    EXPECT_EQ(QVAsset::CountRegisteredAssets(), before);
    // The path gets a fresh asset afterwards.
    Held fresh(AssetFor("a.jpg"));
    // Memory may be reused, so the address proves nothing; a count of zero shows that nothing was
    // carried over from the old asset.
    EXPECT_EQ(fresh->GetUserCount(), 0);
    EXPECT_EQ(QVAsset::CountRegisteredAssets(), before + 1);
}

TEST_F(AssetTest, PlaceholderIsRemovedAndUnregistered) {
    const int before = QVAsset::CountRegisteredAssets();
    QVAsset* empty = QVAsset::NewEmptyAsset();
    empty->AddUser();
    EXPECT_TRUE(empty->IsRemoved());
    EXPECT_EQ(empty->GetFile(), nullptr);
    EXPECT_EQ(QVAsset::CountRegisteredAssets(), before);
    // With no retain taken, the user was the only hold, so removing it deletes the placeholder.
    EXPECT_TRUE(empty->RemoveUser());
}

TEST_F(AssetTest, PostedFileChangeBroadcastsOnce) {
    Listener listener(QVAsset::kMsgFileChanged);
    Held asset(AssetFor("a.jpg"));
    // The first post sets a pending mark and the other two find it, so only one message is queued.
    for (int i = 0; i < 3; ++i) asset->PostFileChanged();
    NimbMessageQueue::Get().DeliverPending();
    EXPECT_EQ(listener.iCount, 1);
    asset->PostFileChanged();  // the pending mark was cleared on delivery
    NimbMessageQueue::Get().DeliverPending();
    EXPECT_EQ(listener.iCount, 2);
}

TEST_F(AssetTest, SupplierChangeBroadcastsTwiceAndMakesANewSupplier) {
    Listener listener(QVAsset::kMsgFileChanged);
    Held asset(AssetFor("a.jpg"));
    QVAssetSupplier* first = asset->GetSupplier();
    ASSERT_NE(first, nullptr);
    asset->PostSupplierChanged();
    asset->PostSupplierChanged();
    NimbMessageQueue::Get().DeliverPending();
    EXPECT_EQ(listener.iCount, 2);
    // The new supplier must be made for the same file, so path and name stay as they were.
    EXPECT_EQ(asset->GetPath(), iDir.File("a.jpg"));
    EXPECT_EQ(asset->GetName(), QStringLiteral("a.jpg"));
}

TEST_F(AssetTest, QueuedMessagesOfADeletedAssetAreDropped) {
    Listener listener(QVAsset::kMsgFileChanged);
    QVAsset* asset = AssetFor("a.jpg");
    asset->Retain();
    asset->PostFileChanged();
    EXPECT_TRUE(asset->Release());
    // Deleting the asset takes its message out of the queue, so nothing is delivered to an object
    // that is gone.
    EXPECT_EQ(NimbMessageQueue::Get().DeliverPending(), 0u);
    EXPECT_EQ(listener.iCount, 0);
}

TEST_F(AssetTest, WatchReportsTheSeventhChangedCheck) {
    // The watch registers the asset as an idler of the application, so there must be one before
    // the watch starts.
    NimbApplication app;
    uint32_t ticks = 100;
    NimbSystem::SetTickSource([&ticks] { return ticks; });
    Listener listener(QVAsset::kMsgFileChanged);
    Held asset(AssetFor("a.jpg", "old caption"));
    // Reads the caption once, so that there is something to release when the change is reported.
    ASSERT_NE(asset->GetAnpaInfo(), nullptr);
    asset->StartWatchingFile();
    ASSERT_TRUE(app.IsIdler(asset.asset));

    QFile file(iDir.File("a.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Moves the time back one hour. The check looks for a difference and not for a newer time, and
    // a whole hour avoids waiting for the file system's clock.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    file.close();

    EXPECT_TRUE(asset->Idle());  // within the delay after the start: no check
    ticks += QVAsset::kWatchDelayTicks + 1;
    // The ticks stand still here, past the delay, so each call is one check. Six find the file
    // changed and say nothing; the seventh reports it.
    for (int check = 1; check <= 6; ++check) {
        EXPECT_TRUE(asset->Idle());
        EXPECT_EQ(listener.iCount, 0) << "check " << check;
    }
    EXPECT_TRUE(asset->Idle());
    EXPECT_EQ(listener.iCount, 1);
    EXPECT_EQ(gCalls.captionReleases, 1);  // the caption is read again next time
    EXPECT_TRUE(asset->Idle());            // the leave is pending: no further check
    EXPECT_EQ(listener.iCount, 1);
    NimbMessageQueue::Get().DeliverPending();
    // The asset leaves the idlers by a posted message, so it is still registered until the queue
    // has been delivered.
    EXPECT_FALSE(app.IsIdler(asset.asset));
}

// A watched file is not looked at again and again: after the delay, the
// asset waits for the system's report of a change, then checks at every tick
// until it reports. The test waits for the report, however long it takes.
TEST_F(AssetTest, AWatchedFileIsCheckedOnlyOnceTheSystemReportsAChange) {
    // The system's report of a changed file arrives through Qt's event loop, which needs an
    // application object.
    QVEnsureTestApplication();
    NimbApplication app;
    uint32_t ticks = 100;
    NimbSystem::SetTickSource([&ticks] { return ticks; });
    Listener listener(QVAsset::kMsgFileChanged);
    Held asset(AssetFor("a.jpg", "old caption"));
    asset->StartWatchingFile();
    // The check is due only after the delay has passed in full, hence one tick more than the
    // delay.
    EXPECT_EQ(asset->GetNextIdleTime().TicksFrom(ticks), QVAsset::kWatchDelayTicks + 1);
    ticks += QVAsset::kWatchDelayTicks + 1;
    EXPECT_TRUE(asset->GetNextIdleTime().IsWhenWoken());

    // Another program changes the file.
    QFile file(iDir.File("a.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    file.close();
    // Sleeps until some event comes in and then looks again, since the first event need not be the
    // report.
    while (!asset->GetNextIdleTime().IsDue(ticks))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    while (listener.iCount == 0) {
        // The ticks are not moved on, so the asset must be due again at once after each check. The
        // fatal check also ends the loop if it stops asking for time.
        ASSERT_TRUE(asset->GetNextIdleTime().IsDue(ticks)) << "checked until reported";
        EXPECT_TRUE(asset->Idle());
    }
    EXPECT_TRUE(asset->GetNextIdleTime().IsWhenWoken()) << "the watch ends";
    NimbMessageQueue::Get().DeliverPending();
    EXPECT_FALSE(app.IsIdler(asset.asset));
}

TEST_F(AssetTest, OpeningInTheDefaultApplicationWatchesTheFile) {
    // Counts the requests to open something and starts no program.
    struct RecordingShell : QVShell {
        bool OpenUrl(const QUrl&) override {
            ++opened;
            return true;
        }
        int opened = 0;
    } shell;
    QVShell* previous = QVShell::Install(&shell);
    NimbApplication app;
    struct Case {
        const char* name;
        const char* contents;
        bool executable;
        bool opens;
    };
    // The picture is opened. The script is refused because its file may be executed, the desktop
    // entry even without that permission.
    for (const Case& c :
         {Case{"a.jpg", "x", false, true}, Case{"run.sh", "#!/bin/sh\n", true, false},
          Case{"app.desktop", "[Desktop Entry]\n", false, false}}) {
        Held asset(AssetFor(c.name, c.contents));
        if (c.executable) {
            ASSERT_TRUE(QFile::setPermissions(
                asset->GetPath(), QFile::permissions(asset->GetPath()) | QFileDevice::ExeOwner));
        }
        // The counter runs on through all cases, so each looks at its own difference.
        const int before = shell.opened;
        EXPECT_EQ(asset->OpenInDefaultApplication() == kNoErr, c.opens) << c.name;
        EXPECT_EQ(shell.opened - before, c.opens ? 1 : 0) << c.name;
        EXPECT_TRUE(app.IsIdler(asset.asset)) << c.name;  // watched whatever the outcome
    }
    QVShell::Install(previous);
}

TEST_F(AssetTest, WatchWithoutFileEndsAtFirstCheck) {
    QVAsset* empty = QVAsset::NewEmptyAsset();
    empty->Retain();
    // True means that the watch is over: without a file there is nothing to wait for.
    EXPECT_TRUE(empty->CheckFileChanged());
    EXPECT_TRUE(empty->Release());
}

TEST_F(AssetTest, ThumbnailWriteFailureKeepsItModified) {
    Held asset(AssetFor("a.jpg"));
    QImage image(8, 8, QImage::Format_RGB32);
    // Setting a picture marks the thumbnail as modified until a save succeeds.
    asset->SetThumbnail(MakeNimb<NimbPixMap>(image));
    ASSERT_TRUE(asset->IsThumbnailModified());

    gCalls.thumbnailWriteResult = kErrDiskFull;
    EXPECT_EQ(asset->SaveThumbnail(), kErrDiskFull);
    EXPECT_TRUE(asset->IsThumbnailModified());
    asset->ReleaseThumbnail();
    EXPECT_NE(asset->GetThumbnail(), nullptr);  // an unsaved change is never dropped

    gCalls.thumbnailWriteResult = kNoErr;
    EXPECT_EQ(asset->SaveThumbnail(), kNoErr);
    EXPECT_FALSE(asset->IsThumbnailModified());
    EXPECT_EQ(asset->SaveThumbnail(), kNoErr);  // nothing left to write
    // One failed and one successful write. The third save found nothing modified and did not reach
    // the supplier.
    EXPECT_EQ(gCalls.thumbnailWrites, 2);
    asset->ReleaseThumbnail();
    EXPECT_EQ(asset->GetThumbnail(), nullptr);
}

TEST_F(AssetTest, FailedThumbnailCreationIsNotRepeated) {
    Held asset(AssetFor("a.jpg"));
    QVSize size{82, 82};
    EXPECT_EQ(asset->LoadThumbnailOfSize(size), nullptr);  // the supplier makes none
    EXPECT_EQ(asset->LoadThumbnailOfSize(size), nullptr);
    EXPECT_EQ(asset->LoadThumbnail(), nullptr);
    // A failed creation must not count as a change, or a later save would try to write a picture
    // that does not exist.
    EXPECT_FALSE(asset->IsThumbnailModified());
}

struct CompareCase {
    const char* name;
    // A plain number, so that a case can also pass a kind that does not exist.
    int32_t kind;
    // Contents of a.jpg and b.jpg, and the expected sign of Compare(a, b).
    const char* aText;
    const char* bText;
    int expected;
};

class AssetCompareTest : public AssetTest, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(AssetCompareTest, OrdersByKind) {
    const CompareCase& c = GetParam();
    Held a(AssetFor("a.jpg", c.aText));
    Held b(AssetFor("b.jpg", c.bText));
    const int32_t r = QVAsset::Compare(a.asset, b.asset, c.kind);
    // Compare promises only a sign, so the result is reduced to -1, 0 or 1 before the check.
    EXPECT_EQ((r > 0) - (r < 0), c.expected);
    // The comparator of sorted lists agrees.
    QVAssetComparator comparator;
    ASSERT_EQ(comparator.InitWithSortKind(c.kind), kNoErr);
    // The casts choose the comparison of general objects, which is how a sorted list sees its
    // items.
    const int32_t viaComparator = comparator.Compare(static_cast<const NimbObject*>(a.asset),
                                                     static_cast<const NimbObject*>(b.asset), 0);
    EXPECT_EQ((viaComparator > 0) - (viaComparator < 0), c.expected);
}

// Contents serve as size and as caption. "xx" has two bytes and "x" one, so a comes after b. "a"
// is code 97 and "B" is 66, so a sorts after B, while an order that ignores case would put it
// first. Cases with equal contents are decided by the paths a.jpg and b.jpg.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AssetCompareTest,
    ::testing::Values(CompareCase{"SizeSmallerFirst", QVAsset::kSortSize, "xx", "x", 1},
                      CompareCase{"Name", QVAsset::kSortName, "", "", -1},
                      CompareCase{"TypeAlwaysEqual", QVAsset::kSortType, "x", "yy", 0},
                      CompareCase{"CaptionByCodeUnits", QVAsset::kSortCaption, "a", "B", 1},
                      CompareCase{"NoCaptionFirst", QVAsset::kSortCaption, "", "a", -1},
                      CompareCase{"Path", QVAsset::kSortPath, "", "", -1},
                      CompareCase{"UnknownKindEqual", 42, "x", "yy", 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(AssetTest, SortingByCaptionReadsEachCaptionOnce) {
    // Held objects sit behind pointers because a copy of one would release the asset without
    // having retained it.
    std::vector<std::unique_ptr<Held>> held;
    NimbPtr<FQSortedList> list = QVAsset::NewSortedAssetList(QVAsset::kSortCaption, 0);
    const char* captions[] = {"delta", "alpha", "echo", "charlie", "bravo", "foxtrot"};
    for (const char* caption : captions) {
        held.push_back(std::make_unique<Held>(AssetFor(QString("%1.jpg").arg(caption), caption)));
    }
    // Set to zero after the assets exist, so only reads caused by inserting are counted.
    gCalls.captionReads = 0;
    for (auto& h : held) list->Insert(h->asset);
    // Six insertions need more than six comparisons, so each caption must be kept with its item
    // once it has been read.
    EXPECT_EQ(gCalls.captionReads, int(std::size(captions)));
    QStringList order;
    for (NimbObject* item : *list)
        order << static_cast<QVAsset*>(item)->GetAnpaInfo()->GetCaption();
    EXPECT_EQ(order, QStringList({"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"}));
    // Empties the list while the assets are still held.
    list->RemoveAll();
}

}  // namespace
