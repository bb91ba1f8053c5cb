// The lookup combo's editable mode, as the terminal's cost centre and cost unit fields use it:
// typing into the line, picking from the drop-down, a list refilled under the typed text.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "dataaccess/memtable.h"
#include "timedata/ui/tslookupcombo.h"

namespace {

struct Entry {
    const char *key;
    const char *name;
};

// A window with one editable lookup over a list like the cost units: key and "BEZEICH1".
class EditableLookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        list.AddField("KTRNR", TFieldType::ftString, 12);
        list.AddField("BEZEICH1", TFieldType::ftString, 40);
        list.Open();
        Fill({{"A100", "Verwaltung"}, {"B200", "Lager"}, {"B210", "Versand"}});
        settings.ListSource = &list;
        settings.KeyField = "KTRNR";
        settings.ListColumns = {{"KTRNR", QString::fromUtf8("Kostenträger")}, {"BEZEICH1", "Bezeichnung"}};
        settings.DropDownWidth = 400;
        auto *lookup = new TsLookupCombo(settings, &window);
        lookup->setObjectName("ED_Ktr");
        window.resize(300, 60);
        window.show();
    }

    void Fill(std::initializer_list<Entry> entries)
    {
        list.EmptyTable();
        for (const Entry &e : entries) {
            list.Append();
            list.FieldByName("KTRNR")->SetAsString(e.key);
            list.FieldByName("BEZEICH1")->SetAsString(e.name);
            list.Post();
        }
    }

    TsLookupCombo *Combo() { return window.findChild<TsLookupCombo *>("ED_Ktr"); }

    // Opens the drop-down and clicks a row of it.
    void Pick(int row)
    {
        TsLookupCombo *combo = Combo();
        combo->showPopup();
        QTableView *view = combo->ListView();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        const QRect cell = view->visualRect(view->model()->index(row, 0));
        ASSERT_TRUE(cell.isValid()) << row;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_FALSE(view->isVisible());
    }

    QWidget window;
    TsMemTable list;
    TsLookupSettings settings;
};

TEST_F(EditableLookupTest, TypedTextAgainstTheList)
{
    struct Case {
        bool listOnly;
        int maxLength;
        const char *typed;
        const char *line;  // what the line took (the typed part, before any completion)
        bool acceptable;
    };
    const Case cases[] = {
        {true, 12, "a100", "a100", true},    // an entry, whatever the case
        {true, 12, "B2", "B2", false},       // the beginning of an entry, while typing
        {true, 12, "c", "", true},           // nothing begins so: refused, the empty line is fine
        {true, 12, "b2x1", "b21", false},    // a refused character does not end the entry
        {true, 12, "a1009", "a100", true},
        {false, 12, "c9 x", "c9 x", true},   // free text
        {false, 3, "a1009", "a10", true},    // up to the length
    };
    for (const Case &c : cases) {
        TsLookupCombo *combo = Combo();
        combo->SetEditableList(c.listOnly, c.maxLength);
        combo->setEditText(QString());
        QLineEdit *line = combo->lineEdit();
        ASSERT_NE(line, nullptr);
        line->setFocus();
        QTest::keyClicks(line, c.typed);
        const QString typed = line->text().left(line->cursorPosition());
        EXPECT_EQ(typed, c.line) << c.typed;
        QTest::keyClick(line, Qt::Key_Delete);  // without what the completer offered after it
        EXPECT_EQ(line->hasAcceptableInput(), c.acceptable) << c.typed;
        EXPECT_EQ(combo->currentText(), c.line) << c.typed;
        EXPECT_EQ(combo->Value(), c.line) << c.typed;
    }
}

