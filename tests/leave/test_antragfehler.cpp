// The leave core when the calculation library cannot do its part, made to fail for real: its
// login refused, a row it must write locked by another connection, a time type it does not know.
// Status, decision rows, reminders and bookings must agree afterwards, and the press can be
// repeated once the cause is gone.
#include <QFile>
#include <QProcess>

#include "dataaccess/fberror.h"
#include "leave/antragschreiben.h"

#include "antragcorefixture.h"

namespace {

class AntragFehlerTest : public AntragCoreTest
{
protected:
    // Through the server: a login can be refused there, and a second connection holds locks.
    TestDatabase::Options DatabaseOptions() const override
    {
        TestDatabase::Options o;
        o.server = true;
        return o;
    }
    void SetUp() override
    {
        STECH_SERVER_OR_SKIP();
        AntragCoreTest::SetUp();
    }

public:
    // An update of another connection, uncommitted while the holder lives: the library's own
    // write of those rows meets a lock conflict.
    std::shared_ptr<void> HoldLock(const QString &sql, const QString &names = {}, const QVariant &values = {})
    {
        auto connection = std::shared_ptr<TsDatabase>(db->NewConnection());
        connection->Connect();
        auto scope = std::make_shared<TsTransactionScope>(connection.get());
        EXPECT_GT(scope->Exec(sql, names, values), 0) << sql.toStdString();
        return std::shared_ptr<void>(nullptr, [connection, scope](void *) mutable {
            scope.reset();
            connection->Disconnect();
        });
    }

    // The library reads its credentials when it is loaded.
    std::shared_ptr<void> WrongPassword()
    {
        const QString ini = LibraryDir() + "/ZTBerechnung.ini";
        QFile f(ini);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Database]\r\nDBUserName=" + TestDatabase::ServerUser().toLatin1() + "\r\nDBPassword=falsch\r\n");
        f.close();
        berechnung.Unload();
        return std::shared_ptr<void>(nullptr, [this, ini](void *) {
            QFile::remove(ini);
            berechnung.Unload();
        });
    }

    // A leave account of 2001 for the year of day, so that booking a day of it updates the row.
    static void Account(TDateTime day)
    {
        Exec("INSERT INTO ZT_ZEITTYP (ZEITTYP, PERSONALNR, JAHR, VORJAHR, ANSPRUCH, VERFALLEN, TAGE, GEPLANT) "
             "VALUES (\"U\", 2001, :J, 0, 30, 0, 0, 0)",
             "J", YearOf(day));
    }

    // A created request of 2001 from today + von to today + bis.
    QString RequestOn(int von, int bis)
    {
        const QString guid = NewRequest(1);
        core->SetRequestField("VON", QVariant::fromValue(TDateTime(Date() + von)));
        core->SetRequestField("BIS", QVariant::fromValue(TDateTime(Date() + bis)));
        EXPECT_TRUE(core->Save());
        core->FocusChanged();
        return guid;
    }

    void SetZeitart(const QString &zeitart)
    {
        core->SetRequestField("ZEITART", zeitart);
        ASSERT_TRUE(core->Save());
    }

    int Messages() { return Count("FROM ZT_NACHRICHTEN"); }
};

