/*
 * Builds the splash window from its module's resource and hands both to the caller. The window's
 * references come from the stream, and its version text is set once the base class has finished
 * creating it.
 */
#include "app/KPSplashWindow.h"

#include "foundation/QVStringUtils.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/FQScrollText.h"
#include "nimb/gui/NimbStaticText.h"

NIMB_DEFINE_CLASS(KPSplashWindow, NimbWindow)

KPSplashWindow::KPSplashWindow() = default;

KPSplashWindow::~KPSplashWindow() { FreeMembersOnce(); }

KPSplashWindow* KPSplashWindow::Create() {
    NimbPtr<NimbModule> module = NimbModule::Create(kModuleName, kModuleCode, -1);
    if (!module) return nullptr;
    auto* window = module->GetRootAs<KPSplashWindow>();
    if (!window) window = module->FindObject<KPSplashWindow>();
    if (!window) return nullptr;  // a resource without the window: nothing to show
    // Releasing passes the module to the caller, who reaches it through GetModule; on the earlier
    // returns NimbPtr still frees it.
    window->SetModule(module.release());
    return window;
}

NimbErr KPSplashWindow::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbWindow::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs<NimbView>("iPictureView", iPictureView);
    (void)stream.ReadReferenceAs<NimbStaticText>("iVersionTF", iVersionTF);
    (void)stream.ReadReferenceAs<FQScrollText>("iScrollText", iScrollText);
    (void)stream.ReadReferenceAs<NimbModule>("iModule", iModule);
    return stream.GetError();
}

NimbErr KPSplashWindow::FinishCreate() {
    const NimbErr err = NimbWindow::FinishCreate();
    // The leading :: below is needed: a plain GetVersionText would find the member, which returns
    // the text field.
    if (err == kNoErr && iVersionTF)
        iVersionTF->SetText(NimbLocalizer::Localize("$$$/Version =Version ") + ::GetVersionText());
    return err;
}
