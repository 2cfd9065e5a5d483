#pragma once
// The value and the editing rules of one entry field, without its widgets:
// what the entry view shows and keeps, how typing, popups, descriptions and
// thesaurus terms change it, how it loads from and writes to an image's
// caption and Exif records, and its date or time fields. The entry view sits
// on one of these and only draws and forwards.
//
// A value loaded from a file is kept exactly: filters and the character
// limit apply only to what the user types or inserts, and an untouched value
// is never written back.

#include <QStringList>
#include <memory>

#include "editor/QVDateFields.h"
#include "editor/QVEntryValue.h"
#include "editor/QVFindRequest.h"
#include "editor/QVTimeFields.h"
#include "nimb/NimbTypes.h"

class QVAnpaInfo;
class QVClipboard;
class QVEntryControl;
class QVEntryMask;
class QVExifInfo;

class QVEntryModel {
public:
    static constexpr int32_t kPictureFieldId = 20;
    static constexpr int32_t kLabelFieldId = 52;
    static constexpr int32_t kRatingFieldId = 53;
    // A description or popup value that stands for "leave the field alone".
    static constexpr const char* kIgnoreString = "===QuorvelW_IgnoreString===";

    // The outcome of one typing step.
    struct Typed {
        NimbWString text;  // what the field shows now
        qsizetype selStart = 0;
        qsizetype selEnd = 0;
        bool beep = false;      // the character limit cut what was typed
        bool expanded = false;  // a macro was expanded
        // Why something typed or pasted was left out, naming the field and
        // its limit; empty when everything was taken.
        NimbWString limitNote;
    };

    explicit QVEntryModel(int32_t fieldId);
    virtual ~QVEntryModel();
    QVEntryModel(const QVEntryModel&) = delete;
    QVEntryModel& operator=(const QVEntryModel&) = delete;

    int32_t GetFieldId() const { return iFieldId; }
    QVEntryControl* GetDefinition() const { return iDefinition; }
    // Leaves the old definition's entry list, joins the new one's and applies it.
    void SetDefinition(QVEntryControl* definition);
    // Date and time fields by the filter, and visibility.
    virtual void ApplyDefinition();
    QVEntryMask* GetMask() const { return iMask; }
    void SetMask(QVEntryMask* mask) { iMask = mask; }

    bool IsHidden() const;
    bool IsProtected() const;
    bool IsListField() const;
    // The definition's list separator; ", " without definition.
    NimbWString GetListSeparator() const;
    int32_t GetFilter() const;
    // The character limit; 0 (none) without definition.
    int32_t GetLimit() const;
    // The IIM maximum of the field's dataset in UTF-8 bytes; 0 (none)
    // without definition or for a field not written to such a dataset. New
    // text stops at whichever of the two limits it reaches first.
    int32_t GetByteLimit() const;

    // The stored form of the value (label word, rating digits, CCYYMMDD dates).
    virtual NimbWString GetText() const;
    // What the text field shows (label text, stars).
    NimbWString GetShownText() const { return iShown; }
    // Shows a stored value as it stands: no filter, no limit.
    virtual void ShowText(const NimbWString& text);
    // Sets the value from a command (popup, description, thesaurus, undo):
    // filter and limit apply to the part that changes.
    virtual void SetText(const NimbWString& text);
    // The user typed: `typed` is the field's new text, the selection is the
    // one after the key (before it in `prevSel...`, -1 when unknown).
    virtual Typed TypeText(const NimbWString& typed, qsizetype selStart, qsizetype selEnd,
                           qsizetype prevSelStart = -1, qsizetype prevSelEnd = -1);
    // The loaded value is longer than the character limit (kept whole).
    bool IsOverLimit() const { return iOverLimit; }
    const QStringList& GetValueList() const { return iValueList; }

    // Shows the field's value of an image; marks nothing modified.
    virtual void LoadValue(const QVAnpaInfo* iptc, const QVExifInfo* exif);
    // Back to the value of a new model: no text, nothing loaded, kept or
    // taken from a description or a popup (value kind, insert mode), no
    // date or time typed. The definition, the mask and the frame stay.
    void ResetValue();
    // The value differs from what the file holds as far as the editor
    // knows: what was loaded, or what the last save that reached the file
    // wrote. This is the one decision of "edited"; nothing but a load and
    // a save's outcome (MarkSaved) moves what it compares with, so reading
    // the fields into another record (a print, a find) leaves it alone.
    bool IsEdited() const { return GetText() != iLoadedText; }
    // What IsEdited compares with.
    const NimbWString& GetLoadedText() const { return iLoadedText; }
    // Whether a save writes the value: an edited one always; an untouched
    // one only when the save emptied the caption record first
    // (`recordCleared`) and the value lives in it, so that the record gets
    // every value back. Exif values are in a record no save empties.
    bool NeedsWrite(bool recordCleared) const;
    // A save reached the file with `written`, the text it took from the
    // field when it wrote: the field is edited again only when it differs.
    void MarkSaved(const NimbWString& written) { iLoadedText = written; }
    // Writes the value into the records as it stands, edited or not, and
    // changes nothing of the field's state. `paired` is the other half of
    // an Exif date-time when the mask shows it. False with a message when
    // the value cannot be written; nothing is changed then.
    virtual bool WriteIptcValue(QVAnpaInfo* iptc, QVExifInfo* exif, NimbWString& outMessage,
                                const NimbWString* paired = nullptr);
    // The check before saving: an invalid date or time fails with a message
    // that names the field.
    virtual bool CheckValue(NimbWString& outMessage) const;
    // A message about the value, with the field it is about: "“Date
    // Created”: Invalid Date"; the message alone without a definition.
    NimbWString NameInMessage(const NimbWString& message) const;
    // After a save: offers the value to the definition's remembered values.
    // Answers whether the popup items changed.
    virtual bool RememberValue(const QVAnpaInfo* iptc);
    int32_t GetExifDirectoryKind() const { return iExifKind; }