TEST_F(AntragFehlerTest, SubmitTheLibraryCannotBookChangesNothingAndCanBeRepeated)
{
    Account(Date() + 1);
    struct Case {
        const char *name;
        std::function<std::shared_ptr<void>(AntragFehlerTest &, const QString &guid)> fail;
        const char *reason;  // part of the library's reason the message must carry
    } cases[] = {
        {"login refused", [](AntragFehlerTest &t, const QString &) { return t.WrongPassword(); }, "password"},
        {"account locked",
         [](AntragFehlerTest &t, const QString &) {
             return t.HoldLock("UPDATE ZT_ZEITTYP SET ANSPRUCH = ANSPRUCH WHERE PERSONALNR = 2001");
         },
         "lock"},
        {"unknown time type",
         [](AntragFehlerTest &t, const QString &) {
             t.SetZeitart("X");
             return std::shared_ptr<void>(nullptr, [&t](void *) { t.SetZeitart("U"); });
         },
         "Zeitart \"X\" ist nicht bekannt"},
    };
    Open(2001);
    int first = 1;
    for (const Case &c : cases) {
        const QString guid = RequestOn(first, first + 1);
        first += 3;
        {
            auto cause = c.fail(*this, guid);
            msgs.Clear();
            SubmitAnswering(mrYes);
            ASSERT_FALSE(msgs.messages.empty()) << c.name;
            EXPECT_EQ(msgs.Last().kind, "!") << c.name;
            EXPECT_TRUE(msgs.Last().text.startsWith("Die Buchungen des Antrags konnten nicht angelegt werden. Der "
                                                    "Antrag bleibt unverändert.\r\nGrund: "))
                << c.name << ": " << msgs.Last().text.toStdString();
            EXPECT_TRUE(msgs.Last().text.contains(c.reason, Qt::CaseInsensitive))
                << c.name << ": " << msgs.Last().text.toStdString();
            EXPECT_EQ(Status(guid), 0) << c.name;
            EXPECT_EQ(Decisions(guid), 0) << c.name;
            EXPECT_EQ(Bookings(guid), 0) << c.name;
            EXPECT_EQ(Messages(), first == 4 ? 0 : 3) << c.name;  // the leaders were told of an earlier one only
            EXPECT_TRUE(core->Buttons().abgeben) << c.name;
        }
        // The cause gone, the same press books the request.
        msgs.Clear();
        SubmitAnswering(mrYes);
        EXPECT_EQ(msgs.messages.size(), 1u) << c.name << ": " << msgs.Texts().join('\n').toStdString();
        EXPECT_EQ(Status(guid), 1) << c.name;
        EXPECT_EQ(Decisions(guid), 2) << c.name;
        EXPECT_EQ(Bookings(guid), 2) << c.name;
        EXPECT_EQ(Messages(), 3) << c.name;
    }
}

TEST_F(AntragFehlerTest, LastDayRefusedTakesBackTheFirst)
{
    // A request over the turn of the year: the first day books into this year's account, the last
    // into next year's, which another connection holds.
    const TDateTime tomorrow = Date() + 1;
    int year = YearOf(tomorrow);
    if (double(EncodeDate(year, 12, 31)) < double(tomorrow))
        ++year;
    const TDateTime silvester = EncodeDate(year, 12, 31), neujahr = EncodeDate(year + 1, 1, 1);
    for (TDateTime day : {silvester, neujahr}) {
        Exec("UPDATE OR INSERT INTO ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) VALUES (2001, :D, "
             "\"7B000000-0000-4000-8000-000000000001\") MATCHING (PERSONALNR, DATUM)",
             "D", QVariant::fromValue(day));
        Account(day);
    }
    Open(2001);
    const int von = int(double(silvester) - double(Date()));
    const QString guid = RequestOn(von, von + 1);
    {
        auto lock = HoldLock("UPDATE ZT_ZEITTYP SET ANSPRUCH = ANSPRUCH WHERE PERSONALNR = 2001 AND JAHR = :J", "J",
                             year + 1);
        SubmitAnswering(mrYes);
        ASSERT_EQ(sent.size(), 3) << sent.join('\n').toStdString();  // first day, last day, the take-back
        EXPECT_TRUE(sent[2].startsWith("TYP=ID_Loeschen|Personalnr=2001|ID="));
        EXPECT_TRUE(sent[2].endsWith("|DATUM=" + DateToStr(silvester) + "\r\n"));
        EXPECT_TRUE(msgs.Last().text.startsWith("Die Buchungen des Antrags konnten nicht angelegt werden."))
            << msgs.Last().text.toStdString();
        EXPECT_EQ(Status(guid), 0);
        EXPECT_EQ(Bookings(guid), 0);
        EXPECT_EQ(Decisions(guid), 0);
        EXPECT_EQ(Count("FROM ZT_NACHRICHTEN"), 0);
        EXPECT_EQ(ToInt(Value("SELECT GEPLANT FROM ZT_ZEITTYP WHERE PERSONALNR = 2001 AND JAHR = :J", "GEPLANT", "J",
                              year)),
                  0);
    }
    SubmitAnswering(mrYes);
    EXPECT_EQ(Status(guid), 1);
    EXPECT_EQ(Bookings(guid), 2);
}

