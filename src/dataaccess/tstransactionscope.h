#pragma once
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantHash>

class TsDatabase;
class TsTransaction;

// The write transaction of one change that spans several statements ("write", "nowait",
// "rec_version", "read_committed"), started at construction. Whatever ends the scope before
// Commit (an error, a refusal, an early return) rolls it back, so a change is stored whole or not
// at all.
//
//     TsTransactionScope scope;
//     scope.Exec("DELETE FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G", "G", guid);
//     scope.Exec("UPDATE ZT_ANTRAG SET STATUS = 4 WHERE GUID = :G", "G", guid);
//     scope.Commit();
class TsTransactionScope
{
public:
    // The program's default database when none is given; raises EFBError when not connected.
    explicit TsTransactionScope(TsDatabase *database = nullptr);
    ~TsTransactionScope();  // rolls back unless committed
    TsTransactionScope(const TsTransactionScope &) = delete;
    TsTransactionScope &operator=(const TsTransactionScope &) = delete;

    TsDatabase *Database() const { return m_database; }
    TsTransaction *Transaction() const { return m_transaction; }
    bool Active() const;

    // Parameters as ExecSQLVariant takes them: names separated by ";", values a QVariantList in
    // that order or one value for every name; a null value is NULL.
    // The rows of a select, each by upper-case column name (CHAR columns trimmed).
    QList<QVariantHash> Rows(const QString &sql, const QString &paramNames = {}, const QVariant &values = {});
    // The first row of a select; empty when there is none.
    QVariantHash Row(const QString &sql, const QString &paramNames = {}, const QVariant &values = {});
    // Any other statement; the number of rows it changed.
    qint64 Exec(const QString &sql, const QString &paramNames = {}, const QVariant &values = {});

    void Commit();
    void Rollback();

private:
    TsDatabase *m_database = nullptr;
    TsTransaction *m_transaction = nullptr;
};
