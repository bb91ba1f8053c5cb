#pragma once
#include <QList>
#include <QString>
#include <vector>

#include "leave/tagzelle.h"

// An item of the group choice IC_Gruppen: "-Alle-" has the empty GUID.
struct TGruppenWahl {
    QString Text;
    QString Guid;
};

QString GroupChoiceSql();
// "-Alle-", then the requester's groups whose membership overlaps the request.
QList<TGruppenWahl> LoadGroupChoices(TsDatabase &db, const TKalenderAntrag &antrag);

// A day column of the overview.
struct TTagSpalte {
    int Datum = 0;     // whole day number
    int Wochentag = 0; // Monday = 1 ... Sunday = 7 (the column's tag)
    QString Feld;      // "T" + yyyymmdd
    QString Caption;   // "dd"
};

// A month band over the day columns.
struct TMonatsBand {
    QString Caption;  // "yyyy.mmmm", e.g. "2026.Dezember"
    int Tag = 0;      // first day of the month as a whole day number
    int ErsteSpalte = 0;  // index into the day columns
    int Spalten = 0;
};

// A row of TM_M: a colleague; Tage[i] is the date of day column i while the colleague belongs
// to the group (as a whole day number), 0 where the cell is empty.
struct TMitgliedZeile {
    qint32 PersonalNr = 0;
    QString Name1;
    QString GR_GUID;
    std::vector<int> Tage;
};

struct TGruppenansicht {
    int S = 0;  // first day shown
    int E = 0;  // last day shown
    QList<TTagSpalte> Spalten;
    QList<TMonatsBand> Baender;
    QList<TMitgliedZeile> TM_M;  // sorted by name, as the "Mitarbeiter" column shows them
    QString Minimalbesetzung;    // empty with "-Alle-"
    int Statements = 0;
};

// The columns and bands from S to E (SetupDayColumn for each day).
void SetupDayColumns(TGruppenansicht &g, int s, int e);
QString DayFieldName(int day);       // "T20261224"
int DayFromFieldName(const QString &field);  // 0 when it is no day field
QString BandCaption(int day);        // "2026.Dezember"

QString MinimumStaffingSql();
QString GroupMembersSql();
QString AllMembersSql();
QString NameSql(qint32 personalNr);

// LoadGroupView without its window: members of the chosen group (groupGuid) or of every group of
// the requester ("-Alle-", empty GUID), their whole-day bookings from S to E into d.TM_BU, and
// the per-day check.
TGruppenansicht LoadGroupView(TsDatabase &db, TKalenderDaten &d, const QString &groupGuid, int vorlauf,
                              int nachlauf, TDateTime today);

// The "Vorauf"/"Nachlauf" rule: at most 250 days beyond the request's own whole days. Returns the
// value the changed field must take, or -1 when the change is accepted.
int CorrectedLeadValue(TDateTime von, TDateTime bis, int changed, int other);
