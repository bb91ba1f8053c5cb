/*
 * Keeps the result of a select in memory as rows and writes changes back one record at a time with
 * generated insert, update and delete statements. Before an open, the database, the record kind
 * filter and the key fields are settled; InternalOpen then runs the select together with its
 * enabled conditions. A post or delete goes through m_write in the update transaction. After a
 * post with key fields, the record is fetched again through m_reread before CommitUpdate ends the
 * work. Select parameters live in m_params under upper-case names and are copied into the select
 * and the re-read before each run. Rights checks, record locks and notices to the owning form hang
 * on the before and after steps.
 */
#include "tstable.h"

#include <QRegularExpression>
#include <QUuid>
#include <cmath>

#include "dataaccess/auditfields.h"
#include "dataaccess/fbclient.h"
#include "dataaccess/fberror.h"
#include "dataaccess/sessionregistry.h"
#include "dataaccess/sqlparams.h"
#include "dataaccess/sqlwaitcursor.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstransaction.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "foundation/eabort.h"
#include "foundation/showmsg.h"
#include "foundation/textutils.h"

namespace {

// Covers both the invalid QVariant that a NULL column yields and a typed variant without a value.
bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

// "$" and "_" count as part of a word, so RDB$INDEX_NAME stays one word and can't be mistaken for
// a keyword plus a rest.
bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// Walks a statement at its top level: literals, comments and parenthesised parts are skipped;
// each top-level word is passed with its position.
void scanTopLevelWords(const QString &sql, const std::function<bool(const QString &word, qsizetype pos)> &onWord)
{
    const qsizetype n = sql.size();
    int depth = 0;
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    // A doubled quote is an escaped one and stays inside the literal: in 'a''b'
                    // the scan passes both middle quotes and stops at the last one.
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // For an unterminated literal j equals n, so i becomes n + 1 and the loop ends without
            // reading past the text.
            i = j + 1;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            const qsizetype e = sql.indexOf(u'\n', i);
            i = e < 0 ? n : e + 1;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype e = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = e < 0 ? n : e + 2;
        } else if (c == u'(') {
            // Words inside parentheses are still scanned, as literals and comments there must be
            // skipped too, but with depth above 0 they are not passed on. A WHERE of a subselect
            // therefore stays unseen.
            ++depth;
            ++i;
        } else if (c == u')') {
            --depth;
            ++i;
        } else if (isIdentChar(c)) {
            qsizetype j = i;
            while (j < n && isIdentChar(sql[j]))
                ++j;
            // The word is passed in upper case while the position refers to the unchanged text, so
            // callers can cut the original. A callback that returns false ends the walk.
            if (depth == 0 && !onWord(sql.mid(i, j - i).toUpper(), i))
                return;
            i = j;
        } else {
            ++i;
        }
    }
}

QString errorText(const std::exception &e)
{
    // The two library exceptions carry their text as QString; what() is the fallback and is read
    // as UTF-8.
    if (const auto *fb = dynamic_cast<const EFBError *>(&e))
        return fb->Message();
    if (const auto *st = dynamic_cast<const EStechError *>(&e))
        return st->message();
    return QString::fromUtf8(e.what());
}

// Decides whether InternalPost has to write a column. NULL equals nothing but NULL, so a change
// from NULL to 0 counts as a change.
bool sameValue(TFieldType type, const QVariant &a, const QVariant &b)
{
    const bool na = isNull(a), nb = isNull(b);
    if (na || nb)
        return na == nb;
    // TDateTime counts in days as a floating-point number, so values less than half a millisecond
    // apart are taken as equal; rounding noise would otherwise cause needless updates.
    if (IsDateTimeType(type))
        return std::fabs(a.value<TDateTime>().value - b.value<TDateTime>().value) < 0.5 / kMSecsPerDay;
    // Comparing as double makes an int 5 and a double 5.0 equal, whichever type the editor or the
    // server delivered.
    if (IsNumericType(type))
        return a.toDouble() == b.toDouble();
    return a == b;
}

// Removes one pair of enclosing double quotes. Blanks inside the quotes survive, and text without
// a full pair comes back untrimmed.
QString unquote(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() >= 2 && t.startsWith(u'"') && t.endsWith(u'"'))
        return t.mid(1, t.size() - 2);
    return text;
}

// Maps the server's column type to the dataset's field type; types without a case become
// ftUnknown.
TFieldType fieldTypeOf(const TsFieldInfo &info)
{
    switch (info.type) {
    case FbType::Text:
    case FbType::Varying:
        return TFieldType::ftString;
    case FbType::Short:
        // A negative scale means decimal places: a NUMERIC(9,2) arrives as Long with scale -2 and
        // becomes ftBCD, with scale 0 it is ftInteger.
        return info.scale < 0 ? TFieldType::ftBCD : TFieldType::ftSmallint;
    case FbType::Long:
        return info.scale < 0 ? TFieldType::ftBCD : TFieldType::ftInteger;
    case FbType::Int64:
        return info.scale < 0 ? TFieldType::ftBCD : TFieldType::ftLargeint;
    case FbType::Float:
    case FbType::Double:
    case FbType::DFloat:
        return TFieldType::ftFloat;
    case FbType::Timestamp:
        return TFieldType::ftDateTime;
    case FbType::Date:
        return TFieldType::ftDate;
    case FbType::Time:
        return TFieldType::ftTime;
    case FbType::Blob:
        // Blob subtype 1 is text in Firebird; the other subtypes are handled as binary.
        return info.subType == 1 ? TFieldType::ftMemo : TFieldType::ftBlob;
    case FbType::Boolean:
        return TFieldType::ftBoolean;
    default:
        return TFieldType::ftUnknown;
    }
}

// Name of the condition that ApplyRecordKindFilter sets and DoAfterClose removes. A condition
// added by a caller under this name would be replaced at the next open.
const QString kSatzarten = QStringLiteral("Satzarten");

} // namespace

// Searches from the last line upwards for a line that starts with one of the two markers and
// returns the line below it. With the lines "A", "Exception 3", "B" the result is "B". Without a
// marker, or with the marker on the last line, the whole text comes back.
QString ExtractServerMessage(const QString &text)
{
    const QStringList lines = TextToLines(text);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].startsWith(QStringLiteral("Exception")) || lines[i].startsWith(QStringLiteral("QOR_")))
            return i + 1 < lines.size() ? lines[i + 1] : text;
    }
    return text;
}

