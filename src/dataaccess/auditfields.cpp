/*
 * Asks the record through a callback which audit columns it has and returns the values to set,
 * writing nothing itself.
 */
#include "dataaccess/auditfields.h"

#include "dataaccess/tstable.h"

QList<TAuditValue> AuditValues(const std::function<std::optional<QString>(const QString &column)> &column,
                               bool inserting, const QString &bedname, const QVariant &now)
{
    QList<TAuditValue> values;
    // Only the column's existence counts here, so text already in it does not stop a new value.
    const auto set = [&](const char *name, const QVariant &value) {
        if (column(QString::fromLatin1(name)))
            values.append({QString::fromLatin1(name), value});
    };
    // Blanks alone count as empty; a filled SATZUUID stays out of the list.
    if (const std::optional<QString> satzuuid = column(QStringLiteral("SATZUUID")); satzuuid && satzuuid->trimmed().isEmpty())
        values.append({QStringLiteral("SATZUUID"), TsCustomTable::NewGuid()});
    set("AENDBED", bedname);
    set("AENDDATUM", now);
    if (inserting) {
        set("CREATEBED", bedname);
        set("CREATEDATUM", now);
    }
    return values;
}
