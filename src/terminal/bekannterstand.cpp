/*
 * Works out what a person's last booking will be once waiting commands are booked, and prepares
 * press times and texts for the terminal. UnterwegsVon picks and orders one person's commands, and
 * BekannteLetzteBuchung replays them on the server's row. GeprueftePressZeit finds a corrected
 * press time, and MitPressZeit writes a time into a command. Nothing is kept between calls.
 */
#include "terminal/bekannterstand.h"

#include <QSet>
#include <algorithm>
#include <cmath>

#include "foundation/converters.h"
#include "timedata/buchungsbefehl.h"

namespace {
QString Zeit(TDateTime t) { return DateTimeToStr(t); }
}  // namespace

TLetzteBuchung BekannteLetzteBuchung(const TLetzteBuchung &server, const QList<TUnterwegs> &unterwegs,
                                     const std::function<TDateTime(TDateTime)> &buchungstag)
{
    TLetzteBuchung b = server;
    // What the server's row already holds counts no more: a Kommt before its end (not after its
    // clock-in while it is open), a Geht not after its end (before its clock-in while it is open).
    // Such a command was booked and read back, or a later booking was made elsewhere.
    const auto zeit = [](const QString &t) { return t.trimmed().isEmpty() ? TDateTime(0) : ToDateTime(t); };
    // An empty time becomes 0, so a person without a booking has no command skipped as already
    // held. These three values stay fixed while b moves on: each command is compared with the
    // server's row, not with the replayed one.
    const TDateTime serverVon = zeit(server.Von);
    const TDateTime serverBis = zeit(server.Bis);
    const bool serverOffen = ToInt(server.KG) == 1;
    QSet<QString> gesehen;  // a command known twice (kept here and read from the queue) counts once
    for (const TUnterwegs &u : unterwegs) {
        if (gesehen.contains(u.Befehl))
            continue;
        gesehen.insert(u.Befehl);
        const TBookingFields f(u.Befehl);
        const QString kind = f.Kind();
        bool ok = false;
        if (kind.compare(QLatin1String("Kommt"), Qt::CaseInsensitive) == 0) {
            const TDateTime von = f.DateTimeValue(QStringLiteral("Von"), &ok);
            // With a closed row 08:00 to 12:00, a Kommt at 11:59 is skipped and one at 12:00
            // counts. With a row open since 08:00, a Kommt at 08:00 is skipped as that same
            // clock-in.
            if (!ok || (serverOffen ? von <= serverVon : von < serverBis))
                continue;
            b.Datum = DateToStr(buchungstag(von));
            b.Von = Zeit(von);
            b.Bis = Zeit(von);
            b.Zeitart = f.Value(QStringLiteral("ZEITART"));
            b.KSTNR = f.Value(QStringLiteral("KSTNR"));
            b.Kostentraeger = f.Value(QStringLiteral("Kostentraeger"));
            b.Std = QStringLiteral("0");
            b.KG = QStringLiteral("1");
        } else if (kind.compare(QLatin1String("GEHT"), Qt::CaseInsensitive) == 0) {
            const TDateTime bis = f.DateTimeValue(QStringLiteral("BIS"), &ok);
            if (!ok || (serverOffen ? bis < serverVon : bis <= serverBis))
                continue;
            // Datum, Zeitart and the cost fields stay those of the clock-in, so a shift past
            // midnight keeps its booking day. Std holds seconds, 14400 for 08:00 to 12:00, and is
            // held at 0 if the end lies before the start.
            if (ToInt(b.KG) == 1 && !b.Von.isEmpty()) {
                const TDateTime von = ToDateTime(b.Von);
                b.Bis = Zeit(bis);
                b.Std = QString::number(SecondsHalfEven(std::max(0.0, bis - von)));
                b.KG = QStringLiteral("0");
            } else {
                // A clock-out without a clock-in stands alone, as the library books it.
                b.Datum = DateToStr(buchungstag(bis));
                b.Von = Zeit(bis);
                b.Bis = Zeit(bis);
                b.Std = QStringLiteral("0");
                b.KG = QStringLiteral("2");
            }
        }
    }
    return b;
}

