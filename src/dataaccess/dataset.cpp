/*
 * Keeps rows in memory with one cursor and lets callers browse, edit, insert, delete and search
 * them through TsField objects. A field stores no value: it asks its data set, which answers from
 * the row being rendered, the edit buffer or the current row. Edit and BeginInsertAppend fill
 * m_buffer, SetFieldValue changes it, and Post passes it to InternalPost before moving it into
 * m_rows, while Cancel drops it. Navigation first calls CheckBrowseMode, which posts or cancels a
 * pending edit. Changes reach the views through NotifyViews, which holds them back between
 * DisableControls and EnableControls.
 */
#include "dataset.h"

#include <cmath>
#include <utility>

#include "dataaccess/variantkind.h"
#include "foundation/converters.h"
#include "foundation/eabort.h"
#include "foundation/formatsettings.h"
#include "foundation/formatvalue.h"

namespace {

// Two forms count as null: an invalid QVariant, and a typed one that holds no value.
bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

// Resizing fills the list with invalid QVariants, which isNull reads as NULL.
QVariantList nullRecord(int count)
{
    QVariantList r;
    r.resize(count);
    return r;
}

// Accepts German and English words for true, ignoring case and outer blanks. Other text, including
// the empty string, is false rather than an error.
bool textToBool(const QString &text)
{
    const QString t = text.trimmed().toUpper();
    return t == u"TRUE" || t == u"1" || t == u"J" || t == u"JA" || t == u"Y" || t == u"YES" || t == u"T";
}

// Tries a real date value first, then takes a number as a TDateTime day count, and only then
// parses text. Callers handle null before coming here.
TDateTime variantToDateTime(const QVariant &v)
{
    TDateTime d;
    if (VariantDateTime(v, d))
        return d;
    if (IsNumberVariant(v))
        return TDateTime(v.toDouble());
    return ToDateTime(v);
}

// Dates yield their day count, so date and number fields can be converted into each other. Text
// goes through ToFloat and its rules.
double variantToFloat(const QVariant &v)
{
    TDateTime d;
    if (VariantDateTime(v, d))
        return d.value;
    if (IsNumberVariant(v))
        return v.toDouble();
    return ToFloat(VarToStr(v));
}

// Date-time display pattern in the program's own letters: d dd ddd dddd ddddd, m mm mmm mmmm,
// yy yyyy, h hh, n nn, s ss, z zzz, t tt, c; "mm" right after an hour reads as minutes;
// "/" and ":" print the separators; '...' and "..." are literal.
QString formatDateTimePattern(const QString &pattern, TDateTime dt)
{
    const TFormatSettings &fs = FormatSettings();
    int year, month, day, hour, minute, second, msec;
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, minute, second, msec);
    const int dow = DayOfWeek(dt) - 1;  // Sunday first
    auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
    QString out;
    // Tells minutes from months: set by an hour, kept across ":", blanks and quoted text, and
    // cleared by other letters. In "dd.mm.yyyy hh:mm" the first "mm" is therefore the month and
    // the second the minutes.
    bool afterHour = false;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = pattern[i];
        const QChar lc = c.toLower();
        qsizetype run = 1;
        // A run is the same letter repeated regardless of case, so "Dd" counts as "dd".
        while (i + run < n && pattern[i + run].toLower() == lc)
            ++run;
        if (c == u'\'' || c == u'"') {
            const qsizetype end = pattern.indexOf(c, i + 1);
            // Without a closing quote the rest of the pattern is literal; i then becomes n + 1,
            // which ends the loop.
            const qsizetype stop = end < 0 ? n : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (lc == u'd') {
            if (run == 1)
                out += QString::number(day);
            else if (run == 2)
                out += two(day);
            else if (run == 3)
                out += fs.ShortDayNames.value(dow);
            else if (run == 4)
                out += fs.LongDayNames.value(dow);
            else
                out += formatDateTimePattern(fs.ShortDateFormat, DateOf(dt));
        } else if (lc == u'm') {
            // Only one or two letters can mean minutes. "mmm" and longer stay month names even
            // after an hour.
            if (afterHour && run <= 2)
                out += run == 1 ? QString::number(minute) : two(minute);
            else if (run == 1)
                out += QString::number(month);
            else if (run == 2)
                out += two(month);
            else if (run == 3)
                out += fs.ShortMonthNames.value(month - 1);
            else
                out += fs.LongMonthNames.value(month - 1);
            afterHour = false;
        } else if (lc == u'y') {
            // For 2024, "yy" gives 24 and three or more letters give 2024; the remainder is
            // padded, so 2005 gives 05.
            out += run <= 2 ? two(year % 100) : QString::number(year).rightJustified(4, u'0');
        } else if (lc == u'h') {
            out += run == 1 ? QString::number(hour) : two(hour);
            // The continue below skips the reset at the end of the loop, which would clear the
            // flag at once.
            afterHour = true;
            i += run;
            continue;
        } else if (lc == u'n') {
            out += run == 1 ? QString::number(minute) : two(minute);
        } else if (lc == u's') {
            out += run == 1 ? QString::number(second) : two(second);
        } else if (lc == u'z') {
            out += run >= 3 ? QString::number(msec).rightJustified(3, u'0') : QString::number(msec);
        } else if (lc == u't') {
            // Recurses with the configured time pattern, one letter for the short form and more
            // for the long one. That pattern must not contain "t" itself, or the recursion would
            // not end.
            out += formatDateTimePattern(run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt);
        } else if (lc == u'c') {
            out += DateTimeToStr(dt);
        } else if (c == u'/') {
            out += QString(run, fs.DateSeparator);
        } else if (c == u':') {
            out += QString(run, fs.TimeSeparator);
            i += run;
            continue;  // "hh:mm": the minutes follow the separator
        } else {
            out += pattern.mid(i, run);
        }
        // A blank keeps the flag, so "h mm" still prints minutes.
        if (lc != u' ')
            afterHour = false;
        i += run;
    }
    return out;
}

