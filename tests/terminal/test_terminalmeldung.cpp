// The row every terminal keeps of itself in ZT_TERMINAL, for the administrator's overview.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "foundation/commandline.h"
#include "foundation/hostinfo.h"
#include "support/ownserver.h"
#include "support/testdatabase.h"
#include "support/waitfor.h"
#include "terminal/terminalcorefixture.h"
#include "terminal/terminalmeldung.h"
#include "terminal/ztstechkonsolecore.h"

namespace {

TDateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return EncodeDate(y, m, d) + EncodeTime(h, n, s);
}

// The database text is only stored in the row. The connection uses the name passed separately, so
// it need not match this one.
const TTerminalKennung kKennung{"kasse1", "pforte", "srv:/db/zeit.fdb", "9.9.9"};

// The tests look only at the number of entries, their press times and the guid by which they are
// removed or acknowledged, so the booking text can be the same throughout.
TBuchungsJournal::Entry Eintrag(const char *guid, TDateTime gedrueckt)
{
    return {guid, QStringLiteral("TYP=Kommt|Personalnr=1001|Von=x"), gedrueckt};
}

// TerminalZeile works on plain lists, so the counting can be checked without a journal or a
// server.
TEST(TerminalZeile, CountsWhatWaitsAndWhatNobodyAcknowledged)
{
    TBuchungsJournal::Refused gesehen{Eintrag("r1", at(2026, 3, 2, 8)), "nein"};
    gesehen.seen = true;
    const TBuchungsJournal::Refused offen{Eintrag("r2", at(2026, 3, 2, 9)), "nein"};
    const struct {
        const char *name;
        QList<TBuchungsJournal::Entry> wartend;
        QList<TBuchungsJournal::Refused> abgelehnt;
        int wartendAnzahl;
        // 0 if no press time is known, which is why an entry with time 0 must be passed over:
        // taken as a date it would be older than any real press.
        TDateTime aelteste;
        int abgelehntAnzahl;
    } cases[] = {
        {"nothing", {}, {}, 0, 0, 0},
        {"oldest press, not the first in the file",
         {Eintrag("a", at(2026, 3, 3, 7, 5)), Eintrag("b", at(2026, 3, 3, 6, 59))},
         {},
         2,
         at(2026, 3, 3, 6, 59),
         0},
        {"an earlier version's entry without press time says nothing of the age",
         {Eintrag("a", 0), Eintrag("b", at(2026, 3, 3, 7))},
         {},
         2,
         at(2026, 3, 3, 7),
         0},
        {"only unknown press times", {Eintrag("a", 0)}, {}, 1, 0, 0},
        {"acknowledged refusals do not count", {}, {gesehen, offen, offen}, 0, 0, 2},
    };
    for (const auto &c : cases) {
        const TTerminalZeile z = TerminalZeile(kKennung, c.wartend, c.abgelehnt, true, at(2026, 3, 1));
        EXPECT_EQ(z.Wartend, c.wartendAnzahl) << c.name;
        EXPECT_EQ(double(z.Aelteste), double(c.aelteste)) << c.name;
        EXPECT_EQ(z.Abgelehnt, c.abgelehntAnzahl) << c.name;
        EXPECT_EQ(z.Kennung.Rechner, "kasse1") << c.name;
        EXPECT_TRUE(z.Online) << c.name;
    }
}

// The terminal rows of a database, each as "column=value" texts, through a connection of its own.
QList<QStringList> Zeilen(TestDatabase &db)
{
    // A separate connection sees only committed data, so a row found here has really been written.
    auto c = db.NewConnection();
    c->Connect();
    TsStatement q(c.get(), c->DefaultTransaction());
    q.SetStartTransaction(true);
    q.SetTrimCharFields(true);
    q.SetSQL("SELECT RECHNER, BENUTZER, DATENBANK, VERSION, DBBENUTZER, WARTEND, AELTESTE, ABGELEHNT, ONLINE, "
             "DATEDIFF(SECOND FROM LETZTER_KONTAKT TO CURRENT_TIMESTAMP) FROM ZT_TERMINAL ORDER BY RECHNER");
    q.ExecQuery();
    QList<QStringList> rows;
    while (q.Next()) {
        QStringList row;
        // The first nine columns are compared as text. The tenth, the age in seconds, differs from
        // run to run and is therefore reduced to a word.
        for (int i = 0; i < 9; ++i)
            row << q.FieldText(i);
        // Written just now by the server's clock.
        row << (q.FieldText(9).toInt() < 60 ? "jetzt" : "alt");
        rows << row;
    }
    q.Close();
    c->DefaultTransaction()->Commit();
    c->Disconnect();
    return rows;
}

