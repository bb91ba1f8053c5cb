#pragma once
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

#include "foundation/tdatetime.h"
#include "foundation/ui/tsform.h"
#include "terminal/buchungsjournal.h"
#include "terminal/stechkonfiguration.h"
#include "terminal/stempelstatus.h"
#include "terminal/zt_tastatur.h"

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
class QFrame;
class QToolButton;
class QAction;
class QWidget;
class TsDatabase;
class TsDataSetModel;
class TsMemTable;
class TsTable;
class TTray;

// The terminal's main window: sign-on, stamping, bookings of a day, balances, status bar.
// Its code lies in one file per concern: layout, start and connection, sign-on, stamping,
// day bookings, forgotten clock-out, balances, status and tray.
class TZTStechkonsole : public TsForm
{
    Q_OBJECT
public:
    explicit TZTStechkonsole(QWidget *parent = nullptr);
    ~TZTStechkonsole() override;

    // Start and connection
    bool ReadConfiguration();
    bool OpenDatabase();
    QString ConfigurationPath() const { return m_configPath; }
    const TStechKonfiguration &Konfiguration() const { return m_config; }
    TsDatabase *Database() const { return Fib_Database; }

    // Sign-on
    void BT_AnmeldenClick();
    void BT_AnmeldungClick();
    void BT_InfoClick();
    void ShowOperator();
    void SetPanels(const QString &code);
    qint32 PersonalNr() const { return m_personalNr; }
    QString OperatorName() const { return m_operatorName; }

    // Stamping
    void FillTimeTypes();
    TDateTime ServerTime();
    TDateTime BookingDay(qint32 personalNr);
    bool LoadCurrentState(qint32 personalNr, TDateTime day);
    void BT_BeginnClick();
    void BT_GehtClick();
    void BookKommt(const QString &zeitart, const QString &text, TDateTime time, const QString &kst,
                   const QString &ktr, int korrektur);
    void BookGeht(const QString &text, int korrektur, TDateTime time);
    // reloadNow false: the state is reloaded once the current event is done (from inside a post).
    void SubmitBooking(const QString &command, bool reloadNow = true);
    // Bookings kept while the server was away, sent now in their order (also on a timer).
    void ReplayJournal();
    const TBuchungsJournal *Journal() const { return m_journal.get(); }
    const TAktuellerStand &CurrentState() const { return m_stand; }
    double ServerOffset() const { return m_serverOffset; }
    qint64 DayTotal() const { return m_dayTotal; }
    QStringList &ErrorList() { return m_errorList; }

    // Day bookings
    qint64 LoadDayBookings(TDateTime day);
    // Forgotten clock-out
    bool ValidateGeht();  // false when the entry was refused (and reset)
    void BT_KorrBuchungClick();
    // Balances
    void LoadBalances();

    // Status
    void TI_AnzeigeTimer();
    bool TouchMode() const { return m_touch; }
    TZT_Tastatur *Tastatur() const { return m_tastatur; }