// Dates are doubles counting days, so the same moment reached by different arithmetic can differ
// in its last bits. Values less than half a millisecond apart count as equal; otherwise the result
// is -1 or 1.
int compareDates(double a, double b)
{
    constexpr double halfMs = 0.5 / kMSecsPerDay;
    if (std::fabs(a - b) < halfMs)
        return 0;
    return a < b ? -1 : 1;
}

QString msgNotEditing(const TsDataSet *ds)
{
    return QStringLiteral("%1: Datenmenge nicht im Bearbeitungs- oder Einfügemodus").arg(ds->Name());
}

} // namespace

bool IsStringType(TFieldType t) { return t == TFieldType::ftString || t == TFieldType::ftMemo; }

bool IsIntegerType(TFieldType t)
{
    return t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftWord ||
           t == TFieldType::ftLargeint;
}

bool IsNumericType(TFieldType t)
{
    return IsIntegerType(t) || t == TFieldType::ftFloat || t == TFieldType::ftCurrency || t == TFieldType::ftBCD;
}

bool IsDateTimeType(TFieldType t)
{
    return t == TFieldType::ftDate || t == TFieldType::ftTime || t == TFieldType::ftDateTime;
}

bool IsBlobType(TFieldType t)
{
    return t == TFieldType::ftMemo || t == TFieldType::ftBlob || t == TFieldType::ftGraphic;
}

// Brings a value into the form its field type stores, so that later reads and comparisons meet few
// variant types. Null of either form becomes an invalid QVariant. SetFieldValue calls this for
// each assignment, so a value already in the right form has to pass through unchanged.
QVariant CoerceFieldValue(TFieldType type, const QVariant &value)
{
    if (isNull(value))
        return {};
    const bool isText = value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
    if (IsStringType(type)) {
        if (value.typeId() == QMetaType::QString)
            return value;
        return VarToStr(value);
    }
    if (IsBlobType(type) || type == TFieldType::ftUnknown)
        return value;
    // Blank text means NULL for numbers, dates and booleans. String fields have returned by now,
    // so they keep an empty string as a value distinct from NULL.
    if (isText && VarToStr(value).trimmed().isEmpty())
        return {};
    switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
        if (isText)
            return ToInt(VarToStr(value));
        // llround rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        return int(std::llround(variantToFloat(value)));
    case TFieldType::ftLargeint:
        if (isText) {
            bool ok = false;
            // Parsed directly as 64 bits, since a double holds only 53 bits of precision and would
            // change 9007199254740993. Text this parser refuses is left to ToInt.
            const qint64 v = VarToStr(value).trimmed().toLongLong(&ok);
            return ok ? v : qint64(ToInt(VarToStr(value)));
        }
        // Values that are 64 bits wide also bypass the double, for the same reason.
        if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::ULongLong)
            return value.toLongLong();
        return qint64(std::llround(variantToFloat(value)));
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
        return variantToFloat(value);
    case TFieldType::ftBoolean:
        if (isText)
            return textToBool(VarToStr(value));
        return value.toBool();
    case TFieldType::ftDate:
        // Date fields drop the time of day and time fields drop the day, so two values of the same
        // day compare equal however they were entered.
        return QVariant::fromValue(DateOf(variantToDateTime(value)));
    case TFieldType::ftTime:
        return QVariant::fromValue(TimeOf(variantToDateTime(value)));
    case TFieldType::ftDateTime:
        return QVariant::fromValue(variantToDateTime(value));
    default:
        return value;
    }
}

// ---------------------------------------------------------------------------------------------
// TsField

TsField::TsField(TsDataSet *dataSet, const TsFieldDef &def)
    : Origin(def.Origin), ReadOnly(def.ReadOnly), m_dataSet(dataSet), m_name(def.Name), m_type(def.DataType),
      m_size(def.Size)
{
    // A default only: BindFields replaces it when the definition names an alignment.
    if (IsNumericType(m_type))
        Alignment = TAlignment::taRightJustify;
}

