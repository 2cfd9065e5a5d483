// The editor window around a real editor on real files: the "Save First?"
// question when closing, close-all, the context menu by the editor's state,
// and opening the shown file in its default application.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVQuickTimeMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorWin.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryMask.h"
#include "editor/QVPreviewWin.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVShell.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPixMap.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbTabView.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

void EnsureApplication() { QVEnsureTestApplication(); }

// Turns the codes kept as text in the test tables into numbers, and gives 0 for text that isn't a
// valid code.
uint32_t FourCCFromTextOrZero(const char* text) {
    uint32_t code = 0;
    return FourCCFromText(text, code) ? code : 0;
}

// Records what the desktop was asked to open; a desktop without a program
// for the kind refuses.
class RecordingShell : public QVShell {
public:
    bool OpenUrl(const QUrl& url) override {
        // Records the path before answering, so a refused request shows up in the list as well.
        // That is how a test tells "asked and refused" from "never asked".
        opened << url.toLocalFile();
        return !noProgram;
    }
    QStringList opened;
    bool noProgram = false;
};

constexpr int32_t kCaptionField = 1;
const char* const kCaption = "Harbour at dawn";

// Gives each test its own directory, editor manager and recorder of questions. Tests open an
// editor through the manager, act on its window, call Settle so that deferred work runs, and then
// ask the manager how many editors are left.
class EditorWin : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(iDir.IsValid());
        iManager = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iManager);
    }
    void TearDown() override {
        // Pending closes run while the manager still exists; the second pass after the reset
        // delivers whatever its end has queued.
        Settle();
        iManager.reset();
        Settle();
        QVQuickTimeMgr::DeleteInstance();
    }

    QString WriteJpeg(const QString& name) const {
        // Builds an IPTC record with record version 4, the caption (2:120) and a headline (2:105),
        // and puts it in Photoshop resource 0x0404, where IPTC data lives in a JPEG. The caption
        // is always kCaption, so a test can tell an untouched file from a saved one.
        const QVIimBuilder iim =
            QVIimBuilder().Number16(2, 0, 4).Text(2, 120, kCaption).Text(2, 105, "Boats");
        return iDir.Write(
            name, QVJpegBuilder()
                      .SetImage(64, 48)
                      .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
                      .Build());
    }
    // The caller gets a bare pointer that it doesn't own. Once the editor's window has closed and
    // Settle has run, the editor is deleted and neither pointer may be used.
    static QVEditor* Open(const QString& path) {
        NimbFile file(path);
        return QVEditorMgr::OpenEditorForFile(&file);
    }
    // Gives null for a missing editor as well as for a window of another class, so one check of
    // the result covers both.
    static QVEditorWin* WindowOf(QVEditor* editor) {
        return editor ? dynamic_cast<QVEditorWin*>(editor->GetEditorWindow()) : nullptr;
    }
    // Runs what the event loop and the message queue hold (deferred closes, queued opens).
    static void Settle() {
        // An event may queue a message and a message may post an event, so a single pass could
        // leave the second half of a close undone. Three rounds let such short chains run out.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            (void)NimbMessageQueue::Get().DeliverPending();
        }
    }
    // The asset is held while its caption is copied out and then released, so the helper leaves no
    // reference behind. A missing asset or record comes back as a marker text, which makes the
    // comparison fail with a readable reason instead of a crash.
    static NimbWString CaptionInFile(const QString& path) {
        QVAsset* asset = QVAsset::GetAssetForFileCopy(NimbFile(path));
        if (!asset) return QStringLiteral("<no asset>");
        asset->Retain();
        const NimbWString caption = asset->GetAnpaInfo() ? asset->GetAnpaInfo()->GetCaption()
                                                         : QStringLiteral("<no record>");
        (void)asset->Release();
        return caption;
    }
    // Hands the window an empty menu as the message's payload and lets it add the items for its
    // present state. The texts are copied out because the menu ends with this function.
    static QStringList MenuTexts(QVEditorWin& window) {
        NimbMenu menu;
        (void)menu.InitMenu({});
        NimbMessage message(QVEditorWin::kMsgContextMenu);
        message.SetPayload(&menu);
        EXPECT_TRUE(window.HandleMessage(message));
        QStringList texts;
        for (int32_t i = 0; i < menu.CountItems(); ++i) texts << menu.GetItem(i)->GetText();
        return texts;
    }

    QVTestDir iDir;
    NimbPtr<QVEditorMgr> iManager;
    // With Cancel as the standing answer, a question that a test didn't expect keeps the editor
    // open and is recorded, so it shows up in the checks.
    QVAlertRecorder iQuestions{NimbAlert::kAnswerCancel};
};

}  // namespace

