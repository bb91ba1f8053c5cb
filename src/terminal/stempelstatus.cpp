/*
 * Works out what the stamping screen shows from values the caller has already read.
 * LetzteBuchungAus turns a query row into texts, and EvaluateCurrentState makes the state text,
 * the preselection and the start of presence from them. StatusDisplay builds the running display
 * from such a start; both take 0 as not present. Name lookup and duration format are passed in as
 * functions, and nothing is kept between calls.
 */
#include "stempelstatus.h"

#include <cmath>

#include "foundation/converters.h"
#include "foundation/formatsettings.h"
#include "foundation/textutils.h"
#include "timedata/zeitdauer.h"

// A TDateTime counts days, with the time as fraction, so day - 1 is the day before. With a day
// start of 06:00, 05:30 on the 15th books on the 14th, and 06:00 sharp already on the 15th. Only
// the time part of dayStartTime counts.
TDateTime BookingDayFor(TDateTime serverTime, TDateTime dayStartTime)
{
    const TDateTime day = DateOf(serverTime);
    const double dayStart = day + double(TimeOf(dayStartTime));
    return serverTime < dayStart ? TDateTime(day - 1) : day;
}

// One pass keeps the latest Von so far; gleichAuf notes that another booking shares it and is
// cleared when a later one takes over. Starts at 8:00, 8:00 and 13:00 give index 2, while 8:00,
// 13:00 and 13:00 give -1.
int LetzteBuchungDesTages(const QList<TTagesBuchung> &buchungen)
{
    const TDateTime jahr2000 = EncodeDate(2000, 1, 1);
    int best = -1;
    bool gleichAuf = false;
    for (int i = 0; i < buchungen.size(); ++i) {
        const TTagesBuchung &b = buchungen[i];
        // The database compares texts with trailing blanks ignored, and NULL never qualifies.
        QString zeitart = b.Zeitart.value_or(QString());
        while (zeitart.endsWith(u' '))
            zeitart.chop(1);
        // Zeitart is tested for NULL itself, because value_or has made NULL an empty text, and an
        // empty text does qualify. Von and Bis must be tested before they are dereferenced.
        if (!b.Zeitart || zeitart == QLatin1String("FE") || !b.Von || !b.Bis || *b.Von <= jahr2000 ||
            *b.Bis <= jahr2000)
            continue;
        if (best >= 0 && *b.Von == *buchungen[best].Von) {
            gleichAuf = true;
        } else if (best < 0 || *b.Von > *buchungen[best].Von) {
            best = i;
            gleichAuf = false;
        }
    }
    return gleichAuf ? -1 : best;
}

QString StandDatumText(TDateTime dt, bool withTime)
{
    // DayOfWeek counts from 1, the list from 0; value() gives an empty text for an index outside
    // the list.
    const QString weekday = FormatSettings().LongDayNames.value(DayOfWeek(dt) - 1);
    QString text = weekday + QLatin1Char(' ') + DateToStr(dt);
    if (withTime)
        text += QStringLiteral(" um ") + ToQTime(dt).toString(QStringLiteral("HH:mm"));
    return text;
}

TLetzteBuchung LetzteBuchungAus(const QVariant &row)
{
    const auto col = [&](const char *name) { return VarField(row, QString::fromLatin1(name)).toString(); };
    TLetzteBuchung b;
    b.Datum = col("Datum");
    b.Von = col("Von");
    b.Bis = col("Bis");
    b.Zeitart = col("Zeitart");
    b.KSTNR = col("KSTNR");
    b.Kostentraeger = col("Kostentraeger");
    b.Std = col("Std");
    b.KG = col("KG");
    return b;
}

