/*
 * Keeps the user informed during long work and lets a click on Stop end it. Begin or BeginBusy
 * starts a run that at first shows only a wait cursor and blocks input through an unmapped modal
 * window. The work then calls Update, AdvanceBusy or the like often; these go through Poll, which
 * handles waiting events and reveals the dialog once the delay is over. Stop only sets iCancelled,
 * which the work sees as a false answer and must act on itself. End closes the run. The static
 * operations drive one shared instance the same way.
 */
#include "nimb/gui/FQProgressMgr.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/FQBarberView.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbProgressBar.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbWindow.h"

NIMB_DEFINE_CLASS(FQProgressMgr, NimbModule)

namespace {
// The program-wide window of the static operations.
FQProgressMgr* gGlobal = nullptr;

// False without an application object and also under a plain QCoreApplication, where widgets and
// cursors must not be touched.
bool HaveGui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// The static operations turn drawing on for the time of their call.
class DrawingOn {
public:
    explicit DrawingOn(NimbWindow* window) : iWindow(window) {
        if (iWindow) iWasOn = iWindow->SetUpdatesEnabled(true);
    }
    // Puts back the state found at the start rather than turning updates off, so a window that was
    // already drawing goes on drawing.
    ~DrawingOn() {
        if (iWindow) (void)iWindow->SetUpdatesEnabled(iWasOn);
    }
    DrawingOn(const DrawingOn&) = delete;
    DrawingOn& operator=(const DrawingOn&) = delete;

private:
    NimbWindow* iWindow;
    bool iWasOn = true;
};
}  // namespace

FQProgressMgr::FQProgressMgr() = default;

FQProgressMgr::~FQProgressMgr() { FreeMembersOnce(); }

NimbPtr<FQProgressMgr> FQProgressMgr::Create(int16_t eventIntervalSeconds,
                                             const NimbString& moduleName, uint32_t code,
                                             int32_t where) {
    NimbPtr<NimbModule> module = NimbModule::Create(moduleName, code, where);
    auto* manager = dynamic_cast<FQProgressMgr*>(module.get());
    // A module of another class is freed here by its own pointer. Otherwise ownership passes from
    // one pointer to the other, with the release keeping it from being freed twice.
    if (!manager) return nullptr;
    (void)module.release();
    NimbPtr<FQProgressMgr> result(manager);
    result->SetEventInterval(eventIntervalSeconds);
    return result;
}

NimbErr FQProgressMgr::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbModule::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs<NimbWindow>("iWindow", iWindow);
    (void)stream.ReadReferenceAs<NimbStaticText>("iActionText", iActionText);
    (void)stream.ReadReferenceAs<NimbStaticText>("iCountText", iCountText);
    (void)stream.ReadReferenceAs<NimbStaticText>("iNameText", iNameText);
    (void)stream.ReadReferenceAs<NimbButton>("iCancelBtn", iCancelBtn);
    (void)stream.ReadReferenceAs<NimbProgressBar>("iTimeBar", iTimeBar);
    (void)stream.ReadReferenceAs<NimbView>("iTimeBarTopView", iTimeBarTopView);
    (void)stream.ReadReferenceAs<FQBarberView>("iBarberView", iBarberView);
    (void)stream.ReadReferenceAs<NimbView>("iBarberViewTopView", iBarberViewTopView);
    int32_t seconds = 0;
    (void)stream.ReadInt32("iSecondsUntilWindow", seconds);
    // One check covers the reads above, whose own answers are ignored. A reference that was not
    // found may stay null, which is why each use of these views tests the pointer first.
    if (stream.GetError() != kNoErr) return stream.GetError();
    // Checked before the cast below, where a negative number would turn into a huge delay.
    if (seconds < 0 || seconds > kMaxSecondsUntilWindow) return kErrCorrupt;
    iShowDelay = uint32_t(seconds) * kTicksPerSecond;
    return kNoErr;
}

