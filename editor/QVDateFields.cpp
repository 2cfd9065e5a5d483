/*
 * Keeps two forms of one date in step: the three field texts and the QVDate parsed from them.
 * While the user types, the text leads: Type stores the filtered text and parses that one part.
 * When a field is left or a value is set from outside, the date leads and UpdateFields rewrites
 * the texts from it. iTypedInto carries over from typing to leaving, so that Enter does not
 * complete a part the user has touched.
 */
#include "editor/QVDateFields.h"

#include <algorithm>

#include "editor/QVEntryFilter.h"
#include "nimb/NimbLocalizer.h"

namespace {

constexpr qsizetype kMaxDigits[3] = {2, 2, 4};

// The padding matters for years because the text is parsed again: "850" would come back from
// YearValue as 8500, while "0850" gives 850.
NimbWString PartText(int32_t value, int width) {
    if (value == QVDate::kUnset) return {};
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

}  // namespace

// A QVDate starts with zeros, which count as values; the parts must be unset to match the empty
// texts.
QVDateFields::QVDateFields() { iDate.InitWith(QVDate::kUnset, QVDate::kUnset, QVDate::kUnset); }

QVDateFields::Typed QVDateFields::Type(Field field, const NimbWString& text, qsizetype caret) {
    Typed typed;
    const QVEntryFilter::FieldDigits digits =
        QVEntryFilter::TypeDigits(iTexts[field], text, caret, kMaxDigits[field]);
    typed.text = digits.text;
    typed.caret = digits.caret;
    typed.dropped = digits.dropped;
    typed.refused = digits.refused;
    // A refusal leaves text, date and iTypedInto as they were.
    if (typed.refused) return typed;
    if (typed.text != iTexts[field]) iTypedInto[field] = true;
    iTexts[field] = typed.text;
    // ParseField reads iTexts, so the new text has to be stored first; it stands left of the || so
    // that it runs even when characters were dropped.
    typed.changed = ParseField(field) || typed.dropped;
    return typed;
}

bool QVDateFields::ParseField(Field field) {
    switch (field) {
        case kDay:
            return iDate.SetDayDigits(iTexts[kDay]);
        case kMonth:
            return iDate.SetMonthDigits(iTexts[kMonth]);
        default:
            return iDate.SetYearDigits(iTexts[kYear]);
    }
}

bool QVDateFields::Enter(Field field, bool& outBeep) {
    bool changed = ParseField(field);
    outBeep = false;
    if (field == kDay) {
        const int32_t day = iDate.GetDay();
        // An emptied day is -1 and does not beep.
        outBeep = day > 31 || (!iZeroAllowed && day == 0);
        // If only 5 is typed in July 2024, the fields become 05, 07 and 2024.
        if (day != QVDate::kUnset) {
            if (iDate.GetMonth() == QVDate::kUnset && !iTypedInto[kMonth]) {
                iDate.SetMonth(QVDate::CurrentMonth());
                changed = true;
            }
            if (iDate.GetYear() == QVDate::kUnset && !iTypedInto[kYear]) {
                iDate.SetYear(QVDate::CurrentYear());
                changed = true;
            }
        }
    } else if (field == kMonth) {
        const int32_t month = iDate.GetMonth();
        outBeep = month > 12 || (!iZeroAllowed && month == 0);
        if (month != QVDate::kUnset && iDate.GetYear() == QVDate::kUnset && !iTypedInto[kYear]) {
            iDate.SetYear(QVDate::CurrentYear());
            changed = true;
        }
    }
    UpdateFields();
    return changed;
}

void QVDateFields::UpdateFields() {
    iTexts[kDay] = PartText(iDate.GetDay(), 2);
    iTexts[kMonth] = PartText(iDate.GetMonth(), 2);
    iTexts[kYear] = PartText(iDate.GetYear(), 4);
}

void QVDateFields::SetToday() {
    std::fill(std::begin(iTypedInto), std::end(iTypedInto), false);
    iDate.SetToday();
    UpdateFields();
}

void QVDateFields::SetFromText(const NimbWString& text) {
    std::fill(std::begin(iTypedInto), std::end(iTypedInto), false);
    if (!iDate.SetFromText(text)) iDate.SetUnset();
    UpdateFields();
}

NimbWString QVDateFields::GetDisplayText() const {
    return iDate.IsEmpty() ? NimbWString() : iDate.GetLongText();
}

// Month 0 passes along with day 0, but an unset month, being -1, does not: day 0, month 7, year
// 1990 is allowed.
bool QVDateFields::IsAllowedZeroDay() const {
    if (!iZeroAllowed || iDate.GetDay() != 0) return false;
    const int32_t month = iDate.GetMonth(), year = iDate.GetYear();
    return month >= 0 && month <= 12 && year >= QVDate::kMinYear && year <= QVDate::kMaxYear;
}

// The message is cleared first, so an empty one after false marks the cases that are no error.
bool QVDateFields::Validate(NimbWString* outMessage) const {
    if (outMessage) outMessage->clear();
    if (iDate.IsValid()) return true;
    if (iDate.IsEmpty() || IsAllowedZeroDay()) return false;
    if (outMessage) *outMessage = NimbLocalizer::Localize("$$$/Invalid Date=Invalid Date");
    return false;
}

// A partly filled date, such as a day and month without a year, fails all three tests.
bool QVDateFields::IsSavable() const {
    return iDate.IsValid() || iDate.IsEmpty() || IsAllowedZeroDay();
}
