// The thesaurus module on its real resource: editing commands on the
// selection, copy and paste, the files it loads and saves (and what it tells
// the user when that fails), reloading, and the shared-file lock between two
// instances.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMimeData>
#include <QTimer>
#include <cerrno>
#include <functional>

#include "foundation/QVFileLayer.h"
#include "gallery/QVGallery.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"
#include "thesaurus/QVBrowserView.h"
#include "thesaurus/QVThesaurus2.h"
#include "thesaurus/QVThesaurusBinary.h"
#include "thesaurus/QVThesaurusLock.h"
#include "thesaurus/QVThesaurusStore.h"
#include "thesaurus/QVThesaurusXml.h"
#include "thesaurus/tests/ThesaurusTestSupport.h"

namespace {

// Fixture that plays one program instance. Settings go to a temporary folder, alerts are recorded
// instead of shown, and the module is built and destroyed by hand so that a test can run several
// sessions in a row on the same files and preferences. Destroying iModule stands for the quit: it
// writes pending changes and gives the shared lock back.
class ThesaurusModule : public ::testing::Test {
protected:
    // The application globals and the local folder are process-wide, so they are set before a
    // module exists. A module created first would look for its files in whatever folder an earlier
    // test had set.
    void SetUp() override {
        QVEnsureTestApplication();
        QVAppGlobals::GetInstance()->ResetDefaults();
        QVThesaurus2::SetLocalFolder(iDir.File("settings"));
        QDir().mkpath(iDir.File("settings"));
    }
    // The module goes first because its destruction can still save and release the lock, which
    // needs the globals as the test set them. Clearing the queue afterwards drops messages still
    // posted, so that none is delivered in the next test.
    void TearDown() override {
        iModule.reset();
        NimbMessageQueue::Get().Clear();
        QVAppGlobals::GetInstance()->ResetDefaults();
    }
    // Builds the module as the start-up does and runs its posted load.
    QVThesaurus2* Start() {
        // Creating the module only posts the load, delivering the messages starts it, and
        // FinishLoad() waits for the thread and takes the tree in. The pointer returned is
        // borrowed from iModule: it is null when the module has another type and dangles after
        // iModule.reset().
        iModule = NimbModule::Create(QVThesaurus2::kModuleName, QVThesaurus2::kModuleCode);
        iApp.DeliverPostedMessages();
        QVThesaurus2* thesaurus = dynamic_cast<QVThesaurus2*>(iModule.get());
        // The load runs on its own thread; the tests look at its end.
        if (thesaurus) (void)thesaurus->FinishLoad();
        return thesaurus;
    }
    // The result tells whether the message was handled, not whether it changed anything. A delete
    // sent without the lock, for example, returns true and leaves the tree as it was.
    bool Send(uint32_t code) { return NimbMessage::Send(nullptr, Thesaurus(), code); }
    // Asks for the state of a command without running it: querying kCmdNewEntry adds no entry.
    // Tests can therefore check a command between two steps and keep their counts.
    bool Enabled(uint32_t code) {
        return NimbMessage::SendForResult(nullptr, Thesaurus(), code, true);
    }
    QVThesaurus2* Thesaurus() { return dynamic_cast<QVThesaurus2*>(iModule.get()); }
    QString LocalFile() { return iDir.File("settings/Thesaurus"); }
    // Puts the bytes where the module finds its local file; false when that
    // file cannot be opened.
    bool WriteLocalFile(const QByteArray& bytes) {
        // Opening for writing truncates an older file, and the destructor closes it on return, so
        // a Start() that follows reads the complete bytes. Call it before Start(), since the
        // module reads the file during its load.
        QFile file(LocalFile());
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(bytes);
        return true;
    }

    // The order of these members matters: they are destroyed from last to first, so a module that
    // is still alive goes before the alert recorder, the application and the folder it works with.
    QVTestDir iDir;
    NimbApplication iApp;
    // Alerts get this answer unless a test sets others with SetAnswers(). Texts() grows until
    // Clear() is called, so a test that counts the alerts of a single step clears the recorder
    // before it.
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    NimbPtr<NimbModule> iModule;
};

}  // namespace

// Drives the commands as the edit panel does: text goes into a field first, then the command reads
// it and applies it to the selected entry. Each step relies on the selection the previous one left
// behind.
TEST_F(ThesaurusModule, EditingCommandsWorkOnTheSelection) {
    QVThesaurus2* thesaurus = Start();
    ASSERT_NE(thesaurus, nullptr);
    ASSERT_NE(thesaurus->GetThesaurusView(), nullptr);
    QVThesaurusObj* root = thesaurus->GetRoot();
    ASSERT_TRUE(Send(QVThesaurus2::kCmdNewEntry));
    ASSERT_EQ(root->CountChildren(), 1);
    EXPECT_EQ(thesaurus->GetSelectedEntry(), root->GetChild(0));
    // A selection is the path of child indexes from the root: {0} is the first top-level entry,
    // {0, 1} the second child of that one, and the empty path the root itself.
    EXPECT_EQ(thesaurus->GetThesaurusView()->GetSelection(), std::vector<int>{0});

    // Title and synonyms from the edit panel.
    thesaurus->GetTitleField()->SetText(QStringLiteral("Hafen"));
    ASSERT_TRUE(Send(QVThesaurus2::kCmdRenameEntry));
    thesaurus->GetSynonymsField()->SetText(QStringLiteral("Port, Harbour"));
    ASSERT_TRUE(Send(QVThesaurus2::kCmdSetSynonyms));
    // Describe() gives one line per entry in tree order: a dot for each level below the top, the
    // title, then the synonyms in brackets joined by a bar. The text "Port, Harbour" was split at
    // the separator into two synonyms.
    EXPECT_EQ(Describe(*root), QStringList{"Hafen[Port|Harbour]"});

    // "Add" appends a child with the field's title to the selection.
    thesaurus->GetTitleField()->SetText(QStringLiteral("Mole"));
    ASSERT_TRUE(Send(QVThesaurus2::kCmdAddEntryFromTitle));
    // A newly added entry becomes the selection, so after the first add it is Mole that is
    // selected. Without going back to Hafen, Kai would land below Mole and the tree would read
    // "..Kai[]".
    thesaurus->SelectEntry(root->GetChild(0));
    thesaurus->GetTitleField()->SetText(QStringLiteral("Kai"));
    ASSERT_TRUE(Send(QVThesaurus2::kCmdAddEntryFromTitle));
    EXPECT_EQ(Describe(*root), (QStringList{"Hafen[Port|Harbour]", ".Mole[]", ".Kai[]"}));
    EXPECT_EQ(thesaurus->GetSelectedEntry()->GetTitle(), QStringLiteral("Kai"));

    // Deleting the last child selects its new last sibling, the only child the parent.
    ASSERT_TRUE(Send(QVThesaurus2::kCmdDeleteEntry));
    EXPECT_EQ(thesaurus->GetSelectedEntry()->GetTitle(), QStringLiteral("Mole"));
    ASSERT_TRUE(Send(QVThesaurus2::kCmdDeleteEntry));
    EXPECT_EQ(thesaurus->GetSelectedEntry(), root->GetChild(0));

    // The root cannot be cut, copied or deleted.
    thesaurus->SetSelectionPath({});
    for (uint32_t code : {QVThesaurus2::kCmdDeleteEntry, QVThesaurus2::kCmdCopyEntry,
                          QVThesaurus2::kCmdCutEntry, QVBrowserView::kMsgDelete}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(Enabled(code));
    }
    EXPECT_TRUE(Enabled(QVThesaurus2::kCmdPasteEntry));
}

