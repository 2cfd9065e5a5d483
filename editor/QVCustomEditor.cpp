/*
 * Once its base is built, turns off title editing through the editor manager, and answers
 * kCmdPresent itself while other messages go on to QVEditor.
 */
#include "editor/QVCustomEditor.h"

#include "editor/QVEditorMgr.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"

NIMB_DEFINE_CLASS(QVCustomEditor, QVEditor)

QVCustomEditor::QVCustomEditor() = default;

QVCustomEditor::~QVCustomEditor() { FreeMembersOnce(); }

NimbErr QVCustomEditor::FinishCreate() {
    const NimbErr err = QVEditor::FinishCreate();
    // A failed base leaves the manager's setting untouched.
    if (err != kNoErr) return err;
    if (QVEditorMgr* manager = QVEditorMgr::GetInstance()) manager->SetCanEditTitles(false);
    return kNoErr;
}

bool QVCustomEditor::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == NimbMessageHandler::kCmdPresent) return true;
    return QVEditor::HandleMessage(message);
}
