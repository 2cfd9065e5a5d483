// The Exif page inside a real caption editor: the module adds it when the
// editor announces itself, its list shows the image's tags, an edited Exif
// field is saved into the file, and removal marks live only as long as the
// user keeps them: saved, reverted or closed without saving.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTreeWidget>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVQuickTimeMgr.h"
#include "editor/QVClipboard.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVHashTextField.h"
#include "editor/QVHiddenEditorRun.h"
#include "formats/QVExifInfo.h"
#include "gallery/QVGalleryWin.h"
#include "modules/exif/QVExifFinderHandler.h"
#include "modules/exif/QVExifFinderViewInfo.h"
#include "modules/exif/QVExifModule.h"
#include "modules/exif/QVExifSubEditor.h"
#include "modules/exif/tests/ExifTestFiles.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbObjectResources.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVTestDir.h"

using namespace exiftest;

namespace {

// Runs a real caption editor on a camera JPEG and compares three views of the same tags: the rows
// of the Exif list, the removal marks in the asset's Exif record, and the file as exiftool reads
// it. SetUp creates the asset manager, the module and the editor manager in that order, and
// TearDown takes them down in reverse. Open stores the page's handler in iHandler, which Row,
// Value and MarkArtist read, so it has to run before them. The hidden run finds its handler
// itself, and the page size test creates its editors without Open.
constexpr int32_t kArtistField = 67;
// The tag number of the same value that the editor shows in field 67. The tests need both numbers,
// one for the record and the list, the other for the editor's field.
constexpr uint16_t kArtist = 315;

class ExifEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        // A skip in SetUp still leads to TearDown, which is why TearDown tests iManager and iAsset
        // before it uses them.
        if (!HaveTools()) GTEST_SKIP() << "exiftool writes the camera file";
        // The first test expects an empty list of alerts after its save, so this message must not
        // count there.
        iAlerts.IgnoreStartingWith("The xmp Module is required to read out");
        QVSaveOptionsPrefs2::SetDefaults();
        // The editor writes Exif only when the user's save mode says so.
        QVAppGlobals::GetInstance()->SetIptcSaveMode(QVAppGlobals::kCmdSaveIptcAndExif);
        // The override is static and outlives the fixture. TearDown sets it back to nullopt,
        // otherwise the next test in the process would inherit it.
        QVMetaStreams::SetExifModuleOverride(true);
        ASSERT_EQ(QVExifModule::AddResources(), kNoErr);
        iAssets = MakeNimb<QVAssetMgr>();
        ASSERT_EQ(iAssets->Init(), kNoErr);
        ASSERT_EQ(iAssets->FinishCreate(), kNoErr);
        iModule = MakeNimb<QVExifModule>();
        ASSERT_EQ(iModule->Init(), kNoErr);
        // Sent after the module's Init and with the asset manager in place: the module answers by
        // adding its columns to that manager, and the save option test needs their keys.
        NimbBroadcaster::GetBroadcaster().Broadcast(QVEditorMgr::kMsgDefinitionsLoaded, nullptr);
        iManager = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iManager);
        iManager->SetNextAfterShow(false);
        iPath = MakeCameraJpeg(iDir, "camera.jpg");
        ASSERT_FALSE(iPath.isEmpty());
        iAsset = QVAsset::GetAssetForFileCopy(NimbFile(iPath));
        // The test's own reference, given back in TearDown. Some tests read the Exif record after
        // the editor that showed the image has been deleted.
        iAsset->Retain();
    }
    void TearDown() override {
        if (iManager) {
            // Queued events and messages are delivered while the editors they may concern still
            // exist. The second call below handles what the deletion itself queued, before the
            // asset and the module go.
            Settle();
            iManager->DeleteAllEditors();
            iManager.reset();
            Settle();
        }
        if (iAsset) (void)iAsset->Release();
        iModule.reset();
        iAssets.reset();
        QVMetaStreams::SetExifModuleOverride(std::nullopt);
        QVSaveOptionsPrefs2::SetDefaults();
        QVAppGlobals::GetInstance()->SetIptcSaveMode(QVAppGlobals::kCmdSaveIptcOnly);
        QVQuickTimeMgr::DeleteInstance();
    }

    // An event can post a queued message and a message can cause new events, so one pass may not
    // be enough. The fixed three rounds also end when something keeps posting.
    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            (void)NimbMessageQueue::Get().DeliverPending();
        }
    }
    // Returns null when no editor opens. The editor belongs to the manager, and the handler goes
    // with the editor's page, so neither pointer may be used once the editor is deleted.
    QVEditor* Open() {
        NimbFile file(iPath);
        QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
        if (!editor) return nullptr;
        for (int32_t i = 0; i < editor->GetSubEditorCount(); ++i)
            if (auto* sub = dynamic_cast<QVExifSubEditor*>(editor->GetSubEditor(i)))
                iHandler = sub->GetHandler();
        return editor;
    }
    // Returns the first row with this tag, or null. A tag number is unique only within one
    // directory: 2 is the GPS latitude here, while a number found in two directories gives
    // whichever row comes first. The cast relies on each row carrying a QVExifFinderViewInfo.
    NimbFinderItem* Row(uint16_t tag) const {
        for (NimbFinderItem* row : iHandler->GetFinderView()->GetRoot()->GetChildren())
            if (static_cast<QVExifFinderViewInfo*>(row->GetData())->GetTag() == tag) return row;
        return nullptr;
    }
    QString Value(uint16_t tag) const {
        NimbFinderItem* row = Row(tag);
        // Column 2 holds the value. The placeholder keeps a missing row apart from a row whose
        // value is empty, which would otherwise compare equal.
        return row && row->GetTreeItem() ? row->GetTreeItem()->text(2) : QString("<no row>");
    }
    // Needs a row for the artist in the list. A failed ASSERT leaves only this helper and not the
    // test, so the tests check ArtistMarked afterwards.
    void MarkArtist() {
        iHandler->GetFinderView()->SelectRow(Row(kArtist));
        ASSERT_TRUE(NimbMessage::SendForResult(nullptr, iHandler, QVGalleryWin::kCmdClear));
    }
    // Asks the asset's record and not the list, so the mark and its display are checked
    // independently. It is also false when the record has no artist entry at all.
    bool ArtistMarked() const {
        const QVTiffEntry* entry = iAsset->GetExifInfo()->FindEntry(kArtist, QVExifInfo::kKindInfo);
        return entry && entry->IsRemoved();
    }
    static NimbWString Text(QVEditor* editor, int32_t field) {
        QVEntry* entry = editor->FindEntry(field);
        return entry ? entry->GetText() : QString("<no entry>");
    }
    static bool Save(QVEditor* editor) {
        return NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave);
    }
    // With -s3 exiftool prints the bare value, and nothing for an absent tag, so an empty string
    // means that the artist is gone from the file.
    QString ArtistInFile() const {
        return QString::fromUtf8(RunTool("exiftool", {"-s3", "-EXIF:Artist", iPath}).out).trimmed();
    }

    QVTestDir iDir;
    QString iPath;
    NimbPtr<QVAssetMgr> iAssets;
    NimbPtr<QVExifModule> iModule;
    NimbPtr<QVEditorMgr> iManager;
    QVAsset* iAsset = nullptr;
    QVExifFinderHandler* iHandler = nullptr;
    QVAlertRecorder iAlerts;
};

