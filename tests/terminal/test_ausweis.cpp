/*
 * Feeds timed key presses, badge rows and moments into the badge and sign-on lock code and
 * compares the numbers, statuses and German texts that come back. The moments are handed in as
 * arguments, so no expected result depends on the machine's clock. The badge path is followed in
 * its order: keys become a number, a badge row and a moment become a status, the status becomes a
 * refusal text, and the person's current state decides what is booked. Cases stand in tables run
 * by a loop, and a row's name is added to a failure to tell which case it was.
 */
#include <gtest/gtest.h>

#include "foundation/tdatetime.h"
#include "terminal/anmeldesperre.h"
#include "terminal/ausweis.h"

namespace {

// TDateTime counts in days, so the date is the whole part and the time a fraction: 12:00 adds 0.5.
// Left-out time arguments give midnight, the form the validity and employment dates below have.
TDateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return EncodeDate(y, m, d) + EncodeTime(h, n, s);
}

// The gaps between presses tell a reader from a person: 75 ms still passes, gaps of 90 to 100 ms
// do not. The rows fix the limit only to somewhere between these.
TEST(BadgeReader, ReaderAndPersonToldApart)
{
    // Keys as (text, milliseconds after the first); Enter at the end.
    struct Row {
        const char *name;
        QList<QPair<QString, qint64>> keys;
        // Enter has to follow at reader speed too: in the last row the digits come 8 ms apart, but
        // Enter comes 376 ms after the last one and nothing is read.
        qint64 enter;
        const char *badge;
    };
    // A long gap starts a new number instead of spoiling what follows: the 9 at 0 ms is dropped
    // and the four digits from 900 ms on give 1007. Leading zeros stay, three digits are too few,
    // and a letter at reader speed still voids the number.
    const Row rows[] = {
        {"reader", {{"0", 0}, {"0", 8}, {"0", 16}, {"0", 25}, {"1", 33}, {"0", 41}, {"0", 50}, {"7", 58}}, 66, "00001007"},
        {"slow reader", {{"4", 0}, {"7", 75}, {"1", 150}, {"1", 225}}, 300, "4711"},
        {"person typing digits", {{"1", 0}, {"0", 180}, {"0", 350}, {"7", 520}}, 700, ""},
        {"fast typist", {{"1", 0}, {"0", 100}, {"0", 190}, {"7", 285}}, 380, ""},
        {"person typing an operator", {{"g", 0}, {"e", 150}, {"r", 300}, {"d", 450}}, 600, ""},
        {"too short for a badge", {{"1", 0}, {"2", 10}, {"3", 20}}, 30, ""},
        {"reader after a pause the person left", {{"9", 0}, {"1", 900}, {"0", 908}, {"0", 916}, {"7", 924}}, 932, "1007"},
        {"a letter in between", {{"1", 0}, {"x", 8}, {"0", 16}, {"0", 24}, {"7", 32}}, 40, ""},
        {"Enter long after the digits", {{"1", 0}, {"0", 8}, {"0", 16}, {"7", 24}}, 400, ""},
    };
    for (const Row &r : rows) {
        // The reader collects keys between calls, so a shared one would carry the leftovers of one
        // row into the next.
        TAusweisLeser leser;
        for (const auto &[text, ms] : r.keys)
            leser.Taste(text, 10000 + ms);
        EXPECT_EQ(leser.Enter(10000 + r.enter), r.badge) << r.name;
        // The first Enter also empties the reader; the second comes only 5 ms later, so nothing
        // but that emptying can make it return an empty text.
        EXPECT_EQ(leser.Enter(10000 + r.enter + 5), "") << r.name << ": read once";
    }
}

