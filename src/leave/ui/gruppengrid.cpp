/*
 * Builds a table whose first two columns stay put while the days scroll sideways. A second view,
 * m_frozen, lies over those columns and shares the model, the delegate and the selection model
 * with the main view. The main view keeps the same columns underneath at the same widths, so its
 * day columns start where the overlay ends. ApplyColumns restores widths and hidden columns after
 * each model reset, and UpdateFrozenGeometry keeps the overlay in place on resizing.
 */
#include "gruppengrid.h"

#include <QHeaderView>
#include <QScrollBar>

#include "leave/ui/gruppenmodel.h"
#include "leave/ui/gruppenselection.h"
#include "leave/ui/bandheader.h"
#include "leave/ui/recordindicator.h"
#include "leave/ui/tagzelledelegate.h"

namespace {
// The two person columns together give the overlay width, 48 + 149 = 197 pixels, which the
// geometry and moveCursor both rely on.
constexpr int kBreitePnr = 48;
constexpr int kBreiteName = 149;
constexpr int kBreiteTag = 23;
constexpr int kZeilenhoehe = 24;
}  // namespace

TGruppenGrid::TGruppenGrid(const TKalenderDaten &daten, TGruppenModel *model, QWidget *parent)
    : QTableView(parent), m_frozen(new QTableView(this))
{
    setObjectName(QStringLiteral("GR_MV"));
    m_frozen->setObjectName(QStringLiteral("GR_MV_Personaldaten"));
    setHorizontalHeader(new TBandHeader(this));
    setVerticalHeader(new TRecordIndicator(this));
    setModel(model);
    // Must come after setModel, which installs a fresh selection model of its own. The same order
    // holds for m_frozen below.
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
    // Both views need the same scroll mode, because the bars exchange raw values and these count
    // rows or pixels depending on it.
    m_frozen->setVerticalScrollMode(verticalScrollMode());
    m_frozen->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
    viewport()->stackUnder(m_frozen);
    m_frozen->show();
    // The bars drive each other without looping, as setValue emits nothing when the value is
    // unchanged.
    connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(), &QAbstractSlider::setValue);
    connect(model, &QAbstractItemModel::modelReset, this, &TGruppenGrid::ApplyColumns);
    ApplyColumns();
}

// The number of day columns can differ after a reset, and new ones start with the default width
// and visible in the overlay. Both are therefore set for the whole range again.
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
    // Both headers get the height of the main one, so that the rows of the two views line up.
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

// Moving left can land on a day that is inside the viewport but under the overlay. If its left
// edge is at 180, the bar moves by 180 - 197 = -17 pixels and the day starts right beside the
// overlay.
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

// The person columns are visible in the overlay anyway, so an index there causes no scrolling;
// otherwise the days would jump back to the start.
void TGruppenGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (index.column() >= TGruppenModel::ErsteTagSpalte)
        QTableView::scrollTo(index, hint);
}
