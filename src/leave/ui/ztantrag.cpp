/*
 * Builds the window for leave requests and connects its widgets to m_core, which carries out the
 * actions and supplies the data. Clicks and edits go to the core; its signals and those of its
 * datasets bring the widgets up to date through ViewChanged, StateChanged and ShowRecord. The
 * calendar pages belong to m_seiten, and SyncPages hands them the focused request before they
 * load, repaint or calculate. The request list and the dataset follow each other's current row,
 * with m_selecting stopping the echo.
 */
#include "ztantrag.h"

#include "dataaccess/tsdatabase.h"
#include "foundation/named.h"
#include "leave/ui/monatskalenderseiten.h"
#include "leave/ui/recordbinding.h"
#include "timedata/zttools.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include "dataaccess/tstable.h"
#include "dataaccess/datasetmodel.h"
#include "dataaccess/groupingproxymodel.h"
#include "foundation/showmsg.h"
#include "timedata/ui/mousewheel.h"
#include "timedata/ui/repositoryitems.h"
#include "timedata/ui/tsdateedit.h"
#include "timedata/ui/tslookupcombo.h"

namespace {

// Columns of the request list, in model order: the visible ones first, so that group rows
// show their text in the first visible column.
enum ListColumn { lcZeitart, lcDatum, lcPersonalNr, lcStatus, lcGruppe, lcGuid };

QToolButton *BarButton(const char *name, const QString &text, QWidget *parent)
{
    auto *b = Named(new QToolButton(parent), name);
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    return b;
}

// The box is not editable, so no text can be typed, but an entry can still be chosen unless the
// caller disables it.
QComboBox *ReadOnlyCombo(const char *name, const QStringList &items, QWidget *parent)
{
    auto *c = Named(new QComboBox(parent), name);
    c->addItems(items);
    return c;
}

}  // namespace

// The order of the steps counts. ConnectSignals needs the widgets made by CreateLayout, and
// CreatePages fills the containers made there. FormCreate comes after all three, so any signal it
// causes finds its slots connected.
TZTAntrag::TZTAntrag(const TZTContext &context, QWidget *parent)
    : TsForm(parent), m_core(new TZTAntragCore(TZTAntragContext{context, {}, {}}, this)), m_tools(context.Tools)
{
    setObjectName(QStringLiteral("TZTAntrag"));
    CreateLayout();
    ConnectSignals();
    CreatePages(context);
    Guarded([this] { m_core->FormCreate(); });
    // Called directly, so the window shows the core's state even when FormCreate failed or
    // signalled nothing.
    ViewChanged();
    ShowRecord();
    resize(1100, 720);
}

// Creates the calendar pages and wires them to the core in both directions. Without a database
// neither happens: m_seiten is not created, and since the signals that lead to SyncPages are
// connected only here, nothing reaches for it later.
void TZTAntrag::CreatePages(const TZTContext &context)
{
    TsDatabase *db = m_core->Database();
    if (!db)
        return;
    m_seiten = new TAntragKalenderSeiten(*db, TS_Einzelansicht, TS_Gruppenansicht, m_infoContainer, this);
    if (context.Tools) {
        if (context.Tools->TM_Zeitart->Active())
            m_seiten->SetTimeTypes(*context.Tools->TM_Zeitart);
        m_seiten->SetDayColours({context.Tools->ST_Samstag.Color, context.Tools->ST_Sonntag.Color,
                                 context.Tools->ST_Feiertag.Color});
    }
    m_seiten->SetAnzeigedatum(TE_Anzeigedatum);
    TZTAntragCore *core = m_core;
    m_seiten->Daten().Heute = [core] { return core->Today(); };
    // A load is refused while the core is busy or its request list is closed, because the pages
    // would then work on a request that is not settled.
    m_seiten->SetCanLoad([core] { return !core->Busy() && core->Antraege().Active(); });
    // One run of the check procedure per reload: the core's check serves the pages too. A reload
    // of the core's has just run it; one of the pages' own (another group) runs it here.
    m_seiten->Daten().CheckLaden = [this](TsDatabase &, const TKalenderAntrag &, TDateTime) {
        if (!m_checkFresh)
            m_core->ReloadCheck();
        return CheckFromDataSet(m_core->Check());
    };
    // The pages have already changed their own copy of the dates. SetSpan hands these to the core,
    // and SyncPages then replaces the copy with the core's request.
    connect(m_seiten, &TAntragKalenderSeiten::DatesChanged, this, GuardedSlot([this](TDateTime von, TDateTime bis) {
                m_core->SetSpan(von, bis);
                SyncPages();  // the span rule may have moved the other date
            }));
    connect(m_core, &TZTAntragCore::CheckReloaded, this, [this] {
        SyncPages();
        // Set while the pages load, so that CheckLaden takes the check just read. Without it
        // CheckLaden would call ReloadCheck again from within the signal that reports a reload.
        m_checkFresh = true;
        // Clears the flag even when a load throws; left on, it would make a later load of the
        // pages' own use an old check.
        auto done = qScopeGuard([this] { m_checkFresh = false; });
        // Only the page in front is loaded; the status page needs no load from m_seiten.
        if (m_core->CurrentPage() == TZTAntragCore::Page::Einzelansicht) {
            m_seiten->LoadMonths();
            m_seiten->RepaintMonths();
        } else if (m_core->CurrentPage() == TZTAntragCore::Page::Gruppenansicht) {
            m_seiten->LoadGroupView();
        }
    });
    connect(m_core, &TZTAntragCore::FocusedRequestChanged, this, [this] {
        // Must come before CalcEntitlement, which works on the request last handed over. If that
        // corrects the dates, DatesChanged takes them back to the core.
        SyncPages();
        m_seiten->CalcEntitlement();
    });
    // The months stay as loaded here; painting again is enough, as the day cells read the request
    // while they are drawn.
    connect(m_core, &TZTAntragCore::CalendarChanged, this, [this] {
        SyncPages();
        m_seiten->RepaintMonths();
    });
    connect(m_core, &TZTAntragCore::ViewSwitched, this, [this] {
        SyncPages();
        m_seiten->ClearViews();
    });
}

