#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "leave/kalenderfeed.h"
#include "ztservice.h"

class QHttpServer;
class TZTKennzahlenLeser;

// "127.0.0.1:9464", "0.0.0.0:9464", "[::1]:9464": an address of this machine's and a port
// (1 to 65535). None for anything else.
struct THttpAdresse {
    QHostAddress Adresse;
    quint16 Port = 0;
};
std::optional<THttpAdresse> HttpAdresse(const QString &text);

// The answer of /health.
struct TGesundheit {
    int Status = 200;  // 200 or 503
    QString Text;      // German, one line
};
// The service is healthy while its own connection is open, the database answers the scrape's
// attachment, and the drain loop lives (steps within schrittLimitMs, or a library call runs
// within bibliothekLimitMs). datenbankGrund: why the database did not answer; empty: it did.
TGesundheit Gesundheit(const TZTServiceZustand &z, const QString &datenbankGrund, qint64 nowMs, qint64 schrittLimitMs,
                       qint64 bibliothekLimitMs);

using TKalenderFeed = std::function<TKalenderFeedAntwort(const QString &token, const QByteArray &ifNoneMatch)>;

// The service's HTTP server: /metrics and /health for loopback clients, /kalender/<token>.ics for
// anyone (when a feed is set). Runs on the thread that creates it; the state comes as a copy.
class TZTServiceHttp
{
public:
    TZTServiceHttp(std::function<TZTServiceZustand()> zustand, TZTKennzahlenLeser &leser, qint64 schrittLimitMs,
                   qint64 bibliothekLimitMs);
    ~TZTServiceHttp();
    TZTServiceHttp(const TZTServiceHttp &) = delete;
    TZTServiceHttp &operator=(const TZTServiceHttp &) = delete;

    // False when the address cannot be taken (a port in use); *fehler then says why, in German.
    bool Listen(const THttpAdresse &adresse, QString *fehler);
    quint16 Port();  // the port it listens on (the system's choice for port 0)
    // Empty: /kalender answers 404.
    void SetKalenderFeed(TKalenderFeed feed) { m_feed = std::move(feed); }

private:
    std::function<TZTServiceZustand()> m_zustand;
    TZTKennzahlenLeser &m_leser;
    qint64 m_schrittLimitMs;
    qint64 m_bibliothekLimitMs;
    TKalenderFeed m_feed;
    std::unique_ptr<QHttpServer> m_server;
};
