// The caption editor on real files through its manager: opening shows the
// file's fields, saving writes them (and only them) into the file, the
// compulsory-field check and the delegate can stop a save, revert and reload
// bring back what the file holds, and browsing, reuse and multi-file saving
// act on the right images.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTextEdit>
#include <QtTest/QTest>
#include <algorithm>
#include <string>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVxmpWrapper.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVDateView.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorStatusLine.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVFlagControl.h"
#include "editor/QVHashTextField.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVFileLayer.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpTestTools.h"

namespace {

using Bytes = std::vector<uint8_t>;

// These ids are the editor's own field numbers, not IIM dataset numbers. The pictures built below
// fill field 1 from dataset 2:120, field 3 from 2:105 and field 19 from the repeated 2:25, so both
// numberings have to be kept in mind when a check reads the editor and the file side by side.
constexpr int32_t kCaptionField = 1;
constexpr int32_t kHeadlineField = 3;
constexpr int32_t kKeywordsField = 19;

// The default caption is the value a test starts from and expects back after a revert, a reload or
// a refused save. The headline goes unchanged into the pictures of CaptionIim, so a save of the
// caption can be checked for leaving a neighbouring field alone.
const char* const kCaption = "Harbour at dawn";
const char* const kHeadline = "Boats";

void EnsureApplication() { QVEnsureTestApplication(); }

// Builds the IPTC bytes that the JPEG and the TIFF makers share. The caption is the one part that
// varies; the headline and the two keywords are fixed. An empty string is a valid caption here:
// the paste test uses it to start with the whole length of the field free.
Bytes CaptionIim(const char* caption) {
    return QVIimBuilder()
        .Number16(2, 0, 4)
        .Text(2, 120, caption)
        .Text(2, 105, kHeadline)
        .Text(2, 25, "sea")
        .Text(2, 25, "boat")
        .Bytes();
}

// The IPTC bytes sit in resource block 0x0404 of the Photoshop segment, and no XMP is added, so
// the caption has a single source in the file. The signature has to stay the same as that of
// TiffWithCaption, because FileCase calls both through one function pointer.
Bytes JpegWithCaption(const char* caption) {
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, CaptionIim(caption)).Bytes())
        .Build();
}

// The same IPTC bytes go in twice: directly under tag 33723 and again inside the resource block
// under tag 34377. Both places hold the same caption, so whichever of them a reader takes, the
// field shows the same text. A change to one place needs the same change in the other.
Bytes TiffWithCaption(const char* caption) {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 64, 48, 16);
    const Bytes iim = CaptionIim(caption);
    tiff.Bytes(ifd0, 33723, 7, iim);
    tiff.Bytes(ifd0, 34377, 7, QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes());
    return tiff.Build();
}

// What an independent reader finds in the file; empty when exiftool is missing.
QString ExifTool(const QStringList& arguments) {
    // An empty answer can mean that the tool could not start, that it ran longer than 60 seconds,
    // or that the tag is not there. Callers that expect a value therefore ask QVTestDir::HasTool
    // first. The trimming removes the final line break, and with it blanks at either end of the
    // value itself.
    QProcess tool;
    tool.start("exiftool", arguments);
    if (!tool.waitForFinished(60000)) return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The image data of a file: the JPEG scan, or the TIFF strips by their own tags.
Bytes ImageData(const QString& path) {
    const Bytes file = QVTestDir::ReadBytes(path);
    // The kind is decided by the extension alone. A JPEG is taken apart by the test's own builder,
    // so this path works without exiftool; everything below needs the tool, and without it gives
    // back empty data.
    if (path.endsWith(".jpg")) return QVJpegBuilder::ScanData(file);
    // The two options make the tool print bare numbers, one per strip, separated by blanks.
    // Offsets and byte counts come from two separate runs and belong together by position: the
    // first offset goes with the first count, and so on.
    const QStringList offsets =
        ExifTool({"-s3", "-n", "-StripOffsets", path}).split(' ', Qt::SkipEmptyParts);
    const QStringList counts =
        ExifTool({"-s3", "-n", "-StripByteCounts", path}).split(' ', Qt::SkipEmptyParts);
    Bytes data;
    // Stops at the end of the shorter list, so a strip lacking its offset or its count is left out
    // and never read from a wrong place.
    for (qsizetype i = 0; i < offsets.size() && i < counts.size(); ++i) {
        const size_t offset = offsets[i].toULongLong();
        const size_t count = counts[i].toULongLong();
        // The offset is tested first so that the subtraction after it cannot wrap below zero. In a
        // file of 1,000 bytes, an offset of 900 with a count of 200 fails, since 200 is more than
        // the 100 bytes left. Adding offset and count could overflow on huge values; this form
        // cannot.
        if (offset > file.size() || count > file.size() - offset) return {};
        data.insert(data.end(), file.begin() + offset, file.begin() + offset + count);
    }
    return data;
}

// An XMP module that maps dc:description to the caption and writes nothing.
class DescriptionXmpModule : public QVxmpWrapper {
    NIMB_DECLARE_CLASS(DescriptionXmpModule)
public:
    // Returns false and leaves the record as it was when the packet has no description, and true
    // once the caption is set. No other field is touched, which is why a merge through this module
    // brings the XMP caption but keeps the headline of the IPTC.
    bool ReadAnpaFromXmp(QVAnpaInfo& record, _Xmp* xmp) override {
        const std::string description = XmpDescription(xmp);
        if (description.empty()) return false;
        record.SetCaption(QString::fromStdString(description));
        return true;
    }
};

// Makes a picture whose XMP and IPTC can hold different captions, so that the field's text tells
// which of the two was read. The headline and keywords are in the IPTC part alone.
Bytes JpegWithXmpCaption(const char* iptcCaption, const char* xmpCaption) {
    // Exempi has to be initialised before its other calls, so this comes ahead of creating the
    // packet.
    InitXmpToolkit();
    QVXmpPtr xmp(xmp_new_empty());
    // In XMP, dc:description is a list of texts by language, not a plain property. The caption
    // therefore goes in as the item for x-default, the one a reader takes when it asks for no
    // particular language.
    xmp_set_localized_text(xmp.get(), NS_DC, "description", "", "x-default", xmpCaption, 0);
    const std::string packet = SerializeXmp(xmp.get()).toStdString();
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddXmp(packet)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, CaptionIim(iptcCaption)).Bytes())
        .Build();
}

// A delegate that records every query and answers 'DLcf' as told.
class RecordingDelegate : public NimbMessageHandler {
public:
    // The code is recorded before the answer is chosen, so a query that is refused counts as heard
    // too. Only the compulsory query has an adjustable answer; the rest get true, which lets
    // opening and saving go on as usual.
    bool HandleMessage(NimbMessage& message) override {
        codes.push_back(message.GetCode());
        if (message.GetCode() == QVEditor::kMsgQueryCompulsory) return compulsoryAnswer;
        return true;
    }
    // Counts over the whole life of the delegate, since nothing empties the list. A test that
    // wants to know what one later step sent has to note the count before that step and compare,
    // as the closing test does with kMsgQueryAssetSet.
    int Count(uint32_t code) const { return int(std::count(codes.begin(), codes.end(), code)); }
    std::vector<uint32_t> codes;
    bool compulsoryAnswer = true;
};

// The shared ground of the tests: a folder of its own for each test, a fresh manager, a recorder
// that answers alerts in place of the user, and the handlers a test made. Most tests write
// pictures into iDir, open them with Open or over a Handler, change fields with Type and send
// commands with Save, then look at the field, the file and the recorded alerts.
class EditorCore : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget exists, and the manager created
        // further down opens windows.
        EnsureApplication();
        ASSERT_TRUE(iDir.IsValid());
        // Without the optional XMP module the merged reading says so once
        // per file; that notice is not what these tests look at.
        iAlerts.IgnoreStartingWith("The xmp Module is required to read out");
        // The shipped save options: captions merged from XMP and IPTC, every
        // IPTC dataset written by the program.
        QVSaveOptionsPrefs2::SetDefaults();
        iManager = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iManager);
        // Stepping after a save is tested where it matters.
        iManager->SetNextAfterShow(false);
        // Descriptions written by one test are not seen by the next.
        if (QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance())
            descriptions->SetFolderPath(iDir.File("Clipboards"));
    }
    // The order matters: the delegate goes first, then pending messages are delivered while the
    // manager still exists, then the editors, then the manager, and last the handlers, which
    // editors may still have been showing. The save options go back to their defaults, as they are
    // static and outlive the fixture.
    void TearDown() override {
        // The delegates are local to the test bodies and are gone by the time this runs. The
        // static pointer is cleared before messages are delivered or editors deleted, since either
        // step could still send a query to it.
        QVEditor::SetEditorDelegate(nullptr);
        Settle();
        iManager->DeleteAllEditors();
        iManager.reset();
        Settle();
        // Gives back the one reference that Handler took for each entry. By now no editor or
        // manager is left that could still use them.
        for (QVAssetHandler* handler : iHandlers) (void)handler->Release();
        QVSaveOptionsPrefs2::SetDefaults();
        QVQuickTimeMgr::DeleteInstance();
    }

    // Runs Qt's events and the program's own message queue in turn. One pass is not enough when an
    // event posts a message or a message leads to another event; three rounds let such chains run
    // a few steps. The fixed number also means that something which keeps posting itself cannot
    // hang the test.
    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            (void)NimbMessageQueue::Get().DeliverPending();
        }
    }
    // Goes through the static entry of the manager, as the program does when a file is opened.
    // Opening a path whose editor is already up gives that same editor back, and a folder gives
    // null, so callers check the pointer before they use it.
    static QVEditor* Open(const QString& path) {
        NimbFile file(path);
        return QVEditorMgr::OpenEditorForFile(&file);
    }
    // Three JPEGs captioned "one", "two" and "three", named so after `prefix`.
    QStringList ThreePictures(const QString& prefix) {
        // The order is fixed: index 0 is "one", 1 is "two" and 2 is "three". The multi-file tests
        // rely on it when they damage or change paths[1] and expect the other two to be saved. The
        // prefix keeps the rounds of one test apart in the shared folder.
        return {iDir.Write(prefix + "one.jpg", JpegWithCaption("one")),
                iDir.Write(prefix + "two.jpg", JpegWithCaption("two")),
                iDir.Write(prefix + "three.jpg", JpegWithCaption("three"))};
    }
    // A handler over the files, held by the test.
    QVAssetHandler* Handler(const QStringList& paths) {
        // The smart pointer gives the handler up and a reference is taken in its place; TearDown
        // releases exactly that one. A handler made here therefore outlives the test body and must
        // not be released by the test as well. A failing Init is reported with EXPECT, as a fatal
        // check cannot be used in a function that returns a value.
        auto made = MakeNimb<QVAssetHandler>();
        EXPECT_EQ(made->Init(), kNoErr);
        QVAssetHandler* handler = made.release();
        handler->Retain();
        // Files are added in the order of the list, so GetItem(i) stands for paths[i]. The tests
        // use the two side by side.
        for (const QString& path : paths)
            handler->AddAsset(QVAsset::GetAssetForFileCopy(NimbFile(path)));
        iHandlers.push_back(handler);
        return handler;
    }
    // A missing editor or entry gives a visible marker in place of an empty text. Without it, a
    // check that expects an empty field would pass on a field that does not exist.
    static NimbWString Text(QVEditor* editor, int32_t fieldId) {
        QVEntry* entry = editor ? editor->FindEntry(fieldId) : nullptr;
        return entry ? entry->GetText() : QStringLiteral("<no entry>");
    }
    // Sets the text through the entry, not through keystrokes, so neither focus nor an active
    // window is needed. A failed check here ends this helper alone; the calling test goes on and
    // fails at its own checks.
    static void Type(QVEditor* editor, int32_t fieldId, const char* text) {
        QVEntry* entry = editor->FindEntry(fieldId);
        ASSERT_NE(entry, nullptr);
        entry->SetText(QString::fromUtf8(text));
        ASSERT_TRUE(editor->IsModified()) << "a change by command marks the editor";
    }
    // Sends the save command at once and hands back its result. For one picture, true means it was
    // saved. For several pictures true also comes back after the question was answered No, or when
    // one picture failed, so those tests look at the files, the report and IsModified as well.
    static bool Save(QVEditor* editor) {
        return NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave);
    }
    // The editor of the multi-edit description over the handler's files. A
    // new description adds to captions; these tests have it replace them.
    QVEditor* MultiEditor(QVAssetHandler* handler) {
        QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
        // EXPECT with a null return takes the place of ASSERT, which cannot be used in a function
        // with a return value. Callers have to check the result before they use it.
        EXPECT_NE(descriptions, nullptr);
        QVClipboard* multi = descriptions ? descriptions->GetMultiEditClipboard() : nullptr;
        EXPECT_NE(multi, nullptr);
        if (!multi) return nullptr;
        // The mode belongs to the description and not to the editor, so it is set before the
        // editor is made for it. With replace, the typed caption is what the file holds
        // afterwards, and the tests can compare it whole.
        multi->SetInsertMode(kCaptionField, QVClipboard::kModeReplace);
        QVEditor* editor = iManager->EditDescription(multi);
        if (!editor) return nullptr;
        editor->SetMultipleFiles(true);
        editor->SetHandlerViewer(true);
        editor->SetAssetHandler(handler);
        return editor;
    }
    // The caption the file holds, as exiftool reads it.
    static QString CaptionInFile(const QString& path) {
        // Reads with a program that shares no code with the editor, so a mistake made alike in
        // writing and reading would still show. Where exiftool may be missing, CaptionReadFrom
        // further down reads with the program's own supplier.
        return ExifTool({"-s3", "-IPTC:Caption-Abstract", path});
    }
    // The editor's window in front and active, as the user has it.
    static void BringForward(QVEditor* editor) {
        // Activation is up to the window system and comes some time after the request, so it is
        // waited for, up to five seconds. Without it a click might not give the field the focus,
        // and keys typed afterwards would go nowhere.
        NimbWindow* window = editor->GetEditorWindow();
        ASSERT_NE(window, nullptr);
        window->Show();
        QWidget* top = window->GetTopLevel();
        top->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(top, 5000));
        Settle();
    }
    // A click of the mouse into a view's widget, away from its left edge.
    static void ClickInto(NimbView* view) {
        // The click lands in the middle of the width, four pixels below the top. It is a real
        // mouse event, so the field reacts as it would for a user, including what it selects on
        // being entered.
        ASSERT_NE(view, nullptr);
        QWidget* widget = view->GetWidget();
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, 4));
    }
    // The Save button of the editor window's toolbar, clicked.
    static void ClickSave(QVEditor* editor) {
        // Presses the real button, found by its command and not by its label. Pending events run
        // first, so the button's enabled state is current when it is checked. Unlike Save, this
        // gives no result back; tests that use it judge by IsModified, the alerts and the file.
        Settle();
        NimbView* toolbar = editor->GetEditorWindow()->FindSubview(FourCC("tool"));
        ASSERT_NE(toolbar, nullptr);
        for (NimbView* view : toolbar->GetSubviews())
            if (auto* button = dynamic_cast<NimbButton*>(view);
                button && button->GetCommand() == QVEditor::kMsgEditorSave) {
                ASSERT_TRUE(button->GetWidget()->isEnabled());
                QTest::mouseClick(button->GetWidget(), Qt::LeftButton);
                Settle();
                return;
            }
        // Reached when no button of the toolbar carries the save command, since the loop returns
        // after its first match.
        FAIL() << "no Save button";
    }

    // Declared first and so destroyed last: the folder with the pictures stays until the other
    // members are gone.
    QVTestDir iDir;
    NimbPtr<QVEditorMgr> iManager;
    // Takes the place of the boxes a user would see. It records their texts and gives the answers
    // set beforehand, in order, so no test stops at a modal window.
    QVAlertRecorder iAlerts;
    // Plain pointers, each with one reference that belongs to the fixture.
    std::vector<QVAssetHandler*> iHandlers;
};

}  // namespace

