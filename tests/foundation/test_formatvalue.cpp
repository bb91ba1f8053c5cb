/*
 * Checks FormatValue, which turns a value into text according to a short code: the first letter
 * picks the kind of output, and the rest gives widths, decimals or a picture. Each test passes a
 * table of cases to the fixture's check function. Clock and format settings are shared state, so
 * the fixture fixes the first and restores both afterwards. In several codes upper and lower case
 * mean different things.
 */
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <gtest/gtest.h>
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "foundation/formatsettings.h"
#include "foundation/formatvalue.h"

namespace {

QVariant Stamp(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    // TDateTime is no built-in variant type, so it has to be wrapped with fromValue.
    return QVariant::fromValue(TDateTime(EncodeDate(y, m, d).value + EncodeTime(h, n, s).value));
}

// Takes the raw day number: 0.5 is noon without a date, and 0 is the start of the count,
// 30.12.1899.
QVariant Dt(double v) { return QVariant::fromValue(TDateTime(v)); }

struct Case {
    QString code;
    QVariant value;
    QString expected;
    // Most rows leave this out and get true, the setting under which several codes print zero as
    // empty text.
    bool blankZero = true;
};

class FormatValueTest : public ::testing::Test
{
protected:
    void SetUp() override { SetClock([] { return QDateTime(QDate(2026, 5, 14), QTime(9, 30)); }); }
    void TearDown() override
    {
        SetClock({});
        // One test switches to other date orders; without this reset the following tests would
        // format with them.
        SetFormatSettings(GermanFormatSettings());
    }