TEST_F(EditorWin, ClosingWithUnsavedChangesAsksSaveFirst) {
    struct Case {
        const char* name;
        bool edit;
        int32_t answer;
        bool saveFails;
        bool asked, closes;
        const char* captionAfter;
    };
    // The unchanged row answers Cancel on purpose: if a question did come up, the window would
    // stay and the row would fail. In the failed-save and Cancel rows the file keeps its old
    // caption while the edit lives on in the editor.
    const Case cases[] = {
        {"unchanged: nothing asked", false, NimbAlert::kAnswerCancel, false, false, true, kCaption},
        {"Yes saves, then closes", true, NimbAlert::kAnswerYes, false, true, true, "Ferry leaving"},
        {"Yes, but the save fails: stays open", true, NimbAlert::kAnswerYes, true, true, false,
         kCaption},
        {"No closes without saving", true, NimbAlert::kAnswerNo, false, true, true, kCaption},
        {"Cancel keeps window and edits", true, NimbAlert::kAnswerCancel, false, true, false,
         kCaption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The position in the table goes into the name (close-0.jpg, close-1.jpg and so on), so no
        // case meets a file or asset that an earlier one has changed.
        const QString path = WriteJpeg(QString("close-%1.jpg").arg(int(&c - cases)));
        QVEditor* editor = Open(path);
        QVEditorWin* window = WindowOf(editor);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->IsVisible());
        if (c.edit) {
            QVEntry* caption = editor->FindEntry(kCaptionField);
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->GetText(), kCaption);
            caption->SetText("Ferry leaving");
            // The editor is told of the new text explicitly, and the assert after it makes sure
            // there is something to ask about before the window is closed.
            editor->NoteEntryChanged(caption);
            ASSERT_TRUE(editor->IsModified());
        }
        // Read before closing, because the window may be gone by the time the title is checked.
        const NimbWString title = window->GetTitle();
        iQuestions.Clear();
        iQuestions.SetDefaultAnswer(c.answer);
        {
            // The layer that fails renames takes effect only when the scope is filled. The scope
            // is declared after the layer, so it ends first and the layer isn't destroyed while
            // installed.
            QVFailingFileLayer failing;
            failing.iFailRename = true;
            std::optional<QVFileLayerScope> scope;
            if (c.saveFails) scope.emplace(&failing);
            // The way the window manager's close button goes.
            window->GetTopLevel()->close();
            // Must run inside this block: the close may be deferred, and the save it triggers has
            // to meet the failing layer.
            Settle();
        }
        if (c.asked) {
            // A failed save adds a second text after the question, so the question itself is at
            // index 0 in either case.
            ASSERT_EQ(iQuestions.Texts().size(), c.saveFails ? 2 : 1) << iQuestions.Joined();
            // The file's name, without the title's mark of a change.
            EXPECT_EQ(iQuestions.Texts()[0],
                      "\"" + QFileInfo(path).fileName() + "\" is unsaved. Save First?");
            EXPECT_TRUE(title.endsWith('*')) << title.toStdString();
            EXPECT_EQ(iQuestions.Titles()[0], "Save ?");
        } else {
            EXPECT_TRUE(iQuestions.Texts().isEmpty()) << iQuestions.Joined();
        }
        if (c.closes) {
            // The editor and window pointers are dead on this branch, so only the manager is
            // asked.
            EXPECT_EQ(iManager->GetEditorCount(), 0) << "the closed editor is deleted";
        } else {
            ASSERT_EQ(iManager->GetEditorCount(), 1);
            EXPECT_TRUE(window->IsVisible());
            EXPECT_TRUE(editor->IsModified());
            // An editor that stayed open is now let go without saving, so the next case starts
            // with none and the caption below is read after the editor has gone.
            iQuestions.SetDefaultAnswer(NimbAlert::kAnswerNo);
            window->Close();
            Settle();
            EXPECT_EQ(iManager->GetEditorCount(), 0);
        }
        EXPECT_EQ(CaptionInFile(path), c.captionAfter);
    }
}

