/*
 * Sorts a QVariant by the type id it holds, not by whether its content would convert, so the
 * string "12" is no number but a null Int is one.
 */
#pragma once
#include <QVariant>

// What kind of value a QVariant holds, as the datasets and statements convert it.
inline bool IsIntegralVariant(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    // Booleans count as integral, and so as numbers too.
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

inline bool IsFloatingVariant(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

inline bool IsNumberVariant(const QVariant &v) { return IsIntegralVariant(v) || IsFloatingVariant(v); }
