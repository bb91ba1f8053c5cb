/*
 * Loads and holds what the day cells are painted from: the per-day check, bookings, holidays and
 * time type attributes. The lookups are keyed by whole day numbers, or by time type for the
 * attributes, so painting needs no further statements. The booking cache appends rows and only
 * marks itself dirty; the first DayRows or HasDay afterwards sorts them and records each person's
 * day as a range. The check and the time types can come from a statement or from a dataset, with
 * the same result type either way.
 */
#include "tagzelle.h"

#include <algorithm>
#include <cmath>

#include "dataaccess/dataset.h"
#include "dataaccess/tsstatement.h"
#include "foundation/converters.h"

namespace {

// A statement on the database's read transaction (started when needed).
struct ReadStatement : TsStatement {
    ReadStatement(TsDatabase &db, const QString &sql) : TsStatement(&db, db.DefaultTransaction())
    {
        SetStartTransaction(true);
        SetSQL(sql);
    }
};

QVariant dateParam(double day) { return QVariant::fromValue(TDateTime(day)); }

int dayOf(const QVariant &v) { return int(std::floor(double(v.value<TDateTime>()))); }

// The person fills the upper 32 bits and the day the lower 32. Going through quint32 keeps a
// negative day number from being sign-extended over the person's half.
quint64 dayKey(qint32 personalNr, int datum) { return (quint64(quint32(personalNr)) << 32) | quint32(datum); }

}  // namespace

QString CheckSql()
{
    return QStringLiteral("SELECT * \nFROM ZT_MG_CHECKANTRAG(:PersonalNr, :AbDatum, :BisDatum, :Zeitart, :A_GUID)");
}

TCheckDaten LoadCheck(TsDatabase &db, const TKalenderAntrag &antrag, TDateTime today)
{
    TCheckDaten check;
    ReadStatement q(db, CheckSql());
    // The check starts on the day after today, so today and earlier days have no entry and Find
    // returns null for them. On 31 December 2026 it covers exactly the year 2027.
    const double morgen = std::floor(double(today)) + 1;
    q.SetParam(QStringLiteral("PersonalNr"), antrag.Personalnr);
    q.SetParam(QStringLiteral("AbDatum"), dateParam(morgen));
    q.SetParam(QStringLiteral("BisDatum"), dateParam(EncodeDate(YearOf(today) + 1, 12, 31)));
    q.SetParam(QStringLiteral("Zeitart"), antrag.Zeitart);
    q.SetParam(QStringLiteral("A_GUID"), antrag.Guid);
    q.ExecQuery();
    const int datum = q.FieldIndex(QStringLiteral("DATUM"));
    const int buchen = q.FieldIndex(QStringLiteral("BUCHEN"));
    while (q.Next())
        check.Buchen.insert(dayOf(q.FieldValue(datum)), q.FieldText(buchen));
    // Set even when the query returned no row: an empty check still counts as open.
    check.Offen = true;
    return check;
}

// An inactive dataset gives a closed check. An active one without DATUM or BUCHEN gives an open
// check with no entries. If a day occurs twice, the later record replaces the earlier.
TCheckDaten CheckFromDataSet(const TsDataSet &ds)
{
    TCheckDaten check;
    if (!ds.Active())
        return check;
    check.Offen = true;
    const TsField *datum = ds.FindField(QStringLiteral("DATUM"));
    const TsField *buchen = ds.FindField(QStringLiteral("BUCHEN"));
    if (!datum || !buchen)
        return check;
    for (int r = 0; r < ds.RecordCount(); ++r)
        check.Buchen.insert(dayOf(ds.RecordValue(r, datum->Index())), ds.RecordText(r, buchen->Index(), false));
    return check;
}

// ---- booking cache

QString TBuchungsCache::BookingSql()
{
    return QStringLiteral(
        "SELECT B.*, T.Sollzeit, T.Sollzeit2 \n"
        "FROM ZT_Buchung B \n"
        "JOIN ZT_Kalender K ON K.PersonalNr = B.PersonalNr AND K.Datum = B.Datum \n"
        "JOIN ZT_TM T ON T.GUID = K.TM_GUID \n"
        "WHERE B.PersonalNr = :PersonalNr \n"
        "   AND B.Datum >= :AbDatum \n"
        "   AND B.Datum <= :BisDatum \n"
        "   AND B.Von = '30.12.1899'\n"
        "ORDER BY Datum, Von");
}

