/*
 * Pins the leave rules as plain functions: values go in, and a view choice, button flags, message
 * text or command text comes out, without a window or database. The tests share no state and can
 * run in any order. For the checking functions an empty string means no objection, so a caller can
 * test the result for emptiness. Message and command texts are compared whole, so a changed word,
 * field order or line break fails here.
 */
#include <gtest/gtest.h>
#include <map>

#include "leave/antragregeln.h"

namespace {

TEST(AntragRegeln, RolesChooseTheView)
{
    // Leading any group decides the view, even for somebody who is also a member: 2 memberships
    // and 1 lead give Vorgesetzter. The ansicht flag is expected only for that double role, since
    // with a single role there is nothing to switch between.
    struct Case {
        int members, leads;
        TAntragView view;
        bool ansicht;
    } cases[] = {
        {2, 1, TAntragView::Vorgesetzter, true},
        {0, 1, TAntragView::Vorgesetzter, false},
        {1, 0, TAntragView::Mitarbeiter, false},
        {0, 0, TAntragView::None, false},
    };
    for (const Case &c : cases) {
        const TRoleChoice r = ChooseView(c.members, c.leads);
        EXPECT_EQ(r.view, c.view) << c.members << "/" << c.leads;
        EXPECT_EQ(r.ansichtVisible, c.ansicht) << c.members << "/" << c.leads;
        // Both enabled flags follow their own count, not the chosen view: with 2/1 the Mitarbeiter
        // side stays enabled although Vorgesetzter was picked.
        EXPECT_EQ(r.mitarbeiterEnabled, c.members > 0);
        EXPECT_EQ(r.vorgesetzterEnabled, c.leads > 0);
        EXPECT_EQ(r.refused(), c.view == TAntragView::None);
    }
}

TEST(AntragRegeln, ButtonsFollowTheStatus)
{
    // An empty gstatus is a group that has not decided yet. Withdrawn ("4") can be submitted again
    // but not edited, so abgeben and editierbar must not be merged into one flag. The eigener
    // default lets the last row alone switch it on: the same "1" with an open group decision then
    // no longer allows a decision.
    struct Case {
        TAntragView view;
        const char *status, *gstatus;
        bool abgeben, zurueck, entscheiden, editierbar;
        bool eigener = false;
    } cases[] = {
        {TAntragView::Mitarbeiter, "0", "", true, false, false, true},
        {TAntragView::Mitarbeiter, "1", "", false, true, false, false},
        {TAntragView::Mitarbeiter, "2", "", false, true, false, false},
        {TAntragView::Mitarbeiter, "3", "", false, true, false, false},  // withdraw first, then submit again
        {TAntragView::Mitarbeiter, "4", "", true, false, false, false},
        {TAntragView::Vorgesetzter, "1", "", false, false, true, false},
        {TAntragView::Vorgesetzter, "1", "2", false, false, false, false},  // own group decided
        {TAntragView::Vorgesetzter, "3", "", false, false, false, false},   // rejected by another group
        {TAntragView::Vorgesetzter, "2", "2", false, false, false, false},
        {TAntragView::Vorgesetzter, "1", "", false, false, false, false, true},  // the leader's own request
    };
    for (const Case &c : cases) {
        const TAntragButtons b = ButtonsFor(c.view, c.status, c.gstatus, c.eigener);
        const std::string what = std::to_string(int(c.view)) + " status " + c.status + " g " + c.gstatus;
        EXPECT_EQ(b.abgeben, c.abgeben) << what;
        EXPECT_EQ(b.zurueckziehen, c.zurueck) << what;
        EXPECT_EQ(b.genehmigen, c.entscheiden) << what;
        EXPECT_EQ(b.editable, c.editierbar) << what;
    }
}

TEST(AntragRegeln, SpanOfSixtyDaysIsTheLongest)
{
    // The first argument is the date just changed, the second the other end, and the result is the
    // new value for that other end. The same call therefore serves a changed VON and a changed
    // BIS.
    const TDateTime von = EncodeDate(2031, 3, 3);
    EXPECT_EQ(double(SpanAdjusted(von, von + 60)), double(von + 60));
    EXPECT_EQ(double(SpanAdjusted(von + 60.9, von)), double(von));       // fractions cut
    EXPECT_EQ(double(SpanAdjusted(von, von + 61)), double(von));         // changed VON pulls BIS
    EXPECT_EQ(double(SpanAdjusted(von + 61, von)), double(von + 61));    // changed BIS pulls VON
    // The distance counts in both directions. Beyond the limit the other end moves onto the
    // changed day itself, not to 60 days away from it: von - 70 becomes von.
    EXPECT_EQ(double(SpanAdjusted(von, von - 70)), double(von));
}

TEST(AntragRegeln, RequestStartsTomorrowAtTheEarliest)
{
    // The added 0.6 is a time of day. It must not count: today plus one with the fraction kept
    // would be 04.03. in the afternoon, and a start on 04.03. at midnight would be refused.
    const TDateTime today = EncodeDate(2031, 3, 3) + 0.6;
    EXPECT_EQ(StartCheckMessage(today, EncodeDate(2031, 3, 3)),
              "Dieser Antrag kann nicht abgegeben werden, da sich das Anfangsdatum vor dem 04.03.2031 befindet!");
    EXPECT_EQ(StartCheckMessage(today, EncodeDate(2031, 3, 4)), "");
}

TEST(AntragRegeln, StaffingTextListsEveryFailingDay)
{
    const TDateTime von = EncodeDate(2031, 3, 3);
    // Keyed by whole day numbers, so the lookup does not depend on comparing fractions. "1" and
    // "0" pass while "2" and "X" block, which puts exactly von + 1 and von + 3 into the text
    // below.
    const std::map<int, QString> answers = {{int(von), "1"}, {int(von) + 1, "2"}, {int(von) + 2, "0"},
                                            {int(von) + 3, "X"}};
    auto lookup = [&](TDateTime day) -> std::optional<QString> {
        auto it = answers.find(int(day));
        if (it == answers.end())
            return std::nullopt;  // no row: never blocks
        return it->second;
    };
    EXPECT_EQ(MinimumStaffingText(von, von + 5, lookup),
              "Antrag nicht möglich, da die Minimalbesetzung am 04.03.2031 nicht erfüllt ist!\r\n"
              "Antrag nicht möglich, da die Minimalbesetzung am 06.03.2031 nicht erfüllt ist!\r\n");
    EXPECT_EQ(MinimumStaffingText(von + 4, von + 5, lookup), "");
    // An inverted span yields no days, hence no text, although von + 1 would fail if it were
    // asked.
    EXPECT_EQ(MinimumStaffingText(von + 1, von, lookup), "");  // BIS before VON
}

TEST(AntragRegeln, AutoCommandsByteExact)
{
    TAntragDaten a;
    a.Guid = "0A000000-0000-4000-8000-00000000000A";
    a.Personalnr = 1007;
    a.Zeitart = "U";
    a.Von = EncodeDate(2031, 3, 3);
    // Datum keeps the first day of the request in every command, even in those that book later
    // days; vonDatum and bisDatum carry the days actually booked.
    const QString head = "Typ=auto|Personalnr=1007|Datum=03.03.2031";
    const QString tail = "|Zeitart=U|Quelle=PC-7|Aendbed=gerd|Antrag=0A000000-0000-4000-8000-00000000000A";
    // A day part of 0 gives AutoBuchTyp=1, anything else 2; parts 2 and 3 add ZT_INFO=1 and 2 at
    // the very end. A single day uses anfang alone, so the 3s in the first row leave no trace. Two
    // days have no middle command, and from three days on the middle is one range: 5 days give
    // 03., 04. to 06., and 07.
    struct Case {
        int days, anfang, mitte, ende;
        QStringList expected;
    } cases[] = {
        {1, 0, 3, 3, {head + "|vonDatum=03.03.2031|bisDatum=03.03.2031|Tage=1111111|AutoBuchTyp=1" + tail}},
        {1, 1, 0, 0, {head + "|vonDatum=03.03.2031|bisDatum=03.03.2031|Tage=1111111|AutoBuchTyp=2" + tail}},
        {2, 2, 1, 0,
         {head + "|vonDatum=03.03.2031|bisDatum=03.03.2031|Tage=1111111|AutoBuchTyp=2" + tail + "|ZT_INFO=1",
          head + "|vonDatum=04.03.2031|bisDatum=04.03.2031|Tage=1111111|AutoBuchTyp=1" + tail}},
        {5, 3, 1, 2,
         {head + "|vonDatum=03.03.2031|bisDatum=03.03.2031|Tage=1111111|AutoBuchTyp=2" + tail + "|ZT_INFO=2",
          head + "|vonDatum=04.03.2031|bisDatum=06.03.2031|Tage=1111111|AutoBuchTyp=2" + tail,
          head + "|vonDatum=07.03.2031|bisDatum=07.03.2031|Tage=1111111|AutoBuchTyp=2" + tail + "|ZT_INFO=1"}},
        {3, 0, 0, 3,
         {head + "|vonDatum=03.03.2031|bisDatum=03.03.2031|Tage=1111111|AutoBuchTyp=1" + tail,
          head + "|vonDatum=04.03.2031|bisDatum=04.03.2031|Tage=1111111|AutoBuchTyp=1" + tail,
          head + "|vonDatum=05.03.2031|bisDatum=05.03.2031|Tage=1111111|AutoBuchTyp=2" + tail + "|ZT_INFO=2"}},
    };
    for (const Case &c : cases) {
        // Bis is inclusive, hence the minus one: 5 days from 03.03. end on 07.03.
        a.Bis = a.Von + (c.days - 1);
        a.Anfang = c.anfang;
        a.Mitte = c.mitte;
        a.Ende = c.ende;
        EXPECT_EQ(AutoBookingCommands(a, "PC-7", "gerd"), c.expected) << c.days << " days";
    }
}

TEST(AntragRegeln, OverallStatusRule)
{
    // One "1" rejects even while another group is open, an open "" otherwise keeps the request
    // submitted, and only all "2" approve and release. An empty list has no status at all, so that
    // it does not pass for "all approved".
    struct Case {
        QStringList decisions;
        std::optional<int> status;
        bool release;
    } cases[] = {
        {{"2", "1", ""}, asAbgelehnt, false},
        {{"2", ""}, asAbgegeben, false},
        {{"2", "2"}, asGenehmigt, true},
        {{"2"}, asGenehmigt, true},
        {{}, std::nullopt, false},
    };
    for (const Case &c : cases) {
        const auto r = OverallStatus(c.decisions);
        // Comparing has_value first, and stopping on a mismatch, keeps the dereference of c.status
        // below from meeting an empty optional.
        ASSERT_EQ(r.has_value(), c.status.has_value()) << c.decisions.join(',').toStdString();
        if (r) {
            EXPECT_EQ(r->status, *c.status) << c.decisions.join(',').toStdString();
            EXPECT_EQ(r->release, c.release);
        }
    }
}

TEST(AntragRegeln, DeletionCommandsOneLineEach)
{
    // Each command ends with its own line break, the last one too, and no bookings give no text
    // rather than an empty line.
    EXPECT_EQ(DeleteBookingsText({}), "");
    EXPECT_EQ(DeleteBookingsText({{1007, "B1", EncodeDate(2031, 3, 3)}, {1007, "B2", EncodeDate(2031, 3, 4)}}),
              "TYP=ID_Loeschen|Personalnr=1007|ID=B1|DATUM=03.03.2031\r\n"
              "TYP=ID_Loeschen|Personalnr=1007|ID=B2|DATUM=04.03.2031\r\n");
}

TEST(AntragRegeln, HintHasFiveAlignedLines)
{
    // Only the two span dates carry a weekday, and the last line has no line break after it.
    EXPECT_EQ(RequestHint(1007, "Gerd", EncodeDate(2031, 3, 1), "U", EncodeDate(2031, 3, 3), EncodeDate(2031, 3, 9)),
              "Mitarbeiter : 1007 <Gerd>\r\n"
              "Gestellt am : 01.03.2031\r\n"
              "Zeitart     : U\r\n"
              "Beginnend am: Mo 03.03.2031\r\n"
              "Endend am   : So 09.03.2031");
}


TEST(AntragRegeln, OverlapsByDayPart)
{
    // b starts on a's last day; the day parts of that day decide.
    const TDateTime d = EncodeDate(2026, 3, 2);
    // Two half days of the unspecific kind do not collide, nor does one with an afternoon: only a
    // whole day or the same named half on both sides does.
    struct Case {
        int aEnde;
        int bAnfang;
        bool overlap;
    } cases[] = {
        {ttGanzerTag, ttGanzerTag, true},         {ttGanzerTag, ttSchichtende, true},
        {ttSchichtanfang, ttGanzerTag, true},     {ttSchichtanfang, ttSchichtende, false},  // morning, afternoon
        {ttSchichtende, ttSchichtanfang, false},  {ttSchichtanfang, ttSchichtanfang, true},
        {ttSchichtende, ttSchichtende, true},     {ttHalberTag, ttHalberTag, false},
        {ttHalberTag, ttSchichtende, false},
    };
    for (const Case &c : cases) {
        // a's last day is judged by Ende. Its Anfang and Mitte are whole days, so reading the
        // wrong part would report an overlap in the rows expecting none.
        TAntragDaten a{"A", 1, "U", TDateTime(d - 2), d, ttGanzerTag, ttGanzerTag, c.aEnde};
        TAntragDaten b{"B", 1, "U", d, TDateTime(d + 3), c.bAnfang, ttGanzerTag, ttGanzerTag};
        EXPECT_EQ(RequestsOverlap(a, b), c.overlap) << c.aEnde << "/" << c.bAnfang;
        // The answer must not depend on which request is passed first.
        EXPECT_EQ(RequestsOverlap(b, a), c.overlap) << c.aEnde << "/" << c.bAnfang;
    }
    // Days apart never overlap; a one-day request takes its day by ANFANG.
    TAntragDaten a{"A", 1, "U", d, d, ttSchichtanfang, ttGanzerTag, ttGanzerTag};
    TAntragDaten b{"B", 1, "U", TDateTime(d + 1), TDateTime(d + 1), ttGanzerTag, ttGanzerTag, ttGanzerTag};
    EXPECT_FALSE(RequestsOverlap(a, b));
    b.Von = d;
    b.Anfang = ttSchichtende;
    EXPECT_FALSE(RequestsOverlap(a, b));
    b.Mitte = b.Ende = ttGanzerTag;
    b.Bis = TDateTime(d + 2);  // now b's first day is its afternoon, a's whole day is the morning
    EXPECT_FALSE(RequestsOverlap(a, b));
}

TEST(AntragRegeln, OverlapMessageNamesTheFirstSubmittedOrApproved)
{
    const TDateTime d = EncodeDate(2026, 3, 2);
    // The id "A" returns below as "a" and must still be recognised as this same request.
    TAntragDaten antrag{"A", 7, "U", d, TDateTime(d + 1), 0, 0, 0};
    QList<TAndererAntrag> others;
    // Index equals status at first; after the first removal index 1 holds status 2, so the second
    // removal takes out the approved one.
    for (int status = 0; status <= 4; ++status)
        others.append({{QString::number(status), 7, "U", d, d, 0, 0, 0}, status});
    EXPECT_EQ(OverlapMessage(antrag, others), "Der Antrag überschneidet sich mit dem Antrag vom 02.03.2026 bis "
                                              "02.03.2026 (Beantragt).");
    others.removeAt(1);
    EXPECT_EQ(OverlapMessage(antrag, others), "Der Antrag überschneidet sich mit dem Antrag vom 02.03.2026 bis "
                                              "02.03.2026 (Genehmigt).");
    others.removeAt(1);  // created, rejected and withdrawn remain: they book nothing
    EXPECT_EQ(OverlapMessage(antrag, others), "");
    // The request itself and other people's requests do not count.
    EXPECT_EQ(OverlapMessage(antrag, {{{"a", 7, "U", d, d, 0, 0, 0}, asGenehmigt}}), "");
    EXPECT_EQ(OverlapMessage(antrag, {{{"X", 8, "U", d, d, 0, 0, 0}, asGenehmigt}}), "");
}

TEST(AntragRegeln, SpanOrderAndRestQuestion)
{
    // A span starting and ending on the same day is valid.
    const TDateTime d = EncodeDate(2026, 3, 2);
    EXPECT_EQ(SpanOrderMessage(d, d), "");
    EXPECT_EQ(SpanOrderMessage(d, TDateTime(d - 1)),
              "Das Datum \"Bis\" liegt vor dem Datum \"Ab\". Bitte den Zeitraum korrigieren.");
    EXPECT_EQ(RestQuestion(0), "");
    EXPECT_EQ(RestQuestion(-2), "");
    // Decimals appear with a comma and only when needed: 0.5 becomes "0,5", 3 stays "3".
    EXPECT_EQ(RestQuestion(0.5), "Der Antrag übersteigt den Resturlaub um 0,5 Tage. Trotzdem abgeben?");
    EXPECT_EQ(RestQuestion(3), "Der Antrag übersteigt den Resturlaub um 3 Tage. Trotzdem abgeben?");
}

}  // namespace
