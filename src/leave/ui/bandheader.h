#pragma once
#include <QHeaderView>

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