TEST_F(ExifEditorTest, TheExifTabListsTheTagsAndAnEditedValueIsSaved) {
    QVEditor* editor = Open();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(iHandler) << "the module added its page";
    EXPECT_EQ(editor->GetSubEditorCount(), 1);
    EXPECT_EQ(Value(271), QString("Canon"));
    EXPECT_EQ(Value(272), QString("EOS 5D"));
    // The exposure time appears as a decimal number of seconds: 0.004 is 1/250 s.
    EXPECT_EQ(Value(33434), QString("0.004"));
    EXPECT_EQ(Value(36867), QString("2021:06:15 10:20:30"));
    EXPECT_NE(Row(2), nullptr);  // GPS latitude
    EXPECT_EQ(Text(editor, kArtistField), QString("Ana"));

    // Taken before the save and compared after it, to show that rewriting the metadata leaves the
    // picture data as it was.
    const QByteArray image = ImageData(iPath);
    editor->FindEntry(kArtistField)->SetText("Bea");
    EXPECT_TRUE(editor->IsModified());
    EXPECT_TRUE(Save(editor));
    EXPECT_EQ(ArtistInFile(), QString("Bea"));
    EXPECT_EQ(ImageData(iPath), image);
    EXPECT_EQ(Value(kArtist), QString("Bea"));  // the list follows the save
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
}

TEST_F(ExifEditorTest, AMarkedRowEmptiesItsFieldAndIsLeftOutOfTheSave) {
    QVEditor* editor = Open();
    ASSERT_TRUE(editor && iHandler);
    MarkArtist();
    EXPECT_TRUE(ArtistMarked());
    EXPECT_EQ(Value(kArtist), QVExifFinderHandler::GetRemoveOnSaveText());
    // A marked entry reads as absent, so the field bound to the tag goes blank before anything is
    // written.
    EXPECT_EQ(Text(editor, kArtistField), QString());
    EXPECT_TRUE(editor->IsModified());

    EXPECT_TRUE(Save(editor));
    EXPECT_EQ(ArtistInFile(), QString());
    // The make sits in the same directory as the artist, so its survival shows that the save
    // dropped the marked entry and not its neighbours.
    EXPECT_EQ(RunTool("exiftool", {"-s3", "-EXIF:Make", iPath}).out.trimmed(), QByteArray("Canon"));
    // Before the save the row was still there with the remove text. Now the entry itself has left
    // the record, and the list has followed.
    EXPECT_EQ(Row(kArtist), nullptr);
}

