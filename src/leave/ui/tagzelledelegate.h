#pragma once
#include <QHeaderView>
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

// A narrow vertical header that only marks the current row with a triangle (record indicator).
class TRecordIndicator : public QHeaderView
{
    Q_OBJECT
public:
    explicit TRecordIndicator(QWidget *parent = nullptr);
    void setModel(QAbstractItemModel *model) override;
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

// A horizontal header with a band row above the sections: neighbouring sections with the same
// band caption (model role TagZelleRolle::Band) share one band.
class TBandHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit TBandHeader(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    int BandHeight() const;
    // The band's sections around a section (first and last logical index).
    QPair<int, int> BandRange(int logicalIndex) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};