// The pages work on the request under the list's focus, in the view in force.
void TZTAntrag::SyncPages()
{
    // The mode decides on input as well as display: TMonatskalender lets the mouse set dates only
    // in Mitarbeiter, so a view that is neither of the two leaves its calendar unchangeable.
    const TKalenderModus modus = m_core->View() == TAntragView::Mitarbeiter    ? TKalenderModus::Mitarbeiter
                                 : m_core->View() == TAntragView::Vorgesetzter ? TKalenderModus::Vorgesetzter
                                                                                : TKalenderModus::Keiner;
    m_seiten->SetRequest(m_core->FocusedRequest(), modus, m_core->Editing());
}

TZTAntrag::~TZTAntrag()
{
    // The models go before the views: nothing may reach the list while it is torn down.
    disconnect(m_listProxy, nullptr, this, nullptr);
    // Taking the source away can reset the proxy, and modelReset leads to ListReset, which works
    // on the tree. That is why the disconnect stands before this call.
    m_listProxy->SetSourceModel(nullptr);
}

QWidget *TZTAntrag::PageContainer(TZTAntragCore::Page page) const
{
    switch (page) {
    case TZTAntragCore::Page::Einzelansicht:
        return TS_Einzelansicht;
    case TZTAntragCore::Page::Gruppenansicht:
        return TS_Gruppenansicht;
    case TZTAntragCore::Page::StatusJeGruppe:
        return TS_Status;
    }
    // Reached only by a value that is none of the three pages, which a cast from a tab index can
    // produce.
    return nullptr;
}

