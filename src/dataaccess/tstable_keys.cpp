/*
 * Moves the dataset to a record by its key and creates that record when it is missing.
 * FindOrCreate, and KeyFieldSetText for a non-empty text, call Locate first and turn to
 * NewRecordWithKey on a miss. NewRecordWithKey takes a given key or draws the next one from a
 * qordef row, posts the record, and writes a drawn number back only after the post has succeeded.
 * FindNearest lets the database pick the key and then positions the loaded rows on it. The record
 * kinds in Satzarten feed both the searches and the new records.
 */
#include "tstable.h"

#include <QScopeGuard>

#include "dataaccess/fbclient.h"
#include "dataaccess/fberror.h"
#include "dataaccess/tsnumbering.h"
#include "dataaccess/tsstatement.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/eabort.h"
#include "foundation/showmsg.h"
#include "foundation/textutils.h"

// Key search and numbering from the number ranges of QORDEF.

namespace {

bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

// Two nulls count as equal, and a null differs from every real value, so clearing a field or
// filling an empty one registers as a change in KeyFieldSetText.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (isNull(a) || isNull(b))
        return isNull(a) == isNull(b);
    return a == b;
}

EStechError keyFieldsError(const QString &component, const QString &fieldName)
{
    const QString key = QStringLiteral("sTable_1356");
    return EStechError(
        TranslateText(QStringLiteral("Objekt: ") + component + QStringLiteral("\r\nKeyFields falsch: ") + fieldName, key),
        key);
}

EStechError missingFieldError(const QString &component, const QString &fieldName)
{
    return EStechError(QStringLiteral("Das Feld \"%1\" ist nicht vorhanden! [%2]").arg(fieldName, component));
}

// Accepts both separators and drops blank entries: "A; B,,C" gives A, B, C. Callers can therefore
// join the result straight into SQL without stray commas.
QStringList keyList(const QString &keyFields)
{
    QStringList keys;
    for (const QString &k : QString(keyFields).replace(u';', u',').split(u','))
        if (!k.trimmed().isEmpty())
            keys << k.trimmed();
    return keys;
}

}  // namespace

QString TsCustomTable::NextKeyValue(const QString &value, TFieldType fieldType, int step)
{
    return NextKey(value, fieldType, step);
}

// Gives a search value the type of its field, so that Locate compares a number with a number and a
// date with a date. A name without a field, or a field type not listed, returns the value
// unchanged.
QVariant TsCustomTable::KeyValueForField(const QString &fieldName, const QVariant &value)
{
    const TsField *field = FindField(fieldName);
    if (!field)
        return value;
    switch (field->DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
        return ToInt(VarToStr(value));
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        return ToFloat(VarToStr(value));
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        return QVariant::fromValue(ToDateTime(value));
    default:
        return value;
    }
}

