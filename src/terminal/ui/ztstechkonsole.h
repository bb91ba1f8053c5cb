#pragma once
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "foundation/ui/tsform.h"
#include "terminal/ausweis.h"
#include "terminal/ausweisbremse.h"
#include "terminal/ui/zt_tastatur.h"
#include "terminal/ztstechkonsolecore.h"
#include "timedata/ztcontext.h"

class QComboBox;
class QDialog;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QTableView;
class QFrame;
class QToolButton;
class QWidget;
class TsDataSetModel;
class TMonatsblattModel;
class TMonatsChartWidget;
class TMonatsseite;
class TsLookupCombo;
class TTray;
class TAusweisStempel;
struct TAusweisAntwort;
class TEingabeWaechter;

// The terminal's main window: builds the controls, wires them to the terminal core and shows what
// the core reports. Its code lies in one file per concern: layout, wiring and start, stamping
// and status, day bookings and balances.
class TZTStechkonsole : public TsForm
{
    Q_OBJECT
public:
    explicit TZTStechkonsole(const TZTContext &context, QWidget *parent = nullptr);
    ~TZTStechkonsole() override;

    // What the window works on; read-only for the program entry and for tests' observations.
    const TZTStechkonsoleCore &Core() const { return *m_core; }
    bool TouchMode() const { return m_touch; }

    // Command-line arguments of the sign-on at the first show (index 0: the program path); used
    // once, then forgotten.
    void SetArguments(const QStringList &args) { m_arguments = args; }

protected:
    void FormShow() override;
    void FormClose(TCloseAction &action) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Which panels show below the command bar.
    enum class TAnsicht {
        Leiste,     // only the command bar ("Details" folded away)
        Anmeldung,  // the sign-on panel, nobody signed on
        Seiten,     // the pages of the signed-on operator
    };

    void CreateLayout();
    void CreateStampingPanel(QWidget *tab);
    void CreateCorrectionPanel(QWidget *tab);
    void CreateBookingsTab(QWidget *tab);
    void CreateBalancesTab(QWidget *tab);
    void CreateMonthTab(QWidget *tab);
    void ConnectMonthTab();
    void EnterMonthPage(bool entering);
    void ConnectSignals();
    void ConnectCore();
    bool FirstStartup();
    void EnterTouchMode();
    void SetClientHeight(int height);
    void SetBarItemVisible(QWidget *item, bool visible);
    void SetPanels(TAnsicht ansicht);
    void PageChanging(int index);
    void SetStdEditMask();
    void FillTimeTypes();
    void Focus(TZTStechkonsoleCore::TFeld field);

    // Handlers of the controls.
    void BT_AnmeldenClick();
    void BT_AnmeldungClick();
    // Signing off ends everything of the operator: dialogs answered as cancel, leave windows
    // closed, the operator's values and rights forgotten. By the person (button, operator change,
    // tray) the leave windows close as their own close does; left alone, what was half typed goes.
    enum class TAbmeldung { Person, Ruhe };
    void SignOffOperator(TAbmeldung art);
    void CloseLeaveWindows(TAbmeldung art, const QList<QPointer<QDialog>> &answered);
    void ClearMonthPage();
    QString AskFileToWrite(const QString &title, const QString &suggestion, const QString &filter);
    QStringList ForbiddenFolders() const;
    void BT_InfoClick();
    void BT_BeginnClick();
    void BT_GehtClick();
    void BT_KorrBuchungClick();
    void BB_AntragClick();
    void BT_MonatPdfClick();
    void BT_MonatDruckenClick();
    void BT_LohnexportClick();
    bool ValidateGeht();  // false when the entry was refused (and reset)
    void SignOn(const QString &bediener, const QString &passwort);
    void ShowOperator();
    void ShowCorrectionPanel();
    void ShowStampingPanel();
    void ShowNewRequests();  // marks "Anträge" while a leader has new requests to decide

    // What the core reports.
    void ShowState();
    void ShowStatus(const TStatusAnzeige &status);
    void ShowDayBookings(qint64 total);
    void ShowBalances();
    void ShowMonth();
    void ShowPendingBookings(int pending);
    void FocusCorrectionText();

    // The terminal at the door: badges, sign-off when left alone, the full screen.
    void AusweisGelesen(const QString &nummer);
    void AusweisBeantwortet(const TAusweisAntwort &antwort);
    void OpenLookupLists();
    void ShowServerState(bool online);  // the sign-on panel says when the server is away
    void ShowAusweisAntwort(const TAusweisAntwort &antwort);
    void HideAusweisAntwort();
    void AusweisGebucht(const QString &guid);  // the greeting loses its "wird gebucht"
    void IdleSignOff();
    void EnterKiosk();
    bool KioskRefusesClose();  // true: nobody signed on, told so
    bool KioskLocked() const;  // full screen and nobody signed on: no tray, no minimising
    void ShowKiosk();          // the full-screen window back in front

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
    TsLookupCombo *ED_KST = nullptr;
    TsLookupCombo *ED_Ktr = nullptr;
    QLineEdit *ED_Text = nullptr;
    QPushButton *BT_Beginn = nullptr;
    QPushButton *BT_Geht = nullptr;
    QLabel *LB_AktStand = nullptr;
    QLabel *LB_Ruhezeit = nullptr;  // the rest-time hint after a clock-in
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
    QWidget *TS_Monat = nullptr;
    QToolButton *BT_MonatZurueck = nullptr;
    QDateEdit *ED_Monat = nullptr;
    QToolButton *BT_MonatVor = nullptr;
    QToolButton *BT_MonatDrucken = nullptr;
    QToolButton *BT_MonatPdf = nullptr;
    QComboBox *ED_Gruppe = nullptr;
    QToolButton *BT_Lohnexport = nullptr;
    TMonatsChartWidget *GR_MonatChart = nullptr;
    QTableView *GR_Monat = nullptr;
    QLabel *LB_MonatSumme = nullptr;
    QLabel *LB_Ausweis = nullptr;  // the greeting of a badge, or why it booked nothing
    QTimer *TI_Ausweis = nullptr;
    QString m_ausweisText;  // the greeting shown, without its mark
    QString m_ausweisGuid;  // the booking it stands for while it is on its way

    TZTContext m_context;
    TZTStechkonsoleCore *m_core;
    QString m_configPath;
    bool m_touch = false;
    QStringList m_arguments;
    QHash<QWidget *, QWidget *> m_barSeparators;
    TsDataSetModel *m_buchungModel = nullptr;
    TsDataSetModel *m_saldenModel = nullptr;
    TMonatsseite *m_monat = nullptr;
    TMonatsblattModel *m_monatModel = nullptr;
    QStringList m_monatGruppen;
    QSize m_groesseVorMonat;  // the window's size before the month page made it larger
    TTray *m_tray = nullptr;
    QPointer<TZT_Tastatur> m_tastatur;
    bool m_gehtRefused = false;  // the clock-out entry was just reset on leaving the field
    std::unique_ptr<TAusweisStempel> m_ausweis;  // with badges on
    TAusweisLeser m_ausweisLeser;
    TAusweisBremse m_ausweisBremse;
    QStringList m_ausweisNummern;  // read, not answered yet
    QElapsedTimer m_tastenUhr;
    TEingabeWaechter *m_waechter = nullptr;
    bool m_kiosk = false;
};