// The active order survives a Clear. The cache need not be dirty afterwards, since the emptied
// indexes match the emptied rows.
void TBuchungsCache::Clear()
{
    m_rows.clear();
    m_haupt.clear();
    m_zeit.clear();
    m_days.clear();
    m_dirty = false;
    m_statements = 0;
}

void TBuchungsCache::Load(TsDatabase &db, qint32 personalNr, TDateTime abDatum, TDateTime bisDatum)
{
    ReadStatement q(db, BookingSql());
    Load(q, personalNr, abDatum, bisDatum);
}

// Rows are appended without a check for duplicates: loading the same person and range twice would
// double each booking. LoadGroupView therefore remembers whom it has already loaded.
void TBuchungsCache::Load(TsStatement &q, qint32 personalNr, TDateTime abDatum, TDateTime bisDatum)
{
    q.SetParam(QStringLiteral("PersonalNr"), personalNr);
    q.SetParam(QStringLiteral("AbDatum"), QVariant::fromValue(abDatum));
    q.SetParam(QStringLiteral("BisDatum"), QVariant::fromValue(bisDatum));
    q.ExecQuery();
    ++m_statements;
    const int fPers = q.FieldIndex(QStringLiteral("PERSONALNR"));
    const int fDatum = q.FieldIndex(QStringLiteral("DATUM"));
    const int fVon = q.FieldIndex(QStringLiteral("VON"));
    const int fStd = q.FieldIndex(QStringLiteral("STD"));
    const int fZeitart = q.FieldIndex(QStringLiteral("ZEITART"));
    const int fInfo = q.FieldIndex(QStringLiteral("ZT_INFO"));
    const int fSoll = q.FieldIndex(QStringLiteral("SOLLZEIT"));
    const int fSoll2 = q.FieldIndex(QStringLiteral("SOLLZEIT2"));
    while (q.Next()) {
        TBuchungZeile b;
        b.PersonalNr = q.FieldValue(fPers).toInt();
        b.Datum = dayOf(q.FieldValue(fDatum));
        b.Von = double(q.FieldValue(fVon).value<TDateTime>());
        b.Std = q.FieldValue(fStd).toInt();
        b.Zeitart = q.FieldValue(fZeitart).toString();
        b.ZT_INFO = q.FieldValue(fInfo).toInt();
        b.Sollzeit = q.FieldValue(fSoll).toInt();
        b.Sollzeit2 = q.FieldValue(fSoll2).toInt();
        m_rows.push_back(b);
    }
    q.Close();
    // Sorting is left to the first lookup, so loading many persons in a row costs one sort instead
    // of one per person.
    m_dirty = true;
}

void TBuchungsCache::Append(const TBuchungZeile &row)
{
    m_rows.push_back(row);
    m_dirty = true;
}

// An unknown name leaves the order unchanged. A known one is stored in the spelling of IndexNames,
// "zeit" as "Zeit", because DayRows compares it with case. Nothing is re-sorted, as both orders
// are kept side by side.
void TBuchungsCache::SetIndexName(const QString &name)
{
    if (!IndexNames().contains(name, Qt::CaseInsensitive))
        return;
    m_indexName = IndexNames().at(name.compare(QStringLiteral("Zeit"), Qt::CaseInsensitive) == 0 ? 1 : 0);
}

// Called from the const lookups, which is why the indexes it rebuilds are mutable. The rows
// themselves do not move; m_haupt and m_zeit are sorted lists of positions in m_rows.
void TBuchungsCache::Reindex() const
{
    const int n = int(m_rows.size());
    m_haupt.resize(size_t(n));
    m_zeit.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        m_haupt[size_t(i)] = m_zeit[size_t(i)] = i;
    // Compares person, then day, and leaves ties to the given comparison. Sharing this prefix is
    // what lets one range in m_days serve both orders.
    auto sameDay = [this](int a, int b, auto &&then) {
        const TBuchungZeile &x = m_rows[size_t(a)], &y = m_rows[size_t(b)];
        if (x.PersonalNr != y.PersonalNr)
            return x.PersonalNr < y.PersonalNr;
        if (x.Datum != y.Datum)
            return x.Datum < y.Datum;
        return then(x, y);
    };
    // Loaded bookings have Von 0 and so tie within a day; the stable sort keeps them in the order
    // they were loaded.
    std::stable_sort(m_haupt.begin(), m_haupt.end(), [&](int a, int b) {
        return sameDay(a, b, [](const TBuchungZeile &x, const TBuchungZeile &y) { return x.Von < y.Von; });
    });
    std::stable_sort(m_zeit.begin(), m_zeit.end(), [&](int a, int b) {
        return sameDay(a, b, [](const TBuchungZeile &x, const TBuchungZeile &y) { return x.Std < y.Std; });
    });
    // Both orders group a person's day together at the same positions.
    m_days.clear();
    // Each pass takes one run of equal person and day and stores it with an exclusive end. Two
    // bookings on day 46000 and one on 46001 for the same person give the ranges 0 to 2 and 2 to
    // 3.
    for (int i = 0; i < n;) {
        const TBuchungZeile &r = m_rows[size_t(m_haupt[size_t(i)])];
        int j = i + 1;
        while (j < n && m_rows[size_t(m_haupt[size_t(j)])].PersonalNr == r.PersonalNr &&
               m_rows[size_t(m_haupt[size_t(j)])].Datum == r.Datum)
            ++j;
        m_days.insert(dayKey(r.PersonalNr, r.Datum), {i, j});
        i = j;
    }
    m_dirty = false;
}

