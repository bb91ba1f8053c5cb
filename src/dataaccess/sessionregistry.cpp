/*
 * Maps session names to database pointers in a small vector searched from front to back without
 * regard to case; the pointers are not owned, so nothing here deletes a database.
 */
#include "dataaccess/sessionregistry.h"
#include <algorithm>

TsDatabase *TsSessionRegistry::Find(const QString &session) const
{
    for (const auto &[name, database] : m_entries) {
        if (name.compare(session, Qt::CaseInsensitive) == 0)
            return database;
    }
    return nullptr;
}

void TsSessionRegistry::Register(const QString &session, TsDatabase *database)
{
    // Dropping an entry of that name first keeps names unique, so a second registration replaces
    // the first.
    Unregister(session);
    m_entries.emplace_back(session, database);
}

void TsSessionRegistry::Unregister(const QString &session)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const auto &e) { return e.first.compare(session, Qt::CaseInsensitive) == 0; }),
                    m_entries.end());
}

TsSessionRegistry &SessionRegistry()
{
    static TsSessionRegistry registry;
    return registry;
}
