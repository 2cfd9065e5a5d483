#pragma once
// A window: a top-level view. Windows start hidden; Show brings one to the
// front. A window can run modally (RunModal) until a button ends it: 'SMOK'
// answers kResultOK, 'SMCA', Escape and closing answer kResultCancel. Close
// hides the window; it stays alive until its owner (usually its module) frees
// it. Windows are ordinary top-level windows: Escape closes only a dialog
// (iModal), a window running modally, or a window that asks for it
// (ClosesOnEscape).
//
// Object resource members after the view's:
//   iModal       bool    a dialog (no minimise button); default false
//   iHasMenuBar  bool    shows the application's menu bar; default false
//   iPrefKey     string  key prefix under which ReadPrefs/WritePrefs keep the bounds
//   iFocusView   code    identifier of the subview that gets the focus when shown
//   iFloating    bool    a tool palette: it floats above the program's windows
//                        and is never the front window, so the commands given
//                        in it act on the window behind it; default false

#include <functional>

#include "nimb/gui/NimbView.h"

class NimbMenuBar;
class NimbWindowWidget;
class QWidget;

class NimbWindow : public NimbView {
    NIMB_DECLARE_CLASS(NimbWindow)
public:
    // Results of a modal run.
    static constexpr int32_t kResultOK = 1;
    static constexpr int32_t kResultCancel = 2;
    // Commands every window takes.
    static constexpr uint32_t kCmdOK = FourCC("SMOK");
    static constexpr uint32_t kCmdCancel = FourCC("SMCA");
    static constexpr uint32_t kCmdClose = FourCC("CLOS");
    // Sizes a stored window may have.
    static constexpr int32_t kMaxSide = 16384;

    NimbWindow();
    ~NimbWindow() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    void SetFrame(const QRect& frame) override;
    void SetVisible(bool visible) override;
    bool IsVisible() override;
    void SetTitle(const NimbWString& title) override;

    // Hides the window, or ends its modal run with kResultCancel. Windows that
    // may refuse (unsaved changes) override it and call the base when they agree.
    virtual void Close();
    // Whether Escape closes the window (through Close); by default only dialogs.
    virtual bool ClosesOnEscape() const { return iModal; }

    // Shows the window and runs it modally until EndModal; answers the result.
    // With a modal answerer installed (tests, headless runs) the answerer is
    // called instead and its answer returned.
    int32_t RunModal();
    void EndModal(int32_t result);
    bool IsRunningModal() const { return iRunningModal; }
    using ModalAnswerer = std::function<int32_t(NimbWindow& window)>;
    static void SetModalAnswerer(ModalAnswerer answerer);

    // Window bounds kept in the application's preference space under the
    // window's key; nothing happens without a key or a preference space.
    virtual void ReadPrefs();
    virtual void WritePrefs();
    const NimbString& GetPrefKey() const { return iPrefKey; }
    void SetPrefKey(const NimbString& key) { iPrefKey = key; }

    // Shows the menu bar (null removes it from this window).
    void SetMenuBar(NimbMenuBar* menuBar);
    NimbMenuBar* GetMenuBar() const { return iMenuBar; }

    bool IsFloating() const { return iFloating; }
    // The frontmost shown window that is no floating palette; null when none is shown.
    static NimbWindow* GetFrontWindow();
    // Every window, frontmost first (hidden ones too).
    static std::vector<NimbWindow*> GetWindows();
    void BringToFront();
    // The window became the active one (called by its widget).
    void Activated();

    // The window's top-level widget; null once freed.
    QWidget* GetTopLevel();

protected:
    QWidget* MakeWidget() override;
    QWidget* GetContainerWidget() override;

private:
    NimbWindowWidget* GetWindowWidget();

    bool iModal = false;
    bool iHasMenuBar = false;
    bool iRunningModal = false;
    bool iFloating = false;
    uint32_t iFocusView = 0;
    NimbString iPrefKey;
    NimbMenuBar* iMenuBar = nullptr;  // not owned
};