namespace {
// Records what reaches it and takes everything.
class RecordingEditor : public QVEditor {
public:
    bool HandleMessage(NimbMessage& message) override {
        received.push_back(message.GetCode());
        return true;
    }
    std::vector<uint32_t> received;
};
}  // namespace

TEST(EditorWinCommands, EditorCommandsGoToTheEditorAndTheRestStay) {
    EnsureApplication();
    auto editor = MakeNimb<RecordingEditor>();
    ASSERT_EQ(editor->FinishCreate(), kNoErr);
    auto window = MakeNimb<QVEditorWin>();
    ASSERT_EQ(window->Init(), kNoErr);
    ASSERT_EQ(window->FinishCreate(), kNoErr);
    // The window gets a bare pointer; the editor stays the test's own.
    window->SetEditor(editor.get());

    for (const char* code :
         {"AEil", "AEis", "AEsl", "AEsp", "APne", "APpr", "APsa", "FoAl", "FoCh",
          "InCo", "OpnF", "RL01", "RL02", "RL03", "RL04", "RVSA", "Rint", "Rirb",
          "RldS", "RoAc", "RoCl", "Rrfo", "Rtif", "Rxmp", "SaOp", "SelF", "deFo"}) {
        SCOPED_TRACE(code);
        const uint32_t command = FourCCFromTextOrZero(code);
        editor->received.clear();
        EXPECT_TRUE(NimbMessage::SendForResult(nullptr, window.get(), command));
        // Comparing with a list of one checks that the command arrives unchanged and exactly once.
        EXPECT_EQ(editor->received, std::vector<uint32_t>{command});
    }
    struct Kept {
        const char* code;
        bool answer;
    };
    // Save and the rest of the editor's commands reach it along the handler
    // chain, not through the window's table; these the window answers itself.
    for (const Kept& kept :
         {Kept{"SAVE", false}, Kept{"Ript", false}, Kept{"APfa", false}, Kept{"cMMT", true}}) {
        SCOPED_TRACE(kept.code);
        editor->received.clear();
        // Here true can't come from the editor, since the check after it requires that nothing
        // reached it.
        EXPECT_EQ(
            NimbMessage::SendForResult(nullptr, window.get(), FourCCFromTextOrZero(kept.code)),
            kept.answer);
        EXPECT_TRUE(editor->received.empty());
    }
    NimbMessage undo(QVEditorWin::kMsgUndoManager, nullptr, window.get());
    EXPECT_TRUE(undo.Send());
    // The window answers by leaving its undo manager in the message. GetPayload gives the address
    // of the stored pointer, or null if none of that type was stored, so this is checked before it
    // is followed twice.
    ASSERT_NE(undo.GetPayload<QVEntryMask*>(), nullptr);
    EXPECT_EQ(*undo.GetPayload<QVEntryMask*>(), editor->GetUndoManager());
    EXPECT_NE(editor->GetUndoManager(), nullptr);
    // The window gives up the editor before either of them is destroyed at the end of the test.
    window->SetEditor(nullptr);
}

TEST_F(EditorWin, CustomEditorLocksTheFieldTitles) {
    // Starts from true, so the false found further down must come from creating the custom editor.
    iManager->SetCanEditTitles(true);
    NimbPtr<QVEditor> custom = NimbClassRecord::Create<QVEditor>("QVCustomEditor");
    ASSERT_TRUE(custom);
    ASSERT_EQ(custom->FinishCreate(), kNoErr);
    EXPECT_FALSE(iManager->CanEditTitles());
    // The custom editor accepts this code and the plain one refuses it, which tells the two
    // classes apart by message alone.
    EXPECT_TRUE(NimbMessage::SendForResult(nullptr, custom.get(), FourCC("WWWW")));
    auto plain = MakeNimb<QVEditor>();
    EXPECT_FALSE(NimbMessage::SendForResult(nullptr, plain.get(), FourCC("WWWW")));
    iManager->SetCanEditTitles(true);
}

