#pragma once
#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

#include "dataaccess/dataset.h"

// A table model over any dataset: one row per record, one column per field (or per field of a
// chosen list). Shows each field's display text, label and alignment; edits go through the
// field's text conversion (OnSetText) and the dataset's own edit and post steps, so every check
// of the dataset applies to grid edits too. Errors of an edit are shown through the event guard;
// a silent abort just refuses the edit.
class TsDataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int ValueRole = Qt::UserRole;  // the stored value (QVariant, null when empty)

    explicit TsDataSetModel(QObject *parent = nullptr);
    explicit TsDataSetModel(TsDataSet *dataSet, QObject *parent = nullptr);
    // Over a dataset its owner changes alone: shows it, never edits it nor moves its cursor.
    explicit TsDataSetModel(const TsDataSet *dataSet, QObject *parent = nullptr);

    TsDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TsDataSet *dataSet);
    // Over a dataset its owner changes alone from now on, as the constructor above.
    void SetDataSet(const TsDataSet *dataSet);

    // Field names of the columns in order; empty: every visible field.
    void SetColumns(const QStringList &fieldNames);
    QStringList Columns() const { return m_columnNames; }
    TsField *FieldOfColumn(int column) const;  // nullptr when the dataset has no such field now
    int ColumnOfField(const QString &fieldName) const;  // -1 when not shown

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly || m_viewOnly; }
    // After an edited value is written: post at once (default) or leave the record being edited
    // until the dataset moves or the owner posts.
    bool PostOnSetData() const { return m_postOnSetData; }
    void SetPostOnSetData(bool post) { m_postOnSetData = post; }

    // Moves the dataset to a row (as a view's current row changes); guarded, false when refused.
    bool MoveToRow(int row);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void currentRowChanged(int row);  // the dataset's cursor moved (-1: no record)

private:
    void Connect();
    void ResetFromDataSet();
    void ResolveColumns();

    QPointer<TsDataSet> m_dataSet;
    QStringList m_columnNames;
    QList<int> m_columnFields;  // field index per column
    int m_rowCount = 0;
    bool m_readOnly = false;
    bool m_viewOnly = false;
    bool m_postOnSetData = true;
    bool m_moving = false;
    QList<QMetaObject::Connection> m_connections;
};
