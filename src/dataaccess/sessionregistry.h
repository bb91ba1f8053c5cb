#pragma once
#include <QString>
#include <vector>

class TsDatabase;

// Registered external connections by session name. This program registers none, so every
// lookup falls back to the default database; the registry keeps the lookup in one place.
class TsSessionRegistry
{
public:
    TsDatabase *Find(const QString &session) const;  // nullptr when not registered
    void Register(const QString &session, TsDatabase *database);
    void Unregister(const QString &session);
    bool IsEmpty() const { return m_entries.empty(); }

private:
    std::vector<std::pair<QString, TsDatabase *>> m_entries;
};

TsSessionRegistry &SessionRegistry();