// The result depends on the data set's state: the same field returns the buffered value while
// editing and, inside RecordText, the value of the row being rendered.
QVariant TsField::Value() const { return m_dataSet->FieldValue(m_index); }
QVariant TsField::OldValue() const { return m_dataSet->FieldOldValue(m_index); }
bool TsField::IsNull() const { return isNull(Value()); }
QString TsField::AsString() const { return ValueToString(Value()); }

// NULL reads as 0 here and in the other numeric getters, so callers that must tell the two apart
// use IsNull. Fractions are rounded, not cut: 1.5 gives 2.
int TsField::AsInteger() const
{
    const QVariant v = Value();
    if (isNull(v))
        return 0;
    if (v.typeId() == QMetaType::QString)
        return ToInt(v.toString());
    return int(std::llround(variantToFloat(v)));
}

qint64 TsField::AsLargeInt() const
{
    const QVariant v = Value();
    if (isNull(v))
        return 0;
    // Integers are returned without passing through a double, which would lose digits beyond 53
    // bits.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toLongLong();
    if (v.typeId() == QMetaType::QString)
        return CoerceFieldValue(TFieldType::ftLargeint, v).toLongLong();
    return std::llround(variantToFloat(v));
}

double TsField::AsFloat() const
{
    const QVariant v = Value();
    return isNull(v) ? 0.0 : variantToFloat(v);
}

TDateTime TsField::AsDateTime() const
{
    const QVariant v = Value();
    return isNull(v) ? TDateTime() : variantToDateTime(v);
}

bool TsField::AsBoolean() const
{
    const QVariant v = Value();
    if (isNull(v))
        return false;
    if (v.typeId() == QMetaType::QString)
        return textToBool(v.toString());
    return v.toBool();
}

void TsField::SetValue(const QVariant &value) { m_dataSet->SetFieldValue(m_index, value); }
void TsField::SetAsString(const QString &text) { SetValue(CoerceFieldValue(m_type, text)); }

// Converts by the field's type rather than by the variant's, so a date field prints as a date even
// if the variant holds a number. DisplayFormat and OnGetText play no part here.
QString TsField::ValueToString(const QVariant &v) const
{
    if (isNull(v))
        return {};
    switch (m_type) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
        return v.typeId() == QMetaType::QString ? v.toString() : VarToStr(v);
    case TFieldType::ftBoolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TFieldType::ftDate:
        return DateToStr(variantToDateTime(v));
    case TFieldType::ftTime:
        return TimeToStr(variantToDateTime(v));
    case TFieldType::ftDateTime:
        return DateTimeToStr(variantToDateTime(v));
    default:
        return VarToStr(v);
    }
}

// DisplayFormat applies to numeric and date fields only; other types, and fields without a format,
// fall through to ValueToString. NULL gives an empty string without consulting the format.
QString TsField::FormatDisplay(const QVariant &v) const
{
    if (isNull(v))
        return {};
    if (!DisplayFormat.isEmpty()) {
        if (IsNumericType(m_type))
            return FormatFloat(DisplayFormat, variantToFloat(v));
        if (IsDateTimeType(m_type))
            return formatDateTimePattern(DisplayFormat, variantToDateTime(v));
    }
    return ValueToString(v);
}

// The handler receives the formatted text and may replace it; true tells it that the text is for
// display. It runs for NULL as well, so it can supply text for an empty field.
QString TsField::DisplayText() const
{
    QString text = FormatDisplay(Value());
    if (OnGetText)
        OnGetText(const_cast<TsField *>(this), text, true);
    return text;
}

// The editing counterpart of DisplayText: it starts from the unformatted value and passes false to
// the handler.
QString TsField::Text() const
{
    QString text = AsString();
    if (OnGetText)
        OnGetText(const_cast<TsField *>(this), text, false);
    return text;
}

// A handler takes over the assignment entirely. If it sets no value, the field stays as it was.
void TsField::SetText(const QString &text)
{
    if (OnSetText)
        OnSetText(this, text);
    else
        SetAsString(text);
}

// ---------------------------------------------------------------------------------------------
// TsDataSet

TsDataSet::TsDataSet(QObject *owner) : QObject(owner) {}

TsDataSet::~TsDataSet() = default;

// The index is keyed by trimmed upper-case names, so lookup ignores case and outer blanks. Returns
// null for an unknown name, where FieldByName throws.
TsField *TsDataSet::FindField(const QString &name) const
{
    const auto it = m_fieldIndex.constFind(name.trimmed().toUpper());
    return it == m_fieldIndex.constEnd() ? nullptr : m_fields[size_t(*it)].get();
}

const TsField *TsDataSet::FieldByName(const QString &name) const
{
    const TsField *f = FindField(name);
    if (!f)
        throw EStechError(QStringLiteral("%1: Feld '%2' nicht gefunden").arg(Name(), name));
    return f;
}

TsField *TsDataSet::FieldByName(const QString &name)
{
    return const_cast<TsField *>(std::as_const(*this).FieldByName(name));
}

