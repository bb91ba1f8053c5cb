/*
 * Makes the labels of West tabs readable without turning the head, by swapping the size hint's
 * sides and painting shape and label in separate steps.
 */
#include "sidetabbar.h"

#include <QStyleOptionTab>
#include <QStylePainter>

TsSideTabBar::TsSideTabBar(QWidget *parent) : QTabBar(parent) {}

QSize TsSideTabBar::tabSizeHint(int index) const
{
    QSize s = QTabBar::tabSizeHint(index);
    // The West hint is narrow and tall; swapped, its long side holds the label, at a height of at
    // least 32.
    s.transpose();
    return s.expandedTo(QSize(s.width(), 32));
}

void TsSideTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        // The label as a North tab draws it, in the West tab's rectangle.
        option.shape = QTabBar::RoundedNorth;
        painter.drawControl(QStyle::CE_TabBarTabLabel, option);
    }
}

TsSideTabWidget::TsSideTabWidget(QWidget *parent) : QTabWidget(parent)
{
    setTabBar(new TsSideTabBar(this));
    setTabPosition(QTabWidget::West);
}
