#pragma once
// Progress of a long operation that runs on the user-interface thread. The
// operation calls the manager between its steps; the manager processes
// pending events at most once per event interval (only its own window takes
// input meanwhile), shows its dialog only once the operation has lasted the
// show delay, redraws its texts at most once per update interval, and tells
// the operation when the user pressed Stop.
//
// Built from the object resource "ProgressMgr" 'Prog' with Create; the caller
// owns the manager and deletes it after End. Times are ticks of 1/60 s
// (NimbSystem::GetTicks).

#include <QPointer>

#include "nimb/NimbModule.h"

class FQBarberView;
class NimbButton;
class NimbProgressBar;
class NimbStaticText;
class NimbView;
class NimbWindow;
class QWidget;

class FQProgressMgr : public NimbModule {
    NIMB_DECLARE_CLASS(FQProgressMgr)
public:
    static constexpr const char* kModuleName = "ProgressMgr";
    static constexpr uint32_t kModuleCode = FourCC("Prog");
    static constexpr uint32_t kCmdStop = FourCC("Stop");
    static constexpr uint32_t kTicksPerSecond = 60;
    // The barber pole steps at most once a second.
    static constexpr uint32_t kBarberTicks = 60;
    // The invisible window of the modal loop before the dialog shows.
    static constexpr int32_t kDummyPosition = -32000;
    static constexpr int32_t kDummySide = 10;
    // The most a resource may ask to wait before showing the dialog.
    static constexpr int32_t kMaxSecondsUntilWindow = 3600;

    FQProgressMgr();
    ~FQProgressMgr() override;

    // A manager from the resource, with the event interval set; null when it
    // cannot be built.
    static NimbPtr<FQProgressMgr> Create(int16_t eventIntervalSeconds,
                                         const NimbString& moduleName = kModuleName,
                                         uint32_t code = kModuleCode, int32_t where = -1);

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    NimbErr Start() override;

    virtual void SetShowDelay(int32_t seconds);
    virtual void BeginBusy(const NimbWString& title, const NimbWString& text);
    // One barber-pole step when due; false once Stop was pressed.
    virtual bool AdvanceBusy();
    virtual void Begin(const NimbWString& title, const NimbWString& text);
    // One step of counted work; false once Stop was pressed.
    virtual bool Update(const NimbWString& itemText, int32_t count, double fraction);
    virtual bool UpdateFraction(double fraction);
    virtual void SetRange(int32_t maximum, int32_t value);
    virtual int32_t GetValue() const { return iValue; }
    virtual void SetValue(int32_t value);
    // Processes events when due; false once Stop was pressed.
    virtual bool CheckCancel();
    virtual void End();
    virtual void SetManualShow(bool manual) { iManualShow = manual; }
    virtual void SetTitleText(const NimbWString& text);
    virtual void SetItemText(const NimbWString& text);
    // -1 empties the count.
    virtual void SetCountText(int32_t count);
    virtual void SetFraction(double fraction);
    virtual void PrepareBar();
    virtual void PrepareBusy();
    virtual void ReservedHook(int32_t /*unused*/) {}
    virtual void SetEventInterval(int16_t seconds);
    virtual void SetUpdateInterval(uint32_t ticks) { iUpdateInterval = ticks; }
    virtual bool IsCancelled() const { return iCancelled; }
    virtual bool IsShown() const { return iShown; }
    // Starts a progress run.
    virtual void Show(const NimbWString& title, const NimbWString& text);
    // Processes events when due and reveals the dialog after the delay;
    // answers whether the dialog is on screen.
    virtual bool Poll(uint32_t* outNow = nullptr);
    virtual void RevealDialog();
    virtual void HideDialog();
    virtual void SetTexts(const NimbWString& itemText, int32_t count, double fraction);
    virtual void ShowWatchCursor();
    virtual void AnimateCursor() {}
    virtual void RestoreCursor();

    bool IsRevealed() const { return iRevealed; }
    NimbWindow* GetWindow() const { return iWindow; }
    NimbButton* GetStopButton() const { return iCancelBtn; }
    FQBarberView* GetBarberView() const { return iBarberView; }
    NimbStaticText* GetCountTextView() const { return iCountText; }
    NimbProgressBar* GetTimeBar() const { return iTimeBar; }
    uint32_t GetShowDelay() const { return iShowDelay; }

    // One progress window for the whole program: the first Begin makes it
    // (event interval 1 s, no show delay).
    static void BeginGlobal(const NimbWString& title);
    static void SetGlobalActionText(const NimbWString& text);
    static void SetGlobalItemText(const NimbWString& text);
    static void SetGlobalFraction(double fraction);
    static void EndGlobal();

private:
    void ClearCancelled();
    // Deletes the dummy window; at the end of a run, activation goes back to
    // the window in front when the window system's went to the dummy.
    void EndDummyLoop(bool handBackActivation);
    void ProcessEvents();

    // References into the resource; the module owns the window and the
    // window its views.
    NimbWindow* iWindow = nullptr;
    NimbStaticText* iActionText = nullptr;
    NimbStaticText* iCountText = nullptr;
    NimbStaticText* iNameText = nullptr;
    NimbButton* iCancelBtn = nullptr;
    NimbProgressBar* iTimeBar = nullptr;
    NimbView* iTimeBarTopView = nullptr;
    FQBarberView* iBarberView = nullptr;
    NimbView* iBarberViewTopView = nullptr;

    uint32_t iShowDelay = 0;
    uint32_t iEventInterval = 0;
    uint32_t iUpdateInterval = 0;
    bool iShown = false;
    bool iCancelled = true;
    bool iRevealed = false;
    bool iManualShow = false;
    bool iCursorSet = false;
    uint32_t iStartTick = 0;
    uint32_t iLastEventTick = 0;
    uint32_t iLastUpdateTick = 0;
    uint32_t iLastBarberTick = 0;
    int32_t iMaximum = 0;
    int32_t iValue = 0;
    QPointer<QWidget> iDummyWindow;  // owned
};
