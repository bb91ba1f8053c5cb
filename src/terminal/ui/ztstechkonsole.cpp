// Wiring, start, window life cycle and sign-on of the main window.
#include "terminal/ui/ztstechkonsole.h"

#include <QApplication>
#include <QComboBox>
#include <utility>
#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/settingspath.h"
#include "foundation/showmsg.h"
#include "leave/antragcore.h"
#include "leave/ui/ztantrag.h"
#include "terminal/ausweisstempel.h"
#include "terminal/ui/eingabewaechter.h"
#include "terminal/ui/ttray.h"
#include "terminal/ui/zt_tastatur.h"
#include "timedata/ui/mousewheel.h"
#include "timedata/ui/tslookupcombo.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"

namespace {
constexpr int kSignedOnHeight = 201;
} // namespace

// The layout comes first because the connections below need the widgets it creates.
TZTStechkonsole::TZTStechkonsole(const TZTContext &context, QWidget *parent)
    : TsForm(parent), m_context(context), m_core(new TZTStechkonsoleCore(context, this))
{
    setObjectName(QStringLiteral("ZTStechkonsole"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    CreateLayout();
    ConnectSignals();
    ConnectCore();
    ConnectMonthTab();
    m_tray = new TTray(this);
    // Into the notification area: whoever sat there has left the terminal.
    connect(m_tray, &TTray::Hidden, this, GuardedSlot([this] {
                // A PersonalNr of 0 means nobody is signed on, so hiding the sign-on view signs
                // nobody off.
                if (m_core->PersonalNr() != 0)
                    SignOffOperator(TAbmeldung::Person);
            }));
    m_arguments = QCoreApplication::arguments();
    // The badge reader is given times from this clock with each key, so it must run before the
    // first key arrives.
    m_tastenUhr.start();
}

TZTStechkonsole::~TZTStechkonsole() = default;

void TZTStechkonsole::ConnectSignals()
{
    connect(BT_Anmelden, &QPushButton::clicked, this, GuardedSlot([this] { BT_AnmeldenClick(); }));
    connect(BT_Anmeldung, &QToolButton::clicked, this, GuardedSlot([this] { BT_AnmeldungClick(); }));
    connect(BT_Info, &QToolButton::clicked, this, GuardedSlot([this] { BT_InfoClick(); }));
    connect(BT_Ende, &QToolButton::clicked, this, GuardedSlot([this] {
                if (KioskRefusesClose())
                    return;
                if (IsModal())
                    SetModalResult(1);
                else
                    close();
            }));
    m_waechter = new TEingabeWaechter(this);
    connect(m_waechter, &TEingabeWaechter::Ruhe, this, GuardedSlot([this] { IdleSignOff(); }));
    connect(TI_Ausweis, &QTimer::timeout, this, &TZTStechkonsole::HideAusweisAntwort);
    connect(BB_Antrag, &QToolButton::clicked, this, GuardedSlot([this] { BB_AntragClick(); }));
    connect(BT_Beginn, &QPushButton::clicked, this, GuardedSlot([this] { BT_BeginnClick(); }));
    connect(BT_Geht, &QPushButton::clicked, this, GuardedSlot([this] { BT_GehtClick(); }));
    connect(BT_KorrBuchung, &QPushButton::clicked, this, GuardedSlot([this] { BT_KorrBuchungClick(); }));
    connect(PG_Haupt, &QTabWidget::currentChanged, this, GuardedSlot([this](int index) { PageChanging(index); }));
    // Every change of the date loads that day's bookings; code that sets the date without wanting
    // this has to block the signal, as ShowOperator does.
    connect(ED_Tagesdatum, &QDateEdit::dateChanged, this,
            GuardedSlot([this](QDate date) { m_core->LoadDayBookings(FromQDate(date)); }));
    connect(ED_Geht, &QLineEdit::editingFinished, this, GuardedSlot([this] {
                if (ValidateGeht())
                    return;
                // The flag outlives this slot until the event loop runs again. A click that took
                // the focus from the field and so caused the check can still see the refusal.
                m_gehtRefused = true;  // for the rest of this input event only
                QTimer::singleShot(0, this, [this] { m_gehtRefused = false; });
            }));
    // The operator number is always lower case, as it is looked up.
    connect(ED_Bediener, &QLineEdit::textEdited, this, [this](const QString &text) {
        // textEdited reports typing and not setText, so the correction does not call this slot
        // again. setText moves the cursor to the end, hence its restoring: in "aBc" with the
        // cursor at 2 it stays at 2.
        const QString lower = text.toLower();
        if (lower != text) {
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

void TZTStechkonsole::ConnectCore()
{
    connect(m_core, &TZTStechkonsoleCore::StateChanged, this, &TZTStechkonsole::ShowState);
    connect(m_core, &TZTStechkonsoleCore::StatusChanged, this, &TZTStechkonsole::ShowStatus);
    connect(m_core, &TZTStechkonsoleCore::DayBookingsLoaded, this, &TZTStechkonsole::ShowDayBookings);
    connect(m_core, &TZTStechkonsoleCore::PendingChanged, this, &TZTStechkonsole::ShowPendingBookings);
    connect(m_core, &TZTStechkonsoleCore::Booked, this, &TZTStechkonsole::AusweisGebucht);
    connect(m_core, &TZTStechkonsoleCore::OnlineChanged, this, &TZTStechkonsole::ShowServerState);
    // The lists need the connection: OpenLookupLists returns at once without it, so they are
    // filled when the server is reached.
    connect(m_core, &TZTStechkonsoleCore::WentOnline, this, GuardedSlot([this] {
        FillTimeTypes();
        OpenLookupLists();
    }));
    connect(m_core, &TZTStechkonsoleCore::BookingSent, ED_Text, &QLineEdit::clear);
    connect(m_core, &TZTStechkonsoleCore::CorrectionTextMissing, this, &TZTStechkonsole::FocusCorrectionText);
    connect(m_core, &TZTStechkonsoleCore::RestHint, this, [this](const QString &hint) {
        LB_Ruhezeit->setText(hint);
        LB_Ruhezeit->setVisible(!hint.isEmpty());
    });
}

// Handles Enter, badge input and the touch keyboard for the fields registered in ConnectSignals. A
// return of true swallows the event; everything else goes on to the form.
bool TZTStechkonsole::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // A badge reader types into the operator field; what is typed into the password field is
        // never taken for a badge.
        if (m_ausweis && watched == ED_Bediener) {
            if (!enter) {
                // The key is noted with its time but not swallowed, so an operator typing by hand
                // sees the characters in the field as usual.
                m_ausweisLeser.Taste(key->text(), m_tastenUhr.elapsed());
            } else if (const QString nummer = m_ausweisLeser.Enter(m_tastenUhr.elapsed()); !nummer.isEmpty()) {
                // An empty number means the input was no badge, and Enter then moves on as in any
                // other field. A badge number is handled here and its Enter goes no further, so
                // the focus does not move to the password.
                Guarded([&] { AusweisGelesen(nummer); });
                return true;
            }
        }
        if (enter) {
            bool accepted = true;
            if (watched == ED_Geht)
                Guarded([&] { accepted = ValidateGeht(); });
            if (accepted)
                focusNextChild();  // a refused clock-out keeps the focus for the correction
            // Swallowed for a refused entry too, so that the field does not act on the same Enter
            // a second time.
            return true;
        }
    }
    // Either sign-on field brings the keyboard up, and it begins with the numeric pad each time.
    if (event->type() == QEvent::FocusIn && m_touch && (watched == ED_Bediener || watched == ED_Passwort)) {
        if (m_tastatur)
            m_tastatur->ShowFor(static_cast<QWidget *>(watched));
    }
    return TsForm::eventFilter(watched, event);
}

// ---- Start-up and connection -------------------------------------------------------------

void TZTStechkonsole::FormShow()
{
    // Runs whenever the window is shown. Centring, start-up and the command line belong to the
    // first start; the edit mask, the lookup lists and the server hint are renewed each time.
    SwitchOffMouseWheel(this);
    // Beside the program first (the installation's convention), then the user's and the machine's
    // settings; beside the program when there is none, for the message.
    const SettingsLookup config =
        FindSettingsFile(QStringLiteral("Stechkonsole.zs"), BasisDef.GetVar(QStringLiteral("ExePath")));
    m_configPath = config.path.isEmpty() ? config.searched.value(0) : config.path;
    // Asked before FirstStartup starts the core and kept, since the command line below depends on
    // the state before it.
    const bool first = !m_core->Started();
    if (first) {
        if (const QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
        // When the start fails, nothing below runs: no sign-on from the command line and no lists.
        if (!FirstStartup())
            return;
    }
    // With the sign-on panel showing, the height is made up of that panel, the pages' preferred
    // height and 1 pixel; otherwise it is the fixed height of the signed-on view.
    SetClientHeight(PN_Anmeldung->isVisible() ? PN_Anmeldung->height() + PN_Haupt->sizeHint().height() + 1
                                               : kSignedOnHeight);
    // The command line signs on once per start: a window that comes back (from the tray) must not
    // sign the operator on again, and the password is not kept.
    if (first) {
        QString bediener = ED_Bediener->text();
        QString passwort = ED_Passwort->text();
        // The exchange leaves m_arguments empty, so the password in it does not stay behind in
        // this object.
        ApplyCommandLine(std::exchange(m_arguments, {}), bediener, passwort);
        ED_Bediener->setText(bediener);
        ED_Passwort->setText(passwort);
        // The command line may name an operator longer than the field holds: signed on with the
        // whole name, never with a cut one.
        if (!bediener.isEmpty())
            SignOn(bediener, passwort);
        // Cleared whatever came of the sign-on, so a refused password from the command line does
        // not remain in the field.
        ED_Passwort->clear();
    }
    SetStdEditMask();
    OpenLookupLists();
    ShowServerState(m_core->Online());
}

void TZTStechkonsole::OpenLookupLists()
{
    if (!m_core->Database()->Connected())
        return;
    m_core->OpenLookupLists();
    // With the check on a field takes only what its list holds (a clock-in checks against it too).
    ED_KST->SetEditableList(m_core->Konfiguration().Kostenstellencheck, 12);
    ED_Ktr->SetEditableList(m_core->Konfiguration().Kostentraegercheck, 12);
}

void TZTStechkonsole::ShowServerState(bool online)
{
    // The label is looked up by name, and a layout without it simply shows no hint.
    auto *hint = findChild<QLabel *>(QStringLiteral("LB_AnmeldeHinweis"));
    if (!hint)
        return;
    hint->setText(online ? QStringLiteral("Bedienername und Passwort eingeben und auf Anmelden klicken")
                         : ServerAwayHint(m_core->Konfiguration().Ausweis));
    hint->setStyleSheet(online ? QString() : QStringLiteral("color: #b00000"));
}

// Start comes first because the switches after it are read from the configuration. The touch size
// is applied before the kiosk mode, and ShowOperator follows once the badge and kiosk parts are
// set up.
bool TZTStechkonsole::FirstStartup()
{
    if (!m_core->Start(m_configPath))
        return false;
    if (m_core->Konfiguration().Touch)
        EnterTouchMode();
    if (m_core->Konfiguration().Ausweis) {
        m_ausweis = std::make_unique<TAusweisStempel>(*m_core);
        connect(m_ausweis.get(), &TAusweisStempel::Beantwortet, this,
                GuardedSlot([this](const TAusweisAntwort &a) { AusweisBeantwortet(a); }));
    }
    if (m_core->Konfiguration().Vollbild)
        EnterKiosk();
    ShowOperator();
    FillTimeTypes();
    return true;
}

void TZTStechkonsole::FormClose(TCloseAction &action)
{
    Q_UNUSED(action)
    m_core->Close();
}

// Enlarges by 30 percent and must run once only, as a second call would enlarge again. Multiplying
// before dividing matters with whole numbers: 11 pixels give 1430 / 100 = 14, while 130 / 100
// alone would be 1. The font must be set in pixels, since pixelSize is -1 for one set in points.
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
    if (m_kiosk)
        return;  // the screen's height
    // The minimum height must follow the panels just shown or hidden before the window may shrink.
    if (layout())
        layout()->activate();
    resize(width(), height);
}

// ---- Sign-on ------------------------------------------------------------------------------

void TZTStechkonsole::SetPanels(TAnsicht ansicht)
{
    // Exactly one view is set: the sign-on panel, the pages, or for Leiste neither, which leaves
    // the bar alone.
    const bool signOn = ansicht == TAnsicht::Anmeldung;
    const bool pages = ansicht == TAnsicht::Seiten;
    PN_Anmeldung->setVisible(signOn);
    PG_Haupt->setVisible(pages);
    for (QWidget *w : {static_cast<QWidget *>(BT_Info), static_cast<QWidget *>(LB_Zeit),
                       static_cast<QWidget *>(LB_Anzeige)})
        SetBarItemVisible(w, !signOn);
    setWindowTitle(signOn ? QStringLiteral("Stechkonsole") : m_core->Caption());
    // For the pages the caller sets the height itself. Otherwise it is the bar, the sign-on panel
    // if shown, and the badge line while that is visible.
    if (!pages) {
        // Only the visible panels keep their height: the window shrinks to them.
        const int h = PN_Haupt->sizeHint().height() + (signOn ? PN_Anmeldung->height() : 0) +
                      (LB_Ausweis->isVisible() ? LB_Ausweis->sizeHint().height() : 0);
        SetClientHeight(h);
    }
}

void TZTStechkonsole::BT_AnmeldenClick()
{
    // The sign-on asks the server and may wait for it up to the deadline: said before it does.
    auto *hint = findChild<QLabel *>(QStringLiteral("LB_AnmeldeHinweis"));
    const QString before = hint ? hint->text() : QString();
    if (hint) {
        hint->setText(QStringLiteral("Bitte warten …"));
        // Painted at once, because the event loop does not run while SignOn waits and a plain
        // update would appear too late.
        hint->repaint();
    }
    // Runs on every way out, an exception included. The old text returns only if the waiting text
    // still stands, so a hint that ShowServerState has set meanwhile is kept.
    const auto restore = qScopeGuard([&] {
        if (hint && hint->text() == QStringLiteral("Bitte warten …"))
            hint->setText(before);
    });
    SignOn(ED_Bediener->text(), ED_Passwort->text());
}

// Signs the operator on and prepares the pages. An empty name does nothing, not even sign off
// whoever is there.
void TZTStechkonsole::SignOn(const QString &bediener, const QString &passwort)
{
    if (bediener.isEmpty())
        return;
    // An operator change: the one before signs off first, as by the button.
    if (m_core->PersonalNr() != 0)
        SignOffOperator(TAbmeldung::Person);
    // On a refusal the fields keep their text for correction. The operator before has been signed
    // off by then and is not brought back.
    if (m_core->SignOn(bediener, passwort) != TZTStechkonsoleCore::TFeld::Keins) {
        ED_Bediener->setFocus();
        return;
    }
    // Back to the stamping panel first; ShowOperator changes to the correction panel if the new
    // operator needs it.
    PN_Korrektur->setVisible(false);
    PN_Stechen->setVisible(true);
    ED_KorrText->clear();
    SetClientHeight(kSignedOnHeight);
    ED_Bediener->clear();
    ED_Passwort->clear();
    ShowOperator();
    PG_Haupt->setCurrentWidget(TS_Stechen);
}

// Brings the whole window in line with the core's PersonalNr: pages, request button and idle watch
// for an operator, the sign-on view for 0. Called at start and after a sign-on.
void TZTStechkonsole::ShowOperator()
{
    if (m_core->PersonalNr() != 0) {
        // The last badge's greeting is not this operator's.
        TI_Ausweis->stop();
        LB_Ausweis->setVisible(false);
        const TDateTime day = m_core->BookingDay();
        {
            // Without the blocker, setting the day would trigger the date slot and load the
            // bookings from there as well.
            const QSignalBlocker block(ED_Tagesdatum);
            ED_Tagesdatum->setDate(ToQDate(day));
        }
        if (m_core->LoadCurrentState(day)) {
            SetPanels(TAnsicht::Seiten);
            // Asked after SetPanels, because a field inside a hidden page does not count as
            // visible and would not get the focus.
            if (ED_Zeitart->isEnabled() && ED_Zeitart->isVisible())
                ED_Zeitart->setFocus();
        } else {
            // LoadCurrentState returned false: the correction panel replaces the stamping panel,
            // and the focus goes to the clock-out to be typed.
            ShowCorrectionPanel();
            SetPanels(TAnsicht::Seiten);
            if (ED_Geht->isEnabled())
                ED_Geht->setFocus();
        }
        SetBarItemVisible(BB_Antrag, true);
        ShowNewRequests();
        // The wait is taken from the configuration at each sign-on; 0 seconds means no automatic
        // sign-off.
        m_waechter->Start(m_core->Konfiguration().AbmeldenSekunden);
    } else {
        setWindowTitle(QStringLiteral("Stechkonsole"));
        SetPanels(TAnsicht::Anmeldung);
        ED_Bediener->setFocus();
        SetBarItemVisible(BB_Antrag, false);
        m_waechter->Stop();
    }
    // Comes last in both branches, since whether the kiosk is locked depends on the sign-on state
    // just shown.
    m_tray->SetEnabled(!KioskLocked());
}

void TZTStechkonsole::BB_AntragClick()
{
    // A further window per press; the main window owns it, closing frees it.
    auto *antrag = new TZTAntrag(m_context, this);
    antrag->show();
    ShowNewRequests();  // the leader view has taken note of them
}

void TZTStechkonsole::ShowNewRequests()
{
    // The button's property holds what was last shown. A button without it reads as false, so a
    // first call with nothing pending returns early.
    const bool pending = m_core->NewRequestsPending();
    const QString notice = pending ? QString::fromUtf8(AntragText::NeueAntraege) : QString();
    // Leaving when nothing has changed also keeps the tray from showing the same balloon again.
    if (BB_Antrag->property("neueAntraege").toBool() == pending && BB_Antrag->toolTip() == notice)
        return;
    BB_Antrag->setProperty("neueAntraege", pending);
    BB_Antrag->setToolTip(notice);
    BB_Antrag->setStatusTip(notice);
    BB_Antrag->setStyleSheet(pending ? QStringLiteral("QToolButton { background: #ffd24d; font-weight: bold; }")
                                     : QString());
    m_tray->ShowNotice(notice);
}

void TZTStechkonsole::BT_AnmeldungClick()
{
    // With the sign-on panel open there is nobody to sign off.
    if (PN_Anmeldung->isVisible())
        return;
    SignOffOperator(TAbmeldung::Person);
}

void TZTStechkonsole::BT_InfoClick()
{
    // Switches between the pages and the bare bar. SetPanels shrinks the window for the bar by
    // itself, but going back to the pages needs the height set here.
    SetPanels(PG_Haupt->isVisible() ? TAnsicht::Leiste : TAnsicht::Seiten);
    if (PG_Haupt->isVisible())
        SetClientHeight(kSignedOnHeight);
}

void TZTStechkonsole::ShowCorrectionPanel()
{
    // The one panel is hidden before the other is shown, so the two do not claim height at the
    // same time; ShowStampingPanel keeps the same order.
    PN_Stechen->setVisible(false);
    PN_Korrektur->setVisible(true);
}

void TZTStechkonsole::ShowStampingPanel()
{
    PN_Korrektur->setVisible(false);
    PN_Stechen->setVisible(true);
}