// Adds a condition to a select without disturbing the clauses after WHERE. "select a from t where
// x=1 or y=2 order by a" with "z=3" becomes "select a from t where (x=1 or y=2) and (z=3) order by
// a". A blank condition returns the text unchanged.
QString AddWhereCondition(const QString &sql, const QString &condition)
{
    if (condition.trimmed().isEmpty())
        return sql;
    qsizetype where = -1, tail = -1;
    QString previous;
    scanTopLevelWords(sql, [&](const QString &word, qsizetype pos) {
        static const QStringList tailWords = {QStringLiteral("GROUP"), QStringLiteral("HAVING"),
                                              QStringLiteral("ORDER"), QStringLiteral("PLAN"),
                                              QStringLiteral("ROWS"), QStringLiteral("UNION")};
        // The first WHERE at top level counts. FOR ends the clause only after a WHERE has been
        // seen, whereas the words in tailWords end it in either case.
        if (word == u"WHERE" && where < 0) {
            where = pos;
        } else if (tailWords.contains(word) || (word == u"FOR" && where >= 0)) {
            tail = pos;
            return false;
        } else if (word == u"LOCK" && previous == u"WITH") {
            // WITH alone can't serve as the end, because it may also open a common table
            // expression. It is recognised once LOCK follows, and its position is then found by
            // searching backwards.
            tail = sql.lastIndexOf(QStringLiteral("with"), pos, Qt::CaseInsensitive);
            return false;
        }
        previous = word;
        return true;
    });
    const qsizetype end = tail < 0 ? sql.size() : tail;
    QString rest = sql.mid(end);
    if (where >= 0) {
        // 5 is the length of "where". The old body gets its own parentheses, since an OR in it
        // would otherwise bind more weakly than the added "and".
        const QString body = sql.mid(where + 5, end - where - 5).trimmed();
        return sql.left(where) + QStringLiteral("where (") + body + QStringLiteral(") and (") + condition +
               QStringLiteral(")") + (rest.isEmpty() ? QString() : u' ' + rest);
    }
    QString head = sql.left(end);
    // Trailing blanks and line breaks go, so that the new clause follows the table list after
    // exactly one blank.
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    return head + QStringLiteral(" where (") + condition + QStringLiteral(")") +
           (rest.isEmpty() ? QString() : u' ' + rest);
}

// Returns the body of the top-level WHERE without the keyword, or an empty QString when there is
// none: "select a from t where x=1 order by a" gives "x=1". End words before the WHERE are
// ignored. The end is found by the same words as in AddWhereCondition, so the two lists must stay
// in step.
QString SelectWhereClause(const QString &sql)
{
    qsizetype where = -1, end = sql.size();
    QString previous;
    scanTopLevelWords(sql, [&](const QString &word, qsizetype pos) {
        static const QStringList tailWords = {QStringLiteral("GROUP"), QStringLiteral("HAVING"),
                                              QStringLiteral("ORDER"), QStringLiteral("PLAN"),
                                              QStringLiteral("ROWS"), QStringLiteral("UNION")};
        if (word == u"WHERE" && where < 0) {
            where = pos;
        } else if (where >= 0 && (tailWords.contains(word) || word == u"FOR")) {
            end = pos;
            return false;
        } else if (where >= 0 && word == u"LOCK" && previous == u"WITH") {
            end = sql.lastIndexOf(QStringLiteral("with"), pos, Qt::CaseInsensitive);
            return false;
        }
        previous = word;
        return true;
    });
    return where < 0 ? QString() : sql.mid(where + 5, end - where - 5).trimmed();
}

// ---------------------------------------------------------------------------------------------

TsCustomTable::TsCustomTable(QObject *owner) : TsDataSet(owner)
{
    // This transaction has no database yet; EnsureDatabase supplies it at first use. With "nowait"
    // a lock conflict raises an error at once instead of blocking.
    m_internalTransaction = new TsTransaction(
        this, nullptr,
        {QStringLiteral("rec_version"), QStringLiteral("nowait"), QStringLiteral("read_committed"),
         QStringLiteral("write")});
    // Serves the catalogue query in DiscoverKeyFields. It stays apart from m_select and m_write,
    // so that looking up keys can't disturb their text or their transactions.
    m_internalQuery = std::make_unique<TsStatement>();
    m_internalQuery->SetTrimCharFields(true);
    m_internalQuery->SetTransaction(m_internalTransaction);
}

TsCustomTable::~TsCustomTable()
{
    // CloseQuery commits and can throw, and an exception leaving a destructor would end the
    // program.
    try {
        CloseQuery(m_internalQuery.get());
    } catch (...) {
        // A failing commit at destruction has nobody to report to.
    }
    // The statements go before the transaction, because m_internalQuery is still bound to it.
    m_select.reset();
    m_write.reset();
    m_reread.reset();
    m_internalQuery.reset();
    delete m_internalTransaction;
}

// Fills in whatever is still unset, so a database or transaction assigned beforehand keeps
// precedence and repeated calls change nothing more. Throws EStechError when neither the session
// nor BasisDef provides a database.
void TsCustomTable::EnsureDatabase()
{
    if (!m_database && !SessionName.isEmpty()) {
        // A SessionName that the registry doesn't know is no error here: the search goes on with
        // the default database.
        if (TsDatabase *db = SessionRegistry().Find(SessionName)) {
            if (!db->Connected())
                db->Connect();
            m_database = db;
        }
    }
    if (!m_database)
        m_database = BasisDef.DefaultDatabase();
    if (!m_database) {
        const QString key = QStringLiteral("sTable_1028");
        throw EStechError(
            TranslateText(QStringLiteral("Die Database ist nicht angeschlossen! [") + Name() + u']', key), key);
    }
    if (!m_internalQuery->Database())
        m_internalQuery->SetDatabase(m_database);
    if (!m_internalTransaction->DefaultDatabase())
        m_internalTransaction->SetDefaultDatabase(m_database);
    // Reading and writing may use different transactions; CommitUpdate depends on whether they are
    // the same one.
    if (!m_transaction)
        m_transaction = m_database->DefaultTransaction();
    if (!m_updateTransaction)
        m_updateTransaction = m_database->DefaultUpdateTransaction();
}

