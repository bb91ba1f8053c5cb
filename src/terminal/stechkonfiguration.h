#pragma once
#include <QString>
#include <QStringList>

// The settings of "Stechkonsole.zs" that the terminal keeps.
struct TStechKonfiguration {
    QString DatabaseName;
    QString DBUserName;
    QString DBPassword;  // never logged or shown
    QString DBRole;      // [Database] DBRole: the SQL role of the connection (STECHKONSOLE); empty: none
    QString ZTService;   // stored as program variable "ZTSERVICE"
    bool Protokoll = false;
    bool Kostenstellencheck = true;
    bool Kostentraegercheck = true;
    bool Touch = false;
    bool Ausweis = false;        // [EINSTELLUNGEN] Ausweis=J: a badge read at the sign-on panel books
    // [Display] Abmelden: signed off after so long without input; 0 never. Absent: never, unless
    // Vollbild=J, where a terminal left alone must not stay open for the last operator (60).
    int AbmeldenSekunden = 0;
    bool Vollbild = false;       // [Display] Vollbild=J: the window fills the screen, closing needs a sign-on
    int Passwortschluessel = -1;  // -1: absent, the default key stays
    int ZeitlimitSekunden = 5;    // [Database] Zeitlimit: the longest wait for the server or the library
};

// A value of the configuration: the section header is found trimmed and without case, key lines
// are taken untrimmed (a key with leading blanks is another key), keys compared without case.
QString KonfigurationsWert(const QStringList &lines, const QString &section, const QString &key);

TStechKonfiguration ParseKonfiguration(const QStringList &lines);

// The configuration file read as Windows-1252 into lines; false when the file does not exist or
// cannot be read.
bool LoadKonfigurationsDatei(const QString &path, QStringList &lines);
