/*
 * Keeps idle prepared statements in a list, the latest returned in front, with a hash index from
 * text to list position. Take() moves a statement out to its user; Give() puts it back in front
 * and trims the list from the back. List and index must change together.
 */
#include "dataaccess/statementcache.h"
#include <QHashFunctions>
#include "dataaccess/fbclient.h"

TsPrepared::~TsPrepared()
{
    FbRelease(outMeta);
    FbRelease(inMeta);
    if (statement) {
        FbStatus status;
        try {
            statement->free(&status);  // releases on success
            statement = nullptr;
        } catch (const EFBError &) {
            FbRelease(statement);  // the connection is gone: nothing left to free on the server
        }
    }
}

TsStatementCache::TsStatementCache(int capacity) : m_capacity(qMax(0, capacity)) {}

TsStatementCache::~TsStatementCache()
{
    Clear();
}

int TsStatementCache::DefaultCapacity()
{
    static const int capacity = qEnvironmentVariableIntValue("STECH_NO_STMT_CACHE") != 0 ? 0 : 64;
    return capacity;
}

void TsStatementCache::SetCapacity(int capacity)
{
    m_capacity = qMax(0, capacity);
    Trim(m_capacity);
}

std::unique_ptr<TsPrepared> TsStatementCache::Take(const QByteArray &text)
{
    const auto found = m_index.find(text);
    if (found == m_index.end())
        return nullptr;
    std::unique_ptr<TsPrepared> prepared = std::move(found->second->prepared);
    m_entries.erase(found->second);
    m_index.erase(found);
    ++m_hits;
    return prepared;
}

void TsStatementCache::Give(const QByteArray &text, std::unique_ptr<TsPrepared> prepared)
{
    // Returning destroys the parameter and with it a statement prepared before the last metadata
    // change.
    if (!prepared || m_capacity == 0 || prepared->generation != m_generation)
        return;  // freed here
    const auto found = m_index.find(text);
    if (found != m_index.end()) {
        // Two users of one text gave theirs back: keep the newer, it is as good as the other.
        m_entries.erase(found->second);
        m_index.erase(found);
    }
    m_entries.push_front(Entry{text, std::move(prepared)});
    // List iterators stay valid while other entries come and go, so the index can hold them.
    m_index.emplace(text, m_entries.begin());
    const quint64 before = m_entries.size();
    Trim(m_capacity);
    m_evictions += before - m_entries.size();
}

void TsStatementCache::Trim(int capacity)
{
    while (int(m_entries.size()) > capacity) {
        // The index goes first, because the key is read from the list entry.
        m_index.erase(m_entries.back().text);
        m_entries.pop_back();  // frees the statement
    }
}

void TsStatementCache::Clear()
{
    m_index.clear();
    m_entries.clear();
}

void TsStatementCache::MetadataChanged()
{
    // Clear() reaches only the idle statements; those lent out are caught by Give(), which
    // compares generations.
    ++m_generation;
    Clear();
}