// Builds the widgets and puts the list and status models on the core's datasets, so m_core must
// exist by now. The single and group pages and m_infoContainer get only an empty layout here;
// CreatePages fills them.
void TZTAntrag::CreateLayout()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);

    // Toolbar
    auto *bar = Named(new QWidget(this), "BM_Antrag");
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    B_AddHaupt = BarButton("B_AddHaupt", QStringLiteral("Neuen Hauptsatz"), bar);
    // The shortcut belongs to the button, so it does nothing while ViewChanged keeps the button
    // disabled.
    B_AddHaupt->setShortcut(QKeySequence(Qt::Key_Insert));
    BT_Delete = BarButton("BT_Delete", QStringLiteral("Satz Löschen"), bar);
    BT_OK = BarButton("BT_OK", QStringLiteral("Speichern"), bar);
    BT_OK->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    BT_Cancel = BarButton("BT_Cancel", QStringLiteral("Datensatz reffreschen"), bar);
    BS_Ansicht = BarButton("BS_Ansicht", QStringLiteral("Ansicht"), bar);
    BS_Ansicht->setPopupMode(QToolButton::InstantPopup);
    auto *ansicht = new QMenu(BS_Ansicht);
    BB_Mitarbeiter = Named(ansicht->addAction(QStringLiteral("Als Mitarbeiter")), "BB_Mitarbeiter");
    BB_Vorgesetzter = Named(ansicht->addAction(QStringLiteral("Als Gruppenleiter / Stellvertreter")), "BB_Vorgesetzter");
    BB_Mitarbeiter->setCheckable(true);
    BB_Vorgesetzter->setCheckable(true);
    BS_Ansicht->setMenu(ansicht);
    BB_Abgeben = BarButton("BB_Abgeben", QStringLiteral("Abgeben"), bar);
    BB_Zurueckziehen = BarButton("BB_Zurueckziehen", QStringLiteral("Zurückziehen"), bar);
    BB_Abgelehnt = BarButton("BB_Abgelehnt", QStringLiteral("Ablehnen"), bar);
    BB_Genehmigen = BarButton("BB_Genehmigen", QStringLiteral("Genehmigen"), bar);
    BT_Exit = BarButton("BT_Exit", QStringLiteral("&Schließen"), bar);
    for (QWidget *w : {static_cast<QWidget *>(B_AddHaupt), static_cast<QWidget *>(BT_Delete),
                       static_cast<QWidget *>(BT_OK), static_cast<QWidget *>(BT_Cancel),
                       static_cast<QWidget *>(BS_Ansicht), static_cast<QWidget *>(BB_Abgeben),
                       static_cast<QWidget *>(BB_Zurueckziehen), static_cast<QWidget *>(BB_Abgelehnt),
                       static_cast<QWidget *>(BB_Genehmigen)})
        barLayout->addWidget(w);
    barLayout->addStretch();
    barLayout->addWidget(BT_Exit);
    main->addWidget(bar);

    auto *splitter = Named(new QSplitter(Qt::Horizontal, this), "SP_Antrag");
    main->addWidget(splitter, 1);

    // Left: the request list and the two button positions.
    PN_Antraege = Named(new QGroupBox(QStringLiteral("Anträge"), splitter), "PN_Antraege");
    auto *left = new QVBoxLayout(PN_Antraege);
    GR_AAV = Named(new QTreeView(PN_Antraege), "GR_AAV");
    GR_AAV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GR_AAV->setSelectionBehavior(QAbstractItemView::SelectRows);
    GR_AAV->setSelectionMode(QAbstractItemView::SingleSelection);
    GR_AAV->setUniformRowHeights(true);
    GR_AAV->setAllColumnsShowFocus(true);
    // Without tracking, moves would arrive only with a button pressed, and eventFilter could not
    // start the hint timer for a resting mouse.
    GR_AAV->viewport()->setMouseTracking(true);
    GR_AAV->viewport()->installEventFilter(this);
    left->addWidget(GR_AAV, 1);
    auto *buttons = new QHBoxLayout;
    BB_Abg = Named(new QPushButton(QStringLiteral("Abgeben"), PN_Antraege), "BB_Abg");
    BB_Zurueck = Named(new QPushButton(QStringLiteral("Zurückziehen"), PN_Antraege), "BB_Zurueck");
    BB_Abl = Named(new QPushButton(QStringLiteral("Ablehnen"), PN_Antraege), "BB_Abl");
    BB_Gen = Named(new QPushButton(QStringLiteral("Genehmigen"), PN_Antraege), "BB_Gen");
    for (QPushButton *b : {BB_Abg, BB_Zurueck, BB_Abl, BB_Gen})
        buttons->addWidget(b);
    left->addLayout(buttons);

    m_listModel = new TsDataSetModel(&m_core->Antraege(), this);
    // The order must match ListColumn, whose values stand for these columns when the list is
    // sorted, grouped and has columns hidden.
    m_listModel->SetColumns({QStringLiteral("ZEITART"), QStringLiteral("VOM"), QStringLiteral("PERSONALNR"),
                             QStringLiteral("STATUS"), QStringLiteral("GRUPPE"), QStringLiteral("GUID")});
    m_listModel->SetReadOnly(true);
    m_listProxy = new TsGroupingProxyModel(this);
    m_listProxy->SetValueRole(TsDataSetModel::ValueRole);
    // A status group would otherwise show the bare number; the groups of other columns keep their
    // display text.
    m_listProxy->SetGroupTextFunction([](int column, const QVariant &value, const QString &display) {
        return column == lcStatus ? StatusListText(value.toInt()) : display;
    });
    m_listProxy->SetSourceModel(m_listModel);
    // Sorts by VOM with the latest date first.
    m_listProxy->SetSortColumn(lcDatum, Qt::DescendingOrder);
    GR_AAV->setModel(m_listProxy);

    // Right: detail editor with the entitlement overview beside it, the date under the mouse, pages.
    auto *right = new QWidget(splitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    top->addWidget(CreateDetailEditor(), 3);
    m_infoContainer = Named(new QWidget(right), "PN_Info");
    new QVBoxLayout(m_infoContainer);
    m_infoContainer->layout()->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_infoContainer, 2);
    rightLayout->addLayout(top);
    TE_Anzeigedatum = Named(new QLineEdit(right), "TE_Anzeigedatum");
    TE_Anzeigedatum->setReadOnly(true);
    TE_Anzeigedatum->setMaximumWidth(200);
    rightLayout->addWidget(TE_Anzeigedatum);

    PC_Antrag = Named(new QTabWidget(right), "PC_Antrag");
    TS_Einzelansicht = Named(new QWidget, "TS_Einzelansicht");
    TS_Gruppenansicht = Named(new QWidget, "TS_Gruppenansicht");
    TS_Status = Named(new QWidget, "TS_Status");
    for (QWidget *page : {TS_Einzelansicht, TS_Gruppenansicht, TS_Status}) {
        auto *l = new QVBoxLayout(page);
        l->setContentsMargins(2, 2, 2, 2);
    }
    // ConnectSignals casts the tab index to TZTAntragCore::Page, so the tabs must be added in the
    // order of that enum.
    PC_Antrag->addTab(TS_Einzelansicht, QStringLiteral("Einzelansicht"));
    PC_Antrag->addTab(TS_Gruppenansicht, QStringLiteral("Gruppenansicht"));
    PC_Antrag->addTab(TS_Status, QStringLiteral("Status je Gruppe"));
    GR_GruppenStatus = Named(new QTableView(TS_Status), "GR_GruppenStatus");
    m_statusModel = new TsDataSetModel(&m_core->GruppenStatus(), this);
    m_statusModel->SetColumns({QStringLiteral("GRUPPE"), QStringLiteral("BEZEICHNUNG"),
                               QStringLiteral("MINIMALBESETZUNG"), QStringLiteral("STATUS")});
    m_statusModel->SetReadOnly(true);
    GR_GruppenStatus->setModel(m_statusModel);
    GR_GruppenStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GR_GruppenStatus->setSelectionBehavior(QAbstractItemView::SelectRows);
    GR_GruppenStatus->verticalHeader()->hide();
    GR_GruppenStatus->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    GR_GruppenStatus->horizontalHeader()->setStretchLastSection(true);
    // Text height plus 6 pixels: a font 14 pixels high gives rows of 20.
    GR_GruppenStatus->verticalHeader()->setDefaultSectionSize(GR_GruppenStatus->fontMetrics().height() + 6);
    TS_Status->layout()->addWidget(GR_GruppenStatus);
    rightLayout->addWidget(PC_Antrag, 1);

    // Extra width is shared 2 to 5 when the window grows. The starting sizes add up to 1100, the
    // width the constructor sets.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 5);
    splitter->setSizes({360, 740});

    TI_Hint = Named(new QTimer(this), "TI_Hint");
    // Each mouse move starts the timer afresh, so it runs out only after the mouse has rested for
    // a second.
    TI_Hint->setSingleShot(true);
    TI_Hint->setInterval(1000);
}

