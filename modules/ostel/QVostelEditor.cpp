/*
 * Keeps the calendar week in step with the asset and adds the module's checks to the editor's own;
 * the rules themselves live in QVOSTELModule.
 */
#include "modules/ostel/QVostelEditor.h"

#include "editor/QVEditorMgr.h"
#include "modules/ostel/QVOSTELModule.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"

NIMB_DEFINE_CLASS(QVostelEditor, QVEditor)

QVostelEditor::QVostelEditor() = default;
QVostelEditor::~QVostelEditor() { FreeMembersOnce(); }

NimbErr QVostelEditor::FinishCreate() {
    const NimbErr err = QVEditor::FinishCreate();
    // The manager is shared, so the setting is not limited to this one editor.
    if (QVEditorMgr* manager = QVEditorMgr::GetInstance()) manager->SetCanEditTitles(false);
    return err;
}

bool QVostelEditor::MsgSave(NimbMessage& message) {
    // An enable query only asks whether saving is possible and must not alter a field.
    if (!message.IsEnableQuery()) FillCalendarWeek();
    return QVEditor::MsgSave(message);
}

bool QVostelEditor::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kCmdPlaceholder) return true;
    return QVEditor::HandleMessage(message);
}

void QVostelEditor::SetAsset(QVAsset* asset) {
    // The base takes the new asset first; the week is then worked out from it.
    QVEditor::SetAsset(asset);
    FillCalendarWeek();
}

bool QVostelEditor::CheckCompulsoryFields(bool ask) {
    return QVEditor::CheckCompulsoryFields(ask) && QVOSTELModule::CheckEditor(this);
}

void QVostelEditor::FillCalendarWeek() { QVOSTELModule::FillCalendarWeekOf(this); }
