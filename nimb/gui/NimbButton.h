#pragma once
// A push button: its title is its text; a click sends its command.

#include "nimb/gui/NimbControl.h"

class NimbButton : public NimbControl {
    NIMB_DECLARE_CLASS(NimbButton)
public:
    NimbButton();
    ~NimbButton() override;
    void SetTitle(const NimbWString& title) override;
    // Presses the button as a click would.
    void Click();

protected:
    QWidget* MakeWidget() override;
};
