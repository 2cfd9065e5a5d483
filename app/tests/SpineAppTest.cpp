// The application object's own rules, without windows: recent lists, quit,
// the lock log and documents that start-up could not open.

#include <QFile>

#include "app/QVApp.h"
#include "app/tests/QVAppFixture.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/gui/NimbMenuItem.h"
#include "shell/QVAppGlobals.h"
#include "tests/support/QVAlertRecorder.h"

namespace {

// Turns a four-character text into its code. A text that does not convert fails the test but does
// not end it, and 0 is returned.
uint32_t Code(const char* text) {
    uint32_t code = 0;
    EXPECT_TRUE(FourCCFromText(text, code)) << text;
    return code;
}

// Counts the messages it receives and answers each as handled.
class Listener : public NimbMessageHandler {
public:
    bool HandleMessage(NimbMessage&) override {
        ++iCount;
        return true;
    }
    int iCount = 0;
};

class SpineAppTest : public QVAppFixture {
protected:
    void SetUp() override {
        QVAppFixture::SetUp();
        // The broadcaster is shared by the whole process and holds a plain pointer to iFavorites,
        // so TearDown has to remove the listener before the fixture is destroyed.
        NimbBroadcaster::GetBroadcaster().AddListener(FourCC("upfa"), &iFavorites);
    }
    void TearDown() override {
        NimbBroadcaster::GetBroadcaster().RemoveListener(&iFavorites);
        QVAppFixture::TearDown();
    }
    // Gives the paths of one recent list in its stored order, newest first.
    QStringList Paths(int32_t list) const {
        QStringList paths;
        for (const auto& entry : *iApp->GetRecentList(list)) paths << entry->GetPath();
        return paths;
    }
    // Chooses a menu item that carries the file, as the Open Recent menu does.
    bool ChooseRecent(const QString& path, const char* command) {
        // The item's target is the application, so Choose sends the command there and its answer
        // tells whether it was handled.
        NimbMenuItem item;
        (void)item.InitItem(path, Code(command), iApp.get());
        item.SetData(MakeNimb<NimbFile>(path));
        return item.Choose();
    }