NIMB_DEFINE_CLASS(DescriptionXmpModule, QVxmpWrapper)

namespace {

// One kind of picture to run a test on. The extension in `file` is more than a name: ImageData
// uses it to decide how to find the image data. The maker takes the caption, so a test can build
// the same kind with another text.
struct FileCase {
    const char* name;
    const char* file;
    Bytes (*make)(const char*);
};
// The two kinds are saved in different ways: a JPEG is replaced through a copy, a TIFF is changed
// in place. A rule that must hold for saving in general is tried on both.
const FileCase kFiles[] = {
    {"JPEG", "photo.jpg", JpegWithCaption},
    {"TIFF", "scan.tif", TiffWithCaption},
};

}  // namespace

// Opens a picture, checks that it starts unmodified and shows what the maker put in, saves one
// changed field and then looks at three things: the new caption, the headline as an untouched
// neighbour, and the image data byte for byte.
TEST_F(EditorCore, OpeningShowsTheFieldsAndSavingWritesOnlyTheCaption) {
    const bool haveTool = QVTestDir::HasTool("exiftool");
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.name);
        const QString path = iDir.Write(c.file, c.make(kCaption));
        // The condition covers both terms before the question mark: with exiftool both kinds can
        // be read, without it the JPEG alone. For a TIFF without the tool this stays empty, and
        // the comparison after the save is skipped.
        const Bytes imageBefore =
            haveTool || QString(c.file).endsWith(".jpg") ? ImageData(path) : Bytes();

        QVEditor* editor = Open(path);
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor->GetEditorWindow(), nullptr);
        EXPECT_TRUE(editor->GetEditorWindow()->IsVisible());
        EXPECT_EQ(Text(editor, kCaptionField), kCaption);
        EXPECT_EQ(Text(editor, kHeadlineField), kHeadline);
        EXPECT_TRUE(Text(editor, kKeywordsField).contains("sea"));
        EXPECT_TRUE(Text(editor, kKeywordsField).contains("boat"));
        EXPECT_FALSE(editor->IsModified());
        // The whole title is compared, so this also shows that an unmodified editor carries no
        // "*". Typing adds the mark and a successful save takes it away again.
        EXPECT_EQ(editor->GetEditorWindow()->GetTitle(), c.file);

        Type(editor, kCaptionField, "Ferry leaving the harbour");
        EXPECT_TRUE(editor->GetEditorWindow()->GetTitle().endsWith('*'));
        EXPECT_TRUE(Save(editor));
        EXPECT_FALSE(editor->IsModified());
        EXPECT_FALSE(editor->GetEditorWindow()->GetTitle().endsWith('*'));
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
        if (haveTool) {
            EXPECT_EQ(CaptionInFile(path), "Ferry leaving the harbour");
            EXPECT_EQ(ExifTool({"-s3", "-IPTC:Headline", path}), kHeadline);
        }
        if (!imageBefore.empty()) {
            EXPECT_EQ(ImageData(path), imageBefore) << "image data untouched";
        }
        iManager->DeleteEditor(editor);
    }
}

// An empty compulsory field brings up a question on both Save and Save As. With No as the answer
// the command must report failure, keep the edits and leave the file's bytes alone.
TEST_F(EditorCore, EmptyCompulsoryFieldStopsTheSaveWithItsMessage) {
    const QString path = iDir.Write("compulsory.jpg", JpegWithCaption(kCaption));
    const Bytes before = QVTestDir::ReadBytes(path);
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    QVEntryControl* caption = iManager->FindDefinition(kCaptionField);
    ASSERT_NE(caption, nullptr);
    // The flag is set on the field's definition, which the manager holds, and not on this editor's
    // entry. It is set after the editor was opened and still counts, since the check is made at
    // the time of the save.
    caption->SetCompulsory(true);
    Type(editor, kCaptionField, "");

    struct Case {
        const char* name;
        bool saveAs;
    };
    for (const Case& c : {Case{"save", false}, Case{"save as", true}}) {
        SCOPED_TRACE(c.name);
        // Emptied at the start of the round, so that the count of one and the index 0 used below
        // refer to this command's question and not to the one before.
        iAlerts.Clear();
        iAlerts.SetAnswers({NimbAlert::kAnswerNo});
        const bool result = NimbMessage::SendForResult(
            nullptr, editor, c.saveAs ? QVEditor::kMsgSaveAs : QVEditor::kMsgEditorSave);
        EXPECT_FALSE(result) << "nothing saved is no success";
        ASSERT_EQ(iAlerts.Texts().size(), 1);
        EXPECT_TRUE(iAlerts.Texts()[0].startsWith("First complete following compulsory fields: \""))
            << iAlerts.Texts()[0].toStdString();
        EXPECT_EQ(iAlerts.Titles()[0], "Save Anyway?");
        EXPECT_TRUE(editor->IsModified());
        EXPECT_EQ(QVTestDir::ReadBytes(path), before);
    }
    caption->SetCompulsory(false);
}

// The editor's delegate is asked about steps of opening and saving, and its answer to the
// compulsory query can stop a save. The counts of one show that opening one picture binds the
// entries and sets the asset a single time.
TEST_F(EditorCore, DelegateHearsTheQueriesAndItsAnswerDecidesTheCheck) {
    RecordingDelegate delegate;
    QVEditor::SetEditorDelegate(&delegate);
    const QString path = iDir.Write("delegate.jpg", JpegWithCaption(kCaption));
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(delegate.Count(QVEditor::kMsgQueryEntriesBound), 1);
    EXPECT_EQ(delegate.Count(QVEditor::kMsgQueryAssetSet), 1);

    const Bytes before = QVTestDir::ReadBytes(path);
    // From here the delegate says no to the compulsory check alone. The save still announces
    // itself with kMsgQueryWillSave, so both queries are counted once, and nothing reaches the
    // file.
    delegate.compulsoryAnswer = false;
    Type(editor, kCaptionField, "Refused by the delegate");
    EXPECT_FALSE(Save(editor));
    EXPECT_EQ(delegate.Count(QVEditor::kMsgQueryWillSave), 1);
    EXPECT_EQ(delegate.Count(QVEditor::kMsgQueryCompulsory), 1);
    EXPECT_EQ(QVTestDir::ReadBytes(path), before);
    EXPECT_TRUE(editor->IsModified());

    // The same editor saves again without retyping: the refused save kept the edits, so a changed
    // answer is enough for the file to be written.
    delegate.compulsoryAnswer = true;
    EXPECT_TRUE(Save(editor));
    EXPECT_NE(QVTestDir::ReadBytes(path), before);
    QVEditor::SetEditorDelegate(nullptr);
}

// A save the plan refuses is told once, in the plan's words, and nothing
// is written: a PNG keeps its caption only in XMP, and no XMP module is there.
TEST_F(EditorCore, RefusedSaveIsToldOnceWithItsReason) {
    // A precondition, not a result: with an XMP module present this picture could take its
    // caption, and there would be no refusal to look at.
    ASSERT_EQ(QVxmpWrapper::GetInstance(), nullptr);
    const QString path = iDir.File("xmp-only.png");
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(path));
    const Bytes before = QVTestDir::ReadBytes(path);
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    Type(editor, kCaptionField, "Only for XMP");
    // Opening may have brought up notes of its own. They are dropped, so that the one text counted
    // below can come from nothing but the save.
    iAlerts.Clear();
    EXPECT_FALSE(Save(editor));
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts().front().startsWith("The caption was not saved."))
        << iAlerts.Texts().front().toStdString();
    EXPECT_TRUE(iAlerts.Texts().front().contains("xmp Module is required to write XMP"))
        << iAlerts.Texts().front().toStdString();
    EXPECT_TRUE(editor->IsModified());
    EXPECT_EQ(QVTestDir::ReadBytes(path), before);
}

// The rename was done, only the folder's flush failed: the save counts, and
// the user is told once that the system could not confirm it is on disk.
TEST_F(EditorCore, UnconfirmedSaveIsDoneWithACaution) {
    const QString path = iDir.Write("unconfirmed.jpg", JpegWithCaption(kCaption));
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    Type(editor, kCaptionField, "Saved all the same");
    iAlerts.Clear();
    {
        // The layer is declared before the scope that installs it and so outlives it. The block
        // ends before the checks, which puts the normal file layer back for everything after the
        // save.
        QVFailingFileLayer failing;
        failing.iFailFolderSync = true;
        QVFileLayerScope scope(&failing);
        EXPECT_TRUE(Save(editor));
    }
    EXPECT_FALSE(editor->IsModified());
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts().front().contains("could not confirm")) << iAlerts.Joined();
}

// Another process still has the picture open for writing (appending to
// it): the save writes nothing, keeps the edits and says why, for a JPEG
// (replaced through a copy) and a TIFF (written in place) alike; once the
// writer closed the file the same save goes through.
TEST_F(EditorCore, ASaveWaitsForAnotherProgramThatStillWritesThePicture) {
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.name);
        const QString path = iDir.Write(QString("busy-") + c.file, c.make(kCaption));
        const Bytes before = QVTestDir::ReadBytes(path);
        QVEditor* editor = Open(path);
        ASSERT_NE(editor, nullptr);
        Type(editor, kCaptionField, "Written once the copy ended");
        QProcess writer;
        // The shell opens the picture for appending on descriptor 3, which changes none of its
        // bytes, then prints a word and waits in cat until its input closes. The second "sh" fills
        // $0, so the path arrives as $1 and needs no quoting of its own.
        writer.start("sh", {"-c", "exec 3>>\"$1\"; echo ready; cat >/dev/null", "sh", path});
        // The word printed by the shell comes after its open, so once it arrives the file is
        // certain to be held. Saving without this wait could run ahead of the other process and
        // succeed.
        ASSERT_TRUE(writer.waitForReadyRead(10000));
        iAlerts.Clear();
        EXPECT_FALSE(Save(editor));
        ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
        EXPECT_EQ(iAlerts.Texts().front(),
                  QString("Could not save \u201Cbusy-%1\u201D: another program is still writing "
                          "this file.")
                      .arg(c.file));
        EXPECT_EQ(QVTestDir::ReadBytes(path), before);
        EXPECT_TRUE(editor->IsModified());

        // Closing the input ends cat and with it the shell, which closes descriptor 3. Waiting for
        // the process to finish makes sure the file is free before the second save.
        writer.closeWriteChannel();
        ASSERT_TRUE(writer.waitForFinished(10000));
        iAlerts.Clear();
        // No text is typed again: the refused save left the edits in the editor, and this save
        // writes them.
        EXPECT_TRUE(Save(editor));
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
        if (QVTestDir::HasTool("exiftool")) {
            EXPECT_EQ(CaptionInFile(path), "Written once the copy ended");
        }
    }
}

TEST_F(EditorCore, FailedSaveKeepsTheEditsAndSaysWhy) {
    const QString path = iDir.Write("full-disk.jpg", JpegWithCaption(kCaption));
    const Bytes before = QVTestDir::ReadBytes(path);
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    Type(editor, kCaptionField, "Never written");
    iAlerts.Clear();
    {
        QVFailingFileLayer failing;
        // Writing fails after 100 bytes, so the fault comes while the new version is being written
        // and not when it is opened. The original has to be unchanged all the same.
        failing.iFailAfterBytes = 100;
        QVFileLayerScope scope(&failing);
        EXPECT_FALSE(Save(editor));
    }
    EXPECT_TRUE(editor->IsModified());
    EXPECT_EQ(Text(editor, kCaptionField), "Never written");
    // Told once, by the save command: the supplier only answers the code,
    // which the message names the file with and says in words.
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Texts().join('\n').toStdString();
    EXPECT_EQ(iAlerts.Texts().back(),
              QString::fromUtf8("Could not save “full-disk.jpg”: no space left on the disk."));
    EXPECT_EQ(QVTestDir::ReadBytes(path), before);

    // Revert shows the file's values, not what the failed save left in memory.
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    // The last argument turns the command into a question: it answers whether Revert is available
    // and changes nothing. The next line carries it out, with Yes as the answer set above. Asked
    // again afterwards it is false, as nothing is left to revert.
    EXPECT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgRevert, true));
    EXPECT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgRevert));
    EXPECT_EQ(Text(editor, kCaptionField), kCaption);
    EXPECT_FALSE(editor->IsModified());
    EXPECT_FALSE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgRevert, true));
}

