/*
 * Table-driven checks of the rules a time clock terminal applies: which day a booking belongs to,
 * how the last booking turns into a label and a start of presence, and how running time, command
 * line and configuration are worked out. EvaluateCurrentState turns a stored booking into label
 * text and presence start; StatusDisplay takes such a start together with the local time, the
 * offset to the server and the seconds already booked. The time type lookup and the time format
 * are passed in as functions, here zeitarten and hm. The tests share these helpers but no
 * variables.
 */
#include <gtest/gtest.h>

#include "foundation/clock.h"
#include "terminal/stechkonfiguration.h"
#include "terminal/stempelstatus.h"
#include "timedata/zeitformat.h"

namespace {

// Days and fractions of a day add up to one number, with 0 standing for 30.12.1899 at midnight.
// That is why 0 can mean "no time" in the rows below.
TDateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return EncodeDate(y, m, d) + EncodeTime(h, n, s);
}

QString hm(qint64 s) { return FormatSecondsAs(s, true); }

// The lookup ignores case but not blanks: "A " would not be found. The padded rows below therefore
// only get their "-Arbeit" if the code is trimmed before it is looked up. An unknown code gives
// nullopt, and the label then shows the bare code, as with X.
std::optional<QString> zeitarten(const QString &z)
{
    if (z.compare("A", Qt::CaseInsensitive) == 0)
        return QStringLiteral("Arbeit");
    return std::nullopt;
}

// A server time before the day start belongs to the previous date, the day start itself already to
// the new one. With a day start of 04:00, 02:00 on 15 March gives 14 March and 04:00 gives 15
// March.
TEST(BookingDay, DayStartDecidesTheDay)
{
    struct Row { TDateTime server; TDateTime dayStart; TDateTime expected; };
    const Row rows[] = {
        {at(2024, 3, 15, 2, 0), EncodeTime(4, 0, 0), at(2024, 3, 14)},   // night shift still on yesterday
        {at(2024, 3, 15, 4, 0), EncodeTime(4, 0, 0), at(2024, 3, 15)},   // exactly the day start
        {at(2024, 3, 15, 0, 0), 0, at(2024, 3, 15)},                      // midnight day start
        {at(2024, 3, 15, 23, 59), EncodeTime(22, 0, 0), at(2024, 3, 15)},
        {at(2024, 3, 1, 1, 0), at(2024, 3, 1) + EncodeTime(4, 0, 0), at(2024, 2, 29)},  // only the time part counts
    };
    // The expected values are whole days, which a double holds exactly, so a result with a
    // leftover time part fails here.
    for (const Row &r : rows)
        EXPECT_EQ(double(BookingDayFor(r.server, r.dayStart)), double(r.expected)) << DateTimeToStr(r.server);
}

