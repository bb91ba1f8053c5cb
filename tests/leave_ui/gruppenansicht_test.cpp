/*
 * Operates the group overview through mouse and keyboard events on a fixture database. The view
 * works on the test's own daten: tests change the request there and call LoadGroupView to rebuild
 * the grid, and a permitted selection writes Von and Bis back and emits DatesChanged, which the
 * fixture collects in reported. Covered are the shown members and days, the group choice with its
 * minimum staffing, the limit on the number of days, and the cases in which a selection must leave
 * the request alone.
 */
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTableView>
#include <gtest/gtest.h>

#include "dataaccess/tstransactionscope.h"
#include "leave/ui/gruppenansichtview.h"
#include "leave/ui/gruppenmodel.h"
#include "leave/ui/tagzelledelegate.h"
#include "support/msgresponder.h"
#include "support/widgettest.h"
#include "leave/tagzelle_fixture.h"
#include "tagzelle_maus.h"

using namespace kalender;

namespace {

class GroupOverviewWidget : public FixtureSuite<GroupOverviewWidget>
{
protected:
    void SetUp() override
    {
        daten.Antrag = AnnasRequest();
        daten.Modus = TKalenderModus::Mitarbeiter;
        daten.Zeitarten = LoadTimeTypeAttributes(db->Db());
        daten.Feiertage = LoadHolidays(db->Db(), kHeute);
        // The view keeps using this daten object instead of a snapshot, which is why tests can
        // edit it afterwards and also read results from it.
        view = std::make_unique<TGruppenansichtView>(db->Db(), daten);
        view->resize(1000, 300);
        QObject::connect(view.get(), &TGruppenansichtView::DatesChanged,
                         [this](TDateTime von, TDateTime bis) { reported.append({von, bis}); });
        view->SetGroupChoices(LoadGroupChoices(db->Db(), daten.Antrag));
        view->show();
        grid = view->findChild<QTableView *>("GR_MV");
        groups = view->findChild<QComboBox *>("IC_Gruppen");
        minimum = view->findChild<QLineEdit *>("ME_Minimalbesetzung");
        vorlauf = view->findChild<QSpinBox *>("ED_Vorlauf");
        nachlauf = view->findChild<QSpinBox *>("ED_Nachlauf");
        // The widgets are found by object name. A renamed one stops the test here instead of
        // failing later on a null pointer.
        ASSERT_TRUE(grid && groups && minimum && vorlauf && nachlauf);
        view->LoadGroupView();
        // Pending layout work has to finish before visualRect gives usable positions for the
        // mouse.
        QApplication::processEvents();
    }
    // Finds the row by the personnel number in column 0. Returns -1 for somebody not shown, which
    // tests use to check absence.
    int RowOf(qint32 pnr)
    {
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 0).data().toInt() == pnr)
                return r;
        return -1;
    }
    // Search starts at 2 because columns 0 and 1 hold the personal data. The day is matched by the
    // model's field name, as the header shows only the day of the month, and the cast requires the
    // grid to sit directly on TGruppenModel, without a proxy. A day outside the shown span gives
    // -1.
    int ColumnOf(TDateTime day)
    {
        for (int c = 2; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal, TagZelleRolle::Band).isValid() &&
                static_cast<TGruppenModel *>(grid->model())->FieldName(c) == DayFieldName(int(double(day))))
                return c;
        return -1;
    }
    // An invalid index also yields an empty text, so a test expecting "" must first make sure that
    // the row exists.
    QString Cell(qint32 pnr, TDateTime day) { return grid->model()->index(RowOf(pnr), ColumnOf(day)).data().toString(); }
    void ChooseGroup(const QString &text)
    {
        Choose(view.get(), "IC_Gruppen", groups->findText(text));
    }
    // Both days must be visible columns, since the positions come from visualRect. The default
    // span fits the 1000 pixel window: 48 + 149 + 19 × 23 = 634.
    void SelectDays(qint32 pnr, TDateTime from, TDateTime to)
    {
        QWidget *vp = grid->viewport();
        const QPoint a = grid->visualRect(grid->model()->index(RowOf(pnr), ColumnOf(from))).center();
        const QPoint b = grid->visualRect(grid->model()->index(RowOf(pnr), ColumnOf(to))).center();
        maus::Press(vp, a);
        maus::MoveHeld(vp, b);
        maus::Release(vp, b);
    }
    // selectAll makes the typed digits replace the old number instead of extending it; Return then
    // finishes the entry.
    void EnterValue(QSpinBox *box, int value)
    {
        box->setFocus();
        box->selectAll();
        maus::Type(box, QString::number(value));
        maus::Key(box, Qt::Key_Return);
        QApplication::processEvents();
    }

    FixedClock clock;
    // Declared before view and therefore destroyed after it, so the view never outlives the data
    // it works on.
    TKalenderDaten daten;
    std::unique_ptr<TGruppenansichtView> view;
    // These pointers belong to the view's widget tree and are valid only as long as view is.
    QTableView *grid = nullptr;
    QComboBox *groups = nullptr;
    QLineEdit *minimum = nullptr;
    QSpinBox *vorlauf = nullptr;
    QSpinBox *nachlauf = nullptr;
    QList<QPair<TDateTime, TDateTime>> reported;
};

