/*
 * Builds a tree of group and data nodes over a flat source model and answers Qt's model calls from
 * it. The setters and the structural signals of the source end in Rebuild, which reads the keys,
 * sorts the row numbers and creates the nodes anew inside a model reset. SourceDataChanged tries
 * to keep the tree and falls back to Rebuild when a row no longer fits its place. An index carries
 * the parent node as its internal pointer and finds its own node by row, so NodeOf, IndexOf, index
 * and parent must keep to this one convention. Cell contents of data rows are not copied but
 * fetched from the source on demand.
 */
#include "groupingproxymodel.h"

#include <algorithm>

#include "foundation/tdatetime.h"

namespace {

// Orders values of one column: numbers and dates by their number, everything else by its text;
// a null value comes first.
int Compare(const QVariant &a, const QVariant &b)
{
    // Two nulls count as equal, so rows without a value share one group instead of getting one
    // each.
    const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    auto number = [](const QVariant &v, bool &ok) -> double {
        if (v.userType() == qMetaTypeId<TDateTime>()) {
            ok = true;
            return v.value<TDateTime>().value;
        }
        switch (v.typeId()) {
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        case QMetaType::Double: case QMetaType::Float: case QMetaType::Bool: case QMetaType::Short:
            ok = true;
            return v.toDouble();
        default:
            ok = false;
            return 0;
        }
    };
    // The numeric order needs both sides to be numbers: the integers 9 and 10 sort as 9, 10, while
    // the texts "9" and "10" sort as "10", "9". Since text ignores case, "Offen" and "offen" fall
    // into the same group.
    bool aok = false, bok = false;
    const double ad = number(a, aok), bd = number(b, bok);
    if (aok && bok)
        return ad < bd ? -1 : (ad > bd ? 1 : 0);
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
}

}  // namespace

TsGroupingProxyModel::TsGroupingProxyModel(QObject *parent) : QAbstractItemModel(parent)
{
}

TsGroupingProxyModel::~TsGroupingProxyModel() = default;

void TsGroupingProxyModel::SetSourceModel(QAbstractItemModel *source)
{
    // The slots are lambdas, which can only be disconnected through the stored handles. Without
    // this, a former source would go on triggering rebuilds.
    for (const QMetaObject::Connection &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        auto rebuild = [this] { Rebuild(); };
        m_connections << connect(source, &QAbstractItemModel::modelReset, this, rebuild)
                      << connect(source, &QAbstractItemModel::layoutChanged, this, rebuild)
                      << connect(source, &QAbstractItemModel::rowsInserted, this, rebuild)
                      << connect(source, &QAbstractItemModel::rowsRemoved, this, rebuild)
                      << connect(source, &QAbstractItemModel::rowsMoved, this, rebuild)
                      << connect(source, &QAbstractItemModel::columnsInserted, this, rebuild)
                      << connect(source, &QAbstractItemModel::columnsRemoved, this, rebuild)
                      << connect(source, &QAbstractItemModel::headerDataChanged, this,
                                 [this](Qt::Orientation o, int first, int last) {
                                     emit headerDataChanged(o, first, last);
                                 })
                      << connect(source, &QAbstractItemModel::dataChanged, this,
                                 [this](const QModelIndex &tl, const QModelIndex &br) { SourceDataChanged(tl, br); });
        // With the pointer cleared, Rebuild sees no rows and no columns and leaves an empty tree,
        // so no node refers to a row of the destroyed source.
        m_connections << connect(source, &QObject::destroyed, this, [this] {
            m_source = nullptr;
            Rebuild();
        });
    }
    Rebuild();
}

void TsGroupingProxyModel::SetGroupColumns(const QList<int> &sourceColumns)
{
    m_groupColumns = sourceColumns;
    Rebuild();
}

// A column outside the source, such as -1, switches sorting off; the rows of a group then stay in
// source order.
void TsGroupingProxyModel::SetSortColumn(int sourceColumn, Qt::SortOrder order)
{
    m_sortColumn = sourceColumn;
    m_sortOrder = order;
    Rebuild();
}

void TsGroupingProxyModel::SetValueRole(int role)
{
    m_valueRole = role;
    Rebuild();
}

void TsGroupingProxyModel::SetGroupTextFunction(GroupTextFunction fn)
{
    m_groupText = std::move(fn);
    Rebuild();
}

// Needs a source; the callers reach it only for rows that the source has reported.
QVariant TsGroupingProxyModel::Value(int sourceRow, int column) const
{
    const QModelIndex i = m_source->index(sourceRow, column);
    const QVariant v = m_source->data(i, m_valueRole);
    return v.isValid() ? v : m_source->data(i, Qt::DisplayRole);
}

