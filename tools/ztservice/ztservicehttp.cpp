/*
 * Serves a running service's figures, health and calendar feed over HTTP, and parses the address
 * to listen on. The constructor binds three GET routes. The two for monitoring turn away peers
 * from other machines, then read the database and combine the result with a copy of the service
 * state taken for that request. The calendar route only maps a file name to a token and the feed's
 * answer to an HTTP one. Nothing is reachable until Listen has succeeded.
 */
#include "ztservicehttp.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QRegularExpression>

#include "foundation/hostinfo.h"
#include "ztkennzahlen.h"
#include "ztlebenszeichen.h"

using Status = QHttpServerResponse::StatusCode;

// Splits by pattern, then lets QHostAddress judge the host: "[::1]:9464" gives "::1" and 9464. A
// host name such as "localhost:9464" does not match and yields nullopt.
std::optional<THttpAdresse> HttpAdresse(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([0-9]{1,3}(?:\\.[0-9]{1,3}){3})):([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // In a match exactly one of the two host groups is filled: 1 for the bracketed form, 2 for
    // dotted IPv4.
    const QString host = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    THttpAdresse a;
    if (!a.Adresse.setAddress(host))
        return std::nullopt;
    // "[1.2.3.4]" is no IPv6 address, "::1" without brackets does not get here.
    if (!m.captured(1).isEmpty() && a.Adresse.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    // At most five digits, so toInt cannot overflow; the range check then makes the cast to
    // quint16 lossless.
    const int port = m.captured(3).toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    a.Port = quint16(port);
    return a;
}

// The first check that applies decides the text, so the order runs from the database through the
// connection and the library to the drain loop.
TGesundheit Gesundheit(const TZTServiceZustand &z, const QString &datenbankGrund, qint64 nowMs, qint64 schrittLimitMs,
                       qint64 bibliothekLimitMs)
{
    if (!datenbankGrund.isEmpty())
        return {503, QStringLiteral("Datenbank antwortet nicht: %1").arg(datenbankGrund)};
    if (!z.Verbunden)
        return {503, QStringLiteral("Der Dienst hat keine Verbindung zur Datenbank; er verbindet sich neu")};
    // Asked before DienstLebt so that an overlong library call is named as the cause. Times are
    // cut to whole seconds: 125900 ms shows as 125.
    if (BibliothekUeberLimit(z, nowMs, bibliothekLimitMs))
        return {503, QStringLiteral("Die Berechnungsbibliothek antwortet seit %1 s nicht (Grenze %2 s)")
                         .arg((nowMs - z.BibliothekSeitMs) / 1000)
                         .arg(bibliothekLimitMs / 1000)};
    // LetzterSchrittMs is 0 until the first step; the text then says 0 s instead of the clock's
    // whole reading.
    if (!DienstLebt(z, nowMs, schrittLimitMs, bibliothekLimitMs))
        return {503, QStringLiteral("Die Warteschlange steht: seit %1 s kein Schritt")
                         .arg(z.LetzterSchrittMs > 0 ? (nowMs - z.LetzterSchrittMs) / 1000 : 0)};
    if (!z.Aktiv)
        return {200, z.Wartegrund.isEmpty()
                         ? QStringLiteral("Dienst bereit; er wartet als Ersatz und bucht nicht")
                         : QStringLiteral("Dienst bereit; er wartet als Ersatz und bucht nicht: %1").arg(z.Wartegrund)};
    return {200, QStringLiteral("Dienst bereit: Verbindung zur Datenbank offen, die Warteschlange wird abgearbeitet")};
}

namespace {
bool VonHier(const QHttpServerRequest &request)
{
    QHostAddress peer = request.remoteAddress();
    bool v4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&v4);  // "::ffff:127.0.0.1" of a dual-stack socket, too
    // The flag decides, not the number: 0 would also be the value of 0.0.0.0.
    if (v4)
        peer = QHostAddress(ipv4);
    return peer.isLoopback();
}

QHttpServerResponse Text(const QString &text, Status status)
{
    return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"), (text + u'\n').toUtf8(), status);
}
}  // namespace

// The handlers capture this, and leser is kept by reference, so it must outlive this object.
// m_server is declared last and therefore destroyed first, while the members its handlers use
// still exist.
TZTServiceHttp::TZTServiceHttp(std::function<TZTServiceZustand()> zustand, TZTKennzahlenLeser &leser,
                               qint64 schrittLimitMs, qint64 bibliothekLimitMs)
    : m_zustand(std::move(zustand)),
      m_leser(leser),
      m_schrittLimitMs(schrittLimitMs),
      m_bibliothekLimitMs(bibliothekLimitMs),
      m_server(std::make_unique<QHttpServer>())
{
    // What the service tells about itself stays on this machine, whatever address it listens on.
    m_server->route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [this](const QHttpServerRequest &r) {
        if (!VonHier(r))
            return QHttpServerResponse(Status::Forbidden);
        QString grund;
        // A failed read does not fail the scrape: MetricsText gets the empty optional along with
        // the state, and grund is dropped.
        const std::optional<TZTKennzahlen> k = m_leser.Lesen(&grund);
        return QHttpServerResponse(QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"),
                                   MetricsText(m_zustand(), SteadyClockMs(), k));
    });
    m_server->route(QStringLiteral("/health"), QHttpServerRequest::Method::Get, [this](const QHttpServerRequest &r) {
        if (!VonHier(r))
            return QHttpServerResponse(Status::Forbidden);
        QString grund;
        // Gesundheit takes an empty reason for an answering database, so a failed read without one
        // needs a text.
        if (!m_leser.Lesen(&grund) && grund.isEmpty())
            grund = QStringLiteral("keine Antwort");
        const TGesundheit g = Gesundheit(m_zustand(), grund, SteadyClockMs(), m_schrittLimitMs, m_bibliothekLimitMs);
        return Text(g.Text, g.Status == 200 ? Status::Ok : Status::ServiceUnavailable);
    });
    // The calendar feed is for any client: its token is the key.
    m_server->route(QStringLiteral("/kalender/<arg>"), QHttpServerRequest::Method::Get,
                    [this](const QString &datei, const QHttpServerRequest &r) {
                        // m_feed is looked at on each request, so it may be set after the routes
                        // are bound. ".ics" alone has size 4 and no token; "a.ics" passes "a" on.
                        if (!m_feed || !datei.endsWith(u".ics") || datei.size() <= 4)
                            return QHttpServerResponse(Status::NotFound);
                        const TKalenderFeedAntwort a = m_feed(datei.chopped(4), r.value("If-None-Match"));
                        if (a.Status == 304) {
                            QHttpServerResponse response(Status::NotModified);
                            response.setHeader("ETag", a.ETag);
                            return response;
                        }
                        // A database that did not answer is not a revoked token: the calendar
                        // program keeps what it has and asks again.
                        if (a.Status == 503)
                            return QHttpServerResponse(Status::ServiceUnavailable);
                        // Whatever else the feed reports reaches the client as a plain 404.
                        if (a.Status != 200)
                            return QHttpServerResponse(Status::NotFound);
                        QHttpServerResponse response(QByteArrayLiteral("text/calendar; charset=utf-8"), a.Body);
                        response.setHeader("ETag", a.ETag);
                        return response;
                    });
}

// Defined here because the header only forward-declares QHttpServer, and unique_ptr needs the
// complete type to delete it.
TZTServiceHttp::~TZTServiceHttp() = default;

// Without a listening port the list is empty and value(0) gives 0.
quint16 TZTServiceHttp::Port() { return m_server->serverPorts().value(0); }

bool TZTServiceHttp::Listen(const THttpAdresse &adresse, QString *fehler)
{
    // listen returns the bound port, or 0 on failure. fehler may be null and is left untouched on
    // success.
    if (m_server->listen(adresse.Adresse, adresse.Port) != 0)
        return true;
    if (fehler)
        *fehler = QStringLiteral("HTTP-Adresse %1:%2 nicht verfügbar (belegt oder nicht auf diesem Rechner)")
                      .arg(adresse.Adresse.toString())
                      .arg(adresse.Port);
    return false;
}
