/*
 * Carries one file through a path menu and reports the choice: Init takes the file over, and the
 * select command makes the target name itself to its window, which finds the index by pointer.
 */
#include "editor/QVPopupTarget.h"

#include "editor/QVPopupWindow.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"

NIMB_DEFINE_CLASS(QVPopupTarget, NimbMessageHandler)

QVPopupTarget::QVPopupTarget() = default;

QVPopupTarget::~QVPopupTarget() { FreeMembersOnce(); }

NimbErr QVPopupTarget::Init(NimbPtr<NimbFile> file, QVPopupWindow* window) {
    const NimbErr err = NimbMessageHandler::Init();
    // A repeated Init disposes of the earlier file before ownership moves here.
    if (iFile) iFile->Dispose();
    iFile = file.release();
    iWindow = window;
    return err;
}

void QVPopupTarget::FreeMembers() {
    if (iFile) iFile->Dispose();
    iFile = nullptr;
    NimbMessageHandler::FreeMembers();
}

bool QVPopupTarget::HandleMessage(NimbMessage& message) {
    if (message.GetCode() != kCmdSelect) return NimbMessageHandler::HandleMessage(message);
    if (message.IsEnableQuery()) return true;
    if (iWindow) iWindow->SetChosenTarget(this);
    return true;
}