// Creates the box without a parent; it gets one when the layout it is added to joins the
// right-hand panel. Each row is also noted in m_rows, from which ViewChanged shows or hides it by
// its field name.
QWidget *TZTAntrag::CreateDetailEditor()
{
    auto *box = Named(new QGroupBox(QStringLiteral("Antrag")), "GV_Antrag");
    GV_Antrag = box;
    auto *form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setVerticalSpacing(3);
    // When several editors share a row, rowWidget holds them all and is noted instead of the
    // single editor, so hiding the row takes everything in it along.
    auto addRow = [&](const QString &caption, QWidget *editor, const QString &field, QWidget *rowWidget = nullptr) {
        auto *label = new QLabel(caption, box);
        form->addRow(label, rowWidget ? rowWidget : editor);
        m_rows.append({label, rowWidget ? rowWidget : editor, field});
    };

    TZTTools *tools = m_tools;
    ED_Personalnr = Named(new QLineEdit(box), "ED_Personalnr");
    ED_Personalnr->setReadOnly(true);
    addRow(QStringLiteral("Personalnr"), ED_Personalnr, QStringLiteral("PERSONALNR"));
    ED_Vom = Named(new QLineEdit(box), "ED_Vom");
    ED_Vom->setReadOnly(true);
    ED_Personalnr->setFocusPolicy(Qt::NoFocus);
    ED_Vom->setFocusPolicy(Qt::NoFocus);
    addRow(QStringLiteral("Gestellt am"), ED_Vom, QStringLiteral("VOM"));
    // The repository may have no such editor. A plain line edit then takes its place, and
    // BindEditors chooses the binding by the type it finds.
    ED_Zeitart = CreateRepositoryEditor(tools, QStringLiteral("LC_Zeitarten"), box);
    if (!ED_Zeitart)
        ED_Zeitart = new QLineEdit(box);
    ED_Zeitart->setObjectName(QStringLiteral("ED_Zeitart"));
    addRow(QStringLiteral("Zeitart"), ED_Zeitart, QStringLiteral("ZEITART"));

    auto *span = new QWidget(box);
    auto *spanLayout = new QHBoxLayout(span);
    spanLayout->setContentsMargins(0, 0, 0, 0);
    ED_Von = Named(new TsDateEdit(span, tools), "ED_Von");
    ED_Bis = Named(new TsDateEdit(span, tools), "ED_Bis");
    spanLayout->addWidget(ED_Von, 1);
    spanLayout->addWidget(new QLabel(QStringLiteral("Bis"), span));
    spanLayout->addWidget(ED_Bis, 1);
    addRow(QStringLiteral("Ab"), ED_Von, QStringLiteral("VON"), span);

    ED_Text = Named(new QPlainTextEdit(box), "ED_Text");
    ED_Text->setMaximumHeight(48);
    // Tab moves on to the next editor here too, instead of putting a tab into the text.
    ED_Text->setTabChangesFocus(true);
    addRow(QStringLiteral("Text"), ED_Text, QStringLiteral("TEXT"));
    QStringList statusTexts;
    // The position in the list is the status number, as BindEditors shows STATUS as the current
    // index; the texts must therefore run from 0 to 4 without a gap.
    for (int s = 0; s < 5; ++s)
        statusTexts << StatusDetailText(s);
    ED_Status = ReadOnlyCombo("ED_Status", statusTexts, box);
    ED_Status->setEnabled(false);
    addRow(QStringLiteral("Status"), ED_Status, QStringLiteral("STATUS"));
    // The positions 0, 1 and 2 must fit the mapping of GSTATUS in BindEditors. This row has the
    // same caption as the one above, and ViewChanged shows at most one of them.
    ED_GStatus = ReadOnlyCombo("ED_GStatus", {GroupDecisionText({}), GroupDecisionText("1"), GroupDecisionText("2")}, box);
    ED_GStatus->setEnabled(false);
    addRow(QStringLiteral("Status"), ED_GStatus, QStringLiteral("GSTATUS"));
    ED_Anfang = ReadOnlyCombo("ED_Anfang", TagesteilTexts(), box);
    addRow(QStringLiteral("Anf."), ED_Anfang, QStringLiteral("ANFANG"));
    ED_Mitte = ReadOnlyCombo("ED_Mitte", TagesteilTexts(), box);
    addRow(QStringLiteral("Mitte"), ED_Mitte, QStringLiteral("MITTE"));
    ED_Ende = ReadOnlyCombo("ED_Ende", TagesteilTexts(), box);
    addRow(QStringLiteral("Ende"), ED_Ende, QStringLiteral("ENDE"));

    // These editors get the wheel and Enter handling of eventFilter. ED_Text is left out, so Enter
    // still starts a new line there.
    for (QWidget *w : {static_cast<QWidget *>(ED_Zeitart), ED_Von, ED_Bis, static_cast<QWidget *>(ED_Anfang),
                       static_cast<QWidget *>(ED_Mitte), static_cast<QWidget *>(ED_Ende)})
        w->installEventFilter(this);
    return box;
}