TEST_F(GroupOverviewWidget, AllGroupsAroundTheRequest)
{
    EXPECT_EQ(groups->itemText(0), "-Alle-");
    EXPECT_EQ(groups->count(), 3);
    // Seven days on either side of the five requested ones, 22. to 26.06., give 7 + 5 + 7 = 19 day
    // columns.
    EXPECT_EQ(vorlauf->value(), 7);
    EXPECT_EQ(nachlauf->value(), 7);
    EXPECT_FALSE(minimum->isEnabled());
    EXPECT_EQ(minimum->text(), "");
    // 15.06. to 03.07.: 19 days; Dieter left before the request and is not shown.
    EXPECT_EQ(grid->model()->columnCount(), 2 + 19);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "Pnr.");
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Mitarbeiter");
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), "15");
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal, TagZelleRolle::Band).toString(), "Personaldaten");
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal, TagZelleRolle::Band).toString(), "2026.Juni");
    // Column 20 is the last day: 15.06. plus 18 days is 03.07., so the band changes within the
    // grid.
    EXPECT_EQ(grid->model()->headerData(20, Qt::Horizontal, TagZelleRolle::Band).toString(), "2026.Juli");
    QStringList names;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        names << grid->model()->index(r, 1).data().toString();
    EXPECT_EQ(names, (QStringList{"Anna Arndt", "Bernd Brandt", "Clara Claus", "Eva Ebert", "Frank Fuchs"}));
    EXPECT_EQ(grid->columnWidth(0), 48);
    EXPECT_EQ(grid->columnWidth(1), 149);
    EXPECT_EQ(grid->columnWidth(5), 23);
    EXPECT_EQ(grid->rowHeight(0), 24);
    // The frozen band: a second view over the same model showing only the personal data.
    auto *frozen = view->findChild<QTableView *>("GR_MV_Personaldaten");
    ASSERT_TRUE(frozen);
    EXPECT_EQ(frozen->model(), grid->model());
    // With a shared selection model, rows selected in one view are selected in the other without
    // any syncing.
    EXPECT_EQ(frozen->selectionModel(), grid->selectionModel());
    EXPECT_FALSE(frozen->isColumnHidden(1));
    EXPECT_TRUE(frozen->isColumnHidden(2));
    // Bookings of the colleagues around the request are loaded; the view's statements are few.
    EXPECT_TRUE(daten.TM_BU.HasDay(1002, Day(2026, 6, 22)));
    EXPECT_TRUE(daten.TM_BU.HasDay(1001, Day(2026, 6, 16)));
    // For the five people shown this is 12. The count grows with the number of people, not with
    // the days or bookings.
    EXPECT_EQ(view->Statements(), 1 + 5 + 5 + 1) << "members, bookings and name per colleague, check";
}

