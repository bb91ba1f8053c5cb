#pragma once
#include <QWidget>

#include "timedata/monatsblatt.h"

// The month's chart on the page: the painter of the print, on a widget.
class TMonatsChartWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TMonatsChartWidget(QWidget *parent = nullptr);
    void SetBlatt(const TMonatsblatt &blatt);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TMonatsblatt m_blatt;
};
