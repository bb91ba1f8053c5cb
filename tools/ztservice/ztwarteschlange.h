#pragma once
#include <QSet>
#include <QString>
#include <memory>

class TsDatabase;
class TsStatement;
class TsTransaction;

struct TZTQueueRow {
    QString Guid;
    QString Buchung;
};

// The booking queue in press order (DATUM, then the order of insertion), a batch at a time.
// Each batch is read from a snapshot: the terminals commit their presses one by one while it is
// read, and a read committed scan may meet a person's later press without the one before it.
class TZTQueueReader
{
public:
    explicit TZTQueueReader(TsDatabase *db);
    ~TZTQueueReader();

    // A batch of up to count rows, leaving out those in seen; seenLeft of them are still queued.
    void Start(int count, const QSet<QString> &seen, int seenLeft);
    // The batch's next row; false at its end, which ends the snapshot.
    bool Next(TZTQueueRow &row);

private:
    TsDatabase *m_db;
    std::unique_ptr<TsTransaction> m_snapshot;
    std::unique_ptr<TsStatement> m_query;
    QSet<QString> m_seen;
};
