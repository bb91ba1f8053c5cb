#pragma once
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

#include "foundation/tdatetime.h"
#include "terminal/bedienerhalter.h"
#include "terminal/bekannterstand.h"
#include "terminal/buchungsjournal.h"
#include "terminal/buchungssender.h"
#include "terminal/leser.h"
#include "terminal/lokalekopie.h"
#include "terminal/stechkonfiguration.h"
#include "terminal/stempelstatus.h"
#include "timedata/buchungsversand.h"
#include "timedata/ztcontext.h"

class QTimer;
class TAnmeldeFehler;
class TTerminalMeldung;
class TsDatabase;
class TsMemTable;
class TsDataSet;
class TsTable;

// A time type the stamping screen offers.
struct TStechZeitart {
    QString Zeitart;
    QString Bezeichnung;
    int Grafik = -1;  // index of the glyph in the data module's list; -1: none
};

// The terminal without widgets: configuration, connection and operator lock, sign-on, the current
// state and booking day, clock-in and clock-out with their checks, the one submission path of every
// booking (log, queue or library, the journal while the server is away), the day's bookings and
// their correction, the forgotten clock-out and the balances. Questions and refusals go through
// ShowMsg; what the screen shows is reported by signals and read back from here.
class TZTStechkonsoleCore : public QObject
{
    Q_OBJECT
public:
    // The entry field a refused input sends the user back to.
    enum class TFeld { Keins, Bediener, Zeitart, Kostenstelle, Kostentraeger };

    explicit TZTStechkonsoleCore(const TZTContext &context, QObject *parent = nullptr);
    ~TZTStechkonsoleCore() override;

    const TZTContext &Context() const { return m_context; }
    TsDatabase *Database() const { return m_database; }

    // ---- Start and connection
    // The first start: configuration, database, operator lock, time types and kept bookings. A
    // refusal has been shown and the program's end requested when it returns false.
    bool Start(const QString &configPath);
    bool Started() const { return m_started; }
    bool ReadConfiguration(const QString &configPath);
    bool OpenDatabase();  // false: OpenFailure() tells why, when it can
    QString OpenFailure() const { return m_openFailure; }
    const TStechKonfiguration &Konfiguration() const { return m_config; }
    void OpenLookupLists();  // CostCentres() and CostUnits(), when connected
    void Close();            // "Schließen": a pending correction posted, lock released, disconnected

    // ---- Sign-on
    // TFeld::Keins: signed on; TFeld::Bediener: refused (the message was shown) or nobody named.
    TFeld SignOn(const QString &bediener, const QString &passwort);
    void SignOff();
    // Left alone too long: an open correction is given up (not sent), the operator signed off.
    // False when nobody was signed on.
    bool SignOffIdle();
    qint32 PersonalNr() const { return m_personalNr; }
    QString OperatorName() const { return m_operatorName; }
    QString Caption() const;  // the window title while the pages show
    bool NewRequestsPending() const;  // "Neue Anträge vorhanden" for the operator

    // ---- Current state
    QList<TStechZeitart> TimeTypes() const;  // loads the data module's time types
    TDateTime ServerTime();
    TDateTime BookingDay();  // also takes the server's offset
    // Reads the last booking up to the day; false when a clock-out was forgotten. Reports StateChanged.
    bool LoadCurrentState(TDateTime day);
    const TAktuellerStand &CurrentState() const { return m_stand; }
    // The name of a time type of the data module (any case); none when it has no such type.
    std::optional<QString> ZeitartBezeichnung(const QString &zeitart) const;
    double ServerOffset() const { return m_serverOffset; }
    qint64 DayTotal() const { return m_dayTotal; }
    TStatusAnzeige Status() const;

    // ---- Stamping ("Beginn", "Ende")
    // The checked clock-in; the field to go back to when refused.
    TFeld Beginn(const QString &zeitart, const QString &text, const QString &kst, const QString &ktr);
    void Ende();
    void BookKommt(const QString &zeitart, const QString &text, TDateTime time, const QString &kst,
                   const QString &ktr, int korrektur);
    void BookGeht(const QString &text, int korrektur, TDateTime time);
    // The press's commit point: the command is in the journal (synced) when this returns, the
    // state shown is the one it leads to, and the sender has been told. Nothing here waits on the
    // network; a journal that cannot be written refuses the press (EStechError), nothing is lost
    // in silence.
    // Returns the entry's GUID (Booked reports it once the entry is booked).
    // pressTime: the command's time is the moment of the press (Beginn, Ende, a badge), checked
    // against the server's clock at replay when the terminal had not reached it since its start.
    // geladen: what a correction relies on (UnveraendertGeladen), checked again before it is sent.
    QString SubmitBooking(const QString &command, bool pressTime = false, const QString &geladen = {});
    // The server's time as last known: the local clock plus the offset seen at the last contact.
    TDateTime KnownServerTime() const;

