/*
 * Windows are views whose widget is a top-level NimbWindowWidget, with the subviews in its content
 * widget. One shared list holds the windows from construction to destruction; showing or
 * activating a window moves it to the list's head, and GetFrontWindow reads the front window from
 * that order. A modal run goes through the widget's loop, or through an answerer function when one
 * is set, and iRunningModal decides what OK, Cancel and Close do meanwhile. The frame can be kept
 * in the preferences under iPrefKey and is fitted to the present screens when read back.
 */
#include "nimb/gui/NimbWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <algorithm>

#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbViewWidget.h"
#include "nimb/gui/NimbWindowWidget.h"

NIMB_DEFINE_CLASS(NimbWindow, NimbView)

namespace {
// Every live window, frontmost first.
std::vector<NimbWindow*>& Windows() {
    // Made at the first call, so a window constructed during static initialisation already finds
    // the list.
    static std::vector<NimbWindow*> windows;
    return windows;
}

NimbWindow::ModalAnswerer& Answerer() {
    static NimbWindow::ModalAnswerer answerer;
    return answerer;
}
}  // namespace

NimbWindow::NimbWindow() {
    // A new window starts hidden and last in the list, behind those that were there before it.
    iVisible = false;
    Windows().push_back(this);
}

NimbWindow::~NimbWindow() {
    // Must run here: once the base destructor has begun, virtual calls no longer reach this
    // class's overrides.
    FreeMembersOnce();
    auto& windows = Windows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

QWidget* NimbWindow::MakeWidget() {
    auto* widget = new NimbWindowWidget(this);
    // The content widget maps to this window too, so FromWidget finds the window from either
    // widget.
    RegisterWidget(widget->GetContent());
    return widget;
}

NimbWindowWidget* NimbWindow::GetWindowWidget() {
    // The cast relies on MakeWidget: an override in a derived class must also make a
    // NimbWindowWidget.
    return static_cast<NimbWindowWidget*>(GetWidget());
}

QWidget* NimbWindow::GetTopLevel() { return GetWindowWidget(); }

QWidget* NimbWindow::GetContainerWidget() {
    NimbWindowWidget* widget = GetWindowWidget();
    return widget ? widget->GetContent() : nullptr;
}

NimbErr NimbWindow::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbView::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)ReadOptionalBool(stream, "iModal", iModal);
    (void)ReadOptionalBool(stream, "iHasMenuBar", iHasMenuBar);
    (void)ReadOptionalString(stream, "iPrefKey", iPrefKey);
    (void)ReadOptionalCode(stream, "iFocusView", iFocusView);
    (void)ReadOptionalBool(stream, "iFloating", iFloating);
    // The optional reads above drop their results, so the stream's error is asked once for all of
    // them, before the window flags change.
    if (stream.GetError() != kNoErr) return stream.GetError();
    // Modal wins when both members are true, though iFloating stays set and still keeps the window
    // out of GetFrontWindow. Qt hides a widget whose window flags change, so this belongs before
    // the window is shown.
    if (iModal)
        GetWindowWidget()->setWindowFlags(Qt::Dialog);
    else if (iFloating)
        GetWindowWidget()->setWindowFlags(Qt::Tool);
    return kNoErr;
}

NimbErr NimbWindow::FinishCreate() {
    NimbErr err = NimbView::FinishCreate();
    if (err == kNoErr && iHasMenuBar && NimbMenuBar::GetMenuBar())
        SetMenuBar(NimbMenuBar::GetMenuBar());
    return err;
}

void NimbWindow::FreeMembers() {
    // The modal run ends first, while the widget is still attached. The widget then forgets the
    // window before the base class frees the view.
    if (iRunningModal) EndModal(kResultCancel);
    if (iMenuBar) iMenuBar->Detach(this);
    iMenuBar = nullptr;
    if (auto* widget = static_cast<NimbWindowWidget*>(PeekWidget())) widget->Detach();
    NimbView::FreeMembers();
}

bool NimbWindow::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kCmdOK:
        case kCmdCancel:
            // Outside a modal run, OK and Cancel mean nothing to the window itself and take the
            // view's usual way. An enable query is answered with true but must not end the run.
            if (!iRunningModal) return NimbView::HandleMessage(message);
            if (!message.IsEnableQuery())
                EndModal(message.GetCode() == kCmdOK ? kResultOK : kResultCancel);
            return true;
        case kCmdClose:
            if (!message.IsEnableQuery()) Close();
            return true;
        default:
            return NimbView::HandleMessage(message);
    }
}

