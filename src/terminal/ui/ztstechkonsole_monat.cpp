// The month page of the main window: the signed-on person's time sheet of a month with its chart,
// paged with arrows or the month picker; print, PDF and, for leaders, the payroll export.
#include "terminal/ui/ztstechkonsole.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/basisdef.h"
#include "foundation/named.h"
#include "foundation/showmsg.h"
#include "foundation/ui/dialoge.h"
#include "terminal/buchungsjournal.h"
#include "terminal/monatsdruck.h"
#include "terminal/monatsseite.h"
#include "terminal/ui/monatsblattmodel.h"
#include "terminal/ui/monatschartwidget.h"

namespace {

// A lower bound, not a fixed size: EnterMonthPage takes the larger of this and the current size,
// so a window of 1000 x 600 becomes 1000 x 640.
constexpr int kMonatBreite = 860;
constexpr int kMonatHoehe = 640;

// The parent owns the button. Text only, because the paging arrows are characters in the text and
// no icon is set.
QToolButton *knopf(const char *name, const QString &text, QWidget *parent)
{
    auto *b = Named(new QToolButton(parent), name);
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

}  // namespace

// Runs before ConnectMonthTab and EnterMonthPage, which use the page object and widgets made here,
// and needs m_core for its database. The page object and the table model belong to the window, the
// widgets to the tab.
void TZTStechkonsole::CreateMonthTab(QWidget *tab)
{
    m_monat = new TMonatsseite(m_context, m_core->Database(), this);
    auto *v = new QVBoxLayout(tab);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    auto *top = Named(new QGroupBox(tab), "PN_Monat");
    auto *h = new QHBoxLayout(top);
    h->setContentsMargins(8, 2, 8, 2);
    BT_MonatZurueck = knopf("BT_MonatZurueck", QStringLiteral("◀"), top);
    BT_MonatZurueck->setToolTip(QStringLiteral("Voriger Monat"));
    ED_Monat = Named(new QDateEdit(top), "ED_Monat");
    // Month names are German whatever the language of the system.
    ED_Monat->setLocale(QLocale(QLocale::German, QLocale::Germany));
    // The day is not displayed but is still part of the date; the code that reads the picker uses
    // year and month alone.
    ED_Monat->setDisplayFormat(QStringLiteral("MMMM yyyy"));
    ED_Monat->setCalendarPopup(true);
    ED_Monat->setMinimumWidth(130);
    BT_MonatVor = knopf("BT_MonatVor", QStringLiteral("▶"), top);
    BT_MonatVor->setToolTip(QStringLiteral("Nächster Monat"));
    BT_MonatDrucken = knopf("BT_MonatDrucken", QStringLiteral("Drucken…"), top);
    BT_MonatPdf = knopf("BT_MonatPdf", QStringLiteral("Als PDF speichern…"), top);
    ED_Gruppe = Named(new QComboBox(top), "ED_Gruppe");
    ED_Gruppe->setToolTip(QStringLiteral("Gruppe für den Lohnexport"));
    BT_Lohnexport = knopf("BT_Lohnexport", QStringLiteral("Lohnexport…"), top);
    h->addWidget(BT_MonatZurueck);
    h->addWidget(ED_Monat);
    h->addWidget(BT_MonatVor);
    h->addStretch(1);
    // The casts give the list one element type; from the different button and combo box pointers
    // none could be deduced.
    for (QWidget *w : {static_cast<QWidget *>(BT_MonatDrucken), static_cast<QWidget *>(BT_MonatPdf),
                       static_cast<QWidget *>(ED_Gruppe), static_cast<QWidget *>(BT_Lohnexport)})
        h->addWidget(w);
    v->addWidget(top);
    GR_MonatChart = Named(new TMonatsChartWidget(tab), "GR_MonatChart");
    GR_MonatChart->setFixedHeight(130);
    v->addWidget(GR_MonatChart);
    GR_Monat = Named(new QTableView(tab), "GR_Monat");
    m_monatModel = new TMonatsblattModel(this);
    GR_Monat->setModel(m_monatModel);
    GR_Monat->verticalHeader()->hide();
    GR_Monat->verticalHeader()->setDefaultSectionSize(18);
    GR_Monat->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GR_Monat->setSelectionBehavior(QAbstractItemView::SelectRows);
    GR_Monat->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call for the whole header, which sets the mode of every section and would
    // undo this one. It also needs the model set above, since the section has to exist.
    GR_Monat->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    v->addWidget(GR_Monat, 1);
    LB_MonatSumme = Named(new QLabel(tab), "LB_MonatSumme");
    LB_MonatSumme->setWordWrap(true);
    QFont f = LB_MonatSumme->font();
    f.setBold(true);
    LB_MonatSumme->setFont(f);
    v->addWidget(LB_MonatSumme);
    // Hidden until ShowMonth finds groups for the person.
    for (QWidget *w : {static_cast<QWidget *>(ED_Gruppe), static_cast<QWidget *>(BT_Lohnexport)})
        w->setVisible(false);
}

void TZTStechkonsole::ConnectMonthTab()
{
    connect(BT_MonatZurueck, &QToolButton::clicked, this, GuardedSlot([this] { m_monat->Page(-1); }));
    connect(BT_MonatVor, &QToolButton::clicked, this, GuardedSlot([this] { m_monat->Page(1); }));
    // dateChanged also comes when only the day differs. With March 2025 on show, picking 17 March
    // loads nothing, while 2 April asks for April 2025.
    connect(ED_Monat, &QDateEdit::dateChanged, this, GuardedSlot([this](QDate date) {
                if (date.year() != m_monat->Jahr() || date.month() != m_monat->Monat())
                    m_monat->Show(m_core->PersonalNr(), date.year(), date.month());
            }));
    connect(BT_MonatPdf, &QToolButton::clicked, this, GuardedSlot([this] { BT_MonatPdfClick(); }));
    connect(BT_MonatDrucken, &QToolButton::clicked, this, GuardedSlot([this] { BT_MonatDruckenClick(); }));
    connect(BT_Lohnexport, &QToolButton::clicked, this, GuardedSlot([this] { BT_LohnexportClick(); }));
    // Paging, picking and entering the page only ask for a month; the widgets are filled here,
    // once it is loaded.
    connect(m_monat, &TMonatsseite::Loaded, this, &TZTStechkonsole::ShowMonth);
}

void TZTStechkonsole::EnterMonthPage(bool entering)
{
    // The month needs more room than the stamping pages: the window grows while it shows.
    if (entering) {
        // An invalid size means that none is remembered. Entering again while the month shows must
        // not replace the remembered size with the enlarged one.
        if (!m_groesseVorMonat.isValid())
            m_groesseVorMonat = size();
        resize(std::max(width(), kMonatBreite), std::max(height(), kMonatHoehe));
        // Entering starts at the current month of whoever is signed on, not at the month last
        // paged to.
        const TDateTime heute = m_context.Date();
        m_monat->Show(m_core->PersonalNr(), YearOf(heute), MonthOf(heute));
    } else if (m_groesseVorMonat.isValid()) {
        // Back to the size before the month page: 700 x 480 grew to 860 x 640 and is 700 x 480
        // again, even if the user resized the window in between.
        resize(m_groesseVorMonat);
        // Invalid again, so the next entry takes a fresh size and a second leave changes nothing.
        m_groesseVorMonat = QSize();
    }
}

void TZTStechkonsole::ShowMonth()
{
    const TMonatsblatt &blatt = m_monat->Blatt();
    {
        // Setting the date would otherwise send dateChanged to the handler that asks for a month.
        // The block ends with this scope, so the user's own changes are heard again.
        const QSignalBlocker block(ED_Monat);
        ED_Monat->setDate(QDate(blatt.Jahr, blatt.Monat, 1));
    }
    m_monatModel->SetBlatt(blatt);
    GR_MonatChart->SetBlatt(blatt);
    LB_MonatSumme->setText(SummenText(blatt, m_monat->Urlaubsrest()));
    const QStringList &gruppen = m_monat->Gruppen();
    // Refilled only when the groups differ, because clearing the box would lose the leader's
    // choice at each paging. ClearMonthPage empties the list and the box together; they must stay
    // in step.
    if (gruppen != m_monatGruppen) {
        m_monatGruppen = gruppen;
        ED_Gruppe->clear();
        ED_Gruppe->addItems(gruppen);
    }
    ED_Gruppe->setVisible(!gruppen.isEmpty());
    BT_Lohnexport->setVisible(!gruppen.isEmpty());
}

void TZTStechkonsole::BT_MonatPdfClick()
{
    const TMonatsblatt &blatt = m_monat->Blatt();
    // The month is padded to two digits: person 17 in March 2025 gives Monatsblatt_17_2025-03.pdf.
    // The sheet is read only for this suggestion, before the dialog opens.
    const QString datei = AskFileToWrite(QStringLiteral("Als PDF speichern"),
                                      QStringLiteral("Monatsblatt_%1_%2-%3.pdf")
                                          .arg(blatt.PersonalNr)
                                          .arg(blatt.Jahr)
                                          .arg(blatt.Monat, 2, 10, QLatin1Char('0')),
                                      QStringLiteral("PDF (*.pdf)"));
    // Signing off cancels open dialogs; an empty name writes nothing.
    if (!datei.isEmpty())
        m_monat->SavePdf(datei);
}

void TZTStechkonsole::BT_MonatDruckenClick()
{
    // Set up before the dialog, which works on this same printer: A4 portrait is the starting
    // point, and the user's choices are in it when Print gets it.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
    QPrintDialog dialog(&printer, this);
    // A printer, not a file: files are chosen where they are checked.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A printer may still carry a file name despite the option above. Such a name must pass the
    // same folders and configuration file as those given to the save dialog.
    if (!printer.outputFileName().isEmpty() &&
        PathForbidden(printer.outputFileName(), ForbiddenFolders(), {m_configPath})) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Drucken"),
                QStringLiteral("Dort darf nichts gespeichert werden:\n%s"), {printer.outputFileName()});
        return;
    }
    m_monat->Print(printer);
}

