// The editors of the time-recording data module's repository items against a demo installation,
// the grid delegate, the wheel switch and the style's standard images.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QWheelEvent>

#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "support/msgresponder.h"
#include "support/testdatabase.h"
#include "timedata/tstool.h"
#include "timedata/ui/mousewheel.h"
#include "timedata/ui/repositoryitems.h"
#include "timedata/ui/standardimages.h"
#include "timedata/ui/tscheckcombo.h"
#include "timedata/ui/tsdateedit.h"
#include "timedata/ui/tslookupcombo.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"
#include "support/widgettest.h"

namespace {

// Each row builds a fresh window with a grid of 50 rows and sends one wheel notch down to an open
// spin box. Without the switch the editor takes the notch (5 becomes 4) and the grid stays; with
// it the value stays 5 and the grid scrolls instead. The two orders show that SwitchOffMouseWheel
// has to reach editors that are open already as well as those opened after the call.
TEST(MouseWheel, EditorsOfSwitchedOffGridsKeepTheirValue)
{
    enum When { Never, EditorOpenedBefore, EditorOpenedAfter };
    struct Row { When when; int expectedValue; bool gridScrolls; };
    const Row rows[] = {{Never, 4, false}, {EditorOpenedBefore, 5, true}, {EditorOpenedAfter, 5, true}};
    for (const Row &r : rows) {
        QWidget window;
        auto *view = new QTableView(&window);
        QStandardItemModel model(50, 1);
        // The cells hold int values, for which Qt's default delegate opens a QSpinBox. Text values
        // would give a line edit, and the cast below would return null.
        for (int i = 0; i < 50; ++i)
            model.setData(model.index(i, 0), 5);
        view->setModel(&model);
        view->resize(200, 120);
        window.resize(200, 120);
        window.show();
        // The scroll bar gets its range when the shown view is laid out. Without this step it
        // could stay at 0 even where the grid takes the wheel.
        QCoreApplication::processEvents();
        if (r.when == EditorOpenedBefore)
            view->openPersistentEditor(model.index(0, 0));
        if (r.when != Never)
            SwitchOffMouseWheel(&window);
        if (r.when != EditorOpenedBefore)
            view->openPersistentEditor(model.index(0, 0));
        auto *spin = qobject_cast<QSpinBox *>(view->indexWidget(model.index(0, 0)));
        ASSERT_NE(spin, nullptr);
        ASSERT_EQ(spin->value(), 5);
        // An angle delta of -120 is one notch towards the user, which a spin box turns into a
        // single step down.
        QWheelEvent wheel(QPointF(5, 5), spin->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(spin, &wheel);
        EXPECT_EQ(spin->value(), r.expectedValue) << int(r.when);
        EXPECT_EQ(view->verticalScrollBar()->value() > 0, r.gridScrolls) << int(r.when);
    }
}

// The image list must match the enumeration exactly: an icon for each index from 0 to iiCount - 1,
// and a null icon for iiCount itself, one past the end.
TEST(StandardImages, OneIconPerPosition)
{
    TsTool tool;
    LoadStandardImages(tool);
    ASSERT_EQ(tool.IL_Image.size(), int(TsTool::iiCount));
    for (int i = 0; i < TsTool::iiCount; ++i)
        EXPECT_FALSE(tool.Image(i).isNull()) << i;
    EXPECT_TRUE(tool.Image(TsTool::iiCount).isNull());
}

// The tests of this fixture share one demo database, built once for the suite. Each test makes it
// the default database of BasisDef and hands the former default back afterwards, so tests of other
// suites don't end up with a deleted database.
class RepositoryEditorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_db = new TestDatabase(TestDatabase::Options{.demo = true}); }
    static void TearDownTestSuite()
    {
        delete s_db;
        s_db = nullptr;
    }
    void SetUp() override
    {
        m_previous = BasisDef.DefaultDatabase();
        BasisDef.SetDefaultDatabase(&s_db->Db());
        // Emptied before and after each test, so that no entries of this list pass from one test,
        // or one database, to the next.
        BasisDef.GetList("Bediener").clear();
    }
    void TearDown() override
    {
        BasisDef.GetList("Bediener").clear();
        BasisDef.SetDefaultDatabase(m_previous);
        // Takes back the fixed clock a test has set. TearDown also runs after a failed ASSERT, so
        // later tests don't inherit that date.
        SetClock({});
    }

    static TestDatabase *s_db;
    TsDatabase *m_previous = nullptr;
    TMsgResponder m_msgs;
    // Handed to TZTTools by the test. As a member of the fixture it outlives the tools object in
    // the test body.
    TZTBerechnung m_berechnung;
};
TestDatabase *RepositoryEditorTest::s_db = nullptr;

