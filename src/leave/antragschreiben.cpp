/*
 * Builds and runs the audited UPDATE of a stored row, repeats writes that meet a conflict and
 * settles what became of a failed commit. The functions keep no state between calls: UpdateAudited
 * and CommitResolved work in the caller's transaction scope, while the read-back after a lost
 * connection and the table lookup open their own. IsConflict is the shared test for an error worth
 * waiting out: it decides whether RetryOnConflict goes on and which text DatabaseReason gives.
 */
#include "leave/antragschreiben.h"

#include <QThread>

#include "dataaccess/auditfields.h"
#include "dataaccess/fberror.h"
#include "dataaccess/tstransactionscope.h"
#include "foundation/basisdef.h"

qint64 UpdateAudited(TsTransactionScope &scope, const QString &table, const QVariantHash &stored,
                     const QStringList &keyColumns, const QList<std::pair<QString, QVariant>> &changes,
                     const QVariant &now)
{
    // names and values are filled in step, the SET columns first and the keys after them, so each
    // value stays beside its parameter name.
    QStringList set, where, names;
    QVariantList values;
    const auto assign = [&](const QString &column, const QVariant &value) {
        set << column + QStringLiteral(" = :") + column;
        names << column;
        values << value;
    };
    for (const auto &[column, value] : changes)
        assign(column, value);
    // nullopt means the table lacks the column; a column that is there but null gives an empty
    // string instead, so the two stay distinct.
    const auto column = [&stored](const QString &name) -> std::optional<QString> {
        if (!stored.contains(name))
            return std::nullopt;
        return stored.value(name).toString();
    };
    for (const TAuditValue &a : AuditValues(column, false, BasisDef.GetVar(QStringLiteral("Bedname")), now))
        assign(a.Column, a.Value);
    // The prefix keeps the old key value apart from a new one: changing GUID itself gives "SET
    // GUID = :GUID WHERE GUID = :KEY_GUID". Without key columns the WHERE would be empty and the
    // statement invalid.
    for (const QString &key : keyColumns) {
        where << key + QStringLiteral(" = :KEY_") + key;
        names << QStringLiteral("KEY_") + key;
        values << stored.value(key);
    }
    return scope.Exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, set.join(QStringLiteral(", ")),
                                                                       where.join(QStringLiteral(" AND "))),
                      names.join(u';'), values);
}

bool IsConflict(const EFBError &e)
{
    return e.WriteConflict() || e.DuplicateKey();
}

void RetryOnConflict(const std::function<void()> &write)
{
    // What another submission holds it holds for the moment of its last writes and its commit.
    static const int kPausesMs[] = {50, 100, 150, 200, 250, 250};
    // Six tries, each followed by its pause (50 + 100 + 150 + 200 + 250 + 250 = 1000 ms), then a
    // seventh outside the loop whose error is not caught. The calling thread sleeps meanwhile.
    for (const int pause : kPausesMs) {
        try {
            write();
            return;
        } catch (const EFBError &e) {
            if (!IsConflict(e))
                throw;
        }
        QThread::msleep(pause);
    }
    write();
}

TCommitOutcome CommitResolved(TsTransactionScope &scope, const std::function<bool(TsTransactionScope &)> &stored,
                              QString *reason)
{
    try {
        scope.Commit();
        return TCommitOutcome::Committed;
    } catch (const EFBError &e) {
        if (reason)
            *reason = DatabaseReason(e);
        try {
            scope.Rollback();
        } catch (const EFBError &) {
            // a transaction on a dead connection is over either way
        }
        // With the connection still up, the server has answered and the failure is definite; only
        // a lost connection leaves the outcome open. reason stays filled even when the read-back
        // then finds the change stored.
        if (!e.ConnectionLost())
            return TCommitOutcome::NotCommitted;
    }
    try {
        TsTransactionScope check(scope.Database());
        return stored(check) ? TCommitOutcome::Committed : TCommitOutcome::NotCommitted;
    } catch (const EFBError &) {
        return TCommitOutcome::Unknown;
    }
}

QString DatabaseReason(const EFBError &e)
{
    if (e.ConnectionLost())
        return QStringLiteral("Keine Verbindung zur Datenbank.");
    if (IsConflict(e))
        return QStringLiteral("Ein anderer Arbeitsplatz ändert dieselben Daten gerade.");
    return e.Message();
}

QSet<QString> ExistingTables(TsDatabase *database, const QStringList &names)
{
    QStringList params, paramNames;
    QVariantList values;
    for (const QString &n : names) {
        paramNames << QStringLiteral("T%1").arg(params.size());
        params << u':' + paramNames.last();
        values << n.toUpper();
    }
    QSet<QString> found;
    // "IN ()" is no valid SQL, so an empty list must not reach the query.
    if (names.isEmpty())
        return found;
    TsTransactionScope scope(database);
    // System tables pad the name with blanks; without TRIM the names found would not equal those
    // the caller compares with.
    for (const QVariantHash &row :
         scope.Rows(QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) AS NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN (%1)")
                        .arg(params.join(QStringLiteral(", "))),
                    paramNames.join(u';'), values))
        found << row.value(QStringLiteral("NAME")).toString();
    scope.Commit();
    return found;
}
