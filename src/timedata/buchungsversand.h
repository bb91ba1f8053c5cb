#pragma once
#include <QString>
#include <QStringList>
#include <functional>

#include "foundation/tdatetime.h"
#include "timedata/ztberechnung.h"

class EFBError;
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

// Attempts a library that does not say which kind its errors are (OhneAngabe) gets before a
// command counts as refused.
constexpr int kVersandVersuche = 3;

// The rule across attempts: a refusal of a library that does not say why (ohneAngabe) may be a
// fault that passes, so it counts only at the last of versuche attempts (versuch counts from 1);
// before, the command waits for its next attempt. Everything else stays as it came.
TVersandErgebnis NachVersuchen(TVersandErgebnis roh, bool ohneAngabe, int versuch, int versuche = kVersandVersuche);

// The insert of a queue row failed: the row of this very press is there already (SQLCODE -803,
// sent before a crash) counts as booked, a value of the row the table cannot take (truncation,
// conversion) as refused, anything else (connection, login, I/O, lock, …) as not through.
TVersandErgebnis WarteschlangenErgebnis(const EFBError &e);

// One submission path for every booking command of the time recording: into the service queue
// ZT_Service or straight to the calculation library, and the rule that tells "refused" from "did
// not get through". The terminal and the booking service use it alike; each hands in its library
// binding and its database. An instance belongs to one thread at a time.
class TZTBuchungsversand
{
public:
    TZTBuchungsversand(TZTBerechnung &berechnung, TsDatabase *database);

    // The queue row of one press: its GUID, DATUM the press time. A row of that GUID that is
    // there already (sent before a crash) counts as booked. Never throws; Fehler() says why.
    TVersandErgebnis InWarteschlange(const QString &guid, TDateTime gedrueckt, const QString &befehl);
    // Berech_SetBuchungen with the command, waiting as the calling thread's deadline says
    // (TZTBerechnung::OhneFrist: as long as the library takes). Never throws: a library that
    // cannot be loaded, lacks the entry point or fails in any other way gives NichtDurchgekommen
    // with a German reason. Fehler() then holds the library's lines, FehlerArt() their kind.
    // A caller that counts its attempts applies NachVersuchen(result, FehlerArt() == OhneAngabe, …).
    TVersandErgebnis AnBibliothek(const QString &befehl);

    const QStringList &Fehler() const { return m_fehler; }
    TBerechFehlerArt FehlerArt() const { return m_art; }  // of the last AnBibliothek
    bool ServerErreichbar();

    // The booking log: one line (CR LF) per command really submitted. A file that cannot be
    // written does not hold the booking up: a few short retries, then false.
    static bool Protokollieren(const QString &path, const QString &befehl);

private:
    TZTBerechnung &m_berechnung;
    TsDatabase *m_database;
    QStringList m_fehler;
    TBerechFehlerArt m_art = TBerechFehlerArt::Keiner;
};