TEST_F(ExifEditorTest, MarksLeaveWithRevertAndWithClosingWithoutSaving) {
    QVEditor* editor = Open();
    ASSERT_TRUE(editor && iHandler);
    MarkArtist();
    ASSERT_TRUE(ArtistMarked());
    // Answers yes to an alert that comes up from here on, so the revert can go through with nobody
    // at the screen.
    iAlerts.SetDefaultAnswer(NimbAlert::kAnswerYes);
    EXPECT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgRevert));
    EXPECT_FALSE(ArtistMarked());
    EXPECT_EQ(Text(editor, kArtistField), QString("Ana"));
    EXPECT_EQ(Value(kArtist), QString("Ana"));
    EXPECT_FALSE(editor->IsModified());

    // Marks the same entry again, since the revert has cleared it: the second half tests closing,
    // the other way for a mark to end.
    MarkArtist();
    ASSERT_TRUE(ArtistMarked());
    iManager->DeleteEditor(editor);
    // Lets work queued by the deletion finish before the record is read. From here on the test
    // uses only the asset, which it holds itself.
    Settle();
    EXPECT_FALSE(ArtistMarked());
    EXPECT_FALSE(iAsset->GetExifInfo()->HasPendingChanges());
}

TEST_F(ExifEditorTest, ASaveOptionInADescriptionAppliesToTheShownImage) {
    QVEditor* editor = Open();
    ASSERT_TRUE(editor && iHandler);
    QVClipboard description;
    // Field 72 carries the option in three parts: the value kind, the key of the module's column
    // that names the option, and the tag list as text.
    description.SetValueKind(72, 6);
    description.SetInfoName(72, QVExifModule::GetColumnKey(QVExifModule::kOptionRemoveListed));
    description.SetText(72, "315 ,33434");
    editor->InsertDescription(&description);
    EXPECT_TRUE(ArtistMarked());
    EXPECT_EQ(Text(editor, kArtistField), QString());
    EXPECT_EQ(Value(33434), QVExifFinderHandler::GetRemoveOnSaveText());
    EXPECT_EQ(Value(271), QString("Canon"));
    EXPECT_TRUE(editor->IsModified());
    EXPECT_TRUE(Save(editor));
    const QJsonObject tags = ReadTags(iPath);
    EXPECT_FALSE(tags.contains("IFD0:Artist"));
    // The artist is in IFD0 and the exposure time in the Exif directory, so one list of numbers
    // reaches entries in different directories.
    EXPECT_FALSE(tags.contains("ExifIFD:ExposureTime"));
    EXPECT_TRUE(tags.contains("IFD0:Make"));
}

