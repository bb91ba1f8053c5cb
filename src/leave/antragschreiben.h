#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantHash>
#include <functional>
#include <utility>

class EFBError;
class TsDatabase;
class TsTransactionScope;

// How the leave core writes: rows changed with the audit columns their table has, writes repeated
// while another workstation holds their rows, commits whose outcome is read back when the
// connection broke at them.

// Changes the row stored by its key columns: the changes, then the audit columns of an edit. The
// row is read whole ("SELECT *"), so its columns show which audit columns the table has, as a
// dataset's fields show it.
qint64 UpdateAudited(TsTransactionScope &scope, const QString &table, const QVariantHash &stored,
                     const QStringList &keyColumns, const QList<std::pair<QString, QVariant>> &changes,
                     const QVariant &now);

// Another transaction holds a row the statement writes, or a key it inserts.
bool IsConflict(const EFBError &e);

// Runs write, and again after a short pause while it meets a conflict, for about a second in all;
// the last conflict reaches the caller. A statement that meets one has written nothing, so the
// transaction it runs in goes on; write must be safe to run again.
void RetryOnConflict(const std::function<void()> &write);

enum class TCommitOutcome { Committed, NotCommitted, Unknown };

// Commits the scope. A commit that met a lost connection may still have gone through: stored then
// tells, in a new transaction on the same database, whether the change is there; Unknown when
// that cannot be read either. reason: why it failed, in German.
TCommitOutcome CommitResolved(TsTransactionScope &scope, const std::function<bool(TsTransactionScope &)> &stored,
                              QString *reason);

// A database error for the user: a conflict or a lost connection in German, else the server's text.
QString DatabaseReason(const EFBError &e);

// Those of the tables (names in upper case) the database has.
QSet<QString> ExistingTables(TsDatabase *database, const QStringList &names);
