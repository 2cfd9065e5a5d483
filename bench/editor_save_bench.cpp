// A user's save of many pictures through the caption editor, after the
// program's start with its Exif and XMP plug-ins (bench/BenchApp.h), offscreen:
//
//   editor_save_bench --multi-save DIR TEXT        the folder opened as a gallery,
//       Edit > Select All, Return (one editor for all the pictures), the
//       caption's insert mode set to Replace and TEXT put into it, File >
//       Save and Yes to the confirmation
//   editor_save_bench --batch-insert DIR NAME      the folder opened as a gallery,
//       Edit > Select All, the stored description NAME chosen in the gallery's
//       context menu, and Yes to "Insert?"
//
// Every step is the command's own: the menu items' actions are triggered and
// the Return key is sent to the gallery window, so the messages go down the
// program's handler chain as a user's do. The questions get Yes; any other
// alert (the report of pictures not saved) fails the run. The user then
// quits (File > Exit: the editors and the gallery close). Prints
// "command_ms_per_file=X": from the command (Save, the description chosen)
// until its run is over and every picture and folder is on disk, per picture,
// and "rest_ms=X": from the command's return until its posted messages are
// delivered and the freed memory is given back.
// The benchmarks time the whole process. Just before the command (the
// multi-picture save's editor open), at its question and at rest after its
// run (the freed memory given back) it prints the live heap, the resident
// size and its peak so far ("before_heap_kb=", "before_rss_kb=",
// "before_peak_kb=", "question_...", "after_..."): what the run keeps apart
// from what the allocator holds.

#include <malloc.h>

#include <QApplication>
#include <QKeyEvent>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/QVApp.h"
#include "assets/QVAssetHandler.h"
#include "bench/BenchApp.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "foundation/QVFreedMemory.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryWin.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbFile.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbView.h"
#include "nimb/gui/NimbWindow.h"

namespace {

constexpr int32_t kCaptionField = 1;
// How long a window may take to become the active one.
constexpr int kActivateWaitMs = 5000;
// How long the give-back of the freed memory may wait for the event loop.
constexpr int kGiveBackWaitMs = 5000;

using Clock = std::chrono::steady_clock;

int gQuestions = 0;
int gOtherAlerts = 0;

// A line of the process's memory at a moment of the run: the live heap
// (what the allocator has handed out and not had back, mallinfo2) apart from
// the resident size (what the system counts, which keeps what the allocator
// holds on to) and the peak resident size so far.
void PrintMemory(const char* moment) {
    const struct mallinfo2 heap = mallinfo2();
    long rss = -1;
    long peak = -1;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
    }
    std::printf("%s_heap_kb=%zu\n%s_rss_kb=%ld\n%s_peak_kb=%ld\n", moment,
                (heap.uordblks + heap.hblkhd) / 1024, moment, rss, moment, peak);
}

// The user answers Yes to the command's question; anything else is a fault
// of the run.
int32_t AnswerYes(const NimbAlert::Request& request) {
    if (request.kind == NimbAlert::Kind::kAsk) {
        ++gQuestions;
        PrintMemory("question");
        return request.buttons == NimbAlert::kButtonsOK ||
                       request.buttons == NimbAlert::kButtonsOKCancel
                   ? NimbAlert::kAnswerOK
                   : NimbAlert::kAnswerYes;
    }
    ++gOtherAlerts;
    std::fprintf(stderr, "alert: %s\n", qPrintable(request.text));
    return NimbAlert::DismissedAnswer(request.buttons);
}

// Posted messages and window events, as the run loop delivers them between
// a user's actions.
void Deliver() {
    QCoreApplication::processEvents();
    if (NimbApplication* app = NimbApplication::GetApplication())
        (void)app->DeliverPostedMessages();
    QCoreApplication::processEvents();
}

// The window in front and active, as a click on it makes it: the commands
// go down the chain from its focus.
bool Activate(NimbWindow& window) {
    QWidget* top = window.GetTopLevel();
    if (!top) return false;
    window.BringToFront();
    top->activateWindow();
    const auto until = Clock::now() + std::chrono::milliseconds(kActivateWaitMs);
    while (QApplication::activeWindow() != top && Clock::now() < until) {
        Deliver();
        QThread::msleep(1);
    }
    Deliver();
    return QApplication::activeWindow() == top;
}

// The menu bar's item of the command, in whichever menu it is.
NimbMenuItem* FindInMenus(const NimbMenu& menu, uint32_t command) {
    for (int32_t i = 0; i < menu.CountItems(); ++i) {
        NimbMenuItem* item = menu.GetItem(i);
        if (!item) continue;
        if (item->GetCommand() == command && !item->GetSubmenu()) return item;
        if (const NimbMenu* submenu = item->GetSubmenu())
            if (NimbMenuItem* found = FindInMenus(*submenu, command)) return found;
    }
    return nullptr;
}

// The menu bar's command chosen as a click on it chooses it.
bool ChooseFromMenuBar(uint32_t command, const char* what) {
    NimbMenuBar* bar = NimbMenuBar::GetMenuBar();
    NimbMenuItem* item = bar ? FindInMenus(*bar, command) : nullptr;
    if (!item || !item->GetAction()) {
        std::fprintf(stderr, "no menu item %s\n", what);
        return false;
    }
    item->GetAction()->trigger();
    if (!item->GetLastAnswer()) {
        std::fprintf(stderr, "%s was not taken\n", what);
        return false;
    }
    return true;
}

