// The fixed layout of the main window; every component carries its name as objectName.
#include "terminal/ui/ztstechkonsole.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/named.h"
#include "foundation/ui/sidetabbar.h"
#include "timedata/ui/tslookupcombo.h"

namespace {

// The font is copied from the new label, made bold and set back, so family and size stay those the
// label already had. Changing the copy alone would leave the label as it was.
QLabel *boldLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Bar buttons show a 16 x 16 standard icon beside their caption, drawn from the parent's style. An
// ampersand in the caption marks the Alt shortcut letter, so "&Details" answers to Alt+D.
QToolButton *barButton(const char *name, const QString &caption, QStyle::StandardPixmap icon, QWidget *parent)
{
    auto *b = Named(new QToolButton(parent), name);
    b->setText(caption);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(16, 16));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}

} // namespace

// Builds the window from top to bottom: command bar, sign-on panel, badge line, pages. The core
// must exist before this runs, since the stamping panel takes its lookup lists from it. The grids
// get no model here; ShowDayBookings and ShowBalances set one the first time they run.
void TZTStechkonsole::CreateLayout()
{
    setWindowTitle(QStringLiteral("StechKonsole"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    setFont(font);
    resize(616, 392);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Command bar
    PN_Haupt = Named(new QWidget(this), "PN_Haupt");
    auto *barLayout = new QHBoxLayout(PN_Haupt);
    barLayout->setContentsMargins(0, 0, 0, 0);
    // The command bar: one row of items, every item but the first starting a group.
    BM_Haupt = Named(new QFrame(PN_Haupt), "BM_Haupt");
    BM_Haupt->setFrameShape(QFrame::StyledPanel);
    auto *bar = new QHBoxLayout(BM_Haupt);
    bar->setContentsMargins(2, 1, 2, 1);
    bar->setSpacing(2);
    barLayout->addWidget(BM_Haupt);
    // The bar items are created as children of the window and move to BM_Haupt when the row's
    // layout takes them in.
    BT_Anmeldung = barButton("BT_Anmeldung", QStringLiteral("Bediener&wechsel"), QStyle::SP_BrowserReload, this);
    BT_Info = barButton("BT_Info", QStringLiteral("&Details"), QStyle::SP_FileDialogDetailedView, this);
    QFont barFont = font;
    barFont.setPixelSize(11);
    barFont.setBold(true);
    LB_Zeit = Named(new QLabel(this), "LB_Zeit");
    LB_Anzeige = Named(new QLabel(this), "LB_Anzeige");
    // With a fixed width the items to the right stay in place when these texts change length.
    for (QLabel *l : {LB_Zeit, LB_Anzeige}) {
        l->setFont(barFont);
        l->setFixedWidth(100);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    BB_Antrag = barButton("BB_Antrag", QStringLiteral("Anträge"), QStyle::SP_FileDialogContentsView, this);
    BT_Ende = barButton("BT_Ende", QStringLiteral("&Schließen"), QStyle::SP_DialogCloseButton, this);
    // The order of this list is the order on the bar.
    const QList<QWidget *> items = {BT_Anmeldung, BT_Info, LB_Zeit, LB_Anzeige, BB_Antrag, BT_Ende};
    // Six items give five separators. The first item gets none, so a lookup in m_barSeparators
    // yields null for it, which SetBarItemVisible allows for.
    for (int i = 0; i < items.size(); ++i) {
        if (i > 0) {
            auto *separator = new QFrame(BM_Haupt);
            separator->setFrameShape(QFrame::VLine);
            separator->setFrameShadow(QFrame::Sunken);
            bar->addWidget(separator);
            m_barSeparators.insert(items[i], separator);
        }
        bar->addWidget(items[i]);
    }
    // The stretch stands between the items and LB_Offline and so pushes that label to the right
    // edge. It is not in the item list and has no separator, so a plain setVisible is enough to
    // hide it.
    bar->addStretch(1);
    LB_Offline = Named(new QLabel(this), "LB_Offline");
    LB_Offline->setFont(barFont);
    LB_Offline->setStyleSheet(QStringLiteral("color: #b00000"));
    LB_Offline->setVisible(false);
    bar->addWidget(LB_Offline);
    // This has to come after the loop: the separators are found through m_barSeparators, and
    // hiding an item before its entry exists would leave its line standing on the bar. The casts
    // give the braced list one element type, as labels and tool buttons are mixed in it.
    for (QWidget *hidden : {static_cast<QWidget *>(LB_Zeit), static_cast<QWidget *>(LB_Anzeige),
                            static_cast<QWidget *>(BB_Antrag)})
        SetBarItemVisible(hidden, false);
    root->addWidget(PN_Haupt);

    // Sign-on panel
    PN_Anmeldung = Named(new QGroupBox(this), "PN_Anmeldung");
    PN_Anmeldung->setFixedHeight(65);
    auto *signOn = new QGridLayout(PN_Anmeldung);
    signOn->setContentsMargins(8, 4, 8, 4);
    signOn->addWidget(new QLabel(QStringLiteral("Bediener"), PN_Anmeldung), 0, 0);
    ED_Bediener = Named(new QLineEdit(PN_Anmeldung), "ED_Bediener");
    ED_Bediener->setMaxLength(5);
    signOn->addWidget(ED_Bediener, 0, 1);
    signOn->addWidget(new QLabel(QStringLiteral("Passwort"), PN_Anmeldung), 0, 2);
    ED_Passwort = Named(new QLineEdit(PN_Anmeldung), "ED_Passwort");
    ED_Passwort->setEchoMode(QLineEdit::Password);
    signOn->addWidget(ED_Passwort, 0, 3);
    BT_Anmelden = Named(new QPushButton(QStringLiteral("Anmelden"), PN_Anmeldung), "BT_Anmelden");
    BT_Anmelden->setAutoDefault(true);
    signOn->addWidget(BT_Anmelden, 0, 4);
    auto *hint = boldLabel(QStringLiteral("Bedienername und Passwort eingeben und auf Anmelden klicken"), PN_Anmeldung);
    hint->setObjectName(QStringLiteral("LB_AnmeldeHinweis"));
    signOn->addWidget(hint, 1, 0, 1, 5);
    root->addWidget(PN_Anmeldung);
    // While hidden, the label takes no room in the column, so the pages move up to the panel
    // above.
    LB_Ausweis = Named(new QLabel(this), "LB_Ausweis");
    LB_Ausweis->setAlignment(Qt::AlignCenter);
    LB_Ausweis->setWordWrap(true);
    LB_Ausweis->setMargin(8);
    LB_Ausweis->setVisible(false);
    root->addWidget(LB_Ausweis);
    // One start gives one timeout, and starting it again while it runs begins the interval afresh.
    // The interval is left open here.
    TI_Ausweis = Named(new QTimer(this), "TI_Ausweis");
    TI_Ausweis->setSingleShot(true);

    // Page control
    PG_Haupt = Named(new TsSideTabWidget(this), "PG_Haupt");
    // The pages are created without a parent; addTab hands them to the page control, which then
    // owns them.
    TS_Stechen = Named(new QWidget, "TS_Stechen");
    TS_Salden = Named(new QWidget, "TS_Salden");
    TS_Detail = Named(new QWidget, "TS_Detail");
    PG_Haupt->addTab(TS_Stechen, style()->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("&Stechen"));
    PG_Haupt->addTab(TS_Salden, style()->standardIcon(QStyle::SP_FileDialogInfoView), QStringLiteral("S&alden"));
    PG_Haupt->addTab(TS_Detail, style()->standardIcon(QStyle::SP_FileDialogListView), QStringLiteral("&Buchungen"));
    // Only the page control has a stretch factor, so it takes the height the rows above leave
    // over.
    root->addWidget(PG_Haupt, 1);

    // Both panels share this page. They must be created before they are added to the layout, and
    // the correction panel starts hidden, so the page opens with the stamping panel alone.
    auto *stechenLayout = new QVBoxLayout(TS_Stechen);
    stechenLayout->setContentsMargins(2, 2, 2, 2);
    CreateCorrectionPanel(TS_Stechen);
    CreateStampingPanel(TS_Stechen);
    stechenLayout->addWidget(PN_Korrektur);
    stechenLayout->addWidget(PN_Stechen);
    CreateBalancesTab(TS_Salden);
    CreateBookingsTab(TS_Detail);

    PG_Haupt->setCurrentWidget(TS_Stechen);
}

// Builds the group only; the caller places it in the page's layout.
void TZTStechkonsole::CreateStampingPanel(QWidget *tab)
{
    PN_Stechen = Named(new QGroupBox(tab), "PN_Stechen");
    auto *g = new QGridLayout(PN_Stechen);
    g->setContentsMargins(8, 4, 8, 4);
    g->setVerticalSpacing(4);
    ED_Zeitart = Named(new QComboBox(PN_Stechen), "ED_Zeitart");
    ED_Zeitart->setIconSize(QSize(18, 16));
    // Cost centre and cost unit: typed, or chosen from their lists; free text until the
    // configuration says whether only list entries count.
    const auto lookup = [this](const char *name, const TsTable &list, const char *key, const char *caption) {
        // The settings carry the address of the core's list, not a copy, so the argument must be a
        // table that lives on in the core and never a temporary. For ED_KST the list shows KSTNR
        // as "Kostenstelle" and BEZEICH1 as "Bezeichnung". The caption is read as UTF-8 because
        // "Kostenträger" has an umlaut.
        TsLookupSettings settings;
        settings.ListSource = &list;
        settings.KeyField = QString::fromLatin1(key);
        settings.ListColumns = {{settings.KeyField, QString::fromUtf8(caption)},
                                {QStringLiteral("BEZEICH1"), QStringLiteral("Bezeichnung")}};
        settings.DropDownWidth = 400;
        auto *combo = Named(new TsLookupCombo(settings, PN_Stechen), name);
        combo->SetEditableList(false, 12);
        return combo;
    };
    ED_KST = lookup("ED_KST", m_core->CostCentres(), "KSTNR", "Kostenstelle");
    ED_Ktr = lookup("ED_Ktr", m_core->CostUnits(), "KTRNR", "Kostenträger");
    ED_Text = Named(new QLineEdit(PN_Stechen), "ED_Text");
    // The same limit of 100 characters holds for the reason in the correction panel and for the
    // TEXT editor of the bookings grid; change them together.
    ED_Text->setMaxLength(100);
    g->addWidget(new QLabel(QStringLiteral("Zeitart"), PN_Stechen), 0, 0);
    g->addWidget(ED_Zeitart, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Kostenstelle"), PN_Stechen), 0, 2);
    g->addWidget(ED_KST, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Text"), PN_Stechen), 1, 0);
    g->addWidget(ED_Text, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Kostenträger"), PN_Stechen), 1, 2);
    g->addWidget(ED_Ktr, 1, 3);
    BT_Beginn = Named(new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("Beginn"), PN_Stechen),
                      "BT_Beginn");
    // The caption is "Ende", but this is the clock-out button; BT_Ende is the "Schließen" button
    // on the command bar.
    BT_Geht = Named(new QPushButton(style()->standardIcon(QStyle::SP_MediaStop), QStringLiteral("Ende"), PN_Stechen),
                    "BT_Geht");
    for (QPushButton *b : {BT_Beginn, BT_Geht}) {
        b->setAutoDefault(true);
        b->setMinimumHeight(30);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BT_Beginn);
    buttons->addWidget(BT_Geht);
    g->addLayout(buttons, 2, 0, 1, 4);
    LB_AktStand = Named(boldLabel(QStringLiteral("Aktueller Stand:"), PN_Stechen), "LB_AktStand");
    LB_AktStand->setWordWrap(true);
    g->addWidget(LB_AktStand, 3, 0, 1, 4);
    // The two field columns share the spare width equally. Row 4 is empty and takes the spare
    // height, which keeps the rows above close together.
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    g->setRowStretch(4, 1);
    // The order follows the rows as seen, with Text before Ktr, although ED_Ktr is created before
    // ED_Text. Each call continues from the widget the last one ended on, so the calls must stay
    // in this sequence.
    setTabOrder(ED_Zeitart, ED_KST);
    setTabOrder(ED_KST, ED_Text);
    setTabOrder(ED_Text, ED_Ktr);
    setTabOrder(ED_Ktr, BT_Beginn);
    setTabOrder(BT_Beginn, BT_Geht);
}

void TZTStechkonsole::CreateCorrectionPanel(QWidget *tab)
{
    PN_Korrektur = Named(new QGroupBox(tab), "PN_Korrektur");
    // Hidden explicitly, so the panel stays away when its page is shown, until it is made visible
    // itself.
    PN_Korrektur->setVisible(false);
    auto *g = new QGridLayout(PN_Korrektur);
    g->setContentsMargins(8, 4, 8, 4);
    g->setVerticalSpacing(4);
    LB_KorrStand = Named(boldLabel(QString(), PN_Korrektur), "LB_KorrStand");
    LB_KorrStand->setWordWrap(true);
    g->addWidget(LB_KorrStand, 0, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("Letzte Kommt"), PN_Korrektur), 1, 0);
    ED_Kommt = Named(new QLineEdit(PN_Korrektur), "ED_Kommt");
    // Disabled: it displays the last clock-in and takes no input.
    ED_Kommt->setEnabled(false);
    g->addWidget(ED_Kommt, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Geht"), PN_Korrektur), 1, 2);
    // The validator accepts "7:30:00" and refuses the second digit of "24". A partial "21:00" may
    // stand in the field, but the line edit does not report it as finished editing, which is why
    // BT_KorrBuchungClick calls ValidateGeht again.
    ED_Geht = Named(new QLineEdit(PN_Korrektur), "ED_Geht");
    // (0?\d | 1\d | 2[0-3]) : [0-5]\d : [0-5]\d, typed step by step
    ED_Geht->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("(0?\\d|1\\d|2[0-3]):[0-5]\\d:[0-5]\\d")), ED_Geht));
    g->addWidget(ED_Geht, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Begründung"), PN_Korrektur), 2, 0);
    ED_KorrText = Named(new QLineEdit(PN_Korrektur), "ED_KorrText");
    ED_KorrText->setMaxLength(100);
    // The reason spans columns 1 and 2, leaving column 3 for the button.
    g->addWidget(ED_KorrText, 2, 1, 1, 2);
    BT_KorrBuchung = Named(new QPushButton(QStringLiteral("Buchen"), PN_Korrektur), "BT_KorrBuchung");
    BT_KorrBuchung->setAutoDefault(true);
    g->addWidget(BT_KorrBuchung, 2, 3);
    auto *hint = boldLabel(QStringLiteral("Sie haben vergessen GEHT zu Buchen. Bitte korrigieren und begründen"),
                           PN_Korrektur);
    hint->setObjectName(QStringLiteral("LB_KorrHinweis"));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: red"));
    g->addWidget(hint, 3, 0, 1, 4);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    g->setRowStretch(4, 1);
}

void TZTStechkonsole::CreateBookingsTab(QWidget *tab)
{
    auto *v = new QVBoxLayout(tab);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    auto *top = Named(new QGroupBox(tab), "PN_Tagesdatum");
    top->setFixedHeight(33);
    auto *h = new QHBoxLayout(top);
    h->setContentsMargins(8, 2, 8, 2);
    h->addWidget(new QLabel(QStringLiteral("Tagesdatum"), top));
    // No date is set here. PageChanging sets it with the signals blocked and loads the day's
    // bookings itself.
    ED_Tagesdatum = Named(new QDateEdit(top), "ED_Tagesdatum");
    ED_Tagesdatum->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    ED_Tagesdatum->setCalendarPopup(true);
    h->addWidget(ED_Tagesdatum);
    h->addStretch(1);
    v->addWidget(top);
    // Grid and footer share a container without spacing, so the total sits directly below the grid
    // and does not scroll with the rows.
    GR_Anzeige = Named(new QWidget(tab), "GR_Anzeige");
    auto *gv = new QVBoxLayout(GR_Anzeige);
    gv->setContentsMargins(0, 0, 0, 0);
    gv->setSpacing(0);
    GR_VBuch = Named(new QTableView(GR_Anzeige), "GR_VBuch");
    GR_VBuch->verticalHeader()->hide();
    // The last column, TEXT, fills what the others leave. ShowDayBookings gives the first six 470
    // pixels in all, and the 150 it sets for TEXT gives way to the stretch.
    GR_VBuch->horizontalHeader()->setStretchLastSection(true);
    // Single cells are selected because the grid is edited cell by cell; FocusCorrectionText makes
    // the TEXT cell of the current row the current one.
    GR_VBuch->setSelectionBehavior(QAbstractItemView::SelectItems);
    GR_VBuch->setSelectionMode(QAbstractItemView::SingleSelection);
    gv->addWidget(GR_VBuch, 1);
    LB_BuchSumme = Named(new QLabel(GR_Anzeige), "LB_BuchSumme");
    LB_BuchSumme->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LB_BuchSumme->setFrameShape(QFrame::StyledPanel);
    gv->addWidget(LB_BuchSumme);
    v->addWidget(GR_Anzeige, 1);
}

void TZTStechkonsole::CreateBalancesTab(QWidget *tab)
{
    auto *v = new QVBoxLayout(tab);
    v->setContentsMargins(2, 2, 2, 2);
    GR_Salden = Named(new QWidget(tab), "GR_Salden");
    auto *gv = new QVBoxLayout(GR_Salden);
    gv->setContentsMargins(0, 0, 0, 0);
    GR_VSalden = Named(new QTableView(GR_Salden), "GR_VSalden");
    GR_VSalden->verticalHeader()->hide();
    // Both columns share the full width equally, so the column table gives no widths for this grid
    // and ShowBalances sets none.
    GR_VSalden->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    GR_VSalden->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GR_VSalden->setSelectionBehavior(QAbstractItemView::SelectRows);
    gv->addWidget(GR_VSalden);
    v->addWidget(GR_Salden);
}

// Shows or hides a bar item together with the line before it. Items that have a separator should
// be switched through here, as calling setVisible on the item alone would leave its line behind.
// For an item without a separator the lookup gives null and only the item changes.
void TZTStechkonsole::SetBarItemVisible(QWidget *item, bool visible)
{
    item->setVisible(visible);
    if (QWidget *separator = m_barSeparators.value(item))
        separator->setVisible(visible);
}
