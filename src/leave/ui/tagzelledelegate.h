#pragma once
#include <QStyledItemDelegate>

#include "leave/tagzelle.h"

// Roles the day-cell grids' models answer for the delegate and the banded header.
namespace TagZelleRolle {
enum : int {
    IstTag = Qt::UserRole + 1,  // bool: a day column painted by PaintDayCell
    Datum,                      // int: whole day number of the cell (0 for an empty cell)
    Person,                     // int: whose bookings the cell shows
    Ausserhalb,                 // bool: a month calendar cell outside its month
    Band,                       // header: caption of the band above the section
    BandErste,                  // header: first section of that band (optional)
    BandLetzte,                 // header: last section of that band (optional)
};
}

// The one delegate of the month calendar and the group overview: day cells go to PaintDayCell,
// the others are drawn as usual without a focus rectangle.
class TTagZelleDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    TTagZelleDelegate(const TKalenderDaten &daten, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const TKalenderDaten &m_daten;
};