// Builds the tree directly on the objects, so the view has to be refreshed by hand before commands
// are sent. The children y and x are added in descending order to show whether a sort went below
// the top level.
TEST_F(ThesaurusModule, SortingFollowsTheRecursiveBoxAndMarksTheTreeModified) {
    QVThesaurus2* thesaurus = Start();
    QVThesaurusObj* root = thesaurus->GetRoot();
    QVThesaurusObj* b = root->AddNewChild(QStringLiteral("b"));
    b->AddNewChild(QStringLiteral("y"));
    b->AddNewChild(QStringLiteral("x"));
    root->AddNewChild(QStringLiteral("a"));
    // Adding the entries marked the tree as modified. The flag is cleared so that finding it set
    // after the sort can only come from the sort.
    root->ClearModified();
    thesaurus->RefreshView();
    thesaurus->GetRecursiveButton()->SetChecked(false);
    ASSERT_TRUE(Send(QVThesaurus2::kCmdSortUp));
    // With the box off, only a and b change places; y stays before x under b. Sorting down with
    // the box on then gives b before a at the top and y before x below.
    EXPECT_EQ(Describe(*root), (QStringList{"a[]", "b[]", ".y[]", ".x[]"}));
    EXPECT_TRUE(root->IsModified());
    EXPECT_TRUE(Enabled(QVThesaurus2::kCmdSaveThesaurus));
    thesaurus->GetRecursiveButton()->SetChecked(true);
    ASSERT_TRUE(Send(QVThesaurus2::kCmdSortDown));
    EXPECT_EQ(Describe(*root), (QStringList{"b[]", ".y[]", ".x[]", "a[]"}));
}

// File-level records belong to the thesaurus file and not to an entry. The module has to carry
// record 99 through copy, paste, cut and save unchanged, and must not mix in the records that come
// along with clipboard data.
TEST_F(ThesaurusModule, CopyAndPasteKeepTheThesaurusFileRecords) {
    // A local file with a file-level record this program does not interpret.
    QVThesaurusObj tree;
    FillSampleTree(tree);
    const std::vector<QVThesaurusRecord> mine = {{99, "of this thesaurus"}};
    ASSERT_TRUE(WriteLocalFile(QVThesaurusBinary::Write(tree, mine)));
    QVThesaurus2* thesaurus = Start();
    ASSERT_EQ(Describe(*thesaurus->GetRoot()), Describe(tree));
    EXPECT_FALSE(thesaurus->GetRoot()->IsModified());

    thesaurus->SetSelectionPath({0});
    ASSERT_TRUE(Send(QVThesaurus2::kCmdCopyEntry));
    thesaurus->SetSelectionPath({2});
    ASSERT_TRUE(Send(QVThesaurus2::kCmdPasteEntry));
    // Entry 2 of the sample tree has no children, so what is pasted there becomes its child 0. It
    // is also selected afterwards, which makes it the target of the next paste.
    QVThesaurusObj* pasted = thesaurus->GetRoot()->GetChild(2)->GetChild(0);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(thesaurus->GetSelectedEntry(), pasted);
    // Both subtrees are described from level 0. The original sits at the top level and the copy
    // one level down, so descriptions with their real depths would differ in the leading dots.
    QStringList copy;
    Describe(*pasted, 0, copy);
    QStringList original;
    Describe(*thesaurus->GetRoot()->GetChild(0), 0, original);
    EXPECT_EQ(copy, original);

    // Data pasted from another thesaurus brings its own file records: they
    // stay out of this one.
    auto data = std::make_unique<QMimeData>();
    // The clipboard holds the same binary form as a thesaurus file, records included. Record 98
    // stands for what another thesaurus would bring along; the list must still equal `mine` after
    // the paste.
    data->setData(QLatin1String(QVThesaurus2::kClipboardType),
                  QVThesaurusBinary::Write(*tree.GetChild(1), {{98, "foreign"}}));
    // The clipboard takes ownership of the mime data, hence release(). Keeping it in the
    // unique_ptr would delete it twice.
    QApplication::clipboard()->setMimeData(data.release());
    ASSERT_TRUE(Send(QVThesaurus2::kCmdPasteEntry));
    EXPECT_EQ(thesaurus->GetOtherRecords(), mine);

    // Cut: copy, then delete.
    thesaurus->SetSelectionPath({1});
    // The sample tree has three top-level entries, so cutting one leaves two. The file saved next
    // is read back with the plain reader to prove that the records and the edited tree reached the
    // disk and not only memory.
    ASSERT_TRUE(Send(QVThesaurus2::kCmdCutEntry));
    EXPECT_EQ(thesaurus->GetRoot()->CountChildren(), 2);
    ASSERT_EQ(thesaurus->SaveLocal(), kNoErr);
    QVThesaurusObj back;
    std::vector<QVThesaurusRecord> records;
    QFile saved(LocalFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    ASSERT_EQ(QVThesaurusBinary::Read(saved.readAll(), back, records), kNoErr);
    EXPECT_EQ(records, mine);
    EXPECT_EQ(Describe(back), Describe(*thesaurus->GetRoot()));
}

TEST_F(ThesaurusModule, ADamagedLocalFileIsKeptToldAndNotOverwrittenAtStart) {
    // The binary form of an empty tree, cut after 20 bytes, so that reading fails although the
    // beginning of the file is genuine.
    const QByteArray damaged =
        QVThesaurusBinary::Write(QVThesaurusObj(), {}).left(20);  // truncated
    ASSERT_TRUE(WriteLocalFile(damaged));
    QVThesaurus2* thesaurus = Start();
    ASSERT_NE(thesaurus, nullptr);
    // The session starts with an empty tree. That is why the copy under the name with ".damaged"
    // matters: a later save to the local path would otherwise destroy the only bytes left to
    // recover from. The copy has to equal the damaged file byte for byte.
    EXPECT_EQ(thesaurus->GetRoot()->CountChildren(), 0);
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts()[0].contains(LocalFile() + QStringLiteral(".damaged")))
        << iAlerts.Joined();
    QFile kept(LocalFile() + QStringLiteral(".damaged"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
}

// A save writes the local file first and the shared one only after that succeeded. The failing
// first step therefore has to leave the shared path empty, the tree marked as modified and one
// message that names the local file.
TEST_F(ThesaurusModule, AFailedSaveWarnsKeepsTheModifiedFlagAndSkipsTheSharedFile) {
    const QString sharedFolder = iDir.File("shared");
    QDir().mkpath(sharedFolder);
    QVAppGlobals::GetInstance()->SetUseThesaurusFolder(true);
    QVAppGlobals::GetInstance()->SetThesaurusFolder(sharedFolder);
    QVThesaurus2* thesaurus = Start();
    ASSERT_TRUE(thesaurus->IsLockHeld()) << iAlerts.Joined();
    thesaurus->GetRoot()->AddNewChild(QStringLiteral("neu"));
    {
        // Writes fail once 10 bytes are through, so the save breaks off in the middle of the file.
        // The block ends the scope, and with it the failures, before the second save; the layer is
        // declared before the scope so that it outlives it.
        QVFailingFileLayer layer;
        layer.iFailAfterBytes = 10;
        QVFileLayerScope scope(&layer);
        EXPECT_NE(thesaurus->MsgSave(), kNoErr);
    }
    EXPECT_TRUE(thesaurus->GetRoot()->IsModified());
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts()[0].contains(LocalFile()));
    EXPECT_FALSE(QFile::exists(QDir(sharedFolder).filePath("Thesaurus")));

    // Saved for real, the shared file gets the same bytes, the lock stays.
    ASSERT_EQ(thesaurus->MsgSave(), kNoErr);
    EXPECT_FALSE(thesaurus->GetRoot()->IsModified());
    // Comparing the bytes of both files shows that the shared file is a full copy, and not a
    // separate writing that might differ in its records.
    EXPECT_EQ(QVTestDir::ReadBytes(QDir(sharedFolder).filePath("Thesaurus")),
              QVTestDir::ReadBytes(LocalFile()));
    EXPECT_TRUE(thesaurus->IsLockHeld());
}

// A reload reads the files again and drops what is only in memory. No local file was written in
// this test, so a reload that goes ahead ends with an empty tree: one child after the answer No,
// none after Yes.
TEST_F(ThesaurusModule, ReloadAsksBeforeDiscardingChanges) {
    QVThesaurus2* thesaurus = Start();
    thesaurus->GetRoot()->AddNewChild(QStringLiteral("unsaved"));
    iAlerts.SetAnswers({NimbAlert::kAnswerNo});
    EXPECT_FALSE(thesaurus->ReloadThesaurus());
    EXPECT_EQ(thesaurus->GetRoot()->CountChildren(), 1);
    ASSERT_EQ(iAlerts.Texts().size(), 1);
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    EXPECT_TRUE(thesaurus->ReloadThesaurus());
    EXPECT_EQ(thesaurus->GetRoot()->CountChildren(), 0);
    // Without changes nothing is asked.
    iAlerts.Clear();
    EXPECT_TRUE(thesaurus->ReloadThesaurus());
    EXPECT_TRUE(iAlerts.Texts().isEmpty());
}

// One process plays both instances. That works because the lock belongs to the open file
// description and not to the process, so the module is refused although the holder has the same
// process id, which is also the id its message has to name.
TEST_F(ThesaurusModule, ASecondInstanceSeesTheLockRefusedAndCannotEdit) {
    const QString sharedFolder = iDir.File("shared");
    QDir().mkpath(sharedFolder);
    QVAppGlobals::GetInstance()->SetUseThesaurusFolder(true);
    QVAppGlobals::GetInstance()->SetThesaurusFolder(sharedFolder);
    // The first instance's lock, held on its own open file description.
    QVThesaurusLock first;
    QVThesaurusLock::Holder other;
    ASSERT_EQ(first.Acquire(QDir(sharedFolder).filePath("Thesaurus"), nullptr, other), kNoErr);

    QVThesaurus2* thesaurus = Start();
    EXPECT_FALSE(thesaurus->IsLockHeld());
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts()[0].contains(QString::number(getpid()))) << iAlerts.Joined();
    // Every editing command stays off, the in-place ones of the browser too.
    thesaurus->GetRoot()->AddNewChild(QStringLiteral("x"));
    thesaurus->SetSelectionPath({0});
    for (uint32_t code :
         {QVThesaurus2::kCmdNewEntry, QVThesaurus2::kCmdDeleteEntry, QVThesaurus2::kCmdPasteEntry,
          QVBrowserView::kMsgDelete, QVBrowserView::kMsgRename, QVThesaurus2::kCmdImportBinary}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(Enabled(code));
    }
    // The message counts as handled even though it is refused, so its result says nothing about
    // the deletion. The count on the next line does.
    EXPECT_TRUE(Send(QVBrowserView::kMsgDelete));
    EXPECT_EQ(thesaurus->GetRoot()->CountChildren(), 1);

    first.Release();
    // Nothing takes the lock by itself when the other holder lets go; the module has to ask again.
    // Once it has the lock, the editing commands come back without a new start.
    EXPECT_TRUE(thesaurus->LockSharedFile());
    EXPECT_TRUE(Enabled(QVBrowserView::kMsgDelete));
}