QList<TUnterwegs> UnterwegsVon(const QList<TUnterwegs> &alle, qint32 personalnr)
{
    QList<TUnterwegs> result;
    for (const TUnterwegs &u : alle)
        if (TBookingFields(u.Befehl).IntValue(QStringLiteral("Personalnr")) == personalnr)
            result.append(u);
    // The replay follows list order: a Geht placed before its Kommt would stand alone and leave
    // the clock-in open.
    std::stable_sort(result.begin(), result.end(),
                     [](const TUnterwegs &a, const TUnterwegs &b) { return a.Gedrueckt < b.Gedrueckt; });
    return result;
}

QString AbgelehntText(const QString &befehl, TDateTime gedrueckt, const QString &grund)
{
    const TBookingFields f(befehl);
    TDateTime zeit = gedrueckt;
    if (zeit == 0.0) {
        bool ok = false;
        for (const char *key : {"Von", "BIS", "DATUM"}) {
            zeit = f.DateTimeValue(QString::fromLatin1(key), &ok);
            if (ok)
                break;
        }
        // Reached with ok false only when none of the three fields could be read; the text then
        // leaves out day and time.
        if (!ok)
            zeit = 0;
    }
    const QString kind = f.Kind().compare(QLatin1String("GEHT"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Geht")
                                                                                             : f.Kind();
    const QString wann = zeit == 0.0 ? QString() : QStringLiteral(" vom ") + DateToStr(zeit) + QStringLiteral(" um ") + TimeToStr(zeit).left(5);
    // One arg call fills all three places at once, so a percent sign with a digit in grund is not
    // taken for a place to fill.
    return QStringLiteral("Ihre Buchung%1 (%2) wurde abgelehnt: %3").arg(wann, kind, grund);
}

QString ServerAwayText(bool ausweise)
{
    QString text = QStringLiteral("Der Server ist nicht erreichbar: Anmelden mit Passwort, Buchungsliste und Salden "
                                  "brauchen ihn.");
    if (ausweise)
        text += QStringLiteral(" Ausweise buchen weiter, die Buchungen werden nachgesendet.");
    return text;
}

std::optional<TDateTime> GeprueftePressZeit(TDateTime kept, TDateTime serverJetzt, qint64 vergangenMs)
{
    // Milliseconds become days. At 08:10:00 with 600000 ms elapsed the press was at 08:00:00: a
    // kept 07:55:00 is replaced, a kept 07:59:30 stays, and so does a difference of exactly 60
    // seconds.
    const TDateTime wahr = serverJetzt - double(vergangenMs) / (1000.0 * 86400.0);
    if (std::abs(double(wahr - kept)) * 86400.0 <= 60.0)
        return std::nullopt;
    // The booking format counts whole seconds.
    return TDateTime(std::round(double(wahr) * 86400.0) / 86400.0);
}

QString MitPressZeit(const QString &befehl, TDateTime zeit)
{
    const TBookingFields f(befehl);
    const QString key = f.Kind().compare(QLatin1String("Kommt"), Qt::CaseInsensitive) == 0  ? QStringLiteral("Von")
                        : f.Kind().compare(QLatin1String("GEHT"), Qt::CaseInsensitive) == 0 ? QStringLiteral("BIS")
                                                                                            : QString();
    // A missing time field is not added; the command goes back as it came.
    if (key.isEmpty() || !f.Has(key))
        return befehl;
    QStringList felder = befehl.split(u'|');
    for (QString &feld : felder)
        if (feld.section(u'=', 0, 0).compare(key, Qt::CaseInsensitive) == 0) {
            // The field name keeps the spelling it has in the command, and only the first match is
            // changed.
            feld = feld.section(u'=', 0, 0) + u'=' + DateTimeToStr(zeit);
            break;
        }
    return felder.join(u'|');
}

QString ServerAwayHint(bool ausweise)
{
    // Only a terminal with badges is told that booking goes on.
    return ausweise ? QStringLiteral("Server nicht erreichbar: Ausweise buchen weiter, Anmelden erst später.")
                    : QStringLiteral("Server nicht erreichbar: Anmelden erst, wenn er wieder antwortet.");
}
