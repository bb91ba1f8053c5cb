/*
 * Runs one SQL statement against Firebird: SetSQL turns named parameters into positions, ExecQuery
 * converts the values into an input message and runs it, and Next and FieldValue read rows out of
 * a single row buffer. The prepared handle, its metadata and the row buffer form a unit, gained in
 * Prepare from the connection's statement cache or from the server and given up in ReleaseHandle.
 * Execution needs a transaction, which is obtained before the handle because starting it can
 * reopen the connection. ExecQuery and Next run under the database's deadline and hand a lost
 * connection back to the database object.
 */
#include "dataaccess/tsstatement.h"
#include <QLocale>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include "dataaccess/fbclient.h"
#include "dataaccess/variantkind.h"
#include "foundation/converters.h"
#include "foundation/tdatetime.h"
#include "foundation/win1252.h"

namespace {
// Firebird interfaces are reference counted and are given back with release(), not delete. The
// smart pointer takes over the reference it is given and adds none of its own.
struct BuilderDeleter {
    void operator()(Firebird::IMetadataBuilder *b) const { b->release(); }
};
struct MetaDeleter {
    void operator()(Firebird::IMessageMetadata *m) const { m->release(); }
};
using BuilderPtr = std::unique_ptr<Firebird::IMetadataBuilder, BuilderDeleter>;
using MetaPtr = std::unique_ptr<Firebird::IMessageMetadata, MetaDeleter>;

bool IsTextType(unsigned t)
{
    return t == FbType::Text || t == FbType::Varying;
}

// Text columns are read in WIN1252 whatever their own character set, so that the server does
// the only transliteration there is.
bool NeedsRecode(const TsFieldInfo &f)
{
    // OCTETS is plain bytes and NONE names no character set to convert from, so both are fetched
    // as they are stored.
    return IsTextType(f.type) && f.charSet != FbCharSet::Octets && f.charSet != FbCharSet::None &&
           f.charSet != FbCharSet::Win1252;
}

bool IsTextual(const QVariant &v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
}

// A number written in a text: plain integers, "." or "," as decimal separator ("1.234,5" too).
bool ParseNumber(const QString &text, bool &isInteger, qint64 &i, double &d)
{
    const QString t = text.trimmed();
    bool ok = false;
    // Whole numbers are tried first so that they stay exact in 64 bits. One too large for that
    // fails here and is read as a double below.
    i = t.toLongLong(&ok);
    if (ok) {
        isInteger = true;
        return true;
    }
    QString n = t;
    // With a comma present the points are taken as thousands separators: "1.234,5" becomes
    // "1234.5". Without one a point is the decimal separator, so "1.234" is a little over one. Two
    // commas leave two points and the text is no number.
    if (n.contains(u',')) {
        n.remove(u'.');
        n.replace(u',', u'.');
    }
    d = QLocale::c().toDouble(n, &ok);
    isInteger = false;
    return ok;
}

// A FLOAT column holds a single: its shortest decimal form makes 1.1 read as 1.1, not 1.100000024.
double CleanFloat(float f)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, f);
    // The plain widening stands if the text cannot be read back, since from_chars leaves its
    // target alone on failure.
    double d = f;
    std::from_chars(buf, r.ptr, d);
    return d;
}

double Pow10(int n)
{
    // Powers of ten up to 18 are exact in a double, and 18 digits is what a 64-bit NUMERIC can
    // declare, so scaling a column's value adds no error from an inexact power.
    static const double table[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14,
                                   1e15, 1e16, 1e17, 1e18};
    return n >= 0 && n <= 18 ? table[n] : std::pow(10.0, n);
}

}  // namespace

// How one parameter goes into the message: its type there and its data.
struct TsStatement::InValue {
    // The members from type to charSet describe the slot in the message. Convert starts them from
    // the server's description, and the Set functions overwrite what differs when the value
    // travels as another type.
    unsigned type = 0;
    unsigned length = 0;
    int scale = 0;
    int subType = 0;
    unsigned charSet = 0;
    bool null = false;
    QByteArray bytes;  // VARYING and BLOB
    // Of the value members from bytes on, the one that belongs to the type is filled; WriteValue
    // picks it by the type of the slot it writes.
    qint64 integer = 0;
    double real = 0;
    ISC_TIMESTAMP timestamp{};
    bool boolean = false;
};

