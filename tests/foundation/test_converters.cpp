/*
 * Checks the conversions between text, numbers, variants and TDateTime, which holds days as a
 * number with the time of day as its fraction. The tolerant readers take what they can from a text
 * and otherwise give 0, whereas TryStrToDateTime rejects the whole text. Since missing date parts
 * and two-digit years depend on today, those tests run in a fixture with a fixed clock.
 */
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <gtest/gtest.h>
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "foundation/formatsettings.h"

namespace {

TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    // Adds the day number and the day fraction, so noon on a day is its number plus 0.5.
    return TDateTime(EncodeDate(y, m, d).value + EncodeTime(h, n, s).value);
}

// "Now" is Thursday, 14 May 2026, 09:30:00 for every test here.
class FixedClock : public ::testing::Test
{
protected:
    void SetUp() override { SetClock([] { return QDateTime(QDate(2026, 5, 14), QTime(9, 30)); }); }
    // The clock is shared by all tests of the program, so the fixed function is taken out again
    // after each test.
    void TearDown() override { SetClock({}); }
};

TEST(Converters, ToInt)
{
    // Reading stops at the first character that does not fit: "12abc" gives 12. Leading blanks are
    // skipped, but a blank after the sign leaves no digits, so "- 3" gives 0. "$", "x" and "0x"
    // introduce hexadecimal digits, and these may fill all 32 bits, which is why "$FFFFFFFF" is
    // -1. The lowest int is written as a difference because 2147483648 itself is no int literal.
    struct Case {
        QString text;
        int expected;
    } cases[] = {
        {"", 0}, {"abc", 0}, {"007", 7}, {"-5x", -5}, {"12abc", 12}, {"15.2", 15},
        {"  +42", 42}, {"- 3", 0}, {"$1F", 31}, {"x1f", 31}, {"0x10", 16}, {"-$10", -16},
        {"$", 0}, {"0xg", 0}, {"$FFFFFFFF", -1},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", 214748364},  // the digit that would overflow ends the number
        {"99999999999999999999", 999999999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ToInt(c.text), c.expected);
    }
}

