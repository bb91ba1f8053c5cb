#pragma once
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

// The audit columns of a post: SATZUUID when its text is empty, AENDBED and AENDDATUM always,
// CREATEBED and CREATEDATUM for a new record, each only where the record has the column. The
// dataset's own post and every statement that changes a row by hand follow this one rule.
struct TAuditValue {
    QString Column;
    QVariant Value;
};

// column(name): the record's text of that column, nullopt when it has no such column.
QList<TAuditValue> AuditValues(const std::function<std::optional<QString>(const QString &column)> &column,
                               bool inserting, const QString &bedname, const QVariant &now);
