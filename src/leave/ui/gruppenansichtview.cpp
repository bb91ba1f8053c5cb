#include "gruppenansichtview.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <cmath>

#include "foundation/clock.h"
#include "foundation/showmsg.h"
#include "leave/ui/tagzelledelegate.h"

namespace {
constexpr int kBreitePnr = 48;
constexpr int kBreiteName = 149;
constexpr int kBreiteTag = 23;
constexpr int kZeilenhoehe = 24;
}  // namespace

TGruppenModel::TGruppenModel(QObject *parent) : QAbstractTableModel(parent) {}

void TGruppenModel::SetView(const TGruppenansicht &g)
{
    beginResetModel();
    m_g = g;
    m_band.clear();
    for (int b = 0; b < m_g.Baender.size(); ++b)
        for (int i = 0; i < m_g.Baender[b].Spalten; ++i)
            m_band.append(b);
    endResetModel();
}

QString TGruppenModel::FieldName(int column) const
{
    if (column == SpaltePnr)
        return QStringLiteral("PersonalNr");
    if (column == SpalteName)
        return QStringLiteral("Name1");
    return m_g.Spalten.value(column - ErsteTagSpalte).Feld;
}

int TGruppenModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_g.TM_M.size()); }
int TGruppenModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ErsteTagSpalte + int(m_g.Spalten.size());
}

QVariant TGruppenModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_g.TM_M.size())
        return {};
    const TMitgliedZeile &z = m_g.TM_M[index.row()];
    const int c = index.column();
    const bool tag = c >= ErsteTagSpalte;
    const int day = tag ? z.Tage[size_t(c - ErsteTagSpalte)] : 0;
    switch (role) {
    case Qt::DisplayRole:
        if (c == SpaltePnr)
            return z.PersonalNr;
        if (c == SpalteName)
            return z.Name1;
        return day ? DateToStr(TDateTime(day)) : QString();
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        return c == SpalteName ? z.Name1 : QVariant();
    case TagZelleRolle::IstTag:
        return tag;
    case TagZelleRolle::Datum:
        return day;  // an empty cell reads as day 0
    case TagZelleRolle::Person:
        return z.PersonalNr;
    default:
        return {};
    }
}

QVariant TGruppenModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return {};
    if (role == TagZelleRolle::Band || role == TagZelleRolle::BandErste || role == TagZelleRolle::BandLetzte) {
        if (section < ErsteTagSpalte)
            return role == TagZelleRolle::Band ? QVariant(QStringLiteral("Personaldaten"))
                                               : QVariant(role == TagZelleRolle::BandErste ? 0 : ErsteTagSpalte - 1);
        const int b = m_band.value(section - ErsteTagSpalte, -1);
        if (b < 0)
            return {};
        const TMonatsBand &band = m_g.Baender[b];
        if (role == TagZelleRolle::Band)
            return band.Caption;
        return ErsteTagSpalte + (role == TagZelleRolle::BandErste ? band.ErsteSpalte : band.ErsteSpalte + band.Spalten - 1);
    }
    if (role != Qt::DisplayRole)
        return {};
    if (section == SpaltePnr)
        return QStringLiteral("Pnr.");
    if (section == SpalteName)
        return QStringLiteral("Mitarbeiter");
    return m_g.Spalten.value(section - ErsteTagSpalte).Caption;
}

Qt::ItemFlags TGruppenModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- selection

TGruppenSelection::TGruppenSelection(QAbstractItemModel *model, const TKalenderDaten &daten, QObject *parent)
    : QItemSelectionModel(model, parent), m_daten(daten)
{
}

void TGruppenSelection::select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command)
{
    QItemSelection allowed;
    for (const QItemSelectionRange &range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const QModelIndex left = model()->index(row, range.left(), range.parent());
            if (left.data(TagZelleRolle::Person).toInt() == m_daten.Antrag.Personalnr)
                allowed.select(left, model()->index(row, range.right(), range.parent()));
        }
    }
    QItemSelectionModel::select(allowed, command);
}

// ---- grid