// Returns true once the record is posted. value then holds the key as text, and it does so too
// when the post fails with a database error; the earlier refusals leave it untouched. Missing key
// fields and a key outside the range raise instead of returning false.
bool TsCustomTable::NewRecordWithKey(const QString &fieldName, QVariant &value, bool checkRange)
{
    EnsureDatabase();
    TsField *keyField = FindField(fieldName);
    const TFieldType type = keyField ? keyField->DataType() : TFieldType::ftUnknown;
    QString key = VarToStr(value);
    const bool given = KeyValueGiven(type, key);

    QStringList recordKinds;
    for (const TsSatzart &s : Satzarten())
        recordKinds << VarToStr(s.Value);
    QString rangeParams;
    QVariantList rangeValues;
    // The condition, its parameter names and its values are kept, because the update of W3 at the
    // end reuses them and so addresses the same qordef selection that was read here.
    const QString rangeCondition = RangeCondition(UpdateTableName(), recordKinds, rangeParams, rangeValues);
    QVariant row;
    ExecSQLVariant(QStringLiteral("select f2, w1,w2,w3,w4 from qordef ") + rangeCondition, rangeParams, row, false,
                   SessionName, rangeValues);
    const TsNumberRange range{VarField(row, QStringLiteral("F2")).toString(), VarField(row, QStringLiteral("W1")).toString(),
                              VarField(row, QStringLiteral("W2")).toString(), VarField(row, QStringLiteral("W3")).toString(),
                              VarField(row, QStringLiteral("W4")).toString()};
    const int step = range.Step();

    bool fromRange = false;
    if (!given) {
        // A number may be drawn only when the range row names this very field in F2; otherwise the
        // key would come from a range meant for another column.
        if (!keyField || range.F2.trimmed().compare(fieldName.trimmed(), Qt::CaseInsensitive) != 0)
            throw keyFieldsError(Name(), fieldName);
        // W3 holds the last number drawn. When the step beyond it leaves W1 to W2, counting
        // restarts from W1: with W1 = 1000, W2 = 1999, W3 = 1999 and a step of 1, 2000 is outside
        // and the key becomes 1001.
        key = NextKey(range.W3, type, step);
        if (OutsideRange(type, key, range.W1, range.W2))
            key = NextKey(range.W1, type, step);
        fromRange = true;
    }
    if (!keyField)
        throw keyFieldsError(Name(), fieldName);  // a given value needs a field to go into

    // Nothing has been written up to here, so refusing costs no number. This warning appears even
    // with ShowMessages off, unlike the next one; with ShowMessages off the confirming question is
    // skipped as well and the record is created directly.
    if (RechtAktiv && RightLevel() > 1) {
        ShowMsg(QStringLiteral("!O"), QStringLiteral("Warnung"),
                QStringLiteral("Sie haben keine Rechte einen neuen Datensatz anzulegen!"), {}, QStringLiteral("sTable_1370"));
        return false;
    }
    if (!Active() || UpdateTableName().isEmpty()) {
        if (ShowMessages)
            ShowMsg(QStringLiteral("!O"), QStringLiteral("Warnung"), QStringLiteral("Es ist keine Neuanlage möglich!"), {},
                    QStringLiteral("sTable_1376"));
        return false;
    }
    // Only a Yes creates the record: the close box and a question that could not be shown say no.
    if (ShowMessages && ShowMsg(QStringLiteral("?JN"), QStringLiteral("Abfrage"),
                                QStringLiteral("Soll ein neuer Datensatz angelegt werden?"), {},
                                QStringLiteral("sTable_1380")) != mrYes)
        return false;

    if (Eof())
        Append();
    else
        Insert();
    // Splits at the first equals sign, so "TEXT=a=b" puts "a=b" into TEXT. Lines without one and
    // names without a field are ignored.
    for (const QString &line : TextToLines(Defaultfields)) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        if (TsField *f = FindField(line.left(eq).trimmed()))
            f->SetAsString(line.mid(eq + 1));
    }
    // Runs after the defaults so that a record kind's fixed value wins over a default line for the
    // same field.
    for (const TsSatzart &s : Satzarten()) {
        if (TsField *f = FindField(s.Name))
            f->SetValue(s.Value);
    }

    // Each round checks, writes and posts one key. A retry passes through the range check again,
    // because stepping past a taken number may run over the end of the range.
    for (;;) {
        if (checkRange && OutsideRange(type, key, range.W1, range.W2)) {
            // The inserted record is dropped before raising, so the dataset is not left in insert
            // state.
            Cancel();
            const QString msgKey = RangeComparesNumbers(type) ? QStringLiteral("sTable_1406") : QStringLiteral("sTable_1410");
            throw EStechError(
                TranslateText(QStringLiteral("Kein Einfügen möglich. Wertebereich: ") + range.W1 + u'-' + range.W2, msgKey),
                msgKey);
        }
        switch (type) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
            keyField->SetValue(ToInt(key));
            break;
        case TFieldType::ftFloat:
            keyField->SetValue(ToFloat(key));
            break;
        default:
            keyField->SetAsString(key);
            break;
        }
        InNumberingPost = true;
        // The guard lives for one round and resets the flag on every way out of it: success,
        // retry, return or exception.
        auto clearFlag = qScopeGuard([this] { InNumberingPost = false; });
        try {
            Post();
            break;
        } catch (const EFBError &e) {
            // A drawn number someone else took meanwhile: the unique index decides, take the next.
            if (!given && (e.SqlCode() == -508 || e.SqlCode() == -803)) {
                key = NextKey(key, type, step);
                continue;
            }
            // A given key is never replaced by another one: its collision, like any other
            // EFBError, ends in false. Exceptions of other types pass through to the caller.
            value = key;
            return false;
        }
    }
    value = key;

    // Stores the key that was really posted, including skipped ones: with W3 = 41 and 42 already
    // taken, 43 is posted and saved. W3 leads both lists because names and values pair up by
    // position. A given key leaves the range alone.
    if (fromRange) {
        QVariant ignored;
        ExecSQLVariant(QStringLiteral("Update QORDEF set W3 = :W3 ") + rangeCondition, QStringLiteral("W3;") + rangeParams,
                       ignored, false, SessionName, QVariantList{key} + rangeValues);
    }
    return true;
}

