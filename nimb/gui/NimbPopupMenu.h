#pragma once
// A pop-up menu control (a drop-down list): the value is the index of the
// chosen entry (-1: none); choosing one sends the command.
//
// Object resource member after the control's: iChoices (wstring, one a line).

#include "nimb/gui/NimbControl.h"

class NimbPopupMenu : public NimbControl {
    NIMB_DECLARE_CLASS(NimbPopupMenu)
public:
    NimbPopupMenu();
    ~NimbPopupMenu() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;

    void SetChoices(const QStringList& choices);
    void AppendChoice(const NimbWString& text);
    void ClearChoices();
    int32_t CountChoices();
    NimbWString GetChoiceText(int32_t index);
    void SetValue(int32_t value) override;
    // Chooses an entry as the user would (sends the command).
    void Choose(int32_t index);

protected:
    QWidget* MakeWidget() override;
};