// ---------------------------------------------------------------------------------------------
// Select statement, parameters, conditions

void TsCustomTable::SetSelectSQL(const QString &sql) { m_selectSql = sql; }

// Builds the text anew at each call and leaves m_selectSql untouched, so switching a condition
// takes effect at the next open or refresh. Two enabled conditions "a=1" and "b=2" are joined to
// "(a=1) and (b=2)"; a single one needs no parentheses, as AddWhereCondition adds them.
QString TsCustomTable::EffectiveSelectSQL() const
{
    QStringList parts;
    for (const TsCondition &c : m_conditions) {
        if (c.Enabled && !c.Text.trimmed().isEmpty())
            parts << c.Text;
    }
    if (parts.isEmpty())
        return m_selectSql;
    return AddWhereCondition(m_selectSql, parts.size() == 1 ? parts.first() : u'(' + parts.join(QStringLiteral(") and (")) + u')');
}

// Returns the stored parameter if the effective select uses the name, else nullptr. A parameter
// that occurs only in a condition is therefore found after that condition has been added and
// enabled. The table keeps ownership of the object.
TsParam *TsCustomTable::SelectParam(const QString &name)
{
    EnsureDatabase();
    const QString key = name.trimmed().toUpper();
    bool present = false;
    for (const QString &p : TranslateNamedParams(EffectiveSelectSQL()).positions) {
        if (p.toUpper() == key) {
            present = true;
            break;
        }
    }
    if (!present)
        return nullptr;
    // The slot is created on first request and outlives close and reopen, so a value set once is
    // used again by later runs. The upper-case key makes the lookup independent of case.
    std::unique_ptr<TsParam> &slot = m_params[key];
    if (!slot)
        slot = std::make_unique<TsParam>(TsParam{name.trimmed(), QVariant()});
    return slot.get();
}

// Like SelectParam, but a name that the select doesn't use raises an error instead of returning
// nullptr.
TsParam *TsCustomTable::ParamByName(const QString &name)
{
    TsParam *p = SelectParam(name);
    if (!p)
        throw EStechError(QStringLiteral("%1: Parameter '%2' nicht gefunden").arg(Name(), name));
    return p;
}

void TsCustomTable::AddCondition(const QString &name, const QString &text, bool enabled)
{
    // Removing first keeps names unique regardless of case. A replaced condition moves to the end
    // of the list and so to the end of the where clause.
    RemoveCondition(name);
    m_conditions.push_back(TsCondition{name, text, enabled});
}

void TsCustomTable::RemoveCondition(const QString &name)
{
    std::erase_if(m_conditions, [&](const TsCondition &c) { return c.Name.compare(name, Qt::CaseInsensitive) == 0; });
}