void TZTAntrag::ConnectSignals()
{
    // First, because ShowRecord uses m_binding and the signals connected further down call it.
    BindEditors();
    connect(B_AddHaupt, &QToolButton::clicked, this, GuardedSlot([this] { m_core->NewRequest(); }));
    connect(BT_Delete, &QToolButton::clicked, this, GuardedSlot([this] { m_core->DeleteRequest(); }));
    connect(BT_OK, &QToolButton::clicked, this, GuardedSlot([this] { m_core->Save(); }));
    connect(BT_Cancel, &QToolButton::clicked, this, GuardedSlot([this] { m_core->CancelEdit(); }));
    connect(BT_Exit, &QToolButton::clicked, this, [this] { close(); });
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(BB_Abg), static_cast<QAbstractButton *>(BB_Abgeben)})
        connect(b, &QAbstractButton::clicked, this, GuardedSlot([this] { m_core->Submit(); }));
    for (QAbstractButton *b :
         {static_cast<QAbstractButton *>(BB_Zurueck), static_cast<QAbstractButton *>(BB_Zurueckziehen)})
        connect(b, &QAbstractButton::clicked, this, GuardedSlot([this] { m_core->Withdraw(); }));
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(BB_Abl), static_cast<QAbstractButton *>(BB_Abgelehnt)})
        connect(b, &QAbstractButton::clicked, this, GuardedSlot([this] { m_core->Reject(); }));
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(BB_Gen), static_cast<QAbstractButton *>(BB_Genehmigen)})
        connect(b, &QAbstractButton::clicked, this, GuardedSlot([this] { m_core->Approve(); }));
    connect(BB_Mitarbeiter, &QAction::triggered, this, [this] { SetViewClick(TAntragView::Mitarbeiter); });
    connect(BB_Vorgesetzter, &QAction::triggered, this, [this] { SetViewClick(TAntragView::Vorgesetzter); });
    connect(PC_Antrag, &QTabWidget::currentChanged, this,
            GuardedSlot([this](int index) { m_core->SetPage(TZTAntragCore::Page(index)); }));

    connect(m_core, &TZTAntragCore::ViewChanged, this, &TZTAntrag::ViewChanged);
    connect(m_core, &TZTAntragCore::StateChanged, this, &TZTAntrag::StateChanged);
    connect(m_core, &TZTAntragCore::EditingChanged, this, [this](bool editing) {
        BT_OK->setEnabled(editing);
        BT_Cancel->setEnabled(editing);
    });
    connect(m_core, &TZTAntragCore::ListReloaded, GR_AAV, &QTreeView::expandAll);
    // Closing waits for the event loop, so the core's method that sent the signal can finish
    // before the window goes.
    connect(m_core, &TZTAntragCore::CloseRequested, this, [this] { QTimer::singleShot(0, this, &QWidget::close); });

    // The list and the dataset follow each other.
    connect(m_listProxy, &QAbstractItemModel::modelReset, this, &TZTAntrag::ListReset);
    // The selection model exists only since CreateLayout set the tree's model. Setting another
    // model later would create a new one, and this connection would have to be made again.
    connect(GR_AAV->selectionModel(), &QItemSelectionModel::currentChanged, this, &TZTAntrag::ListCurrentChanged);
    connect(m_listModel, &TsDataSetModel::currentRowChanged, this, &TZTAntrag::SelectDatasetRow);
    // One change may send several of these signals and run ShowRecord more than once. That does no
    // harm, because TRecordBinding sets only values that differ.
    const TsDataSet *a = &m_core->Antraege();
    for (auto signal : {&TsDataSet::dataSetChanged, &TsDataSet::stateChanged})
        connect(a, signal, this, &TZTAntrag::ShowRecord);
    connect(a, &TsDataSet::currentChanged, this, &TZTAntrag::ShowRecord);
    connect(a, &TsDataSet::rowChanged, this, &TZTAntrag::ShowRecord);

    connect(TI_Hint, &QTimer::timeout, this, &TZTAntrag::ShowHint);
}

