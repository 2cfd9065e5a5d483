#include "editor/QVPrintEditor.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVPrintEditor, QVEditor)

QVPrintEditor::QVPrintEditor() = default;

QVPrintEditor::~QVPrintEditor() = default;

NimbErr QVPrintEditor::FinishCreate() {
    NimbErr err = QVEditor::FinishCreate();
    iPaged = false;
    iPageCount = 0;
    iCurrentPage = 0;
    SetPrintEditor(true);
    return err;
}