// Splits names at semicolons and keeps their order: "A; B;" gives A and B. One unknown name makes
// the whole call throw.
QList<const TsField *> TsDataSet::GetFieldList(const QString &names) const
{
    QList<const TsField *> list;
    for (const QString &n : names.split(u';', Qt::SkipEmptyParts)) {
        if (!n.trimmed().isEmpty())
            list.append(FieldByName(n.trimmed()));
    }
    return list;
}

// Rebuilds the field list but keeps an existing TsField when name and type still match, so its
// event handlers and pointers to it survive a reopen. Fields left in the old list are destroyed on
// return, and pointers to them become invalid.
void TsDataSet::BindFields(const QList<TsFieldDef> &defs)
{
    std::vector<std::unique_ptr<TsField>> old = std::move(m_fields);
    m_fields.clear();
    m_fieldIndex.clear();
    for (const TsFieldDef &def : defs) {
        const QString key = def.Name.trimmed().toUpper();
        // The first definition of a name wins; unnamed ones are skipped. Field indexes can
        // therefore be lower than positions in defs.
        if (key.isEmpty() || m_fieldIndex.contains(key))
            continue;
        std::unique_ptr<TsField> field;
        for (auto &o : old) {
            // A field that has been taken over leaves a null pointer in the old list, hence the
            // test of o first.
            if (o && o->m_name.toUpper() == key && o->m_type == def.DataType) {
                field = std::move(o);
                field->m_size = def.Size;
                field->Origin = def.Origin;
                field->ReadOnly = def.ReadOnly;
                break;
            }
        }
        if (!field)
            field = std::make_unique<TsField>(this, def);
        // Label, format and alignment are overwritten only when the definition supplies them, so
        // settings made on a kept field remain.
        if (!def.DisplayLabel.isEmpty())
            field->m_displayLabel = def.DisplayLabel;
        if (!def.DisplayFormat.isEmpty())
            field->DisplayFormat = def.DisplayFormat;
        if (def.Alignment)
            field->Alignment = *def.Alignment;
        // The index is also the position of the value in each row, so rows have to follow the
        // order of m_fields.
        field->m_index = int(m_fields.size());
        m_fieldIndex.insert(key, field->m_index);
        m_fields.push_back(std::move(field));
    }
}

// Short rows are padded with NULL and long ones cut to the field count. The sequence number
// identifies the row for bookmarks however its position changes. No signal is sent.
void TsDataSet::AppendRow(QVariantList values)
{
    values.resize(FieldCount());
    m_rows.push_back(Row{std::move(values), m_nextSeq++});
}

void TsDataSet::ClearRows()
{
    m_rows.clear();
    m_cursor = -1;
    m_eof = m_bof = true;
}

void TsDataSet::CheckActive() const
{
    if (!Active())
        throw EStechError(QStringLiteral("%1: Operation bei geschlossener Datenmenge nicht ausführbar").arg(Name()));
}

// While controls are disabled the signal is dropped, not queued; only the flag remains, and
// EnableControls then sends one full reset. Emitters must therefore do nothing but signal, since
// they may not run.
void TsDataSet::NotifyViews(const std::function<void()> &emitter)
{
    if (m_disableCount > 0)
        m_viewsPending = true;
    else
        emitter();
}

void TsDataSet::SetState(TDataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    NotifyViews([this] { emit stateChanged(); });
}

// Sends no signal when the position is unchanged. Callers whose row at the same position is a
// different one set m_cursor to -2 first.
void TsDataSet::SetCursor(int row)
{
    if (row == m_cursor)
        return;
    m_cursor = row;
    NotifyViews([this, row] { emit currentChanged(row); });
}

void TsDataSet::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

void TsDataSet::Open()
{
    if (Active())
        return;
    DoBeforeOpen();
    try {
        InternalOpen();
    } catch (...) {
        // Rows loaded before the failure are discarded. The state has not been changed yet, so the
        // data set stays closed and AfterOpen does not run.
        ClearRows();
        throw;
    }
    m_modified = false;
    m_cursor = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    // Assigned directly instead of through SetState, so that dataSetChanged goes out first and
    // views know the new rows before they hear of state and position.
    m_state = TDataSetState::dsBrowse;
    NotifyViews([this] {
        emit dataSetChanged();
        emit stateChanged();
        emit currentChanged(m_cursor);
    });
    DoAfterOpen();
    DoAfterScroll();
}

// BeforeClose runs while rows and buffer are still readable, and an exception from it leaves the
// data set open. A pending edit is not posted here; its buffer is simply dropped.
void TsDataSet::Close()
{
    if (!Active())
        return;
    DoBeforeClose();
    InternalClose();
    ClearRows();
    m_buffer.clear();
    m_oldBuffer.clear();
    m_modified = false;
    m_state = TDataSetState::dsInactive;
    NotifyViews([this] {
        emit dataSetChanged();
        emit stateChanged();
        emit currentChanged(-1);
    });
    DoAfterClose();
}

void TsDataSet::Refresh()
{
    CheckActive();
    CheckBrowseMode();
    InternalRefresh();
    // The cursor is kept by position, not by record. If it was on row 9 and five rows remain, it
    // lands on row 4.
    if (m_cursor >= RecordCount())
        m_cursor = RecordCount() - 1;
    if (m_cursor < 0 && !m_rows.empty())
        m_cursor = 0;
    m_eof = m_bof = m_rows.empty();
    NotifyViews([this] {
        emit dataSetChanged();
        emit currentChanged(m_cursor);
    });
    DoAfterRefresh();
}

