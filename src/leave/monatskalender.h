#pragma once
#include <QList>
#include <QString>

#include "leave/gruppenansicht.h"
#include "leave/tagzelle.h"

// One row of TM_Monate: a month of a year of the person.
struct TMonatZeile {
    QString JahrMonat;  // "2024.Jan"
    int Monat = 0;
    int Jahr = 0;
};

constexpr int kTagSpalten = 37;  // day columns shown (T1 ... T37)

// "2024.Jan": the year, ".", and the German short month name.
QString MonthCaption(int jahr, int monat);
// Twelve rows per year, in the order given.
QList<TMonatZeile> BuildMonthRows(const QList<int> &jahre);
// "Mo", "Di", ... for day column k (1 to 37), T1 being "Mo".
QString DayColumnCaption(int k);
// The date day column k stands for in the row of month m of year y: F + (k - w), F the first of
// the month and w its weekday (Monday = 1). Also for k outside 1..37 (the caption column is 0).
TDateTime ColumnDate(int jahr, int monat, int k);
bool ColumnInMonth(int jahr, int monat, int k);
// The row of the current month ("YYYY.MMM" of today), -1 when there is none.
int CurrentMonthRow(const QList<TMonatZeile> &monate, TDateTime today);

QString YearSql();

// What one load of the month calendar reads; the window keeps it with the shared day cell data.
struct TMonatsDaten {
    QList<TMonatZeile> TM_Monate;
    QList<TGruppenWahl> Gruppen;  // the group choice of the group overview
    int Statements = 0;
};

// LoadMonths without its window: the booking cache of the request's person for last, this and
// next year, the holidays (read once), the months of the person's years, the group choice list
// and the per-day check. d.Antrag is the focused request.
TMonatsDaten LoadMonths(TsDatabase &db, TKalenderDaten &d, TDateTime today);
