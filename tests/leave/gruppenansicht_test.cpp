/*
 * Checks the date arithmetic of the group view without a database: how a range of days becomes day
 * columns under month bands, and how a lead time that makes the range too long is cut back.
 */
#include <gtest/gtest.h>

#include "leave/gruppenansicht.h"
#include "tagzelle_fixture.h"

using namespace kalender;

namespace {

TEST(GroupOverview, ColumnsBandsAndFieldNames)
{
    TGruppenansicht g;
    SetupDayColumns(g, Day(2026, 6, 24) - 7, Day(2026, 6, 24) + 7);
    ASSERT_EQ(g.Spalten.size(), 15);
    ASSERT_EQ(g.Baender.size(), 2);
    EXPECT_EQ(g.Baender[0].Caption, "2026.Juni");
    EXPECT_EQ(g.Baender[0].Tag, Day(2026, 6, 1));
    EXPECT_EQ(g.Baender[0].Spalten, 14);
    EXPECT_EQ(g.Baender[1].Caption, "2026.Juli");
    EXPECT_EQ(g.Spalten[0].Caption, "17");
    EXPECT_EQ(g.Spalten[0].Feld, "T20260617");
    EXPECT_EQ(g.Spalten[0].Wochentag, 3);  // Wednesday
    EXPECT_EQ(g.Spalten[4].Wochentag, 7);  // Sunday
    EXPECT_EQ(DayFromFieldName("T20260701"), Day(2026, 7, 1));
    EXPECT_EQ(DayFromFieldName("PersonalNr"), 0);
    EXPECT_EQ(BandCaption(Day(2026, 3, 5)), "2026.März");
}

TEST(GroupOverview, AtMost250DaysBeyondTheRequest)
{
    struct Case {
        int days, changed, other, want;
    };
    // The request's days and both leads may add up to 250, answered by -1; above that the changed
    // lead gets what is left, as in 250 - 4 - 7 = 239.
    const Case cases[] = {
        {0, 7, 7, -1},
        {0, 243, 7, -1},    // 250 in all: accepted
        {0, 244, 7, 243},   // 251
        {4, 245, 7, 239},
        {60, 200, 7, 183},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CorrectedLeadValue(D(2026, 6, 1), D(2026, 6, 1) + c.days, c.changed, c.other), c.want) << c.changed;
}

}  // namespace
