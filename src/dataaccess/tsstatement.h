#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>
#include "dataaccess/fberror.h"
#include "dataaccess/sqlparams.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tstransaction.h"

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
}  // namespace Firebird

// One SQL statement (the layer's counterpart of a FIBPlus query): named parameters ":Name",
// prepared with dialect 1 in the WIN1252 connection, values to and from QVariant.
//
// Values as QVariant: SMALLINT/INTEGER -> int, BIGINT -> qlonglong, scaled NUMERIC/DECIMAL and
// FLOAT/DOUBLE -> double, CHAR/VARCHAR -> QString (OCTETS -> QByteArray), TIMESTAMP/DATE/TIME ->
// TDateTime, text BLOB -> QString, other BLOB -> QByteArray, BOOLEAN -> bool, NULL -> QVariant().
// Parameters take those types and QDateTime/QDate/QTime; a text for a number or date column is
// read by the server (numbers may use "," as decimal separator); an empty text for a column that
// is neither text nor BLOB is NULL.
class TsStatement : public TsDatabaseClient
{
public:
    explicit TsStatement(TsDatabase *database = nullptr, TsTransaction *transaction = nullptr);
    ~TsStatement() override;
    TsStatement(const TsStatement &) = delete;
    TsStatement &operator=(const TsStatement &) = delete;

    TsDatabase *Database() const { return m_database; }
    void SetDatabase(TsDatabase *database);
    TsTransaction *Transaction() const { return m_transaction; }
    void SetTransaction(TsTransaction *transaction);

    const QString &SQL() const { return m_sql; }
    void SetSQL(const QString &sql);  // closes and unprepares; parameters are re-read from the text

    // Options.
    bool TrimCharFields() const { return m_trimCharFields; }
    void SetTrimCharFields(bool on) { m_trimCharFields = on; }  // trailing blanks of CHAR columns
    bool StartTransaction() const { return m_startTransaction; }
    void SetStartTransaction(bool on) { m_startTransaction = on; }  // start an inactive transaction
    bool ParamCheck() const { return m_paramCheck; }
    void SetParamCheck(bool on);  // off: the text goes to the server as it is

    // Parameters: one per distinct name (case-insensitive), in order of first use; every "?" of
    // the source text is a parameter of its own with an empty name.
    int ParamCount() const { return int(m_params.size()); }
    QString ParamName(int index) const { return m_params.at(index).name; }
    int ParamIndex(const QString &name) const;  // -1 when unknown
    bool HasParam(const QString &name) const { return ParamIndex(name) >= 0; }
    void SetParam(const QString &name, const QVariant &value);  // raises EFBError when unknown
    void SetParam(int index, const QVariant &value);
    QVariant Param(const QString &name) const;
    void ClearParams();  // all NULL

    // Takes an idle handle of the same text from the connection's cache, else prepares one.
    void Prepare();
    bool Prepared() const { return m_statement != nullptr; }
    void FreeHandle();  // closes and unprepares; the handle goes back to the connection's cache

    // Executes. A select (or selectable procedure) opens a cursor positioned before its first
    // row; EXECUTE PROCEDURE keeps its output parameters as one row for Next().
    void ExecQuery();
    bool Next();  // true when a row is current
    bool Open() const { return m_cursor != nullptr || m_pendingRow; }
    bool Eof() const { return !m_hasRow; }
    void Close();
    // The rows still to come of an executed query, each value by column, then closes it.
    QList<QVariantList> FetchRows();
    bool IsSelect() const;  // after Prepare: the statement returns rows through a cursor
    unsigned StatementType() const { return m_statementType; }  // isc_info_sql_stmt_*
    qint64 RowsAffected() const;

    int FieldCount() const { return int(m_fields.size()); }
    const TsFieldInfo &FieldInfo(int index) const { return m_fields.at(index).info; }
    QString FieldName(int index) const { return m_fields.at(index).info.name; }
    int FieldIndex(const QString &name) const;  // case-insensitive; -1 when missing
    bool FieldIsNull(int index) const;
    QVariant FieldValue(int index) const;
    QVariant FieldByName(const QString &name) const;  // QVariant() when missing
    // The library's text form: numbers with "," as decimal separator, date-times as
    // "dd.mm.yyyy hh:nn:ss" (the time left out at midnight), NULL as empty text.
    QString FieldText(int index) const;

    void DatabaseDisconnecting() override;
    void DatabaseDestroyed() override;

    struct InValue;

private:
    void Execute();
    void NoteError(const EFBError &e);
    using InParam = TsPrepared::Param;
    using Field = TsPrepared::Field;
    std::unique_ptr<TsPrepared> DetachHandle();
    void AdoptHandle(std::unique_ptr<TsPrepared> prepared);
    void ReleaseHandle(bool keep);  // keep: lend it back to the cache
    static bool FitsServerType(const InValue &in, const InParam &server);
    void WriteValue(unsigned char *buffer, unsigned offset, unsigned nullOffset, const InValue &in, unsigned type,
                    Firebird::ITransaction *tra);
    struct ParamSlot {
        QString name;
        QVariant value;
    };
    Firebird::ITransaction *RequireTransaction();
    void ReleaseCursor();
    QVariant ReadBlob(const unsigned char *quad, bool text) const;

    TsDatabase *m_database = nullptr;
    QPointer<TsTransaction> m_transaction;
    QString m_sql;
    TsParsedSql m_parsed;
    QByteArray m_text;  // what goes to the server: the cache's key
    std::vector<ParamSlot> m_params;
    std::vector<int> m_positionParam;  // parameter index of each "?"
    bool m_trimCharFields = false;
    bool m_startTransaction = false;
    bool m_paramCheck = true;

    Firebird::IAttachment *m_preparedOn = nullptr;
    quint64 m_generation = 0;  // of the connection's metadata when prepared
    Firebird::IStatement *m_statement = nullptr;
    Firebird::IMessageMetadata *m_inMeta = nullptr;
    Firebird::IMessageMetadata *m_outMeta = nullptr;
    Firebird::IResultSet *m_cursor = nullptr;
    unsigned m_statementType = 0;
    bool m_hasCursor = false;
    std::vector<InParam> m_inParams;
    unsigned m_inLength = 0;
    std::vector<Field> m_fields;
    std::vector<unsigned char> m_row;
    bool m_hasRow = false;
    bool m_pendingRow = false;  // output of EXECUTE PROCEDURE not yet handed out
};