NimbErr FQProgressMgr::Start() {
    const NimbErr err = NimbModule::Start();
    if (err != kNoErr) return err;
    // The Stop button's command climbs from the window to its module.
    if (iWindow) iWindow->SetNextHandler(this);
    if (iTimeBarTopView) iTimeBarTopView->Hide();
    // No run is under way yet, so a poll made before Begin answers false. ClearCancelled lifts
    // this when a run starts.
    iCancelled = true;
    iShown = false;
    iRevealed = false;
    iStartTick = iLastEventTick = iLastUpdateTick = iLastBarberTick = 0;
    iEventInterval = iUpdateInterval = 0;
    iManualShow = false;
    return kNoErr;
}

void FQProgressMgr::FreeMembers() {
    // A run still open is closed while the window can still be reached. The dummy and cursor calls
    // below then find nothing left to do.
    if (iShown) End();
    if (gGlobal == this) gGlobal = nullptr;
    EndDummyLoop(false);
    RestoreCursor();
    if (iWindow) iWindow->SetNextHandler(nullptr);
    NimbModule::FreeMembers();
}

bool FQProgressMgr::HandleMessage(NimbMessage& message) {
    if (message.GetCode() != kCmdStop) return NimbModule::HandleMessage(message);
    // Asking whether Stop is enabled must not press it.
    if (message.IsEnableQuery()) return true;
    if (iCancelBtn) iCancelBtn->Hide();
    iCancelled = true;
    return true;
}

void FQProgressMgr::ClearCancelled() {
    iCancelled = false;
    // A Stop hid the button; a run that may be stopped again shows it.
    if (iCancelBtn) iCancelBtn->Show();
}

void FQProgressMgr::SetShowDelay(int32_t seconds) {
    iShowDelay = uint32_t(std::clamp(seconds, 0, kMaxSecondsUntilWindow)) * kTicksPerSecond;
}

void FQProgressMgr::SetEventInterval(int16_t seconds) {
    // The interval is a minimum gap between two rounds of event handling in Poll. With 0, events
    // are handled as soon as the tick count has moved on.
    iEventInterval = uint32_t(std::max<int16_t>(seconds, 0)) * kTicksPerSecond;
}

void FQProgressMgr::Begin(const NimbWString& title, const NimbWString& text) {
    // Must come before Show: it reads iShown to tell a new run from the next part of a running
    // one.
    PrepareBar();
    if (!iShown) {
        Show(title, text);
        return;
    }
    // A title of "?" keeps the one already on the window, but only during a run; Show sets
    // whatever title it is given.
    if (title != QLatin1String("?") && iWindow) iWindow->SetTitle(NimbLocalizer::Localize(title));
    SetTitleText(text);
}

void FQProgressMgr::BeginBusy(const NimbWString& title, const NimbWString& text) {
    PrepareBusy();
    if (!iShown) {
        Show(title, text);
        return;
    }
    if (title != QLatin1String("?") && iWindow) iWindow->SetTitle(NimbLocalizer::Localize(title));
    SetTitleText(text);
}

void FQProgressMgr::PrepareBar() {
    if (iBarberViewTopView) iBarberViewTopView->Hide();
    if (iTimeBarTopView) iTimeBarTopView->Show();
    SetFraction(0);
    if (iWindow) iWindow->Refresh();
    // A Stop pressed during a run stays pressed when the operation begins its
    // next part: only a new run clears it.
    if (!iShown) ClearCancelled();
}

void FQProgressMgr::PrepareBusy() {
    if (iTimeBarTopView) iTimeBarTopView->Hide();
    if (iBarberViewTopView) iBarberViewTopView->Show();
    if (iWindow) iWindow->Refresh();
    if (!iShown) ClearCancelled();
    // The count of -1 stands for no number and leaves the count text blank.
    SetTexts({}, -1, 0);
}

void FQProgressMgr::Show(const NimbWString& title, const NimbWString& text) {
    // The delay before the dialog appears is measured from here. Nothing is revealed yet; that is
    // left to a later Poll.
    iStartTick = NimbSystem::GetTicks();
    iShown = true;
    ClearCancelled();
    if (iWindow) iWindow->SetTitle(NimbLocalizer::Localize(title));
    SetTitleText(text);
    SetTexts({}, -1, 0);
    if (HaveGui()) {
        // Until the dialog shows, this window is the only one that takes
        // input. It is modal without ever being mapped: a window manager
        // would otherwise list it, and may place it on the screen.
        auto* dummy = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        dummy->setObjectName(QStringLiteral("Dummy"));
        dummy->setWindowTitle(QStringLiteral("Dummy"));
        dummy->setGeometry(kDummyPosition, kDummyPosition, kDummySide, kDummySide);
        // This and the modality have to be set before show(), since Qt applies them when the
        // window is shown.
        dummy->setAttribute(Qt::WA_DontShowOnScreen);
        dummy->setWindowModality(Qt::ApplicationModal);
        dummy->show();
        iDummyWindow = dummy;
    }
    ShowWatchCursor();
}

