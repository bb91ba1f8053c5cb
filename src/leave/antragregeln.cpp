/*
 * Pure rule functions for leave requests: they turn status codes, dates, day parts and decision
 * rows into button states, German texts, an overall status or library command texts. Nothing is
 * stored here; callers pass in the data, and the staffing rule gets its per-day answers through a
 * callback. Checks that can refuse return the message to show, and an empty string means no
 * objection. Spans are compared in whole days with both ends included, so times of day play no
 * part there.
 */
#include "antragregeln.h"

#include <cmath>

#include "foundation/formatsettings.h"
#include "timedata/buchungsbefehl.h"

namespace {

QString WeekdayDate(TDateTime day)
{
    // DayOfWeek counts from 1, so the list index is one less; value() gives an empty name instead
    // of failing if the list is too short.
    const QStringList &names = FormatSettings().ShortDayNames;
    const int dow = DayOfWeek(day);  // 1 = Sunday
    return names.value(dow - 1) + u' ' + DateToStr(day);
}

int WholeDay(TDateTime dt)
{
    return int(std::floor(double(dt)));
}

}  // namespace

QString StatusDetailText(int status)
{
    // The array position is the status number, so the order must not change. The wording differs
    // from StatusListText for 0 and 1.
    static const char *const texts[] = {"Erstellen", "Abgegeben", "Genehmigt", "Abgelehnt", "Zurückgezogen"};
    return status >= 0 && status < 5 ? QString::fromUtf8(texts[status]) : QString();
}

QString StatusListText(int status)
{
    static const char *const texts[] = {"Erstellt", "Beantragt", "Genehmigt", "Abgelehnt", "Zurückgezogen"};
    return status >= 0 && status < 5 ? QString::fromUtf8(texts[status]) : QString();
}

QStringList TagesteilTexts()
{
    return {QStringLiteral("Ganzer Tag"), QStringLiteral("Halber Tag"), QStringLiteral("Halber Tag Schichtanfang"),
            QStringLiteral("Halber Tag Schichtende")};
}

QString TagesteilText(int part)
{
    return TagesteilTexts().value(part);
}

QString GroupDecisionText(const QString &status)
{
    const QString s = status.trimmed();
    if (s.isEmpty())
        return QStringLiteral("Offen");
    if (s == u"1")
        return QStringLiteral("Abgelehnt");
    if (s == u"2")
        return QStringLiteral("Genehmigt");
    // An unknown code is shown as stored, untrimmed, rather than hidden behind one of the known
    // texts.
    return status;
}

TRoleChoice ChooseView(int memberCount, int leaderCount)
{
    TRoleChoice c;
    c.mitarbeiterEnabled = memberCount > 0;
    c.vorgesetzterEnabled = leaderCount > 0;
    c.ansichtVisible = c.mitarbeiterEnabled && c.vorgesetzterEnabled;
    // The leader view wins when the person has both roles; with neither, the view keeps its
    // default.
    if (c.vorgesetzterEnabled)
        c.view = TAntragView::Vorgesetzter;
    else if (c.mitarbeiterEnabled)
        c.view = TAntragView::Mitarbeiter;
    return c;
}

TAntragButtons ButtonsFor(TAntragView view, const QString &statusText, const QString &gstatus, bool eigener)
{
    TAntragButtons b;
    const QString s = statusText.trimmed();
    // The status arrives as text, so it is compared with the number's decimal form after trimming.
    const auto is = [&s](TAntragStatus status) { return s == QString::number(status); };
    if (view == TAntragView::Mitarbeiter) {
        b.abgeben = is(asErstellt) || is(asZurueckgezogen);
        b.zurueckziehen = !b.abgeben;
        // Narrower than abgeben: a withdrawn request can be submitted again but its fields stay
        // locked.
        b.editable = is(asErstellt);
    } else if (view == TAntragView::Vorgesetzter) {
        // Deciding needs a group decision that is still open, a submitted request, and a request
        // that is not the person's own.
        b.genehmigen = gstatus.trimmed().isEmpty() && is(asAbgegeben) && !eigener;
    }
    return b;
}