// On a file system without locks the system cannot free what a killed holder left, and a process
// id from another workstation cannot be checked here. The user therefore has to decide, and needs
// the holder's name, host and process id to do so.
TEST_F(ThesaurusModule, ALockLeftByAKilledHolderIsTakenOverAfterAskingWhoHeldIt) {
    const QString sharedFolder = iDir.File("shared");
    QDir().mkpath(sharedFolder);
    const QString shared = QDir(sharedFolder).filePath("Thesaurus");
    QVAppGlobals::GetInstance()->SetUseThesaurusFolder(true);
    QVAppGlobals::GetInstance()->SetThesaurusFolder(sharedFolder);
    // A file system without locks, and the file a holder on another
    // workstation left when it was killed.
    QVFailingFileLayer layer;
    // Lock calls now fail with EINVAL, which makes the lock fall back to the exclusive holder
    // file. The scope has to cover the whole test, as the start, the second attempt and the
    // release all have to meet the same file system.
    layer.iLockErrno = EINVAL;
    QVFileLayerScope scope(&layer);
    QVThesaurusLock::Holder gone;
    gone.host = QStringLiteral("desk-7.example");
    gone.pid = 4242;
    gone.user = QStringLiteral("anna");
    gone.start = QDateTime::currentDateTimeUtc();
    QFile left(QVThesaurusLock::ExclusivePathFor(shared));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write(gone.Serialize());
    // Closing writes the buffered bytes out. While they were still in the buffer, the module would
    // find a holder file without a readable holder and could not name anybody.
    left.close();

    iAlerts.SetAnswers({NimbAlert::kAnswerNo});
    QVThesaurus2* thesaurus = Start();
    EXPECT_FALSE(thesaurus->IsLockHeld());
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    for (const char* part : {"anna", "desk-7.example", "4242"})
        EXPECT_TRUE(iAlerts.Texts()[0].contains(QLatin1String(part))) << iAlerts.Joined();

    iAlerts.Clear();
    // The No left the holder file in place, so the second attempt meets the same holder and asks
    // once more. Yes replaces the file with one of our own, and editing becomes possible.
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    EXPECT_TRUE(thesaurus->LockSharedFile());
    EXPECT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(NimbMessage::SendForResult(nullptr, thesaurus, QVThesaurus2::kCmdNewEntry, true));
    iModule.reset();
    // Released with the module: the file is gone.
    EXPECT_FALSE(QFile::exists(QVThesaurusLock::ExclusivePathFor(shared)));
}

// Sends the sample tree through each format and encoding and back into a fresh sub-entry. The
// entries have to come back the same, while the file records of the receiving thesaurus stay as
// they were.
TEST_F(ThesaurusModule, ExportsAndImportsIntoASubEntryKeepTheThesaurusRecords) {
    QVThesaurusObj tree;
    FillSampleTree(tree);
    const std::vector<QVThesaurusRecord> mine = {{99, "of this thesaurus"}};
    ASSERT_TRUE(WriteLocalFile(QVThesaurusBinary::Write(tree, mine)));
    QVThesaurus2* thesaurus = Start();
    using Encoding = QVThesaurusText::Encoding;
    struct Case {
        const char* name;
        QVThesaurus2::Format format;
        Encoding encoding;
        // The text form has no place for the disabled flag. For those cases it is left out of both
        // descriptions, since the comparison would otherwise fail on a loss that is expected.
        bool flags;  // whether the disabled flag travels
    };
    const Case cases[] = {
        {"binary", QVThesaurus2::Format::kBinary, Encoding::kUtf8, true},
        {"text, Mac Roman", QVThesaurus2::Format::kText, Encoding::kMacRoman, false},
        {"text, Windows-1252", QVThesaurus2::Format::kText, Encoding::kWindows1252, false},
        {"text, UTF-8", QVThesaurus2::Format::kText, Encoding::kUtf8, false},
        {"XML", QVThesaurus2::Format::kXml, Encoding::kUtf8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the encoding window, which would wait for a user. The chooser is shared by the
        // whole process and refers to the current case, so it is taken out again after the loop,
        // before that reference goes stale.
        QVThesaurus2::SetEncodingChooser([&](bool) { return std::optional<Encoding>(c.encoding); });
        const QString path = iDir.File(QString::fromLatin1(c.name));
        // Deleting the import entry at the end of a round moves the selection to its last sibling.
        // Going back to the root makes each round export the whole tree again.
        thesaurus->SetSelectionPath({});
        ASSERT_EQ(thesaurus->ExportTo(path, c.format, c.encoding), kNoErr);
        // Into a fresh sub-entry; a binary export also brings its file records.
        QVThesaurusObj* target = thesaurus->GetRoot()->AddNewChild(QStringLiteral("import"));
        thesaurus->SelectEntry(target);
        ASSERT_EQ(thesaurus->ImportFrom(path), kNoErr) << iAlerts.Joined();
        QStringList imported;
        for (int i = 0; i < target->CountChildren(); ++i)
            Describe(*target->GetChild(i), 0, imported, c.flags);
        EXPECT_EQ(imported, Describe(tree, c.flags));
        // The binary export carries record 99 as well. An import that merged records would leave
        // it here twice, and one that replaced them would only be noticed with a foreign file.
        EXPECT_EQ(thesaurus->GetOtherRecords(), mine);
        thesaurus->SelectEntry(target);
        // Takes the imported copy out, so that the next format exports the plain sample tree and
        // not one that has grown by the previous round.
        thesaurus->DeleteSelectedEntry();
    }
    QVThesaurus2::SetEncodingChooser(nullptr);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();

    // A title the text form cannot hold is refused with a message, nothing written.
    thesaurus->GetRoot()->AddNewChild(QStringLiteral("tab\there"));
    thesaurus->SetSelectionPath({});
    const QString refused = iDir.File("refused.txt");
    EXPECT_EQ(thesaurus->ExportTo(refused, QVThesaurus2::Format::kText, Encoding::kUtf8),
              kErrParam);
    EXPECT_FALSE(QFile::exists(refused));
    ASSERT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(iAlerts.Texts()[0].contains(QStringLiteral("tab\there")));
}

TEST_F(ThesaurusModule, TextExportOfAnUntitledEntryIsRefusedNamingWhereItSits) {
    QVThesaurus2* thesaurus = Start();
    ASSERT_NE(thesaurus, nullptr);
    QVThesaurusObj* root = thesaurus->GetRoot();
    QVThesaurusObj* animals = root->AddNewChild(QStringLiteral("Tiere"));
    // The entry without a title sits below Katzen and has one synonym. As it has no name to show,
    // the message can only point to it through its ancestors, "Tiere > Katzen".
    animals->AddNewChild(QStringLiteral("Katzen"))
        ->AddNewChild({})
        ->AddSynonym(QStringLiteral("x"));
    thesaurus->RefreshView();
    thesaurus->SetSelectionPath({});
    const QString target = iDir.File("export.txt");
    EXPECT_EQ(
        thesaurus->ExportTo(target, QVThesaurus2::Format::kText, QVThesaurusText::Encoding::kUtf8),
        kErrParam);
    EXPECT_FALSE(QFile::exists(target));
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts()[0].contains(QStringLiteral("Tiere > Katzen"))) << iAlerts.Joined();
}

