/*
 * Prepares a statement, binds values and runs it straight through the Firebird OO API. The
 * constructor describes the parameters and columns and allocates one buffer for each direction;
 * Bind writes values into the input buffer at the offsets the metadata gives, and Run sends that
 * buffer and receives rows in the other. Bind therefore comes before Run when there are markers,
 * and both buffers are reused from one run to the next.
 */
#include "rawstatement.h"

#include <cstring>
#include <stdexcept>

#include "dataaccess/fberror.h"
#include "dataaccess/tstransaction.h"
#include "foundation/win1252.h"

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const QByteArray &QueryTpb()  // ExecSQLVariant's own transaction
{
    static const QByteArray tpb = TsTransaction::BuildTpb({"rec_version", "nowait", "read_committed", "write"});
    return tpb;
}

// The caller owns the returned transaction and has to end it by commit or rollback.
Firebird::ITransaction *StartRaw(Firebird::IAttachment *att, const QByteArray &tpb)
{
    FbStatus st;
    return att->startTransaction(&st, unsigned(tpb.size()), reinterpret_cast<const unsigned char *>(tpb.constData()));
}

RawStatement::RawStatement(Firebird::IAttachment *att, Firebird::ITransaction *tra, const QByteArray &sql)
{
    FbStatus st;
    // Prefetching brings the metadata along with the prepare, so the getters below need no further
    // round trips.
    m_stmt = att->prepare(&st, tra, unsigned(sql.size()), sql.constData(), 1,
                          Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    m_in = m_stmt->getInputMetadata(&st);
    m_out = m_stmt->getOutputMetadata(&st);
    m_inBuf.resize(m_in->getMessageLength(&st));
    m_outBuf.resize(m_out->getMessageLength(&st));
    m_cursor = (m_stmt->getFlags(&st) & Firebird::IStatement::FLAG_HAS_CURSOR) != 0;
    m_hasIn = m_in->getCount(&st) > 0;
    m_hasOut = m_out->getCount(&st) > 0;
}

RawStatement::~RawStatement()
{
    m_in->release();
    m_out->release();
    FbStatus st;
    // A successful free also releases the interface. If it throws, the reference is still held and
    // is released by hand, and the exception stays inside the destructor.
    try {
        m_stmt->free(&st);
    } catch (const EFBError &) {
        m_stmt->release();
    }
}

void RawStatement::Bind(const QVariantList &values)
{
    FbStatus st;
    for (unsigned i = 0; i < unsigned(values.size()); ++i) {
        const QVariant &v = values[int(i)];
        unsigned char *p = m_inBuf.data() + m_in->getOffset(&st, i);
        const ISC_SHORT null = v.isValid() ? 0 : -1;
        // The null indicator is a separate short: -1 for NULL, 0 for a value. It is written on
        // each bind because the buffer still holds the previous run's flags.
        std::memcpy(m_inBuf.data() + m_in->getNullOffset(&st, i), &null, sizeof null);
        if (!v.isValid())
            continue;
        // The lowest bit of a Firebird type code only says that the value may be NULL, so it is
        // masked off before comparing.
        switch (m_in->getType(&st, i) & ~1u) {
        case SQL_SHORT: {
            const ISC_SHORT x = ISC_SHORT(v.toInt());
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case SQL_LONG: {
            const ISC_LONG x = v.toInt();
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case SQL_INT64: {
            const ISC_INT64 x = v.toLongLong();
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case SQL_DOUBLE: {
            const double x = v.toDouble();
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case SQL_TIMESTAMP: {
            const ISC_TIMESTAMP x = FbEncodeTimestamp(v.toDouble());
            std::memcpy(p, &x, sizeof x);
            break;
        }
        // The layout is a two-byte length followed by the bytes: "abc" becomes 3 and three bytes.
        // Longer text is cut to the declared length.
        case SQL_VARYING: {
            const QByteArray b = ToWin1252(v.toString()).left(int(m_in->getLength(&st, i)));
            const ISC_USHORT len = ISC_USHORT(b.size());
            std::memcpy(p, &len, sizeof len);
            std::memcpy(p + sizeof len, b.constData(), size_t(b.size()));
            break;
        }
        case SQL_TEXT: {
            const unsigned len = m_in->getLength(&st, i);
            const QByteArray b = ToWin1252(v.toString()).left(int(len));
            // Fixed-length text has no length field, so the rest is filled with blanks.
            std::memset(p, ' ', len);
            std::memcpy(p, b.constData(), size_t(b.size()));
            break;
        }
        default:
            throw std::runtime_error("parameter type not handled by the raw bench");
        }
    }
}

int RawStatement::Run(Firebird::ITransaction *tra, bool allRows)
{
    FbStatus st;
    Firebird::IMessageMetadata *in = m_hasIn ? m_in : nullptr;
    unsigned char *inBuf = m_hasIn ? m_inBuf.data() : nullptr;
    // Without a cursor the output arrives with the execute itself, as with INSERT ... RETURNING,
    // and counts as one row.
    if (!m_cursor) {
        m_stmt->execute(&st, tra, in, inBuf, m_hasOut ? m_out : nullptr, m_hasOut ? m_outBuf.data() : nullptr);
        return m_hasOut ? 1 : 0;
    }
    Firebird::IResultSet *rs = m_stmt->openCursor(&st, tra, in, inBuf, m_out, 0);
    int rows = 0;
    while (rs->fetchNext(&st, m_outBuf.data()) == Firebird::IStatus::RESULT_OK) {
        ++rows;
        if (!allRows)
            break;
    }
    rs->close(&st);
    return rows;
}