// Whatever stops a save, the one message names the file and says why in
// words, never as a bare number.
TEST_F(EditorCore, AFailedSaveNamesTheFileAndTheReason) {
    // One row per way a save can fail. `isPicture` chooses what is written under the .jpg name,
    // `removeFolder` takes the folder away after the text is typed, and `text` is the start of the
    // expected message, since the second message goes on with the path.
    struct Case {
        const char* name;
        const char* file;
        bool isPicture;
        bool removeFolder;
        const char* text;
    };
    const Case cases[] = {
        {"the folder was deleted while the editor was open", "gone/harbour.jpg", true, true,
         "Could not save “harbour.jpg”: the file or folder no longer exists."},
        {"a text named as a picture", "kept/notes.jpg", false, false,
         "The caption was not saved: the file is not a picture, and cannot hold a caption "
         "here.\nFile: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.isPicture
                                 ? iDir.Write(c.file, JpegWithCaption(kCaption))
                                 : iDir.Write(c.file, QByteArray("A text file, not a picture.\n"));
        const Bytes before = QVTestDir::ReadBytes(path);
        QVEditor* editor = Open(path);
        ASSERT_NE(editor, nullptr);
        Type(editor, kCaptionField, "Never written");
        if (c.removeFolder) {
            // Done after opening and typing, so the editor holds edits for a file whose folder no
            // longer exists when Save comes.
            ASSERT_TRUE(QDir(QFileInfo(path).path()).removeRecursively());
        }
        iAlerts.Clear();
        EXPECT_FALSE(Save(editor));
        ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
        const QString text = iAlerts.Texts().back();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.text))) << text.toStdString();
        // The message has to stay in words: no bare "Error:" and, for the text file, no remark
        // about XMP, which would point the user to the wrong cause.
        EXPECT_FALSE(text.contains("Error:")) << text.toStdString();
        EXPECT_FALSE(text.contains("only in XMP")) << text.toStdString();
        // When the folder was removed there is no file left to compare, and that message names the
        // file without its path. The byte check and the path at the end apply to the other row.
        if (!c.removeFolder) {
            EXPECT_TRUE(text.endsWith(path)) << text.toStdString();
            EXPECT_EQ(QVTestDir::ReadBytes(path), before);
        }
        iManager->DeleteAllEditors();
        Settle();
    }
}

// A paste stops where the caption's IIM dataset is full, counted in UTF-8
// bytes (2,000 for 2:120), at a character boundary; the status line says so,
// naming the field and its limit, and no box comes up.
TEST_F(EditorCore, APasteOverTheLimitStopsAtItsBytesWithANote) {
    const QString path = iDir.Write("paste.jpg", JpegWithCaption(""));
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    QVEntry* caption = editor->FindEntry(kCaptionField);
    ASSERT_NE(caption, nullptr);
    // The caption may be shown by a text view or by a text field. Whichever the entry has supplies
    // the widget, and the paste further down goes by the kind of that widget.
    QWidget* field = caption->GetTextView() ? caption->GetTextView()->GetWidget()
                                            : caption->GetTextField()->GetWidget();
    ASSERT_NE(field, nullptr);
    QString pasted;
    while (pasted.size() < 2000) pasted += QString::fromUtf8("Ärger über Öl, 東京 ");
    // One round of the text is 18 characters but 25 bytes in UTF-8: three letters take two bytes
    // and two take three. Cut to 2,000 characters it comes to 2,778 bytes, so a limit counted in
    // characters would let it through, and one counted in bytes has to stop it.
    pasted.truncate(2000);
    ASSERT_GT(pasted.toUtf8().size(), 2000);
    QGuiApplication::clipboard()->setText(pasted);
    iAlerts.Clear();
    field->setFocus();
    if (auto* view = qobject_cast<QPlainTextEdit*>(field))
        view->paste();
    else if (auto* edit = qobject_cast<QTextEdit*>(field))
        edit->paste();
    else if (auto* line = qobject_cast<QLineEdit*>(field))
        line->paste();
    Settle();

    const QString text = Text(editor, kCaptionField);
    EXPECT_LE(text.toUtf8().size(), 2000);
    // A character here takes at most three bytes, so a cut at a character boundary leaves no more
    // than two bytes unused. A text of 1,996 bytes or less would mean that more was thrown away
    // than necessary.
    EXPECT_GT(text.toUtf8().size(), 1996);  // cut where a character ends, no sooner
    // What is kept must be the beginning of what was pasted, with nothing dropped or changed in
    // between.
    EXPECT_TRUE(pasted.startsWith(text));
    const QString note = QVEditorStatusLine::Text(editor->GetEditorWindow());
    EXPECT_TRUE(note.contains("Caption")) << note.toStdString();
    EXPECT_TRUE(note.contains("2000")) << note.toStdString();
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();

    // Typing more is refused the same way; the text stays whole.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("é"));
    // The event is sent straight to the widget, so it arrives even when the window is not active.
    // The letter needs two bytes in UTF-8, and the field has no room left for them.
    QApplication::sendEvent(field, &press);
    Settle();
    EXPECT_EQ(Text(editor, kCaptionField), text);

    // What is kept is what the file gets.
    ASSERT_TRUE(Save(editor));
    if (QVTestDir::HasTool("exiftool")) {
        EXPECT_EQ(CaptionInFile(path), text.trimmed());  // the tool trims its output
    }
}

// A picture whose Extended XMP cannot be read (a part of it missing) is
// saved with the caption typed; the status line names the file and says
// the continuation's properties were not carried over, and no box comes up.
TEST_F(EditorCore, ASaveThatCouldNotCarryAContinuationSaysSoInTheStatusLine) {
    // This module stays in place for the length of the test, so the picture's XMP can be read and
    // written. It has to outlive the editor, which is why the editor is deleted by hand at the
    // end, ahead of the module.
    auto module = MakeNimb<QVCaptionXmpModule>();
    ASSERT_EQ(module->Init(), kNoErr);
    const std::string rest = QVXmpBombs::PlainPacket("Continued caption");
    // The full length given for the continuation is 100 bytes more than the packet has, so its
    // parts do not add up to a whole and it cannot be read.
    const QString path = iDir.Write(
        "damaged.jpg", QVXmpBombs::JpegWithExtendedXmp(rest, false, uint32_t(rest.size() + 100)));
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    Type(editor, kCaptionField, "New caption");
    iAlerts.Clear();
    EXPECT_TRUE(Save(editor));
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    const QString note = QVEditorStatusLine::Text(editor->GetEditorWindow());
    EXPECT_TRUE(note.contains("Extended XMP")) << note.toStdString();
    EXPECT_TRUE(note.contains("damaged.jpg")) << note.toStdString();
    iManager->DeleteEditor(editor);
    module.reset();
}

// An impossible date left in its field and then saved is told once, by the
// save, naming the field; the check the field scheduled on leaving does not
// come up a second time while the save's message is on the screen.
TEST_F(EditorCore, AnInvalidDateIsToldOnceNamingTheField) {
    const QString path = iDir.Write("date.jpg", JpegWithCaption(kCaption));
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    // Field 11 is the date, which is edited in a view with separate fields for day, month and
    // year. The digits below go into the day.
    QVEntry* date = editor->FindEntry(11);
    ASSERT_NE(date, nullptr);
    ASSERT_NE(date->GetDateView(), nullptr);
    QWidget* day = date->GetDateView()->GetDayField()->GetWidget();
    // Types 32, a day no month has. The key code is counted up from Key_0, so '3' gives Key_3, and
    // the event carries the character as its text.
    for (const char c : {'3', '2'}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(c));
        QApplication::sendEvent(day, &press);
    }
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    // Leaving the field schedules its own check of the date for later. The save follows before
    // that check has run, which is the situation where the same fault could be told twice.
    QApplication::sendEvent(day, &out);
    iAlerts.Clear();
    EXPECT_FALSE(Save(editor));
    // Gives the check scheduled on leaving the field its chance to run. Without this the count of
    // one would be taken before a second message could have appeared.
    Settle();
    EXPECT_EQ(iAlerts.Texts(), QStringList{QString::fromUtf8("“Date”: Invalid Date")})
        << iAlerts.Joined();
}

// Runs the reload commands one by one on an editor with a typed caption. A source that can be read
// replaces the text, clears the mark and empties the undo list; a source that is refused or lacks
// its module leaves the typed text and the mark as they were.
TEST_F(EditorCore, ReloadFromEachSource) {
    const QString path = iDir.Write("reload.jpg", JpegWithCaption(kCaption));
    const QString tiff = iDir.Write("reload.tif", TiffWithCaption(kCaption));
    const char* const edited = "Edited before the reload";
    // `enabled` is the answer to asking whether the command is available, and is separate from the
    // outcome. The XMP rows are enabled and still change nothing without the module: the command
    // is offered so that it can say what is missing.
    struct Case {
        const char* name;
        const QString* file;
        uint32_t code;
        bool enabled;
        // What the caption field shows afterwards, and whether that differs
        // from the file's IPTC (so a save would write it).
        const char* caption;
        bool modified;
    };
    // The rows that leave the edit in place use the pointer `edited` itself. The test for
    // `reloaded` below depends on this, so a new row of that kind should use the same variable and
    // not a literal with the same words.
    const Case cases[] = {
        {"IPTC header only", &path, QVEditor::kCmdReloadIptcOnly, true, kCaption, false},
        {"IPTC block of a JPEG", &path, QVEditor::kCmdReloadIptcBlock, true, kCaption, false},
        {"resource block of a JPEG", &path, QVEditor::kCmdReloadResourceBlock, true, kCaption,
         false},
        {"IPTC block of a TIFF", &tiff, QVEditor::kCmdReloadIptcBlock, true, kCaption, false},
        {"TIFF description of a JPEG: refused", &path, QVEditor::kCmdReloadTiff, false, edited,
         true},
        {"TIFF description (none) of a TIFF", &tiff, QVEditor::kCmdReloadTiff, true, kCaption,
         false},
        {"resource fork: never", &path, QVEditor::kCmdReloadResourceFork, false, edited, true},
        {"XMP merge needs the module", &path, QVEditor::kCmdReloadXmpMerge, true, edited, true},
        {"XMP and IPTC need the module", &path, QVEditor::kCmdReloadXmpIptcMerge, true, edited,
         true},
        {"XMP needs the module", &path, QVEditor::kCmdReloadXmp, true, edited, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVEditor* editor = Open(*c.file);
        ASSERT_NE(editor, nullptr);
        // Asks for the command's state without running it. When it is run below, the result is
        // true in both cases: it says that the command was dealt with, not that something was
        // loaded.
        EXPECT_EQ(NimbMessage::SendForResult(nullptr, editor, c.code, true), c.enabled);
        Type(editor, kCaptionField, edited);
        iAlerts.Clear();
        EXPECT_TRUE(NimbMessage::SendForResult(nullptr, editor, c.code));
        EXPECT_EQ(Text(editor, kCaptionField), c.caption);
        EXPECT_EQ(editor->IsModified(), c.modified);
        // This compares pointers, not texts. It works because the rows that keep the edit hold the
        // same pointer as `edited`, and the others hold kCaption.
        const bool reloaded = c.caption != edited;
        if (reloaded) {
            EXPECT_FALSE(editor->GetUndoManager()->CanUndo()) << "reload clears undo";
        }
        const bool needsXmp = c.code == QVEditor::kCmdReloadXmpMerge ||
                              c.code == QVEditor::kCmdReloadXmpIptcMerge ||
                              c.code == QVEditor::kCmdReloadXmp;
        if (needsXmp) {
            EXPECT_EQ(iAlerts.Texts(), QStringList{"The xmp module is required for this."});
        } else {
            EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
        }
        // Several files have no one file to reload from.
        editor->SetMultipleFiles(true);
        EXPECT_FALSE(NimbMessage::SendForResult(nullptr, editor, c.code, true));
        editor->SetMultipleFiles(false);
        // Takes the mark away, so the editor is deleted without unsaved edits. In the rows that
        // refused the reload the typed caption is still there.
        editor->SetModified(false);
        iManager->DeleteEditor(editor);
    }
}

// Loads a caption from XMP over the one from IPTC. Since the two differ, the editor has to count
// as modified right after the reload, or the new caption could not be saved into the IPTC.
TEST_F(EditorCore, ReloadedValuesThatDifferFromTheIptcCanBeSaved) {
    auto module = MakeNimb<DescriptionXmpModule>();
    ASSERT_EQ(module->Init(), kNoErr);
    const QString path = iDir.Write("merge.jpg", JpegWithXmpCaption(kCaption, "Caption from XMP"));
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);

    // Opening may already merge the XMP caption. Reading the IPTC alone first gives a known start:
    // the field shows the IPTC caption, and the editor is unmodified.
    ASSERT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kCmdReloadIptcOnly));
    EXPECT_EQ(Text(editor, kCaptionField), kCaption);
    EXPECT_FALSE(editor->IsModified());

    // This typed headline has two uses: it gives the undo list an entry that the reload must drop,
    // and it shows that the reload brings back the other fields too, since the module itself sets
    // the caption alone.
    Type(editor, kHeadlineField, "typed");
    ASSERT_TRUE(editor->GetUndoManager()->CanUndo());
    ASSERT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kCmdReloadXmpIptcMerge));
    EXPECT_EQ(Text(editor, kCaptionField), "Caption from XMP");
    EXPECT_EQ(Text(editor, kHeadlineField), kHeadline);
    EXPECT_TRUE(editor->IsModified()) << "the file's IPTC still says otherwise";
    EXPECT_FALSE(editor->GetUndoManager()->CanUndo()) << "no undo into the values before";

    EXPECT_TRUE(Save(editor));
    if (QVTestDir::HasTool("exiftool")) {
        EXPECT_EQ(CaptionInFile(path), "Caption from XMP");
    }
    iManager->DeleteEditor(editor);
    module.reset();
}