void TZTAntrag::SetViewClick(TAntragView view)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restored on every way out; an override cursor left behind would stay for the whole
    // application.
    auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    Guarded([&] { m_core->SwitchView(view); });
    ViewChanged();  // also when the switch failed: the buttons show the view in force
}

// Sets everything that depends on the view: title, buttons, menu marks, detail rows, and the
// grouping and columns of the list. It reads the view from the core instead of taking it as an
// argument, so it can be called at any time.
void TZTAntrag::ViewChanged()
{
    const TAntragView view = m_core->View();
    const bool employee = view == TAntragView::Mitarbeiter;
    const bool leader = view == TAntragView::Vorgesetzter;
    setWindowTitle(m_core->Caption().isEmpty() ? QStringLiteral("Antrag") : m_core->Caption());
    BB_Abg->setVisible(employee);
    BB_Zurueck->setVisible(employee);
    BB_Abl->setVisible(leader);
    BB_Gen->setVisible(leader);
    B_AddHaupt->setEnabled(m_core->CanAddDelete());
    BT_Delete->setEnabled(m_core->CanAddDelete());
    const TRoleChoice &roles = m_core->Roles();
    BS_Ansicht->setVisible(roles.ansichtVisible);
    BB_Mitarbeiter->setEnabled(roles.mitarbeiterEnabled);
    BB_Vorgesetzter->setEnabled(roles.vorgesetzterEnabled);
    BB_Mitarbeiter->setChecked(employee);
    BB_Vorgesetzter->setChecked(leader);
    for (const EditorRow &row : m_rows) {
        // Rows stay visible unless their field belongs to one view: STATUS is for the employee,
        // GSTATUS for the leader. With neither view in force both are hidden.
        bool visible = true;
        if (row.field == u"STATUS")
            visible = employee;
        else if (row.field == u"GSTATUS")
            visible = leader;
        row.caption->setVisible(visible);
        row.editor->setVisible(visible);
    }
    // The employee's list is grouped by status and time type; otherwise the group forms a level
    // between the two.
    m_listProxy->SetGroupColumns(employee ? QList<int>{lcStatus, lcZeitart} : QList<int>{lcStatus, lcGruppe, lcZeitart});
    GR_AAV->setColumnHidden(lcStatus, true);
    GR_AAV->setColumnHidden(lcGruppe, true);
    GR_AAV->setColumnHidden(lcGuid, true);
    GR_AAV->setColumnHidden(lcPersonalNr, !leader);
    BT_OK->setEnabled(m_core->Editing());
    BT_Cancel->setEnabled(m_core->Editing());
    // Comes last because StateChanged copies the visibility of the buttons, set above, to the
    // toolbar items.
    StateChanged();
}

void TZTAntrag::StateChanged()
{
    const TAntragButtons &b = m_core->Buttons();
    BB_Abg->setEnabled(b.abgeben);
    BB_Zurueck->setEnabled(b.zurueckziehen);
    // Rejecting and approving share one flag, so these two buttons are enabled and disabled
    // together.
    BB_Abl->setEnabled(b.genehmigen);
    BB_Gen->setEnabled(b.genehmigen);
    // The toolbar items follow the buttons.
    const std::pair<QToolButton *, QPushButton *> mirrors[] = {
        {BB_Abgeben, BB_Abg}, {BB_Zurueckziehen, BB_Zurueck}, {BB_Abgelehnt, BB_Abl}, {BB_Genehmigen, BB_Gen}};
    for (const auto &[item, button] : mirrors) {
        // isHidden tells what was set on the button itself. isVisible would be false for every
        // button until the window is shown, and the call from the constructor would then hide all
        // four toolbar items.
        item->setVisible(!button->isHidden());
        item->setEnabled(button->isEnabled());
    }
    ShowRecord();
}