// The last text of a booking selects the kind: "1" is an open clock-in, "2" a clock-out without
// clock-in, "0" a closed booking. The one before it is the duration in seconds, so 30600 shows as
// 8:30.
TEST(CurrentState, LabelTextsByKind)
{
    struct Row {
        const char *name;
        TLetzteBuchung b;
        TDateTime dayStart;
        const char *label;
        // True for the open clock-in of 14 March 22:00, which lies before the day start of 15
        // March 04:00; the one of 15 March 08:05 is merely running.
        bool forgotten;
        // A clock-out without clock-in also leaves a start of presence; only the closed and the
        // empty booking give 0.
        bool present;
        // The time type offered next: the trimmed code in its own spelling if the lookup knows it
        // ("a" stays "a"), otherwise "A", as for X and for the empty booking.
        const char *auswahl;
    };
    const Row rows[] = {
        {"open clock-in today", {"15.03.2024", "15.03.2024 08:05:00", "15.03.2024 08:05:00", "A", "0", "", "0", "1"},
         at(2024, 3, 15, 4), "Aktueller Stand: Kommt Freitag 15.03.2024 um 08:05 Zeitart: A-Arbeit", false, true, "A"},
        {"open clock-in from yesterday", {"14.03.2024", "14.03.2024 22:00:00", "14.03.2024 22:00:00", "A", "", "", "0", "1"},
         at(2024, 3, 15, 4), "Aktueller Stand: Kommt Donnerstag 14.03.2024 um 22:00 Zeitart: A-Arbeit", true, true, "A"},
        {"clock-out without clock-in", {"15.03.2024", "15.03.2024 16:30:00", "15.03.2024 16:30:00", "A", "", "", "0", "2"},
         at(2024, 3, 15, 4), "Aktueller Stand: Geht ohne Kommt Freitag 15.03.2024 um 16:30", false, true, "A"},
        {"closed booking", {"15.03.2024", "15.03.2024 08:00:00", "15.03.2024 16:30:00", "X", "4711", "K1", "30600", "0"},
         at(2024, 3, 15, 4), "Aktueller Stand: Geht Freitag 15.03.2024 um 16:30 Zeitart: X 8:30", false, false, "A"},
        {"time type padded", {"15.03.2024", "15.03.2024 08:05:00", "15.03.2024 08:05:00", "A ", "0", "", "0", "1"},
         at(2024, 3, 15, 4), "Aktueller Stand: Kommt Freitag 15.03.2024 um 08:05 Zeitart: A-Arbeit", false, true, "A"},
        {"time type in lower case, padded", {"15.03.2024", "15.03.2024 08:00:00", "15.03.2024 16:30:00", " a  ", "", "", "30600", "0"},
         at(2024, 3, 15, 4), "Aktueller Stand: Geht Freitag 15.03.2024 um 16:30 Zeitart: a-Arbeit 8:30", false, false, "a"},
        {"no booking at all", {}, 0,
         "Aktueller Stand: Letzte Buchung vom Samstag 30.12.1899 Zeitart:  0:00", false, false, "A"},
    };
    for (const Row &r : rows) {
        const TAktuellerStand s = EvaluateCurrentState(r.b, zeitarten, hm, r.dayStart);
        EXPECT_EQ(s.LabelText, r.label) << r.name;
        EXPECT_EQ(s.VergessenesGehen, r.forgotten) << r.name;
        EXPECT_EQ(s.Anwesenheitsbeginn != 0.0, r.present) << r.name;
        EXPECT_EQ(s.ZeitartAuswahl, r.auswahl) << r.name;
    }
    TLetzteBuchung zero;
    // A cost centre of "0" means none and must come out as empty text.
    zero.KSTNR = "0";
    EXPECT_EQ(EvaluateCurrentState(zero, zeitarten, hm, 0).Kostenstelle, "");
}

// The current-state query's choice among the bookings of its last day: the latest start of those
// that are no holiday and have real times; a tie is left to the query.
TEST(CurrentState, LastBookingOfTheDay)
{
    // An empty optional plays the part of a NULL column.
    const auto b = [](std::optional<TDateTime> von, std::optional<TDateTime> bis, std::optional<QString> zeitart) {
        return TTagesBuchung{von, bis, zeitart};
    };
    const TDateTime ganzerTag = 0;  // whole-day bookings: 30.12.1899
    struct Row {
        const char *name;
        QList<TTagesBuchung> buchungen;
        // Index into the list, not a rank by time. -1 covers two cases: nothing qualifies, or the
        // latest start occurs twice among the qualifying bookings.
        int expected;
    };
    // Starts of 8, 13 and 12 o'clock give index 1, so the list need not be sorted. "FE  " with
    // padding is still a holiday, while the comparison respects case.
    const Row rows[] = {
        {"none", {}, -1},
        {"the latest start", {b(at(2024, 3, 15, 8), at(2024, 3, 15, 12), "A"), b(at(2024, 3, 15, 13), at(2024, 3, 15, 13), "A"),
                              b(at(2024, 3, 15, 12), at(2024, 3, 15, 13), "DG")}, 1},
        {"holiday and whole day left out", {b(at(2024, 3, 15, 8), at(2024, 3, 15, 9), "A"), b(at(2024, 3, 15, 10), at(2024, 3, 15, 10), "FE  "),
                                            b(ganzerTag, ganzerTag, "U")}, 0},
        {"fe in lower case is another time type", {b(at(2024, 3, 15, 10), at(2024, 3, 15, 10), "fe")}, 0},
        {"NULLs never qualify", {b(std::nullopt, at(2024, 3, 15, 9), "A"), b(at(2024, 3, 15, 9), std::nullopt, "A"),
                                 b(at(2024, 3, 15, 9), at(2024, 3, 15, 9), std::nullopt)}, -1},
        {"01.01.2000 itself is too early", {b(at(2000, 1, 1), at(2024, 3, 15, 9), "A")}, -1},
        {"a tie is the query's to decide", {b(at(2024, 3, 15, 8), at(2024, 3, 15, 9), "A"), b(at(2024, 3, 15, 8), at(2024, 3, 15, 8), "DG")}, -1},
        {"a tie below the latest does not matter", {b(at(2024, 3, 15, 8), at(2024, 3, 15, 9), "A"), b(at(2024, 3, 15, 8), at(2024, 3, 15, 8), "DG"),
                                                    b(at(2024, 3, 15, 9), at(2024, 3, 15, 9), "A")}, 2},
    };
    for (const Row &r : rows)
        EXPECT_EQ(LetzteBuchungDesTages(r.buchungen), r.expected) << r.name;
}

