// The large-text window of a caption field with its Import... and Export...
// buttons on real files: the encodings a text file comes in, the files it
// refuses, and an export that reads back the same or, failing, is told and
// leaves the file there as it was.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "assets/QVQuickTimeMgr.h"
#include "editor/QVCaptionEdit.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVFileLayer.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbWindow.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVButtonSearch.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVSpecialFiles.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

// The editor looks the entry up by this id; SetUp stores the matching text as IIM dataset 2:120.
constexpr int32_t kCaptionField = 1;
// The baseline of every test: a refused or cancelled import must leave exactly this text in the
// field.
const char* const kFieldText = "Harbour at dawn";

// Opens an editor on a JPEG built for the test and keeps the entry of its caption. Callbacks
// answer modal windows and file dialogs, so each test runs without a user and can inspect what was
// asked.
class CaptionTextWindow : public ::testing::Test {
protected:
    void SetUp() override {
        QVEnsureTestApplication();
        ASSERT_TRUE(iDir.IsValid());
        // The tests compare the recorded alerts as a whole list, so a message about this module
        // would break them.
        iAlerts.IgnoreStartingWith("The xmp Module is required to read out");
        iManager = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iManager);
        const QVIimBuilder iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, kFieldText);
        // The IIM bytes go into image resource 0x0404 of the JPEG's Photoshop block, so the
        // caption reaches the editor through the reading of a picture file and is not set by hand.
        const QString picture =
            iDir.Write("harbour.jpg",
                       QVJpegBuilder()
                           .SetImage(64, 48)
                           .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
                           .Build());
        NimbFile file(picture);
        iEditor = QVEditorMgr::OpenEditorForFile(&file);
        ASSERT_NE(iEditor, nullptr);
        iEntry = iEditor->FindEntry(kCaptionField);
        ASSERT_NE(iEntry, nullptr);
        // The path is read when a dialog asks, not when the answerer is set, so a test can change
        // iChosenPath before each window.
        NimbFileDialog::SetAnswerer([this](const NimbFileDialog::Request& request) {
            iRequests.push_back(request);
            return iChosenPath;
        });
    }
    void TearDown() override {
        // Both answerers go first: they are static hooks, and this one holds a pointer to the
        // fixture, which is about to be destroyed.
        NimbFileDialog::SetAnswerer({});
        NimbWindow::SetModalAnswerer({});
        // Texts handed to the field may have marked the editor modified; the flag is dropped so
        // that deletion meets no unsaved changes.
        iEditor->SetModified(false);
        iManager->DeleteAllEditors();
        iManager.reset();
        // An event can post a message and a message can post an event, so the two queues are
        // emptied in turn for a few rounds.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            (void)NimbMessageQueue::Get().DeliverPending();
        }
        QVQuickTimeMgr::DeleteInstance();
    }

    // Opens the field's large-text window as the field's command does, lets
    // `inWindow` act on it and closes it with OK or Cancel. Answers what the
    // window's text was when it closed.
    NimbWString InWindow(const std::function<void(QVCaptionEdit&)>& inWindow, bool ok = true) {
        // Returned when no window came up. A comparison then fails with a telling text, where an
        // empty string could pass for an emptied window.
        NimbWString shown = QStringLiteral("<no window>");
        NimbWindow::SetModalAnswerer([&](NimbWindow&) {
            QVCaptionEdit* edit = QVCaptionEdit::GetInstance();
            if (!edit) return NimbWindow::kResultCancel;
            inWindow(*edit);
            // Taken after the action but before the result closes the window, so a cancelled text
            // is seen as well.
            shown = edit->GetText();
            return ok ? NimbWindow::kResultOK : NimbWindow::kResultCancel;
        });
        EXPECT_TRUE(NimbMessage::Send(nullptr, iEntry, QVEntry::kCmdEditLarge));
        // The answerer refers to `shown` and `inWindow`, which end with this call, so it must not
        // stay set.
        NimbWindow::SetModalAnswerer({});
        return shown;
    }
    // Clicks the window's button as the user does.
    static void Click(QVCaptionEdit& edit, uint32_t command) {
        // ASSERT leaves only this helper: the test is marked failed, but the caller's lambda goes
        // on.
        NimbButton* button = QVButtonSearch::FindButton(edit.GetWindow(), command);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsEnabled());
        button->Click();
    }
    static QByteArray Read(const QString& path) {
        QFile file(path);
        // The marker keeps a missing file apart from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    QVTestDir iDir;
    NimbPtr<QVEditorMgr> iManager;
    // Neither pointer owns its object; both are stale once TearDown has deleted the editors.
    QVEditor* iEditor = nullptr;
    QVEntry* iEntry = nullptr;
    QVAlertRecorder iAlerts;
    std::vector<NimbFileDialog::Request> iRequests;
    QString iChosenPath;
};

