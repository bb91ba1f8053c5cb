/*
 * Builds the payroll CSV of one month and holds the helpers around it: reading the month from
 * text, listing the groups a person leads and writing a file. LohnexportMonat loads the people,
 * builds one sheet for each in the same order and hands both lists to LohnexportCsv, which pairs
 * them by position alone. Numbers and texts are formatted here, so the database and sheet code
 * stay free of CSV rules. The database functions read through the connection's default
 * transaction.
 */
#include "timedata/lohnexport.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>

#include "dataaccess/tsstatement.h"

namespace {

// QString::number writes a point whatever the locale, hence the replacement: 27000 seconds become
// "7,50".
QString stunden(qint64 sekunden) { return QString::number(sekunden / 3600.0, 'f', 2).replace(u'.', u','); }

QString tage(double t) { return QString::number(t, 'f', 1).replace(u'.', u','); }

// A text field as a spreadsheet takes it: quoted when it holds the separator, a quote or a line
// break; a leading "=", "+", "-" or "@" would be read as a formula and is kept as text, also
// behind blanks, and so is a leading tab or carriage return.
QString textFeld(QString s)
{
    qsizetype erstes = 0;
    while (erstes < s.size() && (s[erstes] == u' ' || s[erstes] == u'\t' || s[erstes] == u'\r' || s[erstes] == u'\n'))
        ++erstes;
    // A leading tab or carriage return is tested on its own, because the skipping above has
    // already passed it. For "  =1" erstes is 2 and the field becomes "'  =1".
    if ((!s.isEmpty() && (s.front() == u'\t' || s.front() == u'\r')) ||
        (erstes < s.size() && QStringLiteral("=+-@").contains(s[erstes])))
        s.prepend(u'\'');
    // Quoting comes after the apostrophe, so that the apostrophe ends up inside the quotes. Inner
    // quotes are doubled: A "B";C becomes "A ""B"";C".
    if (s.contains(u';') || s.contains(u'"') || s.contains(u'\n') || s.contains(u'\r'))
        s = u'"' + s.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    return s;
}

}  // namespace

QList<TLohnPerson> LoadLohnPersonen(TsDatabase &db, int jahr, int monat, const QString &gruppe)
{
    // The first and last day, both inclusive, bound employment and membership alike: a period
    // belongs to the month when it starts no later than BIS and ends no earlier than AB, so a
    // single shared day is enough.
    const TDateTime erster = EncodeDate(jahr, monat, 1);
    const TDateTime letzter = EncodeDate(jahr, monat, DaysInMonth(jahr, monat));
    TsStatement q(&db, db.DefaultTransaction());
    q.SetStartTransaction(true);
    // Memberships open on a side have no date there.
    q.SetSQL(QStringLiteral(
        "SELECT P.PERSONALNR, P.NAME1, G.GRUPPE FROM CM_PERSONAL P "
        "LEFT JOIN ZT_MG M ON M.SATZART = \"B\" AND M.PERSONALNR = P.PERSONALNR AND "
        "(M.ABDATUM IS NULL OR M.ABDATUM <= :BIS) AND (M.BISDATUM IS NULL OR M.BISDATUM >= :AB) "
        "LEFT JOIN ZT_MG G ON G.GUID = M.PARENT AND G.SATZART = \"A\" "
        "WHERE (P.EINTRITT IS NULL OR P.EINTRITT <= :BIS) AND (P.AUSTRITT IS NULL OR P.AUSTRITT >= :AB) "
        "ORDER BY P.PERSONALNR, G.GRUPPE"));
    q.SetParam(QStringLiteral("AB"), QVariant::fromValue(erster));
    q.SetParam(QStringLiteral("BIS"), QVariant::fromValue(letzter));
    q.ExecQuery();
    QList<TLohnPerson> personen;
    while (q.Next()) {
        const qint32 nr = q.FieldValue(0).toInt();
        // A person in several groups comes as several rows. ORDER BY keeps them together, so
        // comparing with the last entry is enough to merge them; without that order a person would
        // appear twice.
        if (personen.isEmpty() || personen.last().PersonalNr != nr)
            personen.append({nr, q.FieldValue(1).toString().trimmed(), {}});
        // Empty for a person without a group in the month: the outer joins keep the row, and the
        // person stays in the list with no groups.
        const QString g = q.FieldValue(2).toString().trimmed();
        if (!g.isEmpty() && !personen.last().Gruppen.contains(g))
            personen.last().Gruppen.append(g);
    }
    q.Close();
    // Filtering after the merge rather than in the query lets a member of the wanted group keep
    // the other groups for the group column.
    if (!gruppe.isEmpty())
        personen.removeIf([&](const TLohnPerson &p) { return !p.Gruppen.contains(gruppe, Qt::CaseInsensitive); });
    return personen;
}