    static void check(std::initializer_list<Case> cases)
    {
        // Failures do not stop the loop, so the message names the code and value of the row.
        for (const Case &c : cases)
            EXPECT_EQ(FormatValue(c.code, c.value, c.blankZero), c.expected)
                << "code \"" << c.code.toStdString() << "\" value " << c.value.toString().toStdString();
    }
};

TEST_F(FormatValueTest, BaseText)
{
    // Without a code a timestamp shows only its date, and a bare fraction shows only its time. The
    // number 0 has neither and prints as the first day. Unknown codes fall back to this same text.
    check({
        {"", 1234.5, "1234,5"},
        {"", 42, "42"},
        {"", Stamp(2024, 3, 15, 8, 5), "15.03.2024"},
        {"", Dt(0.5), "12:00:00"},
        {"", Dt(0), "30.12.1899"},
        {"", QVariant(QDate(2024, 3, 15)), "15.03.2024"},
        {"", QVariant(), ""},
        {"", Dt(1e12), ""},  // outside the calendar
        {"M", "x", "x"},
        {"Q9", "text", "text"},  // unknown code
        {"c2", "abc", "abc"},    // "C" is upper case only
    });
}

TEST_F(FormatValueTest, Numbers)
{
    // The width also cuts: "N02" turns 123 into "12". A leading zero in the width pads with zeros,
    // while "F" pads with blanks on the left. Blanking looks at the value before rounding, so
    // -0.001 prints "0,00", without its sign. With blanking off, zero gives the base text "0" and
    // not "0,00".
    check({
        {"N15.2", 1234.5, "1234,50"},
        {"N02", 5, "05"},
        {"N02", 123, "12"},
        {"F8.2", 3, "    3,00"},
        {"N15.2", 0, ""},
        {"N15.2", 0, "0", false},
        {"N05.2", 0, "00000"},
        {"n5.2", 0, "0,00"},      // lower case formats zero like any number
        {"N6.2", -1.5, "-1,50"},
        {"N06.2", -1.5, "-01,50"},  // zeros after the minus sign
        {"N.2", 1234.567, "1234,57"},  // no width: no limit
        {"N15.2", "1.234,5", "1,23"},  // text without thousands separators
        {"F8.1", 2.25, "     2,3"},
        {"N15.2", -0.001, "0,00"},
        {"N8", 2.5, "2,5"},
        {"N15.2", "abc", ""},
    });
}

TEST_F(FormatValueTest, Dates)
{
    const QVariant day = Stamp(2024, 3, 15, 8, 5, 7);
    // The number selects a fixed layout by its length, so D5 is month and short year, and a length
    // without a layout, such as D3, gives nothing. The last row lies about nine microseconds
    // before midnight and rounds to the next day, while 23:59:59 stays on its own day.
    check({
        {"D10", Stamp(2024, 3, 15), "15.03.2024"},
        {"D16", Stamp(2024, 3, 15, 8, 5), "15.03.2024 08:05"},
        {"D19", day, "15.03.2024 08:05:07"},
        {"D10", Dt(0), ""},
        {"D10", QVariant(), ""},
        {"D2", day, "15.03"},
        {"D4", day, "2024"},
        {"D5", day, "03.24"},
        {"D7", day, "03.2024"},
        {"D8", day, "15.03.24"},
        {"D3", day, ""},
        {"d10", "15.3.24", "15.03.2024"},
        {"D10", QVariant(QDateTime(QDate(2024, 3, 15), QTime(23, 59, 59))), "15.03.2024"},
        {"D19", Dt(EncodeDate(2024, 3, 16).value - 1e-10), "16.03.2024 00:00:00"},  // a hair below midnight
    });
}

TEST_F(FormatValueTest, DatesFollowTheDateOrder)
{
    TFormatSettings us = GermanFormatSettings();
    us.ShortDateFormat = "mm/dd/yyyy";
    us.DateSeparator = u'/';
    // The settings must be in place before check runs. They steer reading as well as writing, so
    // "3/15/2024" is taken as 15 March.
    SetFormatSettings(us);
    check({
        {"D10", Stamp(2024, 3, 15), "03/15/2024"},
        {"D8", Stamp(2024, 3, 15), "03/15/24"},
        {"D10", "3/15/2024", "03/15/2024"},
    });
    us.ShortDateFormat = "yyyy-mm-dd";
    us.DateSeparator = u'-';
    SetFormatSettings(us);
    check({
        {"D19", Stamp(2024, 3, 15, 8, 5), "2024-03-15 08:05:00"},
        {"D10", "2024-3-15", "2024-03-15"},
    });
}

TEST_F(FormatValueTest, Times)
{
    // Blanking applies to the value 0 and not to midnight as such: a date at midnight prints
    // "00:00", but the text "00:00" holds no date and gives nothing.
    check({
        {"T5", Dt(0.5), "12:00"},
        {"T5", Dt(0), ""},
        {"T5", Stamp(2024, 3, 15), "00:00"},
        {"T5", "08:15", "08:15"},
        {"T5", "00:00", ""},
        {"t8", Stamp(2024, 3, 15, 8, 5, 7), "08:05:07"},
        {"T2", Stamp(2024, 3, 15, 8, 5, 7), "08"},
        {"T4", Stamp(2024, 3, 15, 8, 5, 7), ""},
        {"T5", "15.03.2024 17:45", "17:45"},
    });
}

TEST_F(FormatValueTest, TextWidthAndCase)
{
    // "S" pads on the right and "s" on the left, while "C" cuts without padding. The "ß" stays a
    // single character in upper case instead of growing to "SS".
    check({
        {"S5", "ab", "ab   "},
        {"s5", "ab", "   ab"},
        {"S2", "abcd", "ab"},
        {"C2", "abc", "ab"},
        {"C", "abc", "abc"},
        {"U3", "straße", "STR"},
        {"u", "äöüß", "ÄÖÜß"},
        {"l", "ÄB", "äb"},
    });
}

TEST_F(FormatValueTest, ShiftedDates)
{
    // A positive number adds days. A negative one names a day of the following month: -15 is 15
    // February, and -31 stops at the month's end, 29 February. Beyond 31 the days are counted on
    // from the first, without that limit. The time of day is dropped.
    const QVariant jan20 = Stamp(2024, 1, 20, 14, 0);
    check({
        {"Z-15", jan20, "15.02.2024"},
        {"Z-31", jan20, "29.02.2024"},
        {"Z3", jan20, "23.01.2024"},
        {"Z0", jan20, "20.01.2024"},
        {"Z-32", jan20, "03.03.2024"},  // 31 days after 1 February
        {"Z-1", Stamp(2024, 12, 15), "01.01.2025"},
        {"Z3", "", ""},
    });
}

TEST_F(FormatValueTest, AmountsAndDigits)
{
    // Amounts are written in hundredths without a separator: 12.345 becomes 1234.5, rounds to 1235
    // and is filled with zeros to the width. A minus sign counts towards that width. "o" keeps the
    // digits of the text as they are.
    check({
        {"O8", 12.345, "00001235"},
        {"o8", "12-34", "00001234"},
        {"O12,X", 1, "000000000100X"},
        {"O6", -1.5, "-00150"},
        {"O3", 12.345, "1235"},  // no cut
    });
}

TEST_F(FormatValueTest, DigitWords)
{
    // The parameters are width, wanted line and permitted number of lines. At width 10, 305 wraps
    // into "DREI-NULL-" and "FÜNF", and dashes fill the rest. A line past the end is all dashes,
    // and the sign is ignored. "w" picks one digit counted from the right, so place 4 of 305 is
    // "NULL".
    check({
        {"W20,1,1", 305, "DREI-NULL-FÜNF------"},
        {"W10,2,2", 305, "FÜNF------"},  // wrapped at width 10
        {"W10,1,2", 305, "DREI-NULL-"},
        {"W10,1,1", 305, "**********"},  // needs more lines than allowed
        {"W10.12,3,3", 305, "------------"},
        {"W20", -7, "SIEBEN--------------"},
        {"w1", 305, "FÜNF"},
        {"w3", 305, "DREI"},
        {"w4", 305, "NULL"},
    });
}

TEST_F(FormatValueTest, Pictures)
{
    // In the picture the comma groups thousands and the point marks decimals, but the output uses
    // the German characters. Rounding comes before grouping, so 999.5 becomes "1.000", and a value
    // that rounds to zero loses its minus. Semicolons separate forms for positive, negative and
    // zero; the negative form brings its own signs, so -2 prints as "(2,00)".
    check({
        {"R#,##0.00", 1234567.891, "1.234.567,89"},
        {"R#,##0", 999.5, "1.000"},
        {"R0.00", -0.004, "0,00"},
        {"R0.00", -2.5, "-2,50"},
        {"R#.##", 0.5, ",5"},
        {"R0.0#", 1.5, "1,5"},
        {"R0.0#", 1.234, "1,23"},
        {"R0.00", 1.005, "1,01"},
        {"R0.00 EUR", 3, "3,00 EUR"},
        {"R\"Nr. \"000", 7, "Nr. 007"},
        {"R0.00;(0.00);-", -2, "(2,00)"},
        {"R0.00;(0.00);-", 0, "-"},
        {"R00000", 42, "00042"},
        {"R0.00", 1234.5, "1234,5", false},  // without BlankZero the base text
        {"R", 2.5, "2,5"},
    });
}

} // namespace