// Finds the current record again by its sequence number after m_rows has been sorted. If the
// number is not found the position stays, and views are told in either case.
void TsDataSet::RowsReordered(quint64 currentSeq)
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].seq == currentSeq) {
            m_cursor = int(i);
            break;
        }
    }
    NotifyViews([this] {
        emit dataSetChanged();
        emit currentChanged(m_cursor);
    });
}

// Callers pass a valid row index and have settled any edit before. The end flags are cleared even
// when the target is the first or last row.
void TsDataSet::MoveTo(int row)
{
    DoBeforeScroll();
    SetCursor(row);
    m_eof = m_bof = m_rows.empty();
    DoAfterScroll();
}

void TsDataSet::First()
{
    CheckActive();
    CheckBrowseMode();
    DoBeforeScroll();
    SetCursor(m_rows.empty() ? -1 : 0);
    m_bof = true;
    m_eof = m_rows.empty();
    DoAfterScroll();
}

void TsDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    DoBeforeScroll();
    SetCursor(RecordCount() - 1);
    // Last sets Eof at once, unlike stepping onto the last row with Next.
    m_eof = true;
    m_bof = m_rows.empty();
    DoAfterScroll();
}

// Returns the signed distance really moved. Eof and Bof are set only when a move falls short: with
// 10 rows and the cursor on 8, MoveBy(1) reaches 9 with Eof still false, and the next call moves 0
// and sets it. A loop that runs until Eof therefore still visits the last row. The scroll events
// fire even when nothing moves.
int TsDataSet::MoveBy(int distance)
{
    CheckActive();
    CheckBrowseMode();
    DoBeforeScroll();
    int moved = 0;
    if (distance > 0 && !m_eof) {
        const int target = std::min(m_cursor + distance, RecordCount() - 1);
        moved = target - m_cursor;
        if (moved > 0)
            m_bof = false;
        if (moved < distance)
            m_eof = true;
        SetCursor(target);
    } else if (distance < 0 && !m_bof) {
        const int target = std::max(m_cursor + distance, 0);
        moved = target - m_cursor;
        if (moved < 0)
            m_eof = false;
        if (moved > distance)
            m_bof = true;
        SetCursor(target);
    }
    DoAfterScroll();
    return moved;
}

void TsDataSet::Next() { MoveBy(1); }
void TsDataSet::Prior() { MoveBy(-1); }

void TsDataSet::SetRecNo(int recNo)
{
    CheckActive();
    CheckBrowseMode();
    if (m_rows.empty())
        return;
    // Record numbers start at 1 and are clamped: with five rows, 0 selects the first and 99 the
    // last.
    MoveTo(std::clamp(recNo, 1, RecordCount()) - 1);
}

// Returns 0 when there is no current row, and also for a new row that has not been posted.
quint64 TsDataSet::Bookmark() const
{
    return m_cursor >= 0 && m_cursor < RecordCount() ? m_rows[size_t(m_cursor)].seq : 0;
}

bool TsDataSet::GotoBookmark(quint64 bookmark)
{
    CheckActive();
    CheckBrowseMode();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // Zero is refused explicitly, since an unposted row carries that number too.
        if (bookmark != 0 && m_rows[i].seq == bookmark) {
            MoveTo(int(i));
            return true;
        }
    }
    return false;
}

// Leaves edit or insert state before the cursor moves. A changed record is posted, and if that
// throws, the caller's navigation stops with the edit intact. An unchanged one is cancelled, which
// also removes a new row nobody has filled in.
void TsDataSet::CheckBrowseMode()
{
    CheckActive();
    if (!IsEditing())
        return;
    if (m_modified)
        Post();
    else
        Cancel();
}

void TsDataSet::Edit()
{
    CheckActive();
    if (IsEditing())
        return;
    // With no row to edit, editing starts a new one.
    if (m_rows.empty()) {
        Insert();
        return;
    }
    DoBeforeEdit();
    // The stored row stays untouched until Post. Editing works on the copy, and the second copy
    // answers OldValue.
    m_buffer = m_rows[size_t(m_cursor)].values;
    m_oldBuffer = m_buffer;
    m_modified = false;
    SetState(TDataSetState::dsEdit);
    DoAfterEdit();
}

void TsDataSet::Insert() { BeginInsertAppend(false); }
void TsDataSet::Append() { BeginInsertAppend(true); }