// Returns the value for the date that was not changed. From 61 whole days apart it is pulled onto
// the changed date: 1 January to 3 March in a common year collapses to one day, 2 March is kept.
TDateTime SpanAdjusted(TDateTime changed, TDateTime other)
{
    const double days = std::trunc(std::fabs(double(changed) - double(other)));
    return days >= 61 ? changed : other;
}

QString StartCheckMessage(TDateTime today, TDateTime von)
{
    // Today's time is cut off first, so a start at midnight tomorrow passes and anything earlier
    // is refused.
    const TDateTime tomorrow = DateOf(today) + 1;
    if (double(tomorrow) > double(von))
        return QStringLiteral("Dieser Antrag kann nicht abgegeben werden, da sich das Anfangsdatum vor dem ")
               + DateToStr(tomorrow) + QStringLiteral(" befindet!");
    return {};
}

QString MinimumStaffingText(TDateTime von, TDateTime bis, const TCheckLookup &buchen)
{
    QString text;
    const int first = WholeDay(von);
    const int last = WholeDay(bis);
    for (int day = first; day <= last; ++day) {
        const std::optional<QString> answer = buchen(TDateTime(day));
        // A day without an answer passes, as do exactly "0" and "1"; any other answer adds a line,
        // so one text can name several days.
        if (answer && *answer != u"0" && *answer != u"1")
            text += QStringLiteral("Antrag nicht möglich, da die Minimalbesetzung am ") + DateToStr(TDateTime(day))
                    + QStringLiteral(" nicht erfüllt ist!\r\n");
    }
    return text;
}

// Splits the span so that each command carries a single day part. Days 10 to 13 give 10-10 with
// Anfang, 11-12 with Mitte and 13-13 with Ende; days 10 to 11 have no middle command, and a single
// day uses Anfang alone.
QStringList AutoBookingCommands(const TAntragDaten &antrag, const QString &rechnername, const QString &bedname)
{
    const int von = WholeDay(antrag.Von);
    const int bis = WholeDay(antrag.Bis);
    auto command = [&](int from, int to, int part) {
        TAutoBooking b;
        b.Personalnr = antrag.Personalnr;
        // Datum is the request's start in every command, whichever section from and to cover.
        b.Datum = antrag.Von;
        b.VonDatum = TDateTime(from);
        b.BisDatum = TDateTime(to);
        b.DayPart = part;
        b.Zeitart = antrag.Zeitart;
        b.Quelle = rechnername;
        b.Aendbed = bedname;
        b.Antrag = antrag.Guid;
        return AutoCommand(b);
    };
    QStringList commands{command(von, von, antrag.Anfang)};
    if (von + 1 < bis)
        commands << command(von + 1, bis - 1, antrag.Mitte);
    if (von < bis)
        commands << command(bis, bis, antrag.Ende);
    return commands;
}

std::optional<TOverallStatus> OverallStatus(const QStringList &decisions)
{
    if (decisions.isEmpty())
        return std::nullopt;
    bool rejected = false, open = false, approved = false;
    for (const QString &d : decisions) {
        const QString s = d.trimmed();
        rejected |= s == u"1";
        open |= s.isEmpty();
        approved |= s == u"2";
    }
    // The order of these tests is the rule: one rejection outweighs open and approved rows, and
    // one open row holds back approval. "2" and "" give asAbgegeben; "2", "" and "1" give
    // asAbgelehnt.
    if (rejected)
        return TOverallStatus{asAbgelehnt, false};
    if (open)
        return TOverallStatus{asAbgegeben, false};
    if (approved)
        return TOverallStatus{asGenehmigt, true};
    return std::nullopt;  // only values the rule does not know: leave the status as it is
}

