#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "foundation/tdatetime.h"
#include "terminal/stempelstatus.h"

// A booking command of a person that has been pressed but is not yet in ZT_Buchung: still in this
// terminal's journal, or queued in ZT_Service for the booking service.
struct TUnterwegs {
    QString Guid;
    QString Befehl;
    TDateTime Gedrueckt = 0;
};

// The person's last booking as the database will hold it once the commands on their way are
// booked, in the order of their presses: the server's row as last read, then each Kommt opens a
// clock-in (closing an open one), each GEHT closes the open one or stands alone. A command the
// server's row already holds (booked and read back, or older than a booking made elsewhere) and a
// command known twice count once. Corrections and other kinds leave the row as it is. buchungstag
// gives the booking day of a press time.
TLetzteBuchung BekannteLetzteBuchung(const TLetzteBuchung &server, const QList<TUnterwegs> &unterwegs,
                                     const std::function<TDateTime(TDateTime)> &buchungstag);

// The commands of one person among those on their way, in press order (equal times in list order).
QList<TUnterwegs> UnterwegsVon(const QList<TUnterwegs> &alle, qint32 personalnr);

// A press made before the terminal had the server's clock, checked once the server answers: the
// server's time now minus the steady time elapsed since the press. When that differs from the
// press time kept by more than a minute (a PC whose clock was wrong after a power cut), it is the
// time to book; otherwise none.
std::optional<TDateTime> GeprueftePressZeit(TDateTime kept, TDateTime serverJetzt, qint64 vergangenMs);
// The command with its press time (Von of a Kommt, BIS of a GEHT) replaced; others unchanged.
QString MitPressZeit(const QString &befehl, TDateTime zeit);

// What a sign-on is told while the terminal works without its server, and the panel's short line.
QString ServerAwayText(bool ausweise);
QString ServerAwayHint(bool ausweise);

// What the person is told of a press the library refused: "Ihre Buchung vom … wurde abgelehnt: …".
// gedrueckt 0 (an entry of an earlier version): the command's own time stands for it.
QString AbgelehntText(const QString &befehl, TDateTime gedrueckt, const QString &grund);
