#pragma once
#include <optional>
#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QTableView>
#include <QWidget>
#include <functional>

#include "leave/gruppenansicht.h"

class QComboBox;
class QLineEdit;
class QSpinBox;
class TBandHeader;

// TM_M for the grid: column 0 "Pnr.", 1 "Mitarbeiter", then one column per day.
class TGruppenModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum { SpaltePnr = 0, SpalteName = 1, ErsteTagSpalte = 2 };

    explicit TGruppenModel(QObject *parent = nullptr);
    void SetView(const TGruppenansicht &g);
    const TGruppenansicht &View() const { return m_g; }
    QString FieldName(int column) const;  // "PersonalNr", "Name1", "T" + yyyymmdd

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    TGruppenansicht m_g;
    QList<int> m_band;  // band of each day column
};

// Only the requester's row can be selected.
class TGruppenSelection : public QItemSelectionModel
{
    Q_OBJECT
public:
    TGruppenSelection(QAbstractItemModel *model, const TKalenderDaten &daten, QObject *parent = nullptr);
    using QItemSelectionModel::select;
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override;

private:
    const TKalenderDaten &m_daten;
};

// The overview grid GR_MV with the fixed band "Personaldaten" as a second view over the same
// model lying over its first two columns.
class TGruppenGrid : public QTableView
{
    Q_OBJECT
public:
    TGruppenGrid(const TKalenderDaten &daten, TGruppenModel *model, QWidget *parent = nullptr);
    QTableView *Personaldaten() const { return m_frozen; }
    void ApplyColumns();  // widths and hidden columns after a reload

protected:
    void resizeEvent(QResizeEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

private:
    void UpdateFrozenGeometry();

    QTableView *m_frozen;
};

// The page "Gruppenansicht": the requester's colleagues day by day around the request.
class TGruppenansichtView : public QWidget
{
    Q_OBJECT
public:
    TGruppenansichtView(TsDatabase &db, TKalenderDaten &daten, QWidget *parent = nullptr);

    // The window's conditions for a reload (busy flag clear, request list open); default: always.
    std::function<bool()> CanLoad;

    // LoadMonths refills the group choice and selects "-Alle-" (no reload of its own); a load for
    // another requester refills it too.
    void SetGroupChoices(const QList<TGruppenWahl> &gruppen);
    void LoadGroupView();
    void Clear();    // the view buttons empty the member table
    void Repaint();
    int Statements() const { return m_statements; }  // of the last load

signals:
    void DatesChanged(TDateTime von, TDateTime bis);  // as TMonatskalender::DatesChanged

private:
    void LeadChanged(QSpinBox *changed, QSpinBox *other);
    void SelectionChanged();

    TsDatabase &m_db;
    TKalenderDaten &m_daten;
    TGruppenModel *m_model;
    QComboBox *IC_Gruppen;
    QLineEdit *ME_Minimalbesetzung;
    QSpinBox *ED_Vorlauf;
    QSpinBox *ED_Nachlauf;
    TGruppenGrid *GR_MV;
    int m_statements = 0;
    std::optional<qint32> m_choicesFor;  // the requester the group choice was filled for
};
