#pragma once
#include <QList>
#include <QString>

#include "foundation/tdatetime.h"

// Decisions of the bookings tab, the forgotten clock-out and the balances that need no window.

// "Std" as shown and as typed: hours:minutes or decimal hours.
QString StdText(qint64 seconds, bool hoursMinutes);  // empty for 0
qint64 StdFromText(const QString &text, bool hoursMinutes);
QString StdEditMask(bool hoursMinutes);

// Start and end of a corrected booking on its day: a start without date takes the day; the end
// always does, and an end before the start lies on the next day.
struct TBuchungsZeiten {
    TDateTime Von;
    TDateTime Bis;
};
TBuchungsZeiten CompleteBookingTimes(TDateTime datum, TDateTime von, TDateTime bis);

// The clock-out typed for a forgotten one, checked against the open clock-in.
struct TGehtPruefung {
    QString Text;       // the entry as it stays in the field
    bool VorKommt = false;  // refused: earlier than the clock-in by less than 0.34 day (a shift over 0.66 day)
};
TGehtPruefung CheckGehtEntry(const QString &entry, TDateTime kommt);
// The typed time of day; false when there is none or it is 00:00:00.
bool GehtZeit(const QString &entry, TDateTime &time);
// The clock-out's date-time: the clock-in's day, or the next day when it would end before the
// clock-in there (by the zone's rules, Zeitdauer).
TDateTime KorrekturGehtZeitpunkt(TDateTime kommt, TDateTime gehtTime);

// Balance lines of the calculation library: 10 characters of label, the rest the value, both
// trimmed and cut to the 20 characters of the list.
struct TSaldoZeile {
    QString Bezeichnung;
    QString Wert;
};
QList<TSaldoZeile> ParseSalden(const QString &text);