    // ---- The server
    // Whether the server answered the last question of the terminal (its sender, its reader, or the
    // window). A terminal started without it books through the journal and the local copy.
    bool Online() const { return m_online; }
    void SetOnline(bool online);
    TZTLeser *Leser() const { return m_leser.get(); }
    TLokaleKopie *LokaleKopie() const { return m_kopie.get(); }
    std::optional<TDateTime> KnownDayStart(qint32 personalnr, TDateTime day) const;
    void KeepDayStart(qint32 personalnr, TDateTime day, TDateTime start);
    void KeepServerOffset(double offset)
    {
        m_serverOffset = offset;
        m_serverClockKnown = true;
    }

    // ---- Kept bookings
    void ReplayJournal();  // asks the sender to send now
    int PendingBookings() const;
    const TBuchungsJournal *Journal() const { return m_journal.get(); }
    // The sender, when the journal is open (tests wait for it to be idle).
    const TZTBuchungsSender *Sender() const { return m_sender.get(); }
    // The on-screen person's presses not yet booked (journal, and in queue mode the rows queued).
    QList<TUnterwegs> Unterwegs(qint32 personalnr) const;
    // The refusals of a person's presses not yet acknowledged, for a badge's greeting; each counts
    // as one greeting (seen after the third).
    QStringList RefusalsForGreeting(qint32 personalnr);

    // ---- Day bookings, corrected by editing a row: posting the row sends the correction
    qint64 LoadDayBookings(TDateTime day);
    const TsMemTable &DayBookings() const { return *TM_Buchung; }
    bool BookingFieldEditable(const QString &field) const;
    // A day of a leave request (ANTRAG set: its bookings exist while it is submitted or approved)
    // changes by the request, never in the grid.
    bool BookingRowEditable(int row) const;
    // A field of a row as typed, opening the row's correction (one pending on another row is
    // posted first); false when refused, the reason shown.
    bool SetBookingField(int row, const QString &field, const QString &text);
    // Sends the pending correction as the booking's new state; false when there is none or it
    // was refused (the reason shown; the row stays open, or, when the booking has changed since
    // it was loaded, the list is loaded again).
    bool PostCorrection();

    // ---- Forgotten clock-out
    // The clock-out time as typed, completed; false (and the message shown) when before the clock-in.
    bool ValidateGeht(QString &text);
    enum class TKorrektur { Gebucht, GebuchtOhneNeuenStand, NichtsOffen, GehtFehlt, BegruendungFehlt };
    TKorrektur BookForgottenGeht(const QString &gehtText, const QString &begruendung);

    // ---- Balances
    void LoadBalances();
    const TsMemTable &Balances() const { return *TM_Salden; }

