/*
 * Checks how typed durations, corrected booking times and late clock-outs become stored values,
 * and how a balance text is split into columns. For a forgotten clock-out the typed text passes
 * CheckGehtEntry, which may refuse or complete it, then GehtZeit reads the time and
 * KorrekturGehtZeitpunkt puts it on a day. Intervals are measured in real hours, so the cases
 * around a clock change depend on the time zone Europe/Berlin.
 */
#include <gtest/gtest.h>

#include "terminal/tagesbuchungen.h"

namespace {

TDateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return EncodeDate(y, m, d) + EncodeTime(h, n, s);
}

// With hm the text is hours and minutes, otherwise decimal hours with a comma: "1:30" and "1,5"
// are both 5400 seconds, and "0,01" is 36. Empty text reads as 0, and 0 is written as empty text
// again.
TEST(DayBookings, StdTextBothWays)
{
    struct Row { const char *typed; bool hm; qint64 seconds; };
    const Row rows[] = {
        {"1:30", true, 5400}, {"7", true, 25200}, {"0:05", true, 300}, {"", true, 0},
        {"1,5", false, 5400}, {"7", false, 25200}, {"0,01", false, 36},
    };
    for (const Row &r : rows)
        EXPECT_EQ(StdFromText(r.typed, r.hm), r.seconds) << r.typed << " hm=" << r.hm;
    EXPECT_EQ(StdText(5400, true), "1:30");
    EXPECT_EQ(StdText(-60, true), "-0:01");
    EXPECT_EQ(StdText(0, true), "");
    EXPECT_EQ(StdText(5400, false), "1,50");
}

// Only the time part of the end counts. It is put on the date of the start, and a day later if it
// would lie before it: a start on 16 March at 01:00 with an end of 00:30 ends on 17 March.
TEST(DayBookings, CorrectedTimesLieOnTheBookingsDay)
{
    struct Row { const char *name; TDateTime von, bis, expVon, expBis; };
    const TDateTime day = at(2024, 3, 15);
    const Row rows[] = {
        {"night 22:00-06:00", at(2024, 3, 15, 22), EncodeTime(6, 0, 0), at(2024, 3, 15, 22), at(2024, 3, 16, 6)},
        {"start typed without date", EncodeTime(8, 0, 0), EncodeTime(16, 0, 0), at(2024, 3, 15, 8), at(2024, 3, 15, 16)},
        {"end with another date", at(2024, 3, 15, 8), at(2020, 1, 1, 12), at(2024, 3, 15, 8), at(2024, 3, 15, 12)},
        {"start on the next day", at(2024, 3, 16, 1), EncodeTime(0, 30, 0), at(2024, 3, 16, 1), at(2024, 3, 17, 0, 30)},
    };
    for (const Row &r : rows) {
        const TBuchungsZeiten z = CompleteBookingTimes(day, r.von, r.bis);
        // Dates and times are sums of fractions, so a tolerance far below a second absorbs the
        // rounding.
        EXPECT_NEAR(z.Von, r.expVon, 1e-9) << r.name;
        EXPECT_NEAR(z.Bis, r.expBis, 1e-9) << r.name;
    }
}

// An entry earlier than the clock-in counts for the next morning only if the shift stays within
// 0.66 day, about 15:50 hours. 06:00 after 22:00 makes 8 hours and passes; 07:00 after 08:00 would
// make 23, so it is refused and the text is set to the clock-in time.
TEST(ForgottenClockOut, EntryCheckAndDay)
{
    struct Row { const char *entry; TDateTime kommt; const char *text; bool refused; };
    const Row rows[] = {
        {"06:00:00", at(2024, 3, 14, 22), "06:00:00", false},  // 16 h earlier: next day
        {"07:00:00", at(2024, 3, 14, 8), "08:00:00", true},
        {"08:00:00", at(2024, 3, 14, 8), "08:00:00", false},
        {"17:30:", at(2024, 3, 14, 8), "17:30:0", false},
    };
    for (const Row &r : rows) {
        const TGehtPruefung p = CheckGehtEntry(r.entry, r.kommt);
        EXPECT_EQ(p.Text, r.text) << r.entry;
        EXPECT_EQ(p.VorKommt, r.refused) << r.entry;
    }
    TDateTime t;
    // Empty text and midnight both count as no time entered.
    EXPECT_FALSE(GehtZeit("", t));
    EXPECT_FALSE(GehtZeit("00:00:00", t));
    ASSERT_TRUE(GehtZeit("06:00:00", t));
    EXPECT_NEAR(KorrekturGehtZeitpunkt(at(2024, 3, 14, 22), t), at(2024, 3, 15, 6), 1e-9);
    ASSERT_TRUE(GehtZeit("08:00:00", t));
    // The same time as the clock-in stays on the same day instead of moving to the next.
    EXPECT_NEAR(KorrekturGehtZeitpunkt(at(2024, 3, 14, 8), t), at(2024, 3, 14, 8), 1e-9);
}

