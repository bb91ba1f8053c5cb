#pragma once
#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

#include "foundation/clock.h"
#include "foundation/tdatetime.h"
#include "leave/fokusantrag.h"

class TsDatabase;
class TsDataSet;
class TsStatement;

// The calendar's name for the focused request.
using TKalenderAntrag = TFocusedRequest;

// Employee view and leader view of the leave window.
enum class TKalenderModus { Keiner = 0, Mitarbeiter = 1, Vorgesetzter = 2 };

// The per-day check of the request (the rows of ZT_MG_CHECKANTRAG): BUCHEN by whole day number.
struct TCheckDaten {
    bool Offen = false;  // closed: no check was read, the request frame is black
    QMap<int, QString> Buchen;

    const QString *Find(int day) const
    {
        auto it = Buchen.constFind(day);
        return it == Buchen.cend() ? nullptr : &it.value();
    }
};

// The check's statement, with the parameters the window always gives it.
QString CheckSql();
// Reads the check for the request: from tomorrow to 31 December of next year.
TCheckDaten LoadCheck(TsDatabase &db, const TKalenderAntrag &antrag, TDateTime today);
// The rows of an open check dataset (DATUM, BUCHEN) as the painters read them.
TCheckDaten CheckFromDataSet(const TsDataSet &check);

// One whole-day booking of the booking cache, with the day's target times.
struct TBuchungZeile {
    qint32 PersonalNr = 0;
    int Datum = 0;  // whole day number
    double Von = 0;
    qint32 Std = 0;
    QString Zeitart;
    int ZT_INFO = 0;
    qint32 Sollzeit = 0;
    qint32 Sollzeit2 = 0;
};

// The booking cache TM_BU: whole-day bookings of one or more persons, kept in two orders, "Haupt"
// (PersonalNr; Datum; Von, the active one) and "Zeit" (PersonalNr; Datum; Std). Painting walks a
// person's day in the active order without searching.
class TBuchungsCache
{
public:
    static QString BookingSql();  // the statement of TA_Buchung

    void Clear();
    // Appends the person's whole-day bookings from abDatum to bisDatum (one statement).
    void Load(TsDatabase &db, qint32 personalNr, TDateTime abDatum, TDateTime bisDatum);
    // The same through a statement of BookingSql() prepared once for several persons.
    void Load(TsStatement &prepared, qint32 personalNr, TDateTime abDatum, TDateTime bisDatum);
    void Append(const TBuchungZeile &row);  // for tests and fixtures

    QStringList IndexNames() const { return {QStringLiteral("Haupt"), QStringLiteral("Zeit")}; }
    QString IndexName() const { return m_indexName; }
    void SetIndexName(const QString &name);  // "Haupt" or "Zeit"

    int Count() const { return int(m_rows.size()); }
    const TBuchungZeile &Row(int i) const { return m_rows[size_t(i)]; }
    // Rows of the person's day in the active order (indexes into Row()).
    QList<int> DayRows(qint32 personalNr, int datum) const;
    bool HasDay(qint32 personalNr, int datum) const;
    int Statements() const { return m_statements; }  // statements run since the last Clear

private:
    void Reindex() const;

    std::vector<TBuchungZeile> m_rows;
    QString m_indexName = QStringLiteral("Haupt");
    mutable bool m_dirty = false;
    mutable std::vector<int> m_haupt;
    mutable std::vector<int> m_zeit;
    mutable QHash<quint64, QPair<int, int>> m_days;  // (person, day) -> range in both orders
    int m_statements = 0;
};

// The holidays of this and next year that count (OK "1").
struct TFeiertage {
    QSet<int> Tage;
    bool Loaded = false;
    bool Zaehlt(int day) const { return Tage.contains(day); }
};
QString HolidaySql();
TFeiertage LoadHolidays(TsDatabase &db, TDateTime today);

// Attributes of a time type the day cell shows.
struct TZeitartMerkmale {
    QString Kuerzel;
    qint64 Farbe = 0;  // Delphi colour value (0x00BBGGRR)
    int Sollzeittyp = 0;
};
using TZeitarten = QHash<QString, TZeitartMerkmale>;
// From ZT_ZEITART directly, for a window that has no time-recording module at hand.
TZeitarten LoadTimeTypeAttributes(TsDatabase &db);
// From a dataset with ZEITART, KUERZEL, FARBE, SOLLZEITTYP (the tools' TM_Zeitart).
TZeitarten TimeTypeAttributesFrom(const TsDataSet &zeitarten);

// Day colours (the styles ST_Samstag, ST_Sonntag, ST_Feiertag).
struct TTagFarben {
    QColor Samstag{192, 192, 192};
    QColor Sonntag{128, 128, 128};
    QColor Feiertag{0xFE, 0xDE, 0xF4};
};

// Everything the day cell painter reads, shared by the month calendar and the group overview:
// both reload it and both paint from it, as the window's datasets are shared between its pages.
struct TKalenderDaten {
    TKalenderAntrag Antrag;
    TKalenderModus Modus = TKalenderModus::Keiner;
    TCheckDaten Check;
    TBuchungsCache TM_BU;
    TFeiertage Feiertage;
    TZeitarten Zeitarten;
    TTagFarben Farben;
    // How the loads reopen the per-day check; empty: LoadCheck. A window that keeps its own
    // check dataset reopens that and hands its rows over (CheckFromDataSet), so the procedure
    // runs once per reload.
    std::function<TCheckDaten(TsDatabase &, const TKalenderAntrag &, TDateTime today)> CheckLaden;
    // Today for the loads and the mouse: the window's clock; empty: the program's clock.
    std::function<TDateTime()> Heute;

    TDateTime Today() const { return Heute ? Heute() : ::Date(); }

    TCheckDaten ReloadCheck(TsDatabase &db, TDateTime today) const
    {
        return CheckLaden ? CheckLaden(db, Antrag, today) : LoadCheck(db, Antrag, today);
    }
};
