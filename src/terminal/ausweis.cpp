/*
 * Collects a badge number from single keystrokes, judges the badge by date, and derives the
 * booking's direction and the texts shown. Only TAusweisLeser keeps state, the digits so far and
 * the time of the last key; the other functions work from their arguments alone. AusweisAbweisung
 * expects a status such as AusweisPruefen returns and consults AusweisBuchungsart itself.
 */
#include "ausweis.h"

#include "foundation/tdatetime.h"

void TAusweisLeser::Taste(const QString &text, qint64 ms)
{
    // A pause above kMaxAbstandMs drops the earlier digits before the new key is looked at, so
    // that key can already begin the next number.
    if (!m_ziffern.isEmpty() && ms - m_letzte > kMaxAbstandMs)
        m_ziffern.clear();
    m_letzte = ms;
    // Text that is empty or longer than one character also discards the digits collected so far.
    if (text.size() == 1 && text[0].isDigit())
        m_ziffern += text;
    else
        m_ziffern.clear();  // a reader types digits only
}

QString TAusweisLeser::Enter(qint64 ms)
{
    QString nummer;
    // The gap between the last digit and Enter is held to the same limit; a late Enter or too few
    // digits yields an empty string.
    if (m_ziffern.size() >= kMinStellen && ms - m_letzte <= kMaxAbstandMs)
        nummer = m_ziffern;
    // Cleared even when the number was rejected, so leftovers never run into the next one.
    m_ziffern.clear();
    return nummer;
}

TAusweisStatus AusweisPruefen(const TAusweisZeile &ausweis, TDateTime jetzt)
{
    // The order decides which reason is reported: a blocked badge that has also expired gives
    // Gesperrt.
    if (!ausweis.Gefunden)
        return TAusweisStatus::Unbekannt;
    if (ausweis.Gesperrt)
        return TAusweisStatus::Gesperrt;
    // Whole days are compared, so both limits are inclusive: with GueltigBis on the 30th, 23:59
    // that day still passes and the 31st is Abgelaufen. A limit of 0 is open.
    const double tag = DateOf(jetzt);
    if (ausweis.GueltigAb != 0.0 && tag < double(DateOf(ausweis.GueltigAb)))
        return TAusweisStatus::NochNichtGueltig;
    if (ausweis.GueltigBis != 0.0 && tag > double(DateOf(ausweis.GueltigBis)))
        return TAusweisStatus::Abgelaufen;
    return TAusweisStatus::Gueltig;
}

TAusweisBuchung AusweisBuchungsart(const TAktuellerStand &stand)
{
    // Tested first, so a forgotten Geht outranks an open Kommt.
    if (stand.VergessenesGehen)
        return TAusweisBuchung::GehtFehlt;
    return stand.OffenerKommt ? TAusweisBuchung::Geht : TAusweisBuchung::Kommt;
}

QString AnzeigeName(const QString &name1)
{
    // Splits at the first comma: "Muster, Eva" becomes "Eva Muster", and "Muster," just "Muster".
    const int komma = name1.indexOf(QLatin1Char(','));
    if (komma < 0)
        return name1.trimmed();
    const QString vorname = name1.mid(komma + 1).trimmed();
    const QString nachname = name1.left(komma).trimmed();
    return vorname.isEmpty() ? nachname : vorname + QLatin1Char(' ') + nachname;
}

QString Tagesgruss(TAusweisBuchung art, TDateTime zeit)
{
    if (art == TAusweisBuchung::Geht)
        return QStringLiteral("Auf Wiedersehen");
    const int stunde = ToQTime(zeit).hour();
    // 10:59 is still morning, 11:00 to 17:59 is day, 18:00 onwards evening.
    if (stunde < 11)
        return QStringLiteral("Guten Morgen");
    return stunde < 18 ? QStringLiteral("Guten Tag") : QStringLiteral("Guten Abend");
}

QString AusweisGruss(TAusweisBuchung art, const QString &name1, TDateTime zeit)
{
    const QString uhrzeit = ToQTime(zeit).toString(QStringLiteral("HH:mm"));
    // One arg call fills all places in a single pass, so a "%1" inside a name stays plain text.
    return QStringLiteral("%1, %2 — %3 %4")
        .arg(Tagesgruss(art, zeit), AnzeigeName(name1),
             art == TAusweisBuchung::Geht ? QStringLiteral("Geht") : QStringLiteral("Kommt"), uhrzeit);
}

std::optional<QString> BeschaeftigungsHinweis(TDateTime eintritt, TDateTime austritt, TDateTime heute)
{
    const double tag = DateOf(heute);
    if (eintritt != 0.0 && tag < double(DateOf(eintritt)))
        return QStringLiteral("Beschäftigt erst ab %1: vorher wird nichts gebucht.").arg(DateToStr(eintritt));
    if (austritt != 0.0 && tag > double(DateOf(austritt)))
        return QStringLiteral("Beschäftigt nur bis %1: danach wird nichts gebucht.").arg(DateToStr(austritt));
    return std::nullopt;
}

QString AusweisKurz(const QString &nummer)
{
    // "123456" is shown as "…3456"; up to four characters stay whole.
    return nummer.size() <= 4 ? nummer : QStringLiteral("…") + nummer.right(4);
}

QString AusweisAbweisung(TAusweisStatus status, const QString &ganzeNummer, const TAusweisZeile &ausweis,
                         const TAktuellerStand &stand)
{
    const QString nummer = AusweisKurz(ganzeNummer);
    switch (status) {
    case TAusweisStatus::Unbekannt:
        return QStringLiteral("Ausweis %1 ist nicht bekannt. Es wurde nichts gebucht.").arg(nummer);
    case TAusweisStatus::Gesperrt:
        return QStringLiteral("Ausweis %1 ist gesperrt. Es wurde nichts gebucht.").arg(nummer);
    case TAusweisStatus::NochNichtGueltig:
        return QStringLiteral("Ausweis %1 gilt erst ab %2. Es wurde nichts gebucht.")
            .arg(nummer, DateToStr(ausweis.GueltigAb));
    case TAusweisStatus::Abgelaufen:
        return QStringLiteral("Ausweis %1 galt nur bis %2. Es wurde nichts gebucht.")
            .arg(nummer, DateToStr(ausweis.GueltigBis));
    case TAusweisStatus::Gueltig:
        break;
    }
    // Only Gueltig gets here; an empty result means that neither the badge nor the booking state
    // refuses.
    if (AusweisBuchungsart(stand) == TAusweisBuchung::GehtFehlt)
        return QStringLiteral("Geht vom %1 fehlt. Bitte mit Bediener und Passwort anmelden und nachtragen.")
            .arg(DateToStr(stand.Bis));
    return QString();
}
