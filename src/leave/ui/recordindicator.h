#pragma once
#include <QHeaderView>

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