QStringList GeleiteteGruppen(TsDatabase &db, qint32 personalNr)
{
    TsStatement q(&db, db.DefaultTransaction());
    q.SetStartTransaction(true);
    q.SetSQL(QStringLiteral("SELECT GRUPPE FROM ZT_MG WHERE SATZART = \"A\" AND (GRUPPENLEITER = :PersonalNr OR "
                            "STELLVERTETER = :PersonalNr) ORDER BY GRUPPE"));
    q.SetParam(QStringLiteral("PersonalNr"), personalNr);
    q.ExecQuery();
    QStringList gruppen;
    while (q.Next())
        gruppen.append(q.FieldValue(0).toString().trimmed());
    q.Close();
    return gruppen;
}

QByteArray LohnexportCsv(const QList<TLohnPerson> &personen, const QList<TMonatsblatt> &blaetter)
{
    QStringList zeilen;
    zeilen.append(QStringLiteral("Personalnr;Name;Gruppe;Soll (Std.);Ist (Std.);Saldo (Std.);Urlaubstage;"
                                 "Krankheitstage;Sonstige bezahlte Abwesenheit (Tage);Befunde Arbeitszeitgesetz"));
    // The index pairs person and sheet, so both lists must have the same order; the loop ends with
    // the shorter one.
    for (int i = 0; i < personen.size() && i < blaetter.size(); ++i) {
        const TLohnPerson &p = personen[i];
        // Saldo includes the balance carried into the month, so it need not equal Ist minus Soll
        // of the same line. The fields below must keep the order of the header.
        const TMonatsSummen &s = blaetter[i].Summen;
        zeilen.append(QStringList{QString::number(p.PersonalNr), textFeld(p.Name), textFeld(p.Gruppen.join(u',')),
                                  stunden(s.Soll), stunden(s.Ist), stunden(s.Saldo), tage(s.Urlaubstage),
                                  tage(s.Krankheitstage), tage(s.SonstigeTage), QString::number(s.Befunde)}
                          .join(u';'));
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") + (zeilen.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QByteArray LohnexportMonat(TsDatabase &db, int jahr, int monat, const QString &gruppe, TDateTime jetzt)
{
    const QList<TLohnPerson> personen = LoadLohnPersonen(db, jahr, monat, gruppe);
    QList<TMonatsblatt> blaetter;
    for (const TLohnPerson &p : personen)
        blaetter.append(BuildMonatsblatt(LoadMonatsDaten(db, p.PersonalNr, jahr, monat, jetzt), jetzt));
    return LohnexportCsv(personen, blaetter);
}

bool DateiSicherSchreiben(const QString &datei, const QByteArray &inhalt, QString &fehler)
{
    QSaveFile f(datei);
    // Unbuffered: a short write (a full disk) shows in write's count; flushed at commit, Qt's buffer
    // would lose it and put a cut file in place.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fehler = QStringLiteral("Die Datei %1 kann nicht angelegt werden: %2").arg(datei, f.errorString());
        return false;
    }
    // A short write cancels the save, which makes commit() fail below, so both kinds of failure
    // leave through the same error path.
    if (f.write(inhalt) != inhalt.size())
        f.cancelWriting();
    if (!f.commit()) {
        fehler = QStringLiteral("Die Datei %1 konnte nicht geschrieben werden: %2").arg(datei, f.errorString());
        return false;
    }
    return true;
}

bool MonatLesen(const QString &text, int &jahr, int &monat)
{
    static const QRegularExpression muster(QStringLiteral("^(\\d{4})-(\\d{1,2})$"));
    const QRegularExpressionMatch m = muster.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    // Both outputs are set before the range check: "2026-13" returns false but leaves 13 in monat,
    // so they count only when the result is true.
    jahr = m.captured(1).toInt();
    monat = m.captured(2).toInt();
    return jahr >= 1900 && monat >= 1 && monat <= 12;
}
