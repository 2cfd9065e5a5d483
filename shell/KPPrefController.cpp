/*
 * Loads a preference panel from an object stream, answers its two commands and moves its values to
 * and from the application's preference store. The value hooks are empty here: a derived class
 * fills them in, while this base decides when they run. A flag beside the main view pointer tells
 * who must dispose of the view; handing the view out clears the flag but keeps the pointer.
 */
#include "shell/KPPrefController.h"

#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbIcon.h"
#include "nimb/gui/NimbView.h"

NIMB_DEFINE_CLASS(KPPrefController, NimbMessageHandler)

namespace {

NimbPrefSpace* AppStore() {
    NimbApplication* app = NimbApplication::GetApplication();
    return app ? app->GetPrefSpace() : nullptr;
}

}  // namespace

KPPrefController::KPPrefController() = default;
KPPrefController::~KPPrefController() = default;

NimbErr KPPrefController::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbMessageHandler::InitFromStream(stream);
    // Each member is read only when it is the next name in the stream, so order matters: with
    // iOrder stored ahead of iTitle, iOrder would be read and iTitle passed over.
    if (err == kNoErr && stream.NextMemberName() == "iTitle")
        err = stream.ReadWString("iTitle", iTitle);
    if (err == kNoErr && stream.NextMemberName() == "iOrder")
        err = stream.ReadInt32("iOrder", iOrder);
    if (err == kNoErr && stream.NextMemberName() == "iIconName")
        err = stream.ReadString("iIconName", iIconName);
    if (err == kNoErr && stream.NextMemberName() == "iView") {
        NimbPtr<NimbView> view;
        err = stream.ReadObjectAs<NimbView>("iView", view);
        if (err == kNoErr && view) ReturnMainView(std::move(view));
    }
    return err;
}

NimbErr KPPrefController::FinishCreate() { return NimbMessageHandler::FinishCreate(); }

// While a window holds the view, just its link back to this panel is cut, so later commands cannot
// climb to a freed object. A link that already leads elsewhere is left alone.
void KPPrefController::FreeMembers() {
    if (iIcon) iIcon->Dispose();
    iIcon = nullptr;
    // A view still shown by a window belongs to that window now.
    if (iMainView && iOwnsMainView)
        iMainView->Dispose();
    else if (iMainView && iMainView->GetNextHandler() == this)
        iMainView->SetNextHandler(nullptr);
    iMainView = nullptr;
    iOwnsMainView = false;
    NimbMessageHandler::FreeMembers();
}

void KPPrefController::UpdateControls() {}
void KPPrefController::ApplyControls() {}
bool KPPrefController::MsgDefaults() { return false; }

bool KPPrefController::MsgDefaults(NimbMessage& message) {
    // A query must not reach the hook below, which would restore the defaults as a side effect.
    if (message.IsEnableQuery()) return false;
    if (!MsgDefaults()) return false;
    UpdateControls();
    return true;
}

void KPPrefController::ReadPrefsFrom(NimbPrefSpace&) {}
void KPPrefController::WritePrefsTo(NimbPrefSpace&) {}

void KPPrefController::SaveToStore() {
    if (NimbPrefSpace* store = AppStore()) WritePrefsTo(*store);
}

void KPPrefController::ReadPrefs() {
    if (NimbPrefSpace* store = AppStore()) ReadPrefsFrom(*store);
}

void KPPrefController::WritePrefs() {
    if (NimbPrefSpace* store = AppStore()) WritePrefsTo(*store);
    ApplyControls();
}

NimbIcon* KPPrefController::GetIcon() {
    // The object is kept even when loading fails, so a missing icon is not looked up again on
    // later calls.
    if (!iIcon) {
        iIcon = new NimbIcon();
        if (!iIconName.empty()) (void)iIcon->Load(iIconName);
    }
    return iIcon;
}

NimbWString KPPrefController::GetTitle() const {
    return iTitle.isEmpty() ? NimbWString() : NimbLocalizer::Localize(iTitle);
}

NimbPtr<NimbView> KPPrefController::TakeMainView() {
    if (!iMainView || !iOwnsMainView) return nullptr;
    // Ownership moves but iMainView stays set, so GetMainView and FreeMembers can still reach the
    // view.
    iOwnsMainView = false;
    return NimbPtr<NimbView>(iMainView);
}

void KPPrefController::ReturnMainView(NimbPtr<NimbView> view) {
    if (!view) return;
    // An owned view is disposed of when a different one replaces it. The same pointer is spared,
    // since disposing of it would free the view about to be stored.
    if (iMainView && iOwnsMainView && iMainView != view.get()) iMainView->Dispose();
    iMainView = view.release();
    iOwnsMainView = true;
    // The controls' commands climb the views and then reach the panel.
    iMainView->SetNextHandler(this);
}

bool KPPrefController::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kCmdDefaults:
            return MsgDefaults(message);
        case kCmdShowStored:
            if (message.IsEnableQuery()) return true;
            UpdateControls();
            return true;
        default:
            return NimbMessageHandler::HandleMessage(message);
    }
}
