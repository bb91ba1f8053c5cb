// The terminal at the door: clocking with a badge at the sign-on panel, signing off an operator
// who left (or was left), and the full-screen display that only an operator may close.
#include "terminal/ui/ztstechkonsole.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "foundation/converters.h"
#include "foundation/showmsg.h"
#include "foundation/ui/dialoge.h"
#include "leave/antragcore.h"
#include "leave/ui/ztantrag.h"
#include "terminal/ausweisstempel.h"
#include "terminal/monatsseite.h"
#include "terminal/ui/monatsblattmodel.h"
#include "terminal/ui/monatschartwidget.h"
#include "terminal/ui/ttray.h"

namespace {
constexpr int kAusweisAnzeigeMs = 3000;
constexpr qsizetype kAusweiseUnterwegs = 3;  // badges read and not answered yet
constexpr int kEntwurfBreite = 616;  // the window's client area at design
constexpr int kEntwurfHoehe = 392;
} // namespace

void TZTStechkonsole::AusweisGelesen(const QString &nummer)
{
    // The reader's digits are no operator's entry.
    ED_Bediener->clear();
    ED_Passwort->clear();
    ED_Bediener->setFocus();
    // While the answer to an unknown badge waits, no badge is read, and no more than a few wait
    // for their answers: guessing takes its time.
    if (!m_ausweisBremse.Bereit(m_tastenUhr.elapsed()) || m_ausweisNummern.size() >= kAusweiseUnterwegs)
        return;
    m_ausweisNummern.append(nummer);
    m_ausweis->Stempeln(nummer);
}

void TZTStechkonsole::AusweisBeantwortet(const TAusweisAntwort &antwort)
{
    // Answered in the order read.
    const QString nummer = m_ausweisNummern.isEmpty() ? QString() : m_ausweisNummern.takeFirst();
    const bool unbekannt = !antwort.Gebucht && !nummer.isEmpty() && antwort.Unbekannt;
    const qint64 warten = unbekannt ? m_ausweisBremse.Unbekannt(m_tastenUhr.elapsed()) : 0;
    if (warten <= 0) {
        if (!antwort.Gebucht)
            PlaySound(TSound::Warning);
        ShowAusweisAntwort(antwort);
        return;
    }
    ShowAusweisAntwort({false, QStringLiteral("Bitte warten …"), {}});
    TI_Ausweis->stop();  // shown until the answer
    QTimer::singleShot(int(warten), this, [this, antwort] {
        if (!PN_Anmeldung->isVisible())
            return;  // somebody signed on meanwhile
        PlaySound(TSound::Warning);
        ShowAusweisAntwort(antwort);
    });
}

void TZTStechkonsole::ShowAusweisAntwort(const TAusweisAntwort &antwort)
{
    // Large, to be read in passing; the next badge is read while it shows.
    QFont f = font();
    f.setPixelSize(font().pixelSize() * 2);
    f.setBold(true);
    LB_Ausweis->setFont(f);
    LB_Ausweis->setStyleSheet(antwort.Gebucht ? QStringLiteral("color: #006400") : QStringLiteral("color: #b00000"));
    m_ausweisText = antwort.Text;
    m_ausweisGuid = antwort.Guid;
    const QList<TBuchungsJournal::Entry> kept =
        m_core->Journal() && !m_ausweisGuid.isEmpty() ? m_core->Journal()->Entries() : QList<TBuchungsJournal::Entry>();
    const bool unterwegs = std::any_of(kept.cbegin(), kept.cend(),
                                       [&](const TBuchungsJournal::Entry &e) { return e.Guid == m_ausweisGuid; });
    LB_Ausweis->setText(unterwegs ? m_ausweisText + QStringLiteral("\n(wird gebucht)") : m_ausweisText);
    LB_Ausweis->setVisible(true);
    if (PN_Anmeldung->isVisible())
        SetPanels(TAnsicht::Anmeldung);
    TI_Ausweis->start(kAusweisAnzeigeMs);
}

void TZTStechkonsole::AusweisGebucht(const QString &guid)
{
    if (guid.isEmpty() || guid != m_ausweisGuid)
        return;
    m_ausweisGuid.clear();
    if (LB_Ausweis->isVisible())
        LB_Ausweis->setText(m_ausweisText);
}

void TZTStechkonsole::HideAusweisAntwort()
{
    m_ausweisGuid.clear();
    LB_Ausweis->setVisible(false);
    LB_Ausweis->clear();
    if (PN_Anmeldung->isVisible())
        SetPanels(TAnsicht::Anmeldung);
}

void TZTStechkonsole::IdleSignOff()
{
    if (m_core->PersonalNr() == 0)
        return;
    SignOffOperator(TAbmeldung::Ruhe);
}

void TZTStechkonsole::SignOffOperator(TAbmeldung art)
{
    // Open dialogs answer "cancel" first: a file chosen for the one who left is never written.
    const QList<QPointer<QDialog>> answered = CancelOpenDialogs();
    if (art == TAbmeldung::Person)
        m_core->PostCorrection();  // as closing would; what cannot be posted goes with the sign-off
    if (art == TAbmeldung::Ruhe)
        m_core->SignOffIdle();  // half typed is not meant: not sent
    else
        m_core->SignOff();
    ClearMonthPage();
    ED_Text->clear();
    ED_KorrText->clear();
    ED_Bediener->clear();
    ED_Passwort->clear();
    CloseLeaveWindows(art, answered);
    ShowOperator();
    if (m_kiosk)
        ShowKiosk();
}