TEST_F(RepositoryEditorTest, EditorsOfTheItems)
{
    TZTTools tools(m_berechnung);
    tools.LoadTimeTypes();
    tools.LoadPersonnel(EncodeDate(2999, 12, 31));
    // Declared after tools and therefore destroyed before it: the editors that belong to this
    // parent are gone while the tools they were made with still exist.
    QWidget parent;
    for (const QString &name : TZTTools::RepositoryItemNames()) {
        // The editor is deleted at the end of each pass. A QObject leaves its parent when it is
        // destroyed, so the parent doesn't delete it a second time.
        std::unique_ptr<QWidget> editor(CreateRepositoryEditor(&tools, name, &parent));
        ASSERT_NE(editor, nullptr) << qPrintable(name);
        EXPECT_EQ(editor->objectName(), name);
        // Qt's item delegates move data between model and editor through the user property, so
        // each editor has to offer its value there.
        EXPECT_STREQ(editor->metaObject()->userProperty().name(), "value") << qPrintable(name);
    }
    EXPECT_EQ(CreateRepositoryEditor(&tools, "ED_Unbekannt", &parent), nullptr);

    // Time type lookup: shows the code with its glyph; the value survives a reload of the list.
    auto *lc = qobject_cast<TsLookupCombo *>(CreateRepositoryEditor(&tools, "lc_zeitarten", &parent));
    ASSERT_NE(lc, nullptr);
    lc->SetValue("U");
    EXPECT_EQ(lc->currentText(), "U");
    EXPECT_EQ(lc->ListView()->minimumWidth(), 500);
    // While the data set is closed just the value is checked; the shown text is compared again
    // after LoadTimeTypes has filled the list.
    tools.TM_Zeitart->Close();
    EXPECT_EQ(lc->Value(), "U");
    tools.LoadTimeTypes();
    EXPECT_EQ(lc->currentText(), "U");
    EXPECT_EQ(lc->Value(), "U");
    // The code is asked for in lower case here, although the value set above is "U".
    EXPECT_FALSE(tools.TimeTypeGlyph("u").isNull());

    // Employee lookup: the closed editor shows "Anzeige", the list the other two columns.
    auto *pers = qobject_cast<TsLookupCombo *>(CreateRepositoryEditor(&tools, "ED_Pers_Alle", &parent));
    ASSERT_NE(pers, nullptr);
    pers->SetValue("1005");
    EXPECT_EQ(pers->currentText(), QString::fromUtf8("1005 <Müller, Emil>"));
    EXPECT_TRUE(pers->ListView()->isColumnHidden(0));
    EXPECT_FALSE(pers->ListView()->isColumnHidden(1));
    // A number that is found becomes its display text. The number 4711, which isn't found, and an
    // item without a lookup such as ME_Datum give back what was passed in.
    EXPECT_EQ(tools.LookupText("ED_Pers_Alle", 1001), "1001 <Becker, Anna>");
    EXPECT_EQ(tools.LookupText("ED_Pers_Alle", 4711), "4711");
    EXPECT_EQ(tools.LookupText("ME_Datum", "x"), "x");

    // A grid column linked to the item shows the lookup text and edits with the item's editor.
    QStandardItemModel cells(1, 2);
    cells.setData(cells.index(0, 0), "1001");
    cells.setData(cells.index(0, 1), "U");
    TsRepositoryItemDelegate persCell(&tools, "ED_Pers_Alle");
    TsRepositoryItemDelegate dateCell(&tools, "ME_Datum");
    EXPECT_EQ(persCell.displayText(QString("1001"), QLocale()), "1001 <Becker, Anna>");
    EXPECT_EQ(dateCell.displayText(QString("U"), QLocale()), "U");
    for (int column : {0, 1}) {
        // A new grid for each column, with both delegates set. edit() opens the editor of one
        // cell, indexWidget() finds it, and its object name tells which repository item made it.
        QTableView grid(&parent);
        grid.setModel(&cells);
        grid.setItemDelegateForColumn(0, &persCell);
        grid.setItemDelegateForColumn(1, &dateCell);
        grid.edit(cells.index(0, column));
        QWidget *cellEditor = grid.indexWidget(cells.index(0, column));
        ASSERT_NE(cellEditor, nullptr) << column;
        EXPECT_EQ(cellEditor->objectName(), column == 0 ? "ED_Pers_Alle" : "ME_Datum");
    }

    // Date entry: completed when the entry ends, and the shared value-changed signal fires.
    SetClock([] { return QDateTime(QDate(2026, 12, 16), QTime(9, 0)); });
    auto *me = qobject_cast<TsDateEdit *>(CreateRepositoryEditor(&tools, "ME_Datum", &parent));
    ASSERT_NE(me, nullptr);
    QList<QObject *> changed;
    QObject::connect(&tools, &TZTTools::ME_DatumEditValueChanged, [&](QObject *w) { changed << w; });
    // All three parts are given, so this doesn't depend on the clock: day and month get two digits
    // and the year 7 becomes 2007.
    me->SetValue("5.3.7");
    EXPECT_EQ(me->Value(), "05.03.2007");
    TypeIntoLine(me, "5");
    // Return ends the entry. The typed "5" is just a day; month and year come from the clock set
    // above, 16.12.2026, which gives 05.12.2026.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(me, &enter);
    EXPECT_EQ(me->Value(), "05.12.2026");
    EXPECT_EQ(me->Date(), EncodeDate(2026, 12, 5));
    // Exactly one report is expected, although the value was changed twice, first by SetValue and
    // then by typing.
    EXPECT_EQ(changed, QList<QObject *>{me});

    // Check combo: one item per time type.
    auto *lm = qobject_cast<TsCheckCombo *>(CreateRepositoryEditor(&tools, "LM_Zeitarten", &parent));
    ASSERT_NE(lm, nullptr);
    EXPECT_EQ(lm->Items(), tools.LM_ZeitartenItems);
    // The value comes back in the order of the items and not as it was set, and XX, which is no
    // time type, is dropped: "U;A;XX" gives "A;U". The display text has a space after each
    // semicolon.
    lm->SetValue("U;A;XX");
    EXPECT_EQ(lm->Value(), "A;U");
    EXPECT_EQ(lm->DisplayText(), "A; U");
}

} // namespace