// The pointer leads to the stored condition itself, so changes through it reach the next
// EffectiveSelectSQL. It must not be kept beyond a RemoveCondition or AddCondition of the same
// name.
TsCondition *TsCustomTable::FindCondition(const QString &name)
{
    for (TsCondition &c : m_conditions) {
        if (c.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

// The entry has two effects: from the next open it filters the select, and at each post its value
// is written into the field of that name.
void TsCustomTable::AddSatzart(const QString &name, const QVariant &value, TParamType type)
{
    m_satzarten.append(TsSatzart{name, value, type});
}

// ---------------------------------------------------------------------------------------------
// Internal query, catalogue

void TsCustomTable::RunQuery(TsStatement *query)
{
    TsSqlWaitCursor wait;
    // The internal query is not set to start transactions by itself, so an inactive one has to be
    // started here before ExecQuery.
    if (query->Transaction() && !query->Transaction()->Active())
        query->Transaction()->StartTransaction();
    ++m_statementCount;
    query->ExecQuery();
}

// Ends the transaction that RunQuery started and then closes the cursor if it is still open. A
// second call finds nothing left to do.
void TsCustomTable::CloseQuery(TsStatement *query)
{
    if (query->Transaction() && query->Transaction()->Active())
        query->Transaction()->Commit();
    if (query->Open())
        query->Close();
}

// Reads the table's indexes from the system tables and returns the fields of the first unique
// ascending one, separated by ";". Unique index IX1 over NR and POS gives the entry "1,0,IX1" with
// "NR,POS" and the result "NR;POS". Without such an index the result is empty. An indexList, if
// passed, receives every index as "flag,type,name=fields".
QString TsCustomTable::DiscoverKeyFields(const QString &tableName, QStringList *indexList)
{
    EnsureDatabase();
    // Ends an earlier run of the shared query before its text is replaced.
    CloseQuery(m_internalQuery.get());
    QStringList names;  // "<flag>,<type>,<index name>" in order of first appearance
    QStringList values;
    try {
        // The table name is a value: it goes in as a parameter, never into the statement text.
        m_internalQuery->SetSQL(QStringLiteral(
            "select a.RDB$Index_Name Indexname, a.RDB$Unique_Flag Flag,  b.RDB$Field_Name Fieldname, "
            "b.RDB$Field_Position, a.RDB$Index_Type Typ1 from RDB$Indices a  left join RDB$Index_Segments b "
            "on (a.RDB$Index_Name = b.RDB$Index_Name) where RDB$Relation_Name = :RelationName "
            " order by a.RDB$Unique_Flag, a.RDB$Index_Name,  b.RDB$Field_Position "));
        m_internalQuery->SetParam(QStringLiteral("RelationName"), tableName.trimmed().toUpper());
        RunQuery(m_internalQuery.get());
        while (m_internalQuery->Next()) {
            const QString entry = QString::number(ToInt(m_internalQuery->FieldText(1))) + u',' +
                                  QString::number(ToInt(m_internalQuery->FieldText(4))) + u',' +
                                  m_internalQuery->FieldText(0).trimmed();
            const QString field = m_internalQuery->FieldText(2).trimmed();
            // The query delivers one row per index segment. Rows of the same index are gathered
            // into one entry, and the sort by field position keeps the fields in key order.
            const qsizetype at = names.indexOf(entry);
            if (at < 0) {
                names << entry;
                values << field;
            } else {
                values[at] += u',' + field;
            }
        }
    } catch (...) {
        // The transaction must not stay open after a failure, so it is ended before the error goes
        // on to the caller.
        CloseQuery(m_internalQuery.get());
        throw;
    }
    CloseQuery(m_internalQuery.get());
    if (indexList) {
        indexList->clear();
        for (qsizetype i = 0; i < names.size(); ++i)
            indexList->append(names[i] + u'=' + values[i]);
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        // "1,0," stands for unique and ascending. As the rows are sorted by index name, the name
        // that sorts first wins when several indexes qualify.
        if (names[i].startsWith(QStringLiteral("1,0,")))
            return QString(values[i]).replace(u',', u';');
    }
    return {};
}

// Gives 36 characters: upper-case hexadecimal digits with hyphens and without braces.
QString TsCustomTable::NewGuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// ---------------------------------------------------------------------------------------------
// Reading

void TsCustomTable::PrepareStatement(std::unique_ptr<TsStatement> &statement, TsTransaction *transaction,
                                     const QString &sql)
{
    // Each purpose keeps one statement object that is created on first use. StartTransaction is
    // switched on so that executing it can start an inactive transaction.
    if (!statement) {
        statement = std::make_unique<TsStatement>();
        statement->SetTrimCharFields(true);
        statement->SetStartTransaction(true);
    }
    if (statement->Database() != m_database.data())
        statement->SetDatabase(m_database);
    if (statement->Transaction() != transaction)
        statement->SetTransaction(transaction);
    // SetSQL would close and unprepare, so it is called for a new text only. With the same text
    // the handle stays prepared, and ClearParams makes sure that no value of the previous record
    // slips into the next run.
    if (statement->SQL() != sql)
        statement->SetSQL(sql);
    else
        statement->ClearParams();
}

// Copies the stored values by name. Parameters without an entry in m_params keep NULL, which
// includes the "$R" names that ReReadRecord fills in afterwards.
void TsCustomTable::SetSelectParams(TsStatement &statement)
{
    for (int i = 0; i < statement.ParamCount(); ++i) {
        const auto it = m_params.find(statement.ParamName(i).toUpper());
        if (it != m_params.end())
            statement.SetParam(i, it->second->Value);
    }
}

// Counts and runs a statement from PrepareStatement. Unlike RunQuery it starts no transaction, as
// the statement's own option takes care of that.
void TsCustomTable::Execute(TsStatement &statement)
{
    ++m_statementCount;
    statement.ExecQuery();
}

// Runs the select, appends the complete result to rows and closes the cursor. Pass defs to have
// the column descriptions built; refresh and re-read pass nullptr because their fields are already
// bound.
void TsCustomTable::ReadSelect(TsStatement &statement, QList<TsFieldDef> *defs, std::vector<QVariantList> &rows)
{
    TsSqlWaitCursor wait;
    Execute(statement);
    const int n = statement.FieldCount();
    if (defs) {
        defs->clear();
        QStringList used;
        for (int i = 0; i < n; ++i) {
            const TsFieldInfo &info = statement.FieldInfo(i);
            TsFieldDef def;
            def.Name = info.name.trimmed();
            // Field names must be unique, so repeated columns get a number: three columns named ID
            // become ID, ID_1 and ID_2. The comparison ignores case.
            for (int k = 1; used.contains(def.Name, Qt::CaseInsensitive); ++k)
                def.Name = info.name.trimmed() + u'_' + QString::number(k);
            used << def.Name;
            def.DataType = fieldTypeOf(info);
            def.Size = def.DataType == TFieldType::ftString ? int(info.length) : 0;
            // A computed column has no relation and keeps an empty Origin, by which UpdateFields
            // later leaves it out of inserts and updates.
            if (!info.relation.isEmpty() && !info.fieldName.isEmpty())
                def.Origin = info.relation.trimmed() + u'.' + info.fieldName.trimmed();
            defs->append(def);
        }
    }
    while (statement.Next()) {
        QVariantList values;
        values.reserve(n);
        for (int i = 0; i < n; ++i)
            values.append(statement.FieldValue(i));
        rows.push_back(std::move(values));
    }
    statement.Close();
}

void TsCustomTable::InternalOpen()
{
    EnsureDatabase();
    // The conditions are worked into the text at this point; those added later wait for the next
    // open or refresh.
    PrepareStatement(m_select, m_transaction, EffectiveSelectSQL());
    SetSelectParams(*m_select);
    QList<TsFieldDef> defs;
    std::vector<QVariantList> rows;
    // The result is read completely into local containers first, so a failing select leaves the
    // bound fields and rows untouched.
    ReadSelect(*m_select, &defs, rows);
    BindFields(defs);
    Rows().reserve(rows.size());
    for (QVariantList &r : rows)
        AppendRow(std::move(r));
}

void TsCustomTable::InternalClose()
{
    // ReadSelect normally closes the cursor itself; one is still open here only after a read that
    // broke off. The statement object is kept for the next open.
    if (m_select && m_select->Open())
        m_select->Close();
}

void TsCustomTable::InternalRefresh()
{
    EnsureDatabase();
    // Keep the current record by its key where there is one, else by its position.
    QList<const TsField *> keys;
    // The values are copied now, because ClearRows removes the record they come from.
    QVariantList keyValues;
    for (const QString &k : m_keyFields.split(u';', Qt::SkipEmptyParts)) {
        if (TsField *f = FindField(k)) {
            keys << f;
            keyValues << f->Value();
        }
    }
    const int oldRow = CurrentRow();
    PrepareStatement(m_select, m_transaction, EffectiveSelectSQL());
    SetSelectParams(*m_select);
    std::vector<QVariantList> rows;
    // The old rows are dropped only after the new ones have arrived, so an error during the read
    // keeps the present contents.
    ReadSelect(*m_select, nullptr, rows);
    ClearRows();
    Rows().reserve(rows.size());
    for (QVariantList &r : rows)
        AppendRow(std::move(r));
    int row = -1;
    if (!keys.isEmpty()) {
        for (int i = 0; i < RecordCount() && row < 0; ++i) {
            if (RowMatches(i, keys, keyValues, 0))
                row = i;
        }
    }
    // Without a key match the old position is limited to the new range: position 7 with 5 rows
    // left becomes 4, and an empty result gives -1.
    if (row < 0)
        row = std::min(std::max(oldRow, 0), RecordCount() - 1);
    SetCursor(row);
}

// ---------------------------------------------------------------------------------------------
// Writing

QString TsCustomTable::ColumnOf(const TsField *field) const
{
    // Origin holds "TABLE.COLUMN", so the real column name is found even when the select renames
    // it. A field without Origin is taken to be named like its column.
    const qsizetype dot = field->Origin.lastIndexOf(u'.');
    return dot < 0 ? field->FieldName() : field->Origin.mid(dot + 1);
}

// Picks the fields that belong to the update table. Columns of joined tables and computed columns
// are left out, so they can be shown but are not written.
QList<const TsField *> TsCustomTable::UpdateFields() const
{
    QList<const TsField *> list;
    for (int i = 0; i < FieldCount(); ++i) {
        TsField *f = Fields(i);
        const QString relation = f->Origin.section(u'.', 0, 0);
        if (!f->Origin.isEmpty() && relation.compare(m_updateTable, Qt::CaseInsensitive) == 0)
            list << f;
    }
    return list;
}

// Resolves the names in m_keyFields and throws when there are none. A non-empty result is what
// gives the update and delete statements their where clause; action serves only the error text.
QList<const TsField *> TsCustomTable::KeyFieldList(const char *action) const
{
    QList<const TsField *> keys;
    for (const QString &k : m_keyFields.split(u';', Qt::SkipEmptyParts)) {
        if (!k.trimmed().isEmpty())
            keys << FieldByName(k.trimmed());
    }
    if (keys.isEmpty())
        throw EStechError(QStringLiteral("%1: Keine Schlüsselfelder für %2 in Tabelle %3")
                              .arg(Name(), QString::fromLatin1(action), m_updateTable));
    return keys;
}

QString TsCustomTable::QualifiedKeyColumn(const TsField *field) const
{
    // The select may name the update table by an alias; the re-read must use the same name.
    static const QStringList notAlias = {
        QStringLiteral("WHERE"), QStringLiteral("JOIN"), QStringLiteral("LEFT"), QStringLiteral("RIGHT"),
        QStringLiteral("INNER"), QStringLiteral("OUTER"), QStringLiteral("FULL"), QStringLiteral("CROSS"),
        QStringLiteral("ON"), QStringLiteral("ORDER"), QStringLiteral("GROUP"), QStringLiteral("HAVING"),
        QStringLiteral("PLAN"), QStringLiteral("ROWS"), QStringLiteral("UNION"), QStringLiteral("NATURAL"),
        QStringLiteral("FOR"), QStringLiteral("WITH")};
    // Captures the word after the table name as a possible alias. With update table KUNDE, "from
    // KUNDE k" gives "k.NR", while "from KUNDE where" captures a keyword from notAlias and gives
    // "KUNDE.NR".
    const QRegularExpression re(QStringLiteral("\\b(?:FROM|JOIN)\\s+%1\\b(?:\\s+(?:AS\\s+)?([A-Za-z_][A-Za-z0-9_$]*))?")
                                    .arg(QRegularExpression::escape(m_updateTable)),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(m_selectSql);
    // A table that doesn't directly follow FROM or JOIN isn't found; the column then goes in
    // without a qualifier.
    if (!m.hasMatch())
        return ColumnOf(field);
    const QString alias = m.captured(1);
    const QString qualifier = alias.isEmpty() || notAlias.contains(alias.toUpper()) ? m_updateTable : alias;
    return qualifier + u'.' + ColumnOf(field);
}

// Fetches the record just written through the select itself, so that joined columns and values set
// by the server show up. Returns false and leaves values as they were when no row comes back, for
// example because the record no longer meets the conditions.
bool TsCustomTable::ReReadRecord(const QList<const TsField *> &keys, QVariantList &values)
{
    // The statement text depends on the select, its conditions and the keys only: built once.
    const QString select = EffectiveSelectSQL();
    const QString cacheKey = select + u'\n' + m_updateTable + u'\n' + m_keyFields;
    if (cacheKey != m_rereadKey) {
        QStringList terms;
        // Two keys NR and POS with alias k give "k.NR = :$R0 and k.POS = :$R1".
        for (int i = 0; i < keys.size(); ++i)
            terms << QualifiedKeyColumn(keys[i]) + QStringLiteral(" = :$R") + QString::number(i);
        m_rereadSql = AddWhereCondition(select, terms.join(QStringLiteral(" and ")));
        m_rereadKey = cacheKey;
    }
    // The update transaction is used because the write isn't committed yet and would be invisible
    // to a separate transaction.
    PrepareStatement(m_reread, m_updateTransaction, m_rereadSql);
    SetSelectParams(*m_reread);
    // The key comes from the new values, not the old ones, so a record whose key was changed is
    // still found.
    for (int i = 0; i < keys.size(); ++i)
        m_reread->SetParam(QStringLiteral("$R") + QString::number(i), values.value(keys[i]->Index()));
    std::vector<QVariantList> rows;
    ReadSelect(*m_reread, nullptr, rows);
    // A row whose column count differs from the bound fields couldn't be stored under their
    // indexes and counts as not found.
    if (rows.empty() || int(rows.front().size()) != FieldCount())
        return false;
    values = std::move(rows.front());
    return true;
}

// Without AutoCommit, ending the transaction is left to the caller.
void TsCustomTable::CommitUpdate()
{
    if (!AutoCommit || !m_updateTransaction || !m_updateTransaction->Active())
        return;
    // When reading and writing share a transaction, a plain commit would end it for the select
    // too; CommitRetaining saves the changes and keeps it active.
    if (m_updateTransaction == m_transaction)
        m_updateTransaction->CommitRetaining();
    else
        m_updateTransaction->Commit();
}

// Writes one record and leaves in values what the table should keep. On return they hold the
// re-read row if key fields exist and the row was found, else the values passed in.
void TsCustomTable::InternalPost(bool inserting, QVariantList &values)
{
    EnsureDatabase();
    if (m_updateTable.isEmpty())
        throw EStechError(QStringLiteral("%1: Keine Tabelle zum Speichern angegeben").arg(Name()));
    const QList<const TsField *> fields = UpdateFields();
    QStringList columns, params;
    QVariantList paramValues;
    for (const TsField *f : fields) {
        const QVariant v = values.value(f->Index());
        // An insert names just the columns with a value, so the server can apply its defaults to
        // the others. An update names just the columns that differ from OldValue, so it doesn't
        // overwrite what others changed elsewhere in the record.
        if (inserting ? isNull(v) : sameValue(f->DataType(), v, f->OldValue()))
            continue;
        columns << ColumnOf(f);
        // The number counts the columns taken, not the fields, so columns[i], params[i] and
        // paramValues[i] belong together.
        params << QStringLiteral(":$N") + QString::number(paramValues.size());
        paramValues << v;
    }
    QString sql;
    QList<const TsField *> keys;
    if (inserting) {
        sql = columns.isEmpty() ? QStringLiteral("insert into %1 default values").arg(m_updateTable)
                                : QStringLiteral("insert into %1 (%2) values (%3)")
                                      .arg(m_updateTable, columns.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
        // An insert works without key fields; it merely skips the re-read below.
        keys = m_keyFields.isEmpty() ? QList<const TsField *>() : KeyFieldList("Einfügen");
    } else {
        if (columns.isEmpty())
            return;  // nothing changed: no statement
        keys = KeyFieldList("Ändern");
        QStringList set, where;
        for (int i = 0; i < columns.size(); ++i)
            set << columns[i] + QStringLiteral(" = ") + params[i];
        for (int i = 0; i < keys.size(); ++i) {
            // In SQL "= NULL" never holds, so a NULL key needs "is null". It gets no parameter,
            // which leaves a gap in the "$O" numbers.
            if (keys[i]->OldValue().isNull() || !keys[i]->OldValue().isValid())
                where << ColumnOf(keys[i]) + QStringLiteral(" is null");
            else
                where << ColumnOf(keys[i]) + QStringLiteral(" = :$O") + QString::number(i);
        }
        // A changed NAME with key NR gives "update KUNDE set NAME = :$N0 where NR = :$O0". The
        // where clause uses the old key, as the server still has the record under it.
        sql = QStringLiteral("update %1 set %2 where %3")
                  .arg(m_updateTable, set.join(QStringLiteral(", ")), where.join(QStringLiteral(" and ")));
    }
    PrepareStatement(m_write, m_updateTransaction, sql);
    for (int i = 0; i < paramValues.size(); ++i)
        m_write->SetParam(QStringLiteral("$N") + QString::number(i), paramValues[i]);
    if (!inserting) {
        for (int i = 0; i < keys.size(); ++i) {
            const QString name = QStringLiteral("$O") + QString::number(i);
            // Keys written as "is null" have no parameter, and SetParam raises an error for an
            // unknown name.
            if (m_write->HasParam(name))
                m_write->SetParam(name, keys[i]->OldValue());
        }
    }
    {
        TsSqlWaitCursor wait;
        Execute(*m_write);
    }
    // No row hit means the old key no longer exists. The error is raised before CommitUpdate.
    if (!inserting && m_write->RowsAffected() == 0)
        throw EStechError(QStringLiteral("Der Datensatz wurde inzwischen geändert oder gelöscht [%1]").arg(Name()));
    // This must come before the commit, so that writing and reading back happen in the same
    // transaction.
    if (!keys.isEmpty())
        ReReadRecord(keys, values);
    CommitUpdate();
}

// Deletes the current record by its key. It compares with the present field values, whereas
// InternalPost uses the old ones.
void TsCustomTable::InternalDelete()
{
    EnsureDatabase();
    if (m_updateTable.isEmpty())
        throw EStechError(QStringLiteral("%1: Keine Tabelle zum Löschen angegeben").arg(Name()));
    const QList<const TsField *> keys = KeyFieldList("Löschen");
    QStringList where;
    for (int i = 0; i < keys.size(); ++i) {
        // As in InternalPost, a NULL key needs "is null" and then has no parameter to fill.
        if (keys[i]->IsNull())
            where << ColumnOf(keys[i]) + QStringLiteral(" is null");
        else
            where << ColumnOf(keys[i]) + QStringLiteral(" = :$O") + QString::number(i);
    }
    PrepareStatement(m_write, m_updateTransaction,
                     QStringLiteral("delete from %1 where %2").arg(m_updateTable, where.join(QStringLiteral(" and "))));
    for (int i = 0; i < keys.size(); ++i) {
        const QString name = QStringLiteral("$O") + QString::number(i);
        if (m_write->HasParam(name))
            m_write->SetParam(name, keys[i]->Value());
    }
    {
        TsSqlWaitCursor wait;
        Execute(*m_write);
    }
    CommitUpdate();
}

// ---------------------------------------------------------------------------------------------
// The dataset's steps

void TsCustomTable::ApplyRecordKindFilter()
{
    QStringList terms;
    // An entry ART gives "ART = :$S_ART"; several entries are joined with "and", so a record must
    // match each of them.
    for (const TsSatzart &s : std::as_const(m_satzarten))
        terms << s.Name + QStringLiteral(" = :$S_") + s.Name;
    // The old condition goes first in any case, so that an emptied list also lifts the filter.
    RemoveCondition(kSatzarten);
    if (!terms.isEmpty())
        AddCondition(kSatzarten, terms.join(QStringLiteral(" and ")), true);
    // The values can be set only now: SelectParam finds a parameter after the condition that names
    // it has become part of the select.
    for (const TsSatzart &s : std::as_const(m_satzarten)) {
        if (TsParam *p = SelectParam(QStringLiteral("$S_") + s.Name))
            p->SetValue(s.Value);
    }
}

// The filter and the keys are in place before the base step runs, so whatever that step triggers
// can rely on them.
void TsCustomTable::DoBeforeOpen()
{
    EnsureDatabase();
    ApplyRecordKindFilter();
    // Keys set by the caller take precedence. Discovered keys stay in m_keyFields, so a reopen
    // doesn't query the catalogue again.
    if (m_keyFields.isEmpty() && !m_updateTable.isEmpty())
        m_keyFields = DiscoverKeyFields(m_updateTable);
    TsDataSet::DoBeforeOpen();
}

// Applies lines such as NR=DisplayLabel="Nummer"|Alignment=taRightJustify to the field before the
// first "=". Lines for fields that the select doesn't have are skipped, and so are unknown
// settings.
void TsCustomTable::ApplyFormatdefs()
{
    for (const QString &line : std::as_const(m_formatdefs)) {
        const QString name = TextBefore(line, u'=').trimmed();
        TsField *field = name.isEmpty() ? nullptr : FindField(name);
        if (!field)
            continue;
        QStringList items;
        SplitList(TextAfter(line, u'='), items, u'|', false);
        for (const QString &item : std::as_const(items)) {
            const QString key = TextBefore(item, u'=').trimmed();
            const QString value = unquote(TextAfter(item, u'='));
            if (key.compare(QStringLiteral("DisplayLabel"), Qt::CaseInsensitive) == 0) {
                field->SetDisplayLabel(value);
            } else if (key.compare(QStringLiteral("Displayformat"), Qt::CaseInsensitive) == 0) {
                // A display format is taken over for number and date-time fields; for other types
                // it is ignored.
                if (IsNumericType(field->DataType()) || IsDateTimeType(field->DataType()))
                    field->DisplayFormat = value;
            } else if (key.compare(QStringLiteral("Alignment"), Qt::CaseInsensitive) == 0 && !value.trimmed().isEmpty()) {
                // Any value other than the two named ones centres the field, while an empty value
                // leaves the alignment as it is.
                const QString a = value.trimmed();
                if (a.compare(QStringLiteral("taLeftJustify"), Qt::CaseInsensitive) == 0)
                    field->Alignment = TAlignment::taLeftJustify;
                else if (a.compare(QStringLiteral("taRightJustify"), Qt::CaseInsensitive) == 0)
                    field->Alignment = TAlignment::taRightJustify;
                else
                    field->Alignment = TAlignment::taCenter;
            }
        }
    }
}

void TsCustomTable::DoAfterOpen()
{
    // The fields exist only after InternalOpen has bound them, so the key field's handler and the
    // formats are attached here and not earlier.
    if (TsField *key = Primarykeyfield.isEmpty() ? nullptr : FindField(Primarykeyfield))
        key->OnSetText = [this](TsField *f, const QString &text) { KeyFieldSetText(f, text); };
    ApplyFormatdefs();
    TsDataSet::DoAfterOpen();
}

void TsCustomTable::DoAfterClose()
{
    // m_satzarten itself stays, so the next open builds the condition again.
    RemoveCondition(kSatzarten);
    TsDataSet::DoAfterClose();
}

// Returns how far the user is restricted, 0 meaning not at all. The answer is asked for once and
// kept in m_rightLevel, where a negative value means "not asked yet". An owner that is no notify
// target sets no limits.
int TsCustomTable::RightLevel()
{
    if (!RechtAktiv)
        return 0;
    if (m_rightLevel >= 0)
        return m_rightLevel;
    QObject *owner = parent();
    if (!dynamic_cast<IDatasetNotifyTarget *>(owner)) {
        m_rightLevel = 0;
        return 0;
    }
    const QString answer =
        BasisDef.CallAction(this, QStringLiteral("GetFormRecht"), 1,
                            QStringLiteral("FormPointer=") + QString::number(reinterpret_cast<quintptr>(owner)));
    // A negative answer is raised to 0, as it would otherwise pass for "not asked yet" and repeat
    // the call each time.
    m_rightLevel = std::max(0, ToInt(GetTextValue(answer, QStringLiteral("Recht"))));
    return m_rightLevel;
}

// Refuses the action when the level exceeds the threshold. From the callers' thresholds 0, 1 and 2
// it follows that level 1 bars deleting, level 2 also inserting and level 3 also editing.
void TsCustomTable::CheckRight(int threshold, const QString &message, const QString &key)
{
    if (!RechtAktiv || RightLevel() <= threshold)
        return;
    ShowMsg(QStringLiteral("!"), QString(), message, {}, key);
    Abort();
}

void TsCustomTable::DoBeforeEdit()
{
    // The right is checked first and the lock taken last, so a refused edit never leaves a lock
    // behind.
    CheckRight(2, QStringLiteral("Sie haben keine Rechte diesen Datensatz zu bearbeiten!"), QStringLiteral("sTable_1256"));
    TsDataSet::DoBeforeEdit();
    if (Locking)
        LockForEdit();
}

void TsCustomTable::DoBeforeInsert()
{
    CheckRight(1, QStringLiteral("Sie haben keine Rechte einen neuen Datensatz anzulegen!"), QStringLiteral("sTable_1278"));
    TsDataSet::DoBeforeInsert();
}

void TsCustomTable::DoBeforeDelete()
{
    CheckRight(0, QStringLiteral("Sie haben keine Rechte diesen Datensatz zu löschen!"), QStringLiteral("sTable_1290"));
    TsDataSet::DoBeforeDelete();
}

void TsCustomTable::WriteAuditFields()
{
    // Tells a missing column (nullopt) from one that exists but is empty, so AuditValues can see
    // which audit columns the table has.
    const auto column = [this](const QString &name) -> std::optional<QString> {
        if (TsField *f = FindField(name))
            return f->AsString();
        return std::nullopt;
    };
    for (const TAuditValue &a : AuditValues(column, State() == TDataSetState::dsInsert,
                                            BasisDef.GetVar(QStringLiteral("Bedname")), QVariant::fromValue(Now()))) {
        TsField *f = FieldByName(a.Column);
        if (a.Value.typeId() == QMetaType::QString)
            f->SetAsString(a.Value.toString());
        else
            f->SetValue(a.Value);
    }
    // Writing the filter values into the record makes a new record match the filter it was entered
    // under.
    for (const TsSatzart &s : std::as_const(m_satzarten)) {
        if (TsField *f = FindField(s.Name))
            f->SetValue(s.Value);
    }
    // Runs last, so that audit and record kind values aren't preceded by defaults. Strings, small
    // and normal integers and floats lose their NULL; other types such as ftBCD, ftLargeint and
    // dates keep it, and an insert then leaves them out.
    for (int i = 0; i < FieldCount(); ++i) {
        TsField *f = Fields(i);
        if (!f->IsNull())
            continue;
        switch (f->DataType()) {
        case TFieldType::ftString:
            f->SetAsString(QString(""));
            break;
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
            f->SetValue(0);
            break;
        case TFieldType::ftFloat:
            f->SetValue(0.0);
            break;
        default:
            break;
        }
    }
}

void TsCustomTable::DoBeforePost()
{
    // The fields are completed before the base step, so its handlers see the record as it will be
    // written.
    WriteAuditFields();
    TsDataSet::DoBeforePost();
}

// Takes the record lock for an edit, or stops the edit through Abort when the lock is refused. The
// reference is the text of the key fields in the order of m_keyFields.
void TsCustomTable::LockForEdit()
{
    QString reference;
    for (const QString &k : m_keyFields.split(u';', Qt::SkipEmptyParts))
        reference += FieldByName(k.trimmed())->AsString();
    // A non-empty LockReference marks a held lock for ReleaseRecordLock, so both failure paths
    // below must clear it again.
    LockReference = reference;
    bool locked = false;
    try {
        locked = LockRecord(m_updateTable, reference);
    } catch (...) {
        LockReference.clear();  // no lock is held: nothing to release after the edit
        throw;
    }
    if (!locked) {
        LockReference.clear();
        Abort();
    }
}

void TsCustomTable::ReleaseRecordLock()
{
    if (LockReference.isEmpty())
        return;
    // The member is cleared before the call, so an error in UnlockRecord or a nested call can't
    // lead to a second release.
    const QString reference = LockReference;
    LockReference.clear();
    UnlockRecord(m_updateTable, reference);
}

void TsCustomTable::DoAfterPost()
{
    // The base step comes first, so the record is still locked while the after-post handlers run.
    TsDataSet::DoAfterPost();
    ReleaseRecordLock();
}

void TsCustomTable::DoAfterCancel()
{
    TsDataSet::DoAfterCancel();
    ReleaseRecordLock();
}

void TsCustomTable::DoAfterDelete()
{
    TsDataSet::DoAfterDelete();
    ReleaseRecordLock();
}

void TsCustomTable::DoAfterInsert()
{
    TsDataSet::DoAfterInsert();
    ReleaseRecordLock();
    NotifyOwner(QStringLiteral(".INSERT"));
}

void TsCustomTable::DoAfterScroll()
{
    TsDataSet::DoAfterScroll();
    NotifyOwner(QStringLiteral(".SCROLL"));
}

void TsCustomTable::DoAfterRefresh()
{
    TsDataSet::DoAfterRefresh();
    // A refresh may leave the cursor on another record or on changed contents, so the form is told
    // the same as after a scroll.
    NotifyOwner(QStringLiteral(".SCROLL"));
}

// An assigned handler decides alone. Otherwise the user sees the server's message and daAbort ends
// the post.
void TsCustomTable::DoPostError(const std::exception &error, TDataAction &action)
{
    if (OnPostError) {
        TsDataSet::DoPostError(error, action);
        return;
    }
    // Neither a message nor a change of action here, as a failed attempt is an expected case while
    // numbering.
    if (InNumberingPost)
        return;  // the numbering loop decides
    ShowMsg(QStringLiteral("!O"), QString(), QStringLiteral("Es ist ein Fehler aufgetreten!\\n\\n%s"),
            {ExtractServerMessage(errorText(error))}, QStringLiteral("sTable_2688"));
    action = TDataAction::daAbort;
}

void TsCustomTable::DoDeleteError(const std::exception &error, TDataAction &action)
{
    if (OnDeleteError) {
        TsDataSet::DoDeleteError(error, action);
        return;
    }
    ShowMsg(QStringLiteral("!O"), QString(), QStringLiteral("Es ist ein Fehler aufgetreten!\\n\\n%s"),
            {ExtractServerMessage(errorText(error))}, QStringLiteral("sTable_2698"));
    // The user has already been informed by the message above, so the action is set to abort and
    // not to a further error report.
    action = TDataAction::daAbort;
}

// Sends the table's name plus suffix to the owning form, for example Name() + ".SCROLL". Returns 0
// when the parent is no notify target or has no window, which Post takes as consent.
int TsCustomTable::NotifyOwner(const QString &suffix)
{
    auto *form = dynamic_cast<IDatasetNotifyTarget *>(parent());
    if (!form || !form->DatasetWindowExists())
        return 0;
    return form->DatasetNotify(Name() + suffix);
}

void TsCustomTable::Post()
{
    // The form is asked before anything is written; any answer other than 0 stops the post.
    if (NotifyOwner(QStringLiteral(".POST")) != 0)
        Abort();
    TsDataSet::Post();
}

// An assigned OnLocate replaces the built-in search completely and reports through found. The form
// gets its notice even when nothing was found.
bool TsCustomTable::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    bool found = false;
    if (OnLocate)
        OnLocate(this, keyFields, keyValues, options, found);
    else
        found = TsDataSet::Locate(keyFields, keyValues, options);
    NotifyOwner(QStringLiteral(".SCROLL"));
    return found;
}

// Besides field names, resultFields may hold one of three mode words that turn the call into a
// different operation. In the two find modes, empty keyFields stand for the table's own key.
QVariant TsCustomTable::Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields)
{
    const QString mode = resultFields.trimmed();
    auto is = [&](const char *name) { return mode.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("psFindedit"))
        return FindOrCreate(keyFields.isEmpty() ? m_keyFields : keyFields, keyValues);
    if (is("psFindnearest"))
        return FindNearest(keyFields.isEmpty() ? m_keyFields : keyFields, keyValues);
    if (is("psSQL")) {
        QVariant result;
        // In this mode keyFields carries the SQL text. For an array the first element goes into
        // the parameter names and the complete array is passed as values; a single value is not
        // used.
        if (IsVarArray(keyValues))
            ExecSQLVariant(keyFields, QStringLiteral("$$$$;") + keyValues.toList().value(0).toString(), result, false,
                           SessionName, keyValues);
        else
            ExecSQLVariant(keyFields, QString(), result, false, SessionName);
        return result;
    }
    return TsDataSet::Lookup(keyFields, keyValues, resultFields);
}

// Forwards to the free function of the same name; the leading "::" keeps the call from ending in
// this method again. An empty session stands for the table's own SessionName.
void TsCustomTable::ExecSQLVariant(const QString &sql, const QString &paramNames, QVariant &result, bool silent,
                                   const QString &session, const QVariant &values)
{
    ::ExecSQLVariant(sql, paramNames, result, silent, session.isEmpty() ? SessionName : session, values);
}
