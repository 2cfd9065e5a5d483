#pragma once
// What a date view does without its widgets: the texts of its day, month and
// year fields, the date they make, completion of a missing month and year
// from today, and the check of the finished date.

#include "editor/QVDate.h"

class QVDateFields {
public:
    enum Field { kDay = 0, kMonth = 1, kYear = 2 };

    // The outcome of typing into one field.
    struct Typed {
        NimbWString text;      // what the field shows now
        qsizetype caret = 0;   // where its caret goes
        bool dropped = false;  // characters other than digits were taken out
        bool refused = false;  // more digits than the field holds: it kept its text
        bool changed = false;  // the date changed
    };

    QVDateFields();

    QVDate& GetDate() { return iDate; }
    const QVDate& GetDate() const { return iDate; }
    NimbWString GetFieldText(Field field) const { return iTexts[field]; }
    // A day or month of 0 is accepted (an unknown day) while this is on.
    void SetZeroAllowed(bool allowed) { iZeroAllowed = allowed; }
    bool IsZeroAllowed() const { return iZeroAllowed; }

    // Digits only, at most 2 (4 for the year); the part is parsed at once.
    // Typing that would make more digits than fit is refused whole: the
    // field keeps its text rather than losing digits the user sees.
    Typed Type(Field field, const NimbWString& text, qsizetype caret);
    // The field was entered and left: the part is parsed, and a set day
    // completes an unset month and year (a set month an unset year) from
    // today, each only while the user has not typed into it. `outBeep` for
    // an impossible day or month. Answers whether the date changed.
    bool Enter(Field field, bool& outBeep);
    void UpdateFields();
    // A new value: what the user typed before no longer counts.
    void SetToday();
    // A text that is no date leaves the date unset.
    void SetFromText(const NimbWString& text);
    void SetFromIptcDate(const NimbWString& text) { SetFromText(text); }
    // CCYYMMDD; "" when a part is unset.
    NimbWString GetIptcDate() const { return iDate.GetIptcText(); }
    NimbWString GetExifDate() const {
        return iDate.IsUnset() ? NimbWString() : iDate.GetExifText();
    }
    // "" when all parts are unset, else the long date ("" when invalid).
    NimbWString GetDisplayText() const;
    // True for a valid date. False without message for an unset date or an
    // allowed zero day; false with "Invalid Date" otherwise.
    bool Validate(NimbWString* outMessage = nullptr) const;
    // Whether the date may be saved: valid, empty, or a known month and
    // year with an allowed zero day.
    bool IsSavable() const;

private:
    bool ParseField(Field field);
    bool IsAllowedZeroDay() const;

    QVDate iDate;
    NimbWString iTexts[3];
    // The fields the user typed into since the value was last set: these
    // are not completed from today.
    bool iTypedInto[3] = {false, false, false};
    bool iZeroAllowed = true;
};
