// Start, connection, operator lock, window life cycle and sign-on of the main window.
#include "ztstechkonsole.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "dataaccess/fberror.h"
#include "dataaccess/memtable.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "foundation/hostinfo.h"
#include "foundation/settingspath.h"
#include "foundation/showmsg.h"
#include "foundation/textutils.h"
#include "leave/antragcore.h"
#include "leave/ztantrag.h"
#include "terminal/ttray.h"
#include "terminal/zt_tastatur.h"
#include "timedata/ztberechnung.h"
#include "timedata/ui/mousewheel.h"
#include "timedata/zttools.h"

namespace {
// Lock and unlock must use this same key and the same BED_PROG value, or the lock would stay
// behind.
const QString kOperatorLockKey = QStringLiteral("$BEDIENER$");
// Window height while someone is signed on and the pages show; used wherever the sign-on panel
// gives way to them.
constexpr int kSignedOnHeight = 201;
} // namespace

// The layout comes first because ConnectSignals uses the widgets it creates. The arguments are
// only stored here; FormShow applies them once the database is open.
TZTStechkonsole::TZTStechkonsole(QWidget *parent) : TsForm(parent)
{
    setObjectName(QStringLiteral("ZTStechkonsole"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    CreateLayout();
    ConnectSignals();
    m_tray = new TTray(this);
    m_arguments = QCoreApplication::arguments();
}

TZTStechkonsole::~TZTStechkonsole()
{
    // Stopped first, so that no tick runs against a window being taken down.
    TI_Anzeige->stop();
    // Only this window's own database is withdrawn as the default; one set by someone else in the
    // meantime stays.
    if (BasisDef.DefaultDatabase() == Fib_Database)
        BasisDef.SetDefaultDatabase(nullptr);
    try {
        if (Fib_Database->Connected())
            Fib_Database->Disconnect();
    } catch (const std::exception &e) {
        // A destructor must not throw; a server that is gone has closed the connection anyway.
        qWarning("Stechkonsole: closing the database connection failed: %s", e.what());
    }
}

void TZTStechkonsole::ConnectSignals()
{
    connect(BT_Anmelden, &QPushButton::clicked, this, GuardedSlot([this] { BT_AnmeldenClick(); }));
    connect(BT_Anmeldung, &QToolButton::clicked, this, GuardedSlot([this] { BT_AnmeldungClick(); }));
    connect(BT_Info, &QToolButton::clicked, this, GuardedSlot([this] { BT_InfoClick(); }));
    // Shown modally, the window ends by setting a result; otherwise it takes the normal close.
    connect(BT_Ende, &QToolButton::clicked, this, GuardedSlot([this] {
                if (IsModal())
                    SetModalResult(1);
                else
                    close();
            }));
    connect(BB_Antrag, &QToolButton::clicked, this, GuardedSlot([this] { BB_AntragClick(); }));
    connect(BT_Beginn, &QPushButton::clicked, this, GuardedSlot([this] { BT_BeginnClick(); }));
    connect(BT_Geht, &QPushButton::clicked, this, GuardedSlot([this] { BT_GehtClick(); }));
    connect(BT_KorrBuchung, &QPushButton::clicked, this, GuardedSlot([this] { BT_KorrBuchungClick(); }));
    connect(TI_Anzeige, &QTimer::timeout, this, GuardedSlot([this] { TI_AnzeigeTimer(); }));
    connect(PG_Haupt, &QTabWidget::currentChanged, this, GuardedSlot([this](int index) { PageChanging(index); }));
    connect(ED_Tagesdatum, &QDateEdit::dateChanged, this,
            GuardedSlot([this](QDate date) { LoadDayBookings(FromQDate(date)); }));
    connect(ED_Geht, &QLineEdit::editingFinished, this, GuardedSlot([this] {
                if (ValidateGeht())
                    return;
                m_gehtRefused = true;  // for the rest of this input event only
                // The zero timer fires only once control is back in the event loop, so the flag
                // holds for whatever else the same event sets off. With the window as context, the
                // call is dropped if the window is gone by then.
                QTimer::singleShot(0, this, [this] { m_gehtRefused = false; });
            }));
    // The operator number is always lower case, as it is looked up.
    connect(ED_Bediener, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString lower = text.toLower();
        if (lower != text) {
            // Read before setText, which moves the cursor to the end; typing a capital in the
            // middle of the number would otherwise throw the user out of position.
            const int pos = ED_Bediener->cursorPosition();
            ED_Bediener->setText(lower);
            ED_Bediener->setCursorPosition(pos);
        }
    });
    // Enter moves on like Tab in the entry fields.
    for (QWidget *w : {static_cast<QWidget *>(ED_Bediener), static_cast<QWidget *>(ED_Passwort),
                       static_cast<QWidget *>(ED_Zeitart), static_cast<QWidget *>(ED_Text),
                       static_cast<QWidget *>(ED_Geht), static_cast<QWidget *>(ED_KorrText)})
        w->installEventFilter(this);
}

// Turns Enter into a move to the next field and brings up the on-screen keyboard for the two
// sign-on fields. The Enter press is consumed, so the line edit never sees it.
bool TZTStechkonsole::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            bool accepted = true;
            // As the field does not get the key, it sends no editingFinished for it; the time is
            // therefore checked here before the focus may leave.
            if (watched == ED_Geht)
                Guarded([&] { accepted = ValidateGeht(); });
            if (accepted)
                focusNextChild();  // a refused clock-out keeps the focus for the correction
            return true;
        }
    }
    // The event goes on to the base class afterwards, so the field still takes the focus in the
    // usual way.
    if (event->type() == QEvent::FocusIn && m_touch && (watched == ED_Bediener || watched == ED_Passwort)) {
        if (m_tastatur)
            m_tastatur->ShowFor(static_cast<QWidget *>(watched));
    }
    return TsForm::eventFilter(watched, event);
}