QString DeleteBookingsText(const QList<TBookingRef> &bookings)
{
    QString text;
    // Each command ends with a line break, the last one too; an empty list gives an empty text.
    for (const TBookingRef &b : bookings)
        text += IdLoeschenCommand(b.Personalnr, b.Guid, b.Datum) + QStringLiteral("\r\n");
    return text;
}

QString RequestHint(qint32 personalnr, const QString &name1, TDateTime vom, const QString &zeitart, TDateTime von,
                    TDateTime bis)
{
    return QStringList{QStringLiteral("Mitarbeiter : ") + QString::number(personalnr) + QStringLiteral(" <") + name1
                           + u'>',
                       QStringLiteral("Gestellt am : ") + DateToStr(vom),
                       QStringLiteral("Zeitart     : ") + zeitart,
                       QStringLiteral("Beginnend am: ") + WeekdayDate(von),
                       QStringLiteral("Endend am   : ") + WeekdayDate(bis)}
        .join(QStringLiteral("\r\n"));
}

QString SpanOrderMessage(TDateTime von, TDateTime bis)
{
    return WholeDay(bis) < WholeDay(von) ? QString::fromUtf8(AntragText::BisVorAb) : QString();
}

int TagesteilAm(int anfang, int mitte, int ende, bool ersterTag, bool letzterTag)
{
    // The first day is tested before the last, so a one-day request takes its part from anfang,
    // matching AutoBookingCommands.
    if (ersterTag)
        return anfang;
    return letzterTag ? ende : mitte;
}

// The day must lie within the request's span; any day other than its two ends yields Mitte.
int TagesteilAm(const TAntragDaten &antrag, int day)
{
    return TagesteilAm(antrag.Anfang, antrag.Mitte, antrag.Ende, day == WholeDay(antrag.Von), day == WholeDay(antrag.Bis));
}

bool RequestsOverlap(const TAntragDaten &a, const TAntragDaten &b)
{
    // The shared days run from the later start to the earlier end; for separate spans from exceeds
    // to and the loop does not run.
    const int from = std::max(WholeDay(a.Von), WholeDay(b.Von));
    const int to = std::min(WholeDay(a.Bis), WholeDay(b.Bis));
    for (int day = from; day <= to; ++day) {
        const int p = TagesteilAm(a, day), q = TagesteilAm(b, day);
        // A whole day clashes with anything, and the same shift half clashes with itself. Start
        // and end halves fit together, and ttHalberTag, which names no half, is accepted beside
        // any half day.
        if (p == ttGanzerTag || q == ttGanzerTag || (p == q && p != ttHalberTag))
            return true;
    }
    return false;
}

QString OverlapMessage(const TAntragDaten &antrag, const QList<TAndererAntrag> &others)
{
    for (const TAndererAntrag &o : others) {
        // Only submitted and approved requests block the dates.
        if (o.Status != asAbgegeben && o.Status != asGenehmigt)
            continue;
        // The request itself may be among the others, so it is skipped by Guid regardless of
        // letter case.
        if (o.Daten.Guid.compare(antrag.Guid, Qt::CaseInsensitive) == 0 || o.Daten.Personalnr != antrag.Personalnr)
            continue;
        if (RequestsOverlap(antrag, o.Daten))
            return QString::fromUtf8(AntragText::Ueberschneidung)
                .arg(DateToStr(o.Daten.Von), DateToStr(o.Daten.Bis), StatusListText(o.Status));
    }
    return {};
}

QString RestQuestion(double excessDays)
{
    if (excessDays <= 0)
        return {};
    // Rounds to half days by counting halves: 1.3 becomes 3 halves and reads "1,5", while 2.0
    // becomes 4 and reads "2" without a decimal.
    const double halves = std::round(excessDays * 2);
    const QString days = std::fmod(halves, 2.0) == 0 ? QString::number(qint64(halves / 2))
                                                     : QString::number(halves / 2, 'f', 1).replace(u'.', u',');
    return QString::fromUtf8(AntragText::RestFrage).arg(days);
}