TEST_F(AntragFehlerTest, ReminderHeldElsewhereTakesBackTheBookingsAndCanBeRepeated)
{
    // The leader's reminder row is held by another connection for longer than a submission waits
    // for it: the reminders cannot be written after the library has booked.
    Exec("INSERT INTO ZT_NACHRICHTEN (GUID, PERSONALNR, NACHRICHT, ERINNERN, TYP) VALUES (:G, 2002, \"x\", \"0\", 1)",
         "G", TsCustomTable::NewGuid());
    Open(2001);
    const QString guid = NewRequest(2);
    {
        auto lock = HoldLock("UPDATE ZT_NACHRICHTEN SET ERINNERN = \"0\" WHERE PERSONALNR = 2002");
        msgs.Clear();
        SubmitAnswering(mrYes);
        EXPECT_EQ(msgs.Texts(), QStringList({QString::fromUtf8(AntragText::AbgebenFrage),
                                             "Ein anderer Antrag wird gerade abgegeben. Bitte gleich noch einmal."}));
        ASSERT_EQ(sent.size(), 3) << sent.join('\n').toStdString();  // two days, then both taken back
        EXPECT_EQ(sent[2].count("TYP=ID_Loeschen|Personalnr=2001|ID="), 2) << sent[2].toStdString();
        EXPECT_EQ(Status(guid), 0);
        EXPECT_EQ(Decisions(guid), 0);
        EXPECT_EQ(Bookings(guid), 0);
        EXPECT_EQ(Count("FROM ZT_NACHRICHTEN"), 1);
        EXPECT_TRUE(core->Buttons().abgeben);
    }
    msgs.Clear();
    SubmitAnswering(mrYes);
    EXPECT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(Status(guid), 1);
    EXPECT_EQ(Decisions(guid), 2);
    EXPECT_EQ(Bookings(guid), 2);
    EXPECT_EQ(Value("SELECT ERINNERN FROM ZT_NACHRICHTEN WHERE PERSONALNR = 2002", "ERINNERN"), "1");
}