TAktuellerStand EvaluateCurrentState(const TLetzteBuchung &b,
                                     const std::function<std::optional<QString>(const QString &)> &zeitartBezeichnung,
                                     const std::function<QString(qint64)> &formatSeconds, TDateTime dayStart)
{
    TAktuellerStand s;
    // A missing end becomes 0, which the default branch below recognises.
    s.Bis = b.Bis.trimmed().isEmpty() ? TDateTime(0) : ToDateTime(b.Bis);
    s.Buchungstag = b.Datum.trimmed().isEmpty() ? TDateTime(0) : ToDateTime(b.Datum);
    // Installations hold time types padded or in another case; the table's entry is the same type.
    s.Zeitart = b.Zeitart.trimmed();
    s.Kostenstelle = b.KSTNR == QLatin1String("0") ? QString() : b.KSTNR;
    s.Kostentraeger = b.Kostentraeger;
    const QString seconds = formatSeconds(ToInt(b.Std));

    // A type the table knows is shown with its name and preselected. An unknown one is shown bare,
    // and the selection falls back to "A".
    if (const auto name = zeitartBezeichnung(s.Zeitart)) {
        s.ZeitartAnzeige = s.Zeitart + QLatin1Char('-') + *name;
        s.ZeitartAuswahl = s.Zeitart;
    } else {
        s.ZeitartAnzeige = s.Zeitart;
        s.ZeitartAuswahl = QStringLiteral("A");
    }

    // KG 1 is an open clock-in, 2 a clock-out without clock-in; other values are treated as a
    // finished booking, for which nobody is present.
    switch (ToInt(b.KG)) {
    case 1:
        s.OffenerKommt = true;
        s.LabelText = QStringLiteral("Aktueller Stand: Kommt ") + StandDatumText(s.Bis, true) +
                      QStringLiteral(" Zeitart: ") + s.ZeitartAnzeige;
        s.Anwesenheitsbeginn = ToDateTime(b.Von);
        // An open clock-in from before the day start counts as a forgotten clock-out.
        s.VergessenesGehen = s.Bis < double(dayStart);
        break;
    case 2:
        s.LabelText = QStringLiteral("Aktueller Stand: Geht ohne Kommt ") + StandDatumText(s.Bis, true);
        s.Anwesenheitsbeginn = s.Bis;
        break;
    default:
        // Without an end time only the day of the booking can be named, so the text uses Datum and
        // leaves out the time.
        if (s.Bis != 0.0)
            s.LabelText = QStringLiteral("Aktueller Stand: Geht ") + StandDatumText(s.Bis, true) +
                          QStringLiteral(" Zeitart: ") + s.ZeitartAnzeige + QLatin1Char(' ') + seconds;
        else
            s.LabelText = QStringLiteral("Aktueller Stand: Letzte Buchung vom ") +
                          StandDatumText(ToDateTime(b.Datum), false) + QStringLiteral(" Zeitart: ") +
                          s.ZeitartAnzeige + QLatin1Char(' ') + seconds;
        s.Anwesenheitsbeginn = 0;
        break;
    }
    return s;
}

qint64 SecondsHalfEven(double days)
{
    return qint64(std::nearbyint(days * kSecsPerDay));  // default rounding mode: to nearest, ties to even
}

// The first time is the current stretch, the second adds dayTotal, which must therefore not
// contain that stretch yet. With 3600 s running and a dayTotal of 7200 the display shows one hour
// and three hours.
TStatusAnzeige StatusDisplay(TDateTime presenceStart, TDateTime localNow, double serverOffset, qint64 dayTotal,
                             const QString &zeitartAnzeige, const QString &kst, const QString &ktr,
                             const std::function<QString(qint64)> &formatSeconds)
{
    TStatusAnzeige a;
    if (presenceStart != 0.0) {
        // Up to the server's time, by the zone's rules: over the night the clocks change it is an
        // hour more or less than the clocks show.
        const qint64 running =
            qint64(std::nearbyint(ZeitdauerMs(presenceStart, TDateTime(localNow + serverOffset)) / 1000.0));
        a.Zeit = formatSeconds(running) + QStringLiteral(" - ") + formatSeconds(running + dayTotal);
        a.Anzeige = zeitartAnzeige.toUpper();
        if (!kst.isEmpty())
            a.Anzeige += QLatin1Char(':') + kst.toUpper();
        if (!ktr.isEmpty())
            a.Anzeige += QLatin1Char(':') + ktr.toUpper();
    } else {
        a.Anzeige = QStringLiteral("NICHT AKTIV");
        // A day without any time shows dashes instead of a zero duration.
        a.Zeit = dayTotal != 0 ? formatSeconds(dayTotal) : QStringLiteral("--:--");
    }
    return a;
}

// The value starts after the first "=", so PASSWORT=a=b gives "a=b". Only the first 7 or 8
// characters of the name are compared, and a later argument replaces an earlier one. The operator
// is lower-cased and the password keeps its case; an empty value clears what was there.
void ApplyCommandLine(const QStringList &args, QString &bediener, QString &passwort)
{
    for (const QString &arg : args) {
        const int eq = arg.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString value = arg.mid(eq + 1);
        if (arg.left(7).compare(QLatin1String("BEDNAME"), Qt::CaseInsensitive) == 0 ||
            arg.left(8).compare(QLatin1String("BENUTZER"), Qt::CaseInsensitive) == 0)
            bediener = value.left(1000).trimmed().toLower();
        else if (arg.left(8).compare(QLatin1String("PASSWORT"), Qt::CaseInsensitive) == 0)
            passwort = value.trimmed();
    }
}
