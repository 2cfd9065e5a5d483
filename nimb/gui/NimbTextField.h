#pragma once
// A one-line entry field. Its command (when it has one) is sent whenever the
// user changes the text. Focused, it answers the Edit menu's Cut, Copy,
// Paste, Delete and Select All on its own text; a masked field gives
// nothing away to Cut and Copy.
//
// Object resource members after the control's (each may be left out):
//   iMaxLength  int32  characters it takes (0: no limit)
//   iPassword   bool   masked entry

#include "nimb/gui/NimbControl.h"

class NimbTextField : public NimbControl {
    NIMB_DECLARE_CLASS(NimbTextField)
public:
    NimbTextField();
    ~NimbTextField() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    bool HandleMessage(NimbMessage& message) override;

    NimbWString GetText();
    void SetText(const NimbWString& text);
    void SetTitle(const NimbWString& title) override { SetText(title); }
    NimbWString GetTitle() const override;
    void SetPassword(bool masked);
    bool IsPassword() const;
    void SetMaxLength(int32_t length);
    void SelectAll();
    // Types a text as the user would (replacing the selection; sends the command).
    void TypeText(const NimbWString& text);

protected:
    QWidget* MakeWidget() override;

private:
    int32_t iMaxLength = 32767;  // QLineEdit's own limit, which also stands for "none"
    bool iPassword = false;
};
