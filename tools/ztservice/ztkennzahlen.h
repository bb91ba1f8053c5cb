#pragma once
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "ztservice.h"

class TsDatabase;

// Queue length, the oldest queued command's age and the dead letters, as the server tells them.
// Raises EFBError.
TZTQueueStatus ReadQueueStatus(TsDatabase &db);

// What the figures of /metrics read from the database.
struct TZTKennzahlen {
    TZTQueueStatus Queue;
    bool MitTerminals = false;  // the installation has ZT_TERMINAL
    qint64 TerminalsStill = 0;  // silent longer than 15 min
    qint64 TerminalsAlt = 0;    // with waiting bookings older than 1 h
};

// Reads the figures over an attachment of its own, under a short deadline of its own: a scrape
// answers while the drain's attachment is busy or hangs. Not thread-safe; one reader per thread.
class TZTKennzahlenLeser
{
public:
    TZTKennzahlenLeser(const TZTServiceOptions &options, int deadlineMs);
    ~TZTKennzahlenLeser();

    // None when the database does not answer (in time); *grund then says why, in German.
    std::optional<TZTKennzahlen> Lesen(QString *grund);

private:
    TZTServiceOptions m_options;
    int m_deadlineMs;
    std::unique_ptr<TsDatabase> m_db;  // kept between scrapes; dropped after any error
};

// The Prometheus text exposition of the service's state and, when read, the database's figures.
QByteArray MetricsText(const TZTServiceZustand &zustand, qint64 nowMs,
                       const std::optional<TZTKennzahlen> &kennzahlen);
