#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

#include "foundation/tdatetime.h"

// Decisions of the stamping screen that need no database: they take what was read and return
// what to show, so they can be checked by table.

// The booking day: before the day start of the server's date a shift still books on the day before.
TDateTime BookingDayFor(TDateTime serverTime, TDateTime dayStartTime);

// The last booking as the current-state query returns it (texts as read; empty when there is no row).
struct TLetzteBuchung {
    QString Datum;
    QString Von;
    QString Bis;
    QString Zeitart;
    QString KSTNR;
    QString Kostentraeger;
    QString Std;
    QString KG;
};

// What the current-state query looks at in one booking of the day it reads last.
struct TTagesBuchung {
    std::optional<TDateTime> Von;  // empty: NULL
    std::optional<TDateTime> Bis;
    std::optional<QString> Zeitart;
};
// The booking the current-state query would return from the bookings of the last day it reads
// (Zeitart not "FE", Von and Bis after 01.01.2000, the latest Von); -1 when none qualifies, or
// when two share the latest Von, whose order the query leaves open: then only the query can say.
int LetzteBuchungDesTages(const QList<TTagesBuchung> &buchungen);
// The columns of a one-row result (ExecSQLVariant) that hold a booking; empty texts without a row.
TLetzteBuchung LetzteBuchungAus(const QVariant &row);

struct TAktuellerStand {
    QString LabelText;           // text of LB_AktStand
    QString Zeitart;             // last time type
    QString ZeitartAnzeige;      // time type display ("A-Arbeit", or the bare type)
    QString ZeitartAuswahl;      // what ED_Zeitart preselects
    QString Kostenstelle;        // "0" read as empty
    QString Kostentraeger;
    TDateTime Anwesenheitsbeginn = 0;  // 0: not present
    TDateTime Bis = 0;
    TDateTime Buchungstag = 0;   // the last booking's day (DATUM)
    bool OffenerKommt = false;   // KG 1
    bool VergessenesGehen = false;  // open clock-in before today's day start
};

// zeitartBezeichnung: the name of a time type from the time type table, empty optional when unknown.
// formatSeconds: the duration format of the operator. dayStart: day + day start, only consulted for an open clock-in.
TAktuellerStand EvaluateCurrentState(const TLetzteBuchung &b,
                                     const std::function<std::optional<QString>(const QString &)> &zeitartBezeichnung,
                                     const std::function<QString(qint64)> &formatSeconds, TDateTime dayStart);

// "Montag 15.03.2024 um 08:05" pieces of the state texts.
QString StandDatumText(TDateTime dt, bool withTime);

// The running status of the command bar.
struct TStatusAnzeige {
    QString Zeit;     // LB_Zeit
    QString Anzeige;  // LB_Anzeige
};
TStatusAnzeige StatusDisplay(TDateTime presenceStart, TDateTime localNow, double serverOffset, qint64 dayTotal,
                             const QString &zeitartAnzeige, const QString &kst, const QString &ktr,
                             const std::function<QString(qint64)> &formatSeconds);

// Seconds of a day fraction, rounded half to even.
qint64 SecondsHalfEven(double days);

// Operator and password named on the command line ("BEDNAME=", "BENUTZER=", "PASSWORT=", any case);
// unchanged when no argument names them.
void ApplyCommandLine(const QStringList &args, QString &bediener, QString &passwort);