void NimbWindow::SetFrame(const QRect& frame) {
    // An empty frame only moves the window: (40, 60, 0, 0) puts a 300 by 200 window at 40, 60 and
    // keeps its size.
    QWidget* widget = GetWidget();
    if (!widget) return;
    // The frame is the inside of the window, as GetFrame answers it: moving
    // by the outer corner would shift the window down by its title bar at
    // every size change.
    if (frame.isEmpty())
        widget->setGeometry(QRect(frame.topLeft(), widget->size()));
    else
        widget->setGeometry(frame);
}

void NimbWindow::SetVisible(bool visible) {
    iVisible = visible;
    QWidget* widget = GetWidget();
    if (!widget) return;
    if (!visible) {
        widget->hide();
        return;
    }
    // Shown first, because BringToFront raises and activates only a visible widget.
    widget->show();
    BringToFront();
    if (iFocusView)
        if (NimbView* view = FindSubview(iFocusView)) view->Focus();
}

bool NimbWindow::IsVisible() { return GetWidget() && GetWidget()->isVisible(); }

void NimbWindow::SetTitle(const NimbWString& title) {
    NimbView::SetTitle(title);
    if (QWidget* widget = GetWidget()) widget->setWindowTitle(title);
}

void NimbWindow::Close() {
    if (iRunningModal)
        EndModal(kResultCancel);
    else
        SetVisible(false);
}

// ---------------------------------------------------------------- modal runs

void NimbWindow::SetModalAnswerer(ModalAnswerer answerer) { Answerer() = std::move(answerer); }

int32_t NimbWindow::RunModal() {
    if (iRunningModal) return kResultCancel;  // a window runs one modal loop at a time
    // With an answerer no loop runs and nothing is shown here; its return value is the result,
    // unchanged.
    if (Answerer()) {
        iRunningModal = true;
        const int32_t result = Answerer()(*this);
        iRunningModal = false;
        return result;
    }
    // The pointer turns null when the widget is destroyed, so the test after the loop reads a
    // local and no member of a window that may be gone.
    QPointer<NimbWindowWidget> widget = GetWindowWidget();
    if (!widget) return kResultCancel;
    iRunningModal = true;
    if (iFocusView)
        if (NimbView* view = FindSubview(iFocusView)) view->Focus();
    BringToFront();
    const int result = widget->RunModal();
    // The window may have been freed by what ran inside the loop.
    if (!widget) return kResultCancel;
    iRunningModal = false;
    return result == kResultOK ? kResultOK : (result == 0 ? kResultCancel : result);
}

void NimbWindow::EndModal(int32_t result) {
    if (!iRunningModal) return;
    // The result is dropped here, since RunModal answers what the answerer returns. Without an
    // answerer the flag stays set until the widget's loop has returned to RunModal.
    if (Answerer()) {
        iRunningModal = false;
        return;
    }
    if (NimbWindowWidget* widget = GetWindowWidget()) widget->EndModal(result);
}

// ---------------------------------------------------------------- preferences

namespace {
// The frame moved (and shrunk when bigger) into the available area of its
// screen, or of the nearest screen when it lies on none.
QRect ClampToScreens(const QRect& frame) {
    // Screens can be asked for only when a GUI application exists.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return frame;
    // The screen the window was on, else the one nearest to it: a place on a
    // screen that is gone comes back onto one that is there.
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) {
        // Minus one means no candidate yet, as a squared distance is never negative. The 64-bit
        // products matter: 50000 squared is already beyond 32 bits.
        int64_t best = -1;
        for (const QScreen* candidate : QGuiApplication::screens()) {
            const QPoint away = candidate->availableGeometry().center() - frame.center();
            const int64_t distance = int64_t(away.x()) * away.x() + int64_t(away.y()) * away.y();
            if (best < 0 || distance < best) {
                best = distance;
                screen = candidate;
            }
        }
    }
    if (!screen) return frame;
    const QRect area = screen->availableGeometry();
    if (area.isEmpty()) return frame;
    QRect clamped(frame.topLeft(), QSize(std::min(frame.width(), area.width()),
                                         std::min(frame.height(), area.height())));
    // QRect's right() is left + width - 1, hence the + 1. On an area from 0 to 1919, a frame 800
    // wide at 1500 moves to 1920 - 800 = 1120. The size was cut first, so the upper bound never
    // falls below the lower one, which std::clamp requires.
    clamped.moveLeft(std::clamp(clamped.left(), area.left(), area.right() + 1 - clamped.width()));
    clamped.moveTop(std::clamp(clamped.top(), area.top(), area.bottom() + 1 - clamped.height()));
    return clamped;
}
}  // namespace

