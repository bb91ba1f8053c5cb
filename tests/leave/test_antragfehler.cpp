// The leave core when the calculation library cannot do its part, made to fail for real: its
// login refused, a row it must write locked by another connection, a time type it does not know.
// Status, decision rows, reminders and bookings must agree afterwards, and the press can be
// repeated once the cause is gone.
#include <QFile>

#include "dataaccess/fberror.h"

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

TEST_F(AntragFehlerTest, DatabasePartFailingSendsNoBookingAndCanBeRepeated)
{
    // The leader's reminder row is held by another connection: the reminders cannot be written.
    Exec("INSERT INTO ZT_NACHRICHTEN (GUID, PERSONALNR, NACHRICHT, ERINNERN, TYP) VALUES (:G, 2002, \"x\", \"0\", 1)",
         "G", TsCustomTable::NewGuid());
    Open(2001);
    const QString guid = NewRequest(2);
    {
        auto lock = HoldLock("UPDATE ZT_NACHRICHTEN SET ERINNERN = \"0\" WHERE PERSONALNR = 2002");
        msgs.Answer(mrYes);
        EXPECT_THROW(core->Submit(), EFBError);  // the window's error handler shows it
        EXPECT_TRUE(sent.isEmpty()) << sent.join('\n').toStdString();
        EXPECT_EQ(Status(guid), 0);
        EXPECT_EQ(Decisions(guid), 0);
        EXPECT_EQ(Bookings(guid), 0);
        EXPECT_EQ(Count("FROM ZT_NACHRICHTEN"), 1);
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

}  // namespace