TEST(BadgeReader, ValidityAndWhatItBooks)
{
    const TDateTime heute = at(2026, 12, 16, 7, 58);
    struct Row {
        const char *name;
        // Filled in the order known, number, first day, last day, blocked. A date of 0 leaves that
        // side open, and {} stands for a badge that was not found.
        TAusweisZeile ausweis;
        TAusweisStatus status;
        const char *text;
        TDateTime jetzt = 0;  // 0: today 07:58
    };
    // A block wins over the dates, as the badge that is blocked and also expired in 2020 shows.
    // Whole days are compared, not moments: a last day stored as 16.12. 00:00 still holds at 23:59
    // of that day, although the moment is numerically later.
    const Row rows[] = {
        {"unknown", {}, TAusweisStatus::Unbekannt, "Ausweis 4711 ist nicht bekannt. Es wurde nichts gebucht."},
        {"blocked", {true, 1007, 0, 0, true}, TAusweisStatus::Gesperrt, "Ausweis 4711 ist gesperrt. Es wurde nichts gebucht."},
        {"blocked and expired", {true, 1007, 0, at(2020, 1, 1), true}, TAusweisStatus::Gesperrt,
         "Ausweis 4711 ist gesperrt. Es wurde nichts gebucht."},
        {"from tomorrow", {true, 1007, at(2026, 12, 17), 0, false}, TAusweisStatus::NochNichtGueltig,
         "Ausweis 4711 gilt erst ab 17.12.2026. Es wurde nichts gebucht."},
        {"until yesterday", {true, 1007, 0, at(2026, 12, 15), false}, TAusweisStatus::Abgelaufen,
         "Ausweis 4711 galt nur bis 15.12.2026. Es wurde nichts gebucht."},
        {"from today", {true, 1007, at(2026, 12, 16), 0, false}, TAusweisStatus::Gueltig, ""},
        {"until today, late in the day", {true, 1007, 0, at(2026, 12, 16), false}, TAusweisStatus::Gueltig, "",
         at(2026, 12, 16, 23, 59)},
        {"open both ways", {true, 1007, 0, 0, false}, TAusweisStatus::Gueltig, ""},
    };
    for (const Row &r : rows) {
        const TAusweisStatus status = AusweisPruefen(r.ausweis, r.jetzt != 0.0 ? r.jetzt : heute);
        EXPECT_EQ(status, r.status) << r.name;
        EXPECT_EQ(AusweisAbweisung(status, "4711", r.ausweis, {}), r.text) << r.name;
    }

    TAktuellerStand abwesend;
    TAktuellerStand anwesend;
    anwesend.OffenerKommt = true;
    // Copied from the present person, so the open clock-in stays set: the forgotten clock-out has
    // to win over a plain Geht.
    TAktuellerStand vergessen = anwesend;
    vergessen.VergessenesGehen = true;
    vergessen.Bis = at(2026, 12, 14, 7, 30);
    EXPECT_EQ(AusweisBuchungsart(abwesend), TAusweisBuchung::Kommt);
    EXPECT_EQ(AusweisBuchungsart(anwesend), TAusweisBuchung::Geht);
    EXPECT_EQ(AusweisBuchungsart(vergessen), TAusweisBuchung::GehtFehlt);
    // The badge itself is valid here; it is the person's state that refuses it, and the day named
    // in the text comes from Bis.
    EXPECT_EQ(AusweisAbweisung(TAusweisStatus::Gueltig, "4711", {true, 1007, 0, 0, false}, vergessen),
              "Geht vom 14.12.2026 fehlt. Bitte mit Bediener und Passwort anmelden und nachtragen.");

    // The greeting fits the hour; a clock-out says goodbye at any hour.
    const struct {
        TAusweisBuchung art;
        // The changes lie at 11:00 and 18:00 sharp, tested one second before and on the hour. The
        // shown time is cut, not rounded: 16:30:59 reads 16:30.
        int h, n, s;
        const char *text;
    } gruesse[] = {
        {TAusweisBuchung::Kommt, 0, 5, 0, "Guten Morgen, Gerd Krüger — Kommt 00:05"},
        {TAusweisBuchung::Kommt, 7, 58, 0, "Guten Morgen, Gerd Krüger — Kommt 07:58"},
        {TAusweisBuchung::Kommt, 10, 59, 59, "Guten Morgen, Gerd Krüger — Kommt 10:59"},
        {TAusweisBuchung::Kommt, 11, 0, 0, "Guten Tag, Gerd Krüger — Kommt 11:00"},
        {TAusweisBuchung::Kommt, 13, 30, 0, "Guten Tag, Gerd Krüger — Kommt 13:30"},
        {TAusweisBuchung::Kommt, 17, 59, 59, "Guten Tag, Gerd Krüger — Kommt 17:59"},
        {TAusweisBuchung::Kommt, 18, 0, 0, "Guten Abend, Gerd Krüger — Kommt 18:00"},
        {TAusweisBuchung::Kommt, 21, 55, 0, "Guten Abend, Gerd Krüger — Kommt 21:55"},
        {TAusweisBuchung::Geht, 6, 10, 0, "Auf Wiedersehen, Gerd Krüger — Geht 06:10"},
        {TAusweisBuchung::Geht, 16, 30, 59, "Auf Wiedersehen, Gerd Krüger — Geht 16:30"},
        {TAusweisBuchung::Geht, 22, 0, 0, "Auf Wiedersehen, Gerd Krüger — Geht 22:00"},
    };
    for (const auto &g : gruesse)
        EXPECT_EQ(AusweisGruss(g.art, "Krüger, Gerd", at(2026, 12, 16, g.h, g.n, g.s)), QString::fromUtf8(g.text)) << g.text;
    // Split at the comma, trimmed and swapped. Without a comma the name stays as it is, and with
    // nothing after the comma no blank is left over.
    const struct { const char *name1; const char *shown; } names[] = {
        {"Krüger, Gerd", "Gerd Krüger"}, {"Hausmeister", "Hausmeister"}, {" Wolf ,  Karl ", "Karl Wolf"}, {"Wolf,", "Wolf"},
    };
    for (const auto &n : names)
        EXPECT_EQ(AnzeigeName(n.name1), n.shown) << n.name1;
}