// Local time plus offset is server time: 10:40:05 less ten minutes is 10:30:05. From 08:00:00 that
// makes 2:30 of presence, and with the 7200 seconds already booked 4:30 in total.
TEST(StatusDisplay, RunningTimeAndBooking)
{
    // Clocked in at 08:00:00 server time, two hours booked today, server time 10:30:05.
    const TDateTime start = at(2024, 3, 15, 8);
    const double offset = -EncodeTime(0, 10, 0);  // the local clock is ten minutes ahead
    const TDateTime local = at(2024, 3, 15, 10, 40, 5);
    TStatusAnzeige a = StatusDisplay(start, local, offset, 7200, "a-Arbeit", "4711", "", hm);
    EXPECT_EQ(a.Zeit, "2:30 - 4:30");
    EXPECT_EQ(a.Anzeige, "A-ARBEIT:4711");

    // A start of 0 means nobody is clocked in. The time then shows just the booked seconds, or
    // dashes if there are none.
    a = StatusDisplay(0, local, 0, 0, "A", "", "", hm);
    EXPECT_EQ(a.Anzeige, "NICHT AKTIV");
    EXPECT_EQ(a.Zeit, "--:--");
    EXPECT_EQ(StatusDisplay(0, local, 0, 5400, "A", "", "", hm).Zeit, "1:30");
    // The parts are joined by colons in upper case; the empty third part above left no trailing
    // colon.
    EXPECT_EQ(StatusDisplay(start, local, 0, 0, "A", "1", "ktr", hm).Anzeige, "A:1:KTR");

    // Halves round to the even second: 2.5 down to 2, but 3.5 up to 4.
    EXPECT_EQ(SecondsHalfEven(2.5 / kSecsPerDay), 2);
    EXPECT_EQ(SecondsHalfEven(3.5 / kSecsPerDay), 4);
}

