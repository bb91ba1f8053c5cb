/*
 * Checks the working-time rules on fixed days of 2026. Tables of worked blocks go through
 * PruefeArbeitstag, and its findings are compared with an expected list, values in seconds and in
 * order. Separate tests pin the German wording, the merging of overlapping blocks, the rest before
 * a clock-in and the two nights when the clocks change. Several rows sit exactly on a limit,
 * because reaching it is no finding and passing it is one.
 */
#include <gtest/gtest.h>

#include "timedata/arbeitszeitrecht.h"

namespace {

// Every date built here lies in November 2026, away from the clock changes, so clock time and
// elapsed time agree.
TDateTime at(int d, int h, int n = 0) { return EncodeDate(2026, 11, d) + EncodeTime(h, n, 0); }

// Start and end each name their day, so a block may cross midnight: block(9, 22, 0, 10, 2, 0) is
// four hours.
TArbeitsblock block(int d, int h1, int n1, int d2, int h2, int n2) { return {at(d, h1, n1), at(d2, h2, n2)}; }

// A working day and what the checks find on it.
struct Row {
    const char *name;
    QList<TArbeitsblock> bloecke;
    // 0 stands for no earlier work; the rows that use it expect no rest finding.
    TDateTime vorigesEnde;
    // Order matters in the comparison: rest first, then the daily hours, then breaks. The second
    // member is the measured value in seconds, not the limit.
    QList<TZeitBefund> befunde;
};

}  // namespace

