// The calendar export without a database: which days of a request become which events, and the
// text rules of RFC 5545 that calendar programs are strict about.
#include <QTimeZone>
#include <gtest/gtest.h>

#include "leave/kalenderexport.h"

namespace {

// Builds leave requests in March 2027, has KalenderEreignisse turn them into calendar events and
// compares the result with expected values, so no database is needed. Request supplies an approved
// request that a test then alters, and Described flattens the resulting events into short strings,
// so that one comparison covers dates, title, status and uid. The last three tests skip the
// requests and hand their own text or event to IcsEscape, IcsLine and KalenderIcs, checking
// escaping, folding and the finished file.
QDate D(int day) { return QDate(2027, 3, day); }

// An event as "first day..day after the last|summary|status|uid without the domain".
QStringList Described(const QList<TKalenderEreignis> &events)
{
    QStringList out;
    // The dates are reduced to the day of the month, which is enough only while the requests stay
    // within one month. The three texts go into a single arg call, so a percent sign in a title
    // could not be taken for a placeholder.
    for (const TKalenderEreignis &e : events)
        out << QStringLiteral("%1..%2|%3|%4|%5")
                   .arg(e.Beginn.day())
                   .arg(e.Ende.day())
                   .arg(e.Titel, e.Vorlaeufig ? "TENTATIVE" : "CONFIRMED", e.Uid.section('@', 0, 0));
    return out;
}

// The part codes follow from the cases below: 0 is a whole day, 1 a half day, 2 a half at the
// start of the shift, 3 a half at its end. The default status 2 is the approved one, the only one
// that gives CONFIRMED.
TKalenderAntragZeile Request(int von, int bis, int anfang = 0, int mitte = 0, int ende = 0, int status = 2)
{
    TKalenderAntragZeile a;
    a.Guid = "G1";
    a.Name = "Roth, Eva";
    a.Zeitart = "Urlaub";
    a.Von = D(von);
    a.Bis = D(bis);
    a.Anfang = anfang;
    a.Mitte = mitte;
    a.Ende = ende;
    a.Status = status;
    // One range with both ends null is open on both sides, so membership removes no day unless a
    // test replaces it.
    a.Zugehoerig = {{QDate(), QDate()}};
    return a;
}

// A request that yields one event keeps its plain guid as uid. Once it is split, each piece gets
// its first day appended, as in G1-20270308, so the pieces stay distinct. Neighbouring days with
// the same part share an event: parts 0, 0 and 3 over 8 to 12 give 8..12 and 12..13.
TEST(KalenderExport, DayPartsSplitASpanIntoEvents)
{
    const QString n = QStringLiteral("Roth, Eva \u2013 Urlaub");
    struct Case {
        const char *what;
        TKalenderAntragZeile a;
        QStringList events;
    } cases[] = {
        {"one whole day", Request(8, 8), {"8..9|" + n + "|CONFIRMED|G1"}},
        {"whole days", Request(8, 12), {"8..13|" + n + "|CONFIRMED|G1"}},
        // On a one-day request the first day's part is the one that counts.
        {"one day, half", Request(8, 8, 1, 0, 0), {"8..9|" + n + " (halber Tag)|CONFIRMED|G1"}},
        {"one day, ende ignored", Request(8, 8, 0, 0, 3), {"8..9|" + n + "|CONFIRMED|G1"}},
        {"half at the start",
         Request(8, 12, 2, 0, 0),
         {"8..9|" + n + " (halber Tag, Schichtanfang)|CONFIRMED|G1-20270308", "9..13|" + n + "|CONFIRMED|G1-20270309"}},
        {"half at the end",
         Request(8, 12, 0, 0, 3),
         {"8..12|" + n + "|CONFIRMED|G1-20270308", "12..13|" + n + " (halber Tag, Schichtende)|CONFIRMED|G1-20270312"}},
        {"half days in the middle",
         Request(8, 12, 0, 1, 0),
         {"8..9|" + n + "|CONFIRMED|G1-20270308", "9..12|" + n + " (halber Tag)|CONFIRMED|G1-20270309",
          "12..13|" + n + "|CONFIRMED|G1-20270312"}},
        {"all half, one event", Request(8, 10, 1, 1, 1), {"8..11|" + n + " (halber Tag)|CONFIRMED|G1"}},
        // Two days have no middle: the middle's part plays no role.
        {"two days", Request(8, 9, 0, 1, 0), {"8..10|" + n + "|CONFIRMED|G1"}},
        {"unknown part is a half day", Request(8, 8, 7), {"8..9|" + n + " (halber Tag)|CONFIRMED|G1"}},
        {"submitted", Request(8, 8, 0, 0, 0, 1), {"8..9|" + n + "|TENTATIVE|G1"}},
        {"created", Request(8, 8, 0, 0, 0, 0), {}},
        {"rejected", Request(8, 8, 0, 0, 0, 3), {}},
        {"withdrawn", Request(8, 8, 0, 0, 0, 4), {}},
        {"end before start", Request(9, 8), {}},
    };
    // The flag true lets submitted requests through as tentative events; with false the
    // "submitted" case would come back empty.
    for (const Case &c : cases)
        EXPECT_EQ(Described(KalenderEreignisse({c.a}, true)), c.events) << c.what;
    EXPECT_EQ(Described(KalenderEreignisse({Request(8, 8, 0, 0, 0, 1)}, false)), QStringList{}) << "without beantragt";
}

// Both ends of a membership range are inclusive: leaving on the 9th keeps the 8th and 9th, written
// 8..10. A request merely shortened keeps its plain uid, while a gap splits it into dated ones.
TEST(KalenderExport, OnlyTheDaysOfTheMembershipCount)
{
    const QString n = QStringLiteral("Roth, Eva \u2013 Urlaub");
    TKalenderAntragZeile left = Request(8, 12);
    left.Zugehoerig = {{QDate(), D(9)}};
    TKalenderAntragZeile gap = Request(8, 12);
    gap.Zugehoerig = {{D(1), D(8)}, {D(11), QDate()}};
    // The parts belong to the days of the whole request, not to what membership leaves of it. Only
    // the 12th remains here and it is still the last day, so ende applies; treated as a one-day
    // request it would use anfang and come out whole.
    TKalenderAntragZeile joined = Request(8, 12, 0, 0, 1);
    joined.Zugehoerig = {{D(12), QDate()}};
    EXPECT_EQ(Described(KalenderEreignisse({left}, false)), QStringList{"8..10|" + n + "|CONFIRMED|G1"});
    EXPECT_EQ(Described(KalenderEreignisse({gap}, false)),
              (QStringList{"8..9|" + n + "|CONFIRMED|G1-20270308", "11..13|" + n + "|CONFIRMED|G1-20270311"}));
    EXPECT_EQ(Described(KalenderEreignisse({joined}, false)), QStringList{"12..13|" + n + " (halber Tag)|CONFIRMED|G1"});
}

TEST(KalenderExport, EventsAreOrderedByDayThenName)
{
    TKalenderAntragZeile a = Request(10, 10);
    a.Name = "Zander, Uwe";
    TKalenderAntragZeile b = Request(8, 8);
    b.Guid = "G2";
    // An empty name must still give a readable title, so "Unbekannt" takes its place.
    b.Name = "";
    TKalenderAntragZeile c = Request(10, 10);
    c.Guid = "G3";
    c.Name = "Adler, Jan";
    const QList<TKalenderEreignis> e = KalenderEreignisse({a, b, c}, false);
    ASSERT_EQ(e.size(), 3);
    EXPECT_EQ(e[0].Titel, QStringLiteral("Unbekannt \u2013 Urlaub"));
    EXPECT_EQ(e[1].Titel, QStringLiteral("Adler, Jan \u2013 Urlaub"));
    EXPECT_EQ(e[2].Titel, QStringLiteral("Zander, Uwe \u2013 Urlaub"));
    EXPECT_EQ(e[0].Uid, "G2@stechkonsole.invalid");
}

TEST(KalenderExport, StampFollowsTheRequestsChange)
{
    TKalenderAntragZeile a = Request(8, 9);
    // Berlin is one hour ahead of UTC in February, so 9:30 becomes 8:30.
    a.Geaendert = QDateTime(QDate(2027, 2, 1), QTime(9, 30), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(KalenderEreignisse({a}, false).value(0).Stempel,
              QDateTime(QDate(2027, 2, 1), QTime(8, 30), QTimeZone::utc()));

    // Unrecorded: the same event keeps its stamp, a changed one gets another.
    a.Geaendert = {};
    // With no recorded change the stamp has to depend on the request's content alone, since the
    // feed's tag stays the same only while the bytes do.
    const QDateTime stamp = KalenderEreignisse({a}, false).value(0).Stempel;
    EXPECT_TRUE(stamp.isValid());
    EXPECT_EQ(KalenderEreignisse({a}, false).value(0).Stempel, stamp);
    TKalenderAntragZeile longer = a;
    longer.Bis = D(10);
    EXPECT_NE(KalenderEreignisse({longer}, false).value(0).Stempel, stamp);
    TKalenderAntragZeile submitted = a;
    submitted.Status = 1;
    const TKalenderEreignis s = KalenderEreignisse({submitted}, true).value(0);
    EXPECT_NE(s.Stempel, stamp);
    // Calendar programs take the higher sequence number of a uid as the newer revision, so
    // approval has to raise it.
    EXPECT_LT(s.Sequenz, KalenderEreignisse({a}, false).value(0).Sequenz) << "approval is a revision";
}

// Backslash, comma and semicolon get a backslash, a colon stays as it is. CR LF counts as one
// break, not two.
TEST(KalenderExport, TextIsEscaped)
{
    struct Case {
        QString in, out;
    } cases[] = {
        {"Roth, Eva", "Roth\\, Eva"},
        {"a;b", "a\\;b"},
        {"C:\\tmp", "C:\\\\tmp"},
        {"eins\r\nzwei\ndrei\rvier", "eins\\nzwei\\ndrei\\nvier"},
        {QStringLiteral("Müller \u2013 Urlaub: Kur"), QStringLiteral("Müller \u2013 Urlaub: Kur")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IcsEscape(c.in), c.out) << c.in.toStdString();
}

// The space that opens a continuation line counts towards its 75 octets, leaving 74 for text. So
// 76 letters give 75 and 1 + 1 = 2, and 159 letters give 75, 1 + 74 = 75 and 1 + 10 = 11.
TEST(KalenderExport, LinesFoldAfterSeventyFiveOctetsBetweenCharacters)
{
    const QString a74 = QString(74, u'a');
    struct Case {
        const char *what;
        QString line;
        QList<int> octets;  // of each physical line, without CRLF
    } cases[] = {
        {"short", "SUMMARY:x", {9}},
        {"exactly 75", QString(75, u'a'), {75}},
        {"76", QString(76, u'a'), {75, 2}},
        // A two-octet character that would end at octet 76 goes whole to the next line.
        {"umlaut on the edge", a74 + QStringLiteral("ü"), {74, 3}},
        {"umlaut inside", QString(73, u'a') + QStringLiteral("ü"), {75}},
        // The en dash takes three octets; after 73 octets it no longer fits.
        {"three octets on the edge", QString(73, u'a') + QStringLiteral("\u2013b"), {73, 5}},
        {"long", QString(75 + 74 + 10, u'a'), {75, 75, 11}},
        {"emoji", QString(72, u'a') + QStringLiteral("\U0001F600"), {72, 5}},
    };
    for (const Case &c : cases) {
        const QByteArray folded = IcsLine(c.line);
        ASSERT_TRUE(folded.endsWith("\r\n")) << c.what;
        // Dropping the final CRLF first avoids an empty last element. Splitting at LF leaves the
        // CR on every line but the last, where the loop checks and removes it.
        const QList<QByteArray> lines = folded.chopped(2).split('\n');
        QList<int> octets;
        QByteArray unfolded;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray l = lines[i];
            if (i + 1 < lines.size()) {
                ASSERT_TRUE(l.endsWith('\r')) << c.what << ": a bare LF";
                l.chop(1);
            }
            octets << int(l.size());
            if (i > 0) {
                ASSERT_TRUE(l.startsWith(' ')) << c.what;
                // Only the one space added by folding goes, so spaces of the text itself survive
                // the comparison with the original line.
                l.remove(0, 1);
            }
            // Every physical line is valid UTF-8 on its own.
            EXPECT_EQ(QString::fromUtf8(l).toUtf8(), l) << c.what << " line " << i;
            EXPECT_FALSE(QString::fromUtf8(l).contains(QChar::ReplacementCharacter)) << c.what << " line " << i;
            unfolded += l;
        }
        EXPECT_EQ(octets, c.octets) << c.what;
        EXPECT_EQ(QString::fromUtf8(unfolded), c.line) << c.what;
    }
}

TEST(KalenderExport, FileIsACalendarInCrlfLines)
{
    TKalenderEreignis e;
    e.Uid = "G1@stechkonsole.invalid";
    e.Beginn = D(8);
    e.Ende = D(9);
    e.Titel = "Roth, Eva \u2013 Urlaub";
    e.Stempel = QDateTime(QDate(2027, 2, 1), QTime(8, 30, 5), QTimeZone::utc());
    e.Sequenz = 1;
    const QByteArray ics = KalenderIcs({e}, "Abwesenheiten Lager");
    EXPECT_FALSE(ics.contains("\n\n"));
    // Equal counts mean that no LF stands without its CR.
    EXPECT_EQ(ics.count("\n"), ics.count("\r\n"));
    // The title goes in unescaped and comes out with its comma escaped. The end date is the day
    // after the last, and the empty last element shows that the file ends in CRLF.
    EXPECT_EQ(QString::fromUtf8(ics).split("\r\n"),
              (QStringList{"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Stechkonsole//Stechkonsole//DE", "CALSCALE:GREGORIAN",
                           "X-WR-CALNAME:Abwesenheiten Lager", "BEGIN:VEVENT", "UID:G1@stechkonsole.invalid",
                           "DTSTAMP:20270201T083005Z", "DTSTART;VALUE=DATE:20270308", "DTEND;VALUE=DATE:20270309",
                           QStringLiteral("SUMMARY:Roth\\, Eva \u2013 Urlaub"), "STATUS:CONFIRMED", "SEQUENCE:1",
                           "TRANSP:TRANSPARENT", "END:VEVENT", "END:VCALENDAR", ""}));
}

}  // namespace
