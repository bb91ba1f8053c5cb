#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include "dataaccess/tsstatement.h"

// A statement with a transaction of its own ("rec_version", "nowait", "read_committed", "write"),
// bound to the session's database or the program's default database. CHAR columns are trimmed.
// Destroying it closes the statement and commits the transaction if it is still active.
class TsQuery : public QObject, public TsStatement
{
    Q_OBJECT
public:
    // Binds to the default database and starts the transaction (raises when not connected).
    explicit TsQuery(QObject *owner);
    // Binds to the session's database (the default database when the session is empty or not
    // registered) and starts the transaction only when that database is connected. silent would
    // only quieten the connection message of a registered connection.
    TsQuery(QObject *owner, bool silent, const QString &session);
    ~TsQuery() override;

    TsTransaction *OwnTransaction() const { return m_ownTransaction; }
    const QString &SessionName() const { return m_sessionName; }

    // Commits the own transaction if active; unlike the destructor, an error reaches the caller.
    void CommitWork();

private:
    void Init(bool startAlways);

    TsTransaction *m_ownTransaction = nullptr;
    QString m_sessionName;
};

// Runs one statement in a transaction of its own and commits it. ParamNames lists parameter
// names separated by ";" (compared without regard to case); Values is one value serving every
// name, or a QVariantList whose element p belongs to the p-th name. Result: for a select that
// returns a row, a QVariantList: element 0 the column names as the database reports them joined
// by ";", then the first row's values as text (BLOBs as their content), then one unassigned
// element; in every other case an empty text. Without a connection the "O!" message is shown
// (unless silent) and nothing runs. A database error rolls back and reaches the caller.
void ExecSQLVariant(const QString &sql, const QString &paramNames, QVariant &result, bool silent = false,
                    const QString &session = {}, const QVariant &values = {});

// ExecSQLVariant's select in the connection's lookup transaction (TsDatabase::LookupTransaction):
// no transaction is started or committed for it, so it costs one round trip to a server. Only for
// reads that may see what others committed since the last one (read committed); reads of the
// monitoring tables, whose snapshot lasts as long as the transaction, and statements that write go
// through ExecSQLVariant. A connection found dead is opened again and the select repeated once
// (nothing can have been written); a call that ran past the deadline is not repeated.
void LookupSQLVariant(TsDatabase &database, const QString &sql, const QString &paramNames, QVariant &result,
                      const QVariant &values = {});

// The select test of ExecSQLVariant: the first word of the trimmed text is "Select", any case.
bool IsSelectStatement(const QString &sql);
