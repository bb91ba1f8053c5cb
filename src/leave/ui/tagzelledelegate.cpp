/*
 * Divides a grid's cells between PaintDayCell, which gets the model's roles and the shared
 * m_daten, and Qt's standard drawing.
 */
#include "tagzelledelegate.h"

#include <QAbstractItemView>
#include <QPainter>

#include "leave/ui/tagzellepaint.h"

TTagZelleDelegate::TTagZelleDelegate(const TKalenderDaten &daten, QObject *parent)
    : QStyledItemDelegate(parent), m_daten(daten)
{
}

void TTagZelleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.data(TagZelleRolle::IstTag).toBool()) {
        // The option passed in is const, so the focus flag is taken out of a copy.
        QStyleOptionViewItem o(option);
        o.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, o, index);
        return;
    }
    PaintDayCell(*painter, option.rect, index.data(TagZelleRolle::Datum).toInt(), index.data(TagZelleRolle::Person).toInt(),
                 index.data(TagZelleRolle::Ausserhalb).toBool(), m_daten);
}