// ---- Start-up and connection -------------------------------------------------------------

void TZTStechkonsole::FormShow()
{
    SwitchOffMouseWheel(this);
    // Beside the program first (the installation's convention), then the user's and the machine's
    // settings; beside the program when there is none, for the message.
    const SettingsLookup config =
        FindSettingsFile(QStringLiteral("Stechkonsole.zs"), BasisDef.GetVar(QStringLiteral("ExePath")));
    m_configPath = config.path.isEmpty() ? config.searched.value(0) : config.path;
    // m_configLines doubles as the mark of the first show: FirstStartup creates it, so showing the
    // window again skips centring, connecting and locking. If the start fails, nothing below runs.
    if (!m_configLines) {
        if (const QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
        if (!FirstStartup())
            return;
    }
    // With the sign-on panel up, the window is as high as that panel and the bar's size hint plus
    // one pixel.
    SetClientHeight(PN_Anmeldung->isVisible() ? PN_Anmeldung->height() + PN_Haupt->sizeHint().height() + 1
                                               : kSignedOnHeight);
    QString bediener = ED_Bediener->text();
    QString passwort = ED_Passwort->text();
    ApplyCommandLine(m_arguments, bediener, passwort);
    ED_Bediener->setText(bediener);
    ED_Passwort->setText(passwort);
    // The command line may name an operator longer than the field holds: signed on with the
    // whole name, never with a cut one.
    if (!bediener.isEmpty())
        SignOn(bediener, passwort);
    SetStdEditMask();
    if (Fib_Database->Connected()) {
        // The lookup tables are opened once and stay open; a later show only refills the two boxes
        // from them.
        for (TsTable *t : {TA_KST, TA_KTR}) {
            if (!t->Active())
                t->Open();
        }
        FillLookupCombo(ED_KST, TA_KST, QStringLiteral("KSTNR"), m_config.Kostenstellencheck);
        FillLookupCombo(ED_Ktr, TA_KTR, QStringLiteral("KTRNR"), m_config.Kostentraegercheck);
    }
}

// Runs the start in a fixed order: settings, database, operator lock, then the display and the
// journal. Each of the first three needs the one before it, and a failure shows its message, ends
// the program and returns false.
bool TZTStechkonsole::FirstStartup()
{
    m_configLines = std::make_unique<QStringList>();
    BasisDef.WriteSetting(QStringLiteral("Bediener"), QStringLiteral("Zeiterfassung"), QStringLiteral("ANZEIGE"),
                          QStringLiteral("1"));
    // Set before the lock is taken, since it names the holder there, and before OpenDatabase
    // copies it to Bedname. The user name anna gives anna_Stechkonsole.
    BasisDef.SetVar(QStringLiteral("BED_PROG"), LoggedOnUserName() + QStringLiteral("_Stechkonsole"));
    BasisDef.SetDefaultDatabase(Fib_Database);
    if (!ReadConfiguration()) {
        EndProgram();
        return false;
    }
    if (!OpenDatabase()) {
        // The reason goes below the message, so that the administrator knows what to mend.
        if (m_openFailure.isEmpty())
            ShowMsg(QStringLiteral("!"), QStringLiteral("ABBRUCH"), QStringLiteral("Datenbank %s kann nicht geöffnet werden"),
                    {m_config.DatabaseName});
        else
            ShowMsg(QStringLiteral("!"), QStringLiteral("ABBRUCH"),
                    QStringLiteral("Datenbank %s kann nicht geöffnet werden\n%s"), {m_config.DatabaseName, m_openFailure});
        EndProgram();
        return false;
    }
    if (!AcquireOperatorLock()) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("LOGIN"), QStringLiteral("Datenbank wird geschlossen"));
        // A plain disconnect is enough here, because the lock was not obtained and there is
        // nothing to release.
        Fib_Database->Disconnect();
        EndProgram();
        return false;
    }
    if (m_config.Touch)
        EnterTouchMode();
    ShowOperator();
    FillTimeTypes();
    // Bookings kept by an earlier run (the server was away, or the program ended first) go now.
    m_journal = std::make_unique<TBuchungsJournal>(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                                   m_config.DatabaseName);
    ShowPendingBookings();
    // Put off until the event loop runs, so that FormShow can finish first. A sign-on from the
    // command line comes earlier and replays the journal itself.
    if (m_journal->Count() > 0)
        QTimer::singleShot(0, this, GuardedSlot([this] { ReplayJournal(); }));
    return true;
}

