#pragma once
// What a time view does without its widgets: the texts of its hour, minute
// and second fields, the time they make, completion from the current time
// and the check of the finished time.

#include "editor/QVTime.h"

class QVTimeFields {
public:
    enum Field { kHour = 0, kMinute = 1, kSecond = 2 };

    struct Typed {
        NimbWString text;
        qsizetype caret = 0;
        bool dropped = false;
        bool refused = false;  // more digits than fit: the field kept its text
        bool changed = false;
    };

    QVTimeFields();

    QVTime& GetTime() { return iTime; }
    const QVTime& GetTime() const { return iTime; }
    NimbWString GetFieldText(Field field) const { return iTexts[field]; }

    // Digits only, at most 2 (a third is refused); the part is parsed at once.
    Typed Type(Field field, const NimbWString& text, qsizetype caret);
    // A set hour completes an unset minute and second from now, a set minute
    // an unset second. `outBeep` for an hour above 23 or a minute above 59.
    bool Enter(Field field, bool& outBeep);
    void UpdateFields();
    void SetNow();
    // "" makes the time unset; a text that is no time too.
    void SetFromText(const NimbWString& text);
    // "hh:mm:ss"; "" when unset or only partly set.
    NimbWString GetText() const { return iTime.GetText(); }
    // True for a valid time; false without message for an unset one; false
    // with "Invalid Time" for a partly set or impossible one.
    bool Validate(NimbWString* outMessage = nullptr) const;
    bool IsSavable() const { return iTime.IsValid() || iTime.IsEmpty(); }

private:
    bool ParseField(Field field);

    QVTime iTime;
    NimbWString iTexts[3];
};
