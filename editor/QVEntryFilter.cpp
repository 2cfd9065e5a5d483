/*
 * Reduces typed or inserted text to the characters a field accepts, and works out what a digit
 * field shows after a keystroke. Apply picks the rule by filter number. The time filters walk the
 * input position by position and drop what does not belong there, without moving later characters
 * forward. All functions work on their arguments alone and keep no state between calls.
 */
#include "editor/QVEntryFilter.h"

#include <algorithm>

namespace {

// Compares with '0' to '9' directly, so digits of other scripts do not pass.
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool IsOneOf(QChar c, const char* set) {
    for (; *set; ++set) {
        if (c == QLatin1Char(*set)) return true;
    }
    return false;
}

// The first two positions of both time filters: `firstSet` at position 1;
// at position 2 any digit or blank follows a blank, "0" or (with the
// 24-hour clock) "1", while the largest hour digit limits the next one.
bool HourCharPasses(qsizetype position, QChar c, QChar firstPassed, bool twentyFour) {
    // With the 24-hour clock "23" passes whole while "29" loses its 9; with the 12-hour clock "13"
    // loses its 3.
    if (position == 0) return IsOneOf(c, twentyFour ? " 012" : " 01");
    const QChar top = twentyFour ? QLatin1Char('2') : QLatin1Char('1');
    if (firstPassed == top) return IsOneOf(c, twentyFour ? "0123" : "012");
    // A first character that was dropped leaves firstPassed null, so the second position then
    // takes any digit or a blank.
    return c == QLatin1Char(' ') || IsDigit(c);
}

}  // namespace

NimbWString QVEntryFilter::Apply(int32_t filter, const NimbWString& text, bool german) {
    switch (filter) {
        case 2:
            return text.toUpper();
        case 4:
            return Numeric(text);
        case 5:
            // The clock form matters to this filter alone; the others ignore `german`.
            return german ? Filter24HourTime(text) : Filter12HourTime(text);
        default:
            return text;
    }
}

NimbWString QVEntryFilter::LimitLength(const NimbWString& text, int32_t limit) {
    if (limit < 1 || text.size() <= limit) return text;
    return text.left(limit);
}

NimbWString QVEntryFilter::Numeric(const NimbWString& text) {
    NimbWString out;
    for (QChar c : text) {
        if (IsDigit(c) || IsOneOf(c, " ()+-/")) out += c;
    }
    return out;
}

NimbWString QVEntryFilter::Filter24HourTime(const NimbWString& text) {
    NimbWString out;
    QChar firstPassed;
    // `i` is the place in the input, not in the result: "1a:30" gives "1:30", but "930" gives just
    // "3", because 9 cannot open an hour and the 0 stands where the colon belongs.
    for (qsizetype i = 0; i < text.size() && i < 5; ++i) {
        const QChar c = text.at(i);
        bool pass = false;
        if (i <= 1)
            pass = HourCharPasses(i, c, firstPassed, true);
        else if (i == 2)
            pass = c == QLatin1Char(':');
        else if (i == 3)
            pass = IsOneOf(c, " 012345");
        else
            pass = IsDigit(c);
        if (!pass) continue;
        if (i == 0) firstPassed = c;
        out += c;
    }
    return out;
}

NimbWString QVEntryFilter::Filter12HourTime(const NimbWString& text) {
    NimbWString out;
    QChar firstPassed;
    bool shortForm = false;
    // Ten positions hold the longest form, "12:30 a.m.".
    for (qsizetype i = 0; i < text.size() && i < 10; ++i) {
        const QChar c = text.at(i);
        bool pass = false;
        switch (i) {
            case 0:
            case 1:
                pass = HourCharPasses(i, c, firstPassed, false);
                break;
            case 2:
                pass = c == QLatin1Char(':');
                break;
            case 3:
                pass = IsOneOf(c, " 012345");
                break;
            case 4:
                pass = IsDigit(c);
                break;
            case 5:
                pass = c == QLatin1Char(' ');
                break;
            case 6:
                pass = IsOneOf(c, "AaPp");
                break;
            case 7:
                pass = IsOneOf(c, ".Mm");
                // An "m" directly after the "a" or "p" selects the short form, as in "12:30 am.";
                // a dot there selects "a.m.". The last two positions depend on this choice.
                shortForm = pass && c != QLatin1Char('.');
                break;
            case 8:
                pass = shortForm ? c == QLatin1Char('.') : IsOneOf(c, "Mm");
                break;
            default:
                pass = !shortForm && c == QLatin1Char('.');
                break;
        }
        if (!pass) continue;
        if (i == 0) firstPassed = c;
        out += c;
    }
    return out;
}

NimbWString QVEntryFilter::DigitsOnly(const NimbWString& text, qsizetype max) {
    NimbWString out;
    // `max` counts characters looked at, not digits found: "1a2b" with a `max` of 3 gives "12".
    for (qsizetype i = 0; i < text.size() && i < max; ++i) {
        if (IsDigit(text.at(i))) out += text.at(i);
    }
    return out;
}

QVEntryFilter::FieldDigits QVEntryFilter::TypeDigits(const NimbWString& before,
                                                     const NimbWString& typed, qsizetype caret,
                                                     qsizetype width) {
    FieldDigits out;
    NimbWString digits = DigitsOnly(typed, typed.size());
    // Cutting the text to its width would drop digits the user did not
    // choose (a year typed into the middle of another became a third one).
    out.refused = digits.size() > width;
    // With width 4, typing a 5 into "2024" to make "20524" is refused and "2024" stays.
    out.text = out.refused ? before : std::move(digits);
    // A refused edit does not count as dropped, so the two flags are never both set.
    out.dropped = !out.refused && out.text != typed;
    // The caret stays after what the user typed, less what did not go in.
    out.caret = std::clamp<qsizetype>(caret - (typed.size() - out.text.size()), 0, out.text.size());
    return out;
}