bool TZTStechkonsole::ReadConfiguration()
{
    BasisDef.SetVar(QStringLiteral("ProgName"), QStringLiteral("TAMOR"));
    if (!QFileInfo::exists(m_configPath) || !LoadKonfigurationsDatei(m_configPath, *m_configLines)) {
        // Only one path was kept from the first search, so it is repeated to tell the user all the
        // places looked in.
        const QStringList searched =
            FindSettingsFile(QStringLiteral("Stechkonsole.zs"), BasisDef.GetVar(QStringLiteral("ExePath"))).searched;
        ShowMsg(QStringLiteral("!"), QStringLiteral("Stechkonsole"),
                QStringLiteral("Stechkonsole.zs nicht gefunden!\r\nAnwendung wird beendet!\r\n\r\nGesucht in:\r\n%s"),
                {searched.join(QStringLiteral("\r\n"))});
        return false;
    }
    m_config = ParseKonfiguration(*m_configLines);
    BasisDef.SetVar(QStringLiteral("ZTSERVICE"), m_config.ZTService);
    // A negative number in the settings selects the default key. This has to happen before a
    // sign-on, which compares the result of ScrambleText with the stored password.
    SetScrambleKey(m_config.Passwortschluessel >= 0 ? m_config.Passwortschluessel : kDefaultScrambleKey);
    return true;
}