TEST_F(AntragFehlerTest, BookingsThatCannotBeDeletedKeepTheRequestAsItWas)
{
    // An installation without the table of bookings still to be removed: the change waits for them.
    Exec("DROP TABLE ZT_ANTRAG_LOESCHEN");
    Open(2001);
    const QString rejected = NewRequest(2);
    SubmitAnswering(mrYes);
    const QString withdrawn = RequestOn(4, 5);
    SubmitAnswering(mrYes);
    ASSERT_EQ(Status(rejected), 1);
    ASSERT_EQ(Status(withdrawn), 1);
    Exec("UPDATE ZT_NACHRICHTEN SET ERINNERN = \"0\"");
    auto lockBookings = [this](const QString &guid) {
        return HoldLock("UPDATE ZT_BUCHUNG SET TEXT = TEXT WHERE ANTRAG = :G", "G", guid);
    };

    // Rejection: the group's decision stays open while the bookings stay.
    Open(2003);
    FocusLeaderRow(rejected, kG2);
    {
        auto lock = lockBookings(rejected);
        msgs.Clear();
        core->Reject();
        ASSERT_EQ(msgs.messages.size(), 1u);
        EXPECT_TRUE(msgs.Last().text.startsWith("Die Buchungen des Antrags konnten nicht gelöscht werden. Der Antrag "
                                                "bleibt unverändert.\r\nGrund: "))
            << msgs.Last().text.toStdString();
        EXPECT_EQ(Status(rejected), 1);
        EXPECT_EQ(Value("SELECT STATUS FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G AND MG_GUID = :M", "STATUS", "G;M",
                        QVariantList{rejected, kG2}),
                  "");
        EXPECT_EQ(Bookings(rejected), 2);
        EXPECT_TRUE(core->Buttons().genehmigen);
    }
    msgs.Clear();
    core->Reject();
    EXPECT_EQ(Status(rejected), 3) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(Bookings(rejected), 0);

    // Withdrawal: decisions, status and reminders wait for the bookings.
    Open(2001);
    Focus(withdrawn);
    {
        auto lock = lockBookings(withdrawn);
        msgs.Clear();
        msgs.Answer(mrYes);
        core->Withdraw();
        ASSERT_EQ(msgs.messages.size(), 2u);
        EXPECT_TRUE(msgs.Last().text.startsWith("Die Buchungen des Antrags konnten nicht gelöscht werden."));
        EXPECT_EQ(Status(withdrawn), 1);
        EXPECT_EQ(Decisions(withdrawn), 2);
        EXPECT_EQ(Bookings(withdrawn), 2);
        EXPECT_EQ(Count("FROM ZT_NACHRICHTEN WHERE ERINNERN = \"1\""), 0);
    }
    msgs.Answer(mrYes);
    core->Withdraw();
    EXPECT_EQ(Status(withdrawn), 4);
    EXPECT_EQ(Decisions(withdrawn), 0);
    EXPECT_EQ(Bookings(withdrawn), 0);
}

TEST_F(AntragFehlerTest, BookingsThatCannotBeDeletedGoAtTheNextOpening)
{
    Open(2001);
    const QString rejected = NewRequest(2);
    SubmitAnswering(mrYes);
    const QString withdrawn = RequestOn(4, 5);
    SubmitAnswering(mrYes);
    ASSERT_EQ(Status(rejected), 1);
    ASSERT_EQ(Status(withdrawn), 1);
    auto lockBookings = [this](const QString &guid) {
        return HoldLock("UPDATE ZT_BUCHUNG SET TEXT = TEXT WHERE ANTRAG = :G", "G", guid);
    };
    const auto marked = [](const QString &guid) { return Count("FROM ZT_ANTRAG_LOESCHEN WHERE A_GUID = :G", "G", guid); };
    const QString later = "Die Buchungen des Antrags konnten noch nicht gelöscht werden. Das wird beim nächsten Öffnen "
                          "eines Antragsfensters nachgeholt.\r\nGrund: ";

    // The rejection is stored at once; its bookings wait, marked, while another connection holds them.
    Open(2003);
    FocusLeaderRow(rejected, kG2);
    {
        auto lock = lockBookings(rejected);
        msgs.Clear();
        core->Reject();
        ASSERT_EQ(msgs.messages.size(), 1u);
        EXPECT_TRUE(msgs.Last().text.startsWith(later)) << msgs.Last().text.toStdString();
        EXPECT_EQ(Status(rejected), 3);
        EXPECT_EQ(Value("SELECT STATUS FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G AND MG_GUID = :M", "STATUS", "G;M",
                        QVariantList{rejected, kG2}),
                  "1");
        EXPECT_EQ(Bookings(rejected), 2);
        EXPECT_EQ(marked(rejected), 1);
        EXPECT_FALSE(core->Buttons().genehmigen);
    }
    // The next window opened, by anyone, removes them.
    sent.clear();
    Open(2009);
    EXPECT_EQ(Bookings(rejected), 0);
    EXPECT_EQ(marked(rejected), 0);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].count("TYP=ID_Loeschen|Personalnr=2001|ID="), 2);

    // The withdrawal likewise; submitting it again waits until its old bookings are gone.
    Open(2001);
    Focus(withdrawn);
    {
        auto lock = lockBookings(withdrawn);
        msgs.Clear();
        msgs.Answer(mrYes);
        core->Withdraw();
        ASSERT_EQ(msgs.messages.size(), 2u);
        EXPECT_TRUE(msgs.Last().text.startsWith(later)) << msgs.Last().text.toStdString();
        EXPECT_EQ(Status(withdrawn), 4);
        EXPECT_EQ(Decisions(withdrawn), 0);
        EXPECT_EQ(Bookings(withdrawn), 2);
        EXPECT_EQ(marked(withdrawn), 1);
        sent.clear();
        msgs.Clear();
        SubmitAnswering(mrYes);
        EXPECT_EQ(msgs.Texts().last(), QString::fromUtf8(AntragText::AbbauAusstehend));
        EXPECT_EQ(Status(withdrawn), 4);
        EXPECT_EQ(sent.size(), 1);  // only the removal that failed again
    }
    sent.clear();
    SubmitAnswering(mrYes);
    EXPECT_EQ(Status(withdrawn), 1);
    EXPECT_EQ(marked(withdrawn), 0);
    ASSERT_EQ(sent.size(), 3) << sent.join('\n').toStdString();  // the old bookings removed, then two booked anew
    EXPECT_TRUE(sent[0].startsWith("TYP=ID_Loeschen"));
    EXPECT_EQ(Bookings(withdrawn), 2);
    EXPECT_EQ(Decisions(withdrawn), 2);
}