    // Command-line arguments used at every show (index 0: the program path).
    void SetArguments(const QStringList &args) { m_arguments = args; }

protected:
    void FormShow() override;
    void FormClose(TCloseAction &action) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateLayout();
    void CreateStampingPanel(QWidget *tab);
    void CreateCorrectionPanel(QWidget *tab);
    void CreateBookingsTab(QWidget *tab);
    void CreateBalancesTab(QWidget *tab);
    void ConnectSignals();
    bool FirstStartup();
    bool AcquireOperatorLock();
    void ReleaseOperatorLockAndDisconnect();
    void EnterTouchMode();
    void SetClientHeight(int height);
    void SetBarItemVisible(QWidget *item, bool visible);
    void PageChanging(int index);
    void SetStdEditMask();
    void FillLookupCombo(QComboBox *combo, TsTable *table, const QString &keyField, bool listOnly);
    void SignOn(const QString &bediener, const QString &passwort);
    void BeforePostBuchung();
    void WriteLog(const QString &command);
    enum class TSubmitOutcome { Submitted, Refused, Offline };
    TSubmitOutcome SubmitEntry(const TBuchungsJournal::Entry &entry, QStringList &errors);
    void KeepOffline(const TBuchungsJournal::Entry &entry);
    void ScheduleReplay();
    void ShowPendingBookings();
    bool ServerReachable();
    bool QueryServerTime(TDateTime &server);  // false: the server is away
    bool QueueMode() const;                   // bookings go to ZT_Service
    std::optional<int> CountOrOffline(const QString &sql, const QString &name, const QVariant &value);
    void ShowCorrectionPanel();
    void ShowStampingPanel();
    void BB_AntragClick();
    void ShowNewRequests();  // marks "Anträge" while a leader has new requests to decide

public:
    // Components (objectName = member name)
    QWidget *PN_Haupt = nullptr;
    QFrame *BM_Haupt = nullptr;
    QToolButton *BT_Anmeldung = nullptr;
    QToolButton *BT_Info = nullptr;
    QLabel *LB_Zeit = nullptr;
    QLabel *LB_Anzeige = nullptr;
    QLabel *LB_Offline = nullptr;  // bookings kept while the server is away
    QToolButton *BB_Antrag = nullptr;
    QToolButton *BT_Ende = nullptr;
    QGroupBox *PN_Anmeldung = nullptr;
    QLineEdit *ED_Bediener = nullptr;
    QLineEdit *ED_Passwort = nullptr;
    QPushButton *BT_Anmelden = nullptr;
    QTabWidget *PG_Haupt = nullptr;
    QWidget *TS_Stechen = nullptr;
    QWidget *TS_Salden = nullptr;
    QWidget *TS_Detail = nullptr;
    QGroupBox *PN_Stechen = nullptr;
    QComboBox *ED_Zeitart = nullptr;
    QComboBox *ED_KST = nullptr;
    QComboBox *ED_Ktr = nullptr;
    QLineEdit *ED_Text = nullptr;
    QPushButton *BT_Beginn = nullptr;
    QPushButton *BT_Geht = nullptr;
    QLabel *LB_AktStand = nullptr;
    QGroupBox *PN_Korrektur = nullptr;
    QLabel *LB_KorrStand = nullptr;
    QLineEdit *ED_Kommt = nullptr;
    QLineEdit *ED_Geht = nullptr;
    QLineEdit *ED_KorrText = nullptr;
    QPushButton *BT_KorrBuchung = nullptr;
    QDateEdit *ED_Tagesdatum = nullptr;
    QWidget *GR_Anzeige = nullptr;
    QTableView *GR_VBuch = nullptr;
    QLabel *LB_BuchSumme = nullptr;  // footer of GR_VBuch
    QWidget *GR_Salden = nullptr;
    QTableView *GR_VSalden = nullptr;
    QTimer *TI_Anzeige = nullptr;
    TsDatabase *Fib_Database = nullptr;
    TsTable *TA_Temp = nullptr;
    TsTable *TA_KST = nullptr;
    TsTable *TA_KTR = nullptr;
    TsMemTable *TM_Buchung = nullptr;
    TsMemTable *TM_Salden = nullptr;

private:
    QString m_configPath;
    QString m_openFailure;  // why the database could not be opened, for the user
    std::unique_ptr<QStringList> m_configLines;  // absent until the first start-up ran
    TStechKonfiguration m_config;
    qint32 m_personalNr = 0;
    QString m_operatorName;
    QStringList m_errorList;
    TAktuellerStand m_stand;
    double m_serverOffset = 0;
    qint64 m_dayTotal = 0;
    bool m_touch = false;
    bool m_lockHeld = false;
    QStringList m_arguments;
    QHash<QWidget *, QWidget *> m_barSeparators;
    TsDataSetModel *m_buchungModel = nullptr;
    TsDataSetModel *m_saldenModel = nullptr;
    TTray *m_tray = nullptr;
    QPointer<TZT_Tastatur> m_tastatur;
    bool m_submitting = false;
    std::unique_ptr<TBuchungsJournal> m_journal;
    QTimer *m_replayTimer = nullptr;
    int m_replayFailures = 0;
    bool m_replaying = false;
    bool m_gehtRefused = false;  // the clock-out entry was just reset on leaving the field
};