    int32_t GetValueKind() const { return iValueKind; }
    const NimbWString& GetKindText() const { return iKindText; }
    const NimbString& GetAssetInfoKey() const { return iAssetInfoKey; }
    int32_t GetInsertMode() const { return iInsertMode; }
    void SetInsertMode(int32_t mode);

    // Descriptions.
    virtual void InsertFromDescription(const QVClipboard& description);
    // The mode a description's insert takes in this field: a date or a time
    // cannot be joined to another one, it replaces the field whole.
    int32_t EffectiveInsertMode(int32_t mode) const;
    // What the field holds after `value` goes in by `mode` over `current`:
    // what it shows and what a save writes. The urgency joins the two as
    // any text does, then keeps what its filter and length leave of the
    // whole (its first digit): Add over a set urgency keeps it.
    NimbWString InsertedText(int32_t mode, const NimbWString& current,
                             const NimbWString& value) const;
    // Whether InsertedText gives back every current text as it is, so that
    // nobody needs to read it (the urgency's own rule may cut its text).
    bool InsertKeepsAnyText(int32_t mode, const NimbWString& value) const;
    virtual void StoreToDescription(QVClipboard& description, bool withInsertMode) const;

    // A popup item was chosen (index into the definition's items).
    virtual void ChoosePopupItem(int32_t index);
    // The same; `assetValue` is the value of an asset-information item for
    // the image on show (null when there is none).
    virtual void ChoosePopupItem(int32_t index, const NimbWString* assetValue);
    // The value kind, its text and asset-info key as a description gives them.
    void SetValueSpec(int32_t kind, const NimbWString& kindText, const NimbString& key) {
        iValueKind = kind;
        iKindText = kindText;
        iAssetInfoKey = key;
    }
    // While set, changes are shown but neither marked nor recorded.
    void SetSuppressNotify(bool suppress) { iSuppressNotify = suppress; }
    bool IsSuppressNotify() const { return iSuppressNotify; }
    // The view that shows the entry links its focus chain again.
    virtual void LinkKeyViews() {}
    // A thesaurus term: appended or replacing by the field's rules. A term
    // that does not fit the field's limits whole is refused (false) and the
    // field keeps its text: a term cut short is another word.
    virtual bool ApplyThesaurus(const NimbWString& term);
    // Why ApplyThesaurus refuses the term, for the status line; empty when
    // it would take it.
    NimbWString ThesaurusRefusal(const NimbWString& term) const;
    // Whether `inserted` fits whole after `head` within the field's limits
    // (each item of a list field on its own); `before` is the text the field
    // held, which may stay longer than the limits.
    bool FitsWhole(const NimbWString& head, const NimbWString& inserted,
                   const NimbWString& before) const;
    // Why `inserted` does not fit whole (naming it, the field and the limit
    // it passes); empty when it fits.
    NimbWString WholeRefusal(const NimbWString& head, const NimbWString& inserted,
                             const NimbWString& before) const;

    // Date and time fields; null unless the filter asks for them.
    QVDateFields* GetDateFields() { return iDateFields.get(); }
    QVTimeFields* GetTimeFields() { return iTimeFields.get(); }
    QVDateFields::Typed TypeDateField(QVDateFields::Field field, const NimbWString& text,
                                      qsizetype caret);
    bool EnterDateField(QVDateFields::Field field, bool& outBeep);
    QVTimeFields::Typed TypeTimeField(QVTimeFields::Field field, const NimbWString& text,
                                      qsizetype caret);
    bool EnterTimeField(QVTimeFields::Field field, bool& outBeep);
    // Today's date or the current time into a date or time field.
    void InsertToday();