// Puts an empty placeholder into m_rows so that views can show the new record, while its values
// are collected in m_buffer. Insert places it before the current row and Append at the end;
// without a current row both use the end.
void TsDataSet::BeginInsertAppend(bool append)
{
    CheckActive();
    CheckBrowseMode();
    DoBeforeInsert();
    DoBeforeScroll();
    const int pos = append || m_cursor < 0 ? RecordCount() : m_cursor;
    // Remembered so that Cancel can return here; after an Append the old row may be far from the
    // new one.
    m_cursorBeforeInsert = m_cursor;
    NotifyViews([this, pos] { emit rowAboutToBeInserted(pos); });
    // Sequence number 0 marks the row as not yet posted; Post assigns the real one.
    m_rows.insert(m_rows.begin() + pos, Row{nullRecord(FieldCount()), 0});
    NotifyViews([this, pos] { emit rowInserted(pos); });
    m_buffer = nullRecord(FieldCount());
    m_oldBuffer = m_buffer;
    m_cursor = -2;  // forces the current-row signal
    SetCursor(pos);
    m_eof = m_bof = false;
    SetState(TDataSetState::dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // If the handler throws, the insert is undone: the placeholder goes, the cursor returns to
        // its former row and browse state is restored before the exception continues.
        m_buffer.clear();
        NotifyViews([this, pos] { emit rowAboutToBeRemoved(pos); });
        m_rows.erase(m_rows.begin() + pos);
        NotifyViews([this, pos] { emit rowRemoved(pos); });
        SetCursor(m_cursorBeforeInsert);
        m_eof = m_bof = m_rows.empty();
        SetState(TDataSetState::dsBrowse);
        throw;
    }
    // Defaults set in OnNewRecord do not count as changes, so moving away from an otherwise
    // untouched new row discards it.
    m_modified = false;
    DoAfterInsert();
    DoAfterScroll();
}

template <class Op>
void TsDataSet::CheckOperation(Op op, bool deleting)
{
    // Repeats the operation until it succeeds or an exception leaves the loop. The error handler
    // decides: daFail, the default, rethrows the original error, daAbort calls Abort, and another
    // action tries again.
    for (;;) {
        try {
            op();
            // EAbort is passed on without asking the error handlers, so this clause has to stand
            // before the general one.
            return;
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            TDataAction action = TDataAction::daFail;
            if (deleting)
                DoDeleteError(e, action);
            else
                DoPostError(e, action);
            if (action == TDataAction::daFail)
                throw;
            if (action == TDataAction::daAbort)
                Abort();
        }
    }
}

void TsDataSet::Post()
{
    CheckActive();
    if (!IsEditing())
        return;
    DoBeforePost();
    const bool inserting = m_state == TDataSetState::dsInsert;
    // The buffer goes by reference, so InternalPost can change values before they are stored. If
    // it throws, buffer and state are untouched and the user can correct the record and post
    // again.
    CheckOperation([&] { InternalPost(inserting, m_buffer); }, false);
    Row &row = m_rows[size_t(m_cursor)];
    row.values = std::move(m_buffer);
    if (inserting)
        row.seq = m_nextSeq++;
    m_buffer.clear();
    m_oldBuffer.clear();
    m_modified = false;
    // The buffer has been moved away by now, so the state must change before views are told to
    // read the row again; otherwise they would read the empty buffer.
    SetState(TDataSetState::dsBrowse);
    const int from = m_cursor;
    const int to = PostedRowPosition(from);
    if (to != from) {
        NotifyViews([this, from, to] { emit rowAboutToBeMoved(from, to); });
        Row moving = std::move(m_rows[size_t(from)]);
        m_rows.erase(m_rows.begin() + from);
        // The target index counts after the removal: moving B from 1 to 3 in A B C D first gives A
        // C D and then A C D B.
        m_rows.insert(m_rows.begin() + to, std::move(moving));
        m_cursor = to;
        NotifyViews([this, from, to] {
            emit rowMoved(from, to);
            emit currentChanged(to);
        });
    }
    NotifyViews([this] { emit rowChanged(m_cursor); });
    DoAfterPost();
}

void TsDataSet::Cancel()
{
    CheckActive();
    if (!IsEditing())
        return;
    DoBeforeCancel();
    const bool inserting = m_state == TDataSetState::dsInsert;
    // For an edited row this is the whole undo, since m_rows was never changed.
    m_buffer.clear();
    m_oldBuffer.clear();
    m_modified = false;
    if (inserting) {
        const int pos = m_cursor;
        NotifyViews([this, pos] { emit rowAboutToBeRemoved(pos); });
        m_rows.erase(m_rows.begin() + pos);
        // Matches no row, so views that read during rowRemoved get stored values although the
        // state is still dsInsert. It also makes SetCursor signal below.
        m_cursor = -2;
        NotifyViews([this, pos] { emit rowRemoved(pos); });
        SetCursor(std::min(m_cursorBeforeInsert, RecordCount() - 1));
        m_eof = m_bof = m_rows.empty();
    }
    SetState(TDataSetState::dsBrowse);
    if (!inserting)
        NotifyViews([this] { emit rowChanged(m_cursor); });
    DoAfterCancel();
}

