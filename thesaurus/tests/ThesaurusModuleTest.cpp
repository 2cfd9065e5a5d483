// The thesaurus module on its real resource: editing commands on the
// selection, copy and paste, the files it loads and saves (and what it tells
// the user when that fails), reloading, and the shared-file lock between two
// instances.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <cerrno>

#include "foundation/QVFileLayer.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbTextField.h"
#include "shell/QVAppGlobals.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"
#include "thesaurus/QVBrowserView.h"
#include "thesaurus/QVThesaurus2.h"
#include "thesaurus/QVThesaurusBinary.h"
#include "thesaurus/QVThesaurusLock.h"
#include "thesaurus/tests/ThesaurusTestSupport.h"

namespace {

class ThesaurusModule : public ::testing::Test {
protected:
    void SetUp() override {
        QVEnsureTestApplication();
        QVAppGlobals::GetInstance()->ResetDefaults();
        QVThesaurus2::SetLocalFolder(iDir.File("settings"));
        QDir().mkpath(iDir.File("settings"));
    }
    void TearDown() override {
        iModule.reset();
        NimbMessageQueue::Get().Clear();
        QVAppGlobals::GetInstance()->ResetDefaults();
    }
    // Builds the module as the start-up does and runs its posted load.
    QVThesaurus2* Start() {
        iModule = NimbModule::Create(QVThesaurus2::kModuleName, QVThesaurus2::kModuleCode);
        iApp.DeliverPostedMessages();
        return dynamic_cast<QVThesaurus2*>(iModule.get());
    }
    bool Send(uint32_t code) { return NimbMessage::Send(nullptr, Thesaurus(), code); }
    bool Enabled(uint32_t code) {
        return NimbMessage::SendForResult(nullptr, Thesaurus(), code, true);
    }
    QVThesaurus2* Thesaurus() { return dynamic_cast<QVThesaurus2*>(iModule.get()); }
    QString LocalFile() { return iDir.File("settings/Thesaurus"); }
    // Puts the bytes where the module finds its local file; false when that
    // file cannot be opened.
    bool WriteLocalFile(const QByteArray& bytes) {
        QFile file(LocalFile());
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(bytes);
        return true;
    }

    QVTestDir iDir;
    NimbApplication iApp;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    NimbPtr<NimbModule> iModule;
};

}  // namespace

TEST_F(ThesaurusModule, EditingCommandsWorkOnTheSelection) {
    QVThesaurus2* thesaurus = Start();
    ASSERT_NE(thesaurus, nullptr);
    ASSERT_NE(thesaurus->GetThesaurusView(), nullptr);
    QVThesaurusObj* root = thesaurus->GetRoot();
    ASSERT_TRUE(Send(FourCC("new ")));
    ASSERT_EQ(root->CountChildren(), 1);
    EXPECT_EQ(thesaurus->GetSelectedEntry(), root->GetChild(0));
    EXPECT_EQ(thesaurus->GetThesaurusView()->GetSelection(), std::vector<int>{0});

    // Title and synonyms from the edit panel.
    thesaurus->GetTitleField()->SetText(QStringLiteral("Hafen"));
    ASSERT_TRUE(Send(FourCC("TFup")));
    thesaurus->GetSynonymsField()->SetText(QStringLiteral("Port, Harbour"));
    ASSERT_TRUE(Send(FourCC("TVup")));
    EXPECT_EQ(Describe(*root), QStringList{"Hafen[Port|Harbour]"});

    // "Add" appends a child with the field's title to the selection.
    thesaurus->GetTitleField()->SetText(QStringLiteral("Mole"));
    ASSERT_TRUE(Send(FourCC("THad")));
    thesaurus->SelectEntry(root->GetChild(0));
    thesaurus->GetTitleField()->SetText(QStringLiteral("Kai"));
    ASSERT_TRUE(Send(FourCC("THad")));
    EXPECT_EQ(Describe(*root), (QStringList{"Hafen[Port|Harbour]", ".Mole[]", ".Kai[]"}));
    EXPECT_EQ(thesaurus->GetSelectedEntry()->GetTitle(), QStringLiteral("Kai"));

    // Deleting the last child selects its new last sibling, the only child the parent.
    ASSERT_TRUE(Send(FourCC("THre")));
    EXPECT_EQ(thesaurus->GetSelectedEntry()->GetTitle(), QStringLiteral("Mole"));
    ASSERT_TRUE(Send(FourCC("THre")));
    EXPECT_EQ(thesaurus->GetSelectedEntry(), root->GetChild(0));

    // The root cannot be cut, copied or deleted.
    thesaurus->SetSelectionPath({});
    for (uint32_t code : {FourCC("THre"), FourCC("ThCo"), FourCC("ThCu"), FourCC("ItDe")}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(Enabled(code));
    }
    EXPECT_TRUE(Enabled(FourCC("ThPa")));
}

