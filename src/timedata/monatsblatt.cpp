/*
 * Loads a person's bookings, target times, holidays and carried balance for a month and turns them
 * into a sheet with one entry per day and the month's totals. LoadMonatsDaten does all the
 * database reading; BuildMonatsblatt works on its result and the given time alone. Days are
 * handled as whole day numbers, which serve as keys for target times, holidays and work blocks.
 * The builder walks days and bookings side by side, so the bookings must be sorted by booking day,
 * as the loader's query delivers them. The remaining functions turn values into display text.
 */
#include "timedata/monatsblatt.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <optional>

#include "dataaccess/tsstatement.h"
#include "timedata/zeitdauer.h"
#include "timedata/zeitformat.h"

namespace {

// Whole-day bookings (leave, sickness) carry no time: their start lies at 30.12.1899.
constexpr double kErsterEchterTag = 36526;  // 01.01.2000

// The whole part of a TDateTime is the day and the fraction the time of day, so 46000.75 gives
// 46000.
int tagNr(TDateTime dt) { return int(std::floor(dt.value)); }

// Both ends must lie before the limit: a booking with just one real time is still a timed one.
bool ganztags(const TBlattBuchung &b) { return b.Von.value < kErsterEchterTag && b.Bis.value < kErsterEchterTag; }

QString uhrzeit(TDateTime dt) { return ToQTime(dt).toString(QStringLiteral("HH:mm")); }

QString buchungsText(const TBlattBuchung &b)
{
    if (ganztags(b))
        return b.AutoBuchTyp == 2 ? b.Zeitart + QStringLiteral(" ½") : b.Zeitart;
    // KG 1 has no end yet and KG 2 no start, so the missing side stays blank: "08:00–" or
    // "–17:00".
    const QString von = b.KG == 2 ? QString() : uhrzeit(b.Von);
    const QString bis = b.KG == 1 ? QString() : uhrzeit(b.Bis);
    return von + QStringLiteral("–") + bis + (b.Zeitart.isEmpty() ? QString() : QLatin1Char(' ') + b.Zeitart);
}

}  // namespace

TAbwesenheit AbwesenheitDerKlasse(const QString &zeittyp)
{
    const QString k = zeittyp.trimmed().toUpper();
    if (k == u"U")
        return TAbwesenheit::Urlaub;
    if (k == u"K")
        return TAbwesenheit::Krank;
    if (k == u"F")
        return TAbwesenheit::Feiertag;
    // An empty class means work, not absence. A time type missing from Zeittypen arrives here as
    // empty text and is treated the same.
    if (k.isEmpty() || QStringLiteral("1234").contains(k))
        return TAbwesenheit::Keine;
    return TAbwesenheit::Sonstige;
}