// Ties each detail editor to its field. Editors bound with BindShown only display; those bound
// with Bind also send changes to the writer below, which passes them to SetRequestField.
void TZTAntrag::BindEditors()
{
    m_binding = new TRecordBinding(
        m_core->Antraege(),
        [this](const QString &field, const QVariant &value) {
            // A failing write does not get past this point, so the editors are refreshed in either
            // case. The editor being written from is skipped by this ShowRecord; TRecordBinding
            // shows its field again after the writer returns.
            Guarded([&] { m_core->SetRequestField(field, value); });
            ShowRecord();
        },
        this);
    TZTTools *tools = m_tools;
    m_binding->BindShown(ED_Personalnr, "text", QStringLiteral("PERSONALNR"), [tools](const TsField *f, bool) {
        // An empty number shows as an empty text, not as 0. With tools the number is replaced by
        // the text looked up for it, without them it appears as it is.
        if (!f || f->IsNull())
            return QVariant(QString());
        return QVariant(tools ? tools->LookupText(QStringLiteral("ED_Pers_Alle"), f->AsInteger()) : f->AsString());
    });
    auto display = [](const TsField *f, bool) { return QVariant(f ? f->DisplayText() : QString()); };
    m_binding->BindShown(ED_Vom, "text", QStringLiteral("VOM"), display);
    // The type decides when a change is written: the lookup combo writes on each new value, the
    // plain line edit only when the input is finished.
    if (auto *lookup = qobject_cast<TsLookupCombo *>(ED_Zeitart))
        m_binding->Bind(lookup, "value", QStringLiteral("ZEITART"), &TsLookupCombo::valueChanged);
    else if (auto *line = qobject_cast<QLineEdit *>(ED_Zeitart))
        m_binding->Bind(line, "text", QStringLiteral("ZEITART"), &QLineEdit::editingFinished);
    for (auto [editor, name] : {std::pair{ED_Von, "VON"}, std::pair{ED_Bis, "BIS"}}) {
        auto *date = static_cast<TsDateEdit *>(editor);
        // The value passed in is ignored and the editor itself is asked, as its property is fed
        // with display text. Without a date an empty QVariant goes to the writer.
        m_binding->Bind(date, "value", QString::fromLatin1(name), &TsDateEdit::valueChanged, display,
                        [date](const QVariant &) { return date->HasDate() ? QVariant::fromValue(date->Date()) : QVariant(); });
    }
    m_binding->Bind(ED_Text, "plainText", QStringLiteral("TEXT"), &QPlainTextEdit::textChanged);
    // A combo shows no entry without a record.
    auto number = [](const TsField *f, bool has) { return QVariant(!has ? -1 : f ? f->AsInteger() : 0); };
    m_binding->BindShown(ED_Status, "currentIndex", QStringLiteral("STATUS"), number);
    // GSTATUS is compared as trimmed text: "1" and "2" select entries 1 and 2, anything else, an
    // empty field included, selects entry 0, and no record gives -1.
    m_binding->BindShown(ED_GStatus, "currentIndex", QStringLiteral("GSTATUS"), [](const TsField *f, bool has) {
        const QString g = f ? f->AsString().trimmed() : QString();
        return QVariant(!has ? -1 : g == u"1" ? 1 : g == u"2" ? 2 : 0);
    });
    // The signal activated comes only from a choice by the person, not when Show sets the index.
    for (auto [combo, name] : {std::pair{ED_Anfang, "ANFANG"}, std::pair{ED_Mitte, "MITTE"}, std::pair{ED_Ende, "ENDE"}})
        m_binding->Bind(combo, "currentIndex", QString::fromLatin1(name), &QComboBox::activated, number);
}

// Fills the editors and then locks or unlocks them. Editing needs both a record and the core's
// consent, so an empty list leaves them all locked.
void TZTAntrag::ShowRecord()
{
    m_binding->Show();
    const bool editable = m_binding->HasRecord() && m_core->CanEditRequest();
    for (QWidget *w : {ED_Zeitart, ED_Von, ED_Bis, static_cast<QWidget *>(ED_Anfang), static_cast<QWidget *>(ED_Mitte),
                       static_cast<QWidget *>(ED_Ende)})
        w->setEnabled(editable);
    // Read-only instead of disabled, so that a long text can still be scrolled and copied.
    ED_Text->setReadOnly(!editable);
}

