#pragma once
// The editor that lays out a caption with its picture for printing. For now
// it is a caption editor marked as the print editor; the page layout comes
// with printing.

#include "editor/QVEditor.h"

class QVPrintEditor : public QVEditor {
    NIMB_DECLARE_CLASS(QVPrintEditor)
public:
    static constexpr const char* kModuleName = "PrintEditorModule";
    static constexpr uint32_t kModuleCode = FourCC("APPr");

    QVPrintEditor();
    ~QVPrintEditor() override;

    NimbErr FinishCreate() override;

private:
    bool iPaged = false;
    int32_t iPageCount = 0;
    int32_t iCurrentPage = 0;
};