// Sets the global read encoding for one block and puts the old one back even when an ASSERT
// returns early, so that no mode leaks into other tests.
struct ReadEncodingScope {
    explicit ReadEncodingScope(int32_t mode) : iOld(QVAnpaInfo::GetReadEncoding()) {
        QVAnpaInfo::SetReadEncoding(mode);
    }
    ~ReadEncodingScope() { QVAnpaInfo::SetReadEncoding(iOld); }
    int32_t iOld;
};

}  // namespace

TEST_F(CaptionTextWindow, ImportReplacesTheWholeTextInTheEncodingTheFileIsIn) {
    struct Case {
        const char* name;
        QByteArray bytes;
        int32_t readEncoding;
        const char16_t* text;
    };
    // The modes matter only for bytes that are not UTF-8: 0x96 is the en dash under mode 4, 0xD0
    // is the same dash under mode 5. The UTF-8 rows are recognised under either mode, with or
    // without the mark, and the CR LF in the second row arrives as one line feed.
    const Case cases[] = {
        {"UTF-8 with a byte-order mark", QByteArray("\xEF\xBB\xBFZ\xC3\xBCrich \xE2\x80\x93 Hafen"),
         4, u"Z\u00FCrich \u2013 Hafen"},
        {"UTF-8 without one", QByteArray("Z\xC3\xBCrich\r\n\xE6\x9D\xB1\xE4\xBA\xAC"), 5,
         u"Z\u00FCrich\n\u6771\u4EAC"},
        {"Western Windows", QByteArray("Z\xFCrich \x96 \x80"), 4, u"Z\u00FCrich \u2013 \u20AC"},
        {"Western Mac", QByteArray("Z\x9Frich \xD0 \xDB"), 5, u"Z\u00FCrich \u2013 \u20AC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadEncodingScope encoding(c.readEncoding);
        iChosenPath = iDir.Write("Caption.txt", c.bytes);
        // Without this the count of one below would include the dialogs of earlier cases.
        iRequests.clear();
        const NimbWString expected = QString::fromUtf16(c.text);
        EXPECT_EQ(InWindow([](QVCaptionEdit& edit) {
                      EXPECT_EQ(edit.GetText(), kFieldText);
                      Click(edit, QVCaptionEdit::kCmdImport);
                  }),
                  expected);
        ASSERT_EQ(iRequests.size(), 1u);
        EXPECT_EQ(iRequests[0].kind, NimbFileDialog::Kind::kOpenFile);
        EXPECT_EQ(iRequests[0].prompt, "Import from:");
        EXPECT_EQ(iEntry->GetText(), expected) << "OK hands the text to the field";
        // The next window has to open with the baseline again, which the lambda checks before it
        // clicks.
        iEntry->SetText(kFieldText);
    }
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();

    // Cancel after an import leaves the field as it was.
    InWindow([](QVCaptionEdit& edit) { Click(edit, QVCaptionEdit::kCmdImport); }, false);
    // The import used the last case's file, still named by iChosenPath, so the window did hold
    // another text when it was cancelled.
    EXPECT_EQ(iEntry->GetText(), kFieldText);
}

TEST_F(CaptionTextWindow, ImportRefusesWhatIsNoCaptionTextWithAMessage) {
    struct Case {
        const char* name;
        std::function<QString()> make;
        const char* message;
    };
    // Each file is made just before its import. The first holds 2,097,152 bytes, twice the limit
    // that its message names.
    const Case cases[] = {
        {"a file of 2 MiB",
         [this] { return iDir.Write("Big.txt", QByteArray(2 * 1024 * 1024, 'a')); },
         "\u201CBig.txt\u201D was not imported: a caption text file may hold at most 1 MiB."},
        {"a FIFO",
         [this] {
             // Opening a FIFO for reading normally waits for a writer, so the import has to tell
             // by its kind that this is no regular file. If none can be made, the empty path stops
             // the test at the assertion below.
             const QString path = iDir.File("Pipe.txt");
             return QVSpecialFiles::MakeFifo(path) ? path : QString();
         },
         "\u201CPipe.txt\u201D could not be imported: it is not a regular file."},
        {"a file that is gone", [this] { return iDir.File("Gone.txt"); },
         "\u201CGone.txt\u201D could not be imported: the file or folder no longer exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iChosenPath = c.make();
        ASSERT_FALSE(iChosenPath.isEmpty());
        iAlerts.Clear();
        // The window closes with OK, so the unchanged field shows that the refused import left the
        // window's text alone too.
        EXPECT_EQ(InWindow([](QVCaptionEdit& edit) { Click(edit, QVCaptionEdit::kCmdImport); }),
                  kFieldText);
        EXPECT_EQ(iAlerts.Texts(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(iEntry->GetText(), kFieldText);
    }
}

TEST_F(CaptionTextWindow, ExportWritesUtf8ThatReadsBackTheSameAndAFailureLeavesTheFile) {
    // Covers UTF-8 sequences of two, three and four bytes, the last from a surrogate pair, and a
    // line break.
    const NimbWString text =
        QString::fromUtf16(u"Z\u00FCrich \u2013 \u6771\u4EAC \U0001F600\nZeile 2");
    iChosenPath = iDir.File("Caption.txt");
    InWindow([&](QVCaptionEdit& edit) {
        edit.SetText(text);
        Click(edit, QVCaptionEdit::kCmdExport);
    });
    ASSERT_EQ(iRequests.size(), 1u);
    EXPECT_EQ(iRequests[0].kind, NimbFileDialog::Kind::kSaveFile);
    EXPECT_EQ(iRequests[0].prompt, "Save as:");
    EXPECT_EQ(iRequests[0].defaultName, "Caption.txt");
    EXPECT_EQ(Read(iChosenPath), text.toUtf8()) << "UTF-8 without a byte-order mark";
    // The window is emptied first, so the text can only come back from the file.
    EXPECT_EQ(InWindow([](QVCaptionEdit& edit) {
                  edit.SetText(QString());
                  Click(edit, QVCaptionEdit::kCmdImport);
              }),
              text);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();

    // A disk that fills up: the message names the file and the reason, and
    // the file keeps what it held.
    const QByteArray before = Read(iChosenPath);
    QVFailingFileLayer full;
    // The text below takes 34 bytes, so the write fails after it has begun, when a file written in
    // place would already be damaged.
    full.iFailAfterBytes = 4;
    {
        // The inner block ends the failing layer before the checks look at the folder; `full` is
        // declared outside because the scope holds its address.
        QVFileLayerScope scope(&full);
        InWindow([](QVCaptionEdit& edit) {
            edit.SetText(QStringLiteral("A text that never reaches the disk"));
            Click(edit, QVCaptionEdit::kCmdExport);
        });
    }
    EXPECT_EQ(iAlerts.Texts(),
              QStringList{"Could not save \u201CCaption.txt\u201D: no space left on the disk."});
    EXPECT_EQ(Read(iChosenPath), before);
    for (const QString& name : iDir.Entries())
        EXPECT_FALSE(name.startsWith("QVTemp"))
            << "a temporary file was left: " << name.toStdString();
}
