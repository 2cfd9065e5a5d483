/*
 * Checks date and time values and the models behind their entry fields, without widgets. The table
 * tests start from a value that is already set, which shows whether a refused text keeps the old
 * value, as SetFromIptcText does, or clears it, as SetFromText does. The field tests follow a
 * user: Type passes a field's new text and caret, Enter completes the field when it is left, and
 * Validate and IsSavable judge the result. Their steps share one object, so each depends on those
 * before it. Completion reads the current date and time, so expected values come from the same
 * clock.
 */
#include <gtest/gtest.h>

#include "editor/QVDate.h"
#include "editor/QVDateFields.h"
#include "editor/QVTime.h"
#include "editor/QVTimeFields.h"

namespace {

// Takes day, month, year, in that order; -1 stands for an unset part. A temporary result lives to
// the end of the full expression, long enough to be passed on by reference.
NimbPtr<QVDate> MakeDate(int32_t day, int32_t month, int32_t year) {
    auto date = MakeNimb<QVDate>();
    date->InitWith(day, month, year);
    return date;
}

}  // namespace

TEST(Date, IptcTextOnlyTakesRealCalendarDates) {
    struct Case {
        const char* text;
        bool taken;
    };
    // The form is exactly eight digits: seven, nine, dashes or a letter O for a zero are refused.
    // So are 29 February outside a leap year, month 13, day 0 and the year 0099.
    const Case cases[] = {
        {"20240229", true},  {"20230229", false},  {"20241301", false}, {"20240100", false},
        {"2024030", false},  {"202403051", false}, {"2024-3-5", false}, {"2024O305", false},
        {"00990305", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto date = MakeDate(1, 2, 2003);
        EXPECT_EQ(date->SetFromIptcText(QString::fromLatin1(c.text)), c.taken);
        if (!c.taken) {
            EXPECT_EQ(date->GetIptcText(), QStringLiteral("20030201"));  // left as it was
        }
    }
}

TEST(Date, TextThatIsNoDateLeavesTheDateUnset) {
    struct Case {
        const char* text;
        const char* iptc;
    };
    // Unlike the strict IPTC setter, this one takes colons, dashes and a trailing time. An empty
    // `iptc` means that the text is refused and the date ends up unset.
    const Case cases[] = {
        {"20240305", "20240305"},
        {"2024:03:05", "20240305"},
        {"2024:03:05 10:11:12", "20240305"},
        {"2024-03-05", "20240305"},
        {"", ""},
        {"yesterday", ""},
        {"2024:02:30", ""},
        {"0000:00:00", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto date = MakeDate(7, 7, 2007);  // the previous image's date must not survive
        // The expected result follows from the table: the first character of an empty `iptc` is
        // the terminator, so false is expected.
        EXPECT_EQ(date->SetFromText(QString::fromLatin1(c.text)), *c.iptc != 0);
        EXPECT_EQ(date->GetIptcText(), QString::fromLatin1(c.iptc));
    }
}

TEST(Date, FormsOfSetAndUnsetDates) {
    auto date = MakeDate(5, 3, 2024);
    EXPECT_EQ(date->GetIptcText(), QStringLiteral("20240305"));
    EXPECT_EQ(date->GetExifText(), QStringLiteral("2024:03:05"));
    EXPECT_EQ(date->FormatDotted(), QStringLiteral("05.03.2024"));
    EXPECT_EQ(date->FormatSlashed(), QStringLiteral("2024/03/05"));
    EXPECT_EQ(date->FormatDashed(), QStringLiteral("2024-03-05"));
    // Only checked for being there; the other forms are fixed character by character.
    EXPECT_FALSE(date->GetLongText().isEmpty());

    auto unset = MakeDate(-1, -1, -1);
    EXPECT_EQ(unset->GetIptcText(), QString());
    EXPECT_EQ(unset->FormatDotted(), QString());
    EXPECT_EQ(unset->FormatSlashed(), QString());
    EXPECT_EQ(unset->FormatDashed(), QString());
    EXPECT_EQ(unset->GetLongText(), QString());
    // The Exif form writes zeros for an unset date, where the other forms give an empty text.
    EXPECT_EQ(unset->GetExifText(), QStringLiteral("0000:00:00"));
    EXPECT_FALSE(unset->IsValid());
}

TEST(Date, ConversionsAndCalendar) {
    EXPECT_EQ(QVDate::ExifToIptcDate(QStringLiteral("2024:03:05 10:11:12")),
              QStringLiteral("20240305"));
    // One character short of the ten that a date takes, so nothing is converted; a longer text, as
    // above, loses its time.
    EXPECT_EQ(QVDate::ExifToIptcDate(QStringLiteral("2024:03:0")), QString());
    EXPECT_EQ(QVDate::ExifToIptcDate(QStringLiteral("    :  :   ")), QString());

    struct Week {
        int32_t day, month, year, week, weekYear;
    };
    // Weeks run from Monday and belong to the year that holds their Thursday. 1 January 2023 was a
    // Sunday and still counts as week 52 of 2022, while Tuesday, 31 December 2024 is already in
    // week 1 of 2025. That is why the week's year is returned separately.
    for (const Week& w : {Week{1, 1, 2023, 52, 2022}, Week{2, 1, 2023, 1, 2023},
                          Week{31, 12, 2024, 1, 2025}, Week{31, 12, 2020, 53, 2020}}) {
        int32_t week = 0, weekYear = 0;
        MakeDate(w.day, w.month, w.year)->GetWeekOfYear(week, weekYear);
        EXPECT_EQ(week, w.week) << w.day << "." << w.month << "." << w.year;
        EXPECT_EQ(weekYear, w.weekYear);
    }
    // Days count from 0, so the 366th day of the leap year 2024 is 365.
    EXPECT_EQ(MakeDate(31, 12, 2024)->GetDayOfYear(), 365);
    EXPECT_EQ(MakeDate(1, 1, 2024)->GetDayOfYear(), 0);
    // A Sunday, so the week's days count from 0 at Sunday.
    EXPECT_EQ(MakeDate(1, 1, 2023)->GetDayOfWeek(), 0);
    // First date minus second; 29 February lies between them, hence 2.
    EXPECT_EQ(QVDate::DaysBetween(*MakeDate(1, 3, 2024), *MakeDate(28, 2, 2024)), 2);
}

TEST(Date, TypedDigitsAndSeparatedForms) {
    struct Year {
        const char* digits;
        int32_t year;
    };
    // One or three digits are filled up with zeros on the right: 5 gives 5000, 202 gives 2020. Two
    // digits name a year from 1951 to 2050, so 50 is 2050 but 51 is 1951. Digits after the fourth
    // are cut off, and no digits give -1, the unset year.
    for (const Year& y :
         {Year{"", -1}, Year{"0", 0}, Year{"5", 5000}, Year{"07", 2007}, Year{"50", 2050},
          Year{"51", 1951}, Year{"99", 1999}, Year{"202", 2020}, Year{"20245", 2024}}) {
        EXPECT_EQ(QVDate::YearValue(QString::fromLatin1(y.digits)), y.year) << y.digits;
    }
    // The 3 keeps its place as the tens digit, and the letter adds nothing.
    EXPECT_EQ(QVDate::TwoDigitValue(QStringLiteral("3x")), 30);

    auto date = MakeDate(1, 1, 2000);
    NimbWString text = QStringLiteral("5.3.24");
    EXPECT_TRUE(date->ParseDotted(text));
    EXPECT_EQ(date->GetIptcText(), QStringLiteral("20240305"));
    // Parsing takes the text by reference and uses it up, so each further call needs it set anew.
    EXPECT_TRUE(text.isEmpty());
    text = QStringLiteral(".3.24");
    // With the day missing the text is refused, and the date parsed before stays whole.
    EXPECT_FALSE(date->ParseDotted(text));
    EXPECT_EQ(date->GetIptcText(), QStringLiteral("20240305"));
    text = QStringLiteral("2023/12/1");
    EXPECT_TRUE(date->ParseSlashed(text));
    EXPECT_EQ(date->GetIptcText(), QStringLiteral("20231201"));
}

TEST(Time, TextsAreCheckedPartByPart) {
    struct Case {
        const char* text;
        bool ok;
        const char* result;
    };
    // The hour may have one digit, the minute needs two, and missing seconds become 00. An empty
    // text is accepted and gives an unset time, so success does not mean that there is a time.
    const Case cases[] = {
        {"14:35:09", true, "14:35:09"},
        {"00:00:00", true, "00:00:00"},
        {"7:05", true, "07:05:00"},
        {"", true, ""},
        {"24:00:00", false, ""},
        {"12:60:00", false, ""},
        {"12:30:61", false, ""},
        {"14:3", false, ""},
        {"7", false, ""},
        {"ab:cd:ef", false, ""},
        {"1:2:3:4", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QVTime time;
        time.InitWith(10, 10, 10);  // an older time must not leak into the result
        EXPECT_EQ(time.SetFromText(QString::fromLatin1(c.text)), c.ok);
        EXPECT_EQ(time.GetText(), QString::fromLatin1(c.result));
    }
    QVTime partial;
    // One unset part makes the whole time invalid, and no partial text is given out.
    partial.InitWith(12, -1, 5);
    EXPECT_FALSE(partial.IsValid());
    EXPECT_EQ(partial.GetText(), QString());
}

TEST(DateFields, TypingEnteringAndChecking) {
    QVDateFields fields;
    QVDateFields::Typed typed = fields.Type(QVDateFields::kDay, QStringLiteral("7"), 1);
    EXPECT_EQ(fields.GetIptcDate(), QString());  // month and year still unset
    // Starts as true, so the false below shows that Enter wrote it.
    bool beep = true;
    EXPECT_TRUE(fields.Enter(QVDateFields::kDay, beep));
    EXPECT_FALSE(beep);
    EXPECT_EQ(fields.GetFieldText(QVDateFields::kDay), QStringLiteral("07"));
    // Leaving the day filled the two untouched fields from today; day 7 exists in every month, so
    // the date is valid whatever today is.
    EXPECT_EQ(fields.GetDate().GetMonth(), QVDate::CurrentMonth());
    EXPECT_EQ(fields.GetDate().GetYear(), QVDate::CurrentYear());
    EXPECT_TRUE(fields.Validate());

    typed = fields.Type(QVDateFields::kMonth, QStringLiteral("1a"), 2);
    EXPECT_EQ(typed.text, QStringLiteral("1"));
    // The caret stood behind the dropped letter and moves back with the text, from 2 to 1.
    EXPECT_EQ(typed.caret, 1);
    EXPECT_TRUE(typed.dropped);
    // A fifth digit is refused whole: the year keeps the digits it showed.
    typed = fields.Type(QVDateFields::kYear, QStringLiteral("20245"), 5);
    EXPECT_TRUE(typed.refused);
    EXPECT_FALSE(typed.changed);
    EXPECT_EQ(typed.text, QString::number(QVDate::CurrentYear()));
    // The caret is brought back to the end of the four digits kept, as 5 would lie outside them.
    EXPECT_EQ(typed.caret, 4);
    EXPECT_EQ(fields.GetDate().GetYear(), QVDate::CurrentYear());

    (void)fields.Type(QVDateFields::kDay, QStringLiteral("32"), 2);
    (void)fields.Enter(QVDateFields::kDay, beep);
    // Day 32 exists in no month, so leaving the field beeps; the message comes from Validate.
    EXPECT_TRUE(beep);
    NimbWString message;
    EXPECT_FALSE(fields.Validate(&message));
    EXPECT_EQ(message, QStringLiteral("Invalid Date"));
    EXPECT_FALSE(fields.IsSavable());

    for (auto field : {QVDateFields::kDay, QVDateFields::kMonth, QVDateFields::kYear})
        (void)fields.Type(field, QString(), 0);
    // All fields empty is no valid date but no mistake either: Validate answers false with an
    // empty message, replacing the earlier one, and the value may be saved as unset. Callers must
    // not take false alone for an error.
    EXPECT_FALSE(fields.Validate(&message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_TRUE(fields.IsSavable());
    EXPECT_EQ(fields.GetDisplayText(), QString());

    fields.SetFromIptcDate(QStringLiteral("20240300"));  // no real date: unset, not a leftover
    EXPECT_EQ(fields.GetIptcDate(), QString());
}

TEST(DateFields, CompletionFromTodayLeavesFieldsTheUserTypedInto) {
    QVDateFields fields;
    // The user typed a year and took it back: leaving the day fills the
    // month, not the year.
    (void)fields.Type(QVDateFields::kYear, QStringLiteral("19"), 2);
    (void)fields.Type(QVDateFields::kYear, QString(), 0);
    (void)fields.Type(QVDateFields::kDay, QStringLiteral("5"), 1);
    bool beep = false;
    (void)fields.Enter(QVDateFields::kDay, beep);
    EXPECT_EQ(fields.GetDate().GetMonth(), QVDate::CurrentMonth());
    // The year stays empty because it was typed into, even though the digits were taken back.
    EXPECT_EQ(fields.GetFieldText(QVDateFields::kYear), QString());
    // A new value forgets what was typed before.
    fields.SetFromText(QString());
    (void)fields.Type(QVDateFields::kDay, QStringLiteral("5"), 1);
    (void)fields.Enter(QVDateFields::kDay, beep);
    EXPECT_EQ(fields.GetDate().GetYear(), QVDate::CurrentYear());

    // A third digit of a time field is refused as well.
    QVTimeFields time;
    (void)time.Type(QVTimeFields::kHour, QStringLiteral("09"), 2);
    // Refused whole like the year's fifth digit, so the field keeps 09 and does not move on to 91.
    EXPECT_TRUE(time.Type(QVTimeFields::kHour, QStringLiteral("091"), 3).refused);
    EXPECT_EQ(time.GetFieldText(QVTimeFields::kHour), QStringLiteral("09"));
}

TEST(TimeFields, TypingEnteringAndChecking) {
    QVTimeFields fields;
    (void)fields.Type(QVTimeFields::kHour, QStringLiteral("9"), 1);
    EXPECT_EQ(fields.GetText(), QString());  // partly typed: no time yet
    NimbWString message;
    // An hour alone is neither a time nor an unset value, so it can't be saved until Enter
    // completes it.
    EXPECT_FALSE(fields.Validate(&message));
    EXPECT_FALSE(fields.IsSavable());
    bool beep = true;
    (void)fields.Enter(QVTimeFields::kHour, beep);
    EXPECT_FALSE(beep);
    EXPECT_TRUE(fields.GetTime().IsValid());  // minute and second from now
    EXPECT_EQ(fields.GetFieldText(QVTimeFields::kHour), QStringLiteral("09"));

    (void)fields.Type(QVTimeFields::kHour, QStringLiteral("24"), 2);
    (void)fields.Enter(QVTimeFields::kHour, beep);
    // Hours end at 23; 24 is not taken as midnight.
    EXPECT_TRUE(beep);
    EXPECT_FALSE(fields.Validate(&message));
    EXPECT_EQ(message, QStringLiteral("Invalid Time"));

    (void)fields.Type(QVTimeFields::kHour, QStringLiteral("0"), 1);
    (void)fields.Type(QVTimeFields::kSecond, QStringLiteral("75"), 2);
    (void)fields.Enter(QVTimeFields::kSecond, beep);
    // Leaving a second of 75 gives no beep here; the bad value shows in Validate.
    EXPECT_FALSE(beep);
    EXPECT_FALSE(fields.Validate(&message));  // hour 0 does not hide a bad second
    EXPECT_EQ(message, QStringLiteral("Invalid Time"));

    fields.SetFromText(QStringLiteral("00:00:00"));
    // Midnight is a real time although all its parts are 0; only the empty text below makes the
    // time unset.
    EXPECT_EQ(fields.GetText(), QStringLiteral("00:00:00"));
    fields.SetFromText(QString());
    EXPECT_TRUE(fields.GetTime().IsEmpty());
}
