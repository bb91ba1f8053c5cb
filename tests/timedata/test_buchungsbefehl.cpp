/*
 * Pins the text of the booking commands character by character and checks the reader that takes
 * them apart again. Filled booking structs go through the command builders, which write KEY=value
 * fields joined by "|"; JoinCommands ends each command with CR LF, SplitCommands cuts such a text
 * back into commands, and TBookingFields finds fields by key. The helper functions return a fresh
 * booking on each call, so a test can change its copy without touching the others.
 */
#include <gtest/gtest.h>

#include "timedata/buchungsbefehl.h"

namespace {

// Without a time the result is midnight, which GehtCommand writes as a bare date.
TDateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return TDateTime(EncodeDate(y, m, d).value + EncodeTime(h, n, s).value);
}

// Leaves KstNr, Kostentraeger and Korrektur unset, so the expected text also shows their defaults:
// two empty fields and Korrektur=0.
TKommtBooking kommt()
{
    TKommtBooking b;
    b.Personalnr = 4711;
    b.Von = at(2024, 3, 5, 7, 58, 3);
    b.Text = "Frühschicht";
    b.Zeitart = "A";
    b.Aendbed = "meier";
    b.Terminal = "PC01";
    return b;
}

TGehtBooking geht()
{
    TGehtBooking b;
    b.Personalnr = 4711;
    b.Bis = at(2024, 3, 5, 16, 30);
    b.Aendbed = "meier";
    b.Terminal = "PC01";
    return b;
}

// A night shift: Datum stays on 4 March although Bis falls on the 5th, and 22:00 to 6:00 is 8 *
// 3600 = 28800 seconds in Std.
TStandardBooking standard()
{
    TStandardBooking b;
    b.Personalnr = 12;
    b.Id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    b.Datum = at(2024, 3, 4);
    b.Von = at(2024, 3, 4, 22, 0);
    b.Bis = at(2024, 3, 5, 6, 0);
    b.Std = 28800;
    b.Zeitart = "N";
    b.Kostenstelle = "100";
    b.Quelle = "PC01";
    b.Aendbed = "meier";
    b.Text = "vergessen";
    return b;
}

// dayPart runs from 0 to 3: whole day, half day, half day at shift start, half day at shift end.
// The three dates differ so that a mix-up of fields would show in the text.
TAutoBooking autoBooking(int dayPart)
{
    TAutoBooking b;
    b.Personalnr = 12;
    b.Datum = at(2024, 7, 1);
    b.VonDatum = at(2024, 7, 2);
    b.BisDatum = at(2024, 7, 4);
    b.DayPart = dayPart;
    b.Zeitart = "U";
    b.Quelle = "PC01";
    b.Aendbed = "chef";
    b.Antrag = "A1B2";
    return b;
}