TEST(Converters, ToFloat)
{
    // Comma and point both count as the decimal separator, and a second one ends the number.
    // "1.234,5" is therefore 1.234 and not 1234.5. An exponent without digits is ignored, and a
    // value too large for a double gives 0.
    struct Case {
        QString text;
        double expected;
    } cases[] = {
        {"", 0}, {"abc", 0}, {"1234,5", 1234.5}, {"1.234,5", 1.234}, {"1234.5", 1234.5},
        {" -2,25 EUR", -2.25}, {",5", 0.5}, {"5.", 5}, {"1,5E3", 1500}, {"1e", 1}, {"12abc", 12},
        {"1,5,3", 1.5}, {"-", 0}, {"1e999", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_DOUBLE_EQ(ToFloat(c.text), c.expected);
    }
}

TEST(Converters, RoundValue)
{
    // Halves go away from zero, and the limit sits slightly below one half: 0.4991 becomes 1,
    // 0.4989 becomes 0. This lifts 1.005, which a double stores a little too low, to 1.01.
    // Negative decimals act like 0, so 7.6 gives 8 and not 10.
    struct Case {
        int decimals;
        double x, expected;
    } cases[] = {
        {2, 1234.5, 1234.5}, {2, 1.005, 1.01}, {2, 1.0049, 1.0}, {0, 1234.4999999999998, 1235},
        {0, 2.5, 3}, {0, -2.5, -3}, {0, 0.4989, 0}, {0, 0.4991, 1}, {-1, 7.6, 8}, {1, -0.04, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(RoundValue(c.decimals, c.x), c.expected);
    }
    // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the sign needs its own check.
    EXPECT_FALSE(std::signbit(RoundValue(1, -0.04)));
}

TEST(Converters, FloatToStrShortestGermanText)
{
    // 0.1 + 0.2 is not exactly 0.3 as a double; the text hides this by keeping fewer digits.
    // Fifteen digits before the comma are still written out, 1e15 is not. On the small side 0.0001
    // is the last plain value here and 0.00001 uses an exponent.
    struct Case {
        double x;
        QString expected;
    } cases[] = {
        {0, "0"}, {1234.5, "1234,5"}, {0.1 + 0.2, "0,3"}, {-3, "-3"}, {1e15, "1E15"},
        {123456789012345.0, "123456789012345"}, {0.0001, "0,0001"}, {0.00001, "1E-5"}, {1.5e-7, "1,5E-7"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FloatToStr(c.x), c.expected);
    EXPECT_EQ(VarToStr(QVariant(1.5f)), "1,5");
    EXPECT_EQ(VarToStr(QVariant::fromValue(At(2024, 3, 15, 8, 5))), "15.03.2024 08:05:00");
    EXPECT_EQ(VarToStr(QVariant()), "");
}

TEST_F(FixedClock, ToDateTimeFromText)
{
    // A missing year comes from the clock, and a text without a date gets today's. Values out of
    // range are limited instead of rejected: 31.2.2024 becomes the 29th, and 25:70 becomes 23:59.
    // Two-digit years reach 20 years ahead of 2026, so 46 is 2046 and 47 falls back to 1947.
    struct Case {
        QString text;
        TDateTime expected;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"15.3.", At(2026, 3, 15)},
        {"15.3.47", At(1947, 3, 15)},
        {"15.3.46", At(2046, 3, 15)},
        {"10:30", At(2026, 5, 14, 10, 30)},
        {"15", At(2026, 5, 14, 15)},
        {"31.2.2024", At(2024, 2, 29)},
        {"15.03.2024 25:70", At(2024, 3, 15, 23, 59)},
        {"15.03.2024 08:05:07", At(2024, 3, 15, 8, 5, 7)},
        {"15.03.2024 08:05:07:99", At(2024, 3, 15, 8, 5, 7)},  // runs beyond the seconds are ignored
        {"15.3 10:30", At(2026, 3, 15, 10, 30)},  // time separator leaves the date parts
        {"15.3 10 30", At(2026, 3, 15, 10, 30)},  // two blank-ended runs leave them too
        {"15.03. 10:30", At(2026, 3, 15, 10, 30)},
        {"15 .03 .2024", At(2024, 3, 15)},        // blank before a separator stays in the run
        {"0.13.2024", At(2024, 12, 14)},          // day 0: today's day; month 13: December
        {"31.4.", At(2026, 4, 30)},
        {"1.1.0", At(2000, 1, 1)},
        {"1.1.10000", 0},                         // no valid date
        {"  8:5  ", At(2026, 5, 14, 8, 5)},
        {"12.05.", At(2026, 5, 12)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Exact: whole seconds must not drift.
        EXPECT_EQ(ToDateTime(c.text).value, c.expected.value) << DateTimeToStr(ToDateTime(c.text)).toStdString();
    }
}

TEST_F(FixedClock, ToDateTimeYearWindowFollowsTheClock)
{
    // Replaces the clock from SetUp for this test. The window now ends at 2031 + 20 = 2051, so 51
    // is still ahead and 52 is 1952.
    SetClock([] { return QDateTime(QDate(2031, 1, 1), QTime(0, 0)); });
    EXPECT_EQ(ToDateTime(QStringLiteral("1.1.47")).value, At(2047, 1, 1).value);  // 1947 in 2026
    EXPECT_EQ(ToDateTime(QStringLiteral("1.1.51")).value, At(2051, 1, 1).value);
    EXPECT_EQ(ToDateTime(QStringLiteral("1.1.52")).value, At(1952, 1, 1).value);
}

TEST_F(FixedClock, ToDateTimeFromOtherTypes)
{
    // Integers and doubles count as day numbers, with .25 as six in the morning. A float goes
    // through its text instead: "1,5" is read as hour 1 and minute 5 of today.
    const TDateTime stamp = At(2024, 3, 15, 8, 5);
    struct Case {
        const char *what;
        QVariant value;
        TDateTime expected;
    } cases[] = {
        {"null", QVariant(), 0},
        {"int", QVariant(45000), 45000},
        {"uint", QVariant(45000u), 45000},
        {"long long", QVariant(qlonglong(45000)), 45000},
        {"double", QVariant(45000.25), 45000.25},
        {"TDateTime", QVariant::fromValue(stamp), stamp},
        {"QDateTime", QVariant(QDateTime(QDate(2024, 3, 15), QTime(8, 5))), stamp},
        {"QDate", QVariant(QDate(2024, 3, 15)), At(2024, 3, 15)},
        {"QTime", QVariant(QTime(12, 0)), 0.5},
        {"float reads its text 1,5", QVariant(1.5f), At(2026, 5, 14, 1, 5)},
        {"text", QVariant(QStringLiteral("15.03.2024 08:05")), stamp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToDateTime(c.value).value, c.expected.value);
    }
    // ToTime keeps just the fraction of the day, whether the value came from a text or a number.
    EXPECT_EQ(ToTime(QStringLiteral("15.03.2024 08:05")).value, EncodeTime(8, 5, 0).value);
    EXPECT_EQ(ToTime(QVariant(45000.25)).value, 0.25);
}

TEST_F(FixedClock, StrictReadingAndGetVarDate)
{
    // Unlike ToDateTime, a bad day, a bad hour or trailing text fails the whole reading, and a
    // time alone stays a fraction without today's date. The year window differs too: it starts at
    // 2026 - 50 = 1976, so 76 is 1976 and 75 is 2075.
    struct Case {
        QString text;
        bool ok;
        TDateTime expected;
    } cases[] = {
        {"15.03.2024 08:05:07", true, At(2024, 3, 15, 8, 5, 7)},
        {"15.03.2024", true, At(2024, 3, 15)},
        {"15.03.75", true, At(2075, 3, 15)},  // window of 50 years before now
        {"15.03.76", true, At(1976, 3, 15)},
        {"15.3.", true, At(2026, 3, 15)},
        {"08:05", true, EncodeTime(8, 5, 0)},
        {"08:05:07,250", true, EncodeTime(8, 5, 7, 250)},
        {"31.02.2024", false, 0},
        {"15.03.2024 25:00", false, 0},
        {"15.03.2024 x", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TDateTime value = -1;
        EXPECT_EQ(TryStrToDateTime(c.text, value), c.ok);
        // The value is compared only on success; nothing is required of it after a failed reading.
        if (c.ok) {
            EXPECT_EQ(value.value, c.expected.value);
        }
    }

    const QString name = QStringLiteral("TEST_GETVARDATE");
    // BasisDef is shared beyond this test, so the variable has a name of its own and is emptied at
    // the end.
    BasisDef.SetVarDate(name, At(2024, 3, 15, 8, 5, 7));
    EXPECT_EQ(GetVarDate(name).value, At(2024, 3, 15, 8, 5, 7).value);
    BasisDef.SetVar(name, QStringLiteral("08:05"));  // a time alone stays a time of day
    EXPECT_EQ(GetVarDate(name).value, EncodeTime(8, 5, 0).value);
    BasisDef.SetVar(name, QStringLiteral("31.02.2024"));  // strict reading fails, the tolerant one limits
    EXPECT_EQ(GetVarDate(name).value, At(2024, 2, 29).value);
    BasisDef.SetVar(name, QString());
    EXPECT_EQ(GetVarDate(name).value, 0.0);
}

TEST(FormatSettings, DateOrderOfAFormat)
{
    // The leading letter settles the order in these rows, in either case, and "e" counts as a
    // year. A format without such letters gives month, day, year.
    struct Case {
        QString format;
        TDateOrder order;
    } cases[] = {
        {"dd.mm.yyyy", TDateOrder::DMY}, {"MM/dd/yyyy", TDateOrder::MDY}, {"yyyy-mm-dd", TDateOrder::YMD},
        {"ee/mm/dd", TDateOrder::YMD},   {"", TDateOrder::MDY},           {"/", TDateOrder::MDY},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetDateOrder(c.format), c.order) << c.format.toStdString();
    EXPECT_EQ(GetDateOrder(FormatSettings().ShortDateFormat), TDateOrder::DMY);
}

} // namespace