// Returns false on failure instead of throwing and leaves the reason in m_openFailure. A missing
// database name gives no reason, and FirstStartup then shows the shorter message.
bool TZTStechkonsole::OpenDatabase()
{
    m_openFailure.clear();
    if (m_config.DatabaseName.isEmpty())
        return false;
    try {
        // A connection to another database is given up together with its lock. Names that differ
        // only in case count as the same database, and that connection is kept.
        if (Fib_Database->Connected() &&
            Fib_Database->DatabaseName().compare(m_config.DatabaseName, Qt::CaseInsensitive) != 0)
            ReleaseOperatorLockAndDisconnect();
        if (!Fib_Database->Connected()) {
            Fib_Database->SetDatabaseName(m_config.DatabaseName);
            Fib_Database->SetUserName(m_config.DBUserName);
            Fib_Database->SetPassword(m_config.DBPassword);
            Fib_Database->Connect();
        }
        BasisDef.SetVar(QStringLiteral("Databasename"), m_config.DatabaseName);
        BasisDef.SetDefaultDatabase(Fib_Database);
        BasisDef.SetVarDate(QStringLiteral("STARTDATUM"), Now());
        BasisDef.SetVar(QStringLiteral("Bedname"), BasisDef.GetVar(QStringLiteral("BED_PROG")));
        ZTTools()->ConnectEvents(Fib_Database);
        return true;
    } catch (const EFBError &e) {
        m_openFailure = OpenFailureReason(e);
        return false;
    } catch (const std::exception &e) {
        m_openFailure = QString::fromLocal8Bit(e.what());
        return false;
    }
}

bool TZTStechkonsole::AcquireOperatorLock()
{
    // The outcome is remembered, so that only a lock this program really got is released later.
    m_lockHeld = TA_Temp->LockRecord(kOperatorLockKey, BasisDef.GetVar(QStringLiteral("BED_PROG")));
    return m_lockHeld;
}

void TZTStechkonsole::ReleaseOperatorLockAndDisconnect()
{
    if (!Fib_Database->Connected())
        return;
    // The unlock needs the open connection and so comes before Disconnect. Clearing the flag keeps
    // a later call from releasing the lock a second time.
    if (m_lockHeld) {
        Guarded([this] { TA_Temp->UnlockRecord(kOperatorLockKey, BasisDef.GetVar(QStringLiteral("BED_PROG"))); });
        m_lockHeld = false;
    }
    Fib_Database->Disconnect();
}

void TZTStechkonsole::FormClose(TCloseAction &action)
{
    Q_UNUSED(action)
    TI_Anzeige->stop();
    // A correction typed into the bookings grid is not lost by closing.
    if (TM_Buchung->IsEditing())
        Guarded([this] { TM_Buchung->Post(); });
    // Comes last, so that the correction is posted while the database is still connected. The
    // destructor closes the connection only if it is still open by then.
    Guarded([this] { ReleaseOperatorLockAndDisconnect(); });
}

// Enlarges font and window by 30 percent in whole numbers, rounding down: a 13 pixel font becomes
// 16, and a width of 616 becomes 800. The font must be sized in pixels, as pixelSize() is -1 for
// one sized in points.
void TZTStechkonsole::EnterTouchMode()
{
    m_touch = true;
    if (!m_tastatur)
        m_tastatur = new TZT_Tastatur(this);
    QFont f = font();
    f.setPixelSize(f.pixelSize() * 130 / 100);
    setFont(f);
    resize(width() * 130 / 100, height() * 130 / 100);
}

void TZTStechkonsole::SetClientHeight(int height)
{
    // The minimum height must follow the panels just shown or hidden before the window may shrink.
    if (layout())
        layout()->activate();
    // Only the height changes; the width the user chose stays.
    resize(width(), height);
}

// ---- Sign-on ------------------------------------------------------------------------------

