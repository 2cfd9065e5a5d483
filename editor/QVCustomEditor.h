#pragma once
// An editor for plug-ins that bring a mask of their own: once built, the
// field titles can no longer be edited in any mask. No resource of the
// program names it; plug-ins ask for it by name.

#include "editor/QVEditor.h"

class QVCustomEditor : public QVEditor {
    NIMB_DECLARE_CLASS(QVCustomEditor)
public:
    QVCustomEditor();
    ~QVCustomEditor() override;

    NimbErr FinishCreate() override;
    // 'WWWW' answers true (this is a custom editor); the rest is the editor's.
    bool HandleMessage(NimbMessage& message) override;
};
