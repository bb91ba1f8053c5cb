// A rejection or withdrawal when the server goes away in its middle, killed as a crashed server is:
// right after the calculation library removed the request's bookings, or right before it could.
// The request must be stored as decided with its bookings marked for removal, and the next leave
// window opened, by anyone, completes the removal.
#include "dataaccess/fberror.h"
#include "support/ownserver.h"

#include "antragcorefixture.h"

namespace {

class AntragAbsturzTest : public AntragCoreTest
{
protected:
    TestDatabase::Options DatabaseOptions() const override
    {
        TestDatabase::Options o;
        o.server = true;
        o.port = m_server->Port();
        return o;
    }
    void SetUp() override
    {
        STECH_SERVER_OR_SKIP();
        ASSERT_TRUE(m_server->Run("start")) << m_server->Output().toStdString();
        AntragCoreTest::SetUp();
    }
    void TearDown() override
    {
        core.reset();
        AntragCoreTest::TearDown();  // drops the database while its server runs
        m_server.reset();
    }

    void KillServer()
    {
        ASSERT_TRUE(m_server->Run("stop")) << m_server->Output().toStdString();
    }
    void StartServer()
    {
        ASSERT_TRUE(m_server->Run("start")) << m_server->Output().toStdString();
    }
    static int Marked(const QString &guid) { return Count("FROM ZT_ANTRAG_LOESCHEN WHERE A_GUID = :G", "G", guid); }

    std::unique_ptr<OwnServer> m_server = std::make_unique<OwnServer>();
};

TEST_F(AntragAbsturzTest, RemovalCutByTheServerIsCompletedByTheNextOpening)
{
    struct Case {
        const char *name;
        bool reject;        // else a withdrawal
        bool afterLibrary;  // the server goes once the library has removed the bookings, else before
    } cases[] = {
        {"rejection, server gone after the library", true, true},
        {"rejection, server gone before the library", true, false},
        {"withdrawal, server gone after the library", false, true},
    };
    for (const Case &c : cases) {
        beforeBooking = afterBooking = {};
        Open(2001);
        const QString guid = NewRequest(2);
        SubmitAnswering(mrYes);
        ASSERT_EQ(Bookings(guid), 2) << c.name;

        if (c.reject) {
            Open(2003);
            FocusLeaderRow(guid, kG2);
        } else {
            Open(2001);
            Focus(guid);
            msgs.Answer(mrYes);
        }
        msgs.Clear();
        const auto kill = [this](const QString &commands) {
            if (commands.startsWith("TYP=ID_Loeschen"))
                KillServer();
        };
        (c.afterLibrary ? afterBooking : beforeBooking) = kill;
        // The window's data layer then says that the server is away.
        EXPECT_THROW(c.reject ? core->Reject() : core->Withdraw(), EFBError) << c.name;
        for (const QString &text : msgs.Texts())
            EXPECT_TRUE(text == QString::fromUtf8(AntragText::ZurueckziehenFrage)
                        || text.startsWith("Die Buchungen des Antrags konnten noch nicht gelöscht werden. Das wird beim "
                                           "nächsten Öffnen eines Antragsfensters nachgeholt."))
                << c.name << ": " << text.toStdString();
        beforeBooking = afterBooking = {};
        core.reset();
        StartServer();

        // Stored as decided, the bookings gone or marked to go.
        EXPECT_EQ(Status(guid), c.reject ? 3 : 4) << c.name;
        if (c.reject)
            EXPECT_EQ(Value("SELECT STATUS FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G AND MG_GUID = :M", "STATUS", "G;M",
                            QVariantList{guid, kG2}),
                      "1")
                << c.name;
        else
            EXPECT_EQ(Decisions(guid), 0) << c.name;
        EXPECT_EQ(Bookings(guid), c.afterLibrary ? 0 : 2) << c.name;
        EXPECT_EQ(Marked(guid), 1) << c.name;

        // The next opening completes the removal: sends what is left, and the mark goes.
        sent.clear();
        msgs.Clear();
        Open(2002);
        EXPECT_EQ(Bookings(guid), 0) << c.name;
        EXPECT_EQ(Marked(guid), 0) << c.name;
        EXPECT_EQ(sent.size(), c.afterLibrary ? 0 : 1) << c.name << ": " << sent.join('\n').toStdString();
        EXPECT_TRUE(msgs.messages.empty()) << c.name << ": " << msgs.Texts().join('\n').toStdString();
    }
}

}  // namespace