void FQProgressMgr::ProcessEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool FQProgressMgr::Poll(uint32_t* outNow) {
    const uint32_t now = NimbSystem::GetTicks();
    if (outNow) *outNow = now;
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFFE to 5 it gives
    // 7.
    if (now - iLastEventTick > iEventInterval) {
        ProcessEvents();  // where a click on Stop arrives
        iLastEventTick = now;
    }
    if (!iRevealed && iShown) {
        // With a delay of 0 this holds at the first poll. With iManualShow set, time alone never
        // reveals the dialog.
        if (!iManualShow && now - iStartTick >= iShowDelay)
            RevealDialog();
        else
            AnimateCursor();
    }
    // Tells the callers whether there is a visible dialog worth updating.
    return iRevealed;
}

void FQProgressMgr::EndDummyLoop(bool handBackActivation) {
    if (!iDummyWindow) return;
    delete iDummyWindow.data();
    // If one of the program's windows already has the focus, there is nothing to hand back.
    if (!handBackActivation || QGuiApplication::focusWindow()) return;
    // While the dummy was modal, the window system's activation of a window
    // it blocked (the window in front again once a question closed) was
    // passed on to the dummy, which is never mapped and so never took it:
    // the window manager shows the window in front as the active one, but
    // no key reaches it until a click. It is asked for once more.
    NimbWindow* front = NimbWindow::GetFrontWindow();
    if (QWidget* top = front ? front->GetTopLevel() : nullptr) top->activateWindow();
}

void FQProgressMgr::RevealDialog() {
    if (iRevealed) return;
    if (iCancelBtn && !iCancelled) iCancelBtn->Show();
    // The dialog takes over: it is activated itself.
    EndDummyLoop(false);
    RestoreCursor();
    if (iWindow) {
        // Set while the window is still hidden, because Qt ignores a change of modality on a
        // visible window until it is shown again. HideDialog likewise resets it after hiding.
        if (QWidget* widget = iWindow->GetWidget()) widget->setWindowModality(Qt::ApplicationModal);
        iWindow->Show();
        iWindow->BringToFront();
    }
    iRevealed = true;
}

void FQProgressMgr::HideDialog() {
    if (iWindow) {
        iWindow->Hide();
        if (QWidget* widget = iWindow->GetWidget()) widget->setWindowModality(Qt::NonModal);
    }
    iRevealed = false;
}

void FQProgressMgr::End() {
    if (iRevealed) {
        HideDialog();
    } else if (iShown) {
        // The dialog never appeared, so the dummy and the wait cursor are still in place. In the
        // other branch RevealDialog has removed both.
        EndDummyLoop(true);
        RestoreCursor();
    }
    // The next Begin now counts as a new run and clears a Stop. iCancelled itself is left alone,
    // so the caller can still ask after End whether the run was stopped.
    iShown = false;
}

bool FQProgressMgr::Update(const NimbWString& itemText, int32_t count, double fraction) {
    uint32_t now = 0;
    (void)Poll(&now);
    // The final 1.0 skips the interval, or the bar could stay short of full when the last updates
    // come close together.
    if (fraction == 1.0 || now - iLastUpdateTick > iUpdateInterval) {
        SetTexts(itemText, count, fraction);
        iLastUpdateTick = now;
    }
    return !iCancelled;
}

bool FQProgressMgr::UpdateFraction(double fraction) {
    if (Poll()) SetFraction(fraction);
    return !iCancelled;
}

bool FQProgressMgr::AdvanceBusy() {
    uint32_t now = 0;
    // Poll stands first so that it runs on every call, even while the dialog is hidden. The pole
    // moves only when the dialog is visible and more than kBarberTicks have passed.
    if (Poll(&now) && now - iLastBarberTick > kBarberTicks) {
        if (iBarberView) iBarberView->Step();
        iLastBarberTick = now;
    }
    return !iCancelled;
}