// The commit makes the change visible to the other connections, among them the one that writes the
// terminal's row.
void Ausfuehren(TestDatabase &db, const QString &sql)
{
    auto c = db.NewConnection();
    c->Connect();
    TsStatement q(c.get(), c->DefaultUpdateTransaction());
    q.SetStartTransaction(true);
    q.SetSQL(sql);
    q.ExecQuery();
    c->DefaultUpdateTransaction()->Commit();
    c->Disconnect();
}

// Kept while the server is away; once it answers, the row says how many wait and since when.
TEST(TerminalMeldung, KeptBookingsReachTheRowOnceTheServerAnswers)
{
    STECH_SERVER_OR_SKIP();
    // This test stops the server halfway, so it needs one that no other test is using.
    OwnServer server;
    ASSERT_TRUE(server.Run("start")) << server.Output().toStdString();
    TestDatabase db(server.DatabaseOptions());
    // The test database's own connection is closed here so that it is not open when the server
    // goes down.
    db.Db().Disconnect();
    QTemporaryDir tmp;
    TBuchungsJournal journal(tmp.path(), db.Name());
    ASSERT_TRUE(journal.Open()) << journal.ErrorString();
    TTerminalMeldung meldung(kKennung, journal, db.Name(), TestDatabase::ServerUser(), TestDatabase::ServerPassword(),
                             3000);
    meldung.Melden(true);
    // The report may still be under way when Melden returns, so the row is read only once Ruhig
    // holds.
    ASSERT_TRUE(WaitFor([&] { return meldung.Ruhig(); }, 20000));
    // The database user comes back in upper case. With nothing waiting the oldest press is empty,
    // not a date of 1899.
    EXPECT_EQ(Zeilen(db), (QList<QStringList>{{"kasse1", "pforte", "srv:/db/zeit.fdb", "9.9.9",
                                                TestDatabase::ServerUser().toUpper(), "0", "", "0", "1", "jetzt"}}));

    // From here the journal fills while no row can be written. The report must come to rest all
    // the same, without a server to answer it.
    ASSERT_TRUE(server.Run("stop")) << server.Output().toStdString();
    ASSERT_TRUE(journal.Append(Eintrag("g1", at(2026, 3, 3, 7, 5))));
    ASSERT_TRUE(journal.Append(Eintrag("g2", at(2026, 3, 3, 6, 59))));
    ASSERT_TRUE(journal.AppendRefused(Eintrag("g0", at(2026, 3, 2, 16)), "Kein Tagesmodell"));
    meldung.Melden(false);
    ASSERT_TRUE(WaitFor([&] { return meldung.Ruhig(); }, 20000));

    ASSERT_TRUE(server.Run("start")) << server.Output().toStdString();
    meldung.Melden(true);
    ASSERT_TRUE(WaitFor([&] { return meldung.Ruhig(); }, 20000));
    const QList<QStringList> zeilen = Zeilen(db);
    // Still one row: the second report replaces the first instead of adding to it.
    ASSERT_EQ(zeilen.size(), 1);
    // g2 was appended after g1 but pressed at 06:59, before 07:05, so its time is the one shown.
    // The refused g0 counts separately and does not make the oldest press earlier.
    EXPECT_EQ(zeilen[0].mid(5), (QStringList{"2", "03.03.2026 06:59:00", "1", "1", "jetzt"}));

    // Booked and acknowledged: the row follows.
    ASSERT_TRUE(journal.Remove("g1"));
    ASSERT_TRUE(journal.Remove("g2"));
    // The refusal is only marked as seen, not removed, and that alone takes it out of the count.
    ASSERT_TRUE(journal.MarkRefusedSeen("g0"));
    meldung.Melden(true);
    ASSERT_TRUE(WaitFor([&] { return meldung.Ruhig(); }, 20000));
    EXPECT_EQ(Zeilen(db).value(0).mid(5), (QStringList{"0", "", "0", "1", "jetzt"}));
}

