// The item model over a dataset: what views see and how their edits reach the dataset.
#include <gtest/gtest.h>

#include "dataaccess/memtable.h"
#include "dataaccess/datasetmodel.h"
#include "foundation/eabort.h"
#include "support/msgresponder.h"

namespace {

// Puts a model over three records with one hidden field and writes the model's signals down as
// short texts, so that a test can compare the whole sequence at once.
class DataSetModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        table.AddField("NR", TFieldType::ftInteger);
        table.AddField("Name", TFieldType::ftString, 20);
        table.AddField("Intern", TFieldType::ftString, 5);
        table.Open();
        table.FieldByName("Name")->SetDisplayLabel("Nachname");
        table.FieldByName("Intern")->Visible = false;
        for (auto [nr, name] : {std::pair{1, "a"}, {2, "b"}, {3, "c"}}) {
            table.Append();
            table.FieldByName("NR")->SetValue(nr);
            table.FieldByName("Name")->SetAsString(name);
            table.Post();
        }
        model.SetDataSet(&table);
        // Connected after the rows exist and the model has its dataset, so events starts out
        // empty.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex &, int first, int) {
            events << QString("inserted %1").arg(first);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex &, int first, int) {
            events << QString("removed %1").arg(first);
        });
        // By Qt's convention the target is the row in front of which the moved one is placed,
        // counted before the move.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex &, int from, int, const QModelIndex &, int to) {
                             events << QString("moved %1 %2").arg(from).arg(to);
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { events << "reset"; });
    }

    QString Cell(int row, int column, int role = Qt::DisplayRole)
    {
        return model.data(model.index(row, column), role).toString();
    }

    TsMemTable table;
    // Declared after the table and hence destroyed before it, so the model does not outlive the
    // dataset it points to.
    TsDataSetModel model;
    QStringList events;
    TMsgResponder msgs;
};

TEST_F(DataSetModelTest, ShowsFieldsWithLabelsTextsAndAlignment)
{
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 2);  // the invisible field is left out
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Nachname");
    EXPECT_EQ(Cell(2, 1), "c");
    // The flag tells the handler who is asking: it is true for the display role and false for the
    // edit role, so an editor opens with "2" rather than "Nr. 2". ValueRole delivers the stored
    // value.
    table.FieldByName("NR")->OnGetText = [](TsField *f, QString &text, bool display) {
        text = display ? QString("Nr. %1").arg(f->AsInteger()) : f->AsString();
    };
    EXPECT_EQ(Cell(1, 0), "Nr. 2");
    EXPECT_EQ(Cell(1, 0, Qt::EditRole), "2");
    EXPECT_EQ(model.data(model.index(1, 0), TsDataSetModel::ValueRole).toInt(), 2);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));

    // An explicit list decides on its own: "Intern" appears although the field is invisible, and
    // the unknown "Fehlt" keeps its column with empty cells, so the positions of the others do not
    // shift.
    model.SetColumns({"Intern", "NR", "Fehlt"});
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.ColumnOfField("nr"), 1);
    EXPECT_EQ(model.data(model.index(0, 2)), QVariant());
}

TEST_F(DataSetModelTest, FollowsRowChangesOfTheDataset)
{
    // Insert and Cancel at the top give "inserted 0" and "removed 0", and deleting "c" gives
    // "removed 2". Selecting the index resets the model.
    table.First();
    table.Insert();
    table.Cancel();
    table.Last();
    table.Delete();
    table.AddIndex("Absteigend", "NR", TsMemTable::ixDescending);
    table.SetIndexName("Absteigend");
    EXPECT_EQ(Cell(0, 1), "b");
    table.Last();  // "a"
    table.Edit();
    // In descending order the rows are 2 and 1. Changing the 1 to 5 makes it the largest, so row 1
    // moves in front of row 0, reported as a move rather than a reset.
    table.FieldByName("NR")->SetValue(5);
    table.Post();
    EXPECT_EQ(events, QStringList({"inserted 0", "removed 0", "removed 2", "reset", "moved 1 0"}));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(Cell(0, 1), "a");

    events.clear();
    // While controls are disabled the model hears nothing and then gets one reset. Closing drops
    // the rows of an in-memory table, so it is empty after reopening.
    table.DisableControls();
    table.Append();
    table.Post();
    table.Close();
    table.Open();
    EXPECT_TRUE(events.isEmpty());
    table.EnableControls();
    EXPECT_EQ(events, QStringList({"reset"}));
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(DataSetModelTest, EditsGoThroughTheDatasetSteps)
{
    table.FieldByName("NR")->OnSetText = [](TsField *f, const QString &text) { f->SetValue(text.toInt() * 10); };
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    // The dataset stands on the third record after the setup. setData moves it to row 1, which is
    // record 2, edits through OnSetText (7 * 10 = 70) and posts at once.
    EXPECT_TRUE(model.setData(model.index(1, 0), "7"));
    EXPECT_EQ(table.RecNo(), 2);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(table.FieldByName("NR")->AsInteger(), 70);

    // A silent abort refuses the edit without a message; the record stays being edited.
    table.BeforePost = [](TsDataSet *) { Abort(); };
    EXPECT_FALSE(model.setData(model.index(0, 1), "x"));
    EXPECT_TRUE(msgs.messages.empty());
    EXPECT_EQ(table.State(), TDataSetState::dsEdit);
    table.BeforePost = nullptr;
    // The refused post left the record in edit state; without this the next case would not start
    // from browsing.
    table.Cancel();

    // Any other error is shown.
    table.BeforeEdit = [](TsDataSet *) { throw EStechError("Gesperrt", "sTest_1"); };
    EXPECT_FALSE(model.setData(model.index(0, 1), "x"));
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Gesperrt");
    EXPECT_EQ(Cell(0, 1), "a");

    model.SetReadOnly(true);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, 1), "y"));
}

// Over a dataset its owner changes alone, the model shows but neither edits nor moves it, even
// when asked to be writable.
TEST_F(DataSetModelTest, OverAConstDatasetNothingIsChanged)
{
    const TsMemTable &owned = table;
    TsDataSetModel shown(&owned);
    // The request to be writable has no effect, because the model was given a const dataset.
    shown.SetReadOnly(false);
    // The position is set through the table itself, so the later check shows that neither setData
    // nor MoveToRow moved it.
    table.First();
    EXPECT_EQ(shown.data(shown.index(1, 1)).toString(), "b");
    EXPECT_FALSE(shown.flags(shown.index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(shown.setData(shown.index(1, 1), "x"));
    EXPECT_FALSE(shown.MoveToRow(2));
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Cell(1, 1), "b");
}

} // namespace