bool FQProgressMgr::CheckCancel() {
    (void)Poll();
    return !iCancelled;
}

void FQProgressMgr::SetRange(int32_t maximum, int32_t value) {
    iMaximum = maximum;
    iValue = value;
    // Shows what is left: a maximum of 10 and a value of 3 give the count 7 and the fraction 0.3.
    // The subtraction is done in 64 bits because two int32_t values far apart could overflow.
    SetCountText(int32_t(int64_t(maximum) - value));
    // A maximum of 0 leaves the bar as it was instead of dividing by zero.
    if (maximum != 0) SetFraction(double(value) / double(maximum));
}

void FQProgressMgr::SetValue(int32_t value) {
    SetRange(iMaximum, value);
    (void)Poll();
}

void FQProgressMgr::SetTitleText(const NimbWString& text) {
    const NimbWString shown = NimbLocalizer::Localize(text);
    // Compared after localizing, since the view holds the localized text. Setting only a changed
    // text spares needless redrawing in a tight loop.
    if (iActionText && iActionText->GetText() != shown) iActionText->SetText(shown);
}

void FQProgressMgr::SetItemText(const NimbWString& text) {
    if (iNameText && iNameText->GetText() != text) iNameText->SetText(text);
}

void FQProgressMgr::SetCountText(int32_t count) {
    const NimbWString text = count == -1 ? NimbWString() : QString::number(count);
    if (iCountText && iCountText->GetText() != text) iCountText->SetText(text);
}

void FQProgressMgr::SetFraction(double fraction) {
    if (iTimeBar) iTimeBar->SetFraction(fraction);
}

void FQProgressMgr::SetTexts(const NimbWString& itemText, int32_t count, double fraction) {
    SetItemText(itemText);
    SetCountText(count);
    SetFraction(fraction);
}

void FQProgressMgr::ShowWatchCursor() {
    // Qt stacks override cursors, and each one set needs its own restore. The flag keeps this
    // manager to a single entry, however often either method is called.
    if (iCursorSet || !HaveGui()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    iCursorSet = true;
}

void FQProgressMgr::RestoreCursor() {
    if (!iCursorSet) return;
    if (HaveGui()) QApplication::restoreOverrideCursor();
    iCursorSet = false;
}

// ---- The program-wide window ----

void FQProgressMgr::BeginGlobal(const NimbWString& title) {
    if (!gGlobal) {
        // The bare pointer owns the manager until EndGlobal disposes of it. Calls do not nest: a
        // second BeginGlobal reuses the same window, and one EndGlobal closes it.
        gGlobal = Create(1).release();
        if (!gGlobal) return;
        // The dialog may appear at the first poll, but Begin does not poll, so it stays hidden
        // until one of the operations below is called.
        gGlobal->SetShowDelay(0);
    }
    DrawingOn drawing(gGlobal->GetWindow());
    gGlobal->Begin(NimbLocalizer::Localize(title), {});
}

void FQProgressMgr::SetGlobalActionText(const NimbWString& text) {
    if (!gGlobal) return;
    DrawingOn drawing(gGlobal->GetWindow());
    // The text goes in before the poll, so a dialog revealed by that poll already shows it.
    gGlobal->SetTitleText(text);
    (void)gGlobal->Poll();
}

void FQProgressMgr::SetGlobalItemText(const NimbWString& text) {
    if (!gGlobal) return;
    DrawingOn drawing(gGlobal->GetWindow());
    gGlobal->SetItemText(text);
    (void)gGlobal->Poll();
}

void FQProgressMgr::SetGlobalFraction(double fraction) {
    if (!gGlobal) return;
    DrawingOn drawing(gGlobal->GetWindow());
    (void)gGlobal->UpdateFraction(fraction);
}

void FQProgressMgr::EndGlobal() {
    if (!gGlobal) return;
    FQProgressMgr* manager = gGlobal;
    // Cleared first, so that a static operation reached while the manager closes finds no window
    // and does nothing.
    gGlobal = nullptr;
    manager->End();
    manager->Dispose();
}
