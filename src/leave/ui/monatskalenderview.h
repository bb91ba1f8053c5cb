#pragma once
#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include "leave/monatskalender.h"

#include <QLineEdit>
class QTableView;

// TM_Monate for the grid: column 0 "Jahr.Monat", 1 to 37 the day columns, 38 and 39 the hidden
// "Jahr" and "Monat". A day column's index is its k of the column-to-date rule.
class TMonatskalenderModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum { SpalteJahrMonat = 0, SpalteJahr = kTagSpalten + 1, SpalteMonat = kTagSpalten + 2, Spalten };

    explicit TMonatskalenderModel(const TKalenderDaten &daten, QObject *parent = nullptr);
    void SetMonths(const QList<TMonatZeile> &monate);
    const QList<TMonatZeile> &Months() const { return m_monate; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    const TKalenderDaten &m_daten;
    QList<TMonatZeile> m_monate;
};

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