void TZTStechkonsole::SetPanels(const QString &code)
{
    // The first character stands for the sign-on panel, the second for the pages, and a missing
    // one counts as off: "1" shows only the sign-on, "01" only the pages, and an empty code
    // neither.
    const bool signOn = code.size() > 0 && code[0] == QLatin1Char('1');
    const bool pages = code.size() > 1 && code[1] == QLatin1Char('1');
    PN_Anmeldung->setVisible(signOn);
    PG_Haupt->setVisible(pages);
    if (!signOn) {
        for (QWidget *w : {static_cast<QWidget *>(BT_Info), static_cast<QWidget *>(LB_Zeit),
                           static_cast<QWidget *>(LB_Anzeige)})
            SetBarItemVisible(w, true);
        setWindowTitle(Format(QStringLiteral("Stechkonsole Aktiv: %d : %s "), {m_personalNr, m_operatorName}));
    } else {
        for (QWidget *w : {static_cast<QWidget *>(BT_Info), static_cast<QWidget *>(LB_Zeit),
                           static_cast<QWidget *>(LB_Anzeige)})
            SetBarItemVisible(w, false);
        setWindowTitle(QStringLiteral("Stechkonsole"));
    }
    // With the pages on show the height is left to the caller, which sets kSignedOnHeight where it
    // is needed.
    if (!pages) {
        // Only the visible panels keep their height: the window shrinks to them.
        const int h = PN_Haupt->sizeHint().height() + (signOn ? PN_Anmeldung->height() : 0);
        SetClientHeight(h);
    }
}

void TZTStechkonsole::BT_AnmeldenClick()
{
    SignOn(ED_Bediener->text(), ED_Passwort->text());
}

// Checks the operator and switches the window over to them. A refusal returns before any state
// changes, so whoever was signed on stays so, and the typed text remains for another try.
void TZTStechkonsole::SignOn(const QString &bediener, const QString &passwort)
{
    if (bediener.isEmpty())
        return;
    QVariant row;
    // The left join keeps an operator without a matching personnel row, whose name is then empty.
    // Both sides are lowered, because a name from the command line does not pass through the field
    // that lowers typed text.
    TA_Temp->ExecSQLVariant(
        QStringLiteral("Select a.*,p.name1 from usertable a left join CM_Personal p on (a.personalnr = p.personalnr) "
                       "where a.programm = \"TAMOR\" and lower(a.Bedienernr) = :Bediener"),
        QStringLiteral("Bediener"), row, false, {}, bediener.toLower());
    const QString stored = VarField(row, QStringLiteral("Passwort")).toString();
    // An operator the table does not know is refused like a wrong password, never passed over
    // in silence (and without telling which of the two was wrong).
    const bool known = row.userType() == QMetaType::QVariantList;
    if (!known || ScrambleText(passwort) != stored) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Passwort"), QStringLiteral("Falsches Passwort"));
        ED_Bediener->setFocus();
        return;
    }
    // Back to the stamping panel, as the last operator may have left the correction panel open;
    // ShowOperator switches to the correction panel when needed but never back.
    PN_Korrektur->setVisible(false);
    PN_Stechen->setVisible(true);
    ED_KorrText->clear();
    SetClientHeight(kSignedOnHeight);
    // Set before the replay and ShowOperator. A row whose Personalnr reads as 0 ends at the
    // sign-on panel again, because 0 stands for nobody signed on.
    m_personalNr = ToInt(VarField(row, QStringLiteral("Personalnr")).toString());
    m_operatorName = VarField(row, QStringLiteral("Name1")).toString();
    BasisDef.SetVar(QStringLiteral("BEDNAME"), bediener);
    BasisDef.SetVarInt(QStringLiteral("PersonalNr"), m_personalNr);
    ZTBerechnung.SetLoadParameters(BasisDef.GetVar(QStringLiteral("BEDNAME")), QStringLiteral("STECHKONSOLE"),
                                   BasisDef.GetVar(QStringLiteral("ExePath")), m_config.DatabaseName);
    ED_Bediener->clear();
    ED_Passwort->clear();
    // The journal exists only once FirstStartup has created it, hence the test for null.
    if (m_journal && m_journal->Count() > 0)
        ReplayJournal();  // before the state is shown, so that it shows them
    ShowOperator();
    PG_Haupt->setCurrentWidget(TS_Stechen);
}