    Listener iFavorites;
    // Answers alerts in place of a user and keeps their texts, so a test can both steer a question
    // and count what was shown.
    QVAlertRecorder iAlerts{NimbAlert::kAnswerYes};
};

TEST_F(SpineAppTest, RecentListsKeepSevenDistinctNewestFirst) {
    // Eight additions to a list of seven push out the oldest, f1, and leave f8 down to f2.
    for (int i = 1; i <= 8; ++i) iApp->AddRecentPath(iDir.File(QString("f%1.jpg").arg(i)), 1);
    QStringList expected;
    for (int i = 8; i >= 2; --i) expected << iDir.File(QString("f%1.jpg").arg(i));
    EXPECT_EQ(Paths(1), expected);

    // Adding one again moves it to the front; a name in other letter case is
    // another file here.
    iApp->AddRecentPath(iDir.File("f5.jpg"), 1);
    iApp->AddRecentPath(iDir.File("F8.jpg"), 1);
    // After f5 the list reads f5, f8, f7, f6, f4, f3, f2. F8 is a new entry, so it goes in front
    // and f2 drops out, which keeps the size at seven.
    EXPECT_EQ(Paths(1).mid(0, 3),
              (QStringList{iDir.File("F8.jpg"), iDir.File("f5.jpg"), iDir.File("f8.jpg")}));
    EXPECT_EQ(Paths(1).size(), 7);
    EXPECT_EQ(Paths(1).count(iDir.File("f5.jpg")), 1);
}

// Index -1 lets the application pick the list by kind, folder or file. Any other index is taken as
// given, and one outside 0 to 2, such as 3 or -2, adds nothing.
TEST_F(SpineAppTest, ListIndexIsCheckedAfterChoosingItForTheItem) {
    iDir.Write("folder/x.jpg", QByteArray("x"));
    struct Case {
        QString path;
        int32_t index;
        int32_t list;  // -1: added nowhere
    } const cases[] = {
        {iDir.File("folder"), -1, QVApp::kRecentFolders},
        {iDir.File("folder/x.jpg"), -1, QVApp::kRecentFiles},
        {iDir.File("folder/x.jpg"), QVApp::kFavorites, QVApp::kFavorites},
        {iDir.File("folder"), 3, -1},
        {iDir.File("folder"), -2, -1},
    };
    for (const Case& c : cases) {
        // Sizes are taken afresh for each case, as the lists keep growing. All three are compared,
        // so an entry that also lands in a wrong list is noticed; a list of -1 matches none, so no
        // size may change.
        std::array<qsizetype, 3> before{};
        for (int32_t list = 0; list < 3; ++list) before[size_t(list)] = Paths(list).size();
        iApp->AddRecentPath(c.path, c.index);
        for (int32_t list = 0; list < 3; ++list)
            EXPECT_EQ(Paths(list).size(), before[size_t(list)] + (list == c.list ? 1 : 0))
                << c.path.toStdString() << " index " << c.index << " list " << list;
    }
    // Only the favourites tell the others.
    EXPECT_EQ(iFavorites.iCount, 1);
}

TEST_F(SpineAppTest, MissingRecentItemLeavesItsListWhenTheUserSaysYes) {
    const QString gone = iDir.File("gone");
    iApp->AddRecentPath(gone, QVApp::kFavorites);
    iApp->AddRecentPath(gone, QVApp::kRecentFolders);
    // Adding the favourite above has already been announced, so the count starts again from zero.
    iFavorites.iCount = 0;

    iAlerts.SetDefaultAnswer(NimbAlert::kAnswerNo);
    EXPECT_TRUE(ChooseRecent(gone, "RcMe"));
    // After a No the entry stays, though its file is missing.
    EXPECT_EQ(Paths(QVApp::kRecentFolders), QStringList{gone});

    iAlerts.SetDefaultAnswer(NimbAlert::kAnswerYes);
    EXPECT_TRUE(ChooseRecent(gone, "RcMe"));
    EXPECT_TRUE(Paths(QVApp::kRecentFolders).isEmpty());
    // The removal came from the recent folders alone, which is not announced; the favourites still
    // hold the same path until RcFa is chosen below.
    EXPECT_EQ(iFavorites.iCount, 0);
    // The folder above it exists: the question is about the item, not the volume.
    ASSERT_EQ(iAlerts.Texts().size(), 2);
    EXPECT_TRUE(iAlerts.Texts().back().startsWith("The file/folder does not exists."));

    // A favourite's removal is a change of the favourites like any other.
    EXPECT_TRUE(ChooseRecent(gone, "RcFa"));
    EXPECT_TRUE(Paths(QVApp::kFavorites).isEmpty());
    EXPECT_EQ(iFavorites.iCount, 1);
}

TEST_F(SpineAppTest, ExistingRecentItemOpens) {
    QStringList opened;
    // Stands in for a real editor and only notes which path it was given.
    iApp->SetDocumentOpener([&](const NimbFile& file) { opened << file.GetPath(); });
    iApp->CreateModules(0);
    iDir.Write("here.jpg", QByteArray("x"));
    EXPECT_TRUE(ChooseRecent(iDir.File("here.jpg"), "RcMe"));
    EXPECT_EQ(opened, QStringList{iDir.File("here.jpg")});
    EXPECT_TRUE(iAlerts.Texts().isEmpty());
}

TEST_F(SpineAppTest, QuitWaitsForTheEditors) {
    bool editorsAgree = false;
    // The second hook reads editorsAgree by reference, so changing the variable later changes the
    // editors' answer. A refused Quit leaves the application running, and quitting can be tried
    // again, here by message.
    iApp->SetEditorHooks([] { return 1; }, [&] { return editorsAgree; });
    iApp->Quit();
    EXPECT_FALSE(iApp->IsQuitting());
    editorsAgree = true;
    EXPECT_TRUE(NimbMessage::Send(iApp.get(), iApp.get(), FourCC("QUIT")));
    EXPECT_TRUE(iApp->IsQuitting());
}

TEST_F(SpineAppTest, LockLogWritesOneStampedLineAnEntry) {
    // The second text holds a line break and a control character. Both are dropped, so it becomes
    // "forgedentry" and cannot pass for a further log line.
    for (const char* text : {"unlocked by anna", "forged\nentry\x07"}) {
        NimbMessage message(QVApp::kMsgLockLog, iApp.get(), iApp.get());
        message.SetPayload(NimbString(text));
        EXPECT_TRUE(message.Send());
    }
    QFile log(iApp->GetSettingsFolder(false)->GetPath() + "/Log/" + QVApp::kLockLogName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Each entry ends its line, so the empty part after the last break is skipped to leave exactly
    // two.
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(" unlocked by anna"));
    EXPECT_TRUE(lines[1].endsWith(" forgedentry"));
    EXPECT_TRUE(lines[0].at(4) == '-' && lines[0].contains('T'));  // an ISO time stamp
}

TEST_F(SpineAppTest, DocumentsStartUpCouldNotOpenAreReported) {
    NimbFile a(iDir.File("a.jpg")), b(iDir.File("b.jpg"));
    iApp->OpenDocument(&a);
    iApp->OpenDocument(&b);
    // The bound is inclusive: one first delivery and then kMaxOpenDocumentsReposts repeats, after
    // which the application gives up and reports.
    for (int round = 0; round <= QVApp::kMaxOpenDocumentsReposts; ++round)
        iApp->DeliverPostedMessages();
    // Both documents share one alert, and the queue is dropped afterwards, so they are not
    // reported again.
    ASSERT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(iAlerts.Texts()[0].contains(a.GetPath()));
    EXPECT_TRUE(iAlerts.Texts()[0].contains(b.GetPath()));
    EXPECT_EQ(iApp->GetQueuedDocuments(), nullptr);
}

TEST_F(SpineAppTest, EditorSizeChangesOnlyWhenDifferent) {
    iApp->SetEditorHooks([] { return 2; }, [] { return true; });
    // Fixes the starting value, so that the first case, ma10, changes nothing.
    QVAppGlobals::GetInstance()->SetDateMode(FourCC("ma10"));
    struct Case {
        const char* code;
        // A running total, since the recorder is not cleared between cases: ma15 adds one note,
        // its repeat and WMac add none, and RMac brings the total to 2.
        int notes;
    } const cases[] = {{"ma10", 0}, {"ma15", 1}, {"ma15", 1}, {"WMac", 1}, {"RMac", 2}};
    for (const Case& c : cases) {
        EXPECT_TRUE(NimbMessage::Send(iApp.get(), iApp.get(), Code(c.code)));
        EXPECT_EQ(iAlerts.Texts().size(), c.notes) << c.code;
    }
}

}  // namespace