// Walks forward and back through three pictures. The expected captions follow the position:
// second, third, third again at the end, then back to second once the question about unsaved edits
// is answered.
TEST_F(EditorCore, NextAndPreviousStepThroughTheHandlersImages) {
    const QStringList paths = {iDir.Write("a.jpg", JpegWithCaption("first")),
                               iDir.Write("b.jpg", JpegWithCaption("second")),
                               iDir.Write("c.jpg", JpegWithCaption("third"))};
    QVAssetHandler* handler = Handler(paths);
    QVEditor* editor = iManager->ShowEditorFor(handler, handler->GetItem(0), true, true);
    ASSERT_NE(editor, nullptr);
    // With `query` true the command only tells whether it is available; with false it runs. When
    // run, it gives true even if it stays where it is, as at the last picture or after Cancel, so
    // the caption is what shows whether a step was made.
    auto send = [editor](uint32_t code, bool query) {
        return NimbMessage::SendForResult(nullptr, editor, code, query);
    };
    EXPECT_FALSE(send(QVEditor::kMsgPreviousImage, true)) << "nothing before the first";
    EXPECT_TRUE(send(QVEditor::kMsgNextImage, true));
    EXPECT_TRUE(send(QVEditor::kMsgNextImage, false));
    EXPECT_EQ(Text(editor, kCaptionField), "second");
    EXPECT_TRUE(send(QVEditor::kMsgNextImage, false));
    EXPECT_EQ(Text(editor, kCaptionField), "third");
    EXPECT_EQ(editor->GetEditorWindow()->GetTitle(), "c.jpg");
    EXPECT_FALSE(send(QVEditor::kMsgNextImage, true)) << "nothing after the last";
    EXPECT_TRUE(send(QVEditor::kMsgNextImage, false));
    EXPECT_EQ(Text(editor, kCaptionField), "third");

    // Unsaved edits: the question decides; Cancel stays, No moves on without saving.
    Type(editor, kCaptionField, "changed");
    iAlerts.SetAnswers({NimbAlert::kAnswerCancel});
    EXPECT_TRUE(send(QVEditor::kMsgPreviousImage, false));
    // Stepping names the file that would be left, without the title's "*".
    EXPECT_EQ(iAlerts.Texts().back(), "\"c.jpg\" is unsaved. Save First?");
    EXPECT_EQ(Text(editor, kCaptionField), "changed");
    iAlerts.SetAnswers({NimbAlert::kAnswerNo});
    EXPECT_TRUE(send(QVEditor::kMsgPreviousImage, false));
    EXPECT_EQ(Text(editor, kCaptionField), "second");
    // The answer No drops the edits of the picture that was left. The one now shown comes fresh
    // from its file, so the mark is gone.
    EXPECT_FALSE(editor->IsModified());
    if (QVTestDir::HasTool("exiftool")) {
        EXPECT_EQ(CaptionInFile(paths[2]), "third");
    }

    // With next-after-show a save moves on; "Save First?" saves without stepping.
    iManager->SetNextAfterShow(true);
    Type(editor, kCaptionField, "second, saved");
    // The second picture is showing, so this save writes it and moves on to the third by itself.
    EXPECT_TRUE(Save(editor));
    EXPECT_EQ(Text(editor, kCaptionField), "third");
    Type(editor, kCaptionField, "third, saved");
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    // Yes saves the third picture and then carries out the one step asked for, which leads back to
    // the second. The save inside this question must not add a step of its own.
    EXPECT_TRUE(send(QVEditor::kMsgPreviousImage, false));
    EXPECT_EQ(Text(editor, kCaptionField), "second, saved") << "one step, not two";
    if (QVTestDir::HasTool("exiftool")) {
        EXPECT_EQ(CaptionInFile(paths[2]), "third, saved");
    }
}

// Refuses to open one chosen file for reading, as a file the user may not read.
class UnreadableFileLayer : public QVFailingFileLayer {
public:
    // Matches by the end of the path, so the plain file name is enough and the test's folder need
    // not be known. The refusal is made here and not with file permissions, which would not stop a
    // test run as root.
    explicit UnreadableFileLayer(QByteArray name) : iName(std::move(name)) {}
    // Fails as the system call does, with -1 and the reason in errno, which the message is later
    // built from. Other files go on to the base layer.
    int Open(const char* path, int flags, mode_t mode) override {
        if (QByteArray(path).endsWith(iName)) {
            errno = EACCES;
            return -1;
        }
        return QVFailingFileLayer::Open(path, flags, mode);
    }

private:
    QByteArray iName;
};

// A picture the editor steps to that is gone, or that may not be read, is
// told by its name and the real reason, not as a locked file.
TEST_F(EditorCore, APictureThatCannotBeOpenedIsNamedWithItsReason) {
    const QStringList paths = {iDir.Write("shown.jpg", JpegWithCaption("first")),
                               iDir.Write("gone.jpg", JpegWithCaption("second")),
                               iDir.Write("closed.jpg", JpegWithCaption("third"))};
    QVAssetHandler* handler = Handler(paths);
    QVEditor* editor = iManager->ShowEditorFor(handler, handler->GetItem(0), true, true);
    ASSERT_NE(editor, nullptr);
    auto next = [editor] {
        return NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgNextImage, false);
    };
    // Removed after the handler has taken it in, so the handler still lists a picture whose file
    // is gone when the editor steps to it.
    ASSERT_TRUE(QFile::remove(paths[1]));
    iAlerts.Clear();
    // The step counts as done although the picture could not be read: the next one below goes on
    // to closed.jpg and does not try this file a second time.
    EXPECT_TRUE(next());
    EXPECT_TRUE(iAlerts.Texts().contains(
        "\u201Cgone.jpg\u201D could not be opened: the file or folder no longer exists."))
        << iAlerts.Joined();

    // Installed for the rest of the test. The layer is declared ahead of its scope and so stays
    // alive until the scope has put the former one back.
    UnreadableFileLayer unreadable("closed.jpg");
    QVFileLayerScope scope(&unreadable);
    iAlerts.Clear();
    EXPECT_TRUE(next());
    EXPECT_TRUE(
        iAlerts.Texts().contains("\u201Cclosed.jpg\u201D could not be opened: permission denied."))
        << iAlerts.Joined();
    EXPECT_FALSE(iAlerts.Joined().find("locked") != std::string::npos) << iAlerts.Joined();
}

TEST_F(EditorCore, ClosingWithSaveNeverStepsOn) {
    RecordingDelegate delegate;
    QVEditor::SetEditorDelegate(&delegate);
    const QStringList paths = {iDir.Write("close-a.jpg", JpegWithCaption("first")),
                               iDir.Write("close-b.jpg", JpegWithCaption("second"))};
    QVAssetHandler* handler = Handler(paths);
    // With this preference an ordinary save shows the next picture. Closing uses the save too, but
    // has no editor left to show anything in.
    iManager->SetNextAfterShow(true);
    QVEditor* editor = iManager->ShowEditorFor(handler, handler->GetItem(0), false, true);
    ASSERT_NE(editor, nullptr);
    Type(editor, kCaptionField, "saved on close");
    // Showing the first picture has already sent this query. The number is kept, so the check
    // after closing sees whether another picture was loaded in between.
    const int shown = delegate.Count(QVEditor::kMsgQueryAssetSet);
    editor->CloseAndSave();
    Settle();
    EXPECT_EQ(iManager->GetEditorCount(), 0);
    EXPECT_EQ(delegate.Count(QVEditor::kMsgQueryAssetSet), shown) << "no other image was loaded";
    if (QVTestDir::HasTool("exiftool")) {
        EXPECT_EQ(CaptionInFile(paths[0]), "saved on close");
        EXPECT_EQ(CaptionInFile(paths[1]), "second");
    }
}

TEST_F(EditorCore, TheEditorShowingAnImageIsReused) {
    const QString path = iDir.Write("once.jpg", JpegWithCaption(kCaption));
    QVEditor* first = Open(path);
    ASSERT_NE(first, nullptr);
    Type(first, kCaptionField, "kept");
    // The file is the same, so the manager hands out the editor that already shows it. A second
    // editor would read the file afresh and lose sight of the text typed into the first.
    QVEditor* second = Open(path);
    EXPECT_EQ(second, first);
    EXPECT_EQ(iManager->GetEditorCount(), 1);
    EXPECT_EQ(Text(second, kCaptionField), "kept") << "reopening keeps the edits";
    EXPECT_EQ(iManager->FindEditorForAsset(first->GetAsset()), first);

    // The preview follows the editor's image and its unsaved mark.
    EXPECT_TRUE(NimbMessage::SendForResult(nullptr, first, QVEditor::kMsgShowPreview));
    ASSERT_NE(first->GetPreviewWindow(), nullptr);
    EXPECT_TRUE(first->GetPreviewWindow()->IsVisible());
    EXPECT_EQ(first->GetPreviewWindow()->GetTitle(), "Preview: once.jpg*");
    // Clearing the mark has to reach the preview's title as well as the editor's own; the check
    // before it still expects the "*".
    first->SetModified(false);
    EXPECT_EQ(first->GetPreviewWindow()->GetTitle(), "Preview: once.jpg");

    // A folder opens no editor.
    EXPECT_EQ(Open(iDir.Path()), nullptr);
    EXPECT_EQ(iManager->GetEditorCount(), 1);
}

// One editor writes its caption into two JPEGs and a TIFF, so both ways of saving take part in one
// run. The first round answers No and must leave the files alone, the second answers Yes.
TEST_F(EditorCore, SeveralImagesInOneEditorAreEachSaved) {
    const QStringList paths = {iDir.Write("one.jpg", JpegWithCaption("one")),
                               iDir.Write("two.tif", TiffWithCaption("two")),
                               iDir.Write("three.jpg", JpegWithCaption("three"))};
    QVAssetHandler* handler = Handler(paths);
    QVEditor* editor = MultiEditor(handler);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetEditorWindow()->GetTitle(), "Editing Multiple Files");

    Type(editor, kCaptionField, "Same caption for all");
    iAlerts.SetAnswers({NimbAlert::kAnswerNo});
    EXPECT_TRUE(Save(editor));
    EXPECT_EQ(iAlerts.Texts().back(), "Save 3 pictures?\nCaption: replaced") << iAlerts.Joined();
    const bool haveTool = QVTestDir::HasTool("exiftool");
    if (haveTool) {
        EXPECT_EQ(CaptionInFile(paths[0]), "one") << "No writes nothing";
    }

    // Marks the editor by hand so that the second save has something to write, without depending
    // on how the answer No left the mark.
    editor->SetModified(true);
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    EXPECT_TRUE(Save(editor));
    EXPECT_FALSE(editor->IsModified());
    EXPECT_EQ(iManager->GetEditorCount(), 1) << "the hidden editors of the run are gone";
    if (haveTool) {
        for (const QString& path : paths) EXPECT_EQ(CaptionInFile(path), "Same caption for all");
    }
}

// Fails the rename that puts the new version of one chosen file in place.
class OneFileFailingLayer : public QVFailingFileLayer {
public:
    // Takes the file name alone and compares it with the end of the rename's target, so the
    // temporary name on the other side does not matter.
    explicit OneFileFailingLayer(QByteArray name) : iName(std::move(name)) {}
    // The rename is the last step of replacing a picture, so the new version is complete when this
    // fails. The original must still be there under its name, and the caller learns the reason
    // from errno.
    int Rename(const char* from, const char* to) override {
        if (QByteArray(to).endsWith(iName)) {
            errno = EIO;
            return -1;
        }
        return QVFailingFileLayer::Rename(from, to);
    }

private:
    QByteArray iName;
};

TEST_F(EditorCore, MultiFileSaveNamesAFailedPictureAndSavesTheOthers) {
    const QStringList paths = ThreePictures(QStringLiteral("f-"));
    QVAssetHandler* handler = Handler(paths);
    const Bytes secondBefore = QVTestDir::ReadBytes(paths[1]);
    QVEditor* editor = MultiEditor(handler);
    ASSERT_NE(editor, nullptr);
    Type(editor, kCaptionField, "Typed once");

    OneFileFailingLayer failing("f-two.jpg");
    {
        QVFileLayerScope scope(&failing);
        iAlerts.SetAnswers({NimbAlert::kAnswerYes});
        // The run as a whole is carried out, so the command gives true even with one failed
        // picture. That something is left to do shows in the mark, which stays, and in the report.
        EXPECT_TRUE(Save(editor));
    }
    EXPECT_TRUE(editor->IsModified()) << "a picture was not saved";
    ASSERT_FALSE(iAlerts.Texts().isEmpty());
    const QString report = iAlerts.Texts().back();
    EXPECT_TRUE(report.startsWith("2 of 3 pictures were saved. Not saved:"))
        << report.toStdString();
    // The report has to name what failed and leave out what was saved, so that the user sees which
    // pictures still need attention.
    EXPECT_TRUE(report.contains("f-two.jpg")) << report.toStdString();
    EXPECT_FALSE(report.contains("f-one.jpg")) << report.toStdString();
    EXPECT_EQ(QVTestDir::ReadBytes(paths[1]), secondBefore);
    if (QVTestDir::HasTool("exiftool")) {
        EXPECT_EQ(CaptionInFile(paths[0]), "Typed once");
        EXPECT_EQ(CaptionInFile(paths[2]), "Typed once");
    }
    EXPECT_EQ(iManager->GetEditorCount(), 1);
}

