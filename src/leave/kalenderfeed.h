#pragma once
#include <QByteArray>
#include <QString>

// The answer to GET /kalender/<token>.ics, as the service's HTTP server sends it.
struct TKalenderFeedAntwort {
    int Status = 404;   // 200, 304 (If-None-Match matched) or 404 (unknown or revoked token, no hint)
    QByteArray ETag;    // quoted entity tag, with 200 and 304
    QByteArray Body;    // text/calendar; charset=utf-8, with 200 only
};
