#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <gtest/gtest.h>

#include "leave/monatskalenderview.h"
#include "leave/tagzelledelegate.h"
#include "tagzelle_fixture.h"
#include "tagzelle_maus.h"

using namespace kalender;

namespace {

TEST(MonthCalendar, ColumnToDate)
{
    struct Case {
        const char *name;
        int jahr, monat, k;
        TDateTime want;
        bool inMonth;
    };
    const Case cases[] = {
        {"June 2026 starts on a Monday: T1 is the 1st", 2026, 6, 1, D(2026, 6, 1), true},
        {"June 2026: T30 is the 30th", 2026, 6, 30, D(2026, 6, 30), true},
        {"June 2026: T31 lies in July", 2026, 6, 31, D(2026, 7, 1), false},
        {"March 2026 starts on a Sunday: T7", 2026, 3, 7, D(2026, 3, 1), true},
        {"March 2026: T6 lies in February", 2026, 3, 6, D(2026, 2, 28), false},
        {"March 2026 has 31 days and ends in T37", 2026, 3, 37, D(2026, 3, 31), true},
        {"caption column: the day before T1", 2026, 6, 0, D(2026, 5, 31), false},
        {"February 2027 (Monday, 28 days): T28", 2027, 2, 28, D(2027, 2, 28), true},
        {"February 2027: T29", 2027, 2, 29, D(2027, 3, 1), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DateToStr(ColumnDate(c.jahr, c.monat, c.k)), DateToStr(c.want)) << c.name;
        EXPECT_EQ(ColumnInMonth(c.jahr, c.monat, c.k), c.inMonth) << c.name;
    }
}

TEST(MonthCalendar, RowsAndCaptions)
{
    const QList<TMonatZeile> rows = BuildMonthRows({2025, 2026});
    ASSERT_EQ(rows.size(), 24);
    EXPECT_EQ(rows[0].JahrMonat, "2025.Jan");
    EXPECT_EQ(rows[14].JahrMonat, "2026.Mrz");
    EXPECT_EQ(rows[14].Monat, 3);
    EXPECT_EQ(rows[14].Jahr, 2026);
    EXPECT_EQ(rows[23].JahrMonat, "2026.Dez");
    EXPECT_EQ(CurrentMonthRow(rows, kHeute), 17);
    EXPECT_EQ(CurrentMonthRow(BuildMonthRows({2027}), kHeute), -1);
    EXPECT_EQ(DayColumnCaption(1), "Mo");
    EXPECT_EQ(DayColumnCaption(7), "So");
    EXPECT_EQ(DayColumnCaption(36), "Mo");
    EXPECT_EQ(DayColumnCaption(37), "Di");
}

class MonthCalendarDb : public FixtureSuite<MonthCalendarDb>
{
protected:
    void SetUp() override
    {
        daten.Antrag = AnnasRequest();
        daten.Zeitarten = LoadTimeTypeAttributes(db->Db());
        daten.Modus = TKalenderModus::Mitarbeiter;
    }
    FixedClock clock;
    TKalenderDaten daten;
};

TEST_F(MonthCalendarDb, LoadMonthsReadsThePersonsYears)
{
    const TMonatsDaten m = LoadMonths(db->Db(), daten, kHeute);
    ASSERT_EQ(m.TM_Monate.size(), 36);
    EXPECT_EQ(m.TM_Monate.first().JahrMonat, "2025.Jan");
    EXPECT_EQ(m.TM_Monate.last().JahrMonat, "2027.Dez");
    EXPECT_EQ(m.Statements, 5) << "bookings, holidays, years, groups, check";
    // Whole-day bookings only (the one with a time of day stays out), with the day's targets.
    EXPECT_EQ(daten.TM_BU.Count(), 7);
    EXPECT_FALSE(daten.TM_BU.HasDay(1001, Day(2026, 6, 19)));
    ASSERT_EQ(daten.TM_BU.DayRows(1001, Day(2026, 6, 18)).size(), 3);
    EXPECT_EQ(daten.TM_BU.Row(daten.TM_BU.DayRows(1001, Day(2026, 6, 15)).first()).Sollzeit, 28800);
    // Holidays of this and next year that count.
    EXPECT_TRUE(daten.Feiertage.Zaehlt(Day(2026, 12, 25)));
    EXPECT_FALSE(daten.Feiertage.Zaehlt(Day(2026, 12, 24)));
    EXPECT_FALSE(daten.Feiertage.Zaehlt(Day(2025, 12, 25)));
    EXPECT_TRUE(daten.Check.Offen);
    ASSERT_EQ(m.Gruppen.size(), 3);
    EXPECT_EQ(m.Gruppen[0].Text, "-Alle-");
    EXPECT_TRUE(m.Gruppen[0].Guid.isEmpty());
    QStringList texts{m.Gruppen[1].Text, m.Gruppen[2].Text};
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"LAGER <Lager>", "VERK <Verkauf>"}));

    // A second load reads the holidays no more.
    EXPECT_EQ(LoadMonths(db->Db(), daten, kHeute).Statements, 4);

    // A person without years has an empty calendar.
    daten.Antrag.Personalnr = 1002;
    EXPECT_TRUE(LoadMonths(db->Db(), daten, kHeute).TM_Monate.isEmpty());
}