TEST_F(EditorWin, ShowsTheFilesCaptionHeadlineAndKeywordsInItsMask) {
    // Unlike WriteJpeg this file carries keywords. IPTC allows dataset 2:25 to repeat, one keyword
    // in each, and both must end up in the same entry.
    const QVIimBuilder iim = QVIimBuilder()
                                 .Number16(2, 0, 4)
                                 .Text(2, 120, "Fishing boats return to the harbour at dawn.")
                                 .Text(2, 105, "Harbour at dawn")
                                 .Text(2, 25, "harbour")
                                 .Text(2, 25, "boats");
    const QString path = iDir.Write(
        "harbour.jpg", QVJpegBuilder()
                           .SetImage(320, 240)
                           .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
                           .Build());
    QVEditor* editor = Open(path);
    QVEditorWin* window = WindowOf(editor);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(window->GetTitle(), "harbour.jpg");
    EXPECT_EQ(window->GetEditor(), editor);

    struct Field {
        int32_t id;
        QStringList parts;
    };
    // The keywords are looked for one by one, so the check doesn't depend on how the entry
    // separates them: 19 needs "harbour" and "boats" somewhere in its text.
    const Field fields[] = {
        {1, {"Fishing boats return to the harbour at dawn."}},
        {3, {"Harbour at dawn"}},
        {19, {"harbour", "boats"}},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.id);
        QVEntry* entry = editor->FindEntry(field.id);
        ASSERT_NE(entry, nullptr);
        // Shown in the mask, inside the window's first tab.
        EXPECT_TRUE(entry->GetWidget()->isVisibleTo(window->GetTopLevel()));
        for (const QString& part : field.parts) {
            EXPECT_TRUE(entry->GetText().contains(part)) << entry->GetText().toStdString();
        }
    }
    EXPECT_TRUE(editor->IsIptcRiderShown());

    // The window grew to hold the mask; its tabs grew with it, and the Exif
    // page (laid out only when chosen) is filled by its area and shows why it is empty.
    NimbTabView* tabs = editor->GetRiderView();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->GetFrame().right(), window->GetTopLevel()->rect().right());
    EXPECT_EQ(tabs->GetFrame().bottom(), window->GetTopLevel()->rect().bottom());
    NimbView* exifPage = tabs->GetPage(QVEditor::kExifTab);
    ASSERT_NE(exifPage, nullptr);
    EXPECT_FALSE(exifPage->GetWidget()->isVisible()) << "only the chosen page shows";
    // The Exif page gets its layout only on being chosen, so the events are run before its size
    // and contents are examined.
    tabs->ChoosePage(QVEditor::kExifTab);
    QCoreApplication::processEvents();
    ASSERT_FALSE(exifPage->GetSubviews().empty());
    NimbView* exifArea = exifPage->GetSubviews().front();
    EXPECT_EQ(exifArea->GetSize(), exifPage->GetSize());
    ASSERT_FALSE(exifArea->GetSubviews().empty());
    EXPECT_EQ(exifArea->GetSubviews().front()->GetTitle(),
              "The Exif Module is required for showing Exif info.");
    EXPECT_TRUE(exifArea->GetSubviews().front()->GetWidget()->isVisible());
    // Goes back to the mask, so that the optional picture shows the fields rather than the empty
    // Exif page.
    tabs->ChoosePage(QVEditor::kIptcTab);

    // For a look at the window: QV_EDITOR_SCREENSHOT=/path/shot.png
    const QString shot = qEnvironmentVariable("QV_EDITOR_SCREENSHOT");
    if (!shot.isEmpty()) {
        EXPECT_TRUE(window->GetTopLevel()->grab().save(shot));
    }
    window->Close();
    Settle();
}

