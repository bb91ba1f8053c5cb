/*
 * Keeps a copy of the month sheet and has PaintMonatsChart draw it at each paint event, two pixels
 * inside the widget's edges; SetBlatt only schedules the repaint.
 */
#include "terminal/ui/monatschartwidget.h"

#include <QPainter>

#include "terminal/monatschart.h"

TMonatsChartWidget::TMonatsChartWidget(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(110);
    QFont f = font();
    f.setPixelSize(10);
    setFont(f);
}

void TMonatsChartWidget::SetBlatt(const TMonatsblatt &blatt)
{
    m_blatt = blatt;
    update();
}

void TMonatsChartWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    PaintMonatsChart(p, QRectF(rect()).adjusted(2, 2, -2, -2), m_blatt);
}
