#pragma once
// A calendar date of the caption fields: day, month and year, each of which
// may be unset (-1). Converts between the IPTC form CCYYMMDD, the Exif form
// YYYY:MM:DD, the dotted, slashed and dashed forms of import and export, the
// user's long and short date formats and digits typed into a date view.
//
// Unset or invalid dates never turn into texts that look like dates: the
// IPTC, dotted, slashed and dashed forms of an unset date are empty.

#include "nimb/NimbObject.h"

class QVDate : public NimbObject {
    NIMB_DECLARE_CLASS(QVDate)
public:
    static constexpr int32_t kUnset = -1;
    static constexpr int32_t kMinYear = 100;
    static constexpr int32_t kMaxYear = 9999;

    QVDate();
    ~QVDate() override;

    NimbErr Init() override;

    static int32_t CurrentDay();
    static int32_t CurrentMonth();
    static int32_t CurrentYear();
    static NimbWString TodayLongText();
    static NimbWString TodayLongFormat();
    static NimbWString TodayShortFormat();
    static NimbWString TodayIptcText();
    // Days from b to a; 0 when either is not a valid date.
    static int32_t DaysBetween(const QVDate& a, const QVDate& b);
    // CCYYMMDD of an Exif date-time text; "" unless it starts with a date.
    static NimbWString ExifToIptcDate(const NimbWString& exif);
    // Whether the day, month and year form a real date of the Gregorian
    // calendar in the years kMinYear to kMaxYear.
    static bool IsValidDate(int32_t day, int32_t month, int32_t year);

    virtual void InitWith(int32_t day, int32_t month, int32_t year);
    virtual void Set(int32_t day, int32_t month, int32_t year);
    virtual void Get(int32_t& outDay, int32_t& outMonth, int32_t& outYear) const;
    virtual int32_t GetDay() const { return iDay; }
    virtual void SetDay(int32_t day) { iDay = day; }
    virtual int32_t GetMonth() const { return iMonth; }
    virtual void SetMonth(int32_t month) { iMonth = month; }
    virtual int32_t GetYear() const { return iYear; }
    virtual void SetYear(int32_t year) { iYear = year; }
    // 0 Sunday to 6 Saturday; -1 for an invalid date.
    virtual int32_t GetDayOfWeek() const;
    // ISO 8601 week and the year it belongs to; 0 and 0 for an invalid date.
    virtual void GetWeekOfYear(int32_t& outWeek, int32_t& outYear) const;
    // 0 for 1 January; -1 for an invalid date.
    virtual int32_t GetDayOfYear() const;
    // The user's long date format; "" for an unset or invalid date.
    virtual NimbWString GetLongText() const;
    virtual bool Normalize() { return IsValid(); }
    virtual bool IsValid() const { return IsValidDate(iDay, iMonth, iYear); }
    // Any part unset.
    virtual bool IsUnset() const { return iDay == kUnset || iMonth == kUnset || iYear == kUnset; }
    // All three parts unset.
    virtual bool IsEmpty() const { return iDay == kUnset && iMonth == kUnset && iYear == kUnset; }
    virtual void SetUnset() { Set(kUnset, kUnset, kUnset); }
    virtual void SetToday();
    // Takes the IPTC, Exif or dashed form of a real date. Anything else makes
    // the date unset and answers false, so a text that is no date never
    // leaves an older date standing.
    virtual bool SetFromText(const NimbWString& text);
    // Exactly eight digits forming a real date; otherwise false, unchanged.
    virtual bool SetFromIptcText(const NimbWString& text);
    virtual NimbWString GetIptcText() const;
    // day.month.year; the text is consumed. False (unchanged) when a
    // separator is missing or stands first.
    virtual bool ParseDotted(NimbWString& text);
    virtual NimbWString FormatDotted() const;
    virtual NimbWString FormatSlashed() const;
    // year/month/day, like ParseDotted.
    virtual bool ParseSlashed(NimbWString& text);
    virtual NimbWString FormatDashed() const;
    // "0000:00:00" when unset.
    virtual NimbWString GetExifText() const;
    // Typed digits of one part; answer whether the part changed.
    virtual bool SetDayDigits(const NimbWString& digits);
    virtual bool SetYearDigits(const NimbWString& digits);
    virtual bool SetMonthDigits(const NimbWString& digits);

    // A typed day or month: empty -1, one digit its value, else two digits.
    static int32_t TwoDigitValue(const NimbWString& digits);
    // A typed year: 1 digit x1000, 2 digits 2000+n up to 50 else 1900+n,
    // 3 digits x10, 4 or more the first four.
    static int32_t YearValue(const NimbWString& digits);

private:
    bool ParseSeparated(NimbWString& text, QChar separator, bool yearFirst);

    int32_t iDay = 0;
    int32_t iMonth = 0;
    int32_t iYear = 0;
};
