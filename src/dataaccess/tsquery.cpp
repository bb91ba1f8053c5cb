/*
 * Runs single SQL statements and hands back at most one row in a QVariant. A TsQuery brings its
 * own write transaction and commits it on destruction if it is still active. ExecSQLVariant uses
 * one TsQuery per call: bind, execute, fetch, commit, or roll back on an error. LookupSQLVariant
 * takes selects only and runs them in the database's lookup transaction, which stays open between
 * calls. Both bind through BindByName and fetch through FirstRow, so their results have the same
 * shape.
 */
#include "dataaccess/tsquery.h"
#include "dataaccess/fbclient.h"
#include "dataaccess/sessionregistry.h"
#include "dataaccess/sqlwaitcursor.h"
#include "foundation/basisdef.h"
#include "foundation/eabort.h"
#include "foundation/showmsg.h"
#include "foundation/textutils.h"

TsQuery::TsQuery(QObject *owner) : QObject(owner)
{
    Init(true);
}

TsQuery::TsQuery(QObject *owner, bool silent, const QString &session) : QObject(owner), m_sessionName(session)
{
    Q_UNUSED(silent);  // registered connections would use it; there are none
    Init(false);
}

// An unknown session name falls back to the default database without an error. Without startAlways
// the transaction starts only on a connected database, which lets ExecSQLVariant create the query
// first and report a missing connection afterwards.
void TsQuery::Init(bool startAlways)
{
    m_ownTransaction = new TsTransaction(this, nullptr, {"rec_version", "nowait", "read_committed", "write"});
    SetTransaction(m_ownTransaction);
    SetTrimCharFields(true);
    TsDatabase *database = m_sessionName.isEmpty() ? nullptr : SessionRegistry().Find(m_sessionName);
    if (!database)
        database = BasisDef.DefaultDatabase();
    if (!database)
        throw EStechError(QStringLiteral("Die Database ist an die TsQuery nicht angeschlossen! [%1]").arg(objectName()));
    SetDatabase(database);
    m_ownTransaction->SetDefaultDatabase(database);
    if (startAlways || database->Connected())
        m_ownTransaction->StartTransaction();
}

TsQuery::~TsQuery()
{
    Close();
    if (m_ownTransaction->Active()) {
        // An exception must not leave a destructor, so a failed commit is only logged. Callers
        // that need to know the outcome call CommitWork first.
        try {
            m_ownTransaction->Commit();
        } catch (const EFBError &e) {
            qWarning("TsQuery: commit on release failed: %s", e.what());
        }
    }
}

void TsQuery::CommitWork()
{
    if (m_ownTransaction->Active())
        m_ownTransaction->Commit();
}

// Looks at the first word only, up to white space: " select * from X" counts, a statement starting
// with "with" does not.
bool IsSelectStatement(const QString &sql)
{
    const QString trimmed = sql.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && !trimmed[end].isSpace())
        ++end;
    return QStringView(trimmed).left(end).compare(u"Select", Qt::CaseInsensitive) == 0;
}

