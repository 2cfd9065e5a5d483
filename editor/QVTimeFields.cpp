/*
 * Keeps each part of a time twice, as the text of its field and as a number in iTime. Typing runs
 * from text to number: Type stores the text and ParseField carries it into the time. Entering,
 * setting from the clock and setting from a text run the other way and end in UpdateFields, which
 * rewrites all three texts.
 */
#include "editor/QVTimeFields.h"

#include <algorithm>

#include "editor/QVDate.h"
#include "editor/QVEntryFilter.h"
#include "nimb/NimbLocalizer.h"

namespace {

constexpr qsizetype kMaxDigits = 2;

// An unset part shows as an empty field rather than as -1; a 7 shows as "07".
NimbWString PartText(int32_t value) {
    if (value == QVTime::kUnset) return {};
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

QVTimeFields::QVTimeFields() { iTime.InitWith(QVTime::kUnset, QVTime::kUnset, QVTime::kUnset); }

QVTimeFields::Typed QVTimeFields::Type(Field field, const NimbWString& text, qsizetype caret) {
    Typed typed;
    const QVEntryFilter::FieldDigits digits =
        QVEntryFilter::TypeDigits(iTexts[field], text, caret, kMaxDigits);
    typed.text = digits.text;
    typed.caret = digits.caret;
    typed.dropped = digits.dropped;
    typed.refused = digits.refused;
    // Returns before anything is stored, so a refused key leaves both the text and the time as
    // they were.
    if (typed.refused) return typed;
    iTexts[field] = typed.text;
    typed.changed = ParseField(field) || typed.dropped;
    return typed;
}

bool QVTimeFields::ParseField(Field field) {
    const int32_t value = QVDate::TwoDigitValue(iTexts[field]);
    int32_t hour = 0, minute = 0, second = 0;
    iTime.Get(hour, minute, second);
    // A reference to the chosen part, so the assignment below changes just that one and Set writes
    // all three back.
    int32_t& part = field == kHour ? hour : field == kMinute ? minute : second;
    const bool changed = part != value;
    part = value;
    iTime.Set(hour, minute, second);
    return changed;
}

bool QVTimeFields::Enter(Field field, bool& outBeep) {
    bool changed = ParseField(field);
    outBeep = false;
    if (field == kHour) {
        // An hour that is too high only beeps: it stays in place and still completes the other
        // parts. An hour of 9 entered alone at 14:32:07 gives 09:32:07.
        outBeep = iTime.GetHour() > 23;
        if (iTime.GetHour() != QVTime::kUnset) {
            if (iTime.GetMinute() == QVTime::kUnset) {
                iTime.SetMinute(QVTime::CurrentMinute());
                changed = true;
            }
            if (iTime.GetSecond() == QVTime::kUnset) {
                iTime.SetSecond(QVTime::CurrentSecond());
                changed = true;
            }
        }
    } else if (field == kMinute) {
        outBeep = iTime.GetMinute() > 59;
        if (iTime.GetMinute() != QVTime::kUnset && iTime.GetSecond() == QVTime::kUnset) {
            iTime.SetSecond(QVTime::CurrentSecond());
            changed = true;
        }
    }
    // Also puts a single digit into its two-digit form, so 9 becomes "09".
    UpdateFields();
    return changed;
}

void QVTimeFields::UpdateFields() {
    iTexts[kHour] = PartText(iTime.GetHour());
    iTexts[kMinute] = PartText(iTime.GetMinute());
    iTexts[kSecond] = PartText(iTime.GetSecond());
}

void QVTimeFields::SetNow() {
    iTime.SetNow();
    UpdateFields();
}

void QVTimeFields::SetFromText(const NimbWString& text) {
    (void)iTime.SetFromText(text);  // a refused text leaves the time unset
    UpdateFields();
}

// The message tells the two failures apart: it stays empty for an unset time and is filled for one
// such as 25:00:00. The caller may pass null if only the answer matters.
bool QVTimeFields::Validate(NimbWString* outMessage) const {
    if (outMessage) outMessage->clear();
    if (iTime.IsValid()) return true;
    if (iTime.IsEmpty()) return false;
    if (outMessage) *outMessage = NimbLocalizer::Localize("$$$/Invalid Time=Invalid Time");
    return false;
}