// Key spelling and field order belong to the expectation, "TYP" beside "Typ" and "BIS" beside
// "Bis" included, because whole strings are compared.
TEST(BookingCommand, GoldenStrings)
{
    TKommtBooking emptyCostCentre = kommt();
    TKommtBooking withCosts = kommt();
    withCosts.KstNr = "100";
    withCosts.Kostentraeger = "P-7";
    withCosts.Korrektur = 2;
    TGehtBooking midnight = geht();
    midnight.Bis = at(2024, 3, 6);
    TGehtBooking correction = geht();
    correction.Text = "Arzt";
    correction.Korrektur = 2;
    TStandardBooking withAutoType = standard();
    withAutoType.AutoBuchTyp = "1";
    withAutoType.Kostentraeger = "K1";

    struct Row { const char *name; QString command; const char *expected; };
    // Only dayPart 0 gives AutoBuchTyp=1; 1, 2 and 3 give 2. ZT_INFO is written just for the last
    // two, as 1 and 2, so a half day without a position has no such field.
    const Row rows[] = {
        {"Kommt, empty cost centre and cost unit present and empty", KommtCommand(emptyCostCentre),
         "TYP=Kommt|Personalnr=4711|Von=05.03.2024 07:58:03|Text=Frühschicht|KSTNR=|Kostentraeger=|ZEITART=A"
         "|Aendbed=meier|Korrektur=0|Terminal=PC01"},
        {"Kommt with costs", KommtCommand(withCosts),
         "TYP=Kommt|Personalnr=4711|Von=05.03.2024 07:58:03|Text=Frühschicht|KSTNR=100|Kostentraeger=P-7"
         "|ZEITART=A|Aendbed=meier|Korrektur=2|Terminal=PC01"},
        {"GEHT", GehtCommand(geht()),
         "TYP=GEHT|Personalnr=4711|BIS=05.03.2024 16:30:00|Text=|Aendbed=meier|Korrektur=0|Terminal=PC01"},
        {"GEHT at midnight writes the date alone", GehtCommand(midnight),
         "TYP=GEHT|Personalnr=4711|BIS=06.03.2024|Text=|Aendbed=meier|Korrektur=0|Terminal=PC01"},
        {"GEHT correction", GehtCommand(correction),
         "TYP=GEHT|Personalnr=4711|BIS=05.03.2024 16:30:00|Text=Arzt|Aendbed=meier|Korrektur=2|Terminal=PC01"},
        {"Standard", StandardCommand(standard()),
         "TYP=Standard|Personalnr=12|ID=0F8FAD5B-D9CB-469F-A165-70867728950E|DATUM=04.03.2024"
         "|VON=04.03.2024 22:00:00|Bis=05.03.2024 06:00:00|Std=28800|Zeitart=N|AutoBuchTyp=|Kostenstelle=100"
         "|Kostentraeger=|Quelle=PC01|Aendbed=meier|Text=vergessen"},
        {"Standard with auto type", StandardCommand(withAutoType),
         "TYP=Standard|Personalnr=12|ID=0F8FAD5B-D9CB-469F-A165-70867728950E|DATUM=04.03.2024"
         "|VON=04.03.2024 22:00:00|Bis=05.03.2024 06:00:00|Std=28800|Zeitart=N|AutoBuchTyp=1|Kostenstelle=100"
         "|Kostentraeger=K1|Quelle=PC01|Aendbed=meier|Text=vergessen"},
        {"auto whole day", AutoCommand(autoBooking(0)),
         "Typ=auto|Personalnr=12|Datum=01.07.2024|vonDatum=02.07.2024|bisDatum=04.07.2024|Tage=1111111"
         "|AutoBuchTyp=1|Zeitart=U|Quelle=PC01|Aendbed=chef|Antrag=A1B2"},
        {"auto half day", AutoCommand(autoBooking(1)),
         "Typ=auto|Personalnr=12|Datum=01.07.2024|vonDatum=02.07.2024|bisDatum=04.07.2024|Tage=1111111"
         "|AutoBuchTyp=2|Zeitart=U|Quelle=PC01|Aendbed=chef|Antrag=A1B2"},
        {"auto half day at shift start", AutoCommand(autoBooking(2)),
         "Typ=auto|Personalnr=12|Datum=01.07.2024|vonDatum=02.07.2024|bisDatum=04.07.2024|Tage=1111111"
         "|AutoBuchTyp=2|Zeitart=U|Quelle=PC01|Aendbed=chef|Antrag=A1B2|ZT_INFO=1"},
        {"auto half day at shift end", AutoCommand(autoBooking(3)),
         "Typ=auto|Personalnr=12|Datum=01.07.2024|vonDatum=02.07.2024|bisDatum=04.07.2024|Tage=1111111"
         "|AutoBuchTyp=2|Zeitart=U|Quelle=PC01|Aendbed=chef|Antrag=A1B2|ZT_INFO=2"},
        {"ID_Loeschen", IdLoeschenCommand(12, "B-1", at(2024, 7, 2)),
         "TYP=ID_Loeschen|Personalnr=12|ID=B-1|DATUM=02.07.2024"},
        {"several commands: CR LF after each",
         JoinCommands({IdLoeschenCommand(12, "B-1", at(2024, 7, 2)), IdLoeschenCommand(13, "B-2", at(2024, 7, 3))}),
         "TYP=ID_Loeschen|Personalnr=12|ID=B-1|DATUM=02.07.2024\r\n"
         "TYP=ID_Loeschen|Personalnr=13|ID=B-2|DATUM=03.07.2024\r\n"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.command, QString::fromUtf8(r.expected)) << r.name;
}

// The format has no escape: typed text must never add a field or a command.
TEST(BookingCommand, TypedSeparatorsCannotForgeFields)
{
    TKommtBooking b = kommt();
    // "|" becomes "/", and CR and LF become a blank each, hence the two blanks before TYP=GEHT.
    // The "=" may stay, because a value runs from the first "=" to the next "|".
    b.Text = "x|Personalnr=1\r\nTYP=GEHT|Personalnr=1";
    b.KstNr = "1|2";
    const QString command = KommtCommand(b);
    EXPECT_EQ(command,
              "TYP=Kommt|Personalnr=4711|Von=05.03.2024 07:58:03|Text=x/Personalnr=1  TYP=GEHT/Personalnr=1"
              "|KSTNR=1/2|Kostentraeger=|ZEITART=A|Aendbed=meier|Korrektur=0|Terminal=PC01");
    EXPECT_EQ(SplitCommands(command).size(), 1);
    const TBookingFields f(command);
    // An extra field would raise this count; the ten are those KommtCommand writes itself, from
    // TYP to Terminal.
    EXPECT_EQ(f.Fields().size(), 10);
    EXPECT_EQ(f.Value("Personalnr"), "4711");

    TGehtBooking g = geht();
    g.Terminal = "a\nb";
    EXPECT_TRUE(GehtCommand(g).endsWith("|Terminal=a b"));
}

TEST(BookingCommand, ReaderComparesKeysWithoutCase)
{
    // The reader gets what the builders wrote, so both sides are checked against each other.
    const TBookingFields k(KommtCommand(kommt()));
    const TBookingFields s(StandardCommand(standard()));
    const TBookingFields a(AutoCommand(autoBooking(0)));
    EXPECT_EQ(k.Kind(), "Kommt");
    EXPECT_EQ(s.Kind(), "Standard");
    EXPECT_EQ(a.Kind(), "auto");  // written "Typ=" by this kind

    bool ok = false;
    EXPECT_EQ(k.DateTimeValue("VON", &ok), at(2024, 3, 5, 7, 58, 3));
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.DateTimeValue("Von", &ok), at(2024, 3, 4, 22, 0));
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.DateTimeValue("bis"), at(2024, 3, 5, 6, 0));
    EXPECT_EQ(s.IntValue("STD"), 28800);
    EXPECT_EQ(k.Value("zeitart"), "A");
    EXPECT_EQ(s.Value("ZEITART"), "N");
    // Has tells an empty field from a missing one; Value returns an empty text for both.
    EXPECT_TRUE(k.Has("kstnr"));
    EXPECT_EQ(k.Value("kstnr"), "");
    EXPECT_FALSE(k.Has("ID"));
    EXPECT_EQ(a.DateTimeValue("BISDATUM"), at(2024, 7, 4));
}

