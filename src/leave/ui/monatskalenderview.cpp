/*
 * Shows a person's months as a table of day cells and turns mouse input on it into the dates of
 * the request. Months come in through Load or SetMonths; the model holds them, and the delegate
 * paints the cells from the shared m_daten. An event filter on the table's viewport passes
 * presses, moves and double-clicks to the handlers, which change m_daten.Antrag directly and then
 * emit DatesChanged, so a listener finds the new dates already in place. Scrolling to the current
 * month waits in m_scrollRow while the widget is hidden.
 */
#include "monatskalenderview.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/clock.h"
#include "foundation/showmsg.h"
#include "leave/ui/bandheader.h"
#include "leave/ui/recordindicator.h"
#include "leave/ui/tagzelledelegate.h"

#include "leave/ui/monatskalendermodel.h"

TMonatskalender::TMonatskalender(TKalenderDaten &daten, QWidget *parent)
    : QWidget(parent), m_daten(daten), m_model(new TMonatskalenderModel(daten, this)), GR_MonatV(new QTableView(this))
{
    setObjectName(QStringLiteral("Monatskalender"));
    GR_MonatV->setObjectName(QStringLiteral("GR_MonatV"));
    GR_MonatV->setVerticalHeader(new TRecordIndicator(GR_MonatV));
    GR_MonatV->setModel(m_model);
    // The delegate reads m_daten while it paints, so after a change to the request or the check a
    // repaint of the viewport is enough.
    GR_MonatV->setItemDelegate(new TTagZelleDelegate(m_daten, GR_MonatV));
    GR_MonatV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GR_MonatV->setSelectionMode(QAbstractItemView::ExtendedSelection);
    GR_MonatV->setSelectionBehavior(QAbstractItemView::SelectItems);
    GR_MonatV->setSortingEnabled(false);
    GR_MonatV->setWordWrap(false);
    // Moves without a pressed button must arrive too, or Hover could not follow the mouse.
    GR_MonatV->setMouseTracking(true);
    GR_MonatV->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView *h = GR_MonatV->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setSectionsMovable(false);
    h->setSectionsClickable(false);
    h->setHighlightSections(false);
    h->setMinimumSectionSize(10);
    h->setFixedHeight(22);
    QHeaderView *v = GR_MonatV->verticalHeader();
    v->setMinimumSectionSize(10);
    v->setDefaultSectionSize(20);
    // At least 75 pixels, more when the font needs it: a sample text 70 pixels wide gives 70 + 12
    // = 82.
    GR_MonatV->setColumnWidth(TMonatskalenderModel::SpalteJahrMonat, std::max(75, GR_MonatV->fontMetrics().horizontalAdvance(QStringLiteral("0000.Mmm")) + 12));
    for (int k = 1; k <= kTagSpalten; ++k)
        GR_MonatV->setColumnWidth(k, 22);
    GR_MonatV->setColumnHidden(TMonatskalenderModel::SpalteJahr, true);
    GR_MonatV->setColumnHidden(TMonatskalenderModel::SpalteMonat, true);
    // A table's mouse events arrive at its viewport, not at the table itself, so the filter has to
    // sit there.
    GR_MonatV->viewport()->installEventFilter(this);
    GR_MonatV->viewport()->setAttribute(Qt::WA_Hover, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(GR_MonatV);
}

TMonatsDaten TMonatskalender::Load(TsDatabase &db)
{
    TMonatsDaten r = LoadMonths(db, m_daten, m_daten.Today());
    SetMonths(r.TM_Monate);
    return r;
}

void TMonatskalender::SetMonths(const QList<TMonatZeile> &monate)
{
    m_model->SetMonths(monate);
    // The hidden columns come back after a reset.
    GR_MonatV->setColumnHidden(TMonatskalenderModel::SpalteJahr, true);
    GR_MonatV->setColumnHidden(TMonatskalenderModel::SpalteMonat, true);
    ScrollToCurrentMonth();
}

void TMonatskalender::Clear() { m_model->SetMonths({}); }

void TMonatskalender::Repaint() { GR_MonatV->viewport()->update(); }

void TMonatskalender::ScrollToCurrentMonth()
{
    m_scrollRow = CurrentMonthRow(m_model->Months(), m_daten.Today());
    if (m_scrollRow < 0 || !isVisible())
        return;  // a hidden grid has no scroll range yet: done when it is shown
    // After a reset the view puts its layout off; it is forced here so that scrollTo works with
    // the new rows.
    GR_MonatV->doItemsLayout();
    GR_MonatV->scrollTo(m_model->index(m_scrollRow, 0), QAbstractItemView::PositionAtTop);
    m_scrollRow = -1;
}

void TMonatskalender::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_scrollRow >= 0)
        ScrollToCurrentMonth();
}