TEST_F(GroupOverviewWidget, OpenEndedMembershipsCountAndTheChoiceFollowsTheRequester)
{
    // Clara's membership has no end, Anna's in the storage group no start: both hold, as for the check.
    auto exec = [](const char *sql) {
        // The lambda captures nothing yet uses db, so db is static and its changes outlast this
        // test. Each statement commits in its own transaction.
        TsTransactionScope s(&db->Db());
        s.Exec(QString::fromLatin1(sql));
        s.Commit();
    };
    exec("UPDATE ZT_MG SET BISDATUM = NULL WHERE GUID = 'M3'");
    exec("UPDATE ZT_MG SET ABDATUM = NULL WHERE GUID = 'M7'");
    // Puts the end and start dates back on every way out of the test, because later tests read the
    // same database.
    auto restore = qScopeGuard([&] {
        exec("UPDATE ZT_MG SET BISDATUM = '2099-12-31' WHERE GUID = 'M3'");
        exec("UPDATE ZT_MG SET ABDATUM = '2026-01-01' WHERE GUID = 'M7'");
    });
    view->SetGroupChoices(LoadGroupChoices(db->Db(), daten.Antrag));
    // The choice still has "-Alle-" plus both of Anna's groups; a missing start date must not drop
    // one.
    EXPECT_EQ(groups->count(), 3);
    view->LoadGroupView();
    EXPECT_EQ(Cell(1003, D(2026, 6, 15)), "15.06.2026");
    EXPECT_EQ(Cell(1003, D(2026, 7, 3)), "03.07.2026");

    // The storage group chosen for Anna; then the focus moves to Bernd's request.
    ChooseGroup("LAGER <Lager>");
    EXPECT_EQ(minimum->text(), "1");
    // Only daten changes here, without a new SetGroupChoices. LoadGroupView has to notice the new
    // requester, reload the choices and fall back to "-Alle-", since Bernd is not offered the
    // storage group; the emptied minimum confirms it.
    daten.Antrag.Guid = "REQ-1002";
    daten.Antrag.Personalnr = 1002;
    view->LoadGroupView();
    QStringList choices;
    for (int i = 0; i < groups->count(); ++i)
        choices << groups->itemText(i);
    EXPECT_EQ(choices, (QStringList{"-Alle-", "VERK <Verkauf>"}));
    EXPECT_EQ(minimum->text(), "");
    EXPECT_GE(RowOf(1002), 0);
    EXPECT_GE(RowOf(1003), 0);
}

TEST_F(GroupOverviewWidget, OneDayRequestShowsFifteenDays)
{
    // Von and Bis are both included, so the span is 7 + 1 + 7 days.
    daten.Antrag.Von = daten.Antrag.Bis = D(2026, 6, 24);
    view->LoadGroupView();
    EXPECT_EQ(grid->model()->columnCount(), 2 + 15);
}

TEST_F(GroupOverviewWidget, ChosenGroupShowsMinimumAndAllMembers)
{
    ChooseGroup("VERK <Verkauf>");
    EXPECT_EQ(minimum->text(), "3");
    ASSERT_GE(RowOf(1004), 0) << "a member who left before the request is shown for a chosen group";
    // Dieter left on 20.06.: dates up to then, the rest empty (painted as day 0).
    EXPECT_EQ(Cell(1004, D(2026, 6, 20)), "20.06.2026");
    EXPECT_EQ(Cell(1004, D(2026, 6, 21)), "");
    EXPECT_EQ(grid->model()->index(RowOf(1004), ColumnOf(D(2026, 6, 21))).data(TagZelleRolle::Datum).toInt(), 0);
    // Frank's two memberships make one row with every day.
    EXPECT_EQ(grid->model()->rowCount(), 5);
    EXPECT_EQ(Cell(1006, D(2026, 6, 15)), "15.06.2026");
    EXPECT_EQ(Cell(1006, D(2026, 7, 3)), "03.07.2026");
    // Members of other groups have no row while one group is chosen.
    EXPECT_EQ(RowOf(1005), -1);
    ChooseGroup("-Alle-");
    EXPECT_EQ(minimum->text(), "");
    EXPECT_EQ(RowOf(1004), -1);
}