TEST_F(EditorWin, ToolbarButtonsSendTheirCommandsWithTheirTooltips) {
    QVEditor* editor = Open(WriteJpeg("toolbar.jpg"));
    QVEditorWin* window = WindowOf(editor);
    ASSERT_NE(window, nullptr);
    NimbView* toolbar = window->FindSubview(FourCC("tool"));
    ASSERT_NE(toolbar, nullptr);
    struct Button {
        const char* command;
        const char* tooltip;
    };
    // The order counts: the buttons are compared by index, first in the toolbar's list and then by
    // their left edges.
    const Button expected[] = {
        {"AEsa", "Save"},     {"AEil", "Insert Last"},        {"APpr", "Previous Dia"},
        {"APne", "Next Dia"}, {"InCo", "Show Apply Menu..."}, {"SaOp", "Show Save Mode Menu..."},
    };
    std::vector<NimbButton*> buttons;
    for (NimbView* view : toolbar->GetSubviews()) {
        // The toolbar may hold other views too; they are passed over, so only buttons take part in
        // the numbering.
        if (auto* button = dynamic_cast<NimbButton*>(view)) buttons.push_back(button);
    }
    // Has to stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(buttons.size(), std::size(expected));
    for (size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(expected[i].command);
        EXPECT_EQ(buttons[i]->GetCommand(), FourCCFromTextOrZero(expected[i].command));
        EXPECT_EQ(buttons[i]->GetWidget()->toolTip(), expected[i].tooltip);
        const auto* widget = qobject_cast<QAbstractButton*>(buttons[i]->GetWidget());
        EXPECT_TRUE(widget && !widget->icon().pixmap(16, 16).isNull());  // a picture, no theme
        if (i > 0) {
            EXPECT_LT(buttons[i - 1]->GetFrame().left(), buttons[i]->GetFrame().left());
        }
    }
    window->Close();
    Settle();
}

namespace {
// Counts the images an editor is given ('Dlas') and agrees to everything.
class AssetCounter : public NimbMessageHandler {
public:
    bool HandleMessage(NimbMessage& message) override {
        // Only this query is counted. The true given to it and to all other messages keeps the
        // delegate from standing in the editor's way.
        if (message.GetCode() == QVEditor::kMsgQueryAssetSet) ++assetsSet;
        return true;
    }
    int assetsSet = 0;
};
}  // namespace

TEST_F(EditorWin, SavingOnTheWayOutNeverStepsToTheNextImage) {
    const QString first = WriteJpeg("step-1.jpg");
    const QString second = WriteJpeg("step-2.jpg");
    auto made = MakeNimb<QVAssetHandler>();
    ASSERT_EQ(made->Init(), kNoErr);
    // The handler leaves its smart pointer here and is held by an explicit Retain instead. The
    // Release near the end gives that reference back once the editor has closed.
    QVAssetHandler* handler = made.release();
    handler->Retain();
    QVAsset* a = QVAsset::GetAssetForFileCopy(NimbFile(first));
    QVAsset* b = QVAsset::GetAssetForFileCopy(NimbFile(second));
    ASSERT_TRUE(a && b);
    handler->AddAsset(a);
    handler->AddAsset(b);
    // Turns on the setting that moves on after a save. Without it the count of 0 below would prove
    // nothing.
    iManager->SetNextAfterShow(true);
    QVEditor* editor = iManager->ShowEditorFor(handler, a, true, true);
    QVEditorWin* window = WindowOf(editor);
    ASSERT_NE(window, nullptr);
    QVEntry* caption = editor->FindEntry(kCaptionField);
    ASSERT_NE(caption, nullptr);
    caption->SetText("Ferry leaving");
    editor->NoteEntryChanged(caption);

    AssetCounter delegate;
    // Installed after the editor has opened, so showing the first image isn't counted and any
    // count means a step to another one.
    QVEditor::SetEditorDelegate(&delegate);
    iQuestions.SetDefaultAnswer(NimbAlert::kAnswerYes);
    window->Close();
    Settle();
    // The delegate is a local object, so the editors' shared pointer to it is cleared before the
    // test ends, and after Settle has let late messages reach it.
    QVEditor::SetEditorDelegate(nullptr);
    EXPECT_EQ(delegate.assetsSet, 0) << "the editor went on to the next image";
    EXPECT_EQ(iManager->GetEditorCount(), 0);
    (void)handler->Release();
    // The first file has the new text, so the save did happen; the second still has its own, so
    // the edit wasn't written to the wrong image.
    EXPECT_EQ(CaptionInFile(first), "Ferry leaving");
    EXPECT_EQ(CaptionInFile(second), kCaption);
}