namespace {

// ExecSQLVariant's binding: every parameter named in names gets its element of values.
void BindByName(TsStatement &query, const QString &paramNames, const QVariant &values)
{
    const QStringList names = SplitList(paramNames.toUpper(), u';', true);
    // Goes over the statement's parameters, not the names: a parameter occurring twice gets its
    // value twice, one missing from the list is left unset, and a name the statement lacks is
    // ignored.
    for (int i = 0; i < query.ParamCount(); ++i) {
        const qsizetype p = names.indexOf(query.ParamName(i).toUpper());
        if (p >= 0 && !query.ParamName(i).isEmpty()) {
            // A Null, also a Null given as the one scalar for every name, is an empty text.
            QVariant value = VarElement(values, int(p));
            if (!value.isValid() || value.isNull())
                value = QString();
            query.SetParam(i, value);
        }
    }
}

// ExecSQLVariant's result of an executed select: column names, first row, unassigned element.
QVariant FirstRow(TsStatement &query)
{
    // No row gives an empty text rather than a list, which is how callers tell the two apart.
    if (!query.Next())
        return QString();
    const int n = query.FieldCount();
    QStringList columns;
    QVariantList row;
    row.reserve(n + 2);
    // Holds the place of the column names, which are known after the loop. Columns A and B with 1
    // and 2 give four elements: "A;B", "1", "2" and the unassigned one.
    row.append(QVariant());
    for (int i = 0; i < n; ++i) {
        columns.append(query.FieldName(i));
        // A blob keeps its value as it is; other fields, and a blob that is Null, are returned as
        // text.
        if (query.FieldInfo(i).type == FbType::Blob && !query.FieldIsNull(i))
            row.append(query.FieldValue(i));
        else
            row.append(query.FieldText(i));
    }
    row.append(QVariant());  // the unassigned last element
    row[0] = columns.join(u';');
    return row;
}

bool NotConnected(const TsDatabase &database, const QString &sql, bool silent, const QString &session)
{
    if (database.Connected())
        return false;
    if (!silent)
        ShowMsg(QStringLiteral("O!"), QString(),
                QStringLiteral("ExecSQLVariant:\\n\\n%s\\n\\nDie Session [%s] hat keinen Zugriff auf die "
                               "Datenbank [%s]"),
                {sql, session, database.DatabaseName()}, QStringLiteral("sTable_392"));
    return true;
}

}  // namespace

void ExecSQLVariant(const QString &sql, const QString &paramNames, QVariant &result, bool silent,
                    const QString &session, const QVariant &values)
{
    // Set first, so that the caller finds an empty text after a missing connection and after a
    // statement that is no select.
    result = QString();
    TsQuery query(nullptr, silent, session);
    if (NotConnected(*query.Database(), sql, silent, session))
        return;
    TsSqlWaitCursor wait;
    const bool isSelect = IsSelectStatement(sql);
    query.SetSQL(sql);
    try {
        BindByName(query, paramNames, values);
        query.ExecQuery();
        if (isSelect)
            result = FirstRow(query);
        query.Close();
        query.CommitWork();
    } catch (...) {
        query.Close();
        // The rollback has to happen here: the query's destructor would otherwise commit what the
        // failed statement left in the active transaction.
        if (query.OwnTransaction()->Active()) {
            try {
                query.OwnTransaction()->Rollback();
            } catch (const EFBError &) {
                // The original error is the one to report.
            }
        }
        throw;
    }
}

void LookupSQLVariant(TsDatabase &database, const QString &sql, const QString &paramNames, QVariant &result,
                      const QVariant &values)
{
    result = QString();
    // The lookup transaction is read-only, shared by successive lookups and not committed here, so
    // changes have no place in it.
    if (!IsSelectStatement(sql))
        throw EFBError(QStringLiteral("LookupSQLVariant runs selects only"));
    if (NotConnected(database, sql, false, {}))
        return;
    TsSqlWaitCursor wait;
    TsStatement query(&database);
    query.SetTrimCharFields(true);
    query.SetSQL(sql);
    BindByName(query, paramNames, values);
    const TsDatabase::Call call(&database);  // one deadline for the select and its repetition
    for (int attempt = 0;; ++attempt) {
        // Kept from an earlier call: a server restarted since has not been asked yet.
        bool started = false;
        // Fetched anew for each attempt, because LookupFailed has retired the previous one. It
        // stands outside the try block, so an error while starting goes straight to the caller.
        query.SetTransaction(database.LookupTransaction(&started));
        try {
            query.ExecQuery();
            result = FirstRow(query);
            query.Close();
            return;
        } catch (const EFBError &e) {
            query.Close();
            database.LookupFailed();
            // Repeats once at most, and only for a lost connection in a transaction kept from
            // before. One started just now has already reached the server, so its failure is
            // final; after the deadline has cut the call, a second attempt would only prolong the
            // wait.
            if (attempt > 0 || started || !e.ConnectionLost() || call.Expired())
                throw;
        }
    }
}
