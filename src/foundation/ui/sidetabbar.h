#pragma once
#include <QTabBar>
#include <QTabWidget>

// Tabs on the left with horizontal labels: the bar lays its tabs out as West tabs but draws each
// label as a North tab would. (A proxy style would do the same but breaks under style sheets.)
class TsSideTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit TsSideTabBar(QWidget *parent = nullptr);

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent *event) override;
};

// A page control whose tabs stand on the left with horizontal labels.
class TsSideTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit TsSideTabWidget(QWidget *parent = nullptr);
};
