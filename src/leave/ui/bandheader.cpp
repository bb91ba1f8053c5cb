/*
 * Paints a header of two rows: the ordinary section below and, above it, a band that can stretch
 * over several sections. sizeHint reserves twice BandHeight, and paintSection halves whatever
 * height it really gets. BandRange supplies the sections a band covers, from which paintSection
 * works out the band's full rectangle.
 */
#include "bandheader.h"

#include <QPainter>
#include <QStyleOptionHeader>

#include "leave/ui/tagzelledelegate.h"

TBandHeader::TBandHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsMovable(false);
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
}

int TBandHeader::BandHeight() const { return fontMetrics().height() + 6; }

QSize TBandHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    s.setHeight(2 * BandHeight());
    return s;
}

// Bounds given by the model win, but only if both are valid. Otherwise the range grows left and
// right while the caption stays equal, which would merge two adjoining bands of the same name;
// explicit bounds keep those apart. Without a model the section stands alone.
QPair<int, int> TBandHeader::BandRange(int logicalIndex) const
{
    if (!model())
        return {logicalIndex, logicalIndex};
    const QVariant erste = model()->headerData(logicalIndex, Qt::Horizontal, TagZelleRolle::BandErste);
    const QVariant letzte = model()->headerData(logicalIndex, Qt::Horizontal, TagZelleRolle::BandLetzte);
    if (erste.isValid() && letzte.isValid())
        return {erste.toInt(), letzte.toInt()};
    const QVariant band = model()->headerData(logicalIndex, Qt::Horizontal, TagZelleRolle::Band);
    int first = logicalIndex, last = logicalIndex;
    while (first > 0 && model()->headerData(first - 1, Qt::Horizontal, TagZelleRolle::Band) == band)
        --first;
    while (last + 1 < count() && model()->headerData(last + 1, Qt::Horizontal, TagZelleRolle::Band) == band)
        ++last;
    return {first, last};
}

void TBandHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    const int bandHeight = rect.height() / 2;
    // The lower part takes the rest of the height, so an odd pixel is not lost: 45 splits into 22
    // and 23.
    const QRect lower(rect.left(), rect.top() + bandHeight, rect.width(), rect.height() - bandHeight);
    painter->save();
    QHeaderView::paintSection(painter, lower, logicalIndex);
    painter->restore();

    // The band is drawn whole over its sections and clipped to this one, so the pieces meet.
    const auto [first, last] = BandRange(logicalIndex);
    int x1 = sectionViewportPosition(first);
    int x2 = sectionViewportPosition(last) + sectionSize(last);
    // Hidden sections at the front are passed over, so that the band starts at its first visible
    // one.
    for (int i = first; i <= last && isSectionHidden(i); ++i)
        x1 = sectionViewportPosition(i + 1);
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = QRect(x1, rect.top(), x2 - x1, bandHeight);
    opt.text = model() ? model()->headerData(logicalIndex, Qt::Horizontal, TagZelleRolle::Band).toString() : QString();
    opt.textAlignment = Qt::AlignCenter;
    opt.position = QStyleOptionHeader::Middle;
    painter->save();
    painter->setClipRect(QRect(rect.left(), rect.top(), rect.width(), bandHeight));
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
}
