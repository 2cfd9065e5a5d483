#pragma once
// A label: its title is the text it shows.

#include "nimb/gui/NimbView.h"

class NimbStaticText : public NimbView {
    NIMB_DECLARE_CLASS(NimbStaticText)
public:
    NimbStaticText();
    ~NimbStaticText() override;
    void SetTitle(const NimbWString& title) override;
    NimbWString GetText() const { return GetTitle(); }
    void SetText(const NimbWString& text) { SetTitle(text); }

protected:
    QWidget* MakeWidget() override;
};