// Another workstation's submission (tests/leave/driver), started and told when to submit.
class Workstation
{
public:
    Workstation(const QString &database, int pnr, const QString &guid)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ISC_USER", TestDatabase::ServerUser());
        env.insert("ISC_PASSWORD", TestDatabase::ServerPassword());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(STECH_BINARY_DIR "/bin/antrag_abgeben",
                        {database, QString::number(pnr), guid, STECH_BINARY_DIR "/bin"});
    }
    ~Workstation()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Waits until its window shows the request.
    bool Ready()
    {
        while (!m_output.contains("bereit\n")) {
            if (!m_process.waitForReadyRead(30000))
                return false;
            m_output += m_process.readAll();
        }
        return true;
    }
    void Submit()
    {
        m_process.write("\n");
        m_process.waitForBytesWritten(5000);
    }
    QString Output() const { return QString::fromUtf8(m_output); }
    // What it printed until it ended.
    QStringList Finish()
    {
        m_process.waitForFinished(30000);
        m_output += m_process.readAll();
        return QString::fromUtf8(m_output).split('\n', Qt::SkipEmptyParts);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

TEST_F(AntragFehlerTest, ConcurrentSubmissionsKeepOneReminderPerLeader)
{
    // 2001 (groups G1 and G2) and 2005 (G1) submit at the same moment on two workstations: both
    // remind the leader 2002 and the deputy 2004 of G1, who have no reminder yet, or one already.
    const QString conflict = "Ein anderer Antrag wird gerade abgegeben. Bitte gleich noch einmal.";
    int day = 1;
    for (const bool reminded : {false, true, false, true}) {
        Exec("DELETE FROM ZT_NACHRICHTEN");
        if (reminded) {
            for (int leader : {2002, 2003, 2004})
                Exec("INSERT INTO ZT_NACHRICHTEN (GUID, PERSONALNR, NACHRICHT, ERINNERN, TYP) VALUES (:G, :P, "
                     "\"Neue Anträge vorhanden\", \"0\", 1)",
                     "G;P", QVariantList{TsCustomTable::NewGuid(), leader});
        }
        const QString requests[] = {StoredRequest(0, day, day + 1, 0, 0, 2001), StoredRequest(0, day, day + 1, 0, 0, 2005)};
        day += 3;
        Workstation first(db->Name(), 2001, requests[0]), second(db->Name(), 2005, requests[1]);
        ASSERT_TRUE(first.Ready()) << first.Output().toStdString();
        ASSERT_TRUE(second.Ready()) << second.Output().toStdString();
        first.Submit();
        second.Submit();
        const QStringList said[] = {first.Finish(), second.Finish()};
        int submitted = 0;
        for (int i = 0; i < 2; ++i) {
            const QString name = QStringLiteral("%1 %2").arg(i == 0 ? "2001" : "2005", reminded ? "reminded" : "new");
            EXPECT_EQ(said[i].last(), "fertig") << name.toStdString() << ": " << said[i].join('\n').toStdString();
            // What the window may say: that the other one holds what it needs, in German.
            for (const QString &line : said[i]) {
                if (line.startsWith("MSG "))
                    EXPECT_EQ(line, "MSG !|" + conflict) << name.toStdString();
                else
                    EXPECT_TRUE(line == "bereit" || line == "fertig") << name.toStdString() << ": " << line.toStdString();
            }
            const int status = Status(requests[i]);
            if (status == 1)
                ++submitted;
            else
                EXPECT_TRUE(said[i].contains("MSG !|" + conflict)) << name.toStdString();
            EXPECT_EQ(Bookings(requests[i]), status == 1 ? 2 : 0) << name.toStdString();
        }
        EXPECT_GE(submitted, 1);
        for (int leader : {2002, 2004}) {
            EXPECT_EQ(Count("FROM ZT_NACHRICHTEN WHERE PERSONALNR = :P AND TYP = 1", "P", leader), 1)
                << leader << (reminded ? " reminded" : " new");
            EXPECT_EQ(Value("SELECT ERINNERN FROM ZT_NACHRICHTEN WHERE PERSONALNR = :P AND TYP = 1", "ERINNERN", "P",
                            leader),
                      "1")
                << leader;
        }
        EXPECT_LE(Count("FROM ZT_NACHRICHTEN WHERE PERSONALNR = 2003 AND TYP = 1"), 1);
    }
}

TEST_F(AntragFehlerTest, CommitLostWithTheConnectionIsJudgedByWhatIsStored)
{
    // A commit that meets a dead connection may or may not have gone through: what decides is the
    // stored state, read again on a new connection.
    const QString guid = StoredRequest(0, 1, 1);
    struct Case {
        const char *name;
        bool storedMeanwhile;  // the change is there all the same
        TCommitOutcome outcome;
    } cases[] = {{"stored", true, TCommitOutcome::Committed}, {"not stored", false, TCommitOutcome::NotCommitted}};
    for (const Case &c : cases) {
        Exec("UPDATE ZT_ANTRAG SET TEXT = \"\" WHERE GUID = :G", "G", guid);
        std::unique_ptr<TsDatabase> other = db->NewConnection();
        other->Connect();
        TsTransactionScope scope(other.get());
        scope.Exec("UPDATE ZT_ANTRAG SET TEXT = \"neu\" WHERE GUID = :G", "G", guid);
        const QString attachment = Value("SELECT CURRENT_CONNECTION AS C FROM RDB$DATABASE", "C");
        const QString theirs = TsTransactionScope(other.get()).Row("SELECT CURRENT_CONNECTION AS C FROM RDB$DATABASE")
                                   .value("C").toString();
        ASSERT_NE(attachment, theirs);
        Exec("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + theirs);
        if (c.storedMeanwhile)
            Exec("UPDATE ZT_ANTRAG SET TEXT = \"neu\" WHERE GUID = :G", "G", guid);
        QString reason;
        const TCommitOutcome outcome = CommitResolved(
            scope,
            [&](TsTransactionScope &check) {
                return check.Row("SELECT TEXT FROM ZT_ANTRAG WHERE GUID = :G", "G", guid).value("TEXT").toString() == "neu";
            },
            &reason);
        EXPECT_EQ(int(outcome), int(c.outcome)) << c.name;
        EXPECT_EQ(reason, "Keine Verbindung zur Datenbank.") << c.name;
        other->Disconnect();
    }
}

}  // namespace