TEST_F(EditorCore, ChangesOnDiskAskBeforeReloadButTheOwnSaveDoesNot) {
    const QString path = iDir.Write("watched.jpg", JpegWithCaption(kCaption));
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    QVAsset* asset = editor->GetAsset();

    Type(editor, kCaptionField, "Saved here");
    ASSERT_TRUE(Save(editor));
    // Sends by hand the notice that a change of the file brings. After the editor's own save it
    // must ask nothing and keep what is shown, or the user would be questioned after each save.
    NimbBroadcaster::GetBroadcaster().Broadcast(QVAsset::kMsgFileChanged, asset);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    EXPECT_EQ(Text(editor, kCaptionField), "Saved here");

    // Another program writes the file while the editor holds edits.
    Type(editor, kCaptionField, "Unsaved here");
    iDir.Write("watched.jpg", JpegWithCaption("Written elsewhere"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Sets the file's time a minute ahead. Both writes happen within moments, and a file system
    // with coarse times could give them the same one, so the change might not be seen. The file
    // has to be open for its time to be set, hence the ReadWrite before.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                 QFileDevice::FileModificationTime));
    file.close();

    iAlerts.SetAnswers({NimbAlert::kAnswerNo});
    NimbBroadcaster::GetBroadcaster().Broadcast(QVAsset::kMsgFileChanged, asset);
    ASSERT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(iAlerts.Texts()[0].contains("watched.jpg"));
    EXPECT_EQ(Text(editor, kCaptionField), "Unsaved here") << "No keeps the edits";
    EXPECT_TRUE(editor->IsModified());

    // The same change is announced a second time: the No before kept the edits but did not take
    // over the file, so the question comes again, and Yes loads the other program's caption.
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    NimbBroadcaster::GetBroadcaster().Broadcast(QVAsset::kMsgFileChanged, asset);
    EXPECT_EQ(Text(editor, kCaptionField), "Written elsewhere");
    EXPECT_FALSE(editor->IsModified());
}

// A description reaches the editor in a message, and the editor takes it only in the form
// SetDescriptionOn gives it. The test tries the wrong forms first, then the right one, and then
// the commands that look up their description themselves.
TEST_F(EditorCore, DescriptionCommandsUseOnlyCheckedDescriptions) {
    const QString path = iDir.Write("described.jpg", JpegWithCaption(kCaption));
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    ASSERT_NE(descriptions, nullptr);
    QVClipboard* standard = descriptions->GetStandardClipboard();
    standard->SetValueKind(kHeadlineField, 0);
    standard->SetInsertMode(kHeadlineField, QVClipboard::kModeReplace);
    standard->SetText(kHeadlineField, "From the standard");

    // A 'clip' whose sender is some object, or whose payload is foreign, carries nothing.
    QVClipboard stray;
    // This description belongs to the test and is not held by the description manager. If its text
    // ever shows up in the field, an object was trusted that should not have been.
    stray.SetText(kHeadlineField, "stray");
    NimbMessage fromSender(QVClipboardMgr::kMsgClip, &stray, editor);
    // The message counts as handled although it carries nothing usable. The unchanged headline
    // below, and not this result, shows that the stray description was ignored.
    EXPECT_TRUE(editor->HandleMessage(fromSender));
    NimbMessage foreign(QVClipboardMgr::kMsgClip, nullptr, editor);
    // Puts the payload on directly and passes over SetDescriptionOn. The type is right but the
    // description is not one of the manager's, so it has to be ignored as well.
    foreign.SetPayload(QVClipboardMgr::DescriptionPayload{&stray});
    EXPECT_TRUE(editor->HandleMessage(foreign));
    EXPECT_EQ(Text(editor, kHeadlineField), kHeadline);

    NimbMessage clip(QVClipboardMgr::kMsgClip, nullptr, editor);
    QVClipboardMgr::SetDescriptionOn(clip, standard);
    EXPECT_TRUE(editor->HandleMessage(clip));
    EXPECT_EQ(Text(editor, kHeadlineField), "From the standard");

    // 'AEis' finds the standard description itself, whatever sent it.
    Type(editor, kHeadlineField, "typed");
    NimbMessage standards(QVEditor::kMsgInsertStandards, &stray, editor);
    EXPECT_TRUE(editor->HandleMessage(standards));
    EXPECT_EQ(Text(editor, kHeadlineField), "From the standard");

    // A save stores the last description; 'AEil' puts it back.
    Type(editor, kHeadlineField, "Saved headline");
    ASSERT_TRUE(Save(editor));
    Type(editor, kHeadlineField, "other");
    EXPECT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgInsertLast));
    EXPECT_EQ(Text(editor, kHeadlineField), "Saved headline");
}

// Inserting a description can change several fields at once. For the user that is one action, so
// one Undo has to bring back both fields, and one Redo has to change both again.
TEST_F(EditorCore, InsertingADescriptionIsOneUndoStepInEveryMode) {
    const QString path = iDir.Write("grouped.jpg", JpegWithCaption(kCaption));
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    QVEntryMask* undo = editor->GetUndoManager();
    ASSERT_TRUE(descriptions && undo);
    struct Case {
        const char* name;
        uint32_t command;
        int32_t mode;
    };
    // The mode numbers go into SetInsertMode as they are; the names say what they do. The last row
    // gives the last description mode 3, which adds, to show that inserting it replaces the text
    // whatever its modes say.
    const Case cases[] = {
        {"standard-replace", QVEditor::kMsgInsertStandards, 0},
        {"standard-add", QVEditor::kMsgInsertStandards, 3},
        {"standard-at-top", QVEditor::kMsgInsertStandards, 4},
        {"standard-empty-the-field", QVEditor::kMsgInsertStandards, 5},
        {"last-replaces-whatever-its-modes", QVEditor::kMsgInsertLast, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVClipboard* description = c.command == QVEditor::kMsgInsertLast
                                       ? descriptions->GetLastClipboard()
                                       : descriptions->GetStandardClipboard();
        ASSERT_NE(description, nullptr);
        // Two fields are filled because one could not show the grouping: if each had its own undo
        // step, a single Undo would leave the other field changed. The row's name is part of the
        // text, so the rounds insert different words.
        for (const int32_t field : {kCaptionField, kHeadlineField}) {
            description->SetValueKind(field, 0);
            description->SetInsertMode(field, c.mode);
            description->SetText(field, QString("From %1").arg(c.name));
        }
        // Read anew in each round, as the editor keeps the result of the round before.
        const QString captionBefore = Text(editor, kCaptionField);
        const QString headlineBefore = Text(editor, kHeadlineField);
        EXPECT_TRUE(NimbMessage::SendForResult(nullptr, editor, c.command));
        const QString captionAfter = Text(editor, kCaptionField);
        const QString headlineAfter = Text(editor, kHeadlineField);
        // Guards the undo check. If the insert had changed nothing it would have left no step, and
        // Undo would take back something older.
        ASSERT_TRUE(captionAfter != captionBefore || headlineAfter != headlineBefore);
        ASSERT_TRUE(undo->Undo());
        EXPECT_EQ(Text(editor, kCaptionField), captionBefore);
        EXPECT_EQ(Text(editor, kHeadlineField), headlineBefore);
        ASSERT_TRUE(undo->Redo());
        EXPECT_EQ(Text(editor, kCaptionField), captionAfter);
        EXPECT_EQ(Text(editor, kHeadlineField), headlineAfter);
        // After one Redo nothing must be left to redo. A second step waiting here would mean that
        // the two fields were recorded apart.
        EXPECT_FALSE(undo->CanRedo());
    }
    editor->SetModified(false);
}

// With the option on, opening a picture puts the last description into it at once. With option 0
// the headline is the file's own, with 1 it is the description's.
TEST_F(EditorCore, AutomaticInsertOnOpenFollowsItsPreference) {
    QVClipboard* last = QVClipboardMgr::GetInstance()->GetLastClipboard();
    ASSERT_NE(last, nullptr);
    last->SetValueKind(kHeadlineField, 0);
    last->SetText(kHeadlineField, "Inserted on open");
    struct Case {
        const char* name;
        int32_t option;
        const char* headline;
    };
    const Case cases[] = {{"off", 0, kHeadline}, {"always", 1, "Inserted on open"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iManager->SetAutoInsertOption(c.option);
        // A new file in each round is needed: a file that is already open gives its existing
        // editor back, and what happens on opening would not happen again.
        QVEditor* editor =
            Open(iDir.Write(QString("auto-%1.jpg").arg(c.name), JpegWithCaption(kCaption)));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(Text(editor, kHeadlineField), c.headline);
        editor->SetModified(false);
    }
    // Switched back off, so nothing opened later in this test's life inserts a description.
    iManager->SetAutoInsertOption(0);
}

TEST_F(EditorCore, ManagerListsDefinitionsAndEditors) {
    ASSERT_NE(iManager->GetMenu(), nullptr) << "the Caption menu comes with the resource";
    EXPECT_EQ(iManager->GetMenu()->GetTitle(), "Caption");
    EXPECT_EQ(iManager->GetClipboardMgr(), QVClipboardMgr::GetInstance());
    // An index below zero or past the end gives null and not a fault. With no editor open yet, 0
    // is past the end already.
    EXPECT_EQ(iManager->GetEditor(-1), nullptr);
    EXPECT_EQ(iManager->GetEditor(0), nullptr);
    NimbMessage query(QVEditorMgr::kMsgReloadEditors, nullptr, iManager.get());
    // Marks the message as a question about whether the command is available. With no editor open
    // the answer is false, while the same command, sent to be carried out just below, still gives
    // true and loads the definitions.
    query.SetEnableQuery(true);
    EXPECT_FALSE(iManager->HandleMessage(query));
    EXPECT_TRUE(
        NimbMessage::SendForResult(nullptr, iManager.get(), QVEditorMgr::kMsgReloadEditors));
    EXPECT_TRUE(iManager->AreDefinitionsLoaded());
    // The definitions come from an editor made for that purpose alone. It must be gone afterwards
    // and not count as one that is open.
    EXPECT_EQ(iManager->GetEditorCount(), 0) << "the editor that made the definitions is gone";

    const int32_t all = iManager->GetDefinitionCount(true);
    ASSERT_GT(all, 1);
    const bool hasPicture = iManager->FindDefinition(QVEditorMgr::kPictureFieldId) != nullptr;
    // The argument says whether the picture field is counted. When a definition for it exists, the
    // two counts differ by exactly one; otherwise they are equal.
    EXPECT_EQ(iManager->GetDefinitionCount(false), all - (hasPicture ? 1 : 0));
    for (int32_t i = 0; i < iManager->GetDefinitionCount(false); ++i) {
        QVEntryControl* definition = iManager->GetDefinitionAt(i, false);
        ASSERT_NE(definition, nullptr);
        EXPECT_NE(definition->GetId(), QVEditorMgr::kPictureFieldId);
    }
    // With n definitions the valid indexes are 0 to n - 1, so the count itself is the first index
    // past the end.
    EXPECT_EQ(iManager->GetDefinitionAt(iManager->GetDefinitionCount(false), false), nullptr);

    // The first custom mask code wins.
    QVEditorMgr::ResetCustomMaskId();
    QVEditorMgr::SetCustomMaskId(FourCC("cus1"));
    QVEditorMgr::SetCustomMaskId(FourCC("cus2"));
    EXPECT_EQ(QVEditorMgr::GetCustomMaskId(), FourCC("cus1"));
    // No such custom mask installed: the size code's mask is used.
    QVEditor* editor = QVEditorMgr::CreateEditorModule();
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(editor->FindEntry(kCaptionField), nullptr);
    // Made straight from the factory and not through a command that shows an editor, so the test
    // disposes of it itself.
    editor->Dispose();
    // The code is static and would outlive this test's manager. Left set, it would be in effect
    // for editors made by later tests, and as the first code wins they could not replace it.
    QVEditorMgr::ResetCustomMaskId();
}

// A new window moves 20 right and 20 down for each open window it would cover. Window 1 meets one
// and lands at (20, 20), window 2 meets two and lands at (40, 40). Window 10 meets ten and begins
// a second slanted row at (40, 20), which the first row does not touch.
TEST_F(EditorCore, NewWindowsCascadeOffTheOnesAlreadyThere) {
    std::vector<QVEditor*> editors;
    for (int i = 0; i < 12; ++i) {
        const QString path =
            iDir.Write(QString("cascade-%1.jpg").arg(i), JpegWithCaption(kCaption));
        // No handler is given, so each editor stands for a single picture. The files differ, as
        // one file would give the same editor again and no new window.
        QVEditor* editor = iManager->ShowEditorFor(
            nullptr, QVAsset::GetAssetForFileCopy(NimbFile(path)), false, false);
        ASSERT_NE(editor, nullptr);
        editors.push_back(editor);
    }
    const QPoint start = editors[0]->GetEditorWindow()->GetFrame().topLeft();
    EXPECT_EQ(editors[1]->GetEditorWindow()->GetFrame().topLeft(), start + QPoint(20, 20));
    EXPECT_EQ(editors[2]->GetEditorWindow()->GetFrame().topLeft(), start + QPoint(40, 40));
    // The tenth collision starts over, 40 right and 20 down of the start.
    EXPECT_EQ(editors[10]->GetEditorWindow()->GetFrame().topLeft(), start + QPoint(40, 20));
}

TEST_F(EditorCore, ManagerDescriptionCommandsOpenOnlyRealDescriptions) {
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    ASSERT_NE(descriptions, nullptr);
    // Without marked images a description command edits the description.
    QVClipboard stray;
    NimbMessage fromSender(QVClipboardMgr::kMsgClip, &stray, iManager.get());
    // False with no editor opened: a description passed as the sender is not taken for the one to
    // edit.
    EXPECT_FALSE(iManager->HandleMessage(fromSender));
    EXPECT_EQ(iManager->GetEditorCount(), 0) << "a sender is no description";

    NimbMessage standards(QVEditor::kMsgInsertStandards, &stray, iManager.get());
    // The result is false here too, although an editor does open. For these commands the manager's
    // count tells what happened, not the result. The stray sender has no say, since the standard
    // description is looked up by the command itself.
    EXPECT_FALSE(iManager->HandleMessage(standards));
    ASSERT_EQ(iManager->GetEditorCount(), 1);
    QVEditor* editor = iManager->GetEditor(0);
    EXPECT_TRUE(editor->IsSettingsMode());
    EXPECT_EQ(editor->GetEditedDescription(), descriptions->GetStandardClipboard());
    EXPECT_EQ(editor->GetEditorWindow()->GetTitle(), "Settings: \"Default\"");
    EXPECT_EQ(iManager->EditDescription(descriptions->GetStandardClipboard()), editor)
        << "the description's editor is reused";

    // Editing the description and saving stores it, not a file.
    Type(editor, kHeadlineField, "Standard headline");
    EXPECT_TRUE(Save(editor));
    EXPECT_EQ(descriptions->GetStandardClipboard()->GetText(kHeadlineField), "Standard headline");
    EXPECT_FALSE(editor->IsModified());
}

// An editor can hold a description in place of a picture. Revert and Save then work on that
// description, until a picture is set; from then on they work on the file and must no longer reach
// the description.
TEST_F(EditorCore, ADescriptionEditorRevertsToTheDescriptionUntilAPictureIsSet) {
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    ASSERT_NE(descriptions, nullptr);
    QVClipboard* standard = descriptions->GetStandardClipboard();
    ASSERT_NE(standard, nullptr);
    QVEditor* editor = iManager->EditDescription(standard);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->IsSettingsMode());
    EXPECT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgSaveAs, true))
        << "a description can be stored under another name";
    EXPECT_FALSE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgShowPreview, true))
        << "a description has no picture to preview";

    // Revert shows the stored description again; no file is read.
    const NimbWString stored = Text(editor, kHeadlineField);
    Type(editor, kHeadlineField, "Not stored");
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    EXPECT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgRevert));
    EXPECT_EQ(Text(editor, kHeadlineField), stored);
    EXPECT_FALSE(editor->IsModified());

    // A picture set on the editor ends the description's settings: Save
    // then writes the picture and leaves the description as it was.
    const QString path = iDir.Write("photo.jpg", JpegWithCaption(kCaption));
    const Bytes before = QVTestDir::ReadBytes(path);
    QVAssetHandler* handler = Handler({path});
    // This ends the settings mode. The caption field has to show the picture's caption from here,
    // and a save has to change the file's bytes and not the description's caption.
    editor->SetAsset(handler->GetItem(0));
    EXPECT_FALSE(editor->IsSettingsMode());
    EXPECT_EQ(Text(editor, kCaptionField), kCaption);
    Type(editor, kCaptionField, "Into the picture");
    EXPECT_TRUE(Save(editor));
    EXPECT_FALSE(editor->IsModified());
    EXPECT_NE(QVTestDir::ReadBytes(path), before);
    EXPECT_NE(standard->GetText(kCaptionField), "Into the picture");
    editor->SetAsset(nullptr);
}

