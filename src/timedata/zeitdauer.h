#pragma once
#include <QList>

#include "foundation/tdatetime.h"

// Stored times are local wall times. A duration between two of them follows the local time
// zone's rules, so the night the clocks go back has 25 hours and the night they go forward 23.
//
// Readings: a wall time stands for one instant, except around a change of the clocks. In the
// hour repeated when they go back (02:00-03:00 in Central Europe) it stands for two; in the hour
// skipped when they go forward it shows on no clock and is read both ways, as a clock already put
// forward and one not yet put forward would show it. How a booking reads them:
// - its begin takes the first reading;
// - its end takes the first reading that is not before the begin, else the last one.
// So a wall-clock end at or after its begin never makes a negative duration, and an end inside
// the repeated hour after a begin within it counts the hour it was stamped in.

// The instants (milliseconds since 1970 UTC) a wall time stands for, earliest first: one, or two
// around a change of the clocks.
QList<qint64> Lesarten(TDateTime wandzeit);
qint64 BeginnLesart(TDateTime beginn);
qint64 EndeLesart(TDateTime ende, qint64 beginnLesart);

// Milliseconds and whole seconds (rounded) from a begin to an end; negative only when the end
// lies before the begin in every reading.
qint64 ZeitdauerMs(TDateTime beginn, TDateTime ende);
qint64 Zeitdauer(TDateTime beginn, TDateTime ende);

// The wall clock's time of day in seconds: a position on the clock, which is what a day start is
// compared with, not a duration.
qint64 UhrzeitSekunden(TDateTime wandzeit);

// The zone before an end, for a reader that cannot ask the zone itself (a statement on the
// server). For every begin b from Ab up to the end:
//   Zeitdauer(b, ende) = wall-clock seconds from b to the end + (b < Wechsel ? Versatz : 0).
// Ab lies after the end when the end itself is read two ways: then no begin qualifies.
struct TZonenStrecke {
    TDateTime Ab;
    TDateTime Wechsel;   // the wall time from which begins lie in the end's offset
    qint64 Versatz = 0;  // seconds: the offset of a begin before Wechsel minus the end's
};
TZonenStrecke ZonenStreckeVor(TDateTime ende);
