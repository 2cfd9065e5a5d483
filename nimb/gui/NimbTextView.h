#pragma once
// A multi-line text view (plain text), editable unless made read-only.
// Focused, it answers the Edit menu's Cut, Copy, Paste, Delete and Select
// All on its own text.
//
// Object resource member after the view's: iReadOnly (bool, may be left out).

#include "nimb/gui/NimbView.h"

class NimbTextView : public NimbView {
    NIMB_DECLARE_CLASS(NimbTextView)
public:
    NimbTextView();
    ~NimbTextView() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    bool HandleMessage(NimbMessage& message) override;

    NimbWString GetText();
    void SetText(const NimbWString& text);
    void SetReadOnly(bool readOnly);
    bool IsReadOnly();
    // The selection in characters (both 0 without a widget); SetSelection
    // clamps to the text and leaves the caret at `end`.
    void GetSelection(qsizetype& outStart, qsizetype& outEnd);
    void SetSelection(qsizetype start, qsizetype end);

protected:
    QWidget* MakeWidget() override;
};
