// The calendar feed's answer to a token, as a calendar program polling the address gets it: the
// group's approved leave for a valid token, one and the same 404 for an unknown or revoked one,
// 304 while the program's copy is current, and an answer in time when the server hangs.
#include <QDateTime>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <csignal>
#include <gtest/gtest.h>

#include "dataaccess/tstransactionscope.h"
#include "leave/kalenderexport.h"
#include "leave/kalenderfeed.h"
#include "leave/kalendertoken.h"
#include "support/kalenderfixture.h"
#include "support/ownserver.h"
#include "support/testdatabase.h"

namespace {

void SetStatus(TsDatabase &db, const char *guid, int status)
{
    TsTransactionScope scope(&db);
    scope.Exec("UPDATE ZT_ANTRAG SET STATUS = :S WHERE GUID = :G", "S;G", QVariantList{status, guid});
    scope.Commit();
}

class KalenderFeedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kalenderfixture::Fill(db.Db());
        token = TKalenderTokens(db.Db()).Add(kalenderfixture::kLager, QDateTime::currentDateTime());
    }

    TKalenderFeedAntwort Get(const QString &t, const QByteArray &ifNoneMatch = {})
    {
        return TKalenderFeedQuelle({db.Name(), {}, {}, 10000})(t, ifNoneMatch);
    }

    TestDatabase db;
    QString token;
};

TEST_F(KalenderFeedTest, ValidTokenGetsTheGroupsApprovedLeave)
{
    const TKalenderFeedAntwort a = Get(token);
    ASSERT_EQ(a.Status, 200);
    EXPECT_EQ(a.ETag, KalenderETag(a.Body));
    EXPECT_TRUE(a.ETag.startsWith('"') && a.ETag.endsWith('"') && !a.ETag.startsWith("W/")) << a.ETag.toStdString();
    const QString body = QString::fromUtf8(a.Body);
    EXPECT_TRUE(body.startsWith("BEGIN:VCALENDAR\r\n"));
    EXPECT_EQ(body.count("BEGIN:VEVENT"), 5);
    EXPECT_TRUE(body.contains(QStringLiteral("SUMMARY:Roth\\, Eva \u2013 Urlaub (halber Tag\\, Schichtanfang)")));
    EXPECT_FALSE(body.contains("TENTATIVE")) << "the feed has approved leave only";
    EXPECT_FALSE(body.contains("Schulz")) << "another group's member";
    // The same data, the same bytes: a program's copy stays valid.
    EXPECT_EQ(Get(token).Body, a.Body);
}

TEST_F(KalenderFeedTest, UnknownAndRevokedTokensGetTheSameNotFound)
{
    TKalenderTokens tokens(db.Db());
    const QString revoked = tokens.Add(kalenderfixture::kLager, QDateTime::currentDateTime());
    ASSERT_TRUE(tokens.Revoke(kalenderfixture::kLager, KalenderTokenKennung(revoked), QDateTime::currentDateTime()));
    ASSERT_EQ(Get(token).Status, 200) << "another token of the group stays valid";
    for (const QString &t : {revoked, NeuesKalenderToken(), QString(), QStringLiteral("../../etc/passwd"),
                             token.left(token.size() - 1), QStringLiteral("%1' OR '1'='1").arg(token)}) {
        const TKalenderFeedAntwort a = Get(t);
        EXPECT_EQ(a.Status, 404) << t.toStdString();
        EXPECT_TRUE(a.ETag.isEmpty()) << t.toStdString();
        EXPECT_TRUE(a.Body.isEmpty()) << t.toStdString();
    }
}

TEST_F(KalenderFeedTest, CurrentCopyGetsNotModified)
{
    const QByteArray etag = Get(token).ETag;
    ASSERT_FALSE(etag.isEmpty());
    struct Case {
        QByteArray header;
        int status;
    } cases[] = {
        {etag, 304},
        {"\"0123\", " + etag, 304},
        {"\"0123\"," + etag + ",\"4567\"", 304},
        {"W/" + etag, 304},
        {"*", 304},
        {"\"0123\"", 200},
        {etag.mid(1, etag.size() - 2), 200},  // unquoted is another tag
        {"", 200},
    };
    for (const Case &c : cases) {
        const TKalenderFeedAntwort a = Get(token, c.header);
        EXPECT_EQ(a.Status, c.status) << c.header.toStdString();
        EXPECT_EQ(a.ETag, etag) << c.header.toStdString();
        EXPECT_EQ(a.Body.isEmpty(), c.status == 304) << c.header.toStdString();
    }
    // Unknown tokens learn nothing from a star.
    EXPECT_EQ(Get(NeuesKalenderToken(), "*").Status, 404);
}

TEST_F(KalenderFeedTest, WithdrawnRequestLeavesTheNextAnswer)
{
    const TKalenderFeedAntwort before = Get(token);
    ASSERT_TRUE(before.Body.contains(kalenderfixture::kLangerName));
    SetStatus(db.Db(), kalenderfixture::kLangerName, 4);
    const TKalenderFeedAntwort after = Get(token, before.ETag);
    ASSERT_EQ(after.Status, 200) << "the program's copy is stale";
    EXPECT_NE(after.ETag, before.ETag);
    EXPECT_FALSE(after.Body.contains(kalenderfixture::kLangerName));
    EXPECT_TRUE(after.Body.contains(kalenderfixture::kHalberAnfang));
}

// An installation whose database has not been upgraded has no tokens: every token is unknown.
TEST(KalenderFeed, DatabaseWithoutTheTokenTableKnowsNoToken)
{
    TestDatabase::Options o;
    o.scripts = false;
    TestDatabase db(o);
    EXPECT_EQ(TKalenderFeedQuelle({db.Name(), {}, {}, 10000})(NeuesKalenderToken(), {}).Status, 404);
}

// A server that hangs (SIGSTOP) must not hold the HTTP server's thread: the answer comes at the
// deadline, as 503.
TEST(KalenderFeedServer, HungServerGetsAnAnswerInTime)
{
    STECH_SERVER_OR_SKIP();
    OwnServer server;
    ASSERT_TRUE(server.Run("start")) << server.Output().toStdString();
    auto db = std::make_unique<TestDatabase>(server.DatabaseOptions());
    kalenderfixture::Fill(db->Db());
    const QString token = TKalenderTokens(db->Db()).Add(kalenderfixture::kLager, QDateTime::currentDateTime());
    const TKalenderFeedQuelle feed({db->Name(), TestDatabase::ServerUser(), TestDatabase::ServerPassword(), 2000});
    ASSERT_EQ(feed(token, {}).Status, 200);

    const pid_t pid = server.Pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    QElapsedTimer waited;
    waited.start();
    const TKalenderFeedAntwort a = feed(token, {});
    EXPECT_LT(waited.elapsed(), 15000);
    EXPECT_EQ(a.Status, 503);
    EXPECT_TRUE(a.Body.isEmpty());
    ::kill(pid, SIGCONT);
    EXPECT_EQ(feed(token, {}).Status, 200) << "back once the server is";
}

}  // namespace