// A reset makes the tree forget spanned rows, open branches and the current row. All three are set
// again here, the current row from the dataset.
void TZTAntrag::ListReset()
{
    // A std::function, because the lambda calls itself for the groups nested inside a group. Rows
    // that are no group keep their separate columns.
    std::function<void(const QModelIndex &)> span = [&](const QModelIndex &parent) {
        for (int r = 0; r < m_listProxy->rowCount(parent); ++r) {
            const QModelIndex i = m_listProxy->index(r, 0, parent);
            if (m_listProxy->IsGroup(i)) {
                GR_AAV->setFirstColumnSpanned(r, parent, true);
                span(i);
            }
        }
    };
    span({});
    GR_AAV->expandAll();
    GR_AAV->header()->resizeSections(QHeaderView::ResizeToContents);
    SelectDatasetRow();
}

// Moves the list's focus to the dataset's record. While m_selecting is set, ListCurrentChanged
// ignores the change; otherwise it would move the dataset in reply. With a closed dataset, or a
// record that has no place in the list, the highlight is cleared.
void TZTAntrag::SelectDatasetRow()
{
    m_selecting = true;
    auto done = qScopeGuard([this] { m_selecting = false; });
    const TsTable *a = &m_core->Antraege();
    const QModelIndex i = a->Active() ? m_listProxy->IndexOfSourceRow(a->CurrentRow()) : QModelIndex();
    if (i.isValid()) {
        GR_AAV->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        GR_AAV->scrollTo(i);
    } else {
        GR_AAV->selectionModel()->clearSelection();
    }
}

void TZTAntrag::ListCurrentChanged()
{
    if (m_selecting)
        return;
    // An index without a dataset row is ignored, so the dataset stays on its record.
    const int row = m_listProxy->SourceRow(GR_AAV->currentIndex());
    if (row < 0)
        return;
    bool moved = false;
    // If MoveToRow fails with an error, moved keeps its false and the move counts as refused.
    Guarded([&] { moved = m_core->MoveToRow(row); });
    if (!moved) {  // a pending edit that cannot be posted keeps the focus
        // The selection model is still in the middle of its own change here, so the way back to
        // the old row waits for the event loop.
        QTimer::singleShot(0, this, &TZTAntrag::SelectDatasetRow);
        return;
    }
    // Reached only after a successful move, so the core handles the new focus with the dataset
    // already on that record.
    Guarded([this] { m_core->FocusChanged(); });
}

// Runs when TI_Hint expires and looks up the row under the last mouse position only then. No row,
// an error or an empty text means no hint.
void TZTAntrag::ShowHint()
{
    const QModelIndex index = GR_AAV->indexAt(m_hintPos);
    const int row = m_listProxy->SourceRow(index);
    if (row < 0)
        return;
    QString hint;
    if (!Guarded([&] { hint = m_core->Hint(row); }) || hint.isEmpty())
        return;
    // Escaping makes characters such as < appear as text, and the pre block keeps line breaks and
    // aligned columns.
    const QString html = QStringLiteral("<pre style=\"font-family: 'Courier', monospace\">") + hint.toHtmlEscaped()
                         + QStringLiteral("</pre>");
    QToolTip::showText(GR_AAV->viewport()->mapToGlobal(m_hintPos), html, GR_AAV->viewport());
}

void TZTAntrag::FormShow()
{
    // If the core answers no, the wheel setting and the focus are left as they are.
    if (!m_core->FormShow())
        return;
    SwitchOffMouseWheel(this);
    GR_AAV->setFocus();
}

// The timer is stopped before the core is asked, so no hint can pop up over a window that is
// closing.
void TZTAntrag::FormClose(TCloseAction &action)
{
    Q_UNUSED(action)
    TI_Hint->stop();
    m_core->FormCloseQuery();
}

bool TZTAntrag::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        Guarded([this] { m_core->FormActivate(); });
    else if (event->type() == QEvent::WindowDeactivate)
        m_core->FormDeactivate();
    // Both events are passed on to the base class, so its own handling of activation still takes
    // place.
    return TsForm::event(event);
}

// Serves two kinds of watched widgets: the list's viewport, for the timed hint, and the detail
// editors, for the wheel and Enter. The viewport branch always returns, so the key and wheel rules
// below never touch the list.
bool TZTAntrag::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == GR_AAV->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove:
            // The position is kept for ShowHint, the old hint goes away and the wait begins again.
            m_hintPos = static_cast<QMouseEvent *>(event)->position().toPoint();
            QToolTip::hideText();
            TI_Hint->start();
            break;
        case QEvent::Leave:
            // Once the mouse has left, m_hintPos no longer says where it is, so the pending hint
            // is dropped.
            TI_Hint->stop();
            break;
        case QEvent::ToolTip:
            return true;  // the hint comes from the timer
        default:
            break;
        }
        return TsForm::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Wheel)
        return true;  // the wheel never changes a value of the detail editor
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter is consumed here and the line edit never sees it, so its editingFinished is
            // sent by hand before the focus moves on as with Tab.
            if (auto *date = qobject_cast<QLineEdit *>(watched))
                emit date->editingFinished();
            focusNextChild();
            return true;
        }
    }
    return TsForm::eventFilter(watched, event);
}
