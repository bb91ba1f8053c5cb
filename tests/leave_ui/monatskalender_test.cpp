/*
 * Drives the month calendar with the mouse and checks how clicks, drags and double clicks become
 * the Von and Bis of the request. The view writes the dates into the shared daten and emits
 * DatesChanged, which the fixture collects, so tests can check both the result and the number of
 * reports. The last test uses TAntragKalenderSeiten instead, where a change in the calendar also
 * recalculates the entitlement panel and dates that are too early are corrected.
 */
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <gtest/gtest.h>

#include "leave/ui/monatskalenderview.h"
#include "leave/ui/tagzelledelegate.h"
#include "leave/monatskalender_fixture.h"
#include "tagzelle_maus.h"

using namespace kalender;

namespace {

// The real grid, driven by the mouse.
class MonthCalendarWidget : public MonthCalendarDb
{
protected:
    void SetUp() override
    {
        // The base has to run first: the view is built on its daten and loaded from its database.
        MonthCalendarDb::SetUp();
        view = std::make_unique<TMonatskalender>(daten);
        view->resize(1000, 300);
        connect();
        view->Load(db->Db());
        view->show();
        QApplication::processEvents();
        grid = view->findChild<QTableView *>("GR_MonatV");
        ASSERT_TRUE(grid);
    }
    void connect()
    {
        QObject::connect(view.get(), &TMonatskalender::DatesChanged, [this](TDateTime von, TDateTime bis) {
            reported.append({von, bis});
        });
    }
    // Centre of the day cell of a date in its month's row.
    QPoint CellOf(TDateTime date)
    {
        // The rows run from January 2025 to December 2027, so June 2026 is (2026 - 2025) * 12 + 6
        // - 1 = 17. Columns stand for weekdays, so the day's column differs from month to month
        // and is searched by its date.
        const QList<TMonatZeile> months = BuildMonthRows({2025, 2026, 2027});
        const int row = (YearOf(date) - 2025) * 12 + MonthOf(date) - 1;
        for (int k = 1; k <= kTagSpalten; ++k)
            if (double(ColumnDate(months[row].Jahr, months[row].Monat, k)) == double(date))
                return grid->visualRect(grid->model()->index(row, k)).center();
        // The empty point after this is no real cell; the test is already marked as failed by
        // then.
        ADD_FAILURE() << "no cell for " << DateToStr(date).toStdString();
        return {};
    }
    // Moves through the days in the given order with the button held, so a list can turn back on
    // itself and test the intermediate stops.
    void Drag(const QList<TDateTime> &days)
    {
        QWidget *vp = grid->viewport();
        maus::Press(vp, CellOf(days.first()));
        for (int i = 1; i < days.size(); ++i)
            maus::MoveHeld(vp, CellOf(days[i]));
        maus::Release(vp, CellOf(days.last()));
    }
    std::unique_ptr<TMonatskalender> view;
    QTableView *grid = nullptr;
    QList<QPair<TDateTime, TDateTime>> reported;
};

TEST_F(MonthCalendarWidget, GridLayout)
{
    // Three years of twelve months.
    EXPECT_EQ(grid->model()->rowCount(), 36);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "Jahr.Monat");
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Mo");
    // Column 1 is a Monday, so column 37 is a Tuesday. 37 day columns suffice for the widest
    // month: 31 days starting on a Sunday need 6 + 31.
    EXPECT_EQ(grid->model()->headerData(37, Qt::Horizontal).toString(), "Di");
    EXPECT_GE(grid->columnWidth(0), 75);
    EXPECT_EQ(grid->columnWidth(5), 22);
    EXPECT_TRUE(grid->isColumnHidden(38));
    EXPECT_TRUE(grid->isColumnHidden(39));
    EXPECT_EQ(grid->rowHeight(3), 20);
    EXPECT_EQ(grid->horizontalHeader()->height(), 22);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Row 17 is June 2026, the month of the fixture's today.
    EXPECT_EQ(grid->rowAt(0), 17) << "scrolled to the current month";
}

