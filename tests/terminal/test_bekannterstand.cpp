/*
 * Merges the last booking the server knows with the commands still on their way to it and checks
 * the row that comes out, which decides whether the next press clocks in or out. Small helpers
 * build the server's row and the waiting commands, the latter as real command texts, so the merge
 * has to read person, time and cost fields back out of the text. The booking day is handed in as a
 * function, which fixes the day start for the tests. Further tests pick one person's commands from
 * a mixed list and correct the time of a press kept under a wrong clock.
 */
#include <gtest/gtest.h>

#include "terminal/bekannterstand.h"
#include "timedata/buchungsbefehl.h"

namespace {

TDateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return EncodeDate(y, m, d) + EncodeTime(h, n, s);
}

// Day start 06:00: a press before it still books on the day before.
TDateTime tag(TDateTime t) { return BookingDayFor(t, EncodeTime(6, 0, 0)); }

// The id in front is made of the time alone: two calls for one second give equal entries, as the
// row with a Kommt known twice needs, but two persons in one second would share an id as well.
TUnterwegs kommt(qint32 nr, TDateTime von, const QString &zeitart = "A", const QString &kst = "")
{
    TKommtBooking b;
    b.Personalnr = nr;
    b.Von = von;
    b.Zeitart = zeitart;
    b.KstNr = kst;
    return {"k" + DateTimeToStr(von), KommtCommand(b), von};
}

// The "g" keeps its id apart from that of a Kommt in the same second, a pair one row below depends
// on.
TUnterwegs geht(qint32 nr, TDateTime bis)
{
    TGehtBooking b;
    b.Personalnr = nr;
    b.Bis = bis;
    return {"g" + DateTimeToStr(bis), GehtCommand(b), bis};
}

// In kg, "1" is an open clock-in, "0" a closed one and "2" a clock-out standing alone. While the
// clock-in is open, bis repeats von.
TLetzteBuchung row(const QString &datum, const QString &von, const QString &bis, const QString &kg,
                   const QString &zeitart = "A")
{
    return {datum, von, bis, zeitart, "", "", "0", kg};
}

// What the state label would say: the next badge books Kommt when absent, Geht when present.
TEST(BekannterStand, CommandsOnTheirWayDecideTheNextPress)
{
    const TLetzteBuchung gegangen = row("03.01.2027", "03.01.2027 08:00:00", "03.01.2027 16:00:00", "0");
    const TLetzteBuchung anwesend = row("04.01.2027", "04.01.2027 08:00:00", "04.01.2027 08:00:00", "1");
    struct Row {
        const char *name;
        TLetzteBuchung server;
        QList<TUnterwegs> unterwegs;
        // The expected row; std is the time between von and bis in seconds, so 08:00 to 12:30
        // gives 16200 and 22:00 to 05:50 gives 28200.
        QString kg, von, bis, datum, std;
    };
    // A command counts only if it is newer than what the server's row holds: a Kommt at 15:00
    // changes nothing after a Geht at 16:00. At equal times the type decides: with a clock-in open
    // since 08:00, a Kommt of 08:00 is that same booking, while a Geht of 08:00 closes it. A Geht
    // takes over the day of the clock-in it closes, so 05:50 on the 4th still belongs to the 3rd.
    const Row rows[] = {
        {"nothing on its way", gegangen, {}, "0", "03.01.2027 08:00:00", "03.01.2027 16:00:00", "03.01.2027", "0"},
        {"a kept Kommt makes the person present", gegangen, {kommt(7, at(2027, 1, 4, 8, 0))}, "1",
         "04.01.2027 08:00:00", "04.01.2027 08:00:00", "04.01.2027", "0"},
        {"Kommt then Geht an hour later: gone, one hour", gegangen,
         {kommt(7, at(2027, 1, 4, 8, 0)), geht(7, at(2027, 1, 4, 9, 0))}, "0", "04.01.2027 08:00:00",
         "04.01.2027 09:00:00", "04.01.2027", "3600"},
        {"a kept Geht closes the server's open clock-in", anwesend, {geht(7, at(2027, 1, 4, 12, 30))}, "0",
         "04.01.2027 08:00:00", "04.01.2027 12:30:00", "04.01.2027", "16200"},
        {"a Geht without a clock-in stands alone", gegangen, {geht(7, at(2027, 1, 4, 12, 0))}, "2",
         "04.01.2027 12:00:00", "04.01.2027 12:00:00", "04.01.2027", "0"},
        {"a night-shift clock-in before the day start books on the day before", gegangen,
         {kommt(7, at(2027, 1, 4, 3, 0))}, "1", "04.01.2027 03:00:00", "04.01.2027 03:00:00", "03.01.2027", "0"},
        {"yesterday's Geht still queued: no clock-out is missing",
         row("03.01.2027", "03.01.2027 22:00:00", "03.01.2027 22:00:00", "1"), {geht(7, at(2027, 1, 4, 5, 50))},
         "0", "03.01.2027 22:00:00", "04.01.2027 05:50:00", "03.01.2027", "28200"},
        {"a Geht read back with the server's row counts once", gegangen, {geht(7, at(2027, 1, 3, 16, 0))}, "0",
         "03.01.2027 08:00:00", "03.01.2027 16:00:00", "03.01.2027", "0"},
        {"a kept Kommt older than a later booking elsewhere changes nothing", gegangen,
         {kommt(7, at(2027, 1, 3, 15, 0))}, "0", "03.01.2027 08:00:00", "03.01.2027 16:00:00", "03.01.2027", "0"},
        {"the same Kommt known from the journal and the queue counts once", gegangen,
         {kommt(7, at(2027, 1, 4, 8, 0)), kommt(7, at(2027, 1, 4, 8, 0)), geht(7, at(2027, 1, 4, 9, 0))}, "0",
         "04.01.2027 08:00:00", "04.01.2027 09:00:00", "04.01.2027", "3600"},
        {"Kommt and Geht of one second", gegangen, {kommt(7, at(2027, 1, 4, 8, 0)), geht(7, at(2027, 1, 4, 8, 0))},
         "0", "04.01.2027 08:00:00", "04.01.2027 08:00:00", "04.01.2027", "0"},
        {"a Geht of the open clock-in's second closes it", anwesend, {geht(7, at(2027, 1, 4, 8, 0))}, "0",
         "04.01.2027 08:00:00", "04.01.2027 08:00:00", "04.01.2027", "0"},
        {"a Kommt read back with the server's row counts once", anwesend, {kommt(7, at(2027, 1, 4, 8, 0))}, "1",
         "04.01.2027 08:00:00", "04.01.2027 08:00:00", "04.01.2027", "0"},
        {"a change of time type while present is a new clock-in", anwesend,
         {kommt(7, at(2027, 1, 4, 10, 0), "D")}, "1", "04.01.2027 10:00:00", "04.01.2027 10:00:00", "04.01.2027",
         "0"},
    };
    for (const Row &r : rows) {
        const TLetzteBuchung b = BekannteLetzteBuchung(r.server, r.unterwegs, tag);
        EXPECT_EQ(b.KG, r.kg) << r.name;
        EXPECT_EQ(b.Von, r.von) << r.name;
        EXPECT_EQ(b.Bis, r.bis) << r.name;
        EXPECT_EQ(b.Datum, r.datum) << r.name;
        EXPECT_EQ(b.Std, r.std) << r.name;
    }
}