// Reads the update keys of the first matching row from the update table, then locates that row
// among the loaded ones. Returns false on the last record when there is no match or the loaded
// rows lack it; without key fields or an update table it returns false and does not move.
bool TsCustomTable::FindNearest(const QString &keyFields, const QVariant &keyValues)
{
    EnsureDatabase();
    if (KeyFields().isEmpty() || UpdateTableName().isEmpty())
        return false;
    DisableControls();
    auto enable = qScopeGuard([this] { EnableControls(); });
    if (!Active())
        Open();

    const QStringList keys = keyList(keyFields);
    QString condition = NearestKeyCondition(keys);
    QStringList kindTerms;
    for (const TsSatzart &s : Satzarten()) {
        if (s.ParamType != TParamType::ptResult)
            kindTerms << s.Name + QStringLiteral(" = :$S") + s.Name;
    }
    // Limits the search to rows the dataset itself would show. The brackets keep an OR in the
    // select's own clause from widening the key condition.
    for (const QString &part : {kindTerms.join(QStringLiteral(" and ")), SelectWhereClause(EffectiveSelectSQL())}) {
        if (part.isEmpty())
            continue;
        condition = condition.isEmpty() ? part : condition + QStringLiteral(" and ( ") + part + u')';
    }
    if (!condition.isEmpty())
        condition += QStringLiteral(" Order by ") + keys.join(u',');

    const QStringList updateKeys = keyList(KeyFields());
    QString sql = QStringLiteral("select ") + updateKeys.join(u',') + QStringLiteral(" from ") + UpdateTableName();
    if (!condition.isEmpty())
        sql += QStringLiteral(" where ") + condition;

    auto satzartValue = [this](const QString &name) {
        for (const TsSatzart &s : Satzarten()) {
            if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
                return s.Value;
        }
        return QVariant();
    };

    TsStatement *query = InternalQuery();
    QVariantList found;
    try {
        CloseQuery(query);
        query->SetSQL(sql);
        for (int i = 0; i < query->ParamCount(); ++i) {
            const QString name = query->ParamName(i).toUpper();
            if (name.startsWith(QStringLiteral("$E"))) {
                // Key names are compared by their first 30 characters on both sides, so a longer
                // column name still finds its value by position in keyValues.
                const QString rest = name.mid(2).left(30);
                qsizetype pos = -1;
                for (qsizetype k = 0; k < keys.size() && pos < 0; ++k) {
                    if (keys[k].left(30).compare(rest, Qt::CaseInsensitive) == 0)
                        pos = k;
                }
                query->SetParam(i, VarElement(keyValues, int(pos)));
            } else if (name.startsWith(QStringLiteral("$S_"))) {
                query->SetParam(i, satzartValue(name.mid(3)));
            } else if (name.startsWith(QStringLiteral("$S"))) {
                query->SetParam(i, satzartValue(name.mid(2)));
            } else if (TsParam *p = SelectParam(name)) {
                query->SetParam(i, p->Value);
            }
        }
        RunQuery(query);
        if (query->Next()) {
            for (int i = 0; i < query->FieldCount(); ++i) {
                const bool blob = query->FieldInfo(i).type == FbType::Blob;
                found << (blob ? query->FieldValue(i) : QVariant(query->FieldText(i)));
            }
        }
    } catch (...) {
        // The statement is shared with the catalogue and lock work of this dataset, so it is
        // closed on failure too.
        CloseQuery(query);
        throw;
    }
    CloseQuery(query);
    if (!found.isEmpty() && Locate(KeyFields(), found))
        return true;
    Last();
    return false;
}