// Inserts a description into two marked pictures, one of which has an editor open. The closed one
// is written at once through an editor of the batch's own. The open one is changed in its window
// and left unsaved, so its user decides.
TEST_F(EditorCore, BatchInsertSavesClosedImagesAndLeavesOpenOnesToTheUser) {
    auto assets = MakeNimb<QVAssetMgr>();
    ASSERT_EQ(assets->Init(), kNoErr);
    ASSERT_EQ(assets->FinishCreate(), kNoErr);
    const QStringList paths = {iDir.Write("batch-open.jpg", JpegWithCaption("open")),
                               iDir.Write("batch-closed.jpg", JpegWithCaption("closed"))};
    QVAssetHandler* handler = Handler(paths);
    // The handler takes the list over by the move, so both pictures are added before it is handed
    // in.
    auto marked = std::make_unique<NimbList>();
    marked->Append(handler->GetItem(0));
    marked->Append(handler->GetItem(1));
    handler->SetMarkedList(std::move(marked));
    // The manager's command works on the marked pictures of the current handler, so this has to be
    // set before the message is sent.
    assets->SetCurrentHandler(handler);
    assets->SetCurrentHandlerDirty(false);

    QVEditor* open = iManager->ShowEditorFor(handler, handler->GetItem(0), false, false);
    ASSERT_NE(open, nullptr);
    const Bytes openBefore = QVTestDir::ReadBytes(paths[0]);

    QVClipboard* standard = QVClipboardMgr::GetInstance()->GetStandardClipboard();
    standard->SetValueKind(kHeadlineField, 0);
    standard->SetInsertMode(kHeadlineField, QVClipboard::kModeReplace);
    standard->SetText(kHeadlineField, "Batch headline");
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    NimbMessage insert(QVEditor::kMsgInsertStandards, nullptr, iManager.get());
    EXPECT_FALSE(iManager->HandleMessage(insert));
    EXPECT_EQ(iAlerts.Texts().front(),
              QString::fromUtf8("Do you really want to insert the description “Default” into "
                                "the 2 selected pictures?"));

    EXPECT_EQ(iManager->GetEditorCount(), 1) << "the batch's own editor is gone";
    EXPECT_EQ(Text(open, kHeadlineField), "Batch headline");
    EXPECT_TRUE(open->IsModified());
    EXPECT_EQ(QVTestDir::ReadBytes(paths[0]), openBefore) << "the open image waits for its user";
    // The open picture is counted as not saved, with the reason beside its name. One of two was
    // written, and the user learns why the other was not.
    EXPECT_EQ(iAlerts.Texts().back(),
              "1 of 2 pictures was saved. Not saved:\n"
              "batch-open.jpg (changed in its open editor, not saved yet)");
    if (QVTestDir::HasTool("exiftool")) {
        EXPECT_EQ(ExifTool({"-s3", "-IPTC:Headline", paths[1]}), "Batch headline");
    }
    open->SetModified(false);
    // The handler is released later, by TearDown, so the asset manager lets go of it here, before
    // it is destroyed at the end of this body.
    assets->SetCurrentHandler(nullptr);
}

// The watched-folder plug-in inserts a description from idle time: no
// gallery, no current handler, no window in front; one picture on a handler
// of its own.
TEST_F(EditorCore, BatchInsertRunsWithoutAnyWindowOrSelection) {
    const QString path = iDir.Write("incoming.jpg", JpegWithCaption("incoming"));
    QVAssetHandler* handler = Handler({path});
    // A single marked picture on the test's own handler is enough. No asset manager is created, so
    // there is no current handler to fall back on; the one to use goes in with the call.
    handler->SetMarked(handler->GetItem(0));
    // A description the description manager holds (the plug-in's stored one).
    QVClipboard* description = QVClipboardMgr::GetInstance()->GetStandardClipboard();
    description->SetValueKind(kHeadlineField, 0);
    description->SetInsertMode(kHeadlineField, QVClipboard::kModeReplace);
    description->SetText(kHeadlineField, "From the watched folder");
    NimbMessage clip(QVClipboardMgr::kMsgClip, nullptr, iManager.get());
    QVClipboardMgr::SetDescriptionOn(clip, description);

    EXPECT_TRUE(iManager->InsertDescriptionIntoAssets(clip, handler));
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    EXPECT_EQ(iManager->GetEditorCount(), 0);
    // The run has dealt with the marked picture and takes its mark away, so the same picture is
    // not picked again from this handler.
    EXPECT_EQ(handler->GetSelectedCount(), 0);
    if (QVTestDir::HasTool("exiftool")) {
        EXPECT_EQ(ExifTool({"-s3", "-IPTC:Headline", path}), "From the watched folder");
        EXPECT_EQ(CaptionInFile(path), "incoming");
    }
}

// A batch insert whose folder cannot be flushed: every picture is saved, and
// the user hears once, for the whole run, that the system could not confirm
// it is on disk (not once more for each picture its group told so).
TEST_F(EditorCore, BatchInsertIntoAFolderThatCannotBeFlushedCautionsOnce) {
    const QStringList paths = {iDir.Write("flush-a.jpg", JpegWithCaption("a")),
                               iDir.Write("flush-b.jpg", JpegWithCaption("b")),
                               iDir.Write("flush-c.jpg", JpegWithCaption("c"))};
    QVAssetHandler* handler = Handler(paths);
    auto marked = std::make_unique<NimbList>();
    for (int32_t i = 0; i < 3; ++i) marked->Append(handler->GetItem(i));
    handler->SetMarkedList(std::move(marked));
    QVClipboard* description = QVClipboardMgr::GetInstance()->GetStandardClipboard();
    description->SetValueKind(kHeadlineField, 0);
    description->SetInsertMode(kHeadlineField, QVClipboard::kModeReplace);
    description->SetText(kHeadlineField, "Unconfirmed headline");
    NimbMessage clip(QVClipboardMgr::kMsgClip, nullptr, iManager.get());
    QVClipboardMgr::SetDescriptionOn(clip, description);
    iAlerts.Clear();
    {
        QVFailingFileLayer failing;
        failing.iFailFolderSync = true;
        QVFileLayerScope scope(&failing);
        // True, as the pictures are written and in place; what failed is the flush of their
        // folder. Three pictures share that folder, and the caution still has to come once.
        EXPECT_TRUE(iManager->InsertDescriptionIntoAssets(clip, handler));
    }
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts().front().contains("could not confirm")) << iAlerts.Joined();
    if (QVTestDir::HasTool("exiftool")) {
        for (const QString& path : paths)
            EXPECT_EQ(ExifTool({"-s3", "-IPTC:Headline", path}), "Unconfirmed headline");
    }
}

namespace {

// The caption as a fresh read of the file finds it.
QString CaptionReadFrom(const QString& path) {
    // Uses a supplier made for this call, so the answer comes from the file and not from what an
    // editor or a shared asset remembers. The text is returned before the supplier, which owns the
    // record, goes away. A marker stands for a file that gives no record, to tell it from an empty
    // caption.
    const NimbFile file(path);
    NimbPtr<QVAssetSupplier> supplier = QVAssetSupplier::NewSupplierForFile(&file);
    QVAnpaInfo* record = supplier ? supplier->GetAnpaInfo() : nullptr;
    return record ? record->GetCaption() : QStringLiteral("<no record>");
}

const char kChangedByOther[] = "The file was changed by another program after it was opened.";

}  // namespace

