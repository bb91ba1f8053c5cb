#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

#include "foundation/tdatetime.h"
#include "terminal/hintergrund.h"
#include "terminal/stempelstatus.h"

class QThread;
class TBuchungsJournal;
class TsMemTable;
class TZTBerechnung;

// Where and how the sender books: its own connection to the terminal's database.
struct TSenderEinstellungen {
    QString DatabaseName;
    QString UserName;
    QString Password;
    QString Role;                // the SQL role of the terminal's login; empty: none
    int DeadlineMs = 5000;       // for the sender's own statements (watchdog); the library waits as long as it takes
    bool Warteschlange = false;  // into ZT_Service instead of the library
    QString Protokoll;           // the booking log; empty: none
    int Versuche = 3;            // attempts for a library that does not say why it failed
};

// The state of a person as read back after a booking: the last timed booking and the day's list.
struct TNachgelesen {
    qint32 PersonalNr = 0;
    bool Gelesen = false;  // false: the server did not answer, nothing below
    TLetzteBuchung Letzte;
    std::shared_ptr<TsMemTable> Tag;  // the day's bookings (owned by the receiving thread)
};
Q_DECLARE_METATYPE(TNachgelesen)

// Sends the journal beside the window. It runs on a thread of its own with an attachment of its
// own (deadline and watchdog as the window's), calls the library without a deadline (a call still
// running is waited for, never sent again beside it) and reports back by queued signals, so that
// nothing a press does waits on the network. Entries go in press order per person; one person's
// waiting entry does not hold back another's. An entry leaves the journal by its GUID once it is
// booked, or once it was refused for a reason the library gives (then it goes to the refused file).
class TZTBuchungsSender : public QObject
{
    Q_OBJECT
public:
    TZTBuchungsSender(TBuchungsJournal &journal, TZTBerechnung &berechnung, const TSenderEinstellungen &e,
                      QObject *parent = nullptr);
    // Stops the thread; one stuck in a library call that never returns is left behind.
    ~TZTBuchungsSender() override;

    // From any thread: send what the journal holds (now, not at the next retry).
    void Senden();
    // Whether the server answers (reported by Erreichbar), also with an empty journal.
    void Pruefen();
    // Read the person's state and the list of a day after a booking (reported by Nachgelesen).
    void Nachlesen(qint32 personalnr, TDateTime buchungstag, TDateTime datum);
    // Nothing being sent and nothing waiting to be read back (the journal may still hold entries
    // waiting for the next attempt).
    bool Ruhig() const { return m_auftraege.Offen() == 0; }

signals:
    // gedrueckt: the press time as the journal holds it (a TDateTime's days)
    void Gebucht(const QString &guid, qint32 personalnr, const QString &befehl, double gedrueckt);
    void Abgelehnt(const QString &guid, qint32 personalnr, const QString &befehl, double gedrueckt,
                   const QString &grund);
    // A round ended with entries still waiting; grund: the last reason they did not get through.
    void Zurueckgestellt(int offen, const QString &grund);
    void RundeFertig(int offen);
    void ServerZeit(double offset);  // the server's clock minus the local one, at the last contact
    void Erreichbar(bool ja);        // after every attempt to reach the server
    void Nachgelesen(const TNachgelesen &n);

private:
    class TArbeit;
    QThread *m_thread;
    TArbeit *m_arbeit;
    THintergrundAuftraege m_auftraege;
};
