#pragma once
// What the date and time entry views share: three small text fields laid
// over an entry's text field, an optional print text, and a check that waits
// until the focus has left all three fields. A click into a field selects its
// text, so that what is typed replaces it; typing that does not fit is taken
// back with a beep. The subclasses own the value, so they decide what
// entering a field and checking it mean.

#include <array>

#include "nimb/gui/NimbBoxView.h"

class NimbObjStream;
class NimbStaticText;
class NimbTextField;
class QVEntry;

class QVFieldsView : public NimbBoxView {
    NIMB_DECLARE_CLASS(QVFieldsView)
public:
    // One code per field position, whatever the field holds, so the resources
    // wire the date and the time fields alike.
    static constexpr std::array<uint32_t, 3> kCmdFieldEntered = {FourCC("APda"), FourCC("APmo"),
                                                                 FourCC("APye")};
    static constexpr std::array<uint32_t, 3> kCmdFieldTyped = {FourCC("Lida"), FourCC("Limo"),
                                                               FourCC("Liye")};
    static constexpr uint32_t kCmdCheck = FourCC("CHda");

    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // The print text the resource names (not owned: its window holds it).
    virtual NimbView* GetExtraView() const;
    // Takes over the extra view once it has been taken out of its window.
    void AdoptExtraView(NimbPtr<NimbView> extra);
    virtual void CommitToEntry();
    virtual void AttachToEntry();
    virtual void Detach();
    virtual NimbWString DigitsOnly(const NimbWString& text, qsizetype max) const;
    virtual bool HasFocus();
    virtual void UpdateFields() = 0;
    virtual bool HandleFieldTyping(NimbMessage& message);
    virtual void ScheduleCheck();

    QVEntry* GetEntry() const { return iEntry; }
    bool IsCheckPending() const { return iCheckPending; }
    // Drops a check that was scheduled and not yet run: a save that reports
    // the same value itself must not have it reported a second time.
    void CancelCheck();
    // The field that changed focus: leaving one of the three "enters" it.
    void FieldLeft(NimbTextField* field);

protected:
    // What typing into a field left: the text and caret it shows now, and
    // whether the value changed.
    struct FieldTyping {
        NimbWString text;
        qsizetype caret = 0;
        bool changed = false;
        bool refused = false;  // the typing did not fit and was taken back
    };

    // Reads the box view, then the three fields under the given member names
    // in order, then iPrintText.
    NimbErr InitFieldsFromStream(NimbObjStream& stream,
                                 const std::array<const char*, 3>& fieldNames);
    // Anything that is not the first or second field is taken for the third.
    int FieldIndex(const NimbTextField* field) const;
    // False while the view goes away or the application quits, and for
    // enable queries: entering a field must not change the value then.
    bool AcceptsEntering(const NimbMessage& message) const;
    // After a field was entered: the fields show the value, its check is
    // scheduled, a changed value goes to the entry, an impossible part beeps.
    void FinishEntering(bool changed, bool beep);

    std::array<NimbTextField*, 3> iTextFields{};
    NimbStaticText* iPrintText = nullptr;
    NimbPtr<NimbView> iOwnedExtra;  // the extra view once adopted
    QVEntry* iEntry = nullptr;
    bool iCheckPending = false;
    bool iBeingFreed = false;

private:
    virtual void EnterField(int index, NimbMessage& message) = 0;
    virtual void CheckValue() = 0;
    virtual FieldTyping TypeField(int index, const NimbWString& text, qsizetype caret) = 0;
    // The value as the entry stores it.
    virtual NimbWString GetEntryText() const = 0;
    void InstallFieldWatchers();

    bool iWatching = false;
};