// The file changes between opening and saving, and the user has three ways out. In each round the
// test compares the file and the field separately, since Reload and Cancel leave the same file but
// show different captions.
TEST_F(EditorCore, FileChangedByAnotherProgramAsksSaveAnywayReloadOrCancel) {
    struct Case {
        const char* name;
        int32_t answer;
        bool saved;
        const char* captionInFile;
        const char* captionShown;
        bool modified;
    };
    const Case cases[] = {
        {"Save Anyway replaces the other program's change", NimbAlert::kAnswerYes, true, "Mine",
         "Mine", false},
        {"Reload shows the other program's caption", NimbAlert::kAnswerNo, false, "Theirs, longer",
         "Theirs, longer", false},
        {"Cancel writes nothing and keeps editing", NimbAlert::kAnswerCancel, false,
         "Theirs, longer", "Mine", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer's number makes the file name, so the rounds have a file each and none reuses
        // an editor or a state of the one before.
        const QString name = QStringLiteral("changed-%1.jpg").arg(c.answer);
        const QString path = iDir.Write(name, JpegWithCaption(kCaption));
        QVEditor* editor = Open(path);
        ASSERT_NE(editor, nullptr);
        Type(editor, kCaptionField, "Mine");
        // Written past the editor, as another program would. The bytes are kept after it, to show
        // that Reload and Cancel write nothing.
        iDir.Write(name, JpegWithCaption("Theirs, longer"));
        const Bytes theirs = QVTestDir::ReadBytes(path);

        iAlerts.Clear();
        iAlerts.SetAnswers({c.answer});
        // Reload gives false like Cancel: the result says whether the edits were saved, and with
        // Reload they were dropped.
        EXPECT_EQ(Save(editor), c.saved);
        ASSERT_EQ(iAlerts.Texts(), QStringList{kChangedByOther});
        // The box is the usual one with Yes, No and Cancel under other words. Yes stands for Save
        // Anyway and No for Reload, which is what the answers in the table mean.
        EXPECT_EQ(iAlerts.Alerts().front().buttons, NimbAlert::kButtonsYesNoCancel);
        EXPECT_EQ(iAlerts.Alerts().front().buttonTexts,
                  (QStringList{"Save Anyway", "Reload", "Cancel"}));
        EXPECT_EQ(CaptionReadFrom(path), c.captionInFile);
        if (!c.saved) {
            EXPECT_EQ(QVTestDir::ReadBytes(path), theirs) << "nothing written";
        }
        EXPECT_EQ(Text(editor, kCaptionField), c.captionShown);
        EXPECT_EQ(editor->IsModified(), c.modified);

        // After Cancel the editor is still based on the older file, so another save would ask
        // again; that round ends here. The other two have caught up with the file and must save
        // without a question.
        if (c.answer != NimbAlert::kAnswerCancel) {
            // What the editor holds now is based on the file as it is (our
            // own save included): the next save asks nothing.
            iAlerts.Clear();
            Type(editor, kCaptionField, "Once more");
            EXPECT_TRUE(Save(editor));
            EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
            EXPECT_EQ(CaptionReadFrom(path), "Once more");
        }
        editor->SetModified(false);
        iManager->DeleteEditor(editor);
    }
}

// Another program rewrites a TIFF whole (the same header, a little longer)
// while our save flushes its new blocks: the editor asks, and the other
// program's file stays byte for byte as it wrote it, for Reload to show.
TEST_F(EditorCore, ATiffRewrittenDuringTheSaveAsksAndKeepsTheOtherProgramsFile) {
    // The change comes in the middle of the save, after its new blocks are in the file and before
    // it is finished. The save has to notice, write nothing more and not undo its own part by
    // cutting the other program's file.
    const QString path = iDir.Write("race.tif", TiffWithCaption(kCaption));
    const size_t oldSize = QVTestDir::ReadBytes(path).size();
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    Type(editor, kCaptionField, "Mine");
    std::string theirCaption = "Theirs, longer";
    // Longer than the old file and shorter than it with our new blocks: the
    // size a rollback took for its own.
    while (TiffWithCaption(theirCaption.c_str()).size() < oldSize + 100) theirCaption += '!';
    const Bytes theirs = TiffWithCaption(theirCaption.c_str());
    // A TIFF's first eight bytes are its byte order, its number and the place of its first
    // directory. They are the same in both versions, so a look at the header alone cannot tell
    // that the file was rewritten.
    ASSERT_TRUE(std::equal(theirs.begin(), theirs.begin() + 8, QVTestDir::ReadBytes(path).begin()));
    // Plays the other program from inside the save: it waits for the first flush of the picture,
    // rewrites the file at that moment and then lets the flush go on.
    struct RewriteAtFirstFlush : QVFailingFileLayer {
        QByteArray path;
        const Bytes* bytes = nullptr;
        bool rewrote = false;
        int Sync(int fd) override {
            // The first flush of the picture itself: our new blocks are in it.
            struct stat flushed {};
            struct stat named {};
            // The flush gives a descriptor, not a name. Comparing its inode with that of the path
            // shows whether it is the picture, and the test for a regular file leaves out folders.
            // `rewrote` limits the change to the first such flush.
            if (!rewrote && ::fstat(fd, &flushed) == 0 && ::stat(path.constData(), &named) == 0 &&
                flushed.st_ino == named.st_ino && S_ISREG(flushed.st_mode)) {
                rewrote = true;
                // Checks the setup: the flushed file is longer than what the other program writes,
                // so the save's own blocks are already in it.
                EXPECT_GT(size_t(flushed.st_size), bytes->size()) << "our blocks are not in";
                // Opened without a new file being made, so it stays the same inode, and the
                // descriptor of the running save now sees the other program's bytes. The system
                // calls are used directly and do not pass through this layer again.
                const int other = ::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                EXPECT_GE(other, 0);
                EXPECT_EQ(::write(other, bytes->data(), bytes->size()), ssize_t(bytes->size()));
                ::close(other);
            }
            return QVFailingFileLayer::Sync(fd);
        }
    } layer;
    layer.path = QFile::encodeName(path);
    layer.bytes = &theirs;

    iAlerts.Clear();
    iAlerts.SetAnswers({NimbAlert::kAnswerNo});  // Reload
    {
        QVFileLayerScope scope(&layer);
        EXPECT_FALSE(Save(editor));
    }
    // Without this the test could pass with no race having taken place, for example if the save no
    // longer flushed the picture.
    ASSERT_TRUE(layer.rewrote);
    ASSERT_EQ(iAlerts.Texts(), QStringList{kChangedByOther});
    EXPECT_TRUE(QVTestDir::ReadBytes(path) == theirs);
    EXPECT_EQ(Text(editor, kCaptionField), QString::fromStdString(theirCaption));
    if (QVTestDir::HasTool("exiftool")) {
        // A copy of the same bytes that no save has touched. The tool's warnings for both are
        // compared, so a remark the built TIFF brings about by itself is not held against the
        // save.
        const QString written = iDir.Write("as-written.tif", theirs);
        const QStringList validate{"-validate", "-warning", "-a", "-s"};
        const QString found = ExifTool(validate + QStringList{path});
        EXPECT_EQ(found.toStdString(), ExifTool(validate + QStringList{written}).toStdString());
        EXPECT_FALSE(found.contains("past end")) << found.toStdString();
    }
    editor->SetModified(false);
    iManager->DeleteEditor(editor);
}

// A picture another program changed after the gallery read it is read again
// by the multi-file save: the value typed goes in beside what the other
// program wrote, and the picture counts as saved with the others.
// Another program changes a picture after the program read it: before the
// save (the gallery showed its caption), or while the save's question is up
// (its count read every picture, and what it read stays for the run). Either
// way the save builds on what the file holds when it is written.
TEST_F(EditorCore, MultiFileSaveBuildsOnAFileAnotherProgramChangedAfterTheRead) {
    const char* const theirs = "Headline another program wrote";
    // The other program's version keeps the caption "two" and brings a new headline. After the
    // save both must be in the file: the typed caption and this headline. A save built on the
    // older read would put the former headline back.
    const Bytes changed = QVJpegBuilder()
                              .SetImage(64, 48)
                              .AddPhotoshop(QVIrbBuilder::NoHeader()
                                                .Add(0x0404, QVIimBuilder()
                                                                 .Number16(2, 0, 4)
                                                                 .Text(2, 120, "two")
                                                                 .Text(2, 105, theirs)
                                                                 .Bytes())
                                                .Bytes())
                              .Build();
    // Two moments for the change: before the save, with the records already read for the gallery,
    // and while the question is on the screen, after its count has read the pictures.
    for (const bool duringQuestion : {false, true}) {
        SCOPED_TRACE(duringQuestion ? "while the question was up" : "before the save");
        const QString prefix = duringQuestion ? "q-" : "m-";
        const QStringList paths = ThreePictures(prefix);
        QVAssetHandler* handler = Handler(paths);
        if (!duringQuestion) {
            // The gallery showed their captions: the edits are based on that read.
            for (int32_t i = 0; i < handler->GetCount(); ++i)
                ASSERT_NE(handler->GetItem(i)->GetAnpaInfo(), nullptr);
            iDir.Write(prefix + "two.jpg", changed);
        }

        QVEditor* editor = MultiEditor(handler);
        ASSERT_NE(editor, nullptr);
        // The description stays between the rounds: each types its own.
        const QByteArray caption = (prefix + "caption for all").toUtf8();
        Type(editor, kCaptionField, caption.constData());
        int asked = 0;
        int heldAtQuestion = 0;
        {
            const QVAlertRecorder question;  // the fixture's answers again after
            NimbAlert::SetAnswerer([&](const NimbAlert::Request&) {
                ++asked;
                // The method answers yes or no and is added up as a number: three pictures that
                // hold their records make 3. A second question would raise it to 6, so this also
                // goes with the check that one question was asked.
                for (int32_t i = 0; i < handler->GetCount(); ++i)
                    heldAtQuestion += handler->GetItem(i)->GetSupplier()->HoldsReadRecords();
                if (duringQuestion) iDir.Write(prefix + "two.jpg", changed);
                return NimbAlert::kAnswerYes;
            });
            EXPECT_TRUE(Save(editor));
        }
        // Only the confirmation: every picture was saved.
        EXPECT_EQ(asked, 1);
        // The run reads no picture its question read, unless it changed.
        EXPECT_EQ(heldAtQuestion, 3);

        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(paths[i].toStdString());
            if (duringQuestion) {
                EXPECT_FALSE(handler->GetItem(i)->GetSupplier()->HoldsReadRecords())
                    << "what the road read goes once the picture is saved";
            }
            // Two readings are compared: a fresh supplier tells what the file holds, and the asset
            // found through the manager's lookup tells what the program shows. The first alone
            // would not reveal a shared asset that still has the old headline.
            const NimbFile file(paths[i]);
            NimbPtr<QVAssetSupplier> supplier = QVAssetSupplier::NewSupplierForFile(&file);
            QVAnpaInfo* record = supplier ? supplier->GetAnpaInfo() : nullptr;
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->GetCaption(), QString::fromUtf8(caption));
            // Index 1 is the picture the other program changed. The other two keep the headline
            // they were made with.
            EXPECT_EQ(record->GetHeadline(), i == 1 ? theirs : kHeadline);
            // What the program shows of the picture is what its file holds.
            QVAsset* shown = QVAsset::GetAssetForFileCopy(file);
            ASSERT_NE(shown->GetAnpaInfo(), nullptr);
            EXPECT_EQ(shown->GetAnpaInfo()->GetHeadline(), record->GetHeadline());
        }
        EXPECT_EQ(iManager->GetEditorCount(), 1);
    }
}

// The pictures of a multi-file save wait for their group's commit: another
// program's change or removal of one in that time refuses that one alone,
// keeps what the other program left, and the one report names it.
TEST_F(EditorCore, MultiFileSaveRefusesAPictureTouchedWhileItsGroupWaits) {
    // Touches the second picture once the third one's new version in
    // `folder` is written (takes the original's permissions).
    class TouchWhileWaiting : public QVFailingFileLayer {
    public:
        // Takes the folder with its final slash, so that another folder whose name merely begins
        // the same way is not counted.
        TouchWhileWaiting(QString folder, std::function<void()> touch)
            : iFolder(std::move(folder)), iTouch(std::move(touch)) {}
        // The new version of a picture gets the original's permissions once it is written, which
        // makes this call a sign that one is ready. Counting goes by the path behind the
        // descriptor, found through Linux's /proc. At the third file the three versions are
        // written and none has been put in place, and that is when the second original is touched.
        int ChangeMode(int fd, mode_t mode) override {
            const QString self = QStringLiteral("/proc/self/fd/%1").arg(fd);
            // The counter moves on for files in the folder alone, because the second term is not
            // evaluated otherwise. It passes 3 a single time, so the touch happens once.
            if (QFile::symLinkTarget(self).startsWith(iFolder) && ++iWritten == 3) iTouch();
            return QVFailingFileLayer::ChangeMode(fd, mode);
        }

    private:
        QString iFolder;
        std::function<void()> iTouch;
        int iWritten = 0;
    };
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "changed");
        const QString prefix = removed ? "r-" : "c-";
        const QStringList paths = ThreePictures(prefix);
        QVAssetHandler* handler = Handler(paths);
        QVEditor* editor = MultiEditor(handler);
        ASSERT_NE(editor, nullptr);
        const QByteArray caption = (prefix + "caption for all").toUtf8();
        Type(editor, kCaptionField, caption.constData());
        // A caption of its own for the other program's version, so that the bytes compared below
        // cannot be mistaken for the original or for the saved one.
        const Bytes theirs = JpegWithCaption("two, as another program wrote it");
        TouchWhileWaiting layer(QFileInfo(paths[0]).absolutePath() + u'/', [&] {
            if (removed)
                ASSERT_TRUE(QFile::remove(paths[1]));
            else
                iDir.Write(prefix + "two.jpg", theirs);
        });
        iAlerts.Clear();
        iAlerts.SetAnswers({NimbAlert::kAnswerYes});
        {
            const QVFileLayerScope scope(&layer);
            EXPECT_TRUE(Save(editor));
        }
        EXPECT_EQ(CaptionReadFrom(paths[0]), QString::fromUtf8(caption));
        EXPECT_EQ(CaptionReadFrom(paths[2]), QString::fromUtf8(caption));
        if (removed)
            EXPECT_FALSE(QFileInfo::exists(paths[1]));
        else
            EXPECT_EQ(QVTestDir::ReadBytes(paths[1]), theirs);
        ASSERT_FALSE(iAlerts.Texts().isEmpty());
        const QString report = iAlerts.Texts().back();
        EXPECT_TRUE(report.startsWith("2 of 3 pictures were saved.")) << report.toStdString();
        EXPECT_TRUE(report.contains(prefix + "two.jpg")) << report.toStdString();
        if (!removed) {
            EXPECT_TRUE(report.endsWith("after they were opened:\nc-two.jpg"))
                << report.toStdString();
        }
        // The refused picture's new version was written and then not used. It must not stay behind
        // in the folder under its temporary name.
        EXPECT_TRUE(iDir.Entries().filter("QVTemp").isEmpty());
        // The refused picture leaves unsaved edits. The marks are cleared before the editors are
        // deleted, so the next round begins with none open.
        for (int32_t i = 0; i < iManager->GetEditorCount(); ++i)
            iManager->GetEditor(i)->SetModified(false);
        iManager->DeleteAllEditors();
    }
}

// A text longer than its IIM dataset may hold stops in the field at a
// character, so what the field shows is what the file gets.
TEST_F(EditorCore, OverLongTextStopsInTheFieldAtTheDatasetsBytes) {
    const QString path = iDir.Write("long.jpg", JpegWithCaption(kCaption));
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    // 300 characters of two bytes each: 600 bytes against the 256 of 2:105.
    // The field itself stops at 256 bytes, so the save has nothing to cut.
    const QByteArray headline = QByteArray("\xC3\xA9").repeated(300);
    Type(editor, kHeadlineField, headline.constData());
    // 256 bytes hold 128 of these two-byte letters, so the cut at 256 falls between two
    // characters, and both sides of the comparison are whole text.
    EXPECT_EQ(Text(editor, kHeadlineField), QString::fromUtf8(headline.left(256)));
    iAlerts.Clear();
    EXPECT_TRUE(Save(editor));
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    if (QVTestDir::HasTool("exiftool")) {
        EXPECT_EQ(ExifTool({"-s3", "-IPTC:Headline", path}), QString::fromUtf8(headline.left(256)));
    }

    // A headline another program wrote longer than 2:105 holds is shown
    // whole; a save of another field leaves it whole in the file, and there
    // is nothing cut to tell.
    const std::string longHeadline(300, 'h');
    // The file's headline has 300 single-byte letters, 44 more than the dataset's 256. It comes
    // from the file and not from typing, so the field's limit must not shorten it.
    const QString loaded = iDir.Write(
        "loaded.jpg",
        QVJpegBuilder()
            .SetImage(64, 48)
            .AddPhotoshop(
                QVIrbBuilder::NoHeader()
                    .Add(0x0404,
                         QVIimBuilder().Number16(2, 0, 4).Text(2, 105, longHeadline).Bytes())
                    .Bytes())
            .Build());
    QVEditor* second = Open(loaded);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Text(second, kHeadlineField).size(), 300);
    // Another field is changed on purpose: saving it must carry the long headline over as it is
    // and not rewrite it at the permitted length.
    Type(second, kCaptionField, "A caption");
    iAlerts.Clear();
    EXPECT_TRUE(Save(second));
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    const QString note = QVEditorStatusLine::Text(second->GetEditorWindow());
    EXPECT_FALSE(note.contains("2:105 Headline")) << note.toStdString();
    if (QVTestDir::HasTool("exiftool")) {
        EXPECT_EQ(ExifTool({"-s3", "-IPTC:Headline", loaded}),
                  QString::fromStdString(longHeadline));
    }
}