namespace {
using InValue = TsStatement::InValue;

void SetText(InValue &in, const QByteArray &bytes, unsigned charSet)
{
    in.type = FbType::Varying;
    in.bytes = bytes;
    // The length counts the text's bytes without the two-byte prefix they get in the buffer. An
    // empty text declares room for one byte but is still written with length 0, so it arrives as
    // an empty text and not as NULL.
    in.length = unsigned(qMax<qsizetype>(1, bytes.size()));
    in.charSet = charSet;
    in.scale = 0;
    in.subType = 0;
}

QByteArray TextBytes(const QVariant &v)
{
    // A byte array passes through untouched, so binary content for OCTETS and BLOB parameters is
    // not recoded; other values become text first and then WIN1252.
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return ToWin1252(v.typeId() == QMetaType::QString ? v.toString() : VarToStr(v));
}

void SetInt(InValue &in, qint64 value)
{
    in.type = FbType::Int64;
    in.length = sizeof(ISC_INT64);
    in.scale = 0;
    in.integer = value;
}

void SetDouble(InValue &in, double value)
{
    in.type = FbType::Double;
    in.length = sizeof(double);
    in.scale = 0;
    in.real = value;
}

void SetTimestamp(InValue &in, double value)
{
    // DATE and TIME parameters come here too: they are sent as a timestamp and the server takes
    // the part it needs.
    in.type = FbType::Timestamp;
    in.length = sizeof(ISC_TIMESTAMP);
    in.scale = 0;
    in.timestamp = FbEncodeTimestamp(value);
}

// Numbers: integers stay exact, the server scales them; texts are parsed here where possible,
// otherwise handed to the server, which reports what it cannot convert.
void SetNumber(InValue &in, const QVariant &v, bool preferDouble)
{
    TDateTime dt;
    if (v.typeId() == QMetaType::Bool)
        SetInt(in, v.toBool() ? 1 : 0);
    else if (IsIntegralVariant(v))
        preferDouble ? SetDouble(in, v.toDouble()) : SetInt(in, v.toLongLong());
    else if (IsFloatingVariant(v))
        SetDouble(in, v.toDouble());
    else if (VariantDateTime(v, dt))
        SetDouble(in, dt.value);
    else {
        // For an integer or NUMERIC column "12" goes as the integer 12 and "1.234,5" as the double
        // 1234.5. For a floating column (preferDouble) "12" goes as 12.0, which a DOUBLE PRECISION
        // slot accepts without a message layout of its own.
        bool isInteger = false;
        qint64 i = 0;
        double d = 0;
        const QString text = IsTextual(v) ? FromWin1252(TextBytes(v)) : VarToStr(v);
        if (ParseNumber(text, isInteger, i, d))
            isInteger && !preferDouble ? SetInt(in, i) : SetDouble(in, isInteger ? double(i) : d);
        else
            SetText(in, ToWin1252(text), FbCharSet::Win1252);
    }
}

// Chooses the form in which a value travels, led by the type the server expects. The result may
// have another type than the server's; Execute then describes the message by the values and the
// server converts.
InValue Convert(const QVariant &v, unsigned serverType, unsigned serverLength, int serverScale, int serverSubType,
                unsigned serverCharSet)
{
    InValue in;
    in.type = serverType;
    in.length = serverLength;
    in.scale = serverScale;
    in.subType = serverSubType;
    in.charSet = serverCharSet;
    if (!v.isValid() || v.isNull()) {
        // A NULL keeps the server's type and length, so in a typed slot it does not by itself
        // force a message layout of its own.
        in.null = true;
        return in;
    }
    const bool emptyText = IsTextual(v) && (v.typeId() == QMetaType::QString ? v.toString().isEmpty()
                                                                             : v.toByteArray().isEmpty());
    TDateTime dt;
    switch (serverType) {
    case FbType::Text:
    case FbType::Varying:
        // CHAR parameters travel as VARYING too, so no padding is needed here. Marking OCTETS as
        // such keeps the server from transliterating the bytes; for other columns it converts from
        // WIN1252 to the column's own set.
        SetText(in, TextBytes(v), serverCharSet == FbCharSet::Octets ? FbCharSet::Octets : FbCharSet::Win1252);
        return in;
    case FbType::Blob:
        // Just the content is collected here. The BLOB itself is created in WriteValue, where the
        // transaction is at hand.
        in.bytes = TextBytes(v);
        return in;
    default:
        break;
    }
    // From here on an empty text means no value: "" for an INTEGER or DATE parameter is sent as
    // NULL, while text and BLOB parameters, dealt with above, keep it as empty content.
    if (emptyText) {
        in.null = true;
        return in;
    }
    switch (serverType) {
    case FbType::Short:
    case FbType::Long:
    case FbType::Int64:
        SetNumber(in, v, false);
        break;
    case FbType::Float:
    case FbType::Double:
    case FbType::DFloat:
        SetNumber(in, v, true);
        break;
    case FbType::Timestamp:
    case FbType::Date:
    case FbType::Time:
        // A number is taken as the date-time value itself, on the same scale as TDateTime's value.
        if (VariantDateTime(v, dt))
            SetTimestamp(in, dt.value);
        else if (IsNumberVariant(v))
            SetTimestamp(in, v.toDouble());
        else
            SetText(in, TextBytes(v), FbCharSet::Win1252);  // the server reads "dd.mm.yyyy hh:nn:ss"
        break;
    case FbType::Boolean:
        // A number other than 0 is true. The type is still the server's BOOLEAN, so only length
        // and value are set; anything else goes as text for the server to read.
        if (IsNumberVariant(v)) {
            in.length = 1;
            in.boolean = v.toDouble() != 0;
        } else {
            SetText(in, TextBytes(v), FbCharSet::Win1252);
        }
        break;
    default:
        // No type to go by ("? IS NULL"): the value's own.
        if (VariantDateTime(v, dt))
            SetTimestamp(in, dt.value);
        else if (IsIntegralVariant(v))
            SetInt(in, v.toLongLong());
        else if (IsFloatingVariant(v))
            SetDouble(in, v.toDouble());
        else
            SetText(in, TextBytes(v), FbCharSet::Win1252);
        break;
    }
    return in;
}

// Copies instead of casting the pointer: the row buffer is an array of bytes, and reading it
// through a pointer of another type would break the language's alignment and aliasing rules.
template <typename T>
T ReadAs(const unsigned char *p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
}  // namespace

TsStatement::TsStatement(TsDatabase *database, TsTransaction *transaction) : m_transaction(transaction)
{
    // Goes through SetDatabase so that the statement is registered as a client and hears of a
    // disconnect while it holds handles.
    SetDatabase(database);
}

TsStatement::~TsStatement()
{
    // Released while the database is still known, so that the handle can go into its statement
    // cache.
    FreeHandle();
    if (m_database)
        m_database->RemoveClient(this);
}

void TsStatement::SetDatabase(TsDatabase *database)
{
    if (database == m_database)
        return;
    // The handle belongs to the old connection and has to go to that database's cache before
    // m_database changes. SQL text and parameter values stay.
    FreeHandle();
    if (m_database)
        m_database->RemoveClient(this);
    m_database = database;
    if (m_database)
        m_database->AddClient(this);
}

void TsStatement::SetTransaction(TsTransaction *transaction)
{
    if (transaction == m_transaction)
        return;
    // A cursor lives in the transaction that opened it and must close before the change. The
    // prepared handle is not bound to a transaction and stays.
    Close();
    m_transaction = transaction;
}

void TsStatement::SetSQL(const QString &sql)
{
    // Has to come before m_text changes: the handle is put into the cache under the text it was
    // prepared from, and a later text would file it under the wrong statement.
    FreeHandle();
    m_sql = sql;
    if (m_paramCheck) {
        m_parsed = TranslateNamedParams(sql);
    } else {
        // Without parameter checking the text goes to the server as it stands, so colons in it are
        // not taken for parameters. A "?" the server counts as a parameter makes Prepare fail, as
        // no positions are known for it.
        m_parsed.sql = sql;
        m_parsed.positions.clear();
    }
    m_text = ToWin1252(m_parsed.sql);
    m_params.clear();
    m_positionParam.clear();
    for (const QString &name : std::as_const(m_parsed.positions)) {
        // A repeated name shares one slot: positions a, b, A give the parameters a and b and the
        // position list 0, 1, 0. A position without a name gets a slot of its own, reachable by
        // index only.
        int index = name.isEmpty() ? -1 : ParamIndex(name);
        if (index < 0) {
            m_params.push_back({name, QVariant()});
            index = int(m_params.size()) - 1;
        }
        m_positionParam.push_back(index);
    }
}

void TsStatement::SetParamCheck(bool on)
{
    if (on == m_paramCheck)
        return;
    m_paramCheck = on;
    // The text is parsed again, which builds the parameter list anew and so drops values that were
    // set.
    SetSQL(m_sql);
}

int TsStatement::ParamIndex(const QString &name) const
{
    for (size_t i = 0; i < m_params.size(); ++i) {
        // Unnamed slots are passed over, so that looking for an empty name does not find one of
        // them.
        if (!m_params[i].name.isEmpty() && m_params[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// The value is only stored. It is converted at execution, so it can change between runs without a
// new prepare.
void TsStatement::SetParam(const QString &name, const QVariant &value)
{
    const int index = ParamIndex(name);
    if (index < 0)
        throw EFBError(QStringLiteral("Parameter \"%1\" not found").arg(name));
    m_params[index].value = value;
}

void TsStatement::SetParam(int index, const QVariant &value)
{
    if (index < 0 || index >= ParamCount())
        throw EFBError(QStringLiteral("Parameter index %1 out of range").arg(index));
    m_params[index].value = value;
}

// Unlike SetParam, an unknown name is no error here; the result is then the same invalid value as
// for a parameter that was not set.
QVariant TsStatement::Param(const QString &name) const
{
    const int index = ParamIndex(name);
    return index < 0 ? QVariant() : m_params[index].value;
}

void TsStatement::ClearParams()
{
    // The slots themselves stay; a run without new values sends NULL for them.
    for (ParamSlot &p : m_params)
        p.value = QVariant();
}

Firebird::ITransaction *TsStatement::RequireTransaction()
{
    // Connected() is also true for a lost connection that waits to be reopened, so such a
    // statement passes here and meets the reconnect further on.
    if (!m_database || !m_database->Connected())
        throw EFBError(QStringLiteral("Database not connected"));
    if (!m_transaction)
        throw EFBError(QStringLiteral("Statement has no transaction"));
    if (!m_transaction->Active()) {
        if (!m_startTransaction)
            throw EFBError(QStringLiteral("Transaction is not active"));
        m_transaction->StartTransaction();
    }
    m_transaction->Touch();
    return m_transaction->Handle();
}

// Provides a handle for m_text: one already held is kept, then an idle one is looked for in the
// cache, and the server is asked last. It either leaves handle, parameter slots, fields and row
// buffer filled together or throws and leaves none of them.
void TsStatement::Prepare()
{
    if (m_statement)
        return;
    Firebird::ITransaction *tra = RequireTransaction();
    Firebird::IAttachment *attachment = m_database->Attach();
    TsStatementCache &cache = m_database->StatementCache();
    if (std::unique_ptr<TsPrepared> idle = cache.Take(m_text)) {
        // A handle works only on the attachment that prepared it. One from another attachment is
        // dropped at the end of this block and the statement is prepared anew.
        if (idle->attachment == attachment) {
            AdoptHandle(std::move(idle));
            return;
        }
    }
    FbStatus status;
    try {
        // The prefetch flag brings type, flags and metadata along with the prepare, so that asking
        // for them below needs no further round trips.
        m_statement = attachment->prepare(&status, tra, unsigned(m_text.size()), m_text.constData(),
                                          unsigned(TsDatabase::SQLDialect()),
                                          Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        m_preparedOn = attachment;
        // Remembered so that Execute can tell a handle prepared before a change of tables or
        // procedures from a current one.
        m_generation = cache.Generation();
        cache.CountPrepare();
        m_statementType = m_statement->getType(&status);
        m_hasCursor = m_statement->getFlags(&status) & Firebird::IStatement::FLAG_HAS_CURSOR;
        m_inMeta = m_statement->getInputMetadata(&status);
        const unsigned inCount = m_inMeta->getCount(&status);
        // Execute walks m_positionParam and m_inParams with one index, so both must have the same
        // length. They differ, for instance, when parameter checking is off and the text holds one
        // "?": the server counts 1, the text 0.
        if (inCount != unsigned(m_positionParam.size()))
            throw EFBError(QStringLiteral("The server counts %1 parameters, the statement text %2")
                               .arg(inCount)
                               .arg(m_positionParam.size()));
        m_inParams.resize(inCount);
        for (unsigned i = 0; i < inCount; ++i) {
            InParam &p = m_inParams[i];
            // The lowest bit of a Firebird type code only says that the value may be NULL: INTEGER
            // is 496, or 497 when nullable, and both become 496 here.
            p.type = m_inMeta->getType(&status, i) & ~1u;
            p.length = m_inMeta->getLength(&status, i);
            p.scale = m_inMeta->getScale(&status, i);
            p.subType = m_inMeta->getSubType(&status, i);
            p.charSet = m_inMeta->getCharSet(&status, i);
            p.offset = m_inMeta->getOffset(&status, i);
            p.nullOffset = m_inMeta->getNullOffset(&status, i);
        }
        m_inLength = m_inMeta->getMessageLength(&status);

        MetaPtr server(m_statement->getOutputMetadata(&status));
        const unsigned count = server->getCount(&status);
        m_fields.clear();
        m_fields.reserve(count);
        bool recode = false;
        for (unsigned i = 0; i < count; ++i) {
            Field f;
            f.info.name = FromWin1252(server->getAlias(&status, i));
            f.info.fieldName = FromWin1252(server->getField(&status, i));
            f.info.relation = FromWin1252(server->getRelation(&status, i));
            f.info.type = server->getType(&status, i) & ~1u;
            f.info.subType = server->getSubType(&status, i);
            f.info.length = server->getLength(&status, i);
            f.info.scale = server->getScale(&status, i);
            f.info.charSet = server->getCharSet(&status, i);
            f.info.nullable = server->isNullable(&status, i);
            recode = recode || NeedsRecode(f.info);
            m_fields.push_back(f);
        }
        // Without output columns m_outMeta stays null and m_row empty; Execute reads from this
        // that no row will come back.
        if (count > 0) {
            if (recode) {
                BuilderPtr builder(server->getBuilder(&status));
                for (unsigned i = 0; i < count; ++i) {
                    if (NeedsRecode(m_fields[i].info))
                        builder->setCharSet(&status, i, FbCharSet::Win1252);
                }
                m_outMeta = builder->getMetadata(&status);
            } else {
                // Ownership passes to m_outMeta. Where the builder made a new layout instead, the
                // server's own is released at the end of the scope.
                m_outMeta = server.release();
            }
            for (unsigned i = 0; i < count; ++i) {
                // Offsets come from the layout the rows are fetched with, which need not be the
                // server's once the builder has made its own.
                m_fields[i].offset = m_outMeta->getOffset(&status, i);
                m_fields[i].nullOffset = m_outMeta->getNullOffset(&status, i);
            }
            m_row.assign(m_outMeta->getMessageLength(&status), 0);
        }
    } catch (...) {
        // A half-prepared handle must not reach the cache, so it is freed before the error goes
        // on.
        ReleaseHandle(false);
        throw;
    }
}

void TsStatement::FreeHandle()
{
    ReleaseHandle(true);
}

// Moves the handle and what describes it into a package the cache can hold, leaving this statement
// unprepared. The caller must have closed the cursor. Of the row buffer only its size is kept, as
// its content means nothing to the next user.
std::unique_ptr<TsPrepared> TsStatement::DetachHandle()
{
    auto p = std::make_unique<TsPrepared>();
    p->attachment = std::exchange(m_preparedOn, nullptr);
    p->statement = std::exchange(m_statement, nullptr);
    p->inMeta = std::exchange(m_inMeta, nullptr);
    p->outMeta = std::exchange(m_outMeta, nullptr);
    p->statementType = std::exchange(m_statementType, 0);
    p->hasCursor = std::exchange(m_hasCursor, false);
    p->inParams = std::move(m_inParams);
    p->inLength = std::exchange(m_inLength, 0);
    p->fields = std::move(m_fields);
    p->rowLength = unsigned(m_row.size());
    p->generation = m_generation;
    // A moved-from container is valid but its content is unspecified, so both are emptied
    // explicitly.
    m_inParams.clear();
    m_fields.clear();
    m_row.clear();
    return p;
}

// The counterpart of DetachHandle. It must be called with no handle held, which Prepare ensures by
// returning early; otherwise the old pointers would be overwritten without being released. The
// pointers are taken out of the package so that its end does not free them.
void TsStatement::AdoptHandle(std::unique_ptr<TsPrepared> p)
{
    m_preparedOn = p->attachment;
    m_statement = std::exchange(p->statement, nullptr);
    m_inMeta = std::exchange(p->inMeta, nullptr);
    m_outMeta = std::exchange(p->outMeta, nullptr);
    m_statementType = p->statementType;
    m_hasCursor = p->hasCursor;
    m_inParams = std::move(p->inParams);
    m_inLength = p->inLength;
    m_fields = std::move(p->fields);
    m_row.assign(p->rowLength, 0);
    // The generation of the original prepare travels along, so that a stale handle is still
    // recognised after its stay in the cache.
    m_generation = p->generation;
}

void TsStatement::ReleaseHandle(bool keep)
{
    // The cursor goes first: a handle in the cache must have none open, or its next user could not
    // open one.
    ReleaseCursor();
    if (m_statement) {
        std::unique_ptr<TsPrepared> p = DetachHandle();
        // A DDL statement is not run twice; a handle of a connection that has since gone is freed.
        if (keep && m_database && p->statementType != isc_info_sql_stmt_ddl &&
            m_database->Attachment() == p->attachment)
            m_database->StatementCache().Give(m_text, std::move(p));
    }
    FbRelease(m_outMeta);
    FbRelease(m_inMeta);
    m_preparedOn = nullptr;
    m_fields.clear();
    m_row.clear();
    m_inParams.clear();
    m_statementType = 0;
    m_hasCursor = false;
}

void TsStatement::ReleaseCursor()
{
    if (m_cursor) {
        FbStatus status;
        try {
            m_cursor->close(&status);  // releases on success
            m_cursor = nullptr;
        } catch (const EFBError &) {
            FbRelease(m_cursor);  // already closed by the transaction's end
        }
    }
    // A row returned without a cursor is dropped as well. From here on fields read as NULL until
    // Next finds a row.
    m_hasRow = false;
    m_pendingRow = false;
}

void TsStatement::Close()
{
    // The prepared handle stays, so running the same text again needs no new prepare.
    ReleaseCursor();
}

bool TsStatement::IsSelect() const
{
    // The answer comes from the server's flags, not from the text, and is false until the
    // statement is prepared.
    return m_statement && m_hasCursor;
}

// Dropping the connection frees the handles on it, this statement's included, so nothing of the
// handle may be used after this call.
void TsStatement::NoteError(const EFBError &e)
{
    // A dead connection is dropped at once, so that the next action connects again.
    if (e.ConnectionLost() && m_database)
        m_database->DropLostConnection();
}

void TsStatement::ExecQuery()
{
    // The deadline spans the whole run: starting the transaction, preparing, writing BLOBs and
    // executing.
    const TsDatabase::Call call(m_database);
    try {
        Execute();
    } catch (const EFBError &e) {
        // When the watchdog cut the connection, the caught error is just what the cut looked like
        // from here. The lost-connection error replaces it, so that the caller and NoteError both
        // see the real state.
        if (call.Expired()) {
            const EFBError lost = call.Error();
            NoteError(lost);
            throw lost;
        }
        NoteError(e);
        throw;
    }
}

void TsStatement::Execute()
{
    Close();
    // The transaction first: starting it may find the connection lost and open it again, which
    // frees this statement's handle; the prepare below then makes a new one.
    RequireTransaction();
    if (m_statement && m_generation != m_database->StatementCache().Generation())
        ReleaseHandle(false);  // prepared before this connection changed tables or procedures
    Prepare();
    // Fetched again after Prepare, so that the handle used below is the one in force now.
    Firebird::ITransaction *tra = RequireTransaction();
    // COMMIT or ROLLBACK sent as SQL would end the transaction without its TsTransaction knowing.
    if (m_statementType == isc_info_sql_stmt_start_trans || m_statementType == isc_info_sql_stmt_commit ||
        m_statementType == isc_info_sql_stmt_rollback)
        throw EFBError(QStringLiteral("Transactions are controlled through TsTransaction"));
    if (m_statementType == isc_info_sql_stmt_ddl) {
        // Kept handles hold their tables in use, so that a change to them would fail, and would
        // run what a change replaced.
        m_database->StatementCache().MetadataChanged();
    }

    FbStatus status;
    MetaPtr ownMeta;  // only when the values need a message layout of their own
    Firebird::IMessageMetadata *inMeta = nullptr;
    std::vector<unsigned char> inBuffer;
    const unsigned count = unsigned(m_positionParam.size());
    if (count > 0) {
        std::vector<InValue> values;
        values.reserve(count);
        bool native = true;
        for (unsigned i = 0; i < count; ++i) {
            const InParam &sp = m_inParams[i];
            // Conversion is done per position, not per parameter: a name used once against an
            // INTEGER and once against a VARCHAR column is sent in two forms.
            InValue in = Convert(m_params[m_positionParam[i]].value, sp.type, sp.length, sp.scale, sp.subType,
                                 sp.charSet);
            if (in.type == FbType::Null || in.type == 0) {
                // "? IS NULL" without a value: any type will do.
                SetText(in, QByteArray(), FbCharSet::Win1252);
            }
            // The length in front of a VARYING has 16 bits: 70000 bytes would be announced as
            // 4464. BLOB content has no such limit.
            if (in.bytes.size() > 65535 && in.type == FbType::Varying)
                throw EFBError(QStringLiteral("Text of %1 bytes is too long for a parameter").arg(in.bytes.size()));
            // One value that does not fit is enough to give the whole message its own layout.
            native = native && FitsServerType(in, sp);
            values.push_back(std::move(in));
        }
        if (native) {
            // The server's own layout: nothing to convert on either side.
            inMeta = m_inMeta;
            inBuffer.assign(m_inLength, 0);
            for (unsigned i = 0; i < count; ++i)
                WriteValue(inBuffer.data(), m_inParams[i].offset, m_inParams[i].nullOffset, values[i],
                           m_inParams[i].type, tra);
        } else {
            // The builder starts from the server's layout and takes over type, length and scale of
            // each value. Offsets are known only after getMetadata, so they are read from the new
            // layout.
            BuilderPtr builder(m_inMeta->getBuilder(&status));
            for (unsigned i = 0; i < count; ++i) {
                const InValue &in = values[i];
                builder->setType(&status, i, in.type);
                builder->setLength(&status, i, in.length);
                builder->setScale(&status, i, in.scale);
                builder->setSubType(&status, i, in.subType);
                builder->setCharSet(&status, i, in.charSet);
            }
            ownMeta.reset(builder->getMetadata(&status));
            inMeta = ownMeta.get();
            inBuffer.assign(inMeta->getMessageLength(&status), 0);
            for (unsigned i = 0; i < count; ++i)
                WriteValue(inBuffer.data(), inMeta->getOffset(&status, i), inMeta->getNullOffset(&status, i),
                           values[i], values[i].type, tra);
        }
    }

    if (m_hasCursor) {
        m_cursor = m_statement->openCursor(&status, tra, inMeta, inBuffer.empty() ? nullptr : inBuffer.data(),
                                           m_outMeta, 0);
    } else {
        m_statement->execute(&status, tra, inMeta, inBuffer.empty() ? nullptr : inBuffer.data(), m_outMeta,
                             m_row.empty() ? nullptr : m_row.data());
        // Without a cursor a returned row, such as that of an EXECUTE PROCEDURE, is already in
        // m_row. The flag lets Next report it once.
        m_pendingRow = m_outMeta != nullptr;
    }
}

// Decides whether a value can be written into the server's own slot without loss. If not, it is
// sent in its own type and the server converts or reports the error: 40000 for a SMALLINT would
// become -25536 if it were cut to 16 bits here.
bool TsStatement::FitsServerType(const InValue &in, const InParam &server)
{
    // A NULL fits a slot of any known type. An untyped slot needs the VARYING that Execute puts in
    // its place, and with it a layout of its own.
    if (in.null)
        return server.type != FbType::Null && server.type != 0;
    switch (in.type) {
    case FbType::Varying:
        // A longer text would run past its slot in the buffer. In a layout of its own it reaches
        // the server, which decides on the length.
        return server.type == FbType::Varying && server.charSet == in.charSet && unsigned(in.bytes.size()) <= server.length;
    case FbType::Int64:
        // A scaled slot holds the raw number: 5 written into a NUMERIC(9,2) slot would mean 0.05.
        // Sent with scale 0, the server makes 500 of it, which is 5.00.
        if (server.scale != 0)
            return false;
        if (server.type == FbType::Short)
            return in.integer >= -32768 && in.integer <= 32767;
        if (server.type == FbType::Long)
            return in.integer >= INT32_MIN && in.integer <= INT32_MAX;
        return server.type == FbType::Int64;
    case FbType::Double:
    case FbType::Timestamp:
    case FbType::Boolean:
    case FbType::Blob:
        // A double for a FLOAT column or a timestamp for a DATE column does not match, which
        // leaves that conversion to the server.
        return server.type == in.type;
    default:
        return false;
    }
}

// The type is that of the slot and may be narrower than the value's own, as with an integer for a
// SMALLINT; FitsServerType has checked the range by then. The transaction is needed for BLOBs
// alone.
void TsStatement::WriteValue(unsigned char *buffer, unsigned offset, unsigned nullOffset, const InValue &in,
                             unsigned type, Firebird::ITransaction *tra)
{
    unsigned char *p = buffer + offset;
    // Firebird marks a NULL with -1 in the indicator and a value with 0. The data part of a NULL
    // keeps the zeros the buffer was filled with.
    const ISC_SHORT nullFlag = in.null ? -1 : 0;
    std::memcpy(buffer + nullOffset, &nullFlag, sizeof nullFlag);
    if (in.null)
        return;
    switch (type) {
    case FbType::Varying: {
        // The length comes first, then the bytes without a terminator: "abc" takes five bytes.
        const ISC_USHORT len = ISC_USHORT(in.bytes.size());
        std::memcpy(p, &len, sizeof len);
        std::memcpy(p + sizeof len, in.bytes.constData(), len);
        break;
    }
    case FbType::Short: {
        const ISC_SHORT v = ISC_SHORT(in.integer);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case FbType::Long: {
        const ISC_LONG v = ISC_LONG(in.integer);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case FbType::Int64:
        std::memcpy(p, &in.integer, sizeof(ISC_INT64));
        break;
    case FbType::Double:
        std::memcpy(p, &in.real, sizeof(double));
        break;
    case FbType::Timestamp:
        std::memcpy(p, &in.timestamp, sizeof(ISC_TIMESTAMP));
        break;
    case FbType::Boolean: {
        const FB_BOOLEAN b = in.boolean ? FB_TRUE : FB_FALSE;
        std::memcpy(p, &b, sizeof b);
        break;
    }
    case FbType::Blob: {
        FbStatus status;
        ISC_QUAD id{};
        // The message carries only the BLOB's id, so the content must be written before the
        // statement runs, and in the same transaction. Empty content gives a BLOB without
        // segments, not NULL.
        Firebird::IBlob *blob = m_database->Attach()->createBlob(&status, tra, &id, 0, nullptr);
        try {
            constexpr qsizetype chunk = 32768;
            for (qsizetype pos = 0; pos < in.bytes.size(); pos += chunk) {
                // A segment's length has 16 bits, so the content is split: 70000 bytes go as
                // 32768, 32768 and 4464.
                const qsizetype n = qMin(chunk, in.bytes.size() - pos);
                blob->putSegment(&status, unsigned(n), in.bytes.constData() + pos);
            }
            blob->close(&status);
        } catch (...) {
            // A successful close gives the interface back; after a failure, also of the close
            // itself, it has to be released here.
            blob->release();
            throw;
        }
        std::memcpy(p, &id, sizeof id);
        break;
    }
    default:
        // Only a NULL keeps a type of the server's that is not written above.
        break;
    }
}

QList<QVariantList> TsStatement::FetchRows()
{
    QList<QVariantList> rows;
    // Starts after the rows Next has already passed. Values are copied out of the row buffer, so
    // they outlive the following fetch and the closing.
    while (Next()) {
        QVariantList row;
        row.reserve(FieldCount());
        for (int i = 0; i < FieldCount(); ++i)
            row.append(FieldValue(i));
        rows.append(row);
    }
    Close();
    return rows;
}

bool TsStatement::Next()
{
    if (m_cursor) {
        FbStatus status;
        const TsDatabase::Call call(m_database);
        try {
            // The fetch overwrites m_row, so fields of the previous row must have been read by
            // now. A result other than OK means the rows have ended.
            m_hasRow = m_cursor->fetchNext(&status, m_row.data()) == Firebird::IStatus::RESULT_OK;
        } catch (const EFBError &e) {
            if (call.Expired()) {
                const EFBError lost = call.Error();
                NoteError(lost);
                throw lost;
            }
            NoteError(e);
            throw;
        }
        if (m_transaction)
            m_transaction->Touch();
        return m_hasRow;
    }
    // No cursor: the row that came with the execution is handed out once, and the following call
    // returns false.
    m_hasRow = m_pendingRow;
    m_pendingRow = false;
    return m_hasRow;
}

// Asks the prepared handle, so it has to be called before the SQL text changes or the handle is
// freed; without a handle the result is -1.
qint64 TsStatement::RowsAffected() const
{
    if (!m_statement)
        return -1;
    FbStatus status;
    return qint64(m_statement->getAffectedRecords(&status));
}

int TsStatement::FieldIndex(const QString &name) const
{
    // Names are the column aliases of the select. If two columns share one, the first is found and
    // the other can be reached by index only.
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].info.name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

bool TsStatement::FieldIsNull(int index) const
{
    // Before the first row and after the last the buffer holds nothing current, so a field reads
    // as NULL there.
    if (!m_hasRow)
        return true;
    const Field &f = m_fields.at(index);
    return ReadAs<ISC_SHORT>(m_row.data() + f.nullOffset) != 0;
}

QVariant TsStatement::FieldValue(int index) const
{
    if (FieldIsNull(index))
        return QVariant();
    const Field &f = m_fields.at(index);
    const unsigned char *p = m_row.data() + f.offset;
    const TsFieldInfo &info = f.info;
    switch (info.type) {
    case FbType::Text: {
        QByteArray bytes(reinterpret_cast<const char *>(p), int(info.length));
        // In binary content a trailing byte 0x20 is data, not padding, so it is returned before
        // the trimming.
        if (info.charSet == FbCharSet::Octets)
            return bytes;
        if (m_trimCharFields) {
            // CHAR values arrive padded to their full length. Only blanks at the end go: "AB   "
            // becomes "AB", and a value of blanks alone becomes empty.
            qsizetype n = bytes.size();
            while (n > 0 && bytes[n - 1] == ' ')
                --n;
            bytes.truncate(n);
        }
        return FromWin1252(bytes);
    }
    case FbType::Varying: {
        const ISC_USHORT len = ReadAs<ISC_USHORT>(p);
        const QByteArray bytes(reinterpret_cast<const char *>(p + sizeof len), len);
        if (info.charSet == FbCharSet::Octets)
            return bytes;
        return FromWin1252(bytes);
    }
    case FbType::Short:
    case FbType::Long:
    case FbType::Int64: {
        const qint64 v = info.type == FbType::Short  ? ReadAs<ISC_SHORT>(p)
                         : info.type == FbType::Long ? ReadAs<ISC_LONG>(p)
                                                     : ReadAs<ISC_INT64>(p);
        // The column holds a whole number and a power of ten: 12345 with scale -2 is 123.45. The
        // result is a double, so beyond 15 digits or so it may be rounded; unscaled integers below
        // stay exact.
        if (info.scale < 0)
            return double(v) / Pow10(-info.scale);
        if (info.scale > 0)
            return double(v) * Pow10(info.scale);
        if (info.type == FbType::Int64)
            return QVariant(qlonglong(v));
        return QVariant(int(v));
    }
    case FbType::Float:
        return CleanFloat(ReadAs<float>(p));
    case FbType::Double:
    case FbType::DFloat:
        return ReadAs<double>(p);
    case FbType::Timestamp:
        return QVariant::fromValue(TDateTime(FbDecodeTimestamp(ReadAs<ISC_TIMESTAMP>(p))));
    case FbType::Date:
        return QVariant::fromValue(TDateTime(FbDecodeDate(ReadAs<ISC_DATE>(p))));
    case FbType::Time:
        return QVariant::fromValue(TDateTime(FbDecodeTime(ReadAs<ISC_TIME>(p))));
    case FbType::Boolean:
        return bool(ReadAs<FB_BOOLEAN>(p));
    case FbType::Blob:
        // The row holds just an id. The content is fetched anew at each call, and subtype 1 marks
        // it as text.
        return ReadBlob(p, info.subType == 1);
    default:
        return QVariant();  // arrays are not used by this program
    }
}

QVariant TsStatement::ReadBlob(const unsigned char *quad, bool text) const
{
    // Unlike RequireTransaction this starts no transaction: the id comes from a row of the current
    // one, which must still be active.
    if (!m_database || !m_database->Connected() || !m_transaction || !m_transaction->Active())
        throw EFBError(QStringLiteral("BLOB needs an active transaction"));
    ISC_QUAD id;
    std::memcpy(&id, quad, sizeof id);
    FbStatus status;
    Firebird::IBlob *blob = m_database->Attach()->openBlob(&status, m_transaction->Handle(), &id, 0, nullptr);
    QByteArray content;
    try {
        char buffer[32768];
        for (;;) {
            unsigned got = 0;
            const int r = blob->getSegment(&status, sizeof buffer, buffer, &got);
            // RESULT_SEGMENT means that the buffer was filled and more of the same segment
            // follows, so its bytes count like those of a complete segment. Any other result ends
            // the loop.
            if (r == Firebird::IStatus::RESULT_OK || r == Firebird::IStatus::RESULT_SEGMENT)
                content.append(buffer, got);
            else
                break;
        }
        blob->close(&status);
    } catch (...) {
        blob->release();
        throw;
    }
    if (text)
        return FromWin1252(content);
    return content;
}

QVariant TsStatement::FieldByName(const QString &name) const
{
    const int index = FieldIndex(name);
    // An unknown name reads like a NULL column; FieldIndex tells the two apart.
    return index < 0 ? QVariant() : FieldValue(index);
}

QString TsStatement::FieldText(int index) const
{
    return VarToStr(FieldValue(index));
}

void TsStatement::DatabaseDisconnecting()
{
    // The handle is freed and not offered to the cache, as the connection it belongs to is
    // closing. SQL text and parameter values stay, so a later ExecQuery prepares again.
    ReleaseHandle(false);
}

void TsStatement::DatabaseDestroyed()
{
    ReleaseHandle(false);
    // Forgotten after the release, so that the destructor does not try to sign off from a database
    // object that is gone.
    m_database = nullptr;
}