void TZTStechkonsole::CloseLeaveWindows(TAbmeldung art, const QList<QPointer<QDialog>> &answered)
{
    QList<QPointer<TZTAntrag>> antraege;
    for (TZTAntrag *antrag : findChildren<TZTAntrag *>()) {
        antraege.append(antrag);
        antrag->hide();  // out of sight at once, whatever it is in the middle of
    }
    if (antraege.isEmpty())
        return;
    const auto close = [this, art, antraege] {
        for (const QPointer<TZTAntrag> &antrag : antraege) {
            if (!antrag)
                continue;
            if (art == TAbmeldung::Ruhe) {
                antrag->Core()->CancelEdit();
                antrag->close();
                continue;
            }
            // The window's own close posts what is being edited; when that is refused (told by
            // then), the edit is named and dropped: the window goes with its operator.
            const TFocusedRequest r = antrag->Core()->FocusedRequest();
            if (antrag->close())
                continue;
            ShowMsg(QStringLiteral("!"), QStringLiteral("Abmelden"),
                    QStringLiteral("Die Änderung am Antrag %s vom %s bis %s wurde nicht gespeichert und ist verworfen."),
                    {r.Zeitart, DateToStr(r.Von), DateToStr(r.Bis)});
            if (antrag) {
                antrag->Core()->CancelEdit();
                antrag->close();
            }
        }
    };
    // A dialog just answered may belong to a leave window whose handler waits in it: the window
    // closes once that handler is through (no dialog up, the answered ones gone), never from inside
    // it. A dialog that is only hidden, never destroyed, is not waited for long.
    const auto answeredAlive = [answered] {
        return std::any_of(answered.begin(), answered.end(), [](const QPointer<QDialog> &d) { return !d.isNull(); });
    };
    if (QApplication::activeModalWidget() == nullptr && !answeredAlive()) {
        close();
        return;
    }
    auto *warten = new QTimer(this);
    warten->setInterval(20);
    auto tries = std::make_shared<int>(0);
    connect(warten, &QTimer::timeout, this, GuardedSlot([warten, tries, answeredAlive, close] {
                if (QApplication::activeModalWidget() != nullptr || (++*tries < 100 && answeredAlive()))
                    return;
                warten->deleteLater();
                close();
            }));
    warten->start();
}

void TZTStechkonsole::ClearMonthPage()
{
    // The leader's groups are the leader's: the next operator's are read anew.
    m_monat->Clear();
    m_monatModel->SetBlatt(TMonatsblatt());
    GR_MonatChart->SetBlatt(TMonatsblatt());
    LB_MonatSumme->clear();
    m_monatGruppen.clear();
    ED_Gruppe->clear();
    ED_Gruppe->setVisible(false);
    BT_Lohnexport->setVisible(false);
}

bool TZTStechkonsole::KioskLocked() const
{
    return m_kiosk && m_core->PersonalNr() == 0;
}

void TZTStechkonsole::ShowKiosk()
{
    showFullScreen();
    raise();
    activateWindow();
}

void TZTStechkonsole::changeEvent(QEvent *event)
{
    // Nobody signed on at the full-screen terminal: it stays in front, whatever minimised it.
    if (event->type() == QEvent::WindowStateChange && KioskLocked() && isMinimized())
        QTimer::singleShot(0, this, [this] {
            if (KioskLocked())
                ShowKiosk();
        });
    TsForm::changeEvent(event);
}

void TZTStechkonsole::EnterKiosk()
{
    m_kiosk = true;
    // Text and buttons grow with the screen, from the size the window was drawn for.
    const QScreen *s = screen();
    const double faktor =
        s ? std::max(1.0, std::min(double(s->geometry().height()) / kEntwurfHoehe,
                                   double(s->geometry().width()) / kEntwurfBreite))
          : 1.0;
    const auto scaled = [faktor](int size) { return int(size * faktor + 0.5); };
    const auto scaleFont = [&](QWidget *w) {
        QFont f = w->font();
        f.setPixelSize(scaled(f.pixelSize()));
        w->setFont(f);
    };
    // Controls with a font of their own (bold labels, the bar's labels) first, then the rest.
    for (QWidget *w : findChildren<QWidget *>()) {
        if (w->testAttribute(Qt::WA_SetFont))
            scaleFont(w);
    }
    scaleFont(this);
    PN_Anmeldung->setFixedHeight(scaled(PN_Anmeldung->height()));
    for (QLabel *l : {LB_Zeit, LB_Anzeige})
        l->setFixedWidth(scaled(l->width()));
    for (QToolButton *b : findChildren<QToolButton *>())
        b->setIconSize(b->iconSize() * faktor);
    // Below the sign-on panel the screen stays empty, not the command bar stretched.
    if (auto *root = qobject_cast<QBoxLayout *>(layout()))
        root->addStretch(0);
    showFullScreen();
}

bool TZTStechkonsole::KioskRefusesClose()
{
    if (!m_kiosk || m_core->PersonalNr() != 0)
        return false;
    ShowMsg(QStringLiteral("!"), QStringLiteral("Stechkonsole"),
            QStringLiteral("Zum Schließen bitte zuerst mit Bediener und Passwort anmelden."));
    return true;
}

void TZTStechkonsole::closeEvent(QCloseEvent *event)
{
    // The window manager's close (a key, the title bar) counts as the user's; the program's own
    // end (signals, the session) always closes.
    if (event->spontaneous() && KioskRefusesClose()) {
        event->ignore();
        return;
    }
    TsForm::closeEvent(event);
}
