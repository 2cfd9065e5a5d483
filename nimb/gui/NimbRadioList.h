#pragma once
// A group of radio buttons, one a line; the value is the index of the chosen
// one (-1: none). Choosing one sends the command.
//
// Object resource member after the control's: iChoices (wstring, one choice a line).

#include "nimb/gui/NimbControl.h"

class QButtonGroup;

class NimbRadioList : public NimbControl {
    NIMB_DECLARE_CLASS(NimbRadioList)
public:
    NimbRadioList();
    ~NimbRadioList() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;

    void SetChoices(const QStringList& choices);
    int32_t CountChoices() const;
    void SetValue(int32_t value) override;
    // Chooses an entry as the user would (sends the command).
    void Choose(int32_t index);

protected:
    QWidget* MakeWidget() override;

private:
    QButtonGroup* iGroup = nullptr;  // owned by the widget
};
