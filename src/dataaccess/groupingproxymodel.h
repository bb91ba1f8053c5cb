#pragma once
#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

// A tree over a flat table model: the rows are grouped by the values of chosen columns, one level
// per column ("Status", then "Zeitart"), groups in ascending order of their value, and the rows of
// a group sorted by one column. Group rows show "<column caption> : <value text>" in column 0;
// data rows show the source's cells. Changes of the source are followed: a change that leaves
// every row in its group and place is passed on as it is, anything else rebuilds the tree.
class TsGroupingProxyModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // Turns a group value into its text; empty function: the source's display text.
    using GroupTextFunction = std::function<QString(int sourceColumn, const QVariant &value, const QString &display)>;

    explicit TsGroupingProxyModel(QObject *parent = nullptr);
    ~TsGroupingProxyModel() override;

    void SetSourceModel(QAbstractItemModel *source);
    QAbstractItemModel *SourceModel() const { return m_source; }

    // Source columns that group, outermost first; empty: a flat sorted list.
    void SetGroupColumns(const QList<int> &sourceColumns);
    QList<int> GroupColumns() const { return m_groupColumns; }
    void SetSortColumn(int sourceColumn, Qt::SortOrder order);
    // The role whose values group and sort (the display text where it gives none).
    void SetValueRole(int role);
    void SetGroupTextFunction(GroupTextFunction fn);

    bool IsGroup(const QModelIndex &index) const;
    int GroupLevel(const QModelIndex &index) const;  // 0 outermost; -1 for data rows
    QModelIndex MapToSource(const QModelIndex &proxyIndex) const;   // invalid for group rows
    QModelIndex MapFromSource(const QModelIndex &sourceIndex) const;
    int SourceRow(const QModelIndex &proxyIndex) const;  // -1 for group rows
    QModelIndex IndexOfSourceRow(int sourceRow, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Node {
        Node *parent = nullptr;
        int row = 0;                // index in the parent's children
        int sourceRow = -1;         // -1: a group
        int level = -1;             // group level
        QVariant value;             // group value
        QString text;               // group text
        std::vector<std::unique_ptr<Node>> children;
    };

    void Rebuild();
    void SourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    QVariant Value(int sourceRow, int column) const;
    Node *NodeOf(const QModelIndex &index) const;
    QModelIndex IndexOf(const Node *node, int column) const;

    QPointer<QAbstractItemModel> m_source;
    QList<QMetaObject::Connection> m_connections;
    QList<int> m_groupColumns;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_valueRole = Qt::UserRole;
    GroupTextFunction m_groupText;
    Node m_root;
    std::vector<Node *> m_leafOfSourceRow;
};
