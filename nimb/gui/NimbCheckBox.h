#pragma once
// A check box: value 1 checked, 0 not; a click changes the value and sends the command.

#include "nimb/gui/NimbControl.h"

class NimbCheckBox : public NimbControl {
    NIMB_DECLARE_CLASS(NimbCheckBox)
public:
    NimbCheckBox();
    ~NimbCheckBox() override;
    void SetTitle(const NimbWString& title) override;
    void SetValue(int32_t value) override;
    bool IsChecked() const { return GetValue() != 0; }
    void SetChecked(bool checked) { SetValue(checked ? 1 : 0); }
    // Clicks the box as the user would.
    void Click();

protected:
    QWidget* MakeWidget() override;
};