// An installation without the table: no row, no message, one line in the log, and no more tries.
TEST(TerminalMeldung, WithoutTheTableNothingIsWritten)
{
    TestDatabase db;
    db.Db().Disconnect();
    Ausfuehren(db, "DROP TABLE ZT_TERMINAL");
    QTemporaryDir tmp;
    TBuchungsJournal journal(tmp.path(), db.Name());
    ASSERT_TRUE(journal.Open());
    // Static because a message handler is a plain function pointer and its lambda cannot capture a
    // local variable. It is set to 0 again below in case the test is repeated in the same process.
    static int lines = 0;
    lines = 0;
    // While installed, this handler swallows the log output and counts only the messages that name
    // the table.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        if (m.contains("ZT_TERMINAL"))
            ++lines;
    });
    {
        // The inner block destroys the reporter before the old handler returns, so what it logs up
        // to its end is still counted.
        TTerminalMeldung meldung(kKennung, journal, db.Name(), {}, {}, 3000);
        meldung.Melden(true);
        ASSERT_TRUE(WaitFor([&] { return meldung.Ruhig(); }, 20000));
        // The table now exists, so another attempt could succeed and leave a row. That the table
        // stays empty shows that the first failure ended the attempts.
        Ausfuehren(db, "CREATE TABLE ZT_TERMINAL (RECHNER VARCHAR(100), BENUTZER VARCHAR(100), DATENBANK "
                       "VARCHAR(255), VERSION VARCHAR(40), DBBENUTZER VARCHAR(63), LETZTER_KONTAKT DATE, WARTEND "
                       "INTEGER, AELTESTE DATE, ABGELEHNT INTEGER, ONLINE SMALLINT, SEIT DATE)");
        // A new entry gives the second report something that has changed.
        ASSERT_TRUE(journal.Append(Eintrag("g1", at(2026, 3, 3, 7, 5))));
        meldung.Melden(true);
        ASSERT_TRUE(WaitFor([&] { return meldung.Ruhig(); }, 20000));
    }
    qInstallMessageHandler(previous);
    // Exactly one: a silent failure would give 0, a line per report 2.
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(Zeilen(db).isEmpty());
}

// Holds the core in the derived fixture, so that it can be taken down before the base class clears
// what the core was built on.
class TerminalMeldungCoreTest : public TerminalCoreTest
{
protected:
    void TearDown() override
    {
        // Without this the core would live until the fixture's destructor, after the base TearDown
        // has already run.
        core.reset();
        TerminalCoreTest::TearDown();
    }
    std::unique_ptr<TZTStechkonsoleCore> core;
};

// The terminal reports in at its start, and what a press keeps and the server books reaches its row.
TEST_F(TerminalMeldungCoreTest, TheStartedTerminalHasItsRow)
{
    // Database, configuration and tools come first, because the core is built from the fixture's
    // Context and reads its surroundings at the start.
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0"});
    tools = std::make_unique<TZTTools>(*berechnung);
    core = std::make_unique<TZTStechkonsoleCore>(Context());
    ASSERT_TRUE(core->Start(BasisDef.GetVar("ExePath") + "Stechkonsole.zs")) << msgs.Texts().join('\n');
    ProcessEvents();
    // The core's reporter cannot be reached from here, so the test waits until all background jobs
    // are at rest.
    ASSERT_TRUE(WaitFor([&] { return THintergrundAuftraege::AlleRuhig(); }, 20000));
    const QList<QStringList> zeilen = Zeilen(*db);
    ASSERT_EQ(zeilen.size(), 1);
    // Computer and user name are cut to 100 characters before they are compared with the row.
    EXPECT_EQ(zeilen[0].mid(0, 4), (QStringList{ComputerName().left(100), LoggedOnUserName().left(100), db->Name(),
                                                 StechVersion()}));
    // Starts at the sixth column and so passes over the database user, which depends on the test
    // server.
    EXPECT_EQ(zeilen[0].mid(5), (QStringList{"0", "", "0", "1", "jetzt"}));
    // Reporting in must not show the user any message.
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
}

}  // namespace
