#pragma once
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "dataaccess/dataset.h"
#include "foundation/datasetnotify.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tstransaction.h"

class TsStatement;
class TsCustomTable;

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// A fixed value of a record-kind column: the dataset shows only rows holding it, writes it into
// every record it posts, and the number ranges use it as a further key.
struct TsSatzart {
    QString Name;
    QVariant Value;
    TParamType ParamType = TParamType::ptInput;
};

// A named condition that is appended to the WHERE clause of the select statement while enabled.
struct TsCondition {
    QString Name;
    QString Text;
    bool Enabled = true;
};

// A parameter of the select statement; set its value before Open.
struct TsParam {
    QString Name;
    QVariant Value;
    void SetValue(const QVariant &value) { Value = value; }
    bool IsNull() const { return !Value.isValid() || Value.isNull(); }
};

// Replaces the built-in Locate when assigned; sets found.
using TsLocate = std::function<void(TsCustomTable *sender, const QString &keyFields, const QVariant &keyValues,
                                    TLocateOptions options, bool &found)>;

// The line of a database error meant for the user: the line after the last line that begins with
// "Exception" or "QOR_"; the whole text when there is none or nothing follows it.
QString ExtractServerMessage(const QString &text);

// The select statement with a condition added to its main WHERE clause (or a WHERE clause added
// before GROUP BY, HAVING, ORDER BY, PLAN, ROWS, UNION, FOR UPDATE, WITH LOCK).
QString AddWhereCondition(const QString &sql, const QString &condition);
// The main WHERE clause of a select statement without the word WHERE, trimmed; empty when none.
QString SelectWhereClause(const QString &sql);

// The dataset through which the program reads and edits database rows: a select statement with
// named parameters and conditions, read whole on open; posts and deletes through statements on the
// update table, generated from the update key fields (found in the catalogue when not given), with
// the record re-read after each post; audit columns, NULL defaults, rights checks, record locks and
// notifications of the owning form around the dataset's steps.
class TsCustomTable : public TsDataSet
{
    Q_OBJECT
public:
    explicit TsCustomTable(QObject *owner = nullptr);
    ~TsCustomTable() override;

    // Connection: bound lazily to the default database and its default transactions.
    TsDatabase *Database() const { return m_database; }
    void SetDatabase(TsDatabase *database) { m_database = database; }
    TsTransaction *Transaction() const { return m_transaction; }
    void SetTransaction(TsTransaction *transaction) { m_transaction = transaction; }
    TsTransaction *UpdateTransaction() const { return m_updateTransaction; }
    void SetUpdateTransaction(TsTransaction *transaction) { m_updateTransaction = transaction; }
    void EnsureDatabase();  // raises "Die Database ist nicht angeschlossen! [name]" (sTable_1028)

    // Select statement, its parameters and conditions.
    QString SelectSQL() const { return m_selectSql; }
    void SetSelectSQL(const QString &sql);
    QString EffectiveSelectSQL() const;  // with the enabled conditions applied: the text that runs
    TsParam *SelectParam(const QString &name);  // nullptr when the statement has no such parameter
    TsParam *ParamByName(const QString &name);  // raises when missing
    void AddCondition(const QString &name, const QString &text, bool enabled = true);
    void RemoveCondition(const QString &name);
    TsCondition *FindCondition(const QString &name);
    const std::vector<TsCondition> &Conditions() const { return m_conditions; }

    // Writing back.
    QString UpdateTableName() const { return m_updateTable; }
    void SetUpdateTableName(const QString &table) { m_updateTable = table.trimmed(); }
    QString KeyFields() const { return m_keyFields; }  // the update key fields, "A;B"
    void SetKeyFields(const QString &fields) { m_keyFields = fields.trimmed(); }
    // After each applied change commit the update transaction (retaining it when it is also the
    // read transaction).
    bool AutoCommit = true;

    // Published settings.
    QString SessionName;
    QString Defaultfields;  // "FIELD=value" lines for records that NewRecordWithKey creates
    bool Locking = false;
    bool ShowMessages = true;
    TsLocate OnLocate;
    QString Primarykeyfield;
    bool RechtAktiv = false;
    QString Matchcode;
    QString Matchcodeanzeige;
    const QList<TsSatzart> &Satzarten() const { return m_satzarten; }
    QList<TsSatzart> &Satzarten() { return m_satzarten; }
    void SetSatzarten(const QList<TsSatzart> &list) { m_satzarten = list; }
    void AddSatzart(const QString &name, const QVariant &value, TParamType type = TParamType::ptInput);
    const QStringList &Formatdefs() const { return m_formatdefs; }
    void SetFormatdefs(const QStringList &lines) { m_formatdefs = lines; }

    // State of locking and numbering.
    bool InNumberingPost = false;  // silences the post-error dialog while numbering posts
    QString LockReference;
    int LastLockError = 0;
    QString NewKeyValue;