TEST_F(EditableLookupTest, DropDownListsTheRowsBelowAnEmptyOne)
{
    TsLookupCombo *combo = Combo();
    // Not editable yet: the list alone, a choice is the value.
    ASSERT_EQ(combo->ListView()->model()->rowCount(), 3);
    Pick(1);
    EXPECT_EQ(combo->Value(), "B200");
    EXPECT_EQ(combo->lineEdit(), nullptr);

    combo->SetEditableList(true, 12);
    EXPECT_EQ(combo->currentText(), "B200");  // the value stays
    QSignalSpy changes(combo, &TsLookupCombo::valueChanged);
    const QAbstractItemModel *rows = combo->ListView()->model();
    ASSERT_EQ(rows->rowCount(), 4);
    ASSERT_EQ(rows->columnCount(), 2);
    EXPECT_EQ(rows->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("Kostenträger"));
    EXPECT_EQ(rows->headerData(1, Qt::Horizontal).toString(), "Bezeichnung");
    EXPECT_EQ(rows->index(0, 0).data().toString(), "");
    EXPECT_EQ(rows->index(0, 1).data().toString(), "");
    EXPECT_EQ(rows->index(2, 0).data().toString(), "B200");
    EXPECT_EQ(rows->index(2, 1).data().toString(), "Lager");
    EXPECT_EQ(combo->ListView()->minimumWidth(), 400);

    struct Case {
        int row;
        const char *line;
    };
    const Case cases[] = {{3, "B210"}, {2, "B200"}, {0, ""}, {1, "A100"}};
    for (const Case &c : cases) {
        Pick(c.row);
        EXPECT_EQ(combo->lineEdit()->text(), c.line) << c.row;
        EXPECT_EQ(combo->currentText(), c.line) << c.row;
        EXPECT_EQ(combo->Value(), c.line) << c.row;
        ASSERT_FALSE(changes.isEmpty()) << c.row;
        EXPECT_EQ(changes.last().at(0).toString(), c.line) << c.row;
    }

    // Free text is replaced by the chosen key as well.
    combo->SetEditableList(false, 12);
    combo->setEditText("frei");
    Pick(3);
    EXPECT_EQ(combo->currentText(), "B210");
}

TEST_F(EditableLookupTest, TypedTextStaysWhenTheListIsRefilled)
{
    struct Case {
        bool listOnly;
        const char *text;
    };
    // Typed text, an entry the list loses, text the list never held.
    const Case cases[] = {{true, "b2"}, {true, "A100"}, {false, "ZZ 9"}, {true, ""}};
    for (const Case &c : cases) {
        TsLookupCombo *combo = Combo();
        combo->SetEditableList(c.listOnly, 12);
        Fill({{"A100", "Verwaltung"}, {"B200", "Lager"}, {"B210", "Versand"}});
        combo->setEditText(QString());
        combo->lineEdit()->setFocus();
        QTest::keyClicks(combo->lineEdit(), c.text);
        combo->setEditText(c.text);  // without the completion
        ASSERT_EQ(combo->currentText(), c.text);

        Fill({{"B200", "Lager"}, {"C300", "Neu"}});  // emptied and filled row by row
        EXPECT_EQ(combo->currentText(), c.text) << c.text;
        list.Close();
        EXPECT_EQ(combo->currentText(), c.text) << c.text;
        list.Open();
        Fill({{"A100", "Verwaltung"}, {"B200", "Lager"}});
        EXPECT_EQ(combo->currentText(), c.text) << c.text;
        ASSERT_TRUE(list.Locate("KTRNR", "A100"));
        list.Edit();
        list.FieldByName("BEZEICH1")->SetAsString("Verwaltung neu");
        list.Post();
        EXPECT_EQ(combo->currentText(), c.text) << c.text;
        combo->SetSettings(settings);
        EXPECT_EQ(combo->currentText(), c.text) << c.text;
        EXPECT_EQ(combo->Value(), c.text) << c.text;
        EXPECT_EQ(combo->ListView()->model()->rowCount(), 3) << c.text;
    }
}

TEST_F(EditableLookupTest, ChosenEntryStaysWhenItsRowChanges)
{
    TsLookupCombo *combo = Combo();
    combo->SetEditableList(true, 12);
    Pick(2);
    ASSERT_EQ(combo->currentText(), "B200");
    ASSERT_TRUE(list.Locate("KTRNR", "B200"));
    list.Edit();
    list.FieldByName("BEZEICH1")->SetAsString("Lager Nord");
    list.Post();
    EXPECT_EQ(combo->currentText(), "B200");
    list.Delete();
    EXPECT_EQ(combo->currentText(), "B200");
}

TEST_F(EditableLookupTest, Screenshot)
{
    TsLookupCombo *combo = Combo();
    combo->SetEditableList(true, 12);
    combo->lineEdit()->setFocus();
    QTest::keyClicks(combo->lineEdit(), "b2");
    combo->showPopup();
    QWidget *popup = combo->ListView()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    const QString out = QStringLiteral(STECH_BINARY_DIR "/screenshots");
    QDir().mkpath(out);
    EXPECT_TRUE(window.grab().save(out + "/lookup_editierbar.png"));
    EXPECT_TRUE(popup->grab().save(out + "/lookup_editierbar_liste.png"));
    combo->hidePopup();
}

} // namespace