// A run of hidden editors loads picture after picture into one editor that
// nobody sees: its Exif page builds no list, not even after a save, no
// picture is made for it, and the marks a picture took are gone when the
// run goes on to the next one without saving it. Shown at last (the user
// opens the picture it holds), the editor shows all of it.
TEST_F(ExifEditorTest, AHiddenRunsEditorBuildsNoListAndTakesNoMarksOn) {
    const QString second = MakeCameraJpeg(iDir, "second.jpg");
    ASSERT_FALSE(second.isEmpty());
    // The complete file, compared byte for byte after the first picture is closed, to prove that
    // leaving it unsaved writes nothing.
    const std::vector<uint8_t> firstFile = QVTestDir::ReadBytes(iPath);
    auto made = MakeNimb<QVAssetHandler>();
    ASSERT_EQ(made->Init(), kNoErr);
    // Held by the test as a gallery holds its list.
    QVAssetHandler* pictures = made.release();
    pictures->Retain();
    pictures->AddAsset(iAsset);
    pictures->AddAsset(QVAsset::GetAssetForFileCopy(NimbFile(second)));
    QVClipboard removeArtist;
    removeArtist.SetValueKind(72, 6);
    removeArtist.SetInfoName(72, QVExifModule::GetColumnKey(QVExifModule::kOptionRemoveListed));
    removeArtist.SetText(72, "315");
    // Counts the rows under the root. A view without a root gives 0 as well, so the check holds
    // whether the list was never built or is merely empty.
    const auto listed = [this] {
        const NimbFinderItem* root = iHandler->GetFinderView()->GetRoot();
        return root ? root->CountChildren() : 0;
    };

    QVHiddenEditorRun run(*iManager);
    QVEditor* editor = run.Open(pictures, iAsset);
    ASSERT_NE(editor, nullptr);
    // The run opens the editor in its own way and not through Open, so the handler has to be
    // looked up here.
    for (int32_t i = 0; i < editor->GetSubEditorCount(); ++i)
        if (auto* sub = dynamic_cast<QVExifSubEditor*>(editor->GetSubEditor(i)))
            iHandler = sub->GetHandler();
    ASSERT_NE(iHandler, nullptr);
    EXPECT_EQ(listed(), 0);
    editor->InsertDescription(&removeArtist);
    EXPECT_TRUE(ArtistMarked());
    EXPECT_EQ(Text(editor, kArtistField), QString());
    run.Close(editor);
    EXPECT_FALSE(ArtistMarked()) << "not saved: the mark went with the picture";
    EXPECT_TRUE(QVTestDir::ReadBytes(iPath) == firstFile);

    QVAsset* next = pictures->GetItem(1);
    // The same editor comes back for the second picture, so iHandler stays valid. The artist reads
    // Ana again, which shows that the first picture's removal option was not carried over.
    ASSERT_EQ(run.Open(pictures, next), editor) << "the run's one editor";
    EXPECT_EQ(Text(editor, kArtistField), QString("Ana"));
    editor->FindEntry(kArtistField)->SetText("Bea");
    EXPECT_TRUE(run.Save(editor).Saved());
    EXPECT_EQ(listed(), 0) << "a save refills no list nobody sees";
    EXPECT_EQ(next->GetThumbnail(), nullptr) << "nor makes a picture for it";

    ASSERT_EQ(iManager->ShowEditorFor(pictures, next, true, false), editor);
    EXPECT_TRUE(editor->IsShown());
    EXPECT_NE(next->GetThumbnail(), nullptr);
    // A shown editor has a real text field, so its text is checked besides the entry's: the value
    // was set while the editor was hidden and has to reach the screen.
    ASSERT_NE(editor->FindEntry(kArtistField)->GetTextField(), nullptr);
    EXPECT_EQ(editor->FindEntry(kArtistField)->GetTextField()->GetText(), QString("Bea"));
    EXPECT_GT(listed(), 0);
    EXPECT_EQ(Value(kArtist), QString("Bea"));
    run.Finish(2, 0);
    EXPECT_EQ(RunTool("exiftool", {"-s3", "-EXIF:Artist", second}).out.trimmed(),
              QByteArray("Bea"));
    (void)pictures->Release();
}

TEST_F(ExifEditorTest, LargeEditorsGetTheLargePageWhenThereIsOne) {
    // The size goes through SetDateMode, which despite its name holds the code that decides
    // between the two pages.
    struct Case {
        const char* name;
        uint32_t size;
        bool bigResource;
        const char* page;
    };
    const Case cases[] = {
        {"normal size", QVAppGlobals::kSizeCode10, true, QVExifModule::kSubEditorName},
        {"small size", QVAppGlobals::kSizeCode01, true, QVExifModule::kSubEditorName},
        {"large size", QVAppGlobals::kSizeCode05, true, QVExifModule::kBigSubEditorName},
        {"largest size", FourCC("ma15"), true, QVExifModule::kBigSubEditorName},
        {"largest size, no large page", FourCC("ma15"), false, QVExifModule::kSubEditorName},
    };
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    // The globals outlive the test, so the code found here is put back after the last case.
    const uint32_t size = globals->GetDateMode();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        globals->SetDateMode(c.size);
        if (!c.bigResource)
            NimbObjectResources::Get().RemoveResource(QVExifModule::kBigSubEditorName,
                                                      QVExifModule::kBigSubEditorCode);
        // This editor belongs to the test and not to the manager. Its page is already in place
        // when the call returns, because the module adds it as the editor announces itself.
        NimbPtr<QVEditor> editor(QVEditorMgr::CreateEditorModule());
        ASSERT_TRUE(editor);
        ASSERT_EQ(editor->GetSubEditorCount(), 1);
        EXPECT_EQ(editor->GetSubEditor(0)->GetModuleName(), c.page);
        // Announcing itself again gives the editor no second page.
        NimbBroadcaster::GetBroadcaster().Broadcast(QVEditor::kMsgLoaded, editor.get());
        EXPECT_EQ(editor->GetSubEditorCount(), 1);
        editor.reset();
        // Puts back the large page that a case may have removed, so the result of a case does not
        // depend on its place in the table.
        ASSERT_EQ(QVExifModule::AddResources(), kNoErr);
    }
    globals->SetDateMode(size);
}

}  // namespace