namespace {

// Fails every open for writing inside one folder: the shared folder that
// cannot be reached while the local one can.
class UnwritableFolderLayer : public QVFailingFileLayer {
public:
    // The folder is kept in the encoded bytes that Open() receives, because the comparison there
    // is made on the start of the path. The folder must be spelled the way the module builds its
    // paths.
    explicit UnwritableFolderLayer(const QString& folder) : iFolder(QFile::encodeName(folder)) {}
    int Open(const char* path, int flags, mode_t mode) override {
        // A read-only open that may create the file also changes the folder, so O_CREAT counts as
        // writing. Plain reads go through, which lets the module still see the shared file while
        // it can neither replace it nor open anything there for writing.
        const bool writing = (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT);
        if (writing && QByteArray(path).startsWith(iFolder)) {
            // Callers learn the reason from errno after a result of -1, so it has to be set before
            // returning. EIO resembles a share that has gone away.
            errno = EIO;
            return -1;
        }
        return QVFailingFileLayer::Open(path, flags, mode);
    }

private:
    QByteArray iFolder;
};

// The sample tree as a file without file-level records. The same tree gives the same bytes on each
// call, which tests use to compare a file with what was planted.
QByteArray SampleBytes() {
    QVThesaurusObj tree;
    FillSampleTree(tree);
    return QVThesaurusBinary::Write(tree, {});
}

// One line per entry, so the size of the result is the number of entries: 6 for the sample tree, 7
// with one added. A file that cannot be read gives a single line in parentheses, which fails such
// a count instead of passing as an empty tree.
QStringList DescribeFile(const QString& path) {
    QByteArray bytes;
    QVThesaurusObj tree;
    std::vector<QVThesaurusRecord> records;
    if (QVThesaurusStore::ReadFile(path, bytes) != kNoErr ||
        QVThesaurusBinary::Read(bytes, tree, records) != kNoErr)
        return {QStringLiteral("(unreadable)")};
    return Describe(tree);
}

}  // namespace

// Runs once with the local file alone and once with a share. A session without edits has to leave
// both files untouched, judged by their stamps, and a session with one edit has to write the local
// file and, only when the share is in use, the shared one.
TEST_F(ThesaurusModule, AQuitWithoutChangesWritesNoThesaurusFile) {
    const QString sharedFolder = iDir.File("shared");
    const QString shared = QDir(sharedFolder).filePath("Thesaurus");
    for (const bool useShared : {false, true}) {
        SCOPED_TRACE(useShared ? "with the shared folder" : "local only");
        QVAppGlobals::GetInstance()->SetUseThesaurusFolder(useShared);
        QVAppGlobals::GetInstance()->SetThesaurusFolder(sharedFolder);
        QDir().mkpath(sharedFolder);
        ASSERT_TRUE(WriteLocalFile(SampleBytes()));
        // The shared file is planted in the local-only round too. There it proves that a module
        // not set to use the folder leaves a thesaurus lying in it alone.
        iDir.Write("shared/Thesaurus", SampleBytes());
        // A first session settles which copy is current.
        Start();
        iModule.reset();
        // The stamps are taken after the first session, because that one may still have something
        // to settle between the two copies. From here on a changed stamp means that the session
        // under test wrote.
        const QByteArray localStamp = QVThesaurusStore::Stamp(LocalFile());
        const QByteArray sharedStamp = QVThesaurusStore::Stamp(shared);

        QVThesaurus2* thesaurus = Start();
        EXPECT_EQ(thesaurus->IsLockHeld(), useShared);
        EXPECT_FALSE(Enabled(QVThesaurus2::kCmdSaveThesaurus));
        // Moving the selection is no edit; it must not count as a change that the quit has to
        // write.
        thesaurus->SetSelectionPath({0, 1});
        // The quit as the application does it.
        EXPECT_TRUE(Send(QVThesaurus2::kMsgEndTitleEdit));
        EXPECT_TRUE(Send(QVThesaurus2::kMsgSaveSettings));
        iModule.reset();
        EXPECT_EQ(QVThesaurusStore::Stamp(LocalFile()), localStamp);
        EXPECT_EQ(QVThesaurusStore::Stamp(shared), sharedStamp);
        EXPECT_EQ(QVTestDir::ReadBytes(LocalFile()),
                  QVTestDir::ReadBytes(iDir.Write("expected", SampleBytes())));

        // A change is written at quit, and with the lock reaches the shared file.
        thesaurus = Start();
        thesaurus->GetRoot()->AddNewChild(QStringLiteral("neu"));
        EXPECT_TRUE(Send(QVThesaurus2::kMsgEndTitleEdit));
        // No save is sent here: destroying the module writes the change by itself. The sample tree
        // has 6 entries, so the local file has 7 afterwards.
        iModule.reset();
        EXPECT_NE(QVThesaurusStore::Stamp(LocalFile()), localStamp);
        EXPECT_EQ(DescribeFile(LocalFile()).size(), 7);
        EXPECT_EQ(QVThesaurusStore::Stamp(shared) != sharedStamp, useShared);
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    }
}