    // The lists of cost centres and cost units (OpenLookupLists).
    const TsTable &CostCentres() const { return *TA_KST; }
    const TsTable &CostUnits() const { return *TA_KTR; }
    // Statements run on the core's own query dataset so far.
    quint64 QueryStatements() const;

signals:
    void StateChanged();                              // CurrentState() was reloaded
    void StatusChanged(const TStatusAnzeige &status); // the running status of the command bar
    void DayBookingsLoaded(qint64 total);             // DayBookings() holds another day
    void PendingChanged(int pending);                 // kept bookings waiting for the server
    void BookingSent();                               // in the journal: the text is used up
    void Booked(const QString &guid);                 // an entry of the journal is booked (or queued)
    void OnlineChanged(bool online);                  // the server answers again, or no longer
    void WentOnline();                                // started without the server, now connected
    void CorrectionTextMissing();                     // a corrected row lacks its reason
    void RestHint(const QString &hint);               // under the state after a clock-in; empty: none

private:
    bool AcquireOperatorLock();
    bool ReleaseLockOfEndedTerminal();
    void HoldOperatorLock();
    void ReleaseOperatorLockAndDisconnect();
    void BeforePostBuchung();
    enum class TKorrekturVersand {
        Gesendet,   // in the journal
        Offen,      // refused, the reason shown: the row stays in editing
        Ueberholt,  // refused: the booking has changed since it was loaded
    };
    TKorrekturVersand SendCorrection();
    void WriteLog(const QString &command);
    bool OpenJournal();
    // The library's load parameters for a command; before anyone signed on, its own operator.
    void SetLoadParameters(const QString &bediener);
    void StartSender();
    void StopSender();
    void OnBooked(const QString &guid, qint32 personalnr, const QString &command, double pressed);
    void OnRefused(const QString &guid, qint32 personalnr, const QString &command, double pressed,
                   const QString &reason);
    void OnReadBack(const TNachgelesen &n);
    // The state of the person on screen from the server's row as last read and what is on its way.
    void ApplyKnownState();
    void ReadQueuedRows();       // queue mode: the person's rows still in ZT_Service
    void ReadServiceRefusals();  // queue mode: the person's rows in ZT_SERVICE_FEHLER, into the refused file
    void ShowRefusals();         // at sign-on: each unseen refusal, seen once OK was pressed
    void RefreshLocalCopy();
    void GoOnline();  // a start without the server, completed  // queue mode: the person's rows still in ZT_Service
    qint64 ShowDayBookingsFrom(TsDataSet *source);  // the day's total
    void ReportPending();
    bool QueryServerTime(TDateTime &server);  // false: the server is away
    // The library's day start of the operator's day model, asked once per day; none when the
    // library did not give one.
    std::optional<TDateTime> DayStart(TDateTime day);
    // The current state's row from the day's bookings in TM_Buchung, when they decide it.
    bool LastBookingOfTheDay(TLetzteBuchung &b) const;
    bool QueueMode() const;                   // bookings go to ZT_Service
    // The press time and the count checks of a clock-in; a count stays empty when the server is away.
    struct TPressCheck {
        TDateTime Zeit = 0;
        std::optional<int> KstAnzahl;
        std::optional<int> KtrAnzahl;
    };
    TPressCheck PressCheck(const std::optional<int> &kst, const std::optional<QString> &ktr);
    // Whether a list loaded at start holds the value; empty when the list is not loaded.
    static std::optional<bool> InList(TsTable *list, const QString &field, const QVariant &value);
    std::optional<int> CountOrOffline(const QString &sql, const QString &name, const QVariant &value);
    void TI_AnzeigeTimer();

    TZTContext m_context;
    TsDatabase *m_database;
    TsTable *TA_Temp;
    TsTable *TA_KST;
    TsTable *TA_KTR;
    TsMemTable *TM_Buchung;
    TsMemTable *TM_Salden;
    bool m_correctionSent = false;  // the last post of TM_Buchung sent its correction
    QTimer *TI_Anzeige;
    QString m_openFailure;
    QStringList m_configLines;
    bool m_started = false;
    TStechKonfiguration m_config;
    qint32 m_personalNr = 0;
    QString m_operatorName;
    TAktuellerStand m_stand;
    TLetzteBuchung m_serverLetzte;  // the on-screen person's last booking as the server last told it
    TDateTime m_serverTag = 0;      // the booking day it was read for
    QHash<qint32, QList<TUnterwegs>> m_queued;  // queue mode: rows in ZT_Service, as read or sent
    int m_stateLoads = 0;  // how often the state was read
    double m_serverOffset = 0;
    std::optional<TDateTime> m_serverTimeKnown;  // the server's clock as the sign-on was told it
    QElapsedTimer m_serverTimeKnownAt;
    qint64 m_dayTotal = 0;
    bool m_lockHeld = false;
    std::unique_ptr<TAnmeldeFehler> m_anmeldeFehler;
    std::unique_ptr<TBedienerHalter> m_halter;  // tells starting terminals that this one runs
    std::unique_ptr<TBuchungsJournal> m_journal;
    std::unique_ptr<TZTBuchungsSender> m_sender;
    std::unique_ptr<TTerminalMeldung> m_meldung;  // the terminal's row in ZT_TERMINAL
    bool m_serverAway = false;  // the last question to the server found it away
    bool m_online = true;
    bool m_serverClockKnown = false;  // the offset of the server's clock was read since the start
    bool m_startedOffline = false;  // the database, the lock and the lists are still to be opened
    bool m_openFailedForConnection = false;
    std::unique_ptr<TZTLeser> m_leser;
    std::unique_ptr<TLokaleKopie> m_kopie;
    QTimer *m_probe = nullptr;       // while offline: does the server answer again?
    QTimer *m_copyRefresh = nullptr; // while online: the local copy kept fresh
    QString m_lastKeptReason;   // logged once while it stays the same
};