void TsDataSet::Delete()
{
    CheckActive();
    // A row still being inserted has not been stored, so cancelling it is enough and the delete
    // events do not run.
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (m_rows.empty())
        throw EStechError(QStringLiteral("%1: Operation bei leerer Datenmenge nicht ausführbar").arg(Name()));
    if (m_state == TDataSetState::dsEdit)
        Cancel();
    DoBeforeDelete();
    DoBeforeScroll();
    // Runs while the row is still current, so InternalDelete can read its values. If it throws,
    // the row stays in m_rows.
    CheckOperation([&] { InternalDelete(); }, true);
    const int pos = m_cursor;
    NotifyViews([this, pos] { emit rowAboutToBeRemoved(pos); });
    m_rows.erase(m_rows.begin() + pos);
    m_cursor = -2;
    NotifyViews([this, pos] { emit rowRemoved(pos); });
    // The next row moves up into the same position. With five rows, deleting row 2 leaves the
    // cursor on 2; deleting row 4 moves it to 3 and sets Eof.
    SetCursor(std::min(pos, RecordCount() - 1));
    m_bof = m_rows.empty();
    m_eof = m_rows.empty() || pos >= RecordCount();
    DoAfterDelete();
    DoAfterScroll();
}

// The row being rendered takes precedence over the edit buffer, and the buffer over the stored
// current row. Without a row the result is NULL.
QVariant TsDataSet::FieldValue(int index) const
{
    if (m_viewRow >= 0)
        return RecordValue(m_viewRow, index);
    if (IsEditing())
        return m_buffer.value(index);
    if (m_cursor < 0 || m_cursor >= RecordCount())
        return {};
    return m_rows[size_t(m_cursor)].values.value(index);
}

// Outside an edit, or while another row is being rendered, the old value is the same as the
// current one.
QVariant TsDataSet::FieldOldValue(int index) const
{
    if (IsEditing() && m_viewRow < 0)
        return m_oldBuffer.value(index);
    return FieldValue(index);
}

void TsDataSet::SetFieldValue(int index, const QVariant &value)
{
    if (!IsEditing())
        throw EStechError(msgNotEditing(this));
    TsField *field = m_fields[size_t(index)].get();
    if (field->ReadOnly)
        throw EStechError(QStringLiteral("Feld '%1' kann nicht geändert werden").arg(field->FieldName()));
    // If the conversion throws, neither the buffer nor m_modified changes. OnChange runs after
    // both are set, so it already sees the new value.
    m_buffer[index] = CoerceFieldValue(field->DataType(), value);
    m_modified = true;
    if (field->OnChange)
        field->OnChange(field);
    NotifyViews([this] { emit rowChanged(m_cursor); });
}

// The row under edit is answered from the buffer, so grids show unsaved input and searches compare
// against it.
QVariant TsDataSet::RecordValue(int row, int fieldIndex) const
{
    if (row == m_cursor && IsEditing())
        return m_buffer.value(fieldIndex);
    if (row < 0 || row >= RecordCount())
        return {};
    return m_rows[size_t(row)].values.value(fieldIndex);
}

QString TsDataSet::RecordText(int row, int fieldIndex, bool displayText) const
{
    if (fieldIndex < 0 || fieldIndex >= FieldCount())
        return {};
    const int saved = m_viewRow;
    // Redirects field reads to this row without moving the cursor. An OnGetText handler that looks
    // at other fields therefore sees the same record.
    m_viewRow = row;
    // Restores the previous row even if a handler throws, and lets nested calls return to the row
    // of the outer one.
    struct Restore {
        int &target;
        int value;
        ~Restore() { target = value; }
    } restore{m_viewRow, saved};
    const TsField *f = Fields(fieldIndex);
    return displayText ? f->DisplayText() : f->Text();
}

// All fields must match. A NULL key matches only a NULL value, and a NULL value matches no other
// key. Case and partial-key options affect only string and untyped fields.
bool TsDataSet::RowMatches(int row, const QList<const TsField *> &fields, const QVariantList &keys,
                           TLocateOptions options) const
{
    for (int i = 0; i < fields.size(); ++i) {
        const TsField *f = fields[i];
        const QVariant stored = RecordValue(row, f->Index());
        const QVariant key = keys.value(i);
        if (isNull(key)) {
            if (!isNull(stored))
                return false;
            continue;
        }
        if (isNull(stored))
            return false;
        const TFieldType t = f->DataType();
        if (IsStringType(t) || t == TFieldType::ftUnknown) {
            const QString s = stored.toString();
            const QString k = VarToStr(key);
            const Qt::CaseSensitivity cs = options & loCaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
            // With loPartialKey the stored text has to begin with the key: "Mei" finds "Meier".
            if (options & loPartialKey ? !s.startsWith(k, cs) : s.compare(k, cs) != 0)
                return false;
        } else if (IsNumericType(t)) {
            if (variantToFloat(stored) != variantToFloat(key))
                return false;
        } else if (IsDateTimeType(t)) {
            if (compareDates(variantToDateTime(stored), variantToDateTime(key)) != 0)
                return false;
        } else if (t == TFieldType::ftBoolean) {
            // The key is converted first, so the text "JA" matches a stored true.
            if (stored.toBool() != CoerceFieldValue(t, key).toBool())
                return false;
        } else if (stored != key) {
            return false;
        }
    }
    return true;
}