TGruppenGrid::TGruppenGrid(const TKalenderDaten &daten, TGruppenModel *model, QWidget *parent)
    : QTableView(parent), m_frozen(new QTableView(this))
{
    setObjectName(QStringLiteral("GR_MV"));
    m_frozen->setObjectName(QStringLiteral("GR_MV_Personaldaten"));
    setHorizontalHeader(new TBandHeader(this));
    setVerticalHeader(new TRecordIndicator(this));
    setModel(model);
    setSelectionModel(new TGruppenSelection(model, daten, this));
    auto *delegate = new TTagZelleDelegate(daten, this);
    for (QTableView *v : {static_cast<QTableView *>(this), m_frozen}) {
        v->setItemDelegate(delegate);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setSelectionBehavior(QAbstractItemView::SelectItems);
        v->setWordWrap(false);
        v->setTextElideMode(Qt::ElideRight);
        v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        v->verticalHeader()->setMinimumSectionSize(10);
        v->verticalHeader()->setDefaultSectionSize(kZeilenhoehe);
        v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    }
    m_frozen->setHorizontalHeader(new TBandHeader(m_frozen));
    horizontalHeader()->setMinimumSectionSize(10);
    m_frozen->horizontalHeader()->setMinimumSectionSize(10);
    m_frozen->setModel(model);
    m_frozen->setSelectionModel(selectionModel());
    m_frozen->setFocusPolicy(Qt::NoFocus);
    m_frozen->verticalHeader()->hide();
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollMode(verticalScrollMode());
    m_frozen->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
    viewport()->stackUnder(m_frozen);
    m_frozen->show();
    connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(), &QAbstractSlider::setValue);
    connect(model, &QAbstractItemModel::modelReset, this, &TGruppenGrid::ApplyColumns);
    ApplyColumns();
}

void TGruppenGrid::ApplyColumns()
{
    const int columns = model()->columnCount();
    setColumnWidth(TGruppenModel::SpaltePnr, kBreitePnr);
    setColumnWidth(TGruppenModel::SpalteName, kBreiteName);
    m_frozen->setColumnWidth(TGruppenModel::SpaltePnr, kBreitePnr);
    m_frozen->setColumnWidth(TGruppenModel::SpalteName, kBreiteName);
    for (int c = TGruppenModel::ErsteTagSpalte; c < columns; ++c) {
        setColumnWidth(c, kBreiteTag);
        m_frozen->setColumnHidden(c, true);
    }
    horizontalHeader()->setFixedHeight(horizontalHeader()->sizeHint().height());
    m_frozen->horizontalHeader()->setFixedHeight(horizontalHeader()->sizeHint().height());
    UpdateFrozenGeometry();
}

void TGruppenGrid::UpdateFrozenGeometry()
{
    m_frozen->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), kBreitePnr + kBreiteName,
                          viewport()->height() + horizontalHeader()->height());
}

void TGruppenGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    UpdateFrozenGeometry();
}

QModelIndex TGruppenGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    const int frozenWidth = kBreitePnr + kBreiteName;
    if (cursorAction == MoveLeft && current.column() >= TGruppenModel::ErsteTagSpalte &&
        visualRect(current).topLeft().x() < frozenWidth) {
        const int newValue = horizontalScrollBar()->value() + visualRect(current).topLeft().x() - frozenWidth;
        horizontalScrollBar()->setValue(newValue);
    }
    return current;
}

void TGruppenGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (index.column() >= TGruppenModel::ErsteTagSpalte)
        QTableView::scrollTo(index, hint);
}

// ---- the page

