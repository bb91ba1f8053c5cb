#include "tstable.h"

// Key search and numbering from the number ranges. Until they are built: the plain locate, and
// no record is created.

bool TsCustomTable::NewRecordWithKey(const QString &fieldName, QVariant &value, bool checkRange)
{
    Q_UNUSED(fieldName);
    Q_UNUSED(value);
    Q_UNUSED(checkRange);
    return false;
}

QString TsCustomTable::NextKeyValue(const QString &value, TFieldType fieldType, int step)
{
    Q_UNUSED(fieldType);
    Q_UNUSED(step);
    return value;
}

bool TsCustomTable::FindNearest(const QString &keyFields, const QVariant &keyValues)
{
    Q_UNUSED(keyFields);
    Q_UNUSED(keyValues);
    return false;
}

bool TsCustomTable::FindOrCreate(const QString &keyFields, const QVariant &keyValues)
{
    return !keyFields.isEmpty() && Locate(keyFields, keyValues);
}

void TsCustomTable::KeyFieldSetText(TsField *field, const QString &text)
{
    Q_UNUSED(field);
    Q_UNUSED(text);
}

QVariant TsCustomTable::KeyValueForField(const QString &fieldName, const QVariant &value)
{
    Q_UNUSED(fieldName);
    return value;
}