TEST(Arbeitszeitrecht, FindingsOfADay)
{
    using A = TBefundArt;
    // 7:00 to 12:00 and 12:45 to 18:15 make 5:00 + 5:30 = 10:30 of work, hence 37800. Above 9
    // hours the 45-minute rule replaces the 30-minute one: 11 hours without a break give
    // PauseNachNeun and no PauseNachSechs.
    const Row rows[] = {
        {"8 h with 30 min break", {block(2, 8, 0, 2, 12, 0), block(2, 12, 30, 2, 16, 30)}, 0, {}},
        {"exactly 6 h without break", {block(2, 8, 0, 2, 14, 0)}, 0, {}},
        {"6 h 1 min without break", {block(2, 8, 0, 2, 14, 1)}, 0, {{A::PauseNachSechs, 0, {}}}},
        {"7 h 15 with 15 min break", {block(4, 8, 0, 4, 12, 0), block(4, 12, 15, 4, 15, 30)}, 0,
         {{A::PauseNachSechs, 900, {}}}},
        {"breaks add up", {block(2, 8, 0, 2, 10, 0), block(2, 10, 15, 2, 13, 0), block(2, 13, 15, 2, 16, 0)}, 0, {}},
        {"9 h with 30 min break", {block(2, 7, 0, 2, 12, 0), block(2, 12, 30, 2, 16, 30)}, 0, {}},
        {"9 h 30 with 30 min break", {block(2, 7, 0, 2, 12, 0), block(2, 12, 30, 2, 17, 0)}, 0,
         {{A::PauseNachNeun, 1800, {}}}},
        {"9 h 30 with 45 min break", {block(2, 7, 0, 2, 12, 0), block(2, 12, 45, 2, 17, 15)}, 0, {}},
        {"exactly 10 h", {block(2, 7, 0, 2, 12, 0), block(2, 12, 45, 2, 17, 45)}, 0, {}},
        {"10 h 30 with 45 min break", {block(3, 7, 0, 3, 12, 0), block(3, 12, 45, 3, 18, 15)}, 0,
         {{A::UeberZehnStunden, 37800, {}}}},
        {"11 h without break", {block(3, 6, 0, 3, 17, 0)}, 0,
         {{A::UeberZehnStunden, 39600, {}}, {A::PauseNachNeun, 0, {}}}},
        {"a change of time type is no break", {block(2, 8, 0, 2, 11, 0), block(2, 11, 0, 2, 15, 0)}, 0,
         {{A::PauseNachSechs, 0, {}}}},
        {"night shift across midnight with its break", {block(9, 22, 0, 10, 2, 0), block(10, 2, 30, 10, 6, 30)}, 0,
         {}},
        {"rest of 7 h 30", {block(10, 14, 0, 10, 18, 0)}, at(10, 6, 30), {{A::Ruhezeit, 27000, {}}}},
        {"rest of exactly 11 h", {block(10, 17, 30, 10, 21, 0)}, at(10, 6, 30), {}},
        {"rest too short and a long day", {block(3, 7, 0, 3, 12, 0), block(3, 12, 45, 3, 18, 15)}, at(2, 22, 0),
         {{A::Ruhezeit, 32400, {}}, {A::UeberZehnStunden, 37800, {}}}},
        {"the rest counts to the first clock-in, whatever the order",
         {block(10, 14, 0, 10, 16, 0), block(10, 12, 0, 10, 13, 0)}, at(10, 2, 0), {{A::Ruhezeit, 36000, {}}}},
        {"no work, no finding", {}, at(1, 23, 0), {}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(PruefeArbeitstag(r.bloecke, r.vorigesEnde), r.befunde) << r.name;
}

TEST(Arbeitszeitrecht, ReasonsAsTheUserReadsThem)
{
    // Breaks three limits at once: 22:30 to 6:00 is 7:30 of rest, 6:00 + 4:40 is 10:40 of work,
    // and the gap between the blocks is 20 minutes.
    const QList<TZeitBefund> b =
        PruefeArbeitstag({block(3, 6, 0, 3, 12, 0), block(3, 12, 20, 3, 17, 0)}, at(2, 22, 30));
    // A wrong count ends the test here, because the next lines index the list.
    ASSERT_EQ(b.size(), 3);
    EXPECT_EQ(b[0].Text, "Ruhezeit 7:30 Std. seit dem letzten Gehen (mindestens 11:00)");
    EXPECT_EQ(b[1].Text, "Arbeitszeit 10:40 Std. (höchstens 10:00)");
    EXPECT_EQ(b[2].Text, "Pausen 0:20 Std. bei mehr als 9 Std. Arbeit (mindestens 0:45)");
    // value(0) yields a default finding when the list is empty, so a missing finding fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(PruefeArbeitstag({block(4, 8, 0, 4, 15, 0)}, 0).value(0).Text,
              "Pausen 0:00 Std. bei mehr als 6 Std. Arbeit (mindestens 0:30)");
}

TEST(Arbeitszeitrecht, WorkAndBreaksOfOverlappingPeriods)
{
    // A correction may leave two bookings over one another: the time counts once, no break.
    const QList<TArbeitsblock> b = {block(2, 8, 0, 2, 12, 0), block(2, 11, 0, 2, 13, 0), block(2, 13, 30, 2, 14, 0)};
    // Merged, the first two blocks run from 8:00 to 13:00; with the last half hour that is 5:30.
    // Adding the blocks singly would give 6:30.
    EXPECT_EQ(Arbeitssekunden(b), 5 * 3600 + 1800);
    EXPECT_EQ(Pausensekunden(b), 1800);
}

TEST(Arbeitszeitrecht, RestBeforeAClockIn)
{
    struct Row {
        const char *name;
        TDateTime letztesGehen;
        // The day the booking counts to, which after midnight can differ from the date of the
        // clock time. When it equals kommtTag the gap is a break within one shift, not a rest.
        TDateTime letzterTag;
        TDateTime kommt;
        TDateTime kommtTag;
        // Empty when there is no rest to measure, which is not the same as a rest of 0 seconds;
        // the hint is then empty too.
        std::optional<qint64> ruhe;
        const char *hinweis;
    };
    const Row rows[] = {
        {"late clock-out, early clock-in", at(2, 22, 0), at(2, 0), at(3, 7, 0), at(3, 0), 32400,
         "Hinweis: Ruhezeit nur 9:00 Std. seit dem letzten Gehen (mindestens 11 Std.)"},
        {"a full night", at(2, 17, 0), at(2, 0), at(3, 7, 0), at(3, 0), 50400, ""},
        {"exactly 11 h", at(2, 20, 0), at(2, 0), at(3, 7, 0), at(3, 0), 39600, ""},
        {"back from the break of the same day", at(3, 12, 0), at(3, 0), at(3, 12, 30), at(3, 0), std::nullopt, ""},
        {"night shift: back from the break after midnight", at(10, 2, 0), at(9, 0), at(10, 2, 30), at(9, 0),
         std::nullopt, ""},
        {"after the night shift, the afternoon", at(10, 6, 30), at(9, 0), at(10, 14, 0), at(10, 0), 27000,
         "Hinweis: Ruhezeit nur 7:30 Std. seit dem letzten Gehen (mindestens 11 Std.)"},
        {"nothing booked before", 0, 0, at(3, 7, 0), at(3, 0), std::nullopt, ""},
    };
    for (const Row &r : rows) {
        const std::optional<qint64> ruhe = RuhezeitVorKommt(r.letztesGehen, r.letzterTag, r.kommt, r.kommtTag);
        EXPECT_EQ(ruhe, r.ruhe) << r.name;
        EXPECT_EQ(RuhezeitHinweis(ruhe), QString::fromUtf8(r.hinweis)) << r.name;
    }
}

// The limits count real hours: the night the clocks go back (25 October 2026) has one more, the
// night they go forward (29 March) one less than the clocks show.
TEST(Arbeitszeitrecht, AcrossTheNightsTheClocksChange)
{
    using A = TBefundArt;
    const auto t = [](int m, int d, int h, int n = 0) { return TDateTime(EncodeDate(2026, m, d) + EncodeTime(h, n, 0)); };
    // In the first row 20:00 to 6:00 lasts 11 real hours; less the 45-minute break that is 10:15
    // or 36900 seconds, over the limit, while the clock shows only 9:15 of work.
    const Row rows[] = {
        {"10 h on the clock, 11 h worked", {{t(10, 24, 20), t(10, 25, 2)}, {t(10, 25, 2, 45), t(10, 25, 6)}}, 0,
         {{A::UeberZehnStunden, 11 * 3600 - 2700, {}}}},
        {"11 h on the clock, 10 h worked", {{t(3, 28, 20), t(3, 29, 1)}, {t(3, 29, 1, 45), t(3, 29, 7, 45)}}, 0, {}},
        {"a break across the end of the repeated hour", {{t(10, 24, 21), t(10, 25, 2, 45)}, {t(10, 25, 3, 15), t(10, 25, 6)}},
         0, {}},
        {"a rest of 10:30 on the clock is 11:30", {{t(10, 25, 6, 30), t(10, 25, 12)}}, t(10, 24, 20), {}},
        {"a rest of 11:30 on the clock is 10:30", {{t(3, 29, 8), t(3, 29, 14)}}, t(3, 28, 20, 30), {{A::Ruhezeit, 37800, {}}}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(PruefeArbeitstag(r.bloecke, r.vorigesEnde), r.befunde) << r.name;
    // 2:45 occurs twice that night and is read as the first one, so the break until 3:15 lasts
    // 1:30, not 30 minutes.
    EXPECT_EQ(Pausensekunden({{t(10, 24, 21), t(10, 25, 2, 45)}, {t(10, 25, 3, 15), t(10, 25, 6)}}), 5400);
    EXPECT_EQ(RuhezeitVorKommt(t(3, 28, 20, 30), t(3, 28, 0), t(3, 29, 8), t(3, 29, 0)), 37800);
}