// The presence time counts real hours: 2026 the clocks went back on 25 October and forward on
// 29 March (the tests run in Europe/Berlin).
TEST(StatusDisplay, PresenceAcrossTheNightsTheClocksChange)
{
    // 22:00 to 06:00 is eight hours on the clock, but nine in the autumn night and seven in the
    // spring one; the 3600 booked seconds add one hour to the second figure. Subtracting the two
    // values directly would give 8:00 in all three rows.
    const struct {
        TDateTime start, now;
        const char *zeit;
    } rows[] = {
        {at(2026, 10, 24, 22), at(2026, 10, 25, 6), "9:00 - 10:00"},
        {at(2026, 3, 28, 22), at(2026, 3, 29, 6), "7:00 - 8:00"},
        {at(2026, 10, 25, 8), at(2026, 10, 25, 16), "8:00 - 9:00"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(StatusDisplay(r.start, r.now, 0, 3600, "A", "", "", hm).Zeit, r.zeit) << r.zeit;
    // The server's clock is ten minutes behind: its time decides.
    EXPECT_EQ(StatusDisplay(at(2026, 10, 24, 22), at(2026, 10, 25, 6, 10), -EncodeTime(0, 10, 0), 0, "A", "", "", hm).Zeit,
              "9:00 - 9:00");
}

// The key is matched without regard to case and the operator comes out in lower case. Blanks
// around the password are dropped, and of two operator arguments the later one wins.
TEST(CommandLine, OperatorAndPassword)
{
    struct Row { QStringList args; const char *bediener, *passwort; };
    const Row rows[] = {
        {{"/opt/stechkonsole", "bedname=MUE"}, "mue", ""},
        {{"prog", "BENUTZER=Abc", "PASSWORT=  geheim  "}, "abc", "geheim"},
        {{"prog", "BEDNAME", "bednamex=zz"}, "zz", ""},  // bare word ignored; the first 7 characters decide
        {{"prog", "BEDNAME=a", "bedname=b"}, "b", ""},
        {{"prog", "passwort="}, "", ""},
    };
    for (const Row &r : rows) {
        // Fresh and empty for each row, because ApplyCommandLine writes through references and a
        // row without a usable argument must leave them empty.
        QString b, p;
        ApplyCommandLine(r.args, b, p);
        EXPECT_EQ(b, r.bediener) << r.args.join(' ').toStdString();
        EXPECT_EQ(p, r.passwort) << r.args.join(' ').toStdString();
    }
}

// Section names are trimmed and, like keys, compared without case. Keys keep their leading blanks,
// so an indented key is a different, unknown one.
TEST(Configuration, SectionsKeysAndDefaults)
{
    const QStringList lines = {
        "  [database]  ", "DatabaseName=/daten/zeit.fdb", " DBUserName=versteckt", "ZTSERVICE=1", "Protokoll=2x",
        "[EINSTELLUNGEN]", "kostenstellencheck=n", "Passwortschluessel=17",
        "[Display]", "ART=touch",
    };
    const TStechKonfiguration k = ParseKonfiguration(lines);
    EXPECT_EQ(k.DatabaseName, "/daten/zeit.fdb");
    EXPECT_EQ(k.DBUserName, "");  // leading blanks belong to the key
    EXPECT_EQ(k.ZTService, "1");
    // "2x" switches it on, the "0" further down switches it off.
    EXPECT_TRUE(k.Protokoll);
    EXPECT_FALSE(k.Kostenstellencheck);
    EXPECT_TRUE(k.Kostentraegercheck);
    EXPECT_TRUE(k.Touch);
    EXPECT_EQ(k.Passwortschluessel, 17);

    // With the keys absent both checks are on, touch is off and the password key is -1.
    const TStechKonfiguration leer = ParseKonfiguration({"[Database]", "Protokoll=0"});
    EXPECT_FALSE(leer.Protokoll);
    EXPECT_TRUE(leer.Kostenstellencheck);
    EXPECT_TRUE(leer.Kostentraegercheck);
    EXPECT_FALSE(leer.Touch);
    EXPECT_EQ(leer.DatabaseName, "");
    EXPECT_EQ(leer.Passwortschluessel, -1);
}

// The sign-off time depends on two keys: a missing, negative or unreadable Abmelden becomes 60
// with Vollbild on and 0 without. The last row has Abmelden before Vollbild, so the default can
// only be settled once both are read.
TEST(Configuration, DoorSettings)
{
    struct Row {
        QStringList lines;
        bool ausweis;
        // Seconds until sign-off; 0 switches it off, and an explicit 0 holds even with Vollbild
        // on.
        int abmelden;
        bool vollbild;
    };
    const Row rows[] = {
        // Without the key a terminal on a desk never signs anyone off; one filling the screen does.
        {{}, false, 0, false},
        {{"[Display]", "ART=TOUCH"}, false, 0, false},
        {{"[Display]", "Vollbild=J"}, false, 60, true},
        {{"[EINSTELLUNGEN]", "ausweis=j", "[Display]", "Abmelden=0", "VOLLBILD=J "}, true, 0, true},
        {{"[EINSTELLUNGEN]", "Ausweis=N", "[Display]", "Abmelden=15", "Vollbild=nein"}, false, 15, false},
        {{"[Display]", "Abmelden=-5"}, false, 0, false},   // no such time: the default
        {{"[Display]", "Abmelden=eine", "Vollbild=J"}, false, 60, true},
    };
    for (const Row &r : rows) {
        const TStechKonfiguration k = ParseKonfiguration(r.lines);
        EXPECT_EQ(k.Ausweis, r.ausweis) << r.lines.join(' ').toStdString();
        EXPECT_EQ(k.AbmeldenSekunden, r.abmelden) << r.lines.join(' ').toStdString();
        EXPECT_EQ(k.Vollbild, r.vollbild) << r.lines.join(' ').toStdString();
    }
}

} // namespace
