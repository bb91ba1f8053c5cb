/*
 * Checks with small tables how seconds are shown as hours and how a typed date is completed, the
 * missing parts coming from a clock fixed at 16 December 2026.
 */
#include <gtest/gtest.h>

#include "foundation/clock.h"
#include "timedata/zeitformat.h"

namespace {

TEST(FormatSeconds, HoursMinutesAndDecimal)
{
    struct Row { qint64 seconds; const char *hm; const char *decimal; };
    // Minutes are cut off while the decimal form is rounded: 59 seconds are 0:00 but 0,02 hours.
    // Zero is an empty text in the decimal form.
    const Row rows[] = {
        {59, "0:00", "0,02"}, {3600, "1:00", "1,00"}, {-60, "-0:01", "-0,02"}, {-5400, "-1:30", "-1,50"},
        {0, "0:00", ""}, {36000 * 10 + 59, "100:00", "100,02"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(FormatSecondsAs(r.seconds, true), r.hm) << r.seconds;
        EXPECT_EQ(FormatSecondsAs(r.seconds, false), r.decimal) << r.seconds;
    }
}

TEST(DateEntry, CompletedNeverRefused)
{
    SetClock([] { return QDateTime(QDate(2026, 12, 16), QTime(9, 0)); });
    struct Row { const char *entry, *expected; };
    const Row rows[] = {
        {"5", "05.12.2026"}, {"5.3.7", "05.03.2007"}, {"5.3", "05.03.2026"}, {"0.0.0", "01.12.2026"},
        {"", ""}, {"31.2.2024", "31.2.2024"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ValidateDateEntry(r.entry), r.expected) << r.entry;
    // Takes the fixed clock away again, so that later tests do not run with it.
    SetClock({});
}

} // namespace
