#pragma once
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "foundation/tdatetime.h"
#include "timedata/arbeitszeitrecht.h"

class TsDatabase;

// The time sheet of one person and month: a row per day with its bookings, target, actual time,
// difference, absence and the running balance, the month's totals and the working-time-law
// findings. The figures follow the calculation library's balances: actual time is the booked
// time (whole-day absences included) plus an open clock-in of the current booking day up to now,
// target time the day model's of every day that is no counting holiday, the balance counts from
// 1 January; days after today count nothing yet.

// A booking as read for the sheet.
struct TBlattBuchung {
    TDateTime Datum;
    TDateTime Von;
    TDateTime Bis;
    qint64 Std = 0;
    QString Zeitart;
    int KG = 0;           // 1: open clock-in, 2: clock-out without clock-in
    int AutoBuchTyp = 0;  // 2: half a day
};

// The class of a time type's absence (ZT_ZEITART.ZEITTYP).
enum class TAbwesenheit { Keine, Urlaub, Krank, Feiertag, Sonstige };
TAbwesenheit AbwesenheitDerKlasse(const QString &zeittyp);

// What the sheet is computed from, as read from the database.
struct TMonatsDaten {
    int Jahr = 0;
    int Monat = 0;
    qint32 PersonalNr = 0;
    QString Name;
    QList<TBlattBuchung> Buchungen;        // from the day before the month to its end, by day and start
    QHash<QString, QString> Zeittypen;     // time type (upper case) -> its class
    QMap<int, qint64> Sollzeit;            // whole day number -> target seconds of its day model
    QMap<int, qint64> Tagesbeginn;         // whole day number -> day start, seconds after midnight
    QMap<int, QString> Feiertage;          // whole day number -> name of the counting holiday
    qint64 SaldoVortrag = 0;               // worked - target from 1 January to the month's start
};

struct TMonatsTag {
    TDateTime Datum;
    QString Wochentag;     // "Mo" .. "So"
    QString Buchungen;     // "08:00–12:00 A, 12:30–16:30 A"
    qint64 Soll = 0;
    qint64 Ist = 0;
    qint64 Differenz = 0;
    QString Abwesenheit;   // "Urlaub", "Krank", "Feiertag: <name>", the time type's name otherwise
    double Urlaubstage = 0;
    double Krankheitstage = 0;
    double SonstigeTage = 0;
    qint64 Saldo = 0;      // running balance after the day
    bool Gezaehlt = true;  // false: after today, the day counts nothing yet
    // The current booking day, and today when a night shift still runs on yesterday's: the day has
    // not ended, its hours count so far and its difference is not yet due.
    bool Laeuft = false;
    QList<TZeitBefund> Befunde;
};

struct TMonatsSummen {
    qint64 Soll = 0;
    qint64 Ist = 0;
    qint64 Differenz = 0;
    qint64 SaldoVortrag = 0;
    qint64 Saldo = 0;
    double Urlaubstage = 0;
    double Krankheitstage = 0;
    double SonstigeTage = 0;
    int Befunde = 0;
};

struct TMonatsblatt {
    int Jahr = 0;
    int Monat = 0;
    qint32 PersonalNr = 0;
    QString Name;
    QList<TMonatsTag> Tage;
    TMonatsSummen Summen;
};

// The sheet from what was read; jetzt: local "now" (days after it count nothing, an open clock-in
// of its booking day counts up to it).
TMonatsblatt BuildMonatsblatt(const TMonatsDaten &daten, TDateTime jetzt);

// Reads what the sheet needs (six statements) on the connection's read transaction; the balance
// before the month counts up to heute at most.
TMonatsDaten LoadMonatsDaten(TsDatabase &db, qint32 personalNr, int jahr, int monat, TDateTime heute);

// The difference as the sheet shows it: "läuft" on a running day, nothing after today; in the
// operator's format, or the one given.
QString DifferenzText(const TMonatsTag &tag);
QString DifferenzText(const TMonatsTag &tag, bool hoursMinutes);

QString MonatsName(int monat);           // "November"
QString MonatsTitel(int jahr, int monat);  // "November 2026"
QString Tageszahl(double tage);           // "1", "0,5"