TEST(BookingCommand, ReaderEdgeCases)
{
    // kind is kept apart from value because Kind looks at the first field alone: in
    // "Personalnr=1|TYP=Kommt" Value finds Kommt, but Kind is empty.
    struct Row { const char *command, *key, *value; const char *kind; };
    const Row rows[] = {
        {"TYP=Kommt|Text=a=b", "Text", "a=b", "Kommt"},        // value runs from the first "="
        {"TYP=Kommt|Text=|ZEITART=A", "Text", "", "Kommt"},
        {"TYP=Kommt|Personalnr=1|Personalnr=2", "Personalnr", "1", "Kommt"},  // the first wins
        {"Personalnr=1|TYP=Kommt", "TYP", "Kommt", ""},         // kind only in first place
        {"", "TYP", "", ""},
    };
    for (const Row &r : rows) {
        const TBookingFields f(QString::fromUtf8(r.command));
        EXPECT_EQ(f.Value(r.key), QString::fromUtf8(r.value)) << r.command;
        EXPECT_EQ(f.Kind(), QString::fromUtf8(r.kind)) << r.command;
    }

    // 30.12.1899 is day 0 and valid, so a value of 0 cannot signal a failure and ok has to be
    // read.
    struct DateRow { const char *value; bool ok; TDateTime expected; };
    // Single digits and missing seconds are accepted, while 24:00:00 is refused and not carried
    // over into the next day.
    const DateRow dates[] = {
        {"06.03.2024", true, at(2024, 3, 6)},
        {"6.3.2024 8:05", true, at(2024, 3, 6, 8, 5)},
        {"30.12.1899", true, TDateTime(0.0)},
        {"31.02.2024", false, TDateTime()},
        {"06.03.2024 24:00:00", false, TDateTime()},
        {"heute", false, TDateTime()},
        {"", false, TDateTime()},
    };
    for (const DateRow &d : dates) {
        // Starts as the opposite of the expected result, so a reader that leaves ok untouched
        // fails in both cases.
        bool ok = !d.ok;
        const TDateTime v = TBookingFields(QStringLiteral("TYP=X|Von=") + d.value).DateTimeValue("von", &ok);
        EXPECT_EQ(ok, d.ok) << d.value;
        EXPECT_DOUBLE_EQ(v.value, d.expected.value) << d.value;
    }
}

TEST(BookingCommand, SplitCommands)
{
    // CR LF, LF and CR alone end a command, blank lines are dropped, and the last command needs no
    // line end.
    EXPECT_EQ(SplitCommands("A\r\nB\r\n"), QStringList({"A", "B"}));
    EXPECT_EQ(SplitCommands("A"), QStringList({"A"}));
    EXPECT_EQ(SplitCommands("A\n\r\nB\rC"), QStringList({"A", "B", "C"}));
    EXPECT_TRUE(SplitCommands("\r\n  \r\n").isEmpty());
}

} // namespace
