/*
 * Keeps a table in memory whose rows stand physically in the order of the active index. That index
 * is either a named one from m_indexes or the unnamed m_fieldIndex, and selecting one drops the
 * other. Each change of index ends in Resort, which resolves the field names to numbers, sorts
 * with CompareRows and restores the current row by its bookmark. PostedRowPosition uses the same
 * comparison to place a single row, so it relies on the other rows being sorted already.
 */
#include "memtable.h"

#include <algorithm>

#include "foundation/converters.h"
#include "foundation/eabort.h"

namespace {

bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

int compareValues(TFieldType type, const QVariant &a, const QVariant &b, bool caseInsensitive)
{
    const bool na = isNull(a), nb = isNull(b);
    // Null sorts before any value, and two nulls are equal, which leaves the decision to the next
    // field or the insertion order.
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    if (IsStringType(type)) {
        const int c = a.toString().compare(b.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (IsNumericType(type) || IsDateTimeType(type) || type == TFieldType::ftBoolean) {
        const double x = CoerceFieldValue(TFieldType::ftFloat, a).toDouble();
        const double y = CoerceFieldValue(TFieldType::ftFloat, b).toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less)
        return -1;
    // Values that QVariant cannot order count as equal.
    return o == QPartialOrdering::Greater ? 1 : 0;
}

} // namespace

TsMemTable::TsMemTable(QObject *owner) : TsDataSet(owner) {}

void TsMemTable::AddField(const QString &name, TFieldType type, int size)
{
    TsFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    FieldDefs.append(def);
}

void TsMemTable::CreateTableAs(TsDataSet *source)
{
    // Closes before the definitions are replaced and does not reopen; LoadFromDataSet does that
    // itself.
    Close();
    FieldDefs.clear();
    for (int i = 0; i < source->FieldCount(); ++i) {
        const TsField *f = source->Fields(i);
        TsFieldDef def;
        def.Name = f->FieldName();
        def.DataType = f->DataType();
        def.Size = f->Size();
        def.DisplayLabel = f->DisplayLabel();
        def.DisplayFormat = f->DisplayFormat;
        def.Alignment = f->Alignment;
        FieldDefs.append(def);
    }
}

void TsMemTable::LoadFromDataSet(TsDataSet *source, bool copyStructure)
{
    if (copyStructure)
        CreateTableAs(source);
    if (!Active())
        Open();
    CheckBrowseMode();
    // Source field index for each of ours, -1 where the source has no such field.
    QList<int> map;
    // Fields are matched by name, so their order may differ. With own fields A, B, C and a source
    // with C, A, the map is 1, -1, 0, and B is filled with nulls.
    for (int i = 0; i < FieldCount(); ++i) {
        const TsField *src = source->FindField(Fields(i)->FieldName());
        map.append(src ? src->Index() : -1);
    }
    // Taken before the rows are added and sorted, so that the row current until now can be found
    // again.
    const quint64 current = Bookmark();
    for (int row = 0; row < source->RecordCount(); ++row) {
        QVariantList values;
        values.reserve(FieldCount());
        for (int i = 0; i < FieldCount(); ++i)
            values.append(map[i] < 0 ? QVariant()
                                     : CoerceFieldValue(Fields(i)->DataType(), source->RecordValue(row, map[i])));
        AppendRow(std::move(values));
    }
    // The rows were appended without regard to the index; one sort at the end replaces a search
    // for each row.
    Resort();
    RowsReordered(current);
    // Without an earlier current row, for example in a table that was empty, the first record
    // becomes current.
    if (CurrentRow() < 0 && !IsEmpty())
        First();
}

void TsMemTable::EmptyTable()
{
    if (!Active())
        return;
    // An edit in progress has to end before its row is cleared away.
    if (IsEditing())
        Cancel();
    ClearRows();
    RowsReordered(0);
}

void TsMemTable::AddIndex(const QString &name, const QString &fields, int options)
{
    // An index of the same name, ignoring case, is replaced. If it was the active one, the
    // deletion deselects it, and SetIndexName must be called again to use the new definition.
    DeleteIndex(name);
    m_indexes.push_back(Index{name, fields, options});
}

void TsMemTable::DeleteIndex(const QString &name)
{
    const auto it = std::find_if(m_indexes.begin(), m_indexes.end(),
                                 [&](const Index &ix) { return ix.name.compare(name, Qt::CaseInsensitive) == 0; });
    if (it == m_indexes.end())
        return;
    // Noted before the erase, which invalidates the iterator.
    const bool active = it->name.compare(m_indexName, Qt::CaseInsensitive) == 0;
    m_indexes.erase(it);
    if (active)
        SetIndexName(QString());
}

QStringList TsMemTable::IndexNames() const
{
    QStringList names;
    for (const Index &ix : m_indexes)
        names.append(ix.name);
    return names;
}

// The result points into the table's own index storage, so it must not be kept across a change of
// the indexes.
const TsMemTable::Index *TsMemTable::ActiveIndex() const
{
    if (!m_fieldIndex.fields.isEmpty())
        return &m_fieldIndex;
    for (const Index &ix : m_indexes) {
        if (!m_indexName.isEmpty() && ix.name.compare(m_indexName, Qt::CaseInsensitive) == 0)
            return &ix;
    }
    return nullptr;
}

void TsMemTable::SetIndexName(const QString &name)
{
    // Checked before anything changes, so an unknown name leaves the present order alone. An empty
    // name is allowed and brings back the insertion order.
    if (!name.isEmpty() && !IndexNames().contains(name, Qt::CaseInsensitive))
        throw EStechError(QStringLiteral("%1: Index '%2' nicht gefunden").arg(Name(), name));
    if (Active())
        CheckBrowseMode();
    m_indexName = name;
    m_fieldIndex = Index{};
    Resort();
}

QString TsMemTable::IndexFieldNames() const
{
    const Index *ix = ActiveIndex();
    return ix ? ix->fields : QString();
}

void TsMemTable::SetIndexFieldNames(const QString &fields)
{
    if (Active())
        CheckBrowseMode();
    m_indexName.clear();
    // Options 0 mean ascending and case-sensitive. Empty fields leave no active index.
    m_fieldIndex = Index{QString(), fields, 0};
    Resort();
}

int TsMemTable::CompareRows(const Row &a, const Row &b) const
{
    const Index *ix = ActiveIndex();
    if (ix) {
        const bool ci = ix->options & ixCaseInsensitive;
        for (int f : m_sortFields) {
            int c = compareValues(Fields(f)->DataType(), a.values.value(f), b.values.value(f), ci);
            // The first field that differs decides, and ixDescending turns every field round: (A,
            // 2) then comes before (A, 1). Nulls come last in that case, while the insertion order
            // of equal keys is not reversed.
            if (c != 0)
                return ix->options & ixDescending ? -c : c;
        }
    }
    // A new record not yet posted (seq 0) sorts where it stands; equal keys keep insertion order.
    return a.seq < b.seq ? -1 : (a.seq > b.seq ? 1 : 0);
}

void TsMemTable::InternalOpen()
{
    TsDataSet::InternalOpen();
    // Resort does nothing on a closed table, so an index chosen before opening gets its field
    // numbers here, once the base class has opened.
    ResolveSortFields();
}

void TsMemTable::ResolveSortFields()
{
    // Holds field numbers so that comparisons need no lookup by name. It must be refilled whenever
    // the active index changes.
    m_sortFields.clear();
    if (const Index *ix = ActiveIndex()) {
        for (const TsField *f : GetFieldList(ix->fields))
            m_sortFields.append(f->Index());
    }
}

void TsMemTable::Resort()
{
    if (!Active())
        return;
    ResolveSortFields();
    // The bookmark has to be read before the sort, which moves the rows to other positions.
    const quint64 current = Bookmark();
    std::stable_sort(Rows().begin(), Rows().end(), [this](const Row &a, const Row &b) { return CompareRows(a, b) < 0; });
    RowsReordered(current);
}

// Gives the position the row should have once it is taken out and put back. With keys 35, 20, 30,
// 40 and row 0, the search runs over 20, 30, 40: 30 is not greater, so lo becomes 2; 40 is
// greater, so hi becomes 2. The result 2 yields 20, 30, 35, 40.
int TsMemTable::PostedRowPosition(int row) const
{
    if (!ActiveIndex())
        return row;
    // The other rows are in order: binary search among them for the first one after this row.
    const std::vector<Row> &rows = Rows();
    const int n = int(rows.size()) - 1;
    // Numbers the rows as if the posted one were absent; with row 1, the numbers 0, 1, 2 mean rows
    // 0, 2, 3.
    auto other = [&](int i) -> const Row & { return rows[size_t(i < row ? i : i + 1)]; };
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (CompareRows(other(mid), rows[size_t(row)]) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