TEST_F(EditorWin, AStuckPreviewFollowsTheMovedWindow) {
    QVEditor* editor = Open(WriteJpeg("stick.jpg"));
    QVEditorWin* window = WindowOf(editor);
    ASSERT_NE(window, nullptr);
    (void)NimbMessage::Send(nullptr, editor, QVEditor::kMsgShowPreview);
    QVPreviewWin* preview = editor->GetPreview();
    ASSERT_NE(preview, nullptr);
    NimbCheckBox* stick = nullptr;
    // Walks the preview's view tree with its own stack until it meets the check box that sends the
    // stick command. The box is found by its command, so its place in the layout may change.
    std::vector<NimbView*> pending{preview};
    while (!pending.empty() && !stick) {
        NimbView* view = pending.back();
        pending.pop_back();
        auto* box = dynamic_cast<NimbCheckBox*>(view);
        if (box && box->GetCommand() == QVPreviewWin::kMsgStick) stick = box;
        pending.insert(pending.end(), view->GetSubviews().begin(), view->GetSubviews().end());
    }
    ASSERT_NE(stick, nullptr);
    stick->SetValue(1);
    ASSERT_TRUE(preview->IsStuck());

    // Wherever the window frame puts it, the preview keeps its place at the
    // window's right edge.
    const auto besideWindow = [&] {
        // The distance from the window's top right corner to the preview's top left one. It stays
        // the same when both move together.
        return preview->GetFrame().topLeft() - window->GetFrame().topRight();
    };
    window->MoveTo(230, 170);
    QCoreApplication::processEvents();
    // The reference is measured after a first move, when the preview has already had to follow
    // once. The next move goes 100 right and 50 up, so a preview left behind would change the
    // distance by just that much.
    const QPoint beside = besideWindow();
    EXPECT_LE(std::abs(beside.x()) + std::abs(beside.y()), 8);
    window->MoveTo(330, 120);
    QCoreApplication::processEvents();
    EXPECT_EQ(besideWindow(), beside);
    // Making the window 40 wider shifts its right edge without moving its origin, so the preview
    // has to follow a resize as well.
    window->SetSize(window->GetSize().width() + 40, window->GetSize().height());
    QCoreApplication::processEvents();
    EXPECT_EQ(besideWindow(), beside);
    window->Close();
    Settle();
}

TEST_F(EditorWin, BothWindowsPaintAfterTheAssetReplacedItsThumbnail) {
    // The mask's picture entry and the preview show the asset's thumbnail;
    // the gallery may replace it while their repaints are pending.
    QVEditor* editor = Open(WriteJpeg("replaced.jpg"));
    QVEditorWin* window = WindowOf(editor);
    ASSERT_NE(window, nullptr);
    (void)NimbMessage::Send(nullptr, editor, QVEditor::kMsgShowPreview);
    QVPreviewWin* preview = editor->GetPreview();
    ASSERT_NE(preview, nullptr);
    QVAsset* asset = editor->GetAsset();
    ASSERT_NE(asset->GetThumbnail(), nullptr);
    // Both repaints are requested before the thumbnail is swapped and no events run in between, so
    // the windows still have to paint when the old picture has been replaced.
    window->Refresh();
    preview->Refresh();
    auto replacement = MakeNimb<NimbPixMap>();
    ASSERT_TRUE(replacement->Create32(8, 8));
    asset->SetThumbnail(std::move(replacement));
    asset->SetThumbnailModified(false);
    // Grabbing makes the widget draw at once, so the painting happens here, after the swap, and
    // not at some later event.
    EXPECT_FALSE(window->GetWidget()->grab().isNull());
    EXPECT_FALSE(preview->GetWidget()->grab().isNull());
    window->Close();
    Settle();
}