TEST(BekannterStand, KeepsTimeTypeAndCostFieldsOfTheKeptClockIn)
{
    // The server's row is empty, as for a person without a last booking, so time type and cost
    // field can only come from the command's text.
    const TLetzteBuchung b = BekannteLetzteBuchung(row("", "", "", ""), {kommt(7, at(2027, 1, 4, 8, 0), "D", "12")}, tag);
    EXPECT_EQ(b.Zeitart, "D");
    EXPECT_EQ(b.KSTNR, "12");
}

TEST(BekannterStand, OnlyThePersonsCommandsInPressOrder)
{
    // Handed in out of order and mixed with persons 8 and 70; the number has to be compared whole,
    // or 70 would pass for 7.
    const QList<TUnterwegs> alle{geht(7, at(2027, 1, 4, 9, 0)), kommt(8, at(2027, 1, 4, 7, 0)),
                                 kommt(7, at(2027, 1, 4, 8, 0)), kommt(70, at(2027, 1, 4, 6, 0))};
    const QList<TUnterwegs> von7 = UnterwegsVon(alle, 7);
    ASSERT_EQ(von7.size(), 2);
    EXPECT_TRUE(von7[0].Befehl.startsWith("TYP=Kommt"));
    EXPECT_TRUE(von7[1].Befehl.startsWith("TYP=GEHT"));
}

// A press kept before the terminal had the server's clock, checked at replay.
TEST(BekannterStand, PressTimeOfAWrongClockIsCorrected)
{
    const TDateTime server = at(2027, 1, 4, 9, 0, 0);
    // vergangenMs is the time passed since the press, so server minus vergangenMs is the true
    // press time. An empty expected value means that the kept time stands.
    struct Row { const char *name; TDateTime kept; qint64 vergangenMs; std::optional<TDateTime> expected; };
    // At 09:00 server time, one hour after the press, the true time is 08:00. A kept 08:00:50 is
    // 50 seconds off and stays, a kept 06:00 becomes 08:00. With 400 ms more the result is
    // 07:59:59.6, which rounds to 08:00:00.
    const Row rows[] = {
        {"the clock was right", at(2027, 1, 4, 8, 0, 0), 3600 * 1000, std::nullopt},
        {"off by under a minute: kept", at(2027, 1, 4, 8, 0, 50), 3600 * 1000, std::nullopt},
        {"two hours behind after a power cut", at(2027, 1, 4, 6, 0, 0), 3600 * 1000, at(2027, 1, 4, 8, 0, 0)},
        {"a day ahead", at(2027, 1, 5, 8, 0, 0), 3600 * 1000, at(2027, 1, 4, 8, 0, 0)},
        {"seconds round to whole ones", at(2027, 1, 4, 6, 0, 0), 3600 * 1000 + 400, at(2027, 1, 4, 8, 0, 0)},
    };
    for (const Row &r : rows) {
        const auto got = GeprueftePressZeit(r.kept, server, r.vergangenMs);
        ASSERT_EQ(got.has_value(), r.expected.has_value()) << r.name;
        if (got) {
            // Compared as text, to the second, so rounding in the day fraction does not matter.
            EXPECT_EQ(DateTimeToStr(*got), DateTimeToStr(*r.expected)) << r.name;
        }
    }
    const TUnterwegs k = kommt(7, at(2027, 1, 4, 6, 0));
    // A Kommt carries its press in Von, a Geht in BIS. The expected text differs from the command
    // in that one value, so the other fields and their order must come through unchanged.
    EXPECT_EQ(MitPressZeit(k.Befehl, at(2027, 1, 4, 8, 0)),
              QString(k.Befehl).replace("Von=04.01.2027 06:00:00", "Von=04.01.2027 08:00:00"));
    const TUnterwegs g = geht(7, at(2027, 1, 4, 6, 0));
    EXPECT_EQ(MitPressZeit(g.Befehl, at(2027, 1, 4, 8, 0)),
              QString(g.Befehl).replace("BIS=04.01.2027 06:00:00", "BIS=04.01.2027 08:00:00"));
}

}  // namespace
