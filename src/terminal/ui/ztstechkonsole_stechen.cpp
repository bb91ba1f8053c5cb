// Stamping page and status of the main window: time types, "Beginn", "Ende", the current state,
// the kept bookings and the running status.
#include "terminal/ui/ztstechkonsole.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include "foundation/converters.h"
#include "foundation/showmsg.h"
#include "terminal/ui/ttray.h"
#include "timedata/ui/tslookupcombo.h"
#include "timedata/zttools.h"

void TZTStechkonsole::FillTimeTypes()
{
    ED_Zeitart->clear();
    const QList<QPixmap> noIcons;
    const QList<QPixmap> &icons = m_context.Tools ? m_context.Tools->IL_Zeitarten : noIcons;
    // A Grafik outside the icon list, or a missing Tools, gives an entry without a picture instead
    // of a read past the end. The Zeitart goes in as item data, where ShowState and BT_BeginnClick
    // look for it.
    for (const TStechZeitart &z : m_core->TimeTypes())
        ED_Zeitart->addItem(z.Grafik >= 0 && z.Grafik < icons.size() ? QIcon(icons[z.Grafik]) : QIcon(), z.Bezeichnung,
                            z.Zeitart);
    // Adding to an empty combo box selects its first entry; this takes that back, so no time type
    // counts as chosen.
    ED_Zeitart->setCurrentIndex(-1);
}

void TZTStechkonsole::ShowState()
{
    const TAktuellerStand &stand = m_core->CurrentState();
    LB_AktStand->setText(stand.LabelText);
    // The match ignores case. A time type not in the list gives -1, which leaves the box without a
    // selection.
    const int index = ED_Zeitart->findData(stand.ZeitartAuswahl, Qt::UserRole, Qt::MatchFixedString);
    ED_Zeitart->setCurrentIndex(index);
    // Cost centre 0 means none and shows as an empty field.
    ED_KST->setEditText(ToInt(stand.Kostenstelle) != 0 ? QString::number(ToInt(stand.Kostenstelle)) : QString());
    ED_Ktr->setEditText(stand.Kostentraeger);
    if (stand.VergessenesGehen) {
        LB_KorrStand->setText(LB_AktStand->text());
        ED_Kommt->setText(DateToStr(stand.Bis) + QLatin1Char(' ') + TimeToStr(stand.Bis));
        ED_Geht->setText(TimeToStr(stand.Bis));
    } else if (PG_Haupt->currentWidget() == TS_Stechen && ED_Zeitart->isVisible() && ED_Zeitart->isEnabled()) {
        ED_Zeitart->setFocus();
    }
}

void TZTStechkonsole::Focus(TZTStechkonsoleCore::TFeld field)
{
    using F = TZTStechkonsoleCore::TFeld;
    // A field not listed here gives nullptr, and the focus stays where it is.
    QWidget *target = field == F::Bediener         ? static_cast<QWidget *>(ED_Bediener)
                      : field == F::Zeitart        ? static_cast<QWidget *>(ED_Zeitart)
                      : field == F::Kostenstelle   ? static_cast<QWidget *>(ED_KST)
                      : field == F::Kostentraeger  ? static_cast<QWidget *>(ED_Ktr)
                                                   : nullptr;
    if (target)
        target->setFocus();
}

void TZTStechkonsole::BT_BeginnClick()
{
    // Without a selection an empty time type goes to Beginn, whose answer names the field that
    // gets the focus.
    const QString zeitart = ED_Zeitart->currentIndex() < 0 ? QString() : ED_Zeitart->currentData().toString();
    Focus(m_core->Beginn(zeitart, ED_Text->text(), ED_KST->currentText(), ED_Ktr->currentText()));
}

void TZTStechkonsole::BT_GehtClick()
{
    m_core->Ende();
}

void TZTStechkonsole::ShowPendingBookings(int pending)
{
    const QString text = OfflineStatusText(pending);
    LB_Offline->setText(text);
    // With nothing pending the label disappears, and an empty text leaves just the program's name
    // in the tray.
    LB_Offline->setVisible(pending > 0);
    m_tray->SetToolTip(text.isEmpty() ? QStringLiteral("Stechkonsole") : QStringLiteral("Stechkonsole – ") + text);
}

// ---- Status display -----------------------------------------------------------------------

void TZTStechkonsole::ShowStatus(const TStatusAnzeige &status)
{
    LB_Zeit->setText(status.Zeit);
    LB_Anzeige->setText(status.Anzeige);
}