TEST_F(ThesaurusModule, SortingFollowsTheRecursiveBoxAndMarksTheTreeModified) {
    QVThesaurus2* thesaurus = Start();
    QVThesaurusObj* root = thesaurus->GetRoot();
    QVThesaurusObj* b = root->AddNewChild(QStringLiteral("b"));
    b->AddNewChild(QStringLiteral("y"));
    b->AddNewChild(QStringLiteral("x"));
    root->AddNewChild(QStringLiteral("a"));
    root->ClearModified();
    thesaurus->RefreshView();
    thesaurus->GetRecursiveButton()->SetChecked(false);
    ASSERT_TRUE(Send(FourCC("SrUp")));
    EXPECT_EQ(Describe(*root), (QStringList{"a[]", "b[]", ".y[]", ".x[]"}));
    EXPECT_TRUE(root->IsModified());
    EXPECT_TRUE(Enabled(FourCC("THsa")));
    thesaurus->GetRecursiveButton()->SetChecked(true);
    ASSERT_TRUE(Send(FourCC("SrDo")));
    EXPECT_EQ(Describe(*root), (QStringList{"b[]", ".y[]", ".x[]", "a[]"}));
}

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
    ASSERT_TRUE(Send(FourCC("ThCo")));
    thesaurus->SetSelectionPath({2});
    ASSERT_TRUE(Send(FourCC("ThPa")));
    QVThesaurusObj* pasted = thesaurus->GetRoot()->GetChild(2)->GetChild(0);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(thesaurus->GetSelectedEntry(), pasted);
    QStringList copy;
    Describe(*pasted, 0, copy);
    QStringList original;
    Describe(*thesaurus->GetRoot()->GetChild(0), 0, original);
    EXPECT_EQ(copy, original);

    // Data pasted from another thesaurus brings its own file records: they
    // stay out of this one.
    auto data = std::make_unique<QMimeData>();
    data->setData(QLatin1String(QVThesaurus2::kClipboardType),
                  QVThesaurusBinary::Write(*tree.GetChild(1), {{98, "foreign"}}));
    QApplication::clipboard()->setMimeData(data.release());
    ASSERT_TRUE(Send(FourCC("ThPa")));
    EXPECT_EQ(thesaurus->GetOtherRecords(), mine);

    // Cut: copy, then delete.
    thesaurus->SetSelectionPath({1});
    ASSERT_TRUE(Send(FourCC("ThCu")));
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
    const QByteArray damaged =
        QVThesaurusBinary::Write(QVThesaurusObj(), {}).left(20);  // truncated
    ASSERT_TRUE(WriteLocalFile(damaged));
    QVThesaurus2* thesaurus = Start();
    ASSERT_NE(thesaurus, nullptr);
    EXPECT_EQ(thesaurus->GetRoot()->CountChildren(), 0);
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts()[0].contains(LocalFile() + QStringLiteral(".damaged")))
        << iAlerts.Joined();
    QFile kept(LocalFile() + QStringLiteral(".damaged"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
}

TEST_F(ThesaurusModule, AFailedSaveWarnsKeepsTheModifiedFlagAndSkipsTheSharedFile) {
    const QString sharedFolder = iDir.File("shared");
    QDir().mkpath(sharedFolder);
    QVAppGlobals::GetInstance()->SetUseThesaurusFolder(true);
    QVAppGlobals::GetInstance()->SetThesaurusFolder(sharedFolder);
    QVThesaurus2* thesaurus = Start();
    ASSERT_TRUE(thesaurus->IsLockHeld()) << iAlerts.Joined();
    thesaurus->GetRoot()->AddNewChild(QStringLiteral("neu"));
    {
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
    EXPECT_EQ(QVTestDir::ReadBytes(QDir(sharedFolder).filePath("Thesaurus")),
              QVTestDir::ReadBytes(LocalFile()));
    EXPECT_TRUE(thesaurus->IsLockHeld());
}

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
    for (uint32_t code : {FourCC("new "), FourCC("THre"), FourCC("ThPa"), FourCC("ItDe"),
                          FourCC("ItRe"), FourCC("ImBi")}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(Enabled(code));
    }
    EXPECT_TRUE(Send(FourCC("ItDe")));
    EXPECT_EQ(thesaurus->GetRoot()->CountChildren(), 1);

    first.Release();
    EXPECT_TRUE(thesaurus->LockSharedFile());
    EXPECT_TRUE(Enabled(FourCC("ItDe")));
}

TEST_F(ThesaurusModule, ALockLeftByAKilledHolderIsTakenOverAfterAskingWhoHeldIt) {
    const QString sharedFolder = iDir.File("shared");
    QDir().mkpath(sharedFolder);
    const QString shared = QDir(sharedFolder).filePath("Thesaurus");
    QVAppGlobals::GetInstance()->SetUseThesaurusFolder(true);
    QVAppGlobals::GetInstance()->SetThesaurusFolder(sharedFolder);
    // A file system without locks, and the file a holder on another
    // workstation left when it was killed.
    QVFailingFileLayer layer;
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
    left.close();

    iAlerts.SetAnswers({NimbAlert::kAnswerNo});
    QVThesaurus2* thesaurus = Start();
    EXPECT_FALSE(thesaurus->IsLockHeld());
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    for (const char* part : {"anna", "desk-7.example", "4242"})
        EXPECT_TRUE(iAlerts.Texts()[0].contains(QLatin1String(part))) << iAlerts.Joined();

    iAlerts.Clear();
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    EXPECT_TRUE(thesaurus->LockSharedFile());
    EXPECT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(NimbMessage::SendForResult(nullptr, thesaurus, FourCC("new "), true));
    iModule.reset();
    // Released with the module: the file is gone.
    EXPECT_FALSE(QFile::exists(QVThesaurusLock::ExclusivePathFor(shared)));
}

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
        QVThesaurus2::SetEncodingChooser([&](bool) { return std::optional<Encoding>(c.encoding); });
        const QString path = iDir.File(QString::fromLatin1(c.name));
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
        EXPECT_EQ(thesaurus->GetOtherRecords(), mine);
        thesaurus->SelectEntry(target);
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
