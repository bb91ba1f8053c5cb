#pragma once
#include "dataaccess/dataset.h"

// An in-memory table: field definitions of its own or copied from any dataset, rows copied from
// a dataset, named indexes on field lists of which one (or none: insertion order) gives the
// order of the rows. Closing it drops the rows; the definitions stay.
class TsMemTable : public TsDataSet
{
    Q_OBJECT
public:
    enum IndexOption { ixDescending = 1, ixCaseInsensitive = 2 };

    explicit TsMemTable(QObject *owner = nullptr);

    void AddField(const QString &name, TFieldType type, int size = 0);
    // Field definitions (with display label, format and alignment) of the source's fields; closes
    // this table first.
    void CreateTableAs(TsDataSet *source);
    // Appends copies of all rows of the source, fields matched by name; opens the table (after
    // copying the structure when asked). The source's cursor does not move and no step of this
    // table runs per row.
    void LoadFromDataSet(TsDataSet *source, bool copyStructure = false);
    void EmptyTable();  // drops all rows, stays open

    // Indexes: fields "A;B"; options of IndexOption.
    void AddIndex(const QString &name, const QString &fields, int options = 0);
    void DeleteIndex(const QString &name);
    QStringList IndexNames() const;
    QString IndexName() const { return m_indexName; }
    void SetIndexName(const QString &name);  // empty: insertion order; raises for an unknown name
    QString IndexFieldNames() const;  // fields of the active index
    void SetIndexFieldNames(const QString &fields);  // an unnamed ascending index on those fields

protected:
    void InternalOpen() override;
    int PostedRowPosition(int row) const override;

private:
    struct Index {
        QString name;
        QString fields;
        int options = 0;
    };
    const Index *ActiveIndex() const;
    void Resort();
    void ResolveSortFields();
    int CompareRows(const Row &a, const Row &b) const;  // by the active index, then insertion order

    std::vector<Index> m_indexes;
    QString m_indexName;
    Index m_fieldIndex;  // SetIndexFieldNames
    QList<int> m_sortFields;  // field indexes of the active order
};
