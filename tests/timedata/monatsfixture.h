#pragma once
// A month of one person with known bookings, on a database without demo data: November 2026 of
// 4711 "Muster, Max", 8 hours on every weekday (day start 04:00), a counting holiday on the 11th,
// one that does not count on the 24th and one of another branch on the 25th; 1:30 hours of
// balance brought forward from 30 October. The days: a normal day, a 10.5 hour day, a short
// break, leave, sickness, a night shift across midnight, a short rest after it, the holiday,
// half a day of leave with half a day of work.
#include <QVariant>
#include <cmath>

#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstransaction.h"
#include "foundation/tdatetime.h"

namespace monatsfixture {

constexpr qint32 kPerson = 4711;

inline void Exec(TsDatabase &db, const QString &sql, const QVariantList &values = {})
{
    TsStatement q(&db, db.DefaultUpdateTransaction());
    q.SetStartTransaction(true);
    q.SetSQL(sql);
    for (int i = 0; i < values.size(); ++i)
        q.SetParam(i, values[i]);
    q.ExecQuery();
    q.Close();
    db.DefaultUpdateTransaction()->Commit();
}

inline QVariant At(int m, int d, int h = 0, int n = 0)
{
    return QVariant::fromValue(TDateTime(EncodeDate(2026, m, d) + EncodeTime(h, n, 0)));
}

inline int Guid()
{
    static int n = 0;
    return ++n;
}

// A booking of the test person; times given as (month, day, hour, minute).
inline void Booking(TsDatabase &db, const QVariant &datum, const QVariant &von, const QVariant &bis,
                    const QString &zeitart, int kg = 0, int autobuchtyp = 0, qint64 std = -1)
{
    if (std < 0)
        std = kg == 1 ? 0 : std::llround((von.value<TDateTime>() - bis.value<TDateTime>()) * -86400.0);
    Exec(db,
         "INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KG, AUTOBUCHTYP) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {QStringLiteral("B%1").arg(Guid()), kPerson, datum, von, bis, std, zeitart, kg, autobuchtyp});
}

inline void WholeDay(TsDatabase &db, int d, const QString &zeitart, int autobuchtyp = 0)
{
    Booking(db, At(11, d), QVariant::fromValue(TDateTime(0)), QVariant::fromValue(TDateTime(0)), zeitart, 0,
            autobuchtyp, autobuchtyp == 2 ? 14400 : 28800);
}

inline void Worked(TsDatabase &db, int d, int h1, int n1, int h2, int n2, const QString &zeitart = "A")
{
    Booking(db, At(11, d), At(11, d, h1, n1), At(11, d, h2, n2), zeitart);
}

inline void CreateMonth(TsDatabase &db)
{
    const char *zeitarten[][3] = {{"A", "Arbeitszeit", "1"}, {"DG", "Dienstgang", "2"}, {"U", "Urlaub", "U"},
                                  {"K", "Krank", "K"},       {"FE", "Feiertag", "F"}};
    for (const auto &z : zeitarten)
        Exec(db, "INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP) VALUES (?, ?, ?)", {z[0], z[1], z[2]});
    Exec(db, "INSERT INTO ZT_TM (GUID, SATZART, TAGESMODELL, SOLLZEIT, SOLLZEIT2, TAGESBEGINN) "
             "VALUES ('TM-N8', 'A', 'N8', 28800, 28800, 14400)");
    Exec(db, "INSERT INTO ZT_TM (GUID, SATZART, TAGESMODELL, SOLLZEIT, SOLLZEIT2, TAGESBEGINN) "
             "VALUES ('TM-FREI', 'A', 'FREI', 0, 0, 14400)");
    Exec(db, "INSERT INTO CM_PERSONAL (PERSONALNR, NAME1, EINTRITT) VALUES (?, 'Muster, Max', '01.01.2020')",
         {kPerson});
    Exec(db, "INSERT INTO ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) VALUES (?, ?, 'TM-N8')", {kPerson, At(10, 30)});
    for (int d = 1; d <= 30; ++d) {
        const int wd = DayOfWeek(EncodeDate(2026, 11, d));  // 1 Sunday .. 7 Saturday
        Exec(db, "INSERT INTO ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) VALUES (?, ?, ?)",
             {kPerson, At(11, d), wd == 1 || wd == 7 ? "TM-FREI" : "TM-N8"});
    }
    Exec(db, "INSERT INTO CM_FEIERTAG (DATUM, FILIALE, OK, BEZEICHNUNG) VALUES (?, 0, '1', 'Testfeiertag')",
         {At(11, 11)});
    Exec(db, "INSERT INTO CM_FEIERTAG (DATUM, FILIALE, OK, BEZEICHNUNG) VALUES (?, 0, '0', 'Zaehlt nicht')",
         {At(11, 24)});
    Exec(db, "INSERT INTO CM_FEIERTAG (DATUM, FILIALE, OK, BEZEICHNUNG) VALUES (?, 1, '1', 'Filiale')",
         {At(11, 25)});

    Booking(db, At(10, 30), At(10, 30, 8, 0), At(10, 30, 17, 30), "A");  // 9:30 against 8:00
    Worked(db, 2, 8, 0, 12, 0);
    Worked(db, 2, 12, 30, 16, 30);
    Worked(db, 3, 7, 0, 12, 0);  // 10:30 with 45 minutes of break
    Worked(db, 3, 12, 45, 18, 15);
    Worked(db, 4, 8, 0, 12, 0);  // 7:15 with 15 minutes of break
    Worked(db, 4, 12, 15, 15, 30, "DG");
    WholeDay(db, 5, "U");
    WholeDay(db, 6, "K");
    // Night shift: 22:00 to 06:30 with a break after midnight, all on the 9th (day start 04:00).
    Booking(db, At(11, 9), At(11, 9, 22, 0), At(11, 10, 2, 0), "A");
    Booking(db, At(11, 9), At(11, 10, 2, 30), At(11, 10, 6, 30), "A");
    Worked(db, 10, 14, 0, 18, 0);  // 7:30 of rest after the night shift
    WholeDay(db, 12, "U", 2);
    Worked(db, 12, 8, 0, 12, 0);
}

}  // namespace monatsfixture
