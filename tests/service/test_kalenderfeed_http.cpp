// A calendar program subscribed to a group's leave, as it polls the running service: the real
// ztservice process with its HTTP server, the feed's address with a valid, a revoked and an
// unknown token, and the conditional request of a program whose copy is current.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include "httpclient.h"
#include "leave/kalenderfeed.h"
#include "leave/kalendertoken.h"
#include "support/kalenderfixture.h"
#include "support/testdatabase.h"

namespace {

// Runs the service as a process of its own against a server database that the test fills directly,
// then plays the calendar program with HttpGet. The steps build on each other: the ETag of the
// first answer is what the conditional request sends back.
TEST(KalenderFeedHttp, SubscribedProgramGetsTheFeedOverHttp)
{
    STECH_SERVER_OR_SKIP();
    TestDatabase::Options o;
    o.server = true;
    TestDatabase db(o);
    kalenderfixture::Fill(db.Db());
    TKalenderTokens tokens(db.Db());
    // Both tokens belong to the same group, so the 404 further down can only come from the
    // revocation, not from a group without a feed.
    const QString token = tokens.Add(kalenderfixture::kLager, QDateTime::currentDateTime());
    const QString revoked = tokens.Add(kalenderfixture::kLager, QDateTime::currentDateTime());
    ASSERT_TRUE(tokens.Revoke(kalenderfixture::kLager, KalenderTokenKennung(revoked), QDateTime::currentDateTime()));

    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(QStringLiteral(STECH_BINARY_DIR "/bin/ztservice"), dir.filePath("ztservice")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(STECH_BINARY_DIR "/bin/ZTBerechnungFake.so"), dir.filePath("ZTBerechnung.so")));
    const quint16 port = FreePort();
    QProcess service;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ISC_USER", TestDatabase::ServerUser());
    env.insert("ISC_PASSWORD", TestDatabase::ServerPassword());
    env.insert("ZTB_FAKE_LOG", dir.filePath("calls.log"));
    service.setProcessEnvironment(env);
    // With both channels merged, readAll() in the failure messages shows the service's error
    // output too.
    service.setProcessChannelMode(QProcess::MergedChannels);
    service.start(dir.filePath("ztservice"), {"--http", QStringLiteral("127.0.0.1:%1").arg(port), db.Name()});
    ASSERT_TRUE(service.waitForStarted(5000));
    // Declared after service and dir, so it runs before they are destroyed; a failing ASSERT below
    // leaves no process behind.
    const auto ende = qScopeGuard([&] {
        service.kill();
        service.waitForFinished(5000);
    });
    QElapsedTimer waited;
    waited.start();
    // Until the service listens, the connection is refused and Status is 0. The loop ends on a 200
    // or after 30 s, and the check after it tells the two apart by the time.
    while (HttpGet("127.0.0.1", port, "/health", {}, 2000).Status != 200 && waited.elapsed() < 30000)
        QThread::msleep(100);
    ASSERT_LT(waited.elapsed(), 30000) << service.readAll().toStdString();

    const QByteArray path = "/kalender/" + token.toLatin1() + ".ics";
    const HttpAntwort ok = HttpGet("127.0.0.1", port, path);
    ASSERT_EQ(ok.Status, 200) << service.readAll().toStdString();
    EXPECT_EQ(ok.Header.value("content-type"), "text/calendar; charset=utf-8");
    // The tag must be computable from the body alone, so equal bytes keep an equal tag and a
    // changed feed gets a new one.
    EXPECT_EQ(ok.Header.value("etag"), KalenderETag(ok.Body));
    EXPECT_TRUE(ok.Body.startsWith("BEGIN:VCALENDAR\r\n"));
    EXPECT_EQ(ok.Body.count("BEGIN:VEVENT"), 5);
    EXPECT_TRUE(QString::fromUtf8(ok.Body).contains(QStringLiteral("SUMMARY:Roth\\, Eva \u2013 Urlaub")));

    // The tag goes back exactly as received, quotes included if it has any; the answer must repeat
    // it and carry no body.
    const HttpAntwort current = HttpGet("127.0.0.1", port, path, {{"If-None-Match", ok.Header.value("etag")}});
    EXPECT_EQ(current.Status, 304);
    EXPECT_EQ(current.Header.value("etag"), ok.Header.value("etag"));
    EXPECT_TRUE(current.Body.isEmpty());

    const HttpAntwort gone = HttpGet("127.0.0.1", port, "/kalender/" + revoked.toLatin1() + ".ics");
    // This token never went through tokens.Add. Comparing the two bodies makes sure that the
    // answer does not reveal that the other one was once valid.
    const HttpAntwort unknown = HttpGet("127.0.0.1", port, "/kalender/" + NeuesKalenderToken().toLatin1() + ".ics");
    EXPECT_EQ(gone.Status, 404);
    EXPECT_EQ(unknown.Status, 404);
    EXPECT_EQ(gone.Body, unknown.Body) << "a revoked token looks like any unknown one";
    EXPECT_FALSE(gone.Header.contains("etag"));
}

}  // namespace