// Brings the window in line with m_personalNr, which alone decides between the pages and the
// sign-on panel. Callers change the number first and then call this.
void TZTStechkonsole::ShowOperator()
{
    if (m_personalNr != 0) {
        const TDateTime day = BookingDay(m_personalNr);
        {
            // Setting the day would otherwise emit dateChanged and load that day's bookings
            // through the connected slot, ahead of LoadCurrentState.
            const QSignalBlocker block(ED_Tagesdatum);
            ED_Tagesdatum->setDate(ToQDate(day));
        }
        if (LoadCurrentState(m_personalNr, day)) {
            SetPanels(QStringLiteral("01"));
            // Asked after SetPanels, since a field on a hidden page does not count as visible and
            // would miss the focus.
            if (ED_Zeitart->isEnabled() && ED_Zeitart->isVisible())
                ED_Zeitart->setFocus();
        } else {
            // When LoadCurrentState returns false, the correction panel takes the place of
            // stamping, and the clock-out time gets the focus.
            ShowCorrectionPanel();
            SetPanels(QStringLiteral("01"));
            if (ED_Geht->isEnabled())
                ED_Geht->setFocus();
        }
        SetBarItemVisible(BB_Antrag, true);
        ShowNewRequests();
    } else {
        setWindowTitle(QStringLiteral("Stechkonsole"));
        SetPanels(QStringLiteral("1"));
        ED_Bediener->setFocus();
        SetBarItemVisible(BB_Antrag, false);
    }
}

void TZTStechkonsole::BB_AntragClick()
{
    // A further window per press; the main window owns it, closing frees it.
    TZTAntragContext context;
    context.Tools = ZTTools();
    auto *antrag = new TZTAntrag(context, this);
    antrag->show();
    ShowNewRequests();  // the leader view has taken note of them
}

void TZTStechkonsole::ShowNewRequests()
{
    const bool pending = m_personalNr != 0 && NewRequestsPending(m_personalNr);
    const QString notice = pending ? QString::fromUtf8(AntragText::NeueAntraege) : QString();
    // Nothing is done unless the state or the text has changed, so repeated calls do not send the
    // same tray notice again. The property is unset at first and reads as false, so a first call
    // with nothing pending also ends here.
    if (BB_Antrag->property("neueAntraege").toBool() == pending && BB_Antrag->toolTip() == notice)
        return;
    BB_Antrag->setProperty("neueAntraege", pending);
    BB_Antrag->setToolTip(notice);
    BB_Antrag->setStatusTip(notice);
    // The empty style sheet gives the button its normal look back once nothing is pending.
    BB_Antrag->setStyleSheet(pending ? QStringLiteral("QToolButton { background: #ffd24d; font-weight: bold; }")
                                     : QString());
    m_tray->ShowNotice(notice);
}

void TZTStechkonsole::BT_AnmeldungClick()
{
    // A visible sign-on panel means there is nobody to sign off.
    if (PN_Anmeldung->isVisible())
        return;
    // The number is cleared before ShowOperator, which takes 0 as signed off and brings back the
    // sign-on panel.
    m_personalNr = 0;
    m_operatorName.clear();
    TI_Anzeige->stop();
    ShowOperator();
}

void TZTStechkonsole::BT_InfoClick()
{
    // Toggles the pages: if they show, the empty code hides them and SetPanels shrinks the window
    // to the bar; if not, "01" brings them back and the height is set below.
    SetPanels(PG_Haupt->isVisible() ? QString() : QStringLiteral("01"));
    if (PG_Haupt->isVisible())
        SetClientHeight(kSignedOnHeight);
}

// Stamping and correction take turns in the same place; hiding one before showing the other keeps
// the layout from needing room for both.
void TZTStechkonsole::ShowCorrectionPanel()
{
    PN_Stechen->setVisible(false);
    PN_Korrektur->setVisible(true);
}

// The way back from ShowCorrectionPanel; it changes only what is visible and leaves the typed
// correction text alone.
void TZTStechkonsole::ShowStampingPanel()
{
    PN_Korrektur->setVisible(false);
    PN_Stechen->setVisible(true);
}