void NimbWindow::ReadPrefs() {
    NimbApplication* app = NimbApplication::GetApplication();
    if (iPrefKey.empty() || !app) return;
    NimbPrefSpace* prefs = app->GetPrefSpace();
    const NimbString x = iPrefKey + "_X", y = iPrefKey + "_Y", w = iPrefKey + "_W",
                     h = iPrefKey + "_H";
    // All four values or none: with one missing, the window keeps its present frame.
    if (!prefs || !prefs->HasKey(x) || !prefs->HasKey(y) || !prefs->HasKey(w) || !prefs->HasKey(h))
        return;
    const QRect frame(prefs->GetInt(x), prefs->GetInt(y), prefs->GetInt(w), prefs->GetInt(h));
    // A stored size from a broken file is not used.
    if (frame.width() <= 0 || frame.height() <= 0 || frame.width() > kMaxSide ||
        frame.height() > kMaxSide)
        return;
    SetFrame(ClampToScreens(frame));
}

void NimbWindow::WritePrefs() {
    NimbApplication* app = NimbApplication::GetApplication();
    if (iPrefKey.empty() || !app) return;
    NimbPrefSpace* prefs = app->GetPrefSpace();
    if (!prefs) return;
    const QRect frame = GetFrame();
    prefs->SetInt(iPrefKey + "_X", frame.x());
    prefs->SetInt(iPrefKey + "_Y", frame.y());
    prefs->SetInt(iPrefKey + "_W", frame.width());
    prefs->SetInt(iPrefKey + "_H", frame.height());
}

// ---------------------------------------------------------------- menu bar

void NimbWindow::SetMenuBar(NimbMenuBar* menuBar) {
    if (iMenuBar == menuBar) return;
    if (iMenuBar) iMenuBar->Detach(this);
    iMenuBar = menuBar;
    if (!iMenuBar) return;
    NimbWindowWidget* widget = GetWindowWidget();
    // Asked before the bar is fetched, so that the window grows for its first bar only and not
    // again when bars are swapped.
    const bool firstBar = !widget->HasMenuBar();
    QMenuBar* bar = widget->GetMenuBar();
    iMenuBar->Attach(this, bar);
    // The views' places count from below the bar: a window not yet shown
    // grows by the bar, or the bar would push its lowest views (the buttons
    // of a dialog) out at the bottom.
    if (!firstBar || widget->isVisible()) return;
    // Measured after Attach and at the window's width, since a narrow bar may wrap into more rows.
    // A 400 by 300 window with a bar 22 high becomes 400 by 322.
    const int barHeight = bar->hasHeightForWidth() ? bar->heightForWidth(widget->width()) : -1;
    widget->resize(widget->width(),
                   widget->height() + (barHeight > 0 ? barHeight : bar->sizeHint().height()));
}

// ---------------------------------------------------------------- front window

NimbWindow* NimbWindow::GetFrontWindow() {
    // IsFreed is tested first because IsVisible goes through GetWidget, which makes a widget on
    // demand.
    for (NimbWindow* window : Windows())
        if (!window->IsFreed() && !window->iFloating && window->IsVisible()) return window;
    return nullptr;
}

std::vector<NimbWindow*> NimbWindow::GetWindows() {
    // A copy, so the caller may open or reorder windows while walking it. Freed windows stay in
    // the shared list until their destructor runs and are left out here.
    std::vector<NimbWindow*> live;
    for (NimbWindow* window : Windows())
        if (!window->IsFreed()) live.push_back(window);
    return live;
}

void NimbWindow::BringToFront() {
    auto& windows = Windows();
    auto it = std::find(windows.begin(), windows.end(), this);
    // Moves this window to the head and keeps the order of the others: A B C becomes C A B for C.
    if (it != windows.end()) std::rotate(windows.begin(), it, it + 1);
    if (QWidget* widget = GetWidget(); widget && widget->isVisible()) {
        widget->raise();
        widget->activateWindow();
    }
}

void NimbWindow::Activated() {
    auto& windows = Windows();
    auto it = std::find(windows.begin(), windows.end(), this);
    if (it != windows.end()) std::rotate(windows.begin(), it, it + 1);
    NimbApplication* app = NimbApplication::GetApplication();
    if (!app) return;
    NimbView* focused = NimbView::FromWidget(QApplication::focusWidget());
    // When the focus lies in another window or in no view, the window itself becomes the target,
    // so menu commands do not start in a different window.
    app->SetTarget(focused && focused->GetWindow() == this ? focused : this);
}