void TsGroupingProxyModel::Rebuild()
{
    // The reset has to begin before the nodes go, because indexes handed out earlier point to
    // them. Persistent indexes and a view's expanded groups do not survive it.
    beginResetModel();
    m_root.children.clear();
    m_leafOfSourceRow.clear();
    const int rows = m_source ? m_source->rowCount() : 0;
    const int columns = m_source ? m_source->columnCount() : 0;
    QList<int> groups;
    // Columns the source does not have are left out, so the tree may have fewer levels than
    // m_groupColumns has entries.
    for (int c : m_groupColumns) {
        if (c >= 0 && c < columns)
            groups << c;
    }
    std::vector<int> order(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
        order[size_t(r)] = r;
    // Groups ascending by value, rows inside by the sort column, otherwise in source order.
    std::vector<QVariantList> keys(static_cast<size_t>(rows));
    // The keys are read once per row, so that the sort compares fixed values and does not query
    // the source at each comparison. A row's list holds the group values, outermost first, then
    // the sort value if there is one.
    for (int r = 0; r < rows; ++r) {
        for (int c : groups)
            keys[size_t(r)] << Value(r, c);
        if (m_sortColumn >= 0 && m_sortColumn < columns)
            keys[size_t(r)] << Value(r, m_sortColumn);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const QVariantList &ka = keys[size_t(a)], &kb = keys[size_t(b)];
        for (int i = 0; i < ka.size(); ++i) {
            int c = Compare(ka[i], kb[i]);
            // Only the sort value follows the sort order. With two group columns it has index 2,
            // so indexes 0 and 1 stay ascending. A descending sort also puts null values last.
            if (i == groups.size() && m_sortOrder == Qt::DescendingOrder)
                c = -c;
            if (c != 0)
                return c < 0;
        }
        // Fully equal rows report no order, and the stable sort then keeps their source order, for
        // descending sorts too.
        return false;
    });
    m_leafOfSourceRow.assign(size_t(rows), nullptr);
    // Sorting has made equal group values adjacent, so comparing with the last child is enough to
    // find a row's group. For source rows with the values B, A, B the order is 1, 0, 2: group A
    // gets row 1, group B gets rows 0 and 2.
    for (int r : order) {
        Node *parent = &m_root;
        for (int level = 0; level < groups.size(); ++level) {
            const QVariant &v = keys[size_t(r)][level];
            Node *last = parent->children.empty() ? nullptr : parent->children.back().get();
            if (!last || last->sourceRow >= 0 || Compare(last->value, v) != 0) {
                auto group = std::make_unique<Node>();
                group->parent = parent;
                group->row = int(parent->children.size());
                group->level = level;
                group->value = v;
                const int column = groups[level];
                // The text comes from the row that opens the group. Later rows whose value
                // compares equal join under it, even if their own display text differs.
                const QString display = m_source->data(m_source->index(r, column), Qt::DisplayRole).toString();
                const QString text = m_groupText ? m_groupText(column, v, display) : display;
                // A caption "Status" and a text "offen" give "Status : offen".
                group->text = m_source->headerData(column, Qt::Horizontal).toString() + QStringLiteral(" : ") + text;
                parent->children.push_back(std::move(group));
            }
            parent = parent->children.back().get();
        }
        auto leaf = std::make_unique<Node>();
        leaf->parent = parent;
        leaf->row = int(parent->children.size());
        leaf->sourceRow = r;
        // The raw pointer stays valid after the move below, since moving a unique_ptr does not
        // move the node. It lives until the next Rebuild.
        m_leafOfSourceRow[size_t(r)] = leaf.get();
        parent->children.push_back(std::move(leaf));
    }
    endResetModel();
}

void TsGroupingProxyModel::SourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // A changed group or sort value moves the row: rebuild. Otherwise pass the change on.
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        // A row the tree does not know cannot be patched in, so it leads to a full rebuild.
        const Node *leaf = r < int(m_leafOfSourceRow.size()) ? m_leafOfSourceRow[size_t(r)] : nullptr;
        if (!leaf) {
            Rebuild();
            return;
        }
        const Node *group = leaf->parent;
        // Climbs from the innermost group outwards. The nodes still hold the values from the last
        // build while Value reads the source's new ones, so a difference means the row belongs to
        // another group.
        for (int level = int(m_groupColumns.size()) - 1; level >= 0 && group != &m_root; --level, group = group->parent) {
            if (Compare(group->value, Value(r, m_groupColumns[level])) != 0) {
                Rebuild();
                return;
            }
        }
        if (m_sortColumn >= 0 && m_sortColumn >= topLeft.column() && m_sortColumn <= bottomRight.column()) {
            const Node *parent = leaf->parent;
            const QVariant v = Value(r, m_sortColumn);
            // Comparing with the direct neighbours is enough to see whether the row still fits.
            // Among ascending values 3, 5, 8, changing 5 to 7 keeps the place, while 9 exceeds the
            // following 8 and forces a rebuild. An equal neighbour is no reason to move.
            auto outOfPlace = [&](int sibling, bool before) {
                if (sibling < 0 || sibling >= int(parent->children.size()))
                    return false;
                int c = Compare(Value(parent->children[size_t(sibling)]->sourceRow, m_sortColumn), v);
                if (m_sortOrder == Qt::DescendingOrder)
                    c = -c;
                return before ? c > 0 : c < 0;
            };
            if (outOfPlace(leaf->row - 1, true) || outOfPlace(leaf->row + 1, false)) {
                Rebuild();
                return;
            }
        }
    }
    // Signals go out only after all rows have passed, so no change is announced for a tree about
    // to be rebuilt. Each row gets its own signal, because neighbours in the source may lie under
    // different parents here.
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        const Node *leaf = m_leafOfSourceRow[size_t(r)];
        emit dataChanged(IndexOf(leaf, topLeft.column()), IndexOf(leaf, bottomRight.column()));
    }
}