// Follows a change that reaches the local file but not the share. The module has to remember
// across sessions that the local copy is ahead, so that the next start does not replace it with
// the older shared one. In numbers: 3 top-level entries become 4, and 6 entries in all become 7.
TEST_F(ThesaurusModule, AFailedSharedSaveKeepsSaveEnabledAndTheNextStartKeepsTheNewerLocalFile) {
    const QString sharedFolder = iDir.File("shared");
    const QString shared = QDir(sharedFolder).filePath("Thesaurus");
    QDir().mkpath(sharedFolder);
    iDir.Write("shared/Thesaurus", SampleBytes());
    QVAppGlobals::GetInstance()->SetUseThesaurusFolder(true);
    QVAppGlobals::GetInstance()->SetThesaurusFolder(sharedFolder);
    QVThesaurus2* thesaurus = Start();
    ASSERT_TRUE(thesaurus->IsLockHeld());
    ASSERT_EQ(thesaurus->GetRoot()->CountChildren(), 3);
    thesaurus->GetRoot()->AddNewChild(QStringLiteral("neu"));
    {
        // The share cannot be written, from the save to the end of the session.
        UnwritableFolderLayer layer(sharedFolder);
        QVFileLayerScope scope(&layer);
        EXPECT_NE(thesaurus->MsgSave(), kNoErr);
        ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
        EXPECT_TRUE(iAlerts.Texts()[0].contains(shared)) << iAlerts.Joined();
        // Saved here, not shared: Save stays enabled to try again.
        EXPECT_FALSE(thesaurus->GetRoot()->IsModified());
        EXPECT_TRUE(Enabled(QVThesaurus2::kCmdSaveThesaurus));
        EXPECT_TRUE(Send(QVThesaurus2::kMsgEndTitleEdit));
        // The module has to end while the share is still failing. Its quit tries the shared file
        // again, and outside the block that attempt would succeed and leave nothing for the next
        // start to decide.
        iModule.reset();
    }
    EXPECT_EQ(DescribeFile(shared).size(), 6);
    EXPECT_EQ(DescribeFile(LocalFile()).size(), 7);

    // The next start keeps the newer local thesaurus, without a question,
    // and its Save brings it to the shared folder.
    iAlerts.Clear();
    thesaurus = Start();
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    EXPECT_EQ(thesaurus->GetRoot()->CountChildren(), 4);
    EXPECT_TRUE(Enabled(QVThesaurus2::kCmdSaveThesaurus));
    ASSERT_EQ(thesaurus->MsgSave(), kNoErr);
    EXPECT_FALSE(Enabled(QVThesaurus2::kCmdSaveThesaurus));
    EXPECT_EQ(QVTestDir::ReadBytes(shared), QVTestDir::ReadBytes(LocalFile()));
    iModule.reset();

    // When the shared thesaurus changed as well, the user chooses; anything
    // but a yes keeps the local one.
    struct Case {
        const char* name;
        int32_t answer;
        int expectedTopLevel;
    };
    // Both files begin the first case with 4 top-level entries. Adding "lokal" gives 5 here, which
    // No keeps; the other desk's file has 2, which Yes takes in. The first case ends with equal
    // files again, so the second one starts clean.
    const Case cases[] = {{"kept", NimbAlert::kAnswerNo, 5},
                          {"replaced", NimbAlert::kAnswerYes, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        thesaurus = Start();
        thesaurus->GetRoot()->AddNewChild(QStringLiteral("lokal"));
        EXPECT_TRUE(Send(QVThesaurus2::kMsgEndTitleEdit));
        {
            // Unlocked and unsaved to the share, as after a session that could not reach it.
            UnwritableFolderLayer layer(sharedFolder);
            QVFileLayerScope scope(&layer);
            // The quit saves "lokal" to the local file and fails on the share, so the local copy
            // is ahead. The write below then changes the shared file too, and only both together
            // call for a question.
            iModule.reset();
        }
        QVThesaurusObj other;
        other.AddNewChild(QStringLiteral("eins"));
        other.AddNewChild(QStringLiteral("zwei"));
        iDir.Write("shared/Thesaurus", QVThesaurusBinary::Write(other, {}));
        iAlerts.Clear();
        iAlerts.SetAnswers({c.answer});
        thesaurus = Start();
        ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
        EXPECT_TRUE(iAlerts.Texts()[0].contains(shared));
        EXPECT_EQ(thesaurus->GetRoot()->CountChildren(), c.expectedTopLevel);
        // The end of the session brings what was chosen to the share.
        iModule.reset();
        // Whichever side was chosen, the two files are equal after the quit. After No the local
        // tree has gone out to the share; after Yes the shared one has come into the local file.
        EXPECT_EQ(QVTestDir::ReadBytes(shared), QVTestDir::ReadBytes(LocalFile()));
    }
}

// A plain open of a pipe for reading waits until somebody writes, which would hang the start. The
// size cap likewise has to act before the content is read. In both cases the session goes on with
// what it has and names the file.
TEST_F(ThesaurusModule, FilesThatAreNoRegularFilesOrTooLargeAreRefusedWithoutBlocking) {
    const QString sharedFolder = iDir.File("shared");
    const QString shared = QDir(sharedFolder).filePath("Thesaurus");
    QDir().mkpath(sharedFolder);
    // mkfifo() fails when the path exists, so an earlier file is removed first.
    auto makePipe = [](const QString& path) {
        QFile::remove(path);
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    };
    // Resizing sets the length without writing data, so on file systems with sparse files even a
    // very large cap costs hardly any disk space. One byte over the cap is the smallest size that
    // has to be refused.
    auto makeSparse = [](const QString& path) {
        QFile::remove(path);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(QVThesaurusStore::kMaxFileBytes + 1);
    };
    struct Case {
        const char* name;
        std::function<bool()> plant;
        bool useShared;
        QString named;  // the file the message names
        // A bad local file leaves nothing to show, hence 0. When only the shared file is bad, the
        // local sample with its 3 top-level entries stays in use.
        int topLevel;   // entries after the start
    };
    const Case cases[] = {
        {"a pipe as the local file", [&] { return makePipe(LocalFile()); }, false, LocalFile(), 0},
        {"a sparse local file one byte over the cap", [&] { return makeSparse(LocalFile()); },
         false, LocalFile(), 0},
        {"a pipe as the shared file",
         [&] { return WriteLocalFile(SampleBytes()) && makePipe(shared); }, true, shared, 3},
        {"a sparse shared file one byte over the cap",
         [&] { return WriteLocalFile(SampleBytes()) && makeSparse(shared); }, true, shared, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The quit of the previous case may have written files of its own. Both paths are emptied
        // so that each case meets only what it plants.
        QFile::remove(LocalFile());
        QFile::remove(shared);
        QVAppGlobals::GetInstance()->SetUseThesaurusFolder(c.useShared);
        QVAppGlobals::GetInstance()->SetThesaurusFolder(sharedFolder);
        ASSERT_TRUE(c.plant());
        iAlerts.Clear();
        QVThesaurus2* thesaurus = Start();
        ASSERT_NE(thesaurus, nullptr);
        EXPECT_EQ(thesaurus->GetRoot()->CountChildren(), c.topLevel);
        ASSERT_FALSE(iAlerts.Texts().isEmpty());
        EXPECT_TRUE(iAlerts.Texts()[0].contains(c.named)) << iAlerts.Joined();
        EXPECT_TRUE(Send(QVThesaurus2::kMsgEndTitleEdit));
        iModule.reset();
    }
    // An import of a pipe is refused the same way.
    QVAppGlobals::GetInstance()->SetUseThesaurusFolder(false);
    QFile::remove(LocalFile());
    QVThesaurus2* thesaurus = Start();
    const QString pipe = iDir.File("import.txt");
    ASSERT_TRUE(makePipe(pipe));
    iAlerts.Clear();
    EXPECT_EQ(thesaurus->ImportFrom(pipe), kErrNotAFile);
    EXPECT_EQ(iAlerts.Texts().size(), 1);
}

// The module remembers which version of the local file it read or wrote last and compares it
// before saving. If another instance has written in between, the user decides; No returns
// kErrFileBusy and leaves both the file and the unsaved changes alone.
TEST_F(ThesaurusModule, TheLocalFileIsSavedOverTheVersionThatWasRead) {
    ASSERT_TRUE(WriteLocalFile(SampleBytes()));
    QVThesaurus2* thesaurus = Start();
    thesaurus->GetRoot()->AddNewChild(QStringLiteral("hier"));
    // Another instance on the same settings folder saves meanwhile.
    QVThesaurusObj other;
    other.AddNewChild(QStringLiteral("dort"));
    ASSERT_EQ(QVThesaurusStore::WriteFile(LocalFile(), QVThesaurusBinary::Write(other, {})),
              kNoErr);
    iAlerts.SetAnswers({NimbAlert::kAnswerNo});
    EXPECT_EQ(thesaurus->SaveLocal(), kErrFileBusy);
    ASSERT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(iAlerts.Texts()[0].contains(LocalFile()));
    EXPECT_EQ(DescribeFile(LocalFile()), QStringList{"dort[]"});
    EXPECT_TRUE(thesaurus->GetRoot()->IsModified());
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    // The sample tree fills the indexes 0 to 2, so "hier" is child 3. The new title shows that the
    // save writes the tree as it is now, not as it was when the save was refused.
    thesaurus->GetRoot()->GetChild(3)->SetTitle(QStringLiteral("hier!"));
    EXPECT_EQ(thesaurus->SaveLocal(), kNoErr);
    EXPECT_EQ(DescribeFile(LocalFile()).back(), QStringLiteral("hier![]"));
    // Saved over its own version, nothing is asked.
    iAlerts.Clear();
    // A successful save makes the written file the known version. The next save compares against
    // that one, finds no foreign change and asks nothing.
    thesaurus->GetRoot()->AddNewChild(QStringLiteral("noch"));
    EXPECT_EQ(thesaurus->SaveLocal(), kNoErr);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
}

// The writers put out trees of any depth this test gives them, so the limit has to hold where
// entries come in: at import, New and Paste. Letting in a deeper tree would save a file that the
// next start cannot read.
TEST_F(ThesaurusModule, OneNestingLimitHoldsForEveryFormAndEveryWayIn) {
    QVThesaurus2* thesaurus = Start();
    QVThesaurus2::SetEncodingChooser([](bool) {
        return std::optional<QVThesaurusText::Encoding>(QVThesaurusText::Encoding::kUtf8);
    });
    const int limit = QVThesaurusObj::kMaxDepth;
    // Builds a single line of entries L1, L2 and so on, one per level. The root is level 0, so a
    // depth of 3 gives a subtree height of 3.
    auto chain = [](QVThesaurusObj& root, int depth) {
        QVThesaurusObj* entry = &root;
        for (int level = 1; level <= depth; ++level)
            entry = entry->AddNewChild(QStringLiteral("L%1").arg(level));
        return entry;
    };
    auto write = [](QVThesaurus2::Format format, const QVThesaurusObj& root) {
        QByteArray bytes;
        QString bad, badPath;
        switch (format) {
            case QVThesaurus2::Format::kBinary:
                return QVThesaurusBinary::Write(root, {});
            case QVThesaurus2::Format::kText:
                EXPECT_EQ(QVThesaurusText::Write(root, QVThesaurusText::Encoding::kUtf8,
                                                 QStringLiteral(", "), bytes, bad, badPath),
                          kNoErr);
                return bytes;
            case QVThesaurus2::Format::kXml:
                EXPECT_EQ(QVThesaurusXml::Write(root, bytes, bad), kNoErr);
                return bytes;
        }
        return bytes;
    };
    const std::pair<const char*, QVThesaurus2::Format> formats[] = {
        {"binary", QVThesaurus2::Format::kBinary},
        {"text", QVThesaurus2::Format::kText},
        {"XML", QVThesaurus2::Format::kXml}};
    for (const auto& [name, format] : formats) {
        for (const int depth : {limit - 1, limit, limit + 1}) {
            SCOPED_TRACE(std::string(name) + ", depth " + std::to_string(depth));
            QVThesaurusObj source;
            chain(source, depth);
            const QString file = iDir.Write(QStringLiteral("import-%1-%2").arg(name).arg(depth),
                                            write(format, source));
            // Empties the tree first, so that the height read back comes from this import alone.
            // After a refused import the saved tree is empty and has height 0.
            while (thesaurus->GetRoot()->CountChildren() > 0)
                thesaurus->GetRoot()->RemoveChild(thesaurus->GetRoot()->GetChild(0));
            thesaurus->SetSelectionPath({});
            iAlerts.Clear();
            const bool imported = thesaurus->ImportFrom(file) == kNoErr;
            // Taken in exactly when what is saved reads back.
            EXPECT_EQ(imported, depth <= limit);
            ASSERT_EQ(thesaurus->SaveLocal(), kNoErr);
            QVThesaurusObj back;
            std::vector<QVThesaurusRecord> records;
            QByteArray saved;
            ASSERT_EQ(QVThesaurusStore::ReadFile(LocalFile(), saved), kNoErr);
            ASSERT_EQ(QVThesaurusBinary::Read(saved, back, records), kNoErr);
            EXPECT_EQ(back.GetSubtreeHeight(), imported ? depth : 0);
            if (!imported) {
                ASSERT_EQ(iAlerts.Texts().size(), 1);
                EXPECT_TRUE(iAlerts.Texts()[0].contains(QString::number(limit)));
                // Read back whole it would not have been.
                QVThesaurusObj scratch;
                EXPECT_NE(
                    QVThesaurusBinary::Read(QVThesaurusBinary::Write(source, {}), scratch, records),
                    kNoErr);
            }
        }
    }
    QVThesaurus2::SetEncodingChooser(nullptr);

    // Below an entry the limit counts from there: into a top-level entry, a
    // chain of the limit goes one level too deep, one level less fits.
    QVThesaurusObj* top = thesaurus->GetRoot()->AddNewChild(QStringLiteral("oben"));
    thesaurus->SelectEntry(top);
    QVThesaurusObj full;
    chain(full, limit);
    EXPECT_EQ(thesaurus->ImportFrom(iDir.Write("full", QVThesaurusBinary::Write(full, {}))),
              kErrTooLarge);
    EXPECT_EQ(top->CountChildren(), 0);
    QVThesaurusObj shorter;
    chain(shorter, limit - 1);
    ASSERT_EQ(thesaurus->ImportFrom(iDir.Write("shorter", QVThesaurusBinary::Write(shorter, {}))),
              kNoErr);
    // Adding and pasting stop at the limit too.
    QVThesaurusObj* deepest = top;
    while (deepest->CountChildren() > 0) deepest = deepest->GetChild(0);
    ASSERT_EQ(deepest->GetDepth(), limit);
    thesaurus->SelectEntry(deepest);
    EXPECT_FALSE(Enabled(QVThesaurus2::kCmdNewEntry));
    ASSERT_TRUE(Send(QVThesaurus2::kCmdCopyEntry));
    iAlerts.Clear();
    // Paste is handled but refused with a message: a child of the deepest entry would be at limit
    // + 1. Pasted into the parent, at limit - 1, the same copy lands at the limit and becomes the
    // second child.
    EXPECT_TRUE(Send(QVThesaurus2::kCmdPasteEntry));
    EXPECT_EQ(deepest->CountChildren(), 0);
    EXPECT_EQ(iAlerts.Texts().size(), 1);
    thesaurus->SelectEntry(deepest->GetParent());
    EXPECT_TRUE(Enabled(QVThesaurus2::kCmdNewEntry));
    EXPECT_TRUE(Send(QVThesaurus2::kCmdPasteEntry));
    EXPECT_EQ(deepest->GetParent()->CountChildren(), 2);
}

TEST_F(ThesaurusModule, TheWindowShowsTheLoadAndCommandsWaitForItsEnd) {
    const QString sharedFolder = iDir.File("shared");
    QDir().mkpath(sharedFolder);
    iDir.Write("shared/Thesaurus", SampleBytes());
    QVAppGlobals::GetInstance()->SetUseThesaurusFolder(true);
    QVAppGlobals::GetInstance()->SetThesaurusFolder(sharedFolder);
    // Done by hand instead of with Start(), which would also finish the load. The thread may be
    // done at any moment, but its tree is taken in on this thread only, so the state checked below
    // holds until something here asks for it.
    iModule = NimbModule::Create(QVThesaurus2::kModuleName, QVThesaurus2::kModuleCode);
    iApp.DeliverPostedMessages();
    QVThesaurus2* thesaurus = Thesaurus();
    ASSERT_NE(thesaurus, nullptr);
    // Started, not yet taken in: the start went on without it.
    ASSERT_TRUE(thesaurus->IsLoading());
    EXPECT_TRUE(thesaurus->GetWindow()->GetTitle().contains(QStringLiteral("loading")));
    EXPECT_EQ(thesaurus->GetRoot()->CountChildren(), 0);
    EXPECT_FALSE(Enabled(QVThesaurus2::kCmdNewEntry));
    EXPECT_FALSE(Enabled(QVThesaurus2::kCmdSaveThesaurus));
    // The edit area asked for the lock; it is taken when the load ends.
    EXPECT_FALSE(thesaurus->IsLockHeld());
    // An apply waits for the end of the load, never acting on a half tree.
    EXPECT_FALSE(Send(QVThesaurus2::kCmdApply));
    EXPECT_FALSE(thesaurus->IsLoading());
    EXPECT_EQ(thesaurus->GetRoot()->CountChildren(), 3);
    EXPECT_FALSE(thesaurus->GetWindow()->GetTitle().contains(QStringLiteral("loading")));
    EXPECT_TRUE(thesaurus->IsLockHeld());
    EXPECT_TRUE(Enabled(QVThesaurus2::kCmdNewEntry));

    // The thread's own word that it is done takes the tree in as well.
    iModule.reset();
    iModule = NimbModule::Create(QVThesaurus2::kModuleName, QVThesaurus2::kModuleCode);
    iApp.DeliverPostedMessages();
    while (Thesaurus()->IsLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(Thesaurus()->GetRoot()->CountChildren(), 3);
    EXPECT_TRUE(Thesaurus()->IsLockHeld());
}

// The encoding window of a text import or export lists UTF-8 first and
// proposes it until the user chooses another.
TEST_F(ThesaurusModule, TheEncodingWindowProposesUtf8First) {
    QVThesaurus2* thesaurus = Start();
    ASSERT_NE(thesaurus, nullptr);
    for (const bool import : {true, false}) {
        SCOPED_TRACE(import ? "import" : "export");
        QStringList listed;
        QString proposed;
        // ChooseEncoding() returns only when its window closes, so the window has to be inspected
        // from inside its own event loop. The timer fires there, tries again until the window is
        // up, notes what it shows and rejects it, which makes the call return nullopt.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            listed = dialog->comboBoxItems();
            proposed = dialog->textValue();
            dialog->reject();
        });
        watcher.start(20);
        EXPECT_EQ(thesaurus->ChooseEncoding(import), std::nullopt);
        EXPECT_EQ(listed, (QStringList{"Unicode/UTF8", "Western Win", "Western Mac"}));
        EXPECT_EQ(proposed, "Unicode/UTF8");
    }
}

// One set of caps holds for every form a thesaurus comes in: a file at a cap
// imports, saves and is read back whole at the next start; one over it is
// refused at import, naming the cap and, for text and XML, the line where it
// was passed. The caps of the thesaurus's size are set small here; those of
// one entry are the real ones.
TEST_F(ThesaurusModule, EveryThesaurusThatImportsIsReadBackWhole) {
    // Each case builds a tree exactly at a cap and one a single unit above, and sends both through
    // the three formats. The first has to survive import, save and reading back; the second has to
    // be refused with the cap named and nothing taken in.
    QVThesaurus2* thesaurus = Start();
    QVThesaurus2::SetEncodingChooser([](bool) {
        return std::optional<QVThesaurusText::Encoding>(QVThesaurusText::Encoding::kUtf8);
    });
    using Limit = QVThesaurusLimits::Limit;
    using Caps = QVThesaurusLimits::Caps;
    const Caps real;
    struct Case {
        const char* name;
        Limit limit;
        // The caps in force: those of the thesaurus's size made small.
        std::function<void(Caps&)> set;
        // The value of the cap, and also the count given to `build`: cap has to pass, cap + 1 has
        // to fail.
        uint32_t cap;
        // The tree that reaches the cap with `count`.
        std::function<void(QVThesaurusObj&, uint32_t count)> build;
    };
    const Case cases[] = {
        {"entries", Limit::kEntries, [](Caps& caps) { caps.entries = 40; }, 40,
         [](QVThesaurusObj& root, uint32_t count) {
             for (uint32_t i = 0; i < count; ++i) root.AddNewChild(QStringLiteral("e%1").arg(i));
         }},
        {"children", Limit::kChildren, [](Caps& caps) { caps.children = 12; }, 12,
         [](QVThesaurusObj& root, uint32_t count) {
             QVThesaurusObj* parent = root.AddNewChild(QStringLiteral("parent"));
             // The 12 children hang below one parent, so the tree has 13 entries. Only the number
             // of children is lowered in this case, so the cap on entries cannot be the one that
             // refuses.
             for (uint32_t i = 0; i < count; ++i) parent->AddNewChild(QStringLiteral("c%1").arg(i));
         }},
        {"synonyms", Limit::kSynonyms, [](Caps&) {}, real.synonyms,
         [](QVThesaurusObj& root, uint32_t count) {
             QVThesaurusObj* entry = root.AddNewChild(QStringLiteral("word"));
             QStringList synonyms;
             // The synonyms are different numbers, so none of them is a repetition of another.
             // Joined and split at a plain comma, they do not depend on the separator the
             // application has set.
             for (uint32_t i = 0; i < count; ++i) synonyms << QString::number(i);
             entry->SetSynonymsText(synonyms.join(','), QStringLiteral(","));
         }},
        {"title", Limit::kTitle, [](Caps&) {}, real.titleChars,
         [](QVThesaurusObj& root, uint32_t count) {
             root.AddNewChild(QString(qsizetype(count), u'x'));
         }},
        // The binary file of one entry titled with 1,000 characters, its
        // frame counted.
        {"file bytes", Limit::kFileBytes, [](Caps& caps) { caps.fileBytes = 4096 + 37 + 2000; },
         1000,
         [](QVThesaurusObj& root, uint32_t count) {
             // A title character takes 2 bytes in the binary form, so 1,000 of them fill the 2,000
             // bytes and 1,001 exceed the cap by 2. As text the same title needs only about 1,001
             // bytes and is still refused: what counts is the size of the file the thesaurus would
             // be saved as.
             root.AddNewChild(QString(qsizetype(count), u'y'));
         }},
    };
    auto write = [](QVThesaurus2::Format format, const QVThesaurusObj& root) {
        QByteArray bytes;
        QString bad, badPath;
        switch (format) {
            case QVThesaurus2::Format::kBinary:
                return QVThesaurusBinary::Write(root, {});
            case QVThesaurus2::Format::kText:
                EXPECT_EQ(QVThesaurusText::Write(root, QVThesaurusText::Encoding::kUtf8,
                                                 QStringLiteral(";"), bytes, bad, badPath),
                          kNoErr);
                return bytes;
            case QVThesaurus2::Format::kXml:
                EXPECT_EQ(QVThesaurusXml::Write(root, bytes, bad), kNoErr);
                return bytes;
        }
        return bytes;
    };
    auto count = [](const QVThesaurusObj& root) {
        int entries = 0;
        // Steps from entry to entry until GetNext() returns null. The cast is needed only to call
        // it on a const tree; nothing is changed.
        for (const QVThesaurusObj* at = root.GetChild(0); at;
             at = const_cast<QVThesaurusObj*>(at)->GetNext())
            ++entries;
        return entries;
    };
    // The text form is written with ";" between synonyms and the import splits at the separator
    // set in the application. The two have to agree, or the synonyms would come back as a single
    // long one.
    QVAppGlobals::GetInstance()->SetSynonymSeparator(QStringLiteral(";"));
    const std::pair<const char*, QVThesaurus2::Format> formats[] = {
        {"binary", QVThesaurus2::Format::kBinary},
        {"text", QVThesaurus2::Format::kText},
        {"XML", QVThesaurus2::Format::kXml}};
    for (const Case& tc : cases) {
        Caps caps;
        tc.set(caps);
        // The caps stay in force for the import, the save and the reading back, so all three are
        // held to the same limits. They end with the case, before the next one sets its own.
        const QVThesaurusLimits::Scope scope(caps);
        for (const auto& [name, format] : formats) {
            for (const uint32_t n : {tc.cap, tc.cap + 1}) {
                SCOPED_TRACE(std::string(tc.name) + ", " + name + ", " + std::to_string(n));
                QVThesaurusObj source;
                tc.build(source, n);
                const QString file = iDir.Write(QStringLiteral("import"), write(format, source));
                while (thesaurus->GetRoot()->CountChildren() > 0)
                    thesaurus->GetRoot()->RemoveChild(thesaurus->GetRoot()->GetChild(0));
                thesaurus->SetSelectionPath({});
                iAlerts.Clear();
                const bool imported = thesaurus->ImportFrom(file) == kNoErr;
                EXPECT_EQ(imported, n == tc.cap) << iAlerts.Joined();
                ASSERT_EQ(thesaurus->SaveLocal(), kNoErr);
                // What was saved is read back whole.
                QVThesaurusObj back;
                std::vector<QVThesaurusRecord> records;
                QByteArray saved;
                ASSERT_EQ(QVThesaurusStore::ReadFile(LocalFile(), saved), kNoErr);
                ASSERT_EQ(QVThesaurusBinary::Read(saved, back, records), kNoErr);
                EXPECT_EQ(count(back), imported ? count(source) : 0);
                // The rest looks at the refusal message, which an import that went through does
                // not have.
                if (imported) continue;
                ASSERT_EQ(iAlerts.Texts().size(), 1);
                EXPECT_TRUE(iAlerts.Texts()[0].contains(QVThesaurusLimits::Describe(tc.limit)))
                    << iAlerts.Joined();
                // Text and XML name the line; the binary form, read whole,
                // the entry (the file's size, before anything is read).
                const bool binary = format == QVThesaurus2::Format::kBinary;
                EXPECT_TRUE(iAlerts.Texts()[0].contains(binary ? QStringLiteral("entry")
                                                               : QStringLiteral("line ")) ||
                            tc.limit == Limit::kFileBytes)
                    << iAlerts.Joined();
            }
        }
    }
    QVThesaurus2::SetEncodingChooser(nullptr);
    QVAppGlobals::GetInstance()->SetSynonymSeparator(QStringLiteral(", "));
}

namespace {

// Titles of the top level only; deeper entries and synonyms are left out, which is enough for the
// flat trees made by TreeBytes().
QStringList Titles(const QVThesaurusObj& tree) {
    QStringList titles;
    for (int i = 0; i < tree.CountChildren(); ++i) titles << tree.GetChild(i)->GetTitle();
    return titles;
}

// An unreadable file gives a title no test uses, so it cannot be mistaken for an empty thesaurus.
QStringList TitlesInFile(const QString& path) {
    QByteArray bytes;
    QVThesaurusObj tree;
    std::vector<QVThesaurusRecord> records;
    if (QVThesaurusStore::ReadFile(path, bytes) != kNoErr ||
        QVThesaurusBinary::Read(bytes, tree, records) != kNoErr)
        return {QStringLiteral("(unreadable)")};
    return Titles(tree);
}

QByteArray TreeBytes(const QStringList& titles) {
    QVThesaurusObj tree;
    for (const QString& title : titles) tree.AddNewChild(title);
    return QVThesaurusBinary::Write(tree, {});
}

}  // namespace

// Between folding and unfolding this desk holds no lock, so another desk may save. Unfolding takes
// the lock again and compares the shared file with the last exchange: a change on the other side
// only is taken in silently, and changes on both sides lead to a question.
TEST_F(ThesaurusModule, AnotherDesksSaveWhileFoldedIsTakenInOrAskedAbout) {
    const QString sharedFolder = iDir.File("shared");
    const QString shared = QDir(sharedFolder).filePath("Thesaurus");
    QDir().mkpath(sharedFolder);
    QVAppGlobals::GetInstance()->SetUseThesaurusFolder(true);
    QVAppGlobals::GetInstance()->SetThesaurusFolder(sharedFolder);
    // Each case starts as a first session with equal files.
    const auto ForgetExchanges = [this] {
        // The record of the last exchange is kept in the application's preferences, which outlive
        // the module. Without clearing it, the files planted for the next case would be judged
        // against the previous case's exchange.
        iApp.GetPrefSpace()->SetWString("ThesaurusSharedSync", QString());
    };
    struct Case {
        const char* name;
        bool otherSaved;
        bool weChange;
        QStringList expectedShared;
    };
    const Case cases[] = {
        {"nobody changed anything", false, false, {"eins"}},
        {"only this desk added a term", false, true, {"eins", "vonA"}},
        {"only the other desk saved", true, false, {"eins", "vonB"}},
        {"both: the other desk's term comes in first", true, true, {"eins", "vonB", "vonA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetExchanges();
        iDir.Write("shared/Thesaurus", TreeBytes({"eins"}));
        ASSERT_TRUE(WriteLocalFile(TreeBytes({"eins"})));
        QVThesaurus2* thesaurus = Start();
        ASSERT_TRUE(thesaurus->IsLockHeld());

        // Folding ends the edit session and gives the lock back.
        ASSERT_TRUE(Send(QVGallery::kCmdFavorites));
        EXPECT_FALSE(thesaurus->IsLockHeld());
        if (c.otherSaved) iDir.Write("shared/Thesaurus", TreeBytes({"eins", "vonB"}));
        iAlerts.Clear();
        ASSERT_TRUE(Send(QVGallery::kCmdFavorites));
        ASSERT_TRUE(thesaurus->IsLockHeld());
        if (c.weChange) thesaurus->GetRoot()->AddNewChild(QStringLiteral("vonA"));
        ASSERT_EQ(thesaurus->MsgSave(), kNoErr);
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
        EXPECT_EQ(TitlesInFile(shared), c.expectedShared);
        EXPECT_EQ(Titles(*thesaurus->GetRoot()), c.expectedShared);
        // Ends the session before the next case plants its files. A later quit could write this
        // case's tree over them.
        iModule.reset();
    }

    // Changes here that never reached the share (its copy failed at the
    // fold) meet the other desk's save: the user is asked, as at the start.
    struct Answer {
        const char* name;
        int32_t answer;
        QStringList expectedShared;
    };
    const Answer answers[] = {{"keep this desk's", NimbAlert::kAnswerNo, {"eins", "vonA"}},
                              {"take the shared one", NimbAlert::kAnswerYes, {"eins", "vonB"}}};
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.name);
        ForgetExchanges();
        iDir.Write("shared/Thesaurus", TreeBytes({"eins"}));
        ASSERT_TRUE(WriteLocalFile(TreeBytes({"eins"})));
        QVThesaurus2* thesaurus = Start();
        thesaurus->GetRoot()->AddNewChild(QStringLiteral("vonA"));
        {
            // Folding saves "vonA" locally but cannot copy it to the share. The failure ends
            // before the unfold, which has to open the lock file in that folder again. The message
            // about the failed copy is cleared along with the recorder below.
            UnwritableFolderLayer layer(sharedFolder);
            QVFileLayerScope scope(&layer);
            ASSERT_TRUE(Send(QVGallery::kCmdFavorites));
        }
        iDir.Write("shared/Thesaurus", TreeBytes({"eins", "vonB"}));
        iAlerts.Clear();
        iAlerts.SetAnswers({a.answer});
        ASSERT_TRUE(Send(QVGallery::kCmdFavorites));
        ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
        EXPECT_TRUE(iAlerts.Texts()[0].contains(shared));
        // The save copies only over the version the user saw and chose to replace.
        iAlerts.Clear();
        // The answer settled which version goes on, so the save asks nothing more. After No it
        // writes this desk's tree over the other desk's file; after Yes the tree already is the
        // shared one, and "vonA" is gone.
        ASSERT_EQ(thesaurus->MsgSave(), kNoErr);
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
        EXPECT_EQ(TitlesInFile(shared), a.expectedShared);
        iModule.reset();
    }
}
