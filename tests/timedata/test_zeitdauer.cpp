// Durations between stored wall times by the local zone's rules (the tests run in Europe/Berlin):
// 2026 the clocks went forward on 29 March at 02:00 and back on 25 October at 03:00.
#include <gtest/gtest.h>

#include <QDateTime>

#include "timedata/zeitdauer.h"

namespace {

TDateTime at(int m, int d, int h, int n = 0, int y = 2026) { return EncodeDate(y, m, d) + EncodeTime(h, n, 0); }

// An instant as UTC text, for readable expectations.
QString utc(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("dd.MM. HH:mm"); }

constexpr qint64 h = 3600;

// Without the zone files a named zone silently becomes UTC, and every change night 24 hours.
TEST(Zeitdauer, TheTestsRunInAZoneThatChangesItsClocks)
{
    EXPECT_EQ(QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::LocalTime).offsetFromUtc(), 3600)
        << "TZ=" << qgetenv("TZ").toStdString() << ": is tzdata installed?";
    EXPECT_EQ(QDateTime(QDate(2026, 7, 15), QTime(12, 0), Qt::LocalTime).offsetFromUtc(), 7200);
}

TEST(Zeitdauer, ReadingsOfAWallTime)
{
    const struct {
        const char *name;
        TDateTime wand;
        QStringList lesarten;  // UTC
    } rows[] = {
        {"winter", at(1, 15, 8), {"15.01. 07:00"}},
        {"summer", at(7, 15, 8), {"15.07. 06:00"}},
        {"before the hour the clocks skip", at(3, 29, 1, 59), {"29.03. 00:59"}},
        {"the skipped hour, read both ways", at(3, 29, 2, 30), {"29.03. 00:30", "29.03. 01:30"}},
        {"after it", at(3, 29, 3, 0), {"29.03. 01:00"}},
        {"before the repeated hour", at(10, 25, 1, 59), {"24.10. 23:59"}},
        {"the repeated hour: twice", at(10, 25, 2, 0), {"25.10. 00:00", "25.10. 01:00"}},
        {"the repeated hour: twice", at(10, 25, 2, 30), {"25.10. 00:30", "25.10. 01:30"}},
        {"after it", at(10, 25, 3, 0), {"25.10. 02:00"}},
    };
    for (const auto &r : rows) {
        QStringList texte;
        for (const qint64 l : Lesarten(r.wand))
            texte << utc(l);
        EXPECT_EQ(texte, r.lesarten) << r.name;
    }
}

// The rule reading begins and ends: a begin takes its first reading, an end the first that is not
// before the begin, else its last.
TEST(Zeitdauer, BeginAndEndAcrossTheChanges)
{
    const struct {
        const char *name;
        TDateTime von, bis;
        qint64 sekunden;
    } rows[] = {
        {"a winter night shift", at(1, 14, 22), at(1, 15, 6), 8 * h},
        {"the night the clocks go back has 25 hours", at(10, 24, 22), at(10, 25, 6), 9 * h},
        {"the night they go forward 23", at(3, 28, 22), at(3, 29, 6), 7 * h},
        {"a day shift on the Sunday they go back", at(10, 25, 8), at(10, 25, 16), 8 * h},
        {"a day shift on the Sunday they go forward", at(3, 29, 8), at(3, 29, 16), 8 * h},
        {"a whole day", at(10, 25, 0), at(10, 26, 0), 25 * h},
        {"an end inside the repeated hour: its first time", at(10, 24, 22), at(10, 25, 2, 30), 4 * h + 1800},
        {"begin and end inside it, in order", at(10, 25, 2, 10), at(10, 25, 2, 40), 1800},
        {"an end stamped after the clocks went back", at(10, 25, 2, 40), at(10, 25, 2, 10), 1800},
        {"a begin inside it: its first time", at(10, 25, 2, 30), at(10, 25, 3, 30), 2 * h},
        {"across the whole repeated hour", at(10, 25, 1, 30), at(10, 25, 3, 30), 3 * h},
        {"an end before the begin in every reading", at(10, 25, 3, 30), at(10, 25, 2, 15), -(h + 900)},
        {"a begin in the skipped hour, read early", at(3, 29, 2, 30), at(3, 29, 6), 3 * h + 1800},
        {"an end in the skipped hour, read early", at(3, 28, 22), at(3, 29, 2, 30), 3 * h + 1800},
        {"both in the skipped hour", at(3, 29, 2, 10), at(3, 29, 2, 40), 1800},
        {"from the skipped hour to just after it", at(3, 29, 2, 30), at(3, 29, 3, 10), 2400},
        {"the same time", at(10, 25, 2, 30), at(10, 25, 2, 30), 0},
        {"whole-day bookings carry no time", TDateTime(0), TDateTime(0), 0},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(Zeitdauer(r.von, r.bis), r.sekunden) << r.name;
        EXPECT_EQ(ZeitdauerMs(r.von, r.bis), r.sekunden * 1000) << r.name;
    }
    // A wall-clock end at or after its begin never makes a negative duration.
    for (int m = 0; m < 24 * 60; m += 5)
        for (int d = 0; d < 90; d += 5) {
            const TDateTime von = at(10, 24, 20) + m / 1440.0, bis = von + d / 1440.0;
            EXPECT_GE(ZeitdauerMs(von, bis), 0) << DateTimeToStr(von).toStdString() << " " << d;
        }
}

