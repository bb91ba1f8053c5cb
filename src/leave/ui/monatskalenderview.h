#pragma once
#include <QPointer>
#include <QWidget>

#include "leave/monatskalender.h"

#include <QLineEdit>
class QTableView;
class TMonatskalenderModel;

// The page "Einzelansicht": the year planner GR_MonatV of the request's person. In the employee
// view, for a request in status 0, clicking, dragging and double-clicking set the request's dates;
// DatesChanged reports them (the window puts the request into edit mode, writes VON and BIS and
// runs CalcEntitlement; daten.Antrag already holds them).
class TMonatskalender : public QWidget
{
    Q_OBJECT
public:
    TMonatskalender(TKalenderDaten &daten, QWidget *parent = nullptr);

    // LoadMonths and shows its months, scrolled to the current month.
    TMonatsDaten Load(TsDatabase &db);
    void SetMonths(const QList<TMonatZeile> &monate);  // shows months loaded elsewhere
    void Clear();     // the view buttons empty the month table
    void Repaint();   // after the request, the check or the dates changed
    // The window's read-only box TE_Anzeigedatum that shows the date under the mouse.
    void SetAnzeigedatum(QLineEdit *box) { m_anzeigedatum = box; }

signals:
    void DatesChanged(TDateTime von, TDateTime bis);
    void HoverDateChanged(const QString &date);  // "dd.mm.yyyy", empty outside a month

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool MouseAllowed() const;
    bool DateAt(const QPoint &pos, int &day) const;  // pos in the viewport
    void MouseDown(const QPoint &pos);
    void MouseMove(const QPoint &pos);
    void CellDblClick(const QPoint &pos, bool shift);
    void Hover(const QPoint &pos);
    void ScrollToCurrentMonth();

    TKalenderDaten &m_daten;
    TMonatskalenderModel *m_model;
    QTableView *GR_MonatV;
    QPointer<QLineEdit> m_anzeigedatum;
    bool m_drag = false;
    int m_scrollRow = -1;  // the current month's row, until the grid can scroll to it
};
