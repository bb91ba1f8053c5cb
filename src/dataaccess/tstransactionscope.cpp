/*
 * Runs several SQL statements in one write transaction that the object owns and starts itself.
 * Rows, Row and Exec work with a short-lived statement on that transaction and bind its parameters
 * by name, so later calls see what earlier ones changed. After Commit or Rollback the scope is
 * used up, since nothing here starts the transaction again.
 */
#include "dataaccess/tstransactionscope.h"

#include "dataaccess/fberror.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstransaction.h"
#include "foundation/basisdef.h"
#include "foundation/textutils.h"

namespace {

void BindParams(TsStatement &q, const QString &paramNames, const QVariant &values)
{
    const QStringList names = SplitList(paramNames.toUpper(), u';', true);
    // Goes by the statement's parameters, so a listed name that the SQL lacks is ignored. With
    // "G;S" and a list of two, S takes entry 1; a list too short gives an invalid QVariant.
    for (int i = 0; i < q.ParamCount(); ++i) {
        const qsizetype p = names.indexOf(q.ParamName(i).toUpper());
        if (p >= 0 && !q.ParamName(i).isEmpty())
            q.SetParam(i, IsVarArray(values) ? values.toList().value(p) : values);
    }
}

}  // namespace

TsTransactionScope::TsTransactionScope(TsDatabase *database)
    : m_database(database ? database : BasisDef.DefaultDatabase())
{
    if (!m_database)
        throw EFBError(QStringLiteral("Keine Datenbank für die Transaktion"));
    m_transaction = new TsTransaction(nullptr, m_database, {"write", "nowait", "rec_version", "read_committed"});
    try {
        m_transaction->StartTransaction();
    } catch (...) {
        // The destructor does not run when the constructor throws, so the transaction is deleted
        // here.
        delete m_transaction;
        throw;
    }
}

TsTransactionScope::~TsTransactionScope()
{
    delete m_transaction;  // rolls back when still active
}

bool TsTransactionScope::Active() const
{
    return m_transaction->Active();
}

QList<QVariantHash> TsTransactionScope::Rows(const QString &sql, const QString &paramNames, const QVariant &values)
{
    TsStatement q(m_database, m_transaction);
    q.SetTrimCharFields(true);
    q.SetSQL(sql);
    BindParams(q, paramNames, values);
    q.ExecQuery();
    QList<QVariantHash> rows;
    while (q.Next()) {
        QVariantHash row;
        // Two columns of the same name share one key, and the later one wins.
        for (int i = 0; i < q.FieldCount(); ++i)
            row.insert(q.FieldName(i).toUpper(), q.FieldValue(i));
        rows.append(row);
    }
    q.Close();
    return rows;
}

QVariantHash TsTransactionScope::Row(const QString &sql, const QString &paramNames, const QVariant &values)
{
    const QList<QVariantHash> rows = Rows(sql, paramNames, values);
    return rows.isEmpty() ? QVariantHash() : rows.first();
}

qint64 TsTransactionScope::Exec(const QString &sql, const QString &paramNames, const QVariant &values)
{
    TsStatement q(m_database, m_transaction);
    q.SetSQL(sql);
    BindParams(q, paramNames, values);
    q.ExecQuery();
    const qint64 n = q.RowsAffected();
    q.Close();
    return n;
}

void TsTransactionScope::Commit()
{
    m_transaction->Commit();
}

void TsTransactionScope::Rollback()
{
    // A repeated call, or one after Commit, does nothing, while a second Commit throws.
    if (m_transaction->Active())
        m_transaction->Rollback();
}
