/*
 * Tests a folder handler against real files in a temporary folder: which entries it lists, how it
 * sorts them, what a rescan notices and when it scans by itself. Tests write files under
 * "gallery", call Open to create and retain a handler that lists them, change the disk or the
 * settings, and compare the handler's names, counts and announcements. Filters, asset settings,
 * suppliers and the tick source are shared by the whole process, so SetUp and TearDown set and
 * restore them around each test. Tests that create an application release the handler themselves,
 * before that application goes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "assets/QVAsset.h"
#include "assets/QVAssetSettings.h"
#include "assets/QVFolderAssetHandler.h"
#include "assets/QVHFSFilterPrefs.h"
#include "assets/QVSidecarListing.h"
#include "foundation/QVOfdLock.h"
#include "foundation/QVPathWatcher.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbSystem.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

// Suppliers that report the real files' facts (AssetTest.cpp).
namespace assettest {
void UseFileFactsSuppliers();
void UseDefaultSuppliers();
}  // namespace assettest

namespace {

// Counts the change announcements sent through the broadcaster, whichever handler they come from.
// Create it before Open to have the first listing counted too. The destructor must unregister,
// since the broadcaster would otherwise keep a listener that lived on a finished test's stack.
class ChangeCounter : public NimbMessageHandler {
public:
    ChangeCounter() {
        NimbBroadcaster::GetBroadcaster().AddListener(QVAssetHandler::kMsgHandlerChanged, this);
    }
    ~ChangeCounter() override { NimbBroadcaster::GetBroadcaster().RemoveListener(this); }
    bool HandleMessage(NimbMessage&) override {
        ++iCount;
        return true;
    }
    int iCount = 0;
};

// Holds the test folder and the one handler under test. The handler is reference-counted: Open
// takes the reference that TearDown gives back, unless the test has released it and set iHandler
// to null.
class FolderAssetHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        assettest::UseFileFactsSuppliers();
        // Starts from an empty list, so that ".xmp" is the one filter in force and the expected
        // names don't depend on the default filters.
        QVHFSFilterPrefs::ClearFilters();
        QVHFSFilterPrefs::AppendFilter({true, false, ".xmp"});
        QVAssetSettings::Set({});
    }
    void TearDown() override {
        if (iHandler) (void)iHandler->Release();
        QVHFSFilterPrefs::ClearFilters();
        QVHFSFilterPrefs::SetDefaults();
        QVAssetSettings::Set({});
        // Some tests install a source that reads a local counter by reference. That counter is
        // gone by now, so the source must not outlive the test.
        NimbSystem::SetTickSource({});
        assettest::UseDefaultSuppliers();
    }
    // Writes a file and sets its modification time to kBase plus the given seconds. Rewriting a
    // file with the same contents and another offset therefore changes nothing but its time. A
    // failed assertion in here leaves only this helper, not the calling test.
    void Write(const QString& name, const QByteArray& contents, int secondsAfterBase = 0) {
        const QString path = iDir.Write(name, contents);
        QFile file(path);
        // The time can only be set on an open file. ReadWrite keeps the contents just written,
        // whereas WriteOnly alone would truncate them.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(kBase.addSecs(secondsAfterBase), QFileDevice::FileModificationTime));
    }
    // Lists the folder "gallery" of the test folder.
    QVFolderAssetHandler* Open(bool includeSubfolders = false) {
        iHandler = new QVFolderAssetHandler();
        iHandler->InitWithFolder(MakeNimb<NimbFile>(iDir.File("gallery")));
        iHandler->Retain();
        // Set before the first listing, so that the names tests compare come in name order and not
        // in the order the directory yields them.
        iHandler->SetSortKind(QVAsset::kSortName);
        if (includeSubfolders) {
            iHandler->SetIncludeSubfolders(true);  // lists at once
        } else {
            iHandler->Update();
        }
        return iHandler;
    }
    QStringList Names() const {
        QStringList names;
        for (int32_t i = 0; i < iHandler->GetCount(); ++i) names << iHandler->GetItem(i)->GetName();
        return names;
    }

    // Fixed once per fixture object, and so once per test: files written with equal offsets get
    // equal times within a test.
    const QDateTime kBase = QDateTime::currentDateTime().addDays(-2);
    QVTestDir iDir;
    QVFolderAssetHandler* iHandler = nullptr;
};

TEST_F(FolderAssetHandlerTest, ListsVisibleUnfilteredEntries) {
    Write("gallery/a.jpg", "a");
    Write("gallery/b.jpg", "b");
    Write("gallery/s/inner.jpg", "i");
    Write("gallery/.hidden.jpg", "h");
    Write("gallery/x.xmp", "sidecar");
    // The target lies outside the gallery, so it can be listed only through the link. The second
    // link points at a file that doesn't exist and must yield no entry.
    Write("elsewhere/linked.jpg", "l");
    ASSERT_TRUE(QFile::link(iDir.File("elsewhere/linked.jpg"), iDir.File("gallery/link.jpg")));
    ASSERT_TRUE(QFile::link(iDir.File("elsewhere/missing.jpg"), iDir.File("gallery/dangling.jpg")));

    Open();
    EXPECT_EQ(Names(), QStringList({"a.jpg", "b.jpg", "linked.jpg", "s"}));
    EXPECT_EQ(iHandler->GetTypeCode(), QVAssetHandler::kTypeFolder);
    EXPECT_EQ(iHandler->GetName(), QStringLiteral("gallery"));
    // A link lists its target by the target's own path.
    EXPECT_EQ(iHandler->FindByName("linked.jpg")->GetPath(), iDir.File("elsewhere/linked.jpg"));
    EXPECT_TRUE(iHandler->FindByName("s")->IsFolder());

    // With subfolders included, the folder "s" gives way to the file inside it.
    iHandler->SetIncludeSubfolders(true);
    EXPECT_EQ(Names(), QStringList({"a.jpg", "b.jpg", "inner.jpg", "linked.jpg"}));

    QVHFSFilterPrefs::ClearFilters();  // the filter off: the sidecar shows
    iHandler->SetIncludeSubfolders(false);
    EXPECT_EQ(Names(), QStringList({"a.jpg", "b.jpg", "linked.jpg", "s", "x.xmp"}));
}

// The thumbnail-record cache and the dump folder of each folder walked.
TEST_F(FolderAssetHandlerTest, OpeningAFolderRemovesKilledSavesFromItsCacheAndDumpFolders) {
    // Open scans the gallery alone, and including subfolders then walks "s" as well. The leftovers
    // are therefore checked only after both scans. "QVTemplate.txt" shows that starting with
    // "QVTemp" is not enough for a file to be removed.
    Write("gallery/a.jpg", "a");
    Write("gallery/s/inner.jpg", "i");
    const QStringList leftovers{"gallery/Caption Cache Folder/QVTempStream",
                                "gallery/s/Caption Cache Folder/QVTempStream2",
                                "gallery/dumping/QVTempStream", "gallery/s/dumping/QVTempStream3"};
    const QStringList kept{"gallery/Caption Cache Folder/a.jpg.QVCache",
                           "gallery/Caption Cache Folder/QVTemplate.txt",
                           "gallery/dumping/a.jpg.JPEGInfo.txt"};
    for (const QString& name : leftovers + kept) Write(name, "record");
    Open();
    iHandler->SetIncludeSubfolders(true);
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(iDir.File(name))) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(iDir.File(name))) << name.toStdString();
}

// Our temporary names in a picture folder: never listed, and gone after the
// first scan unless a running save still holds them. A user's file whose
// name merely starts like ours is the user's.
TEST_F(FolderAssetHandlerTest, KilledSavesInAPictureFolderAreNotListedAndGoAtTheFirstScan) {
    Write("gallery/a.jpg", "a");
    Write("gallery/QVTemplate.txt", "the user's own");
    const QStringList leftovers{"gallery/QVTempJPG", "gallery/QVTempJPG2.jpg",
                                "gallery/QVTempXmp.jpg._00_", "gallery/QVTempFolder/part.jpg",
                                "gallery/QVTempFolder"};
    // The fifth entry is the folder that writing "part.jpg" has already created, so it can't be
    // written as a file. It stays in the list because the scan must remove the folder too.
    for (const QString& name : leftovers.first(4)) Write(name, "half written");
    Write("gallery/QVTempTiff3", "being written");
    // Stands in for a save in progress. An exclusive lock needs a descriptor open for writing, and
    // closing the descriptor drops the lock, so it stays open until the file's survival has been
    // checked.
    const int running =
        ::open(QFile::encodeName(iDir.File("gallery/QVTempTiff3")).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(running, 0);
    if (QVOfdLock::Acquire(running, QVOfdLock::Kind::kExclusive) == kErrUnsupported) {
        ::close(running);
        GTEST_SKIP() << "no locks on this file system";
    }
    Open();
    QStringList names = Names();
    // This sort is case-sensitive and puts the capital Q before "a", so the comparison doesn't
    // depend on how the handler orders upper and lower case.
    names.sort();
    EXPECT_EQ(names, QStringList({"QVTemplate.txt", "a.jpg"}));
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(iDir.File(name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(iDir.File("gallery/QVTempTiff3")));
    ::close(running);
}

TEST_F(FolderAssetHandlerTest, SuppliersOfTheCreatorReportTheFiles) {
    // Replaces the suppliers chosen in SetUp, and must do so before Open creates the assets. The
    // type, size and pixel dimensions below then come from the default suppliers reading a real
    // JPEG.
    assettest::UseDefaultSuppliers();
    const std::vector<uint8_t> jpeg = QVJpegBuilder().SetImage(300, 200).Build();
    iDir.Write("gallery/photo.jpg", jpeg);
    Write("gallery/s/inner.txt", "t");
    Open();
    ASSERT_EQ(Names(), QStringList({"photo.jpg", "s"}));
    QVAsset* photo = iHandler->GetItem(0);
    EXPECT_TRUE(photo->IsJpegFile());
    EXPECT_FALSE(photo->IsFolder());
    EXPECT_EQ(photo->GetFileSize(), jpeg.size());
    QVSize size;
    EXPECT_EQ(photo->GetPixelSize(size), kNoErr);
    EXPECT_EQ(size, (QVSize{300, 200}));
    EXPECT_TRUE(iHandler->GetItem(1)->IsFolder());
    EXPECT_EQ(iHandler->CountRemovedItems(), 0);
}

TEST_F(FolderAssetHandlerTest, SortsByEveryKindStably) {
    // name, contents (size and caption), modification time
    Write("gallery/a.jpg", "zz", 1);
    Write("gallery/b.jpg", "y", 3);
    Write("gallery/c.jpg", "xxx", 2);
    Open();
    // Indexes belong to the listed assets, so they can be set only after Open. They run against
    // name order, b 0, c 1 and a 2, to give kSortIndex an order of its own.
    iHandler->FindByName("a.jpg")->SetIndex(2);
    iHandler->FindByName("b.jpg")->SetIndex(0);
    iHandler->FindByName("c.jpg")->SetIndex(1);

    struct Case {
        int32_t kind;
        QStringList order;
    };
    // The cases run in sequence on one list, and their order matters. By size, b has 1 byte, a 2
    // and c 3, giving b, a, c. The type case must directly follow the modification case: all types
    // are equal, so a stable sort leaves a, c, b, which differs from name order and would expose
    // an unstable one.
    const Case cases[] = {
        {QVAsset::kSortSize, {"b.jpg", "a.jpg", "c.jpg"}},
        {QVAsset::kSortName, {"a.jpg", "b.jpg", "c.jpg"}},
        {QVAsset::kSortModification, {"a.jpg", "c.jpg", "b.jpg"}},
        {QVAsset::kSortType, {"a.jpg", "c.jpg", "b.jpg"}},  // all equal: order kept
        {QVAsset::kSortCaption, {"c.jpg", "b.jpg", "a.jpg"}},
        {QVAsset::kSortPath, {"a.jpg", "b.jpg", "c.jpg"}},
        {QVAsset::kSortIndex, {"b.jpg", "c.jpg", "a.jpg"}},
    };
    for (const Case& c : cases) {
        iHandler->SetSortKind(c.kind);
        iHandler->Sort();
        EXPECT_EQ(Names(), c.order) << "kind " << c.kind;
    }
}

TEST_F(FolderAssetHandlerTest, RescanNoticesChangesAndKeepsSelectionAndMarks) {
    Write("gallery/a.jpg", "a");
    Write("gallery/b.jpg", "b");
    Write("gallery/c.jpg", "c");
    ChangeCounter changes;
    Open();
    ASSERT_EQ(changes.iCount, 1);
    // These pointers are kept across the rescans below and compared at the end, so a rescan must
    // reuse the asset of a file that is still there instead of making a new one.
    QVAsset* b = iHandler->FindByName("b.jpg");
    QVAsset* c = iHandler->FindByName("c.jpg");
    iHandler->Select(b, false, false);
    iHandler->Select(c, false, false);
    iHandler->MarkSelection();

    iHandler->Update();  // nothing changed: the list stays, nothing is announced
    EXPECT_EQ(changes.iCount, 1);

    struct Step {
        const char* what;
        std::function<void()> change;
        QStringList names;
    };
    // Each step builds on the folder the one before left behind and must cause exactly one
    // announcement. The touched step rewrites the same byte 50 seconds later, so only the time
    // tells. The rename leaves the number of files and their sizes as they were, so only the name
    // tells.
    const Step steps[] = {
        {"added", [&] { Write("gallery/d.jpg", "d"); }, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}},
        {"touched", [&] { Write("gallery/a.jpg", "a", 50); }, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}},
        {"renamed to a name of the same length",
         [&] { ASSERT_TRUE(QDir(iDir.File("gallery")).rename("d.jpg", "e.jpg")); },
         {"a.jpg", "b.jpg", "c.jpg", "e.jpg"}},
        {"removed",
         [&] { ASSERT_TRUE(QFile::remove(iDir.File("gallery/c.jpg"))); },
         {"a.jpg", "b.jpg", "e.jpg"}},
    };
    int expectedChanges = 1;
    for (const Step& step : steps) {
        step.change();
        iHandler->Update();
        EXPECT_EQ(changes.iCount, ++expectedChanges) << step.what;
        EXPECT_EQ(Names(), step.names) << step.what;
    }
    // b stayed selected and marked throughout; c left both with its file.
    EXPECT_EQ(iHandler->GetSelectedCount(), 1);
    EXPECT_EQ(iHandler->GetSelected(0), b);
    EXPECT_EQ(iHandler->GetMarkedCount(), 1);
    EXPECT_EQ(iHandler->GetMarked(0), b);
}

TEST_F(FolderAssetHandlerTest, FileChangeNoticeReplacesTheListAtOnce) {
    Write("gallery/a.jpg", "a");
    ChangeCounter changes;
    Open();
    // No file has changed here and Update isn't called: the notice alone must make the handler
    // list again and announce it, taking the count from 1 to 2. The same message sent as an enable
    // query is not handled.
    NimbMessage notice(QVAsset::kMsgFileChanged);
    EXPECT_TRUE(iHandler->HandleMessage(notice));
    EXPECT_EQ(changes.iCount, 2);
    notice.SetEnableQuery(true);
    EXPECT_FALSE(iHandler->HandleMessage(notice));
}

// The listing a scan keeps for the gallery's caption reads is taken with the
// folder watched, withdrawn by the first change the watch reports (also from
// a read that still holds it) and taken again by the next scan, one per
// walked folder.
TEST_F(FolderAssetHandlerTest, AReportedChangeWithdrawsTheScansSidecarListing) {
    QVEnsureTestApplication();
    NimbApplication app;
    Write("gallery/a.jpg", "a");
    Write("gallery/sub/b.jpg", "b");
    Open();
    const QString folder = iDir.File("gallery");
    // Holding this reference across the change plays the part of a caption read still under way.
    // The object stays valid after the handler drops it, but must stop ruling anything out.
    const std::shared_ptr<const QVSidecarListing> listing = iHandler->GetSidecarListing();
    ASSERT_NE(listing, nullptr);
    ASSERT_TRUE(QVPathWatcher::IsWatched(folder));
    EXPECT_TRUE(listing->RulesOut(folder, "a"));
    EXPECT_FALSE(listing->RulesOut(iDir.File("gallery/sub"), "b")) << "not walked";

    // The sidecar's extension is in capitals, and it must still count as a sidecar for "a" in the
    // next listing.
    Write("gallery/a.XMP", "<x:xmpmeta/>");
    // The watch's report arrives through the event loop, so events have to be processed until the
    // handler has seen it.
    while (!iHandler->IsChangePending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_TRUE(listing->IsWithdrawn());
    EXPECT_FALSE(listing->RulesOut(folder, "a"));
    EXPECT_EQ(iHandler->GetSidecarListing(), nullptr);

    iHandler->SetIncludeSubfolders(true);  // scans at once
    const std::shared_ptr<const QVSidecarListing> next = iHandler->GetSidecarListing();
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->RulesOut(folder, "a")) << "the new listing holds the sidecar";
    EXPECT_TRUE(next->RulesOut(iDir.File("gallery/sub"), "b"));
    (void)iHandler->Release();
    // Keeps TearDown from releasing the handler a second time.
    iHandler = nullptr;
}

TEST_F(FolderAssetHandlerTest, IdleRescanFollowsTheUpdateInterval) {
    NimbApplication app;
    uint32_t ticks = 1000;
    NimbSystem::SetTickSource([&ticks] { return ticks; });
    Write("gallery/a.jpg", "a");
    Open();
    ASSERT_TRUE(app.IsIdler(iHandler));
    ASSERT_EQ(iHandler->GetLastScanTick(), 1000u);

    struct Case {
        int32_t interval;
        uint32_t advance;
        bool rescans;
    };
    // An interval counts 60 ticks per unit, and a rescan needs more than that. With interval 1 and
    // the last scan at 1000, tick 1060 does nothing and tick 1061 scans. Zero and negative
    // intervals turn the timed rescan off, however long the wait.
    const Case cases[] = {{1, 60, false}, {1, 61, true}, {0, 100000, false}, {-5, 100000, false}};
    for (const Case& c : cases) {
        QVAssetSettings::Set({.updateInterval = c.interval});
        // Read anew for each case, because a case that rescans moves the tick from which the next
        // one counts.
        const uint32_t before = iHandler->GetLastScanTick();
        ticks = before + c.advance;
        EXPECT_TRUE(iHandler->Idle());
        EXPECT_EQ(iHandler->GetLastScanTick() != before, c.rescans)
            << c.interval << " " << c.advance;
    }
    // Leaves the idle list while the application still exists.
    (void)iHandler->Release();
    iHandler = nullptr;
}

// Between changes the handler sleeps: it has idle work only when the update
// interval comes round or a settle after the system reported a change. The
// test waits for the report, however long it takes.
TEST_F(FolderAssetHandlerTest, SleepsUntilAReportedChangeOrTheUpdateInterval) {
    QVEnsureTestApplication();
    NimbApplication app;
    uint32_t ticks = 1000;
    NimbSystem::SetTickSource([&ticks] { return ticks; });
    Write("gallery/a.jpg", "a");
    QVAssetSettings::Set({.updateInterval = 0});
    Open();
    EXPECT_TRUE(iHandler->GetNextIdleTime().IsWhenWoken());
    QVAssetSettings::Set({.updateInterval = 10});
    // The last scan was at the present tick, so the whole interval lies ahead: 10 times 60 ticks,
    // plus the one that takes it past the limit. The new setting counts at once, without a rescan.
    EXPECT_EQ(iHandler->GetNextIdleTime().TicksFrom(ticks), 10 * 60 + 1);

    Write("gallery/b.jpg", "b");
    while (!iHandler->IsChangePending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The tick counter has stood still since the report, so the full settle time remains. It comes
    // before the interval's 601 ticks and takes their place as the next idle time.
    EXPECT_EQ(iHandler->GetNextIdleTime().TicksFrom(ticks),
              QVFolderAssetHandler::kChangeSettleTicks);
    EXPECT_TRUE(iHandler->Idle());
    EXPECT_EQ(Names(), QStringList({"a.jpg"})) << "not before the settle";
    ticks += QVFolderAssetHandler::kChangeSettleTicks;
    EXPECT_TRUE(iHandler->GetNextIdleTime().IsDue(ticks));
    EXPECT_TRUE(iHandler->Idle());
    EXPECT_EQ(Names(), QStringList({"a.jpg", "b.jpg"}));
    EXPECT_FALSE(iHandler->IsChangePending());
    // The settled scan has cleared the pending change and restarted the interval from the present
    // tick, so the wait is 601 ticks again.
    EXPECT_EQ(iHandler->GetNextIdleTime().TicksFrom(ticks), 10 * 60 + 1);
    (void)iHandler->Release();
    iHandler = nullptr;
}

}  // namespace
