#pragma once
#include <QString>
#include <QStringList>
#include <functional>

#include "foundation/tdatetime.h"
#include "timedata/ztberechnung.h"

class TsDatabase;

// What became of a booking command handed on. Only Abgelehnt is ever set aside: the other two
// leave the command where it waits (journal, queue row) to be sent again.
enum class TVersandErgebnis {
    Gebucht,
    Abgelehnt,           // refused for a reason: sending it again gives the same answer
    NichtDurchgekommen,  // nothing booked (connection, lock, deadlock, no database): send again
    Unbekannt,           // may or may not be booked: send again, its replay is recognised
};

// The rule after a library call: its error kind, or for a library that does not tell it, whether
// the server answers (asked only then).
TVersandErgebnis VersandErgebnisVon(TBerechFehlerArt art, const std::function<bool()> &serverErreichbar);

// One submission path for every booking command of the time recording: into the service queue
// ZT_Service or straight to the calculation library, and the rule that tells "refused" from "did
// not get through". The terminal and the booking service use it alike; each hands in its library
// binding and its database.
class TZTBuchungsversand
{
public:
    TZTBuchungsversand(TZTBerechnung &berechnung, TsDatabase *database);

    // The queue row of one press: its GUID, DATUM the press time. A row of that GUID that is
    // there already (sent before a crash) counts as booked.
    TVersandErgebnis InWarteschlange(const QString &guid, TDateTime gedrueckt, const QString &befehl);
    // Berech_SetBuchungen with the command; Fehler() then holds the library's lines.
    TVersandErgebnis AnBibliothek(const QString &befehl);

    const QStringList &Fehler() const { return m_fehler; }
    bool ServerErreichbar();

    // The booking log: one line (CR LF) per command really submitted. A file that cannot be
    // written does not hold the booking up: a few short retries, then false.
    static bool Protokollieren(const QString &path, const QString &befehl);

private:
    TZTBerechnung &m_berechnung;
    TsDatabase *m_database;
    QStringList m_fehler;
};