QString MonatsName(int monat)
{
    static const char *const namen[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    return monat >= 1 && monat <= 12 ? QString::fromUtf8(namen[monat - 1]) : QString();
}

QString DifferenzText(const TMonatsTag &t, bool hoursMinutes)
{
    if (!t.Gezaehlt)
        return {};
    // A running day shows a word instead of a figure, since its difference still changes; days
    // after today show nothing.
    return t.Laeuft ? QStringLiteral("läuft") : FormatSecondsAs(t.Differenz, hoursMinutes);
}

QString DifferenzText(const TMonatsTag &t) { return DifferenzText(t, HoursMinutesDisplay()); }

QString MonatsTitel(int jahr, int monat) { return MonatsName(monat) + QLatin1Char(' ') + QString::number(jahr); }

QString Tageszahl(double tage)
{
    QString t = QString::number(tage, 'f', 1).replace(u'.', u',');
    // Only a zero decimal is cut: 2.0 gives "2", 0.5 stays "0,5".
    if (t.endsWith(QStringLiteral(",0")))
        t.chop(2);
    return t;
}

TMonatsblatt BuildMonatsblatt(const TMonatsDaten &d, TDateTime jetzt)
{
    static const char *const wochentage[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    TMonatsblatt blatt;
    blatt.Jahr = d.Jahr;
    blatt.Monat = d.Monat;
    blatt.PersonalNr = d.PersonalNr;
    blatt.Name = d.Name;
    const int erster = tagNr(EncodeDate(d.Jahr, d.Monat, 1));
    const int letzter = erster + DaysInMonth(d.Jahr, d.Monat) - 1;
    // Before the day's start the booking day is still yesterday: with a start of 21600 (06:00) and
    // a time of 05:30 (19800), buchungstag is heute - 1. Without an entry for today the start is 0
    // and the day changes at midnight.
    const int heute = tagNr(jetzt);

    // An open clock-in counts up to now while it belongs to the current booking day.
    const int buchungstag = UhrzeitSekunden(jetzt) < d.Tagesbeginn.value(heute, 0) ? heute - 1 : heute;
    // Points into d.Buchungen and is later compared by address, so the loops below must go over
    // that same list by reference, not over copies. Of several open clock-ins the latest is taken.
    const TBlattBuchung *offen = nullptr;
    for (const TBlattBuchung &b : d.Buchungen)
        if (b.KG == 1 && (!offen || b.Von.value > offen->Von.value))
            offen = &b;
    const qint64 offenBisJetzt = offen ? Zeitdauer(offen->Von, jetzt) : 0;
    // A clock-in left open on an earlier booking day adds nothing, or it would grow by the hour;
    // one that lies after jetzt gives no positive duration and is left out too.
    const bool offenZaehlt = offenBisJetzt > 0 && tagNr(offen->Datum) >= buchungstag;

    // Trimmed and in upper case, because LoadMonatsDaten stores the keys that way.
    const auto klasse = [&](const TBlattBuchung &b) {
        return AbwesenheitDerKlasse(d.Zeittypen.value(b.Zeitart.trimmed().toUpper()));
    };
    // The work periods of each booking day for the law's checks.
    QMap<int, QList<TArbeitsblock>> bloecke;
    for (const TBlattBuchung &b : d.Buchungen) {
        // Absences are no work in the sense of the limits, not even those booked with times.
        if (ganztags(b) || klasse(b) != TAbwesenheit::Keine)
            continue;
        if (b.KG == 0 && ZeitdauerMs(b.Von, b.Bis) > 0)
            bloecke[tagNr(b.Datum)].append({b.Von, b.Bis});
        else if (&b == offen && offenZaehlt)
            bloecke[tagNr(b.Datum)].append({b.Von, jetzt});
    }

    TMonatsSummen &s = blatt.Summen;
    s.SaldoVortrag = d.SaldoVortrag;
    qint64 saldo = d.SaldoVortrag;
    int buchung = 0;
    // Bookings before the first have already gone into bloecke, where they serve the rest check.
    // They must be passed over here, or the day loop would stop at them and find no booking at
    // all.
    while (buchung < d.Buchungen.size() && tagNr(d.Buchungen[buchung].Datum) < erster)
        ++buchung;
    // buchung moves on with the days and never back, so each booking is visited once.
    for (int tag = erster; tag <= letzter; ++tag) {
        TMonatsTag t;
        t.Datum = TDateTime(tag);
        t.Wochentag = QString::fromLatin1(wochentage[DayOfWeek(t.Datum) - 1]);
        t.Gezaehlt = tag <= heute;
        t.Laeuft = t.Gezaehlt && tag >= buchungstag;
        const bool feiertag = d.Feiertage.contains(tag);
        // A holiday sets the target to 0 even when the calendar has one for the day; a day without
        // a calendar entry has none either.
        t.Soll = feiertag ? 0 : d.Sollzeit.value(tag, 0);
        QStringList buchungen;
        QStringList abwesend;
        for (; buchung < d.Buchungen.size() && tagNr(d.Buchungen[buchung].Datum) == tag; ++buchung) {
            const TBlattBuchung &b = d.Buchungen[buchung];
            buchungen.append(buchungsText(b));
            // Stored seconds count for whole-day bookings too, so the time credited for leave goes
            // into Ist.
            t.Ist += b.Std;
            if (&b == offen && offenZaehlt)
                t.Ist += offenBisJetzt;
            // Only whole-day bookings count as absence days; an absence with times shows in Ist
            // alone.
            if (!ganztags(b))
                continue;
            const double anteil = b.AutoBuchTyp == 2 ? 0.5 : 1.0;
            const TAbwesenheit art = klasse(b);
            const QString text = art == TAbwesenheit::Urlaub      ? QStringLiteral("Urlaub")
                                 : art == TAbwesenheit::Krank    ? QStringLiteral("Krank")
                                 : art == TAbwesenheit::Feiertag ? QStringLiteral("Feiertag")
                                                                 : b.Zeitart;
            // Whatever is neither leave nor sickness goes to SonstigeTage. Two half days of leave
            // add up to 1.0, while the text check below names "Urlaub" just once.
            if (art == TAbwesenheit::Urlaub)
                t.Urlaubstage += anteil;
            else if (art == TAbwesenheit::Krank)
                t.Krankheitstage += anteil;
            else
                t.SonstigeTage += anteil;
            if (!abwesend.contains(text))
                abwesend.append(text);
        }
        if (feiertag)
            abwesend.prepend(QStringLiteral("Feiertag: ") + d.Feiertage.value(tag));
        t.Buchungen = buchungen.join(QStringLiteral(", "));
        t.Abwesenheit = abwesend.join(QStringLiteral(", "));
        if (bloecke.contains(tag)) {
            // The rest is measured from the last clock-out of an earlier working day.
            TDateTime vorigesEnde = 0;
            // QMap runs in key order, so the loop can end at the current day. The largest end is
            // taken because the block that starts last need not end last. Without an earlier work
            // day vorigesEnde stays 0 and the rest is not checked.
            for (auto it = bloecke.constBegin(); it != bloecke.constEnd() && it.key() < tag; ++it)
                for (const TArbeitsblock &b : it.value())
                    vorigesEnde = std::max(vorigesEnde.value, b.Bis.value);
            t.Befunde = PruefeArbeitstag(bloecke.value(tag), vorigesEnde);
        }
        // Days after today keep their own values but stay out of the totals, and their Saldo
        // repeats the last one. Today counts with its full target from the start, so the balance
        // drops first and recovers as work is added: 2 hours done of 8 give -21600.
        if (t.Gezaehlt) {
            t.Differenz = t.Ist - t.Soll;
            saldo += t.Differenz;
            s.Soll += t.Soll;
            s.Ist += t.Ist;
            s.Urlaubstage += t.Urlaubstage;
            s.Krankheitstage += t.Krankheitstage;
            s.SonstigeTage += t.SonstigeTage;
            s.Befunde += int(t.Befunde.size());
        }
        t.Saldo = saldo;
        blatt.Tage.append(t);
    }
    s.Differenz = s.Ist - s.Soll;
    s.Saldo = saldo;
    return blatt;
}

namespace {

// A statement on the connection's read transaction, started when needed.
void lesen(TsStatement &q, const QString &sql)
{
    q.SetStartTransaction(true);
    q.SetSQL(sql);
}

QVariant datum(int tag) { return QVariant::fromValue(TDateTime(tag)); }

}  // namespace

// Fills one TMonatsDaten through a single statement object that is closed before each new query.
// An unknown person leaves the name empty rather than causing an error here.
TMonatsDaten LoadMonatsDaten(TsDatabase &db, qint32 personalNr, int jahr, int monat, TDateTime heute)
{
    TMonatsDaten d;
    d.Jahr = jahr;
    d.Monat = monat;
    d.PersonalNr = personalNr;
    const int erster = tagNr(EncodeDate(jahr, monat, 1));
    const int letzter = erster + DaysInMonth(jahr, monat) - 1;
    TsStatement q(&db, db.DefaultTransaction());
    // Binds and runs a query over a range of days, both ends included. The person is bound only
    // where the query asks for it, as the holiday query does not.
    const auto zeitraum = [&](int von, int bis) {
        if (q.HasParam(QStringLiteral("PERSONALNR")))
            q.SetParam(QStringLiteral("PERSONALNR"), personalNr);
        q.SetParam(QStringLiteral("AB"), datum(von));
        q.SetParam(QStringLiteral("BIS"), datum(bis));
        q.ExecQuery();
    };

    lesen(q, QStringLiteral("SELECT NAME1 FROM CM_PERSONAL WHERE PERSONALNR = :PERSONALNR"));
    q.SetParam(QStringLiteral("PERSONALNR"), personalNr);
    q.ExecQuery();
    if (q.Next())
        d.Name = q.FieldValue(0).toString().trimmed();
    q.Close();

    lesen(q, QStringLiteral("SELECT ZEITART, ZEITTYP FROM ZT_ZEITART"));
    q.ExecQuery();
    while (q.Next())
        d.Zeittypen.insert(q.FieldValue(0).toString().trimmed().toUpper(), q.FieldValue(1).toString().trimmed());
    q.Close();

    // From the day before: its last clock-out begins the rest before the month's first day.
    lesen(q, QStringLiteral("SELECT DATUM, VON, BIS, STD, ZEITART, KG, AUTOBUCHTYP FROM ZT_BUCHUNG "
                            "WHERE PERSONALNR = :PERSONALNR AND DATUM >= :AB AND DATUM <= :BIS ORDER BY DATUM, VON"));
    zeitraum(erster - 1, letzter);
    while (q.Next()) {
        TBlattBuchung b;
        b.Datum = q.FieldValue(0).value<TDateTime>();
        b.Von = q.FieldValue(1).value<TDateTime>();
        b.Bis = q.FieldValue(2).value<TDateTime>();
        b.Std = q.FieldValue(3).toLongLong();
        b.Zeitart = q.FieldValue(4).toString().trimmed();
        b.KG = q.FieldValue(5).toInt();
        b.AutoBuchTyp = q.FieldValue(6).toInt();
        d.Buchungen.append(b);
    }
    q.Close();

    lesen(q, QStringLiteral("SELECT K.DATUM, T.SOLLZEIT, T.TAGESBEGINN FROM ZT_KALENDER K JOIN ZT_TM T ON "
                            "T.GUID = K.TM_GUID WHERE K.PERSONALNR = :PERSONALNR AND K.DATUM >= :AB AND K.DATUM <= :BIS"));
    // Only days of this month get a target and a day start, so a sheet of another month knows no
    // day start for today.
    zeitraum(erster, letzter);
    while (q.Next()) {
        const int tag = tagNr(q.FieldValue(0).value<TDateTime>());
        d.Sollzeit.insert(tag, q.FieldValue(1).toLongLong());
        d.Tagesbeginn.insert(tag, q.FieldValue(2).toLongLong());
    }
    q.Close();

    lesen(q, QStringLiteral("SELECT DATUM, BEZEICHNUNG FROM CM_FEIERTAG WHERE FILIALE = 0 AND OK = \"1\" AND "
                            "DATUM >= :AB AND DATUM <= :BIS"));
    zeitraum(erster, letzter);
    while (q.Next())
        d.Feiertage.insert(tagNr(q.FieldValue(0).value<TDateTime>()), q.FieldValue(1).toString().trimmed());
    q.Close();

    // The balance before the month, counted from 1 January as the library's balance is, and no
    // further than today.
    const int jahresbeginn = tagNr(EncodeDate(jahr, 1, 1));
    // For the current month the carried balance ends the day before the first and BuildMonatsblatt
    // adds the days up to today, so no day counts twice. For January the end lies before 1
    // January, the query is skipped and the balance starts at 0.
    const int vortragBis = std::min(erster - 1, tagNr(heute));
    if (vortragBis >= jahresbeginn) {
        // Holidays are left out of the target sum, matching the target of 0 that BuildMonatsblatt
        // gives them; the two rules must change together, or the balance would jump at the turn of
        // the month.
        lesen(q, QStringLiteral(
                     "SELECT (SELECT SUM(STD) FROM ZT_BUCHUNG WHERE PERSONALNR = :PERSONALNR AND DATUM >= :AB AND "
                     "DATUM <= :BIS), (SELECT SUM(T.SOLLZEIT) FROM ZT_KALENDER K JOIN ZT_TM T ON T.GUID = K.TM_GUID "
                     "WHERE K.PERSONALNR = :PERSONALNR AND K.DATUM >= :AB AND K.DATUM <= :BIS AND NOT EXISTS "
                     "(SELECT 1 FROM CM_FEIERTAG F WHERE F.DATUM = K.DATUM AND F.FILIALE = 0 AND F.OK = \"1\")) "
                     "FROM RDB$DATABASE"));
        zeitraum(jahresbeginn, vortragBis);
        if (q.Next())
            d.SaldoVortrag = q.FieldValue(0).toLongLong() - q.FieldValue(1).toLongLong();
        q.Close();
    }
    return d;
}
