#pragma once
// An editor that keeps the Ostel rules itself, for a mask that asks for it
// by class: the calendar week follows each image shown and each save, field
// titles cannot be edited, and after the compulsory fields the time and the
// dates are checked as the module checks them. The program's own resources
// never build it; with the module as delegate the plain editor does the same.

#include "editor/QVEditor.h"

class QVostelEditor : public QVEditor {
    NIMB_DECLARE_CLASS(QVostelEditor)
public:
    QVostelEditor();
    ~QVostelEditor() override;

    NimbErr FinishCreate() override;
    using QVEditor::MsgSave;
    bool MsgSave(NimbMessage& message) override;
    bool HandleMessage(NimbMessage& message) override;
    void SetAsset(QVAsset* asset) override;
    bool CheckCompulsoryFields(bool ask) override;

    virtual void FillCalendarWeek();
};
