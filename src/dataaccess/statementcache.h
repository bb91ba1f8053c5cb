#pragma once
#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Firebird {
class IAttachment;
class IStatement;
class IMessageMetadata;
}  // namespace Firebird

// A column of a result as the database describes it.
struct TsFieldInfo {
    QString name;       // as the database reports it: the alias where one is given
    QString fieldName;  // column of the relation; empty for an expression
    QString relation;
    unsigned type = 0;  // SQL type (FbType), nullability bit removed
    int subType = 0;
    unsigned length = 0;  // bytes
    int scale = 0;
    unsigned charSet = 0;
    bool nullable = true;
};

// A statement prepared on the server with what was read from its metadata, so that running it
// again costs neither a prepare nor the work of reading the description.
struct TsPrepared {
    struct Param {  // a parameter as the server describes it
        unsigned type = 0;
        unsigned length = 0;
        int scale = 0;
        int subType = 0;
        unsigned charSet = 0;
        unsigned offset = 0;
        unsigned nullOffset = 0;
    };
    struct Field {
        TsFieldInfo info;
        unsigned offset = 0;
        unsigned nullOffset = 0;
    };

    TsPrepared() = default;
    TsPrepared(const TsPrepared &) = delete;
    TsPrepared &operator=(const TsPrepared &) = delete;
    ~TsPrepared();  // frees the handle on the server

    Firebird::IAttachment *attachment = nullptr;  // the connection it was prepared on
    Firebird::IStatement *statement = nullptr;
    Firebird::IMessageMetadata *inMeta = nullptr;
    Firebird::IMessageMetadata *outMeta = nullptr;
    unsigned statementType = 0;
    bool hasCursor = false;
    std::vector<Param> inParams;
    unsigned inLength = 0;
    std::vector<Field> fields;
    unsigned rowLength = 0;
    quint64 generation = 0;  // the cache's generation when it was prepared
};

// Prepared statements of one connection that nobody uses at the moment, by statement text, the
// least recently used dropped first. A statement is lent out exclusively: in Firebird one
// statement has at most one open cursor, so a second user of the same text prepares its own.
class TsStatementCache
{
public:
    explicit TsStatementCache(int capacity = DefaultCapacity());
    ~TsStatementCache();
    TsStatementCache(const TsStatementCache &) = delete;
    TsStatementCache &operator=(const TsStatementCache &) = delete;

    // 64, or 0 (nothing kept: every use prepares anew) with STECH_NO_STMT_CACHE=1.
    static int DefaultCapacity();
    int Capacity() const { return m_capacity; }
    void SetCapacity(int capacity);  // frees what no longer fits
    int Size() const { return int(m_entries.size()); }

    std::unique_ptr<TsPrepared> Take(const QByteArray &text);  // null when none is idle
    void Give(const QByteArray &text, std::unique_ptr<TsPrepared> prepared);
    void Clear();  // frees every idle statement

    // This connection changed tables or procedures: every handle prepared before is freed, the
    // idle ones now, the lent ones when they come back or are run again.
    void MetadataChanged();
    quint64 Generation() const { return m_generation; }

    // What happened since the connection was made: statements lent out again, freed to keep
    // the bound, and prepared on the server.
    quint64 Hits() const { return m_hits; }
    quint64 Evictions() const { return m_evictions; }
    quint64 Prepares() const { return m_prepares; }
    void CountPrepare() { ++m_prepares; }

private:
    struct Entry {
        QByteArray text;
        std::unique_ptr<TsPrepared> prepared;
    };
    struct Hash {
        size_t operator()(const QByteArray &b) const noexcept { return qHash(b); }
    };
    void Trim(int capacity);

    int m_capacity;
    std::list<Entry> m_entries;  // most recently returned first
    std::unordered_map<QByteArray, std::list<Entry>::iterator, Hash> m_index;
    quint64 m_hits = 0;
    quint64 m_evictions = 0;
    quint64 m_prepares = 0;
    quint64 m_generation = 0;
};
