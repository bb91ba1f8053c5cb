/*
 * Checks a proxy that turns a flat table into a tree of groups, using five rows of status, time
 * type and date. The tests change only the source or the proxy's settings and then compare the
 * whole tree, written out as indented lines. Each cell carries a text and, separately, a raw value
 * in Qt::UserRole; grouping and sorting go by the value. That separation lets a test alter the
 * text of a cell without moving its row.
 */
#include <QSignalSpy>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include "dataaccess/groupingproxymodel.h"

namespace {

// Rows of status, time type and date; the value role holds the raw value.
class GroupingProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        source.setHorizontalHeaderLabels({"Status", "Zeitart", "Datum"});
        const struct {
            int status;
            const char *zeitart;
            int datum;
        } rows[] = {{1, "U", 10}, {0, "U", 12}, {1, "K", 11}, {1, "U", 14}, {0, "U", 9}};
        for (const auto &r : rows)
            Append(r.status, r.zeitart, r.datum);
        proxy.SetSourceModel(&source);
        // Supplies the caption of a group from its value: status 1 becomes "Beantragt", while
        // other columns keep their own text. QStringList::value returns an empty string for an
        // index out of range instead of failing.
        proxy.SetGroupTextFunction([](int column, const QVariant &value, const QString &display) {
            return column == 0 ? QStringList{"Erstellt", "Beantragt"}.value(value.toInt()) : display;
        });
        proxy.SetGroupColumns({0, 1});
        proxy.SetSortColumn(2, Qt::DescendingOrder);
    }

    void Append(int status, const QString &zeitart, int datum)
    {
        QList<QStandardItem *> items;
        for (const QVariant &v : {QVariant(status), QVariant(zeitart), QVariant(datum)}) {
            auto *item = new QStandardItem(v.toString());
            // The number is stored as a number, so dates sort 12 before 9 in descending order;
            // compared as text, "9" would come first.
            item->setData(v, Qt::UserRole);
            items << item;
        }
        source.appendRow(items);
    }

    // The tree as text: groups by their text, rows by their date, indented by level.
    QStringList Tree(const QModelIndex &parent = {}, const QString &indent = {}) const
    {
        QStringList lines;
        for (int r = 0; r < proxy.rowCount(parent); ++r) {
            // Children hang below column 0, so the recursion has to go through an index of that
            // column. The date is then read from column 2 of the same row.
            const QModelIndex i = proxy.index(r, 0, parent);
            if (proxy.IsGroup(i)) {
                lines << indent + i.data().toString();
                lines << Tree(i, indent + "  ");
            } else {
                lines << indent + proxy.index(r, 2, parent).data().toString();
            }
        }
        return lines;
    }

    QStandardItemModel source;
    // Declared after the source and therefore destroyed first, while the source still exists.
    TsGroupingProxyModel proxy;
};

TEST_F(GroupingProxyTest, GroupsAscendingRowsByDateDescending)
{
    EXPECT_EQ(Tree(), QStringList({"Status : Erstellt", "  Zeitart : U", "    12", "    9", "Status : Beantragt",
                                   "  Zeitart : K", "    11", "  Zeitart : U", "    14", "    10"}));
    // Mapping both ways.
    const QModelIndex fourteen = proxy.IndexOfSourceRow(3, 2);
    EXPECT_EQ(fourteen.data().toString(), "14");
    EXPECT_EQ(proxy.MapToSource(fourteen), source.index(3, 2));
    EXPECT_EQ(proxy.MapFromSource(source.index(3, 2)), fourteen);
    // Levels count from 0 at the outermost group. Group rows exist in the proxy alone, so they map
    // to an invalid source index and cannot be selected.
    EXPECT_EQ(proxy.GroupLevel(fourteen.parent()), 1);
    EXPECT_EQ(proxy.GroupLevel(fourteen.parent().parent()), 0);
    EXPECT_FALSE(proxy.MapToSource(fourteen.parent()).isValid());
    EXPECT_FALSE(proxy.flags(fourteen.parent()) & Qt::ItemIsSelectable);
}

TEST_F(GroupingProxyTest, FollowsChangesOfTheSource)
{
    // A change that keeps every value that groups or sorts: passed on without a reset.
    QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&proxy, &QAbstractItemModel::dataChanged);
    source.item(0, 0)->setText("eins");  // the value stays 1
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GE(changes.count(), 1);

    // A new status moves the row into its group.
    source.item(1, 0)->setData(1, Qt::UserRole);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(Tree(), QStringList({"Status : Erstellt", "  Zeitart : U", "    9", "Status : Beantragt", "  Zeitart : K",
                                   "    11", "  Zeitart : U", "    14", "    12", "    10"}));
    // Rows come and go.
    Append(0, "K", 20);
    // Source row 4 is the one dated 9, the last under "Erstellt" and "U". With it goes the emptied
    // group, while the new row dated 20 brings in a group "K".
    source.removeRow(4);
    EXPECT_EQ(Tree(), QStringList({"Status : Erstellt", "  Zeitart : K", "    20", "Status : Beantragt", "  Zeitart : K",
                                   "    11", "  Zeitart : U", "    14", "    12", "    10"}));
    // Without grouping: a flat list.
    proxy.SetGroupColumns({});
    // The descending sort by date remains in force when the groups are removed.
    EXPECT_EQ(Tree(), QStringList({"20", "14", "12", "11", "10"}));
}

}  // namespace
