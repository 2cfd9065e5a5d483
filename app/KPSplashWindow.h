#pragma once
// The splash shown at start-up and the about box of the Help menu: the
// program's name and version and a view that scrolls the credits. The window
// belongs to its module ("SplashModule" 'lash'); deleting the module closes
// and deletes the window.
//
// Object resource members after the window's, each a reference (null allowed):
//   iPictureView, iVersionTF (static text), iScrollText (FQScrollText), iModule

#include "nimb/gui/NimbWindow.h"

class FQScrollText;
class NimbModule;
class NimbStaticText;

class KPSplashWindow : public NimbWindow {
    NIMB_DECLARE_CLASS(KPSplashWindow)
public:
    static constexpr const char* kModuleName = "SplashModule";
    static constexpr uint32_t kModuleCode = FourCC("lash");

    KPSplashWindow();
    ~KPSplashWindow() override;

    // Builds the module and answers its window, or null. The caller owns the
    // module (GetModule) and ends the window by deleting it.
    static KPSplashWindow* Create();

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;

    void SetModule(NimbModule* module) { iModule = module; }
    NimbModule* GetModule() const { return iModule; }
    FQScrollText* GetScrollText() const { return iScrollText; }
    NimbStaticText* GetVersionText() const { return iVersionTF; }

private:
    NimbView* iPictureView = nullptr;
    NimbStaticText* iVersionTF = nullptr;
    FQScrollText* iScrollText = nullptr;
    NimbModule* iModule = nullptr;  // not owned: it owns the window
};
