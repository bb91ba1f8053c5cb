#pragma once
#include <QByteArray>
#include <QString>
#include <utility>

// The answer to GET /kalender/<token>.ics, as the service's HTTP server sends it.
struct TKalenderFeedAntwort {
    // 200, 304 (If-None-Match matched), 404 (unknown or revoked token, no hint) or 503 (the
    // database did not answer in time or could not be reached)
    int Status = 404;
    QByteArray ETag;    // quoted entity tag, with 200 and 304
    QByteArray Body;    // text/calendar; charset=utf-8, with 200 only
};

// Where the feed reads from.
struct TKalenderFeedOptionen {
    QString Database;
    QString User;
    QString Password;
    int DeadlineMs = 10000;  // a call to the server that blocks longer ends in 503
};

// Answers a token with the group's calendar of approved leave. Each answer opens a connection of
// its own and closes it, so it may run on any thread, several at once.
class TKalenderFeedQuelle
{
public:
    explicit TKalenderFeedQuelle(TKalenderFeedOptionen optionen) : m_optionen(std::move(optionen)) {}
    TKalenderFeedAntwort Antwort(const QString &token, const QByteArray &ifNoneMatch) const;
    TKalenderFeedAntwort operator()(const QString &token, const QByteArray &ifNoneMatch) const
    {
        return Antwort(token, ifNoneMatch);
    }

private:
    TKalenderFeedOptionen m_optionen;
};

// The strong entity tag of a body: its SHA-256, quoted.
QByteArray KalenderETag(const QByteArray &body);
// Whether an If-None-Match header (one tag, a list or "*") matches the tag; weak tags compare
// by their value, as RFC 9110 has it for this header.
bool IfNoneMatchTrifft(const QByteArray &ifNoneMatch, const QByteArray &etag);
