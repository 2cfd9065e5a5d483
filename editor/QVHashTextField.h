#pragma once
// The one-line text field of an entry. While the user types at the end of
// the field it finds the first item of the entry's popup that begins with
// what was typed (letters compared without regard to case) and shows the rest
// of that item behind the caret; leaving the field accepts it, as if the item
// had been chosen from the popup. Tab and Return move to the next field. The
// completion is worked out once per burst of keys: a key posts 'hash' to the
// field, and the completion is computed when that arrives.
//
// Object resource member after the text field's: iPopup (reference, may be null).

#include "nimb/gui/NimbTextField.h"

class QVPopup;

class QVHashTextField : public NimbTextField {
    NIMB_DECLARE_CLASS(QVHashTextField)
public:
    static constexpr uint32_t kCmdUpdate = FourCC("hash");
    static constexpr uint32_t kCmdFontLibrary = FourCC("FONT");
    // The Font menu's items: the family (item text), the size (item text in
    // points), plain, and the style bits bold, italic, underline, strikeout
    // (each turned on or off).
    static constexpr uint32_t kCmdFontName = FourCC("FoNa");
    static constexpr uint32_t kCmdFontSize = FourCC("FoSi");
    static constexpr uint32_t kCmdFontPlain = FourCC("FoSP");
    static constexpr uint32_t kCmdFontBold = FourCC("FoSB");
    static constexpr uint32_t kCmdFontItalic = FourCC("FoSI");
    static constexpr uint32_t kCmdFontUnderline = FourCC("FoSU");
    static constexpr uint32_t kCmdFontStrikeout = FourCC("FoSS");

    QVHashTextField();
    ~QVHashTextField() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    bool HandleKeyDown(int32_t key, uint32_t modifiers, const NimbWString& text) override;
    bool ReceiveDrop(const NimbDragItem& item, const QPoint& point) override;

    virtual void SetTypeAhead(bool on) { iTypeAhead = on; }
    virtual bool IsTypeAhead() const { return iTypeAhead; }
    // Posts 'hash' to the field unless one is already on its way.
    virtual void RequestUpdate();
    virtual void UpdateCompletion();
    // Takes the completion (chooses its popup item); with Control held it is
    // dropped instead.
    virtual void AcceptCompletion();
    virtual void SetPopup(QVPopup* popup) { iPopup = popup; }
    virtual void GetSavedSelection(qsizetype& outStart, qsizetype& outEnd) const;
    virtual bool IsReceivingDrop() const { return iReceivingDrop; }
    virtual NimbView* CreateCompletionView();
    virtual void HideCompletion();
    virtual void MatchCompletionFont();
    virtual void ShowCompletion();
    virtual void GetCaretPoint(QPoint& outPoint);
    // A Font menu item: the field's font with the item's change goes out as 'FONT'.
    virtual bool HandleFontMenuCommand(NimbMessage& message);

    static void SetTypeAheadEnabled(bool on);
    static bool IsTypeAheadEnabled();

    QVPopup* GetPopup() const { return iPopup; }
    // The completion on show: the menu index of its item (-1 for none) and
    // the rest of the item's text.
    int32_t GetCompletionIndex() const { return iCompletionIndex; }
    NimbWString GetCompletionText() const;
    // The view that shows the completion (program-wide); null without one.
    static NimbView* GetCompletionView();

    // Selection and caret of the field.
    void GetSelection(qsizetype& outStart, qsizetype& outEnd);
    void SetSelection(qsizetype start, qsizetype end);
    qsizetype GetCaret();
    void SetReadOnly(bool readOnly);
    // The views Tab and Shift+Tab (and Return) go to; null: the window's order.
    void SetKeyViews(NimbView* previous, NimbView* next) {
        iPreviousKeyView = previous;
        iNextKeyView = next;
    }
    NimbView* GetNextKeyView() const { return iNextKeyView; }
    NimbView* GetPreviousKeyView() const { return iPreviousKeyView; }
    // The widget lost the focus: the owner learns it through 'AEda'.
    void FocusLeft();

protected:
    QWidget* MakeWidget() override;

private:
    QVPopup* iPopup = nullptr;
    int32_t iCompletionIndex = -1;
    bool iTypeAhead = true;
    bool iUpdatePosted = false;
    qsizetype iSavedSelStart = -1;
    qsizetype iSavedSelEnd = -1;
    bool iReceivingDrop = false;
    NimbView* iPreviousKeyView = nullptr;
    NimbView* iNextKeyView = nullptr;
};