// 2026 the clocks went forward on 29 March and back on 25 October (the tests run in Europe/Berlin).
TEST(ForgottenClockOut, AcrossTheNightsTheClocksChange)
{
    struct Row {
        const char *name;
        TDateTime kommt;
        const char *entry;
        bool refused;
        TDateTime geht;  // when it passes
    };
    const Row rows[] = {
        {"night shift back: next morning", at(2026, 10, 24, 22), "06:00:00", false, at(2026, 10, 25, 6)},
        {"night shift forward: next morning", at(2026, 3, 28, 22), "06:00:00", false, at(2026, 3, 29, 6)},
        // 15:00 on the clock, 16:00 worked: longer than 1 - 0.34 day.
        {"next afternoon after the night back", at(2026, 10, 24, 22), "13:00:00", true, 0},
        // 16:30 on the clock, 15:30 worked.
        {"next afternoon after the night forward", at(2026, 3, 28, 22), "14:30:00", false, at(2026, 3, 29, 14, 30)},
        // Stamped in the repeated hour: 02:10 after the clocks went back is 30 minutes after 02:40.
        {"inside the repeated hour", at(2026, 10, 25, 2, 40), "02:10:00", false, at(2026, 10, 25, 2, 10)},
    };
    for (const Row &r : rows) {
        const TGehtPruefung p = CheckGehtEntry(r.entry, r.kommt);
        EXPECT_EQ(p.VorKommt, r.refused) << r.name;
        TDateTime t;
        ASSERT_TRUE(GehtZeit(r.entry, t));
        // A refused entry has no valid day; its row holds 0 as a filler.
        if (!r.refused) {
            EXPECT_NEAR(KorrekturGehtZeitpunkt(r.kommt, t), r.geht, 1e-9) << r.name;
        }
    }
    // A corrected booking inside the repeated hour stays on its day.
    const TBuchungsZeiten z = CompleteBookingTimes(at(2026, 10, 25), at(2026, 10, 25, 2, 40), EncodeTime(2, 10, 0));
    // 02:10 reads earlier than 02:40, yet the end must not move to 26 October.
    EXPECT_NEAR(z.Bis, at(2026, 10, 25, 2, 10), 1e-9);
}

// The first ten characters are the label, the rest is the trimmed value, cut to 20 characters. A
// blank leading the value does not use up one of the 20. A line shorter than ten still gives a
// row, with an empty value.
TEST(Balances, LabelAndValueColumns)
{
    const QList<TSaldoZeile> z = ParseSalden("Heute     7:30\r\nkurz\r\nWoche      38:00   \r\n"
                                             "Ein sehr l Wert der viel zu lang ist fuer die Liste");
    ASSERT_EQ(z.size(), 4);
    EXPECT_EQ(z[0].Bezeichnung, "Heute");
    EXPECT_EQ(z[0].Wert, "7:30");
    EXPECT_EQ(z[1].Bezeichnung, "kurz");
    EXPECT_EQ(z[1].Wert, "");
    EXPECT_EQ(z[2].Wert, "38:00");
    EXPECT_EQ(z[3].Bezeichnung, "Ein sehr l");
    EXPECT_EQ(z[3].Wert.size(), 20);
    EXPECT_TRUE(ParseSalden("").isEmpty());
}

} // namespace
