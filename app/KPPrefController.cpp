/*
 * Routes the two panel commands to virtual hooks that do nothing here, so a panel overrides the
 * hooks and not the dispatch.
 */
#include "app/KPPrefController.h"

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"

NIMB_DEFINE_CLASS(KPPrefController, NimbMessageHandler)

KPPrefController::KPPrefController() = default;
KPPrefController::~KPPrefController() = default;

void KPPrefController::UpdateControls() {}
void KPPrefController::ApplyControls() {}
bool KPPrefController::MsgDefaults() { return false; }

bool KPPrefController::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case FourCC("defa"):
            if (message.IsEnableQuery()) return true;
            // Defaults are restored before the refresh so the controls show them; a false answer
            // skips the refresh.
            if (!MsgDefaults()) return false;
            UpdateControls();
            return true;
        case FourCC("stdi"):
            if (message.IsEnableQuery()) return true;
            UpdateControls();
            return true;
        default: return NimbMessageHandler::HandleMessage(message);
    }
}