QStringList TZTStechkonsole::ForbiddenFolders() const
{
    // The program's own folder and its kept bookings: nothing the user chooses lands there.
    return {BasisDef.GetVar(QStringLiteral("ExePath")), TBuchungsJournal::DefaultDirectory()};
}

// Shared by the PDF and the payroll export, so both pass the same forbidden places. Callers must
// expect an empty name.
QString TZTStechkonsole::AskFileToWrite(const QString &title, const QString &suggestion, const QString &filter)
{
    return AskSaveFileName(this, {title, suggestion, filter, ForbiddenFolders(), {m_configPath}});
}

void TZTStechkonsole::BT_LohnexportClick()
{
    // Copied before the dialog opens, so the group in the suggested name is also the one exported,
    // even if the box changes meanwhile.
    const QString gruppe = ED_Gruppe->currentText();
    const QString datei = AskFileToWrite(QStringLiteral("Lohnexport"),
                                      QStringLiteral("Lohnexport_%1_%2-%3.csv")
                                          .arg(gruppe)
                                          .arg(m_monat->Jahr())
                                          .arg(m_monat->Monat(), 2, 10, QLatin1Char('0')),
                                      QStringLiteral("CSV (*.csv)"));
    if (!datei.isEmpty())
        m_monat->ExportPayroll(gruppe, datei);
}
