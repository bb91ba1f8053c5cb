// The terminal at the door: clocking with a badge at the sign-on panel, signing off an operator
// who left, and the full-screen display that only an operator may close.
#include "terminal/ui/ztstechkonsole.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "foundation/showmsg.h"
#include "leave/antragcore.h"
#include "leave/ui/ztantrag.h"
#include "terminal/ausweisstempel.h"

namespace {
constexpr int kAusweisAnzeigeMs = 3000;
constexpr int kEntwurfBreite = 616;  // the window's client area at design
constexpr int kEntwurfHoehe = 392;
} // namespace

void TZTStechkonsole::AusweisGelesen(const QString &nummer)
{
    // The reader's digits are no operator's entry.
    ED_Bediener->clear();
    ED_Passwort->clear();
    ED_Bediener->setFocus();
    const TAusweisAntwort antwort = m_ausweis->Stempeln(nummer);
    if (!antwort.Gebucht)
        PlaySound(TSound::Warning);
    ShowAusweisAntwort(antwort);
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
    if (!m_core->SignOffIdle())
        return;
    // The leave windows of the operator who left go too, what was being typed there unsaved.
    for (TZTAntrag *antrag : findChildren<TZTAntrag *>()) {
        antrag->Core()->CancelEdit();
        antrag->close();
    }
    ED_Text->clear();
    ED_KorrText->clear();
    ShowOperator();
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