// Asked again at each press, drag step and double-click, so a running drag has no further effect
// once the request has left status 0.
bool TMonatskalender::MouseAllowed() const
{
    return m_daten.Modus == TKalenderModus::Mitarbeiter && m_daten.Antrag.valid && m_daten.Antrag.Status == 0;
}

// Turns a viewport position into a whole day number. A position above or below the rows is moved
// to the first visible or the last row, so a drag may leave the table vertically; with 12 rows, a
// point below them counts as row 11. Beside the columns there is no date and the result is false.
bool TMonatskalender::DateAt(const QPoint &pos, int &day) const
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return false;
    int row = GR_MonatV->rowAt(pos.y());
    if (row < 0)
        row = pos.y() < 0 ? GR_MonatV->rowAt(0) : rows - 1;
    const int k = GR_MonatV->columnAt(pos.x());
    if (row < 0 || k < 0)
        return false;
    const TMonatZeile &m = m_model->Months()[row];
    day = int(double(ColumnDate(m.Jahr, m.Monat, k)));
    return true;
}

// A press on a date starts a new span with both ends on that day, which MouseMove then widens.
// Where there is no date, no drag begins.
void TMonatskalender::MouseDown(const QPoint &pos)
{
    int day = 0;
    if (DateAt(pos, day)) {
        m_drag = true;
        m_daten.Antrag.Von = day;
        m_daten.Antrag.Bis = day;
        emit DatesChanged(m_daten.Antrag.Von, m_daten.Antrag.Bis);
    }
    Repaint();
}

// Dragging only widens the span: from 10 to 14, moving to day 8 gives 8 to 14, and going back to
// 12 leaves it so.
void TMonatskalender::MouseMove(const QPoint &pos)
{
    int day = 0;
    if (!DateAt(pos, day))
        return;
    bool changed = false;
    if (day < double(m_daten.Antrag.Von)) {
        m_daten.Antrag.Von = day;
        changed = true;
    } else if (day > double(m_daten.Antrag.Bis)) {
        m_daten.Antrag.Bis = day;
        changed = true;
    }
    if (changed) {
        Repaint();
        emit DatesChanged(m_daten.Antrag.Von, m_daten.Antrag.Bis);
    }
}

// A plain double-click sets the start, one with shift the end. The other date follows when the
// order would break, so Von never lies after Bis: from 10 to 14, day 17 gives 17 to 17, and shift
// on day 8 gives 8 to 8.
void TMonatskalender::CellDblClick(const QPoint &pos, bool shift)
{
    const QModelIndex index = GR_MonatV->indexAt(pos);
    if (!index.isValid())
        return;
    const int day = index.data(TagZelleRolle::Datum).toInt();
    if (day == 0)
        return;
    TKalenderAntrag &a = m_daten.Antrag;
    if (shift) {
        a.Bis = day;
        if (double(a.Bis) < double(a.Von))
            a.Von = a.Bis;
    } else {
        a.Von = day;
        if (double(a.Von) > double(a.Bis))
            a.Bis = a.Von;
    }
    emit DatesChanged(a.Von, a.Bis);
    Repaint();
}

void TMonatskalender::Hover(const QPoint &pos)
{
    // Stays empty off the days of the month, so the box is cleared instead of keeping the last
    // date.
    QString text;
    const QModelIndex index = GR_MonatV->indexAt(pos);
    if (index.isValid() && index.data(TagZelleRolle::IstTag).toBool() && !index.data(TagZelleRolle::Ausserhalb).toBool())
        text = DateToStr(TDateTime(index.data(TagZelleRolle::Datum).toInt()));
    if (m_anzeigedatum)
        m_anzeigedatum->setText(text);
    emit HoverDateChanged(text);
}

bool TMonatskalender::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != GR_MonatV->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton && MouseAllowed())
            Guarded([&] { MouseDown(e->position().toPoint()); });
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        Guarded([&] {
            Hover(e->position().toPoint());
            if (m_drag && MouseAllowed())
                MouseMove(e->position().toPoint());
        });
        break;
    }
    case QEvent::MouseButtonRelease:
        // Ends the drag without asking MouseAllowed, so it cannot stay on when the request's state
        // changed in between.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_drag = false;
        break;
    case QEvent::MouseButtonDblClick: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (MouseAllowed())
            Guarded([&] { CellDblClick(e->position().toPoint(), e->modifiers() & Qt::ShiftModifier); });
        break;
    }
    default:
        break;
    }
    // The handled events go on to the table as well, so its own selection keeps working.
    return QWidget::eventFilter(watched, event);
}
