/*
 * Holds a date as three plain numbers and converts it between its text forms. The setters store
 * what they get unchecked, so half-typed or impossible dates can stand in the object; IsValidDate
 * is the test of a real date, and ToQDate applies it before a stored date is used for calendar
 * work. Texts come in strictly through SetFromText and SetFromIptcText, which take real dates
 * only, or loosely through ParseSeparated and the digit setters. The padded text forms look just
 * for unset parts, not for a real date.
 */
#include "editor/QVDate.h"

#include <QDate>
#include <QLocale>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVDate, NimbObject)

namespace {

// A typed character: '0'..'9' count with their value, anything else as 0.
int32_t DigitValue(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : 0;
}

// An empty text passes too, so both callers make sure of the length themselves.
bool AllDigits(const NimbWString& text) {
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

// An impossible date, or a year outside kMinYear to kMaxYear, becomes a null QDate, so callers
// need only ask isValid().
QDate ToQDate(int32_t day, int32_t month, int32_t year) {
    return QVDate::IsValidDate(day, month, year) ? QDate(year, month, day) : QDate();
}

// The width is a minimum: 7 becomes "07" at width 2, while a longer number is written in full.
NimbWString Padded(int32_t value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

}  // namespace

QVDate::QVDate() = default;
QVDate::~QVDate() = default;

// Zero is not the unset state: kUnset is -1, so IsUnset answers false after Init.
NimbErr QVDate::Init() {
    NimbErr err = NimbObject::Init();
    iDay = iMonth = iYear = 0;
    return err;
}

int32_t QVDate::CurrentDay() { return QDate::currentDate().day(); }
int32_t QVDate::CurrentMonth() { return QDate::currentDate().month(); }
int32_t QVDate::CurrentYear() { return QDate::currentDate().year(); }

NimbWString QVDate::TodayLongText() {
    QVDate today;
    today.SetToday();
    return today.GetLongText();
}

NimbWString QVDate::TodayLongFormat() {
    return QLocale::system().toString(QDate::currentDate(), QLocale::LongFormat);
}

NimbWString QVDate::TodayShortFormat() {
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
}

NimbWString QVDate::TodayIptcText() {
    QVDate today;
    today.SetToday();
    return today.GetIptcText();
}

// Positive when a is the later date: with a on 3 March and b on 1 March of one year, the result is
// 2.
int32_t QVDate::DaysBetween(const QVDate& a, const QVDate& b) {
    const QDate first = ToQDate(a.iDay, a.iMonth, a.iYear);
    const QDate second = ToQDate(b.iDay, b.iMonth, b.iYear);
    if (!first.isValid() || !second.isValid()) return 0;
    return int32_t(second.daysTo(first));
}

// Cuts by position: "2021:07:04 10:30:00" gives "2021", "07" and "04", joined to "20210704". The
// separators are not looked at, and the check is for digits, not for the calendar.
NimbWString QVDate::ExifToIptcDate(const NimbWString& exif) {
    if (exif.size() <= 9) return {};
    const NimbWString iptc = exif.mid(0, 4) + exif.mid(5, 2) + exif.mid(8, 2);
    return AllDigits(iptc) ? iptc : NimbWString();
}

bool QVDate::IsValidDate(int32_t day, int32_t month, int32_t year) {
    if (year < kMinYear || year > kMaxYear) return false;
    return QDate::isValid(year, month, day);
}

// Init zeroes the parts, so it has to run before Set.
void QVDate::InitWith(int32_t day, int32_t month, int32_t year) {
    (void)Init();
    Set(day, month, year);
}

void QVDate::Set(int32_t day, int32_t month, int32_t year) {
    SetDay(day);
    SetMonth(month);
    SetYear(year);
}

void QVDate::Get(int32_t& outDay, int32_t& outMonth, int32_t& outYear) const {
    outDay = iDay;
    outMonth = iMonth;
    outYear = iYear;
}

int32_t QVDate::GetDayOfWeek() const {
    const QDate date = ToQDate(iDay, iMonth, iYear);
    // Qt counts Monday as 1 up to Sunday as 7; the remainder moves Sunday to 0 and leaves the
    // other days as they are.
    return date.isValid() ? date.dayOfWeek() % 7 : -1;
}

void QVDate::GetWeekOfYear(int32_t& outWeek, int32_t& outYear) const {
    outWeek = outYear = 0;
    const QDate date = ToQDate(iDay, iMonth, iYear);
    if (!date.isValid()) return;
    int weekYear = 0;
    // The week's year can differ from iYear around New Year: 1 January 2021 falls in week 53 of
    // 2020, so outYear becomes 2020.
    outWeek = date.weekNumber(&weekYear);
    outYear = weekYear;
}

int32_t QVDate::GetDayOfYear() const {
    const QDate date = ToQDate(iDay, iMonth, iYear);
    // Qt counts from 1, so 1 February is its day 32 and gives 31 here.
    return date.isValid() ? date.dayOfYear() - 1 : -1;
}

NimbWString QVDate::GetLongText() const {
    const QDate date = ToQDate(iDay, iMonth, iYear);
    return date.isValid() ? QLocale::system().toString(date, QLocale::LongFormat) : NimbWString();
}

void QVDate::SetToday() {
    const QDate today = QDate::currentDate();
    Set(today.day(), today.month(), today.year());
}

bool QVDate::SetFromText(const NimbWString& text) {
    const NimbWString trimmed = text.trimmed();
    if (SetFromIptcText(trimmed)) return true;
    // YYYY:MM:DD and YYYY-MM-DD, optionally followed by a time (Exif).
    if (trimmed.size() >= 10 && (trimmed.size() == 10 || trimmed.at(10) == QLatin1Char(' '))) {
        const QChar separator = trimmed.at(4);
        // Both separators must be the same character, so "2021:07-04" is refused. The joined
        // digits go through SetFromIptcText for the digit and calendar checks; a time after the
        // blank is ignored.
        if ((separator == QLatin1Char(':') || separator == QLatin1Char('-')) &&
            trimmed.at(7) == separator &&
            SetFromIptcText(trimmed.mid(0, 4) + trimmed.mid(5, 2) + trimmed.mid(8, 2)))
            return true;
    }
    SetUnset();
    return false;
}

// Nothing is stored until every check has passed, which lets SetFromText try a second form after a
// failure. A day or month of 00 fails, as the calendar has none.
bool QVDate::SetFromIptcText(const NimbWString& text) {
    if (text.size() != 8 || !AllDigits(text)) return false;
    const int32_t year = text.mid(0, 4).toInt();
    const int32_t month = text.mid(4, 2).toInt();
    const int32_t day = text.mid(6, 2).toInt();
    if (!IsValidDate(day, month, year)) return false;
    Set(day, month, year);
    return true;
}

NimbWString QVDate::GetIptcText() const {
    if (IsUnset()) return {};
    return Padded(iYear, 4) + Padded(iMonth, 2) + Padded(iDay, 2);
}

// Splits at the first two separators; the middle part is the month in either order. "4.7.21" with
// yearFirst off gives day 4, month 7 and year 2021. The digit setters do not check the calendar
// and an empty last part becomes kUnset, so true means only that the text could be split.
bool QVDate::ParseSeparated(NimbWString& text, QChar separator, bool yearFirst) {
    const qsizetype first = text.indexOf(separator);
    if (first < 1) return false;
    const qsizetype second = text.indexOf(separator, first + 1);
    // Also catches a missing second separator, where indexOf gives -1, and an empty month as in
    // "4..21".
    if (second < first + 2) return false;
    const NimbWString part1 = text.left(first);
    const NimbWString month = text.mid(first + 1, second - first - 1);
    const NimbWString part3 = text.mid(second + 1);
    // The parts are copies, so the caller's text can be emptied before they are read.
    text.clear();
    const NimbWString& year = yearFirst ? part1 : part3;
    const NimbWString& day = yearFirst ? part3 : part1;
    (void)SetYearDigits(year);
    (void)SetMonthDigits(month);
    (void)SetDayDigits(day);
    return true;
}

bool QVDate::ParseDotted(NimbWString& text) {
    return ParseSeparated(text, QLatin1Char('.'), false);
}

bool QVDate::ParseSlashed(NimbWString& text) {
    return ParseSeparated(text, QLatin1Char('/'), true);
}

// The year is not padded here or in FormatSlashed: year 850 gives "850", where the dashed, IPTC
// and Exif forms give "0850".
NimbWString QVDate::FormatDotted() const {
    if (IsUnset()) return {};
    return Padded(iDay, 2) + QLatin1Char('.') + Padded(iMonth, 2) + QLatin1Char('.') +
           QString::number(iYear);
}

NimbWString QVDate::FormatSlashed() const {
    if (IsUnset()) return {};
    return QString::number(iYear) + QLatin1Char('/') + Padded(iMonth, 2) + QLatin1Char('/') +
           Padded(iDay, 2);
}

NimbWString QVDate::FormatDashed() const {
    if (IsUnset()) return {};
    return Padded(iYear, 4) + QLatin1Char('-') + Padded(iMonth, 2) + QLatin1Char('-') +
           Padded(iDay, 2);
}

NimbWString QVDate::GetExifText() const {
    if (IsUnset()) return QStringLiteral("0000:00:00");
    return Padded(iYear, 4) + QLatin1Char(':') + Padded(iMonth, 2) + QLatin1Char(':') +
           Padded(iDay, 2);
}

// Characters past the second are ignored, and one that is no digit counts as 0, so "1x" gives 10.
int32_t QVDate::TwoDigitValue(const NimbWString& digits) {
    if (digits.isEmpty()) return kUnset;
    if (digits.size() == 1) return DigitValue(digits.at(0));
    return 10 * DigitValue(digits.at(0)) + DigitValue(digits.at(1));
}

// Called again as the digits come in, so each length needs a value: typing 1985 passes through
// 1000, 2019, 1980 and 1985. Two digits turn at 50: "50" is 2050, "51" is 1951.
int32_t QVDate::YearValue(const NimbWString& digits) {
    switch (digits.size()) {
        case 0:
            return kUnset;
        case 1:
            return DigitValue(digits.at(0)) * 1000;
        case 2: {
            const int32_t n = 10 * DigitValue(digits.at(0)) + DigitValue(digits.at(1));
            return n <= 50 ? 2000 + n : 1900 + n;
        }
        case 3:
            return DigitValue(digits.at(0)) * 1000 + DigitValue(digits.at(1)) * 100 +
                   DigitValue(digits.at(2)) * 10;
        default:
            return DigitValue(digits.at(0)) * 1000 + DigitValue(digits.at(1)) * 100 +
                   DigitValue(digits.at(2)) * 10 + DigitValue(digits.at(3));
    }
}

// Compares before storing, since SetDay overwrites the old value; the month and year setters work
// alike. There is no range check, so 45 is stored as it stands.
bool QVDate::SetDayDigits(const NimbWString& digits) {
    const int32_t day = TwoDigitValue(digits);
    const bool changed = day != iDay;
    SetDay(day);
    return changed;
}

bool QVDate::SetMonthDigits(const NimbWString& digits) {
    const int32_t month = TwoDigitValue(digits);
    const bool changed = month != iMonth;
    SetMonth(month);
    return changed;
}

bool QVDate::SetYearDigits(const NimbWString& digits) {
    const int32_t year = YearValue(digits);
    const bool changed = year != iYear;
    SetYear(year);
    return changed;
}
