#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

#include "foundation/tdatetime.h"
#include "terminal/buchungsjournal.h"
#include "terminal/stechkonfiguration.h"
#include "terminal/stempelstatus.h"
#include "timedata/buchungsversand.h"
#include "timedata/ztcontext.h"

class QTimer;
class TAnmeldeFehler;
class TsDatabase;
class TsMemTable;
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
    // reloadNow false: the state is reloaded once the current event is done (from inside a post).
    void SubmitBooking(const QString &command, bool reloadNow = true);
    QStringList LastErrors() const { return m_errorList; }

    // ---- Kept bookings
    void ReplayJournal();
    int PendingBookings() const;
    const TBuchungsJournal *Journal() const { return m_journal.get(); }

    // ---- Day bookings, corrected by editing a row: posting the row sends the correction
    qint64 LoadDayBookings(TDateTime day);
    const TsMemTable &DayBookings() const { return *TM_Buchung; }
    bool BookingFieldEditable(const QString &field) const;
    // A field of a row as typed, opening the row's correction (one pending on another row is
    // posted first); false when refused, the reason shown.
    bool SetBookingField(int row, const QString &field, const QString &text);
    // Sends the pending correction as the booking's new state; false when there is none or it
    // was refused (the reason shown, the row stays open).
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
    void BookingKept(const QString &notice);          // the server is away: kept for later
    void BookingSent();                               // handed to the library: the text is used up
    void CorrectionTextMissing();                     // a corrected row lacks its reason
    void RestHint(const QString &hint);               // under the state after a clock-in; empty: none

private:
    bool AcquireOperatorLock();
    bool ReleaseLockOfEndedTerminal();
    void RecordLockConnection();
    void ReleaseOperatorLockAndDisconnect();
    void BeforePostBuchung();
    bool SendCorrection();  // false: refused, the reason shown
    void WriteLog(const QString &command);
    bool OpenJournal();
    // The library's load parameters for a command; before anyone signed on, its own operator.
    void SetLoadParameters(const QString &bediener);
    TVersandErgebnis SubmitEntry(const TBuchungsJournal::Entry &entry, QStringList &errors);
    void ReportKept();
    void RemoveFromJournal(const QString &guid);
    void ScheduleReplay();
    void ReportPending();
    bool QueryServerTime(TDateTime &server);  // false: the server is away
    TDateTime DayStart(TDateTime day);        // the library's day start of the operator's day model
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
    QStringList m_errorList;
    TAktuellerStand m_stand;
    int m_stateLoads = 0;  // how often the state was read
    double m_serverOffset = 0;
    std::optional<TDateTime> m_serverTimeKnown;  // the server's clock as the sign-on was told it
    QElapsedTimer m_serverTimeKnownAt;
    // The day start BookingDay has just had from the library, for the state read that follows.
    struct TDayStartAsked {
        qint32 PersonalNr = 0;
        TDateTime Day = 0;
        TDateTime Start = 0;
    } m_dayStartAsked;
    qint64 m_dayTotal = 0;
    bool m_lockHeld = false;
    std::unique_ptr<TAnmeldeFehler> m_anmeldeFehler;
    std::unique_ptr<TBuchungsJournal> m_journal;
    std::unique_ptr<TZTBuchungsversand> m_versand;
    QTimer *m_replayTimer = nullptr;
    int m_replayFailures = 0;
    bool m_replaying = false;
    bool m_serverAway = false;  // the last question to the server found it away
};