    // Frame and visibility, for the neighbours that label and rating resize.
    double GetLeft() const { return iLeft; }
    double GetWidth() const { return iWidth; }
    void SetFrame(double left, double width) {
        iLeft = left;
        iWidth = width;
    }
    void SetWidth(double width) { iWidth = width; }
    bool IsVisible() const { return iVisible; }
    // Hides or shows the entry by the definition. Hiding the label (52) or
    // rating (53) widens the entry of field 50 or 4 over the freed place,
    // showing narrows it back; without that entry in the mask nothing else
    // happens.
    virtual bool UpdateHidden();
    // The field whose entry the label or rating entry resizes, else 0.
    static int32_t NeighbourFieldOf(int32_t fieldId);

    // Undo: shows a recorded text without recording it again.
    virtual void ApplyUndoText(const NimbWString& text, qsizetype selStart, qsizetype selEnd);
    qsizetype GetSelectionStart() const { return iSelStart; }
    qsizetype GetSelectionEnd() const { return iSelEnd; }

    // Find inside the field: the start of the wanted occurrence (from 0) of
    // `search` in `text`, or -1. Without `matchCase` letters compare by
    // their case folding on the text as it stands, so positions stay those
    // of the text; occurrences do not overlap. `outLength` (when given)
    // gets the occurrence's length in the text.
    static qsizetype FindOccurrence(const NimbWString& text, const NimbWString& search,
                                    bool matchCase, bool wholeWord, int32_t occurrence,
                                    qsizetype* outLength = nullptr);
    // Selects the request's occurrence in the shown text and, when it
    // replaces, puts the replacement in its place as a paste there would
    // go in: the field's limits cut it (with a note), a protected or hidden
    // field keeps its text. The selection then covers what went in.
    virtual QVFindResult SelectFindMatch(const QVFindRequest& request);
    // Writes the value as shown into the record (no Exif), whether edited
    // or not, leaving the field's state alone; false when the value cannot
    // be written as it stands.
    bool WriteShownValue(QVAnpaInfo* iptc) const;

    // After a change by the user: marks the mask modified and records undo.
    virtual void NotifyTextChanged();

private:
    enum class Cut { kNone, kChars, kBytes };
    struct Prepared {
        NimbWString text;
        bool cut = false;
        Cut cutBy = Cut::kNone;
    };
    // The longest start of `inserted` that fits between `head` and `tail`
    // within both limits, cut where a character ends. What `before` held
    // already (a longer loaded value) may stay: only new text is held.
    NimbWString FitInserted(const NimbWString& head, const NimbWString& inserted,
                            const NimbWString& tail, const NimbWString& before, Cut& outCut) const;
    // The note for the status line after a cut: the field and its limit.
    NimbWString LimitNote(Cut cut) const;
    // What keeps `inserted` from going in whole (Cut::kNone: nothing).
    Cut WholeFit(const NimbWString& head, const NimbWString& inserted,
                 const NimbWString& before) const;
    // The field's title as the notes name it.
    NimbWString NoteFieldName() const;
    // Where a thesaurus term goes: after the text and its separator, or alone.
    NimbWString ThesaurusHead() const;
    // Puts `replacement` in place of `length` characters at `at` of the
    // shown text by the rules of a paste; answers how much of it went in.
    qsizetype SpliceShown(qsizetype at, qsizetype length, const NimbWString& replacement,
                          NimbWString& outNote);
    // Filter and limit on what changed between `before` and `after`. With
    // the caret known, the change ends at the caret: what follows it was
    // there before, even when it happens to repeat the typed letters.
    Prepared PrepareEdit(const NimbWString& before, const NimbWString& after,
                         qsizetype caret = -1) const;
    // The same item by item for a list field.
    Prepared PrepareList(const NimbWString& before, const NimbWString& after,
                         bool removeDuplicates);
    void ShowShownText(const NimbWString& shown);
    void ChangedByUser(const NimbWString& oldText);
    void MarkModified();
    bool UsesDateFields() const { return iDateFields != nullptr; }
    bool UsesTimeFields() const { return iTimeFields != nullptr; }
    NimbWString InsertJoiner() const;
    // The definition's insert shape; by the field id alone without one.
    QVEntryValue::InsertShape InsertShape() const;

    int32_t iFieldId;
    QVEntryControl* iDefinition = nullptr;
    QVEntryMask* iMask = nullptr;
    NimbWString iShown;
    QStringList iValueList;
    std::unique_ptr<QVDateFields> iDateFields;
    std::unique_ptr<QVTimeFields> iTimeFields;
    // A date or time value from the file that the fields cannot show; kept
    // and written back as it is until the user changes the field.
    bool iKeepLoaded = false;
    NimbWString iKeptText;
    NimbWString iLoadedText;
    NimbWString iLastText;
    bool iOverLimit = false;
    bool iSuppressNotify = false;
    bool iUndoRunning = false;
    int32_t iInsertMode = 0;
    int32_t iValueKind = 0;
    NimbWString iKindText;
    NimbString iAssetInfoKey;
    int32_t iExifKind = 2;
    qsizetype iSelStart = 0;
    qsizetype iSelEnd = 0;
    double iLeft = 0;
    double iWidth = 0;
    bool iVisible = true;
};
