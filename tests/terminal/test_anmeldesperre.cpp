// No guessing of passwords across terminals: the lockout counts with the server's clock, under one
// lock per operator name, for every spelling the sign-on accepts, and every wrong password is
// answered alike.
#include <QElapsedTimer>
#include <atomic>
#include <future>
#include <thread>

#include "dataaccess/tsstatement.h"
#include "dataaccess/tstransaction.h"
#include "terminal/anmeldesperre.h"
#include "terminal/terminalcorefixture.h"
#include "terminal/ztstechkonsolecore.h"

namespace {

class AnmeldesperreTest : public TerminalCoreTest
{
protected:
    void TearDown() override
    {
        cores.clear();
        TerminalCoreTest::TearDown();
    }

    // A terminal of its own connection, with its own clock, connected as the window's start does.
    TZTStechkonsoleCore &Terminal(ClockFunction uhr = {})
    {
        TZTContext context = Context();
        context.Clock = std::move(uhr);
        cores.push_back(std::make_unique<TZTStechkonsoleCore>(context));
        TZTStechkonsoleCore &core = *cores.back();
        EXPECT_TRUE(core.ReadConfiguration(BasisDef.GetVar("ExePath") + "Stechkonsole.zs"));
        EXPECT_TRUE(core.OpenDatabase()) << core.OpenFailure().toStdString();
        return core;
    }

    // What a sign-on was told (empty: signed on without a word).
    QString SignOn(TZTStechkonsoleCore &core, const QString &bediener, const QString &passwort)
    {
        msgs.Clear();
        core.SignOff();
        core.SignOn(bediener, passwort);
        EXPECT_LE(msgs.messages.size(), 1u);
        return msgs.messages.empty() ? QString() : msgs.Last().text;
    }

    // The lockout's text for the wrong passwords kept for the name: five minutes after the last.
    QString LockText(const QString &name)
    {
        const QVariant row = Query("select dateadd(5 minute to max(ZEITPUNKT)) as BIS from ZT_ANMELDEFEHLER "
                                   "where BEDIENERNR = :B",
                                   "B", name);
        return AnmeldeSperreText(ToDateTime(VarField(row, "BIS").toString()));
    }

    int Failures(const QString &name)
    {
        return ToInt(VarField(Query("select count(*) as N from ZT_ANMELDEFEHLER where BEDIENERNR = :B", "B", name), "N")
                         .toString());
    }

    std::vector<std::unique_ptr<TZTStechkonsoleCore>> cores;
};

TEST_F(AnmeldesperreTest, EveryWrongPasswordIsAnsweredAlikeAndEverySpellingCounts)
{
    CreateDatabase();
    WriteConfig();
    TZTStechkonsoleCore &terminal = Terminal();
    // Whoever is asked for and however long the password: the same words, not sooner.
    const struct {
        const char *bediener;
        QString passwort;
    } wrong[] = {
        {"gerd", "falsch"},
        {" Gerd", QString(300, 'x')},  // longer than any stored password
        {"GERD ", ""},
        {"niemand", "demo07"},
        {"niemand", QString(256, 'd')},
    };
    for (const auto &w : wrong) {
        QElapsedTimer dauer;
        dauer.start();
        EXPECT_EQ(SignOn(terminal, w.bediener, w.passwort), "Falsches Passwort") << w.bediener;
        EXPECT_GE(dauer.elapsed(), TAnmeldeFehler::kAntwortMs) << w.bediener;
        EXPECT_EQ(msgs.Last().caption, "Passwort");
        EXPECT_EQ(terminal.PersonalNr(), 0);
    }
    // "gerd", " Gerd" and "GERD " are the one operator the sign-on finds: three of five.
    EXPECT_EQ(Failures("gerd"), 3);
    EXPECT_EQ(Failures("niemand"), 2);
    EXPECT_EQ(SignOn(terminal, "gErD", "x"), "Falsches Passwort");
    EXPECT_EQ(SignOn(terminal, "  gerd  ", "y"), "Falsches Passwort");
    EXPECT_EQ(SignOn(terminal, "gerd", "demo07"), LockText("gerd"));
    EXPECT_EQ(terminal.PersonalNr(), 0);
    EXPECT_EQ(SignOn(terminal, "anna", "demo01"), "");
    EXPECT_EQ(terminal.PersonalNr(), 1001);
}

TEST_F(AnmeldesperreTest, TheServersClockCountsNotTheTerminals)
{
    CreateDatabase();
    WriteConfig();
    const QDateTime start = QDateTime::currentDateTime();
    TZTStechkonsoleCore &hier = Terminal([start] { return start; });
    // The clock of the terminal at the other door is half an hour ahead.
    TZTStechkonsoleCore &dort = Terminal([start] { return start.addSecs(30 * 60); });
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(SignOn(hier, "gerd", "falsch"), "Falsches Passwort") << i;
    EXPECT_EQ(SignOn(dort, "gerd", "demo07"), LockText("gerd"));
    EXPECT_EQ(dort.PersonalNr(), 0);
    // And the other way round: the terminal that is ahead locks the one behind.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(SignOn(dort, "anna", "falsch"), "Falsches Passwort") << i;
    EXPECT_EQ(SignOn(hier, "anna", "demo01"), LockText("anna"));
    EXPECT_EQ(hier.PersonalNr(), 0);
}

TEST_F(AnmeldesperreTest, TheLastGuessGoesToOneTerminalOnly)
{
    CreateDatabase();
    WriteConfig();
    TZTStechkonsoleCore &eins = Terminal();
    TZTStechkonsoleCore &zwei = Terminal();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(SignOn(eins, "gerd", "falsch"), "Falsches Passwort") << i;

    // A third terminal's fifth wrong password is being counted (not committed yet) when the
    // second terminal tries the right one.
    std::unique_ptr<TsDatabase> drei = db->NewConnection();
    drei->Connect();
    std::promise<void> gezaehlt;
    std::atomic<int> ergebnis{-1};
    std::string fehler;
    std::thread dritter([&] {
        try {
            TsTransaction t(nullptr, drei.get(), {"write", "wait", "rec_version", "read_committed"});
            TsStatement q(drei.get(), &t);
            q.SetStartTransaction(true);
            q.SetSQL("Select ERGEBNIS from ZT_ANMELDUNG(:B, :P, 'KASSE3')");
            q.SetParam("B", "gerd");
            q.SetParam("P", ScrambleText("geraten"));
            q.ExecQuery();
            if (q.Next())
                ergebnis = q.FieldValue(0).toInt();
            gezaehlt.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            q.Close();
            t.Commit();
        } catch (const std::exception &e) {
            fehler = e.what();
            gezaehlt.set_value();
        }
    });
    gezaehlt.get_future().wait();
    const QString zweiGesagt = SignOn(zwei, "gerd", "demo07");
    dritter.join();
    ASSERT_EQ(fehler, "");
    EXPECT_EQ(ergebnis, 1);  // wrong, and recorded
    EXPECT_EQ(zweiGesagt, LockText("gerd"));
    EXPECT_EQ(zwei.PersonalNr(), 0);
    // The sixth is refused wherever it is typed.
    EXPECT_EQ(SignOn(eins, "gerd", "demo07"), LockText("gerd"));
    EXPECT_EQ(SignOn(zwei, "gerd", "demo07"), LockText("gerd"));
    EXPECT_EQ(Failures("gerd"), 5);
    drei->Disconnect();
}

} // namespace