TsGroupingProxyModel::Node *TsGroupingProxyModel::NodeOf(const QModelIndex &index) const
{
    // The invalid index stands for the root, as Qt's models have it. Any other index must come
    // from the current tree, since neither its pointer nor its row is checked here.
    if (!index.isValid())
        return const_cast<Node *>(&m_root);
    auto *parent = static_cast<Node *>(index.internalPointer());
    return parent->children[size_t(index.row())].get();
}

QModelIndex TsGroupingProxyModel::IndexOf(const Node *node, int column) const
{
    if (!node || node == &m_root)
        return {};
    // Stores the parent, not the node itself; NodeOf reverses this through the row.
    return createIndex(node->row, column, node->parent);
}

bool TsGroupingProxyModel::IsGroup(const QModelIndex &index) const
{
    return index.isValid() && NodeOf(index)->sourceRow < 0;
}

int TsGroupingProxyModel::GroupLevel(const QModelIndex &index) const
{
    return IsGroup(index) ? NodeOf(index)->level : -1;
}

int TsGroupingProxyModel::SourceRow(const QModelIndex &proxyIndex) const
{
    return proxyIndex.isValid() ? NodeOf(proxyIndex)->sourceRow : -1;
}

QModelIndex TsGroupingProxyModel::MapToSource(const QModelIndex &proxyIndex) const
{
    const int row = SourceRow(proxyIndex);
    return row < 0 || !m_source ? QModelIndex() : m_source->index(row, proxyIndex.column());
}

QModelIndex TsGroupingProxyModel::MapFromSource(const QModelIndex &sourceIndex) const
{
    return sourceIndex.isValid() ? IndexOfSourceRow(sourceIndex.row(), sourceIndex.column()) : QModelIndex();
}

QModelIndex TsGroupingProxyModel::IndexOfSourceRow(int sourceRow, int column) const
{
    // The range check also covers the empty tree, where no row has a leaf.
    if (sourceRow < 0 || sourceRow >= int(m_leafOfSourceRow.size()))
        return {};
    return IndexOf(m_leafOfSourceRow[size_t(sourceRow)], column);
}

QModelIndex TsGroupingProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *p = NodeOf(parent);
    // Children hang under column 0 only, which rowCount observes as well.
    if (parent.column() > 0 || row < 0 || row >= int(p->children.size()) || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column, const_cast<Node *>(p));
}

QModelIndex TsGroupingProxyModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    // The internal pointer already is the parent node. For a top-level row that is the root, which
    // IndexOf turns into the invalid index.
    return IndexOf(static_cast<Node *>(child.internalPointer()), 0);
}

int TsGroupingProxyModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(NodeOf(parent)->children.size());
}

int TsGroupingProxyModel::columnCount(const QModelIndex &) const
{
    return m_source ? m_source->columnCount() : 0;
}

QVariant TsGroupingProxyModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_source)
        return {};
    const Node *node = NodeOf(index);
    if (node->sourceRow >= 0)
        return m_source->data(m_source->index(node->sourceRow, index.column()), role);
    // The text is tested before the value, so a group still shows its caption when the value role
    // is set to Qt::DisplayRole.
    if (index.column() == 0 && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
        return node->text;
    if (role == m_valueRole && index.column() == 0)
        return node->value;
    return {};
}

QVariant TsGroupingProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_source ? m_source->headerData(section, orientation, role) : QVariant();
}

Qt::ItemFlags TsGroupingProxyModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Node *node = NodeOf(index);
    // Group rows are enabled but not selectable, so a selection can hold data rows only.
    if (node->sourceRow < 0)
        return Qt::ItemIsEnabled;
    return m_source ? m_source->flags(m_source->index(node->sourceRow, index.column())) : Qt::NoItemFlags;
}