// A day without bookings gives an empty list. The returned positions stay valid while rows are
// appended, but not after Clear.
QList<int> TBuchungsCache::DayRows(qint32 personalNr, int datum) const
{
    if (m_dirty)
        Reindex();
    QList<int> rows;
    auto it = m_days.constFind(dayKey(personalNr, datum));
    if (it == m_days.cend())
        return rows;
    const std::vector<int> &order = m_indexName == QStringLiteral("Zeit") ? m_zeit : m_haupt;
    for (int i = it->first; i < it->second; ++i)
        rows.append(order[size_t(i)]);
    return rows;
}

bool TBuchungsCache::HasDay(qint32 personalNr, int datum) const
{
    if (m_dirty)
        Reindex();
    return m_days.contains(dayKey(personalNr, datum));
}

// ---- holidays and time types

QString HolidaySql()
{
    return QStringLiteral("SELECT * FROM CM_Feiertag WHERE Datum >= :AbDatum and Datum <= :BisDatum");
}

TFeiertage LoadHolidays(TsDatabase &db, TDateTime today)
{
    TFeiertage f;
    ReadStatement q(db, HolidaySql());
    q.SetParam(QStringLiteral("AbDatum"), dateParam(EncodeDate(YearOf(today), 1, 1)));
    q.SetParam(QStringLiteral("BisDatum"), dateParam(EncodeDate(YearOf(today) + 1, 12, 31)));
    q.ExecQuery();
    const int datum = q.FieldIndex(QStringLiteral("DATUM"));
    const int ok = q.FieldIndex(QStringLiteral("OK"));
    while (q.Next())
        if (q.FieldText(ok) == QLatin1String("1"))
            f.Tage.insert(dayOf(q.FieldValue(datum)));
    // Set even if no day counted, so that LoadMonths does not ask again for an empty result.
    f.Loaded = true;
    return f;
}

TZeitarten LoadTimeTypeAttributes(TsDatabase &db)
{
    TZeitarten z;
    ReadStatement q(db, QStringLiteral("SELECT ZEITART, KUERZEL, FARBE, SOLLZEITTYP FROM ZT_ZEITART"));
    q.ExecQuery();
    while (q.Next())
        z.insert(q.FieldText(0), {q.FieldText(1), q.FieldValue(2).toLongLong(), ToInt(q.FieldText(3))});
    return z;
}

TZeitarten TimeTypeAttributesFrom(const TsDataSet &ds)
{
    TZeitarten z;
    const TsField *zeitart = ds.FindField(QStringLiteral("ZEITART"));
    const TsField *kuerzel = ds.FindField(QStringLiteral("KUERZEL"));
    const TsField *farbe = ds.FindField(QStringLiteral("FARBE"));
    const TsField *soll = ds.FindField(QStringLiteral("SOLLZEITTYP"));
    // ZEITART is the key, so without it there is nothing to store. The other three fields are
    // optional and leave their defaults when absent.
    if (!zeitart)
        return z;
    for (int r = 0; r < ds.RecordCount(); ++r) {
        TZeitartMerkmale m;
        if (kuerzel)
            m.Kuerzel = ds.RecordText(r, kuerzel->Index(), false);
        if (farbe)
            m.Farbe = ToInt(ds.RecordText(r, farbe->Index(), false));
        if (soll)
            m.Sollzeittyp = ToInt(ds.RecordText(r, soll->Index(), false));
        // If a time type occurs twice, the later record replaces the earlier one.
        z.insert(ds.RecordText(r, zeitart->Index(), false), m);
    }
    return z;
}