// The real grid, driven by the mouse.
class MonthCalendarWidget : public MonthCalendarDb
{
protected:
    void SetUp() override
    {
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
        const QList<TMonatZeile> months = BuildMonthRows({2025, 2026, 2027});
        const int row = (YearOf(date) - 2025) * 12 + MonthOf(date) - 1;
        for (int k = 1; k <= kTagSpalten; ++k)
            if (double(ColumnDate(months[row].Jahr, months[row].Monat, k)) == double(date))
                return grid->visualRect(grid->model()->index(row, k)).center();
        ADD_FAILURE() << "no cell for " << DateToStr(date).toStdString();
        return {};
    }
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
    EXPECT_EQ(grid->model()->rowCount(), 36);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "Jahr.Monat");
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Mo");
    EXPECT_EQ(grid->model()->headerData(37, Qt::Horizontal).toString(), "Di");
    EXPECT_GE(grid->columnWidth(0), 75);
    EXPECT_EQ(grid->columnWidth(5), 22);
    EXPECT_TRUE(grid->isColumnHidden(38));
    EXPECT_TRUE(grid->isColumnHidden(39));
    EXPECT_EQ(grid->rowHeight(3), 20);
    EXPECT_EQ(grid->horizontalHeader()->height(), 22);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(grid->rowAt(0), 17) << "scrolled to the current month";
}

TEST_F(MonthCalendarWidget, DragOnlyWidensTheRange)
{
    Drag({D(2026, 6, 10), D(2026, 6, 5), D(2026, 6, 8)});
    EXPECT_EQ(DateToStr(daten.Antrag.Von), "05.06.2026");
    EXPECT_EQ(DateToStr(daten.Antrag.Bis), "10.06.2026");
    ASSERT_EQ(reported.size(), 2) << "mouse down, then the move to the 5th; back to the 8th changes nothing";
    EXPECT_EQ(DateToStr(reported[0].first), "10.06.2026");
    EXPECT_EQ(DateToStr(reported[1].first), "05.06.2026");
    Drag({D(2026, 6, 22), D(2026, 6, 26)});
    EXPECT_EQ(DateToStr(daten.Antrag.Von), "22.06.2026");
    EXPECT_EQ(DateToStr(daten.Antrag.Bis), "26.06.2026");
}

TEST_F(MonthCalendarWidget, GreyCellsAndTheCaptionColumnGiveNeighbouringDays)
{
    // June 2026 row: T31 is 1 July, the caption column 31 May.
    const int row = 17;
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
    maus::DoubleClick(vp, CellOf(D(2026, 6, 29)), Qt::ShiftModifier);
    EXPECT_EQ(DateToStr(daten.Antrag.Von), "29.06.2026") << "the press before the double click sets both";
    EXPECT_EQ(DateToStr(daten.Antrag.Bis), "29.06.2026");
}

TEST_F(MonthCalendarWidget, LeaderViewAndSubmittedRequestsIgnoreTheMouse)
{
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
    maus::Move(grid->viewport(), grid->visualRect(grid->model()->index(17, 33)).center());
    EXPECT_EQ(te.text(), "");
}

}  // namespace

// The pages as the window plugs them in: dragging in the calendar reports the dates and the
// entitlement overview follows; a day before tomorrow is corrected.
#include "leave/anspruchpanel.h"
#include "leave/monatskalenderseiten.h"

namespace {

TEST_F(MonthCalendarDb, PagesFollowTheDrag)
{
    QWidget einzel, gruppe, info;
    TAntragKalenderSeiten seiten(db->Db(), &einzel, &gruppe, &info);
    QList<QPair<QString, QString>> reported;
    QObject::connect(&seiten, &TAntragKalenderSeiten::DatesChanged, [&](TDateTime von, TDateTime bis) {
        reported.append({DateToStr(von), DateToStr(bis)});
    });
    seiten.SetRequest(AnnasRequest(), TKalenderModus::Mitarbeiter, false);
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
    auto cell = [&](int day) { return grid->visualRect(grid->model()->index(17, day)).center(); };  // June 2026
    maus::Press(grid->viewport(), cell(29));
    maus::MoveHeld(grid->viewport(), cell(31));  // T31: 1 July
    maus::Release(grid->viewport(), cell(31));
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.last(), (QPair<QString, QString>{"29.06.2026", "01.07.2026"}));
    EXPECT_EQ(panel->ValueText(2026, "Beantragt"), "3");
    EXPECT_EQ(panel->ValueText(2026, "Rest"), "25");

    reported.clear();
    maus::Click(grid->viewport(), cell(5));
    ASSERT_EQ(reported.size(), 2) << "the click, then the correction";
    EXPECT_EQ(reported.last(), (QPair<QString, QString>{"11.06.2026", "11.06.2026"}));
}

}  // namespace