TEST_F(MonthCalendarWidget, DragOnlyWidensTheRange)
{
    // The press sets both dates to the 10th, the move to the 5th pulls Von back, and the 8th
    // already lies inside the range.
    Drag({D(2026, 6, 10), D(2026, 6, 5), D(2026, 6, 8)});
    EXPECT_EQ(DateToStr(daten.Antrag.Von), "05.06.2026");
    EXPECT_EQ(DateToStr(daten.Antrag.Bis), "10.06.2026");
    ASSERT_EQ(reported.size(), 2) << "mouse down, then the move to the 5th; back to the 8th changes nothing";
    EXPECT_EQ(DateToStr(reported[0].first), "10.06.2026");
    EXPECT_EQ(DateToStr(reported[1].first), "05.06.2026");
    // A new press starts a new range. If it widened the old one, Von would still be 05.06.
    Drag({D(2026, 6, 22), D(2026, 6, 26)});
    EXPECT_EQ(DateToStr(daten.Antrag.Von), "22.06.2026");
    EXPECT_EQ(DateToStr(daten.Antrag.Bis), "26.06.2026");
}

TEST_F(MonthCalendarWidget, GreyCellsAndTheCaptionColumnGiveNeighbouringDays)
{
    // June 2026 row: T31 is 1 July, the caption column 31 May.
    const int row = 17;
    // 1 June 2026 is a Monday, so in this row the column number is the day: 31 runs on to 1 July,
    // and column 0 gives the day before the 1st. Such cells can be clicked like normal ones.
    maus::Click(grid->viewport(), grid->visualRect(grid->model()->index(row, 31)).center());
    EXPECT_EQ(DateToStr(daten.Antrag.Von), "01.07.2026");
    maus::Click(grid->viewport(), grid->visualRect(grid->model()->index(row, 0)).center());
    EXPECT_EQ(DateToStr(daten.Antrag.Von), "31.05.2026");
    EXPECT_EQ(DateToStr(daten.Antrag.Bis), "31.05.2026");
}

TEST_F(MonthCalendarWidget, DoubleClickSetsVonOrWithShiftBis)
{
    QWidget *vp = grid->viewport();
    maus::DoubleClick(vp, CellOf(D(2026, 6, 24)));
    EXPECT_EQ(DateToStr(daten.Antrag.Von), "24.06.2026");
    EXPECT_EQ(DateToStr(daten.Antrag.Bis), "24.06.2026");
    // Von stood on 24.06. before, so its move to 29.06. shows that the press took effect ahead of
    // the Shift rule.
    maus::DoubleClick(vp, CellOf(D(2026, 6, 29)), Qt::ShiftModifier);
    EXPECT_EQ(DateToStr(daten.Antrag.Von), "29.06.2026") << "the press before the double click sets both";
    EXPECT_EQ(DateToStr(daten.Antrag.Bis), "29.06.2026");
}

TEST_F(MonthCalendarWidget, LeaderViewAndSubmittedRequestsIgnoreTheMouse)
{
    // Each case has one reason to ignore the mouse. A withdrawn request can be submitted again,
    // yet its dates stay locked, as ButtonsFor also expects for status 4.
    struct Case {
        const char *name;
        TKalenderModus modus;
        int status;
    };
    const Case cases[] = {
        {"leader view", TKalenderModus::Vorgesetzter, 0},
        {"submitted", TKalenderModus::Mitarbeiter, 1},
        {"withdrawn", TKalenderModus::Mitarbeiter, 4},
    };
    for (const Case &c : cases) {
        daten.Modus = c.modus;
        daten.Antrag.Status = c.status;
        // The new mode and status apply without reloading the view. Drag and double click are both
        // tried, as each can set dates.
        Drag({D(2026, 6, 10), D(2026, 6, 5)});
        maus::DoubleClick(grid->viewport(), CellOf(D(2026, 6, 29)), Qt::ShiftModifier);
        EXPECT_EQ(DateToStr(daten.Antrag.Von), "22.06.2026") << c.name;
        EXPECT_EQ(DateToStr(daten.Antrag.Bis), "26.06.2026") << c.name;
        EXPECT_TRUE(reported.isEmpty()) << c.name;
    }
}

