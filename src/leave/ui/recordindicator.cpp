/*
 * Draws a vertical header 12 pixels wide that stays empty but for a small black triangle, pointing
 * right, in the current row. The current row is asked from the surrounding item view at each
 * painting, so the header keeps no state of its own.
 */
#include "recordindicator.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionHeader>

TRecordIndicator::TRecordIndicator(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
}

void TRecordIndicator::setModel(QAbstractItemModel *model)
{
    QHeaderView::setModel(model);
}

QSize TRecordIndicator::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    s.setWidth(12);
    return s;
}

void TRecordIndicator::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    // The view must be the header's direct parent; under any other widget the cast gives null and
    // no triangle is drawn.
    auto *view = qobject_cast<QAbstractItemView *>(parentWidget());
    if (view && view->currentIndex().isValid() && view->currentIndex().row() == logicalIndex) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::black);
        const QPoint c = rect.center();
        painter->drawPolygon(QPolygon({QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() + 2, c.y()), QPoint(c.x() - 2, c.y() + 4)}));
        painter->restore();
    }
}