// Returns true for a record that was found or created; only a created one is put into edit state.
// NewKeyValue receives the created key, while a successful find leaves it as it was.
bool TsCustomTable::FindOrCreate(const QString &keyFields, const QVariant &keyValues)
{
    const QString fields = keyFields.isEmpty() ? KeyFields() : keyFields;
    if (fields.isEmpty())
        throw missingFieldError(Name(), QString());
    QStringList names;
    // Only semicolons separate names here; a comma would stay part of a field name.
    for (const QString &n : fields.split(u';'))
        names << n.trimmed();
    const bool isArray = IsVarArray(keyValues);
    const QVariantList list = isArray ? keyValues.toList() : QVariantList();
    QVariantList values;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!FindField(names[i]))
            throw missingFieldError(Name(), names[i]);
        QVariant v;
        bool fromKind = false;
        // A record kind's fixed value overrides what the caller passed, but its place in the list
        // still counts: for KIND;NO with KIND fixed, the list (x, 7) gives NO the 7. A single
        // value serves the first field only, and fields left over search for an empty text.
        for (const TsSatzart &s : Satzarten()) {
            if (s.Name.compare(names[i], Qt::CaseInsensitive) == 0) {
                v = s.Value;
                fromKind = true;
                break;
            }
        }
        if (!fromKind) {
            if (isArray && i < list.size())
                v = list[i];
            else if (!isArray && i == 0 && !VarToStr(keyValues).isEmpty())
                v = keyValues;
            else
                v = QString();
        }
        values << KeyValueForField(names[i], v);
    }
    if (Locate(names.join(u';'), values))
        return true;

    NewKeyValue.clear();
    // Only the first field's value goes on as the new key; an empty one makes NewRecordWithKey
    // draw a number.
    QVariant key = VarToStr(isArray ? VarElement(keyValues, 0) : keyValues);
    if (!NewRecordWithKey(names.first(), key, true))
        return false;
    NewKeyValue = VarToStr(key);
    Edit();
    return true;
}

void TsCustomTable::KeyFieldSetText(TsField *field, const QString &text)
{
    if (text == field->Text())
        return;
    bool changed = false;
    if (IsEditing()) {
        for (int i = 0; i < FieldCount() && !changed; ++i) {
            const TsField *f = Fields(i);
            // The key field itself is left out, since typing a key to search for is not a change
            // worth saving.
            changed = f != field && !sameValue(f->NewValue(), f->OldValue());
        }
    }
    if (changed && ShowMsg(QStringLiteral("?_JN"), QString(), QStringLiteral("Die Daten wurden geändert.\\n\\nSpeichern J/N")) == mrYes)
        Post();
    else
        Cancel();

    QVariant key = text;
    // A typed key that is not found is created without a range check, whereas an empty text draws
    // a number and has it checked.
    if (!text.isEmpty()) {
        if (!Locate(Primarykeyfield, text))
            NewRecordWithKey(Primarykeyfield, key, false);
    } else {
        NewRecordWithKey(Primarykeyfield, key, true);
    }
}