// Scans from the first row and returns the first match, or -1. A list supplies one key per field,
// and missing entries count as NULL; a single value is used for every field named.
int TsDataSet::FindRecord(const QString &keyFields, const QVariant &keyValues, TLocateOptions options) const
{
    CheckActive();
    const QList<const TsField *> fields = GetFieldList(keyFields);
    if (fields.isEmpty())
        return -1;
    QVariantList keys;
    const bool isArray = keyValues.typeId() == QMetaType::QVariantList;
    for (int i = 0; i < fields.size(); ++i)
        keys.append(isArray ? keyValues.toList().value(i) : keyValues);
    for (int row = 0; row < RecordCount(); ++row) {
        if (RowMatches(row, fields, keys, options))
            return row;
    }
    return -1;
}

bool TsDataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    // Has to come before the search: posting can move or remove rows, which would make a row index
    // found earlier wrong.
    CheckBrowseMode();
    const int row = FindRecord(keyFields, keyValues, options);
    if (row < 0)
        return false;
    MoveTo(row);
    return true;
}

// Leaves the cursor and a pending edit alone, unlike Locate. One result field gives its plain
// value, several give a list in the order named, and no match gives an invalid QVariant.
QVariant TsDataSet::Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields)
{
    const int row = FindRecord(keyFields, keyValues);
    if (row < 0)
        return {};
    const QList<const TsField *> results = GetFieldList(resultFields);
    if (results.size() == 1)
        return RecordValue(row, results.first()->Index());
    QVariantList list;
    for (const TsField *f : results)
        list.append(RecordValue(row, f->Index()));
    return list;
}

// Calls nest, so each needs its own EnableControls before views are updated again.
void TsDataSet::DisableControls() { ++m_disableCount; }

void TsDataSet::EnableControls()
{
    // A surplus call is ignored instead of driving the counter below zero. The three signals stand
    // in for whatever was dropped, and none are sent if nothing happened.
    if (m_disableCount > 0 && --m_disableCount == 0 && m_viewsPending) {
        m_viewsPending = false;
        emit dataSetChanged();
        emit stateChanged();
        emit currentChanged(m_cursor);
    }
}

// The storage of the base: rows live in memory only.
void TsDataSet::InternalOpen() { BindFields(FieldDefs); }
// These have nothing to do for rows held only in memory, because Post, Delete and Close update
// m_rows themselves.
void TsDataSet::InternalClose() {}
void TsDataSet::InternalRefresh() {}
void TsDataSet::InternalPost(bool, QVariantList &) {}
void TsDataSet::InternalDelete() {}

// Handlers are optional, so an unset one is skipped. An exception from a handler passes to the
// caller, which is how a Before event can stop an operation.
#define STECH_CALL_EVENT(event) \
    if (event)                  \
        event(this);

void TsDataSet::DoBeforeOpen() { STECH_CALL_EVENT(BeforeOpen) }
void TsDataSet::DoAfterOpen() { STECH_CALL_EVENT(AfterOpen) }
void TsDataSet::DoBeforeClose() { STECH_CALL_EVENT(BeforeClose) }
void TsDataSet::DoAfterClose() { STECH_CALL_EVENT(AfterClose) }
void TsDataSet::DoBeforeInsert() { STECH_CALL_EVENT(BeforeInsert) }
void TsDataSet::DoAfterInsert() { STECH_CALL_EVENT(AfterInsert) }
void TsDataSet::DoBeforeEdit() { STECH_CALL_EVENT(BeforeEdit) }
void TsDataSet::DoAfterEdit() { STECH_CALL_EVENT(AfterEdit) }
void TsDataSet::DoBeforePost() { STECH_CALL_EVENT(BeforePost) }
void TsDataSet::DoAfterPost() { STECH_CALL_EVENT(AfterPost) }
void TsDataSet::DoBeforeCancel() { STECH_CALL_EVENT(BeforeCancel) }
void TsDataSet::DoAfterCancel() { STECH_CALL_EVENT(AfterCancel) }
void TsDataSet::DoBeforeDelete() { STECH_CALL_EVENT(BeforeDelete) }
void TsDataSet::DoAfterDelete() { STECH_CALL_EVENT(AfterDelete) }
void TsDataSet::DoBeforeScroll() { STECH_CALL_EVENT(BeforeScroll) }
void TsDataSet::DoAfterScroll() { STECH_CALL_EVENT(AfterScroll) }
void TsDataSet::DoAfterRefresh() { STECH_CALL_EVENT(AfterRefresh) }
void TsDataSet::DoOnNewRecord() { STECH_CALL_EVENT(OnNewRecord) }

#undef STECH_CALL_EVENT

// Without a handler the action stays as CheckOperation set it, daFail, and the error reaches the
// caller.
void TsDataSet::DoPostError(const std::exception &error, TDataAction &action)
{
    if (OnPostError)
        OnPostError(this, error, action);
}

void TsDataSet::DoDeleteError(const std::exception &error, TDataAction &action)
{
    if (OnDeleteError)
        OnDeleteError(this, error, action);
}