TEST_F(MonthCalendarWidget, HoverShowsTheDateInTheMonthOnly)
{
    QLineEdit te;
    te.setObjectName("TE_Anzeigedatum");
    view->SetAnzeigedatum(&te);
    maus::Move(grid->viewport(), CellOf(D(2026, 6, 17)));
    EXPECT_EQ(te.text(), "17.06.2026");
    // Column 33 is 3 July in the June row. Hovering there clears the text, although a click on
    // such a cell would set the date.
    maus::Move(grid->viewport(), grid->visualRect(grid->model()->index(17, 33)).center());
    EXPECT_EQ(te.text(), "");
}

}  // namespace

// The pages as the window plugs them in: dragging in the calendar reports the dates and the
// entitlement overview follows; a day before tomorrow is corrected.
#include "leave/ui/anspruchpanel.h"
#include "leave/ui/monatskalenderseiten.h"

namespace {

TEST_F(MonthCalendarDb, PagesFollowTheDrag)
{
    // The pages place their views inside these widgets. They are declared before seiten and so
    // outlive it.
    QWidget einzel, gruppe, info;
    TAntragKalenderSeiten seiten(db->Db(), &einzel, &gruppe, &info);
    QList<QPair<QString, QString>> reported;
    QObject::connect(&seiten, &TAntragKalenderSeiten::DatesChanged, [&](TDateTime von, TDateTime bis) {
        reported.append({DateToStr(von), DateToStr(bis)});
    });
    seiten.SetRequest(AnnasRequest(), TKalenderModus::Mitarbeiter, false);
    // The time types come from the fixture and are set before months and entitlement are
    // calculated.
    seiten.Daten().Zeitarten = daten.Zeitarten;
    einzel.resize(1000, 300);
    einzel.show();
    seiten.LoadMonths();
    seiten.CalcEntitlement();
    TAnspruchPanel *panel = info.findChild<TAnspruchPanel *>("GV_Info");
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->Records().size(), 1) << "22. to 26.06. all fail the staffing: no record of this year";
    EXPECT_EQ(panel->Records()[0].Jahr, 2027);

    auto *grid = einzel.findChild<QTableView *>("GR_MonatV");
    ASSERT_TRUE(grid);
    // In the June 2026 row the column number is the day of the month, as the 1st is a Monday.
    auto cell = [&](int day) { return grid->visualRect(grid->model()->index(17, day)).center(); };  // June 2026
    maus::Press(grid->viewport(), cell(29));
    maus::MoveHeld(grid->viewport(), cell(31));  // T31: 1 July
    maus::Release(grid->viewport(), cell(31));
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.last(), (QPair<QString, QString>{"29.06.2026", "01.07.2026"}));
    // The test does not call CalcEntitlement again; the drag alone must refresh the panel. The
    // three days 29.06. to 01.07. now count as requested.
    EXPECT_EQ(panel->ValueText(2026, "Beantragt"), "3");
    EXPECT_EQ(panel->ValueText(2026, "Rest"), "25");

    reported.clear();
    // 5 June lies before tomorrow, 11.06. in the fixture. The click is reported as made, then both
    // dates are moved to the 11th and reported again, so a receiver has to act on the last report.
    maus::Click(grid->viewport(), cell(5));
    ASSERT_EQ(reported.size(), 2) << "the click, then the correction";
    EXPECT_EQ(reported.last(), (QPair<QString, QString>{"11.06.2026", "11.06.2026"}));
}

}  // namespace