    // The dataset's own statement for catalogue, lock and search statements.
    TsStatement *InternalQuery() const { return m_internalQuery.get(); }
    TsTransaction *InternalTransaction() const { return m_internalTransaction; }
    void RunQuery(TsStatement *query);
    void CloseQuery(TsStatement *query);

    // Key fields "A;B" of the table's first unique ascending index; empty when there is none.
    // indexList receives every index as "<flag>,<type>,<name>=<field>,<field>".
    QString DiscoverKeyFields(const QString &tableName, QStringList *indexList = nullptr);
    static QString NewGuid();  // 36 upper-case hexadecimal characters, 8-4-4-4-12, no braces

    int RightLevel();  // 0 without rights checks; asked once from the owner form's host

    bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = 0) override;
    // Result fields "psFindedit", "psFindnearest" or "psSQL" (any case) select a mode; else the
    // dataset's own lookup.
    QVariant Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields) override;
    void Post() override;

    // ExecSQLVariant against this dataset's session when none is given.
    void ExecSQLVariant(const QString &sql, const QString &paramNames, QVariant &result, bool silent = false,
                        const QString &session = {}, const QVariant &values = {});

    // Sends "<name><suffix>" to the owner when it is a form whose window exists; its answer, else 0.
    int NotifyOwner(const QString &suffix);

    // Record and operator locks (tstable_lock.cpp).
    bool LockRecord(const QString &datei, const QString &referenz);
    bool UnlockRecord(const QString &datei, const QString &referenz);

    // Key search and numbering (tstable_keys.cpp).
    bool NewRecordWithKey(const QString &fieldName, QVariant &value, bool checkRange);
    static QString NextKeyValue(const QString &value, TFieldType fieldType, int step);
    bool FindNearest(const QString &keyFields, const QVariant &keyValues);
    bool FindOrCreate(const QString &keyFields, const QVariant &keyValues);
    void KeyFieldSetText(TsField *field, const QString &text);
    QVariant KeyValueForField(const QString &fieldName, const QVariant &value);

    // Statements this dataset has executed (select, write, re-read, catalogue), for measurements.
    quint64 StatementCount() const { return m_statementCount; }

protected:
    void DoBeforeOpen() override;
    void DoAfterOpen() override;
    void DoAfterClose() override;
    void DoBeforeEdit() override;
    void DoBeforeInsert() override;
    void DoBeforeDelete() override;
    void DoBeforePost() override;
    void DoAfterPost() override;
    void DoAfterCancel() override;
    void DoAfterDelete() override;
    void DoAfterInsert() override;
    void DoAfterScroll() override;
    void DoAfterRefresh() override;
    void DoPostError(const std::exception &error, TDataAction &action) override;
    void DoDeleteError(const std::exception &error, TDataAction &action) override;

    void InternalOpen() override;
    void InternalClose() override;
    void InternalRefresh() override;
    void InternalPost(bool inserting, QVariantList &values) override;
    void InternalDelete() override;

private:
    void ApplyRecordKindFilter();
    void ApplyFormatdefs();
    void WriteAuditFields();
    void CheckRight(int threshold, const QString &message, const QString &key);
    void LockForEdit();
    void ReleaseRecordLock();
    void ReadSelect(TsStatement &statement, QList<TsFieldDef> *defs, std::vector<QVariantList> &rows);
    void PrepareStatement(std::unique_ptr<TsStatement> &statement, TsTransaction *transaction, const QString &sql);
    void SetSelectParams(TsStatement &statement);
    void Execute(TsStatement &statement);
    void CommitUpdate();
    QList<const TsField *> UpdateFields() const;  // fields that are columns of the update table
    QList<const TsField *> KeyFieldList(const char *action) const;  // raises when there are none
    QString ColumnOf(const TsField *field) const;  // column name of the update table
    QString QualifiedKeyColumn(const TsField *field) const;  // as the select statement names it
    bool ReReadRecord(const QList<const TsField *> &keys, QVariantList &values);

    QPointer<TsDatabase> m_database;
    QPointer<TsTransaction> m_transaction;
    QPointer<TsTransaction> m_updateTransaction;
    TsTransaction *m_internalTransaction = nullptr;
    std::unique_ptr<TsStatement> m_internalQuery;
    std::unique_ptr<TsStatement> m_select;
    std::unique_ptr<TsStatement> m_write;
    std::unique_ptr<TsStatement> m_reread;

    QString m_selectSql;
    std::vector<TsCondition> m_conditions;
    std::map<QString, std::unique_ptr<TsParam>> m_params;  // by upper-case name
    QString m_updateTable;
    QString m_keyFields;
    QString m_rereadKey;  // what m_rereadSql was built from
    QString m_rereadSql;
    QList<TsSatzart> m_satzarten;
    QStringList m_formatdefs;
    int m_rightLevel = -1;
    quint64 m_statementCount = 0;
};

// The class forms place and code creates; it adds nothing.
class TsTable : public TsCustomTable
{
    Q_OBJECT
public:
    explicit TsTable(QObject *owner = nullptr) : TsCustomTable(owner) {}
};
