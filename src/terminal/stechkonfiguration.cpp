/*
 * Turns the terminal's configuration file into a TStechKonfiguration. LoadKonfigurationsDatei
 * supplies the decoded lines, and ParseKonfiguration fetches each setting through
 * KonfigurationsWert, which cuts out the section anew every time. Numbers that cannot be read or
 * are out of range leave the default in place.
 */
#include "stechkonfiguration.h"

#include <QFile>

#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/win1252.h"

QString KonfigurationsWert(const QStringList &lines, const QString &section, const QString &key)
{
    QStringList sectionLines;
    GetSection(lines, sectionLines, section, QStringLiteral("[]"));
    return GetTextValue(LinesToText(sectionLines), key);
}

TStechKonfiguration ParseKonfiguration(const QStringList &lines)
{
    TStechKonfiguration k;
    // Keys are taken as UTF-8 because one of them contains an umlaut; section names are plain
    // ASCII.
    const auto value = [&](const char *section, const char *key) {
        return KonfigurationsWert(lines, QString::fromLatin1(section), QString::fromUtf8(key));
    };
    k.DatabaseName = value("Database", "DatabaseName");
    k.DBUserName = value("Database", "DBUserName");
    k.DBPassword = value("Database", "DBPassword");
    k.DBRole = value("Database", "DBRole").trimmed();
    k.ZTService = value("Database", "ZTSERVICE");
    k.Protokoll = ToInt(value("Database", "Protokoll")) > 0;
    // The two checks stay on unless the value is N, while Ausweis and Vollbild below stay off
    // unless it is J.
    k.Kostenstellencheck = value("EINSTELLUNGEN", "Kostenstellencheck").compare(QLatin1String("N"), Qt::CaseInsensitive) != 0;
    k.Kostentraegercheck = value("EINSTELLUNGEN", "Kostenträgercheck").compare(QLatin1String("N"), Qt::CaseInsensitive) != 0;
    k.Touch = value("Display", "ART").compare(QLatin1String("TOUCH"), Qt::CaseInsensitive) == 0;
    k.Ausweis = value("EINSTELLUNGEN", "Ausweis").trimmed().compare(QLatin1String("J"), Qt::CaseInsensitive) == 0;
    k.Vollbild = value("Display", "Vollbild").trimmed().compare(QLatin1String("J"), Qt::CaseInsensitive) == 0;
    // The default depends on Vollbild, which must be read before. With Vollbild=J, Abmelden=0
    // switches signing off to 0, while -5 or a text keeps 60.
    k.AbmeldenSekunden = k.Vollbild ? 60 : 0;
    bool abmeldenOk = false;
    const int abmelden = value("Display", "Abmelden").trimmed().toInt(&abmeldenOk);
    if (abmeldenOk && abmelden >= 0)
        k.AbmeldenSekunden = abmelden;
    bool zeitlimitOk = false;
    const int zeitlimit = value("Database", "Zeitlimit").trimmed().toInt(&zeitlimitOk);
    // Unlike Abmelden, 0 is refused here and the default wait stays.
    if (zeitlimitOk && zeitlimit > 0)
        k.ZeitlimitSekunden = zeitlimit;
    const QString schluessel = value("EINSTELLUNGEN", "Passwortschluessel").trimmed();
    bool ok = false;
    const int key = schluessel.toInt(&ok);
    if (ok && key >= 0 && key <= 255)
        k.Passwortschluessel = key;
    return k;
}

bool LoadKonfigurationsDatei(const QString &path, QStringList &lines)
{
    // When the file cannot be opened, lines keeps its former content.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    lines = TextToLines(FromWin1252(file.readAll()));
    return true;
}