// The gallery of the folder with all its pictures selected (so marked).
QVGallery* OpenAllSelected(const QString& dir, int32_t& outPictures) {
    QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(dir));
    if (!gallery || !gallery->GetGalleryWindow() || !gallery->GetAssetHandler()) {
        std::fprintf(stderr, "the folder did not open as a gallery\n");
        return nullptr;
    }
    Deliver();
    if (!Activate(*gallery->GetGalleryWindow())) {
        std::fprintf(stderr, "the gallery window did not become active\n");
        return nullptr;
    }
    if (!ChooseFromMenuBar(NimbView::kCmdSelectAll, "Edit > Select All")) return nullptr;
    outPictures = gallery->GetAssetHandler()->GetMarkedCount();
    if (outPictures != gallery->GetAssetHandler()->GetCount() || outPictures == 0) {
        std::fprintf(stderr, "%d of %d pictures selected\n", outPictures,
                     gallery->GetAssetHandler()->GetCount());
        return nullptr;
    }
    return gallery;
}

// Return in the gallery, the caption set to replace what each picture
// holds, the text put in, File > Save; answers the time the save took.
bool MultiSave(QVGallery& gallery, const QString& text, Clock::duration& outTook) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(gallery.GetGalleryWindow()->GetTopLevel(), &press);
    QApplication::sendEvent(gallery.GetGalleryWindow()->GetTopLevel(), &release);
    Deliver();
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    QVEditor* editor = editors ? editors->GetFrontEditor() : nullptr;
    if (!editor || !editor->IsMultipleFiles() || !editor->GetEditorWindow()) {
        std::fprintf(stderr, "Return opened no editor for the pictures\n");
        return false;
    }
    QVEntry* caption = editor->FindEntry(kCaptionField);
    if (!caption) {
        std::fprintf(stderr, "the editor has no caption field\n");
        return false;
    }
    // The pictures carry a caption: only Replace puts the new one in.
    caption->SetInsertMode(QVClipboard::kModeReplace);
    caption->SetText(text);
    if (!Activate(*editor->GetEditorWindow())) {
        std::fprintf(stderr, "the editor window did not become active\n");
        return false;
    }
    PrintMemory("before");
    const Clock::time_point start = Clock::now();
    if (!ChooseFromMenuBar(QVEditor::kMsgSave, "File > Save")) return false;
    outTook = Clock::now() - start;
    // A save that went through leaves nothing to save.
    if (editor->IsModified()) {
        std::fprintf(stderr, "the editor still has changes after Save\n");
        return false;
    }
    return true;
}

// The stored description chosen in the gallery's context menu; answers the
// time the insert took.
bool BatchInsert(QVGallery& gallery, const QString& name, Clock::duration& outTook) {
    NimbMenu menu;
    (void)menu.InitMenu({});
    gallery.BuildContextMenu(menu);
    menu.UpdateEnabling();
    NimbMenuItem* chosen = nullptr;
    for (int32_t i = 0; i < menu.CountItems() && !chosen; ++i)
        if (NimbMenuItem* item = menu.GetItem(i); item &&
                                                  item->GetCommand() == QVClipboardMgr::kMsgClip &&
                                                  item->GetText().startsWith(name))
            chosen = item;
    if (!chosen || !chosen->GetAction()) {
        std::fprintf(stderr, "the context menu lists no description %s\n", qPrintable(name));
        return false;
    }
    PrintMemory("before");
    const Clock::time_point start = Clock::now();
    chosen->GetAction()->trigger();
    outTook = Clock::now() - start;
    menu.FreeMembersOnce();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc != 4 || (mode != "--multi-save" && mode != "--batch-insert")) {
        std::fprintf(stderr, "usage: see the head of editor_save_bench.cpp\n");
        return 2;
    }
    BenchApp app(argc, argv);
    if (!app.IsReady()) return 1;
    NimbAlert::SetAnswerer(AnswerYes);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    const QString argument = QString::fromLocal8Bit(argv[3]);
    int32_t pictures = 0;
    QVGallery* gallery = OpenAllSelected(dir, pictures);
    if (!gallery) return 1;
    Clock::duration took{};
    const bool done = mode == "--multi-save" ? MultiSave(*gallery, argument, took)
                                             : BatchInsert(*gallery, argument, took);
    // At rest after the run: its posted messages delivered, the freed
    // memory given back (after the command, from the event loop), the
    // gallery and (for the multi-picture save) the editor still open, as the
    // user sees them.
    const Clock::time_point returned = Clock::now();
    Deliver();
    const auto until = Clock::now() + std::chrono::milliseconds(kGiveBackWaitMs);
    while (QVFreedMemory::IsGiveBackPending() && Clock::now() < until) {
        QThread::msleep(1);
        Deliver();
    }
    if (QVFreedMemory::IsGiveBackPending()) {
        std::fprintf(stderr, "the freed memory was not given back after the run\n");
        return 1;
    }
    const Clock::duration settled = Clock::now() - returned;
    PrintMemory("after");
    if (!done || !ChooseFromMenuBar(QVApp::kMsgQuit, "File > Exit")) return 1;
    if (gQuestions != 1 || gOtherAlerts != 0) {
        std::fprintf(stderr, "%d questions and %d other alerts (one question expected)\n",
                     gQuestions, gOtherAlerts);
        return 1;
    }
    std::printf("command_ms_per_file=%.2f\nrest_ms=%.1f\n",
                std::chrono::duration<double, std::milli>(took).count() / double(pictures),
                std::chrono::duration<double, std::milli>(settled).count());
    return 0;
}