// Before the entry and after the leaving day the library books nothing: the terminal says so.
TEST(Badge, EmploymentHint)
{
    // Both are midnights but count as whole days: 30.06. 23:59 gives no hint, 01.07. 06:00 does.
    const TDateTime eintritt = at(2027, 2, 1), austritt = at(2027, 6, 30);
    const struct {
        const char *name;
        TDateTime eintritt, austritt, heute;
        const char *text;  // nullptr: nothing to say
    } rows[] = {
        {"the day before the entry", eintritt, 0, at(2027, 1, 31, 23, 59), "Beschäftigt erst ab 01.02.2027: vorher wird nichts gebucht."},
        {"the entry day", eintritt, 0, at(2027, 2, 1, 0, 0), nullptr},
        {"the leaving day", eintritt, austritt, at(2027, 6, 30, 23, 59), nullptr},
        {"the day after", eintritt, austritt, at(2027, 7, 1, 6, 0), "Beschäftigt nur bis 30.06.2027: danach wird nichts gebucht."},
        {"both open", 0, 0, at(2030, 1, 1), nullptr},
        {"left, entry open", 0, austritt, at(2028, 1, 1), "Beschäftigt nur bis 30.06.2027: danach wird nichts gebucht."},
    };
    for (const auto &r : rows) {
        const std::optional<QString> hinweis = BeschaeftigungsHinweis(r.eintritt, r.austritt, r.heute);
        EXPECT_EQ(hinweis.has_value(), r.text != nullptr) << r.name;
        if (r.text) {
            // With value_or a missing hint fails as an empty text under the row's name, where
            // dereferencing an empty optional would be undefined.
            EXPECT_EQ(hinweis.value_or(QString()), QString::fromUtf8(r.text)) << r.name;
        }
    }
}

TEST(SignOnLock, FiveWrongWithinFifteenMinutesRefuseFiveMinutes)
{
    const TDateTime t0 = at(2026, 12, 16, 9, 0);
    // A day has 1440 minutes, so m minutes are m / 1440 of a TDateTime.
    const auto min = [&](double m) { return TDateTime(t0 + m / (24 * 60)); };
    struct Row {
        const char *name;
        QList<double> wrong;  // minutes after t0
        double now;
        std::optional<double> until;
    };
    // The lock ends five minutes after the newest of five wrong attempts that lie within fifteen:
    // 0 to 4 locks until 9. Attempts at 0 and 15 still belong together, 0 and 16 do not. After the
    // wrong one at 10 the newest five are 1, 2, 3, 4 and 10, hence 15.
    const Row rows[] = {
        {"four are not enough", {0, 1, 2, 3}, 3.5, std::nullopt},
        {"the fifth locks", {0, 1, 2, 3, 4}, 4.1, 9},
        {"still locked just before the end", {0, 1, 2, 3, 4}, 8.99, 9},
        {"free when the five minutes have passed", {0, 1, 2, 3, 4}, 9.01, std::nullopt},
        {"spread over more than fifteen minutes", {0, 4, 8, 12, 16}, 16.5, std::nullopt},
        {"exactly fifteen minutes", {0, 4, 8, 12, 15}, 15.5, 20},
        {"order of the rows does not matter", {4, 0, 3, 1, 2}, 5, 9},
        {"a wrong one after the lock locks again", {0, 1, 2, 3, 4, 10}, 10.5, 15},
        {"none", {}, 0, std::nullopt},
    };
    for (const Row &r : rows) {
        QList<TDateTime> wrong;
        for (double m : r.wrong)
            wrong << min(m);
        const auto until = AnmeldungGesperrtBis(wrong, min(r.now));
        // An ASSERT, because the comparison below dereferences the expected value.
        ASSERT_EQ(until.has_value(), r.until.has_value()) << r.name;
        if (until) {
            // Sums of day fractions are not exact; 1e-9 of a day is about 0.09 ms.
            EXPECT_NEAR(double(*until), double(min(*r.until)), 1e-9) << r.name;
        }
    }
    EXPECT_EQ(AnmeldeSperreText(at(2026, 12, 16, 9, 9, 5)),
              "Zu viele falsche Anmeldeversuche.\r\nDie Anmeldung ist bis 09:09:05 Uhr gesperrt.");
}

} // namespace