// Save As asks for the target where the user gave the command; the picture
// is copied there and the caption saved into the copy, which the editor then
// shows. The original never changes, and no target chosen saves nothing.
TEST_F(EditorCore, SaveAsAsksForTheTargetAndSavesIntoTheCopy) {
    const QString path = iDir.Write("original.jpg", JpegWithCaption(kCaption));
    const Bytes before = QVTestDir::ReadBytes(path);
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    Type(editor, kCaptionField, "Saved under a new name");
    const QString target = iDir.File("copy.jpg");
    struct Case {
        const char* name;
        QString answer;
        bool saved;
    };
    // The order counts: the round without a target must leave the edits in the editor, as the
    // second round saves them without typing again.
    for (const Case& c :
         {Case{"no target chosen", QString(), false}, Case{"a new name", target, true}}) {
        SCOPED_TRACE(c.name);
        QStringList asked;
        // Answers the file dialog and notes what it asked. The prompt and the suggested name are
        // joined with a blank, so the check sees both. It refers to variables of this round and is
        // taken out after the loop.
        NimbFileDialog::SetAnswerer([&](const NimbFileDialog::Request& request) {
            asked << request.prompt + QStringLiteral(" ") + request.defaultName;
            return c.answer;
        });
        EXPECT_EQ(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgSaveAs), c.saved);
        EXPECT_EQ(asked, QStringList{"Save as: original.jpg"});
        EXPECT_EQ(QVTestDir::ReadBytes(path), before);
        EXPECT_EQ(QFileInfo::exists(target), c.saved);
        EXPECT_EQ(editor->IsModified(), !c.saved);
    }
    // The answerer still refers to variables of the loop that no longer exist, so it has to go
    // before another dialog could call it.
    NimbFileDialog::SetAnswerer({});
    // The move to the copy is the editor's own: its notice asks nothing.
    Settle();
    EXPECT_EQ(CaptionReadFrom(target), "Saved under a new name");
    // The editor has moved on to the copy, so a further save would go there and the original stays
    // as it was.
    EXPECT_EQ(editor->GetAsset()->GetFile()->GetPath(), target);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
}

// Without the XMP module, opening pictures whose XMP only the module could
// read brings the note once per run: the readers below show nothing, the
// opening command tells it.
TEST_F(EditorCore, MissingXmpModuleIsToldOnceWhenPicturesOpen) {
    ASSERT_EQ(QVxmpWrapper::GetInstance(), nullptr);
    const QString first = iDir.Write("xmp-one.jpg", JpegWithXmpCaption("iptc one", "xmp one"));
    const QString second = iDir.Write("xmp-two.jpg", JpegWithXmpCaption("iptc two", "xmp two"));
    const QString note = QStringLiteral("The xmp Module is required to read out the xmp data.");
    // A fresh process has not told it yet.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // In this style the child process starts the test program again and runs this test from its
    // beginning. A note that an earlier test already brought up is therefore not yet marked as
    // told. The former style is put back after the check, as the flag holds for the whole program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports by its exit code: 2 if a picture did not open, 1 if the note came up more
    // or less than once, 0 if it came exactly once. Three openings, one of them a repeat, give it
    // the chance to appear too often. The child ends without running destructors.
    EXPECT_EXIT(
        {
            QVAlertRecorder notes(NimbAlert::kAnswerOK);
            for (const QString& path : {first, second, first})
                if (!Open(path)) std::_Exit(2);
            std::_Exit(notes.Texts().count(note) == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(EditorCore, AMultiPictureSaveSaysHowEachFieldGoesInAndKeepsFilledFields) {
    // Without a city the dataset is left out, which is different from writing an empty one. The
    // third picture is made this way and is the one that may be filled.
    const auto withCity = [](const char* city) {
        QVIimBuilder iim;
        iim.Number16(2, 0, 4).Text(2, 120, "Harbour");
        if (city) iim.Text(2, 90, city);
        return QVJpegBuilder()
            .SetImage(64, 48)
            .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
            .Build();
    };
    const QStringList paths = {iDir.Write("bergen.jpg", withCity("Bergen")),
                               iDir.Write("lyon.jpg", withCity("Lyon")),
                               iDir.Write("none.jpg", withCity(nullptr))};
    QVAssetHandler* handler = Handler(paths);
    // The multi-edit description as it starts: City only fills empty fields.
    QVClipboard* multi = QVClipboardMgr::GetInstance()->GetMultiEditClipboard();
    ASSERT_NE(multi, nullptr);
    // The editor is set up here and not with MultiEditor, since the point is how the description
    // behaves with the modes it starts with.
    QVEditor* editor = iManager->EditDescription(multi);
    ASSERT_NE(editor, nullptr);
    editor->SetMultipleFiles(true);
    editor->SetHandlerViewer(true);
    editor->SetAssetHandler(handler);
    BringForward(editor);

    // The mode shows on the field where the user types, in words on hovering.
    QVEntry* city = editor->FindEntry(12);
    ASSERT_NE(city, nullptr);
    ASSERT_NE(city->GetFlagControl(), nullptr);
    QWidget* mode = city->GetFlagControl()->GetWidget();
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->toolTip(), "Insert only if empty");
    EXPECT_TRUE(mode->isVisible());
    EXPECT_GE(mode->width(), 16);
    EXPECT_GE(mode->height(), 16);

    ClickInto(city->GetTextField());
    // Real keystrokes into the field that the click entered. They need the window in front, which
    // BringForward saw to.
    QTest::keyClicks(city->GetTextField()->GetWidget(), "Oslo");
    ASSERT_EQ(city->GetText(), "Oslo");

    // No writes nothing; the question names the pictures and the field's mode.
    iAlerts.SetAnswers({NimbAlert::kAnswerNo});
    ClickSave(editor);
    ASSERT_FALSE(iAlerts.Texts().isEmpty());
    // Bergen and Lyon have a city and the third picture has none, so in this mode 2 of the 3 keep
    // theirs and one is filled. The count has to be right before anything is written.
    EXPECT_EQ(iAlerts.Texts().back(),
              "Save 3 pictures?\nCity: only where empty \u2014 2 of 3 pictures keep theirs")
        << iAlerts.Joined();
    // For a look at the editor and its question: QV_MULTI_SCREENSHOTS=/folder
    if (const QString shots = qEnvironmentVariable("QV_MULTI_SCREENSHOTS"); !shots.isEmpty()) {
        EXPECT_TRUE(editor->GetEditorWindow()->GetTopLevel()->grab().save(shots + "/editor.png"));
        QMessageBox box(QMessageBox::Warning, "Please confirm to save multiple files.",
                        iAlerts.Texts().back(), QMessageBox::Yes | QMessageBox::No);
        box.setTextFormat(Qt::PlainText);
        box.show();
        Settle();
        EXPECT_TRUE(box.grab().save(shots + "/confirmation.png"));
    }
    const bool haveTool = QVTestDir::HasTool("exiftool");
    if (haveTool) {
        EXPECT_EQ(ExifTool({"-s3", "-IPTC:City", paths[2]}), "");
    }

    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    ClickSave(editor);
    EXPECT_FALSE(editor->IsModified()) << iAlerts.Joined();
    if (haveTool) {
        // In the order of the paths: two cities stay, and the typed one goes into the picture that
        // had none. The captions, which nobody touched, stay as they were.
        const char* const expected[] = {"Bergen", "Lyon", "Oslo"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(paths[i].toStdString());
            EXPECT_EQ(ExifTool({"-s3", "-IPTC:City", paths[i]}), expected[i]);
            EXPECT_EQ(CaptionInFile(paths[i]), "Harbour");
        }
    }
}

TEST_F(EditorCore, ADateEnteredWithTheMouseIsSavedAsTypedAndAFifthYearDigitIsRefused) {
    const QString path = iDir.Write("dated.jpg", JpegWithCaption(kCaption));
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    BringForward(editor);
    QVEntry* date = editor->FindEntry(11);
    ASSERT_NE(date, nullptr);
    QVDateView* view = date->GetDateView();
    ASSERT_NE(view, nullptr);
    int beeps = 0;
    // The function refers to a local counter, so it is taken out again before the test ends.
    // Replacing the beep also makes it possible to count how often the user would have been
    // warned.
    NimbSystem::SetBeeper([&beeps] { ++beeps; });

    // Each click selects what the field shows, so typing replaces it, also
    // the year that leaving the day filled in.
    const struct {
        NimbTextField* field;
        const char* typed;
    } steps[] = {
        {view->GetDayField(), "09"}, {view->GetMonthField(), "12"}, {view->GetYearField(), "2026"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        ClickInto(step.field);
        ASSERT_TRUE(step.field->GetWidget()->hasFocus());
        QTest::keyClicks(step.field->GetWidget(), step.typed);
        // The field must show just what was typed. Digits left over from a former value, such as a
        // year filled in on leaving the day, would make it longer.
        EXPECT_EQ(step.field->GetText(), step.typed);
    }
    EXPECT_EQ(beeps, 0);
    // The year already has four digits. A fifth must be refused with a beep, and must not push out
    // one of the others.
    QTest::keyClick(view->GetYearField()->GetWidget(), Qt::Key_7);
    EXPECT_EQ(view->GetYearField()->GetText(), "2026") << "no digit of the year is lost";
    EXPECT_EQ(beeps, 1);
    NimbSystem::SetBeeper({});

    ClickSave(editor);
    EXPECT_FALSE(editor->IsModified()) << iAlerts.Joined();
    if (QVTestDir::HasTool("exiftool")) {
        // The format puts year, month and day in a fixed order, so typing day 09, month 12 and
        // year 2026 has to come out as 2026-12-09. A day and month swapped on the way would show.
        EXPECT_EQ(ExifTool({"-s3", "-d", "%Y-%m-%d", "-IPTC:DateCreated", path}), "2026-12-09");
    }
}

TEST_F(EditorCore, SavingAFileMadeReadOnlySaysSoWhateverTheKind) {
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {{"locked.jpg", JpegWithCaption(kCaption)},
                 {"locked.tif", TiffWithCaption(kCaption)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = iDir.Write(c.name, c.bytes);
        QVEditor* editor = Open(path);
        ASSERT_NE(editor, nullptr);
        BringForward(editor);
        QVEntry* caption = editor->FindEntry(kCaptionField);
        ASSERT_NE(caption, nullptr);
        QWidget* typing = caption->GetTextView() ? caption->GetTextView()->GetWidget()
                                                 : caption->GetTextField()->GetWidget();
        QTest::keyClicks(typing, " again");
        // Made read-only after it was opened: the status time moved as well.
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        // Read after the permissions were changed. That changes no bytes, so the comparison at the
        // end is about the save alone.
        const Bytes before = QVTestDir::ReadBytes(path);
        iAlerts.Clear();
        ClickSave(editor);
        EXPECT_TRUE(editor->IsModified());
        ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
        EXPECT_TRUE(iAlerts.Texts().front().contains("read-only")) << iAlerts.Joined();
        // Changing the permissions alters the file's status time, which could look like a change
        // by someone else. The message has to give the real reason, that the file cannot be
        // written.
        EXPECT_FALSE(iAlerts.Texts().front().contains("another program")) << iAlerts.Joined();
        EXPECT_EQ(QVTestDir::ReadBytes(path), before);
        editor->SetModified(false);
        iManager->DeleteAllEditors();
        Settle();
    }
}

// A compulsory field the values leave empty is asked about once for the
// whole multi-file save, naming the pictures, before anything is written:
// No writes none of them, Yes writes all.
TEST_F(EditorCore, MultiFileSaveAsksOnceForEmptyCompulsoryFields) {
    // Tries the same save twice, first with No to the question about the empty field, then with
    // Yes. The bytes of the three files are kept from before, to see that the first round writes
    // none of them and the second writes them all.
    const QStringList paths = ThreePictures(QStringLiteral("c-"));
    std::vector<Bytes> before;
    for (const QString& path : paths) before.push_back(QVTestDir::ReadBytes(path));
    QVEditor* editor = MultiEditor(Handler(paths));
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->FindEntry(12), nullptr);
    QVEntryControl* city = editor->FindEntry(12)->GetDefinition();
    ASSERT_NE(city, nullptr);
    // None of the pictures has a city and none is typed, so making this field compulsory leaves it
    // empty in each of them. The flag is on the shared definition and is taken back at the end.
    city->SetCompulsory(true);
    Type(editor, kCaptionField, "Typed once");

    // Two questions come in a fixed order: whether to save three pictures, answered Yes, then the
    // one about the compulsory field, answered No. The texts are recorded in the same order, so
    // index 1 is the second question.
    iAlerts.SetAnswers({NimbAlert::kAnswerYes, NimbAlert::kAnswerNo});
    EXPECT_TRUE(Save(editor));
    ASSERT_EQ(iAlerts.Texts().size(), 2) << iAlerts.Joined();
    const QString question = iAlerts.Texts()[1];
    EXPECT_TRUE(question.startsWith("First complete following compulsory fields"))
        << question.toStdString();
    // One question has to stand for the whole run, so it lists each picture with the field it
    // lacks.
    for (const char* name : {"c-one.jpg", "c-two.jpg", "c-three.jpg"})
        EXPECT_TRUE(question.contains(QString(name) + ": \"City")) << name;
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(QVTestDir::ReadBytes(paths[qsizetype(i)]), before[i]) << "No writes nothing";
    EXPECT_TRUE(editor->IsModified());

    iAlerts.Clear();
    iAlerts.SetAnswers({NimbAlert::kAnswerYes, NimbAlert::kAnswerYes});
    // The edits are still there after the No, so the same save can be repeated as it is. Again two
    // questions come up, and not one more for each picture.
    EXPECT_TRUE(Save(editor));
    EXPECT_EQ(iAlerts.Texts().size(), 2) << iAlerts.Joined();
    EXPECT_FALSE(editor->IsModified());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NE(QVTestDir::ReadBytes(paths[qsizetype(i)]), before[i]);
    city->SetCompulsory(false);
}