TEST(Zeitdauer, TheTimeOfDayIsTheClocks)
{
    // A day start at 04:00 is 04:00 on the clock, whatever happened in the night.
    EXPECT_EQ(UhrzeitSekunden(at(3, 29, 3, 30)), 3 * h + 1800);
    EXPECT_EQ(UhrzeitSekunden(at(10, 25, 3, 30)), 3 * h + 1800);
    EXPECT_EQ(UhrzeitSekunden(at(1, 15, 23, 59) + 59.6 / 86400), 86400);
}

// What a statement on the server is given to reckon with: for every begin from Ab up to the end,
// the wall clock's seconds plus the offset's change for a begin before the change of the clocks.
TEST(Zeitdauer, TheZoneBeforeAnEndForTheServer)
{
    const struct {
        const char *name;
        TDateTime ende;
        TDateTime wechsel;
        qint64 versatz;
    } rows[] = {
        {"a winter day, no change within the week", at(1, 15, 16), 0, 0},
        {"the morning after the night back", at(10, 25, 6), at(10, 25, 3), h},
        {"the morning after the night forward", at(3, 29, 6), at(3, 29, 2), -h},
        {"a week after the change back", at(10, 31, 22), at(10, 25, 3), h},
    };
    for (const auto &r : rows) {
        const TZonenStrecke z = ZonenStreckeVor(r.ende);
        if (r.wechsel != 0.0) {
            EXPECT_NEAR(z.Wechsel, r.wechsel, 1e-9) << r.name;
            EXPECT_EQ(z.Versatz, r.versatz) << r.name;
        }
        EXPECT_LT(z.Ab, z.Wechsel + 1e-9) << r.name;
        // The promise, for begins every 10 minutes over the week before the end.
        for (double b = r.ende - 7; b <= r.ende; b += 10.0 / 1440) {
            if (b < z.Ab)
                continue;
            const qint64 wand = std::llround((r.ende - b) * 86400);
            EXPECT_EQ(Zeitdauer(b, r.ende), wand + (b < z.Wechsel ? z.Versatz : 0))
                << r.name << " from " << DateTimeToStr(b).toStdString();
        }
    }
    // An end the clocks show twice: no begin may be reckoned on the server.
    const TZonenStrecke zweimal = ZonenStreckeVor(at(10, 25, 2, 30));
    EXPECT_GT(zweimal.Ab, at(10, 25, 2, 30));
    EXPECT_GT(ZonenStreckeVor(at(3, 29, 2, 30)).Ab, at(3, 29, 2, 30));
}

}  // namespace
