#include "ztwarteschlange.h"

#include "dataaccess/tsstatement.h"
#include "dataaccess/tstransaction.h"

TZTQueueReader::TZTQueueReader(TsDatabase *db)
    : m_db(db), m_snapshot(std::make_unique<TsTransaction>(nullptr, db, QStringList{QStringLiteral("read"), QStringLiteral("concurrency")}))
{
}

TZTQueueReader::~TZTQueueReader() = default;

void TZTQueueReader::Start(int count, const QSet<QString> &seen, int seenLeft)
{
    if (m_query)
        m_query->Close();
    if (m_snapshot->Active())
        m_snapshot->Rollback();  // left by a read that failed: its snapshot is old
    // The rows seen and left in the queue are read past by their GUID, not skipped by number: a
    // press queued since with an earlier time comes before them, and skipping it would book the
    // same person's next press first.
    const QString sql = QStringLiteral("SELECT FIRST %1 GUID, BUCHUNG FROM ZT_SERVICE ORDER BY DATUM, SEQ").arg(count + seenLeft);
    if (!m_query || m_query->SQL() != sql) {
        m_query = std::make_unique<TsStatement>(m_db, m_snapshot.get());
        m_query->SetSQL(sql);
        m_query->SetStartTransaction(true);
        m_query->SetTrimCharFields(true);
    }
    m_seen = seen;
    m_query->ExecQuery();
}

bool TZTQueueReader::Next(TZTQueueRow &row)
{
    while (m_query->Next()) {
        row = {m_query->FieldText(0), m_query->FieldValue(1).toString()};
        if (!m_seen.contains(row.Guid))
            return true;
    }
    m_query->Close();
    m_snapshot->Commit();
    return false;
}
