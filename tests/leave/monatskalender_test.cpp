/*
 * Checks the month calendar in two parts. The first tests need no database: they map a day column
 * to a date, build the month rows and find the current month. The last one runs LoadMonths on the
 * fixture's database, which returns the rows and groups but also fills bookings, holidays and the
 * check into the passed daten, so its repeated calls build on each other.
 */
#include <gtest/gtest.h>

#include "monatskalender_fixture.h"

using namespace kalender;

namespace {

TEST(MonthCalendar, ColumnToDate)
{
    struct Case {
        const char *name;
        int jahr, monat, k;
        TDateTime want;
        bool inMonth;
    };
    // T1 is the Monday on or before the 1st, so the date is the 1st plus k minus its weekday,
    // Monday being 1. March 2026 starts on a Sunday: T37 is day 1 + 37 - 7 = 31. Six leading days
    // and 31 days are the most a month can need, hence 37 columns.
    const Case cases[] = {
        {"June 2026 starts on a Monday: T1 is the 1st", 2026, 6, 1, D(2026, 6, 1), true},
        {"June 2026: T30 is the 30th", 2026, 6, 30, D(2026, 6, 30), true},
        {"June 2026: T31 lies in July", 2026, 6, 31, D(2026, 7, 1), false},
        {"March 2026 starts on a Sunday: T7", 2026, 3, 7, D(2026, 3, 1), true},
        {"March 2026: T6 lies in February", 2026, 3, 6, D(2026, 2, 28), false},
        {"March 2026 has 31 days and ends in T37", 2026, 3, 37, D(2026, 3, 31), true},
        {"caption column: the day before T1", 2026, 6, 0, D(2026, 5, 31), false},
        {"February 2027 (Monday, 28 days): T28", 2027, 2, 28, D(2027, 2, 28), true},
        {"February 2027: T29", 2027, 2, 29, D(2027, 3, 1), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DateToStr(ColumnDate(c.jahr, c.monat, c.k)), DateToStr(c.want)) << c.name;
        EXPECT_EQ(ColumnInMonth(c.jahr, c.monat, c.k), c.inMonth) << c.name;
    }
}

TEST(MonthCalendar, RowsAndCaptions)
{
    const QList<TMonatZeile> rows = BuildMonthRows({2025, 2026});
    ASSERT_EQ(rows.size(), 24);
    EXPECT_EQ(rows[0].JahrMonat, "2025.Jan");
    EXPECT_EQ(rows[14].JahrMonat, "2026.Mrz");
    EXPECT_EQ(rows[14].Monat, 3);
    EXPECT_EQ(rows[14].Jahr, 2026);
    EXPECT_EQ(rows[23].JahrMonat, "2026.Dez");
    // Twelve rows a year from 0: June 2026 is 12 + 5 = 17. A year outside the rows gives -1.
    EXPECT_EQ(CurrentMonthRow(rows, kHeute), 17);
    EXPECT_EQ(CurrentMonthRow(BuildMonthRows({2027}), kHeute), -1);
    EXPECT_EQ(DayColumnCaption(1), "Mo");
    EXPECT_EQ(DayColumnCaption(7), "So");
    EXPECT_EQ(DayColumnCaption(36), "Mo");
    EXPECT_EQ(DayColumnCaption(37), "Di");
}

TEST_F(MonthCalendarDb, LoadMonthsReadsThePersonsYears)
{
    const TMonatsDaten m = LoadMonths(db->Db(), daten, kHeute);
    ASSERT_EQ(m.TM_Monate.size(), 36);
    EXPECT_EQ(m.TM_Monate.first().JahrMonat, "2025.Jan");
    EXPECT_EQ(m.TM_Monate.last().JahrMonat, "2027.Dez");
    EXPECT_EQ(m.Statements, 5) << "bookings, holidays, years, groups, check";
    // Whole-day bookings only (the one with a time of day stays out), with the day's targets.
    EXPECT_EQ(daten.TM_BU.Count(), 7);
    EXPECT_FALSE(daten.TM_BU.HasDay(1001, Day(2026, 6, 19)));
    ASSERT_EQ(daten.TM_BU.DayRows(1001, Day(2026, 6, 18)).size(), 3);
    EXPECT_EQ(daten.TM_BU.Row(daten.TM_BU.DayRows(1001, Day(2026, 6, 15)).first()).Sollzeit, 28800);
    // Holidays of this and next year that count.
    EXPECT_TRUE(daten.Feiertage.Zaehlt(Day(2026, 12, 25)));
    EXPECT_FALSE(daten.Feiertage.Zaehlt(Day(2026, 12, 24)));
    // The calendar shows 2025 too, but holidays are loaded from the current year on.
    EXPECT_FALSE(daten.Feiertage.Zaehlt(Day(2025, 12, 25)));
    EXPECT_TRUE(daten.Check.Offen);
    ASSERT_EQ(m.Gruppen.size(), 3);
    EXPECT_EQ(m.Gruppen[0].Text, "-Alle-");
    EXPECT_TRUE(m.Gruppen[0].Guid.isEmpty());
    // Sorted first, so the test does not depend on the order in which the groups come back.
    QStringList texts{m.Gruppen[1].Text, m.Gruppen[2].Text};
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"LAGER <Lager>", "VERK <Verkauf>"}));

    // A second load reads the holidays no more.
    EXPECT_EQ(LoadMonths(db->Db(), daten, kHeute).Statements, 4);

    // A person without years has an empty calendar.
    daten.Antrag.Personalnr = 1002;
    EXPECT_TRUE(LoadMonths(db->Db(), daten, kHeute).TM_Monate.isEmpty());
}

}  // namespace