TEST_F(EditorWin, CloseAllStopsWhenTheUserKeepsAnEditor) {
    struct Case {
        const char* name;
        int32_t answer;
        bool answered;
        int32_t editorsLeft;
    };
    const Case cases[] = {
        {"Cancel keeps it open", NimbAlert::kAnswerCancel, false, 1},
        {"No lets it go", NimbAlert::kAnswerNo, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVEditor* editor = Open(WriteJpeg(QString("all-%1.jpg").arg(int(&c - cases))));
        QVEditorWin* window = WindowOf(editor);
        ASSERT_NE(window, nullptr);
        // With the extra true the window answers but closes nothing: the editor is still used on
        // the next line and must still be counted after a Cancel.
        EXPECT_TRUE(NimbMessage::SendForResult(nullptr, window, QVEditorWin::kMsgCloseAll, true));
        // Sets the mark without touching a field, which is enough to bring up the question.
        editor->SetModified(true);
        iQuestions.SetDefaultAnswer(c.answer);
        iQuestions.Clear();
        // The answer tells whether closing may go on. Cancel gives false and keeps the editor; No
        // gives true, and the editor is gone after Settle.
        EXPECT_EQ(NimbMessage::SendForResult(nullptr, window, QVEditorWin::kMsgCloseAll),
                  c.answered);
        EXPECT_EQ(iQuestions.Texts().size(), 1);
        Settle();
        EXPECT_EQ(iManager->GetEditorCount(), c.editorsLeft);
        if (c.editorsLeft > 0) {
            EXPECT_TRUE(window->IsVisible());
            // Without the mark the window closes unasked. Otherwise the standing Cancel would keep
            // it open into the next case.
            editor->SetModified(false);
            window->Close();
            Settle();
        }
    }
}

TEST_F(EditorWin, ContextMenuFollowsTheEditorsState) {
    const QString first = WriteJpeg("first.jpg");
    const QString second = WriteJpeg("second.jpg");
    const QString save = "Save", revert = "Revert To Saved", saveAs = "Save as...";
    const QString open = "Open in Default Application", preview = "Show Preview";
    const QString next = "Next", previous = "Previous";

    // One image on its own: no stepping, no unsaved changes.
    QVEditor* editor = Open(first);
    QVEditorWin* window = WindowOf(editor);
    ASSERT_NE(window, nullptr);
    QStringList texts = MenuTexts(*window);
    for (const QString& text : {open, preview, saveAs}) {
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    }
    for (const QString& text : {save, revert, next, previous}) {
        EXPECT_FALSE(texts.contains(text)) << text.toStdString();
    }
    EXPECT_FALSE(texts.contains("Show in File Manager"));

    editor->SetModified(true);
    texts = MenuTexts(*window);
    EXPECT_TRUE(texts.contains(save));
    EXPECT_TRUE(texts.contains(revert));

    editor->SetMultipleFiles(true);
    texts = MenuTexts(*window);
    EXPECT_FALSE(texts.contains(saveAs)) << "several files have no single name to save as";
    // Both states are put back before closing, since a remaining mark of a change would bring up
    // the question and the default Cancel would keep the editor.
    editor->SetMultipleFiles(false);
    editor->SetModified(false);
    window->Close();
    Settle();
    ASSERT_EQ(iManager->GetEditorCount(), 0);

    // Two images in one handler: the editor steps through them.
    auto made = MakeNimb<QVAssetHandler>();
    ASSERT_EQ(made->Init(), kNoErr);
    QVAssetHandler* handler = made.release();
    handler->Retain();
    QVAsset* a = QVAsset::GetAssetForFileCopy(NimbFile(first));
    QVAsset* b = QVAsset::GetAssetForFileCopy(NimbFile(second));
    ASSERT_TRUE(a && b);
    handler->AddAsset(a);
    handler->AddAsset(b);
    // The earlier editor has been deleted, so both variables are set anew before they are used
    // again.
    editor = iManager->ShowEditorFor(handler, a, true, true);
    window = WindowOf(editor);
    ASSERT_NE(window, nullptr);
    texts = MenuTexts(*window);
    EXPECT_TRUE(texts.contains(next));
    // The editor stands on the first of the two images and still offers Previous, so the item
    // depends on there being more than one image, not on the position.
    EXPECT_TRUE(texts.contains(previous));
    window->Close();
    Settle();
    (void)handler->Release();
}

// Opening the shown picture in the desktop's program; a refusal is told,
// naming the file and why.
TEST_F(EditorWin, OpenInDefaultApplicationRefusesProgramsAndTellsARefusal) {
    RecordingShell shell;
    // Install returns the shell that was in place, and the guard puts it back even when an ASSERT
    // leaves the test early. It is declared after the recording shell and so runs before that one
    // is destroyed.
    struct ShellGuard {
        QVShell* previous;
        ~ShellGuard() { QVShell::Install(previous); }
    } guard{QVShell::Install(&shell)};
    struct Case {
        const char* name;
        bool executable;
        bool noProgram;
        bool opened;
        const char* told;  // the reason the message gives, after the file's name
    };
    const Case cases[] = {
        {"a picture opens and the editor closes", false, false, true, nullptr},
        {"an executable file is refused, the editor stays", true, false, false,
         "it would run as a program"},
        {"no program for the kind: the editor stays and says so", false, true, false,
         "the desktop has no program for files of this kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteJpeg(QString("open-%1.jpg").arg(int(&c - cases)));
        if (c.executable) {
            // Adds the owner's execute bit to the existing permissions. The content is the same
            // JPEG as in the other cases, so the bit alone brings the refusal.
            ASSERT_TRUE(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner));
        }
        shell.opened.clear();
        shell.noProgram = c.noProgram;
        iQuestions.Clear();
        QVEditor* editor = Open(path);
        QVEditorWin* window = WindowOf(editor);
        ASSERT_NE(window, nullptr);
        NimbMenu menu;
        (void)menu.InitMenu({});
        window->FillContextMenu(menu);
        NimbMenuItem* item = nullptr;
        for (int32_t i = 0; i < menu.CountItems(); ++i)
            if (menu.GetItem(i)->GetText() == "Open in Default Application") item = menu.GetItem(i);
        ASSERT_NE(item, nullptr);
        // The item's state is brought up to date and must be enabled before it is chosen.
        ASSERT_TRUE(item->UpdateEnabled());
        EXPECT_TRUE(item->Choose());
        Settle();
        // The executable file is refused before the desktop is asked, so the list stays empty; a
        // missing program is found out only by asking, so the path is there. The path is compared
        // in its canonical form, with links resolved.
        EXPECT_EQ(shell.opened, c.opened || c.noProgram
                                    ? QStringList{QFileInfo(path).canonicalFilePath()}
                                    : QStringList{});
        if (c.told) {
            ASSERT_EQ(iQuestions.Texts().size(), 1) << iQuestions.Joined();
            // Both values go into one arg call, so a percent sign in the file name can't be taken
            // for a place marker. Only the start of the message is compared, which leaves room for
            // text after the reason.
            const QString expected = QString::fromUtf8("\u201C%1\u201D could not be opened: %2")
                                         .arg(QFileInfo(path).fileName(), c.told);
            EXPECT_TRUE(iQuestions.Texts()[0].startsWith(expected)) << iQuestions.Joined();
        } else {
            EXPECT_TRUE(iQuestions.Texts().isEmpty()) << iQuestions.Joined();
        }
        if (c.opened) {
            EXPECT_EQ(iManager->GetEditorCount(), 0);
        } else {
            ASSERT_EQ(iManager->GetEditorCount(), 1);
            EXPECT_TRUE(window->IsVisible());
            ASSERT_NE(editor->GetAsset(), nullptr) << "the refused file is shown again";
            // Nothing was changed, so this closes without a question and the next case starts with
            // no editor.
            window->Close();
            Settle();
        }
    }
}