TEST_F(GroupOverviewWidget, NachlaufBeyond250DaysIsCorrected)
{
    TMsgResponder msgs;
    // The limit applies to the distance between first and last day. With 7 days before and 4 from
    // Von to Bis, 250 - 4 - 7 = 239 remain after the request, which makes 251 day columns because
    // both ends are shown.
    EnterValue(nachlauf, 245);
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().kind, "!");
    EXPECT_EQ(msgs.Last().text, "Es können nicht mehr als 250 Tage angezeigt werden!");
    ASSERT_FALSE(msgs.sounds.empty());
    EXPECT_EQ(msgs.sounds.front(), TSound::Warning);
    EXPECT_EQ(nachlauf->value(), 250 - 4 - 7);
    EXPECT_EQ(grid->model()->columnCount(), 2 + 251);
    msgs.Clear();
    // Nachlauf keeps its corrected 239, and 3 + 5 + 239 = 247 columns stay within the limit, so no
    // message may appear.
    EnterValue(vorlauf, 3);
    EXPECT_TRUE(msgs.messages.empty());
    EXPECT_EQ(grid->model()->columnCount(), 2 + 3 + 5 + 239);
}

TEST_F(GroupOverviewWidget, SelectingOwnDaysSetsTheDates)
{
    // Row 1001 belongs to the requester, and the drag crosses the end of the month.
    SelectDays(1001, D(2026, 6, 29), D(2026, 7, 1));
    EXPECT_EQ(DateToStr(daten.Antrag.Von), "29.06.2026");
    EXPECT_EQ(DateToStr(daten.Antrag.Bis), "01.07.2026");
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(DateToStr(reported.last().second), "01.07.2026");
}

TEST_F(GroupOverviewWidget, OtherRowsCannotBeSelected)
{
    // The same days as in the test before, but in a colleague's row: neither the selection nor the
    // dates may change.
    SelectDays(1002, D(2026, 6, 29), D(2026, 7, 1));
    EXPECT_TRUE(grid->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(DateToStr(daten.Antrag.Von), "22.06.2026");
    EXPECT_EQ(DateToStr(daten.Antrag.Bis), "26.06.2026");
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(GroupOverviewWidget, SelectionFromTodayOnlyMovesBis)
{
    daten.Antrag.Von = D(2026, 6, 12);
    daten.Antrag.Bis = D(2026, 6, 12);
    view->LoadGroupView();  // 05.06. to 19.06.
    // The drag starts on 10.06., which is today in the fixture and too early for a request. Von
    // therefore stays on 12.06. and Bis takes the end of the drag.
    SelectDays(1001, D(2026, 6, 10), D(2026, 6, 16));
    EXPECT_EQ(DateToStr(daten.Antrag.Von), "12.06.2026");
    EXPECT_EQ(DateToStr(daten.Antrag.Bis), "16.06.2026");
}

TEST_F(GroupOverviewWidget, LeaderViewAndSubmittedRequestIgnoreTheSelection)
{
    // Each pair has a single reason to refuse: the leader's view with an editable status 0, then
    // the employee's view with status 1. The grid is not reloaded in between, so mode and status
    // must be read when the selection happens.
    for (auto [modus, status] : {std::pair{TKalenderModus::Vorgesetzter, 0}, std::pair{TKalenderModus::Mitarbeiter, 1}}) {
        daten.Modus = modus;
        daten.Antrag.Status = status;
        SelectDays(1001, D(2026, 6, 29), D(2026, 7, 1));
        EXPECT_EQ(DateToStr(daten.Antrag.Von), "22.06.2026");
        EXPECT_EQ(DateToStr(daten.Antrag.Bis), "26.06.2026");
    }
    EXPECT_TRUE(reported.isEmpty());
}

}  // namespace
