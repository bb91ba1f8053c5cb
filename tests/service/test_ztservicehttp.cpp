// The service's HTTP server in this process, on a real database: who may ask what, and the
// calendar feed's answers as a calendar client sees them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <thread>

#include "httpclient.h"
#include "support/testdatabase.h"
#include "ztkennzahlen.h"
#include "ztservicehttp.h"

namespace {

// The server answers on this thread's event loop; the client asks from another.
HttpAntwort Ask(const QString &host, quint16 port, const QByteArray &path,
                const QList<QPair<QByteArray, QByteArray>> &headers = {})
{
    // Written by the client thread and read here only after the join, so it needs no lock; the
    // flag alone is atomic because both threads touch it while running.
    HttpAntwort answer;
    std::atomic<bool> done = false;
    std::thread client([&] {
        answer = HttpGet(host, port, path, headers);
        done = true;
    });
    // The server lives on this thread, so blocking here instead of turning the event loop would
    // leave the request unanswered and the client waiting. The loop has no limit of its own: it
    // ends when HttpGet returns.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Needed even though done is set: destroying a std::thread that is still joinable ends the
    // process.
    client.join();
    return answer;
}

class ServiceHttpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        STECH_SERVER_OR_SKIP();
        TestDatabase::Options o;
        o.server = true;
        m_db = std::make_unique<TestDatabase>(o);
        TZTServiceOptions options;
        options.Database = m_db->Name();
        m_reader = std::make_unique<TZTKennzahlenLeser>(options, 3000);
        m_state.Verbunden = true;
        // The lambda hands out a copy of m_state at each call, so a test can change the state
        // after the server has started.
        m_http = std::make_unique<TZTServiceHttp>([this] { return m_state; }, *m_reader, 60000, 600000);
        QString error;
        // Port 0 lets the system pick a free one, read back below. Listening on every IPv4 address
        // lets the tests come in through loopback and through the machine's own address.
        ASSERT_TRUE(m_http->Listen({QHostAddress::AnyIPv4, 0}, &error)) << error.toStdString();
        m_port = m_http->Port();
    }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TZTKennzahlenLeser> m_reader;
    TZTServiceZustand m_state;
    // Declared after the reader and the state it refers to, so it is destroyed before them.
    std::unique_ptr<TZTServiceHttp> m_http;
    quint16 m_port = 0;
};

TEST_F(ServiceHttpTest, FiguresForThisMachineOnlyAndNothingElse)
{
    m_state.LetzterSchrittMs = 0;  // not stepped: /health says so, whoever else is fine
    const QString local = QStringLiteral("127.0.0.1");
    HttpAntwort a = Ask(local, m_port, "/metrics");
    EXPECT_EQ(a.Status, 200);
    // The newlines on both sides pin a whole line: a value such as 0.5 or a longer name ending
    // alike would not match.
    EXPECT_TRUE(a.Body.contains("\nstechkonsole_queue_length 0\n")) << a.Body.toStdString();
    EXPECT_TRUE(a.Header.value("content-type").startsWith("text/plain; version=0.0.4")) << a.Header.value("content-type").toStdString();
    a = Ask(local, m_port, "/health");
    EXPECT_EQ(a.Status, 503);
    EXPECT_TRUE(a.Body.contains("Die Warteschlange steht")) << a.Body.toStdString();
    EXPECT_EQ(Ask(local, m_port, "/").Status, 404);
    EXPECT_EQ(Ask(local, m_port, "/metrics/x").Status, 404);
    EXPECT_EQ(Ask(local, m_port, "/kalender/abc.ics").Status, 404);  // no feed

    // A connection to the machine's own outside address also carries that address as its source,
    // so the server sees a peer that is not loopback.
    const QString remote = NonLoopbackAddress();
    if (remote.isEmpty())
        GTEST_SKIP() << "this machine has no address but loopback: a client from elsewhere cannot be played";
    for (const QByteArray &path : {QByteArray("/metrics"), QByteArray("/health")}) {
        SCOPED_TRACE(path.toStdString());
        a = Ask(remote, m_port, path);
        // The state is still the one that gives 503 locally; a remote client gets 403 and no text,
        // so it learns nothing of it.
        EXPECT_EQ(a.Status, 403);
        EXPECT_TRUE(a.Body.isEmpty()) << a.Body.toStdString();
    }
}

TEST_F(ServiceHttpTest, CalendarFeedForAnyClientWithItsTagAndNotModified)
{
    // Filled by the feed callback, which runs inside Ask's event loop on this thread, hence no
    // lock.
    QStringList asked;
    m_http->SetKalenderFeed([&asked](const QString &token, const QByteArray &ifNoneMatch) {
        // Without the header the entry ends in a bare space, "t0k3n "; with it, the tag follows,
        // quotes included.
        asked << token + u' ' + QString::fromLatin1(ifNoneMatch);
        TKalenderFeedAntwort a;
        if (token == u"haengt") {
            a.Status = 503;  // the database did not answer in time
            return a;
        }
        // An unknown token returns the answer as constructed, which the client must see as 404.
        if (token != u"t0k3n")
            return a;
        a.ETag = "\"v7\"";
        a.Status = ifNoneMatch == a.ETag ? 304 : 200;
        if (a.Status == 200)
            a.Body = "BEGIN:VCALENDAR\r\nSUMMARY:Urlaub M\xc3\xbcller\r\nEND:VCALENDAR\r\n";
        return a;
    });
    const QString remote = NonLoopbackAddress();
    for (const QString &host : {QStringLiteral("127.0.0.1"), remote}) {
        if (host.isEmpty())
            continue;  // no address but loopback: the local client alone
        SCOPED_TRACE(host.toStdString());
        // Each host must produce the same list from the start.
        asked.clear();
        HttpAntwort a = Ask(host, m_port, "/kalender/t0k3n.ics");
        EXPECT_EQ(a.Status, 200);
        EXPECT_EQ(a.Header.value("content-type"), "text/calendar; charset=utf-8");
        EXPECT_EQ(a.Header.value("etag"), "\"v7\"");
        EXPECT_EQ(a.Body, "BEGIN:VCALENDAR\r\nSUMMARY:Urlaub M\xc3\xbcller\r\nEND:VCALENDAR\r\n");

        a = Ask(host, m_port, "/kalender/t0k3n.ics", {{"If-None-Match", "\"v7\""}});
        EXPECT_EQ(a.Status, 304);
        EXPECT_EQ(a.Header.value("etag"), "\"v7\"");
        EXPECT_TRUE(a.Body.isEmpty());

        a = Ask(host, m_port, "/kalender/anders.ics");
        EXPECT_EQ(a.Status, 404);
        EXPECT_TRUE(a.Body.isEmpty()) << a.Body.toStdString();
        // A calendar program keeps its copy on 503 and asks again; a 404 would read as "gone".
        EXPECT_EQ(Ask(host, m_port, "/kalender/haengt.ics").Status, 503);
        EXPECT_EQ(Ask(host, m_port, "/kalender/t0k3n").Status, 404);
        EXPECT_EQ(Ask(host, m_port, "/kalender/.ics").Status, 404);
        // Six requests but four entries: the path without .ics and the one with an empty token are
        // turned away before the feed is asked.
        EXPECT_EQ(asked, QStringList({"t0k3n ", "t0k3n \"v7\"", "anders ", "haengt "}));
    }
}

}  // namespace