TGruppenansichtView::TGruppenansichtView(TsDatabase &db, TKalenderDaten &daten, QWidget *parent)
    : QWidget(parent), m_db(db), m_daten(daten), m_model(new TGruppenModel(this)), IC_Gruppen(new QComboBox(this)),
      ME_Minimalbesetzung(new QLineEdit(this)), ED_Vorlauf(new QSpinBox(this)), ED_Nachlauf(new QSpinBox(this)),
      GR_MV(new TGruppenGrid(daten, m_model, this))
{
    setObjectName(QStringLiteral("Gruppenansicht"));
    IC_Gruppen->setObjectName(QStringLiteral("IC_Gruppen"));
    IC_Gruppen->setMinimumWidth(220);
    ME_Minimalbesetzung->setObjectName(QStringLiteral("ME_Minimalbesetzung"));
    ME_Minimalbesetzung->setReadOnly(true);
    ME_Minimalbesetzung->setEnabled(false);
    ME_Minimalbesetzung->setMaximumWidth(60);
    for (QSpinBox *s : {ED_Vorlauf, ED_Nachlauf}) {
        s->setRange(0, 250);
        s->setValue(7);
        s->setKeyboardTracking(false);  // a typed number counts when it is complete
        s->setMaximumWidth(70);
    }
    ED_Vorlauf->setObjectName(QStringLiteral("ED_Vorlauf"));
    ED_Nachlauf->setObjectName(QStringLiteral("ED_Nachlauf"));

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Gruppenauswahl"), this));
    top->addWidget(IC_Gruppen);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("Minimalbesetzung"), this));
    top->addWidget(ME_Minimalbesetzung);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("Vorauf"), this));
    top->addWidget(ED_Vorlauf);
    top->addWidget(new QLabel(QStringLiteral("Nachlauf"), this));
    top->addWidget(ED_Nachlauf);
    top->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(GR_MV);

    connect(IC_Gruppen, &QComboBox::currentIndexChanged, this, GuardedSlot([this] {
                if (isVisible())
                    LoadGroupView();
            }));
    connect(ED_Vorlauf, &QSpinBox::valueChanged, this, GuardedSlot([this] { LeadChanged(ED_Vorlauf, ED_Nachlauf); }));
    connect(ED_Nachlauf, &QSpinBox::valueChanged, this, GuardedSlot([this] { LeadChanged(ED_Nachlauf, ED_Vorlauf); }));
    connect(GR_MV->selectionModel(), &QItemSelectionModel::selectionChanged, this, GuardedSlot([this] { SelectionChanged(); }));
}

void TGruppenansichtView::SetGroupChoices(const QList<TGruppenWahl> &gruppen)
{
    const QSignalBlocker block(IC_Gruppen);
    IC_Gruppen->clear();
    for (const TGruppenWahl &g : gruppen)
        IC_Gruppen->addItem(g.Text, g.Guid);
    IC_Gruppen->setCurrentIndex(0);
    m_choicesFor = m_daten.Antrag.valid ? std::optional<qint32>(m_daten.Antrag.Personalnr) : std::nullopt;
}

void TGruppenansichtView::LoadGroupView()
{
    if (CanLoad && !CanLoad())
        return;
    if (!m_daten.Antrag.valid)
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    // The groups of the previous requester would show strangers and a minimum that is not theirs.
    if (m_choicesFor != m_daten.Antrag.Personalnr)
        SetGroupChoices(LoadGroupChoices(m_db, m_daten.Antrag));
    TGruppenansicht g = ::LoadGroupView(m_db, m_daten, IC_Gruppen->currentData().toString(), ED_Vorlauf->value(),
                                        ED_Nachlauf->value(), m_daten.Today());
    m_statements = g.Statements;
    ME_Minimalbesetzung->setText(g.Minimalbesetzung);
    m_model->SetView(g);
}

void TGruppenansichtView::Clear()
{
    m_model->SetView({});
}

void TGruppenansichtView::Repaint()
{
    GR_MV->viewport()->update();
    GR_MV->Personaldaten()->viewport()->update();
}

void TGruppenansichtView::LeadChanged(QSpinBox *changed, QSpinBox *other)
{
    const int corrected = CorrectedLeadValue(m_daten.Antrag.Von, m_daten.Antrag.Bis, changed->value(), other->value());
    if (corrected < 0) {
        LoadGroupView();
        return;
    }
    PlaySound(TSound::Warning);
    ShowMsg(QStringLiteral("!"), window()->windowTitle(), QStringLiteral("Es können nicht mehr als 250 Tage angezeigt werden!"));
    changed->setValue(corrected);  // checks again and loads
}

void TGruppenansichtView::SelectionChanged()
{
    if (m_daten.Modus != TKalenderModus::Mitarbeiter || !m_daten.Antrag.valid || m_daten.Antrag.Status != 0)
        return;
    const QModelIndexList selected = GR_MV->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    int first = selected.first().column(), last = first;
    for (const QModelIndex &i : selected) {
        first = std::min(first, i.column());
        last = std::max(last, i.column());
    }
    if (first < TGruppenModel::ErsteTagSpalte)
        return;
    const int von = DayFromFieldName(m_model->FieldName(first));
    const int bis = DayFromFieldName(m_model->FieldName(last));
    if (von > std::floor(double(m_daten.Today())))
        m_daten.Antrag.Von = von;
    m_daten.Antrag.Bis = bis;
    emit DatesChanged(m_daten.Antrag.Von, m_daten.Antrag.Bis);
    Repaint();
}
