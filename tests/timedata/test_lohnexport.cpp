// The payroll file of a month: its lines read back as a spreadsheet gets them, written whole or
// not at all, and the command line that writes it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <sys/resource.h>

#include "support/testdatabase.h"
#include "timedata/lohnexport.h"
#include "timedata/monatsfixture.h"

namespace {

using monatsfixture::Exec;

// The column heads in the order of the fields below. The separator is a semicolon, which leaves
// the comma free for decimals and for "Muster, Max" without quotes.
const char *const kKopf = "Personalnr;Name;Gruppe;Soll (Std.);Ist (Std.);Saldo (Std.);Urlaubstage;Krankheitstage;"
                          "Sonstige bezahlte Abwesenheit (Tage);Befunde Arbeitszeitgesetz";
// The balance is not just actual minus target: 61,75 - 160,00 gives -98,25, and the 1,50 hours
// carried into the month make it -96,75.
const char *const kMuster = "4711;Muster, Max;PROD;160,00;61,75;-96,75;1,5;1,0;0,0;3";
// A name that would be a formula, with the separator and a quote in it.
const char *const kFormel = "4712;\"'=Summe; \"\"X\"\"\";PROD;0,00;0,00;0,00;0,0;0,0;0,0;0";

// Groups around the fixture month: PROD led by 4700 with 4711 and 4712, LAGER with 4713, and 4714
// of PROD who left before November.
void CreateGroups(TsDatabase &db)
{
    // Brings 4711 with the bookings of the month. The people added below get no bookings here, so
    // their lines in the export hold zeros.
    monatsfixture::CreateMonth(db);
    const QString personal = "INSERT INTO CM_PERSONAL (PERSONALNR, NAME1, EINTRITT, AUSTRITT) VALUES (?, ?, ?, ?)";
    Exec(db, personal, {4700, "Leiter, Lea", "01.01.2020", QVariant()});
    Exec(db, personal, {4712, "=Summe; \"X\"", "01.01.2020", QVariant()});
    Exec(db, personal, {4713, "Lager, Lars", "01.01.2020", QVariant()});
    Exec(db, personal, {4714, "Weg, Wim", "01.01.2020", "31.10.2026"});
    const QString gruppe = "INSERT INTO ZT_MG (GUID, SATZART, GRUPPE, GRUPPENLEITER, STELLVERTETER) VALUES (?, 'A', ?, ?, ?)";
    // 4700 leads PROD and 4713 is its deputy, but neither role makes a member: 4700 gets no
    // membership row at all, and its group field in the export stays empty.
    Exec(db, gruppe, {"G-PROD", "PROD", 4700, 4713});
    Exec(db, gruppe, {"G-LAGER", "LAGER", 4713, QVariant()});
    const QString mitglied = "INSERT INTO ZT_MG (GUID, SATZART, PARENT, PERSONALNR, ABDATUM, BISDATUM) VALUES (?, 'B', ?, ?, ?, ?)";
    // Without a start or an end date the membership holds for any month.
    Exec(db, mitglied, {"M1", "G-PROD", monatsfixture::kPerson, QVariant(), QVariant()});
    // Starts on the first day of the exported month, so the start date itself must count as
    // inside.
    Exec(db, mitglied, {"M2", "G-PROD", 4712, "01.11.2026", QVariant()});
    Exec(db, mitglied, {"M3", "G-LAGER", 4713, QVariant(), QVariant()});
    // The membership has no end, so it is the leaving date in CM_PERSONAL that keeps 4714 out of
    // the file.
    Exec(db, mitglied, {"M4", "G-PROD", 4714, QVariant(), QVariant()});
    // Ends on the last day before the month, so 4713 must be missing from the PROD file and show
    // LAGER alone in the full one.
    Exec(db, mitglied, {"M5", "G-PROD", 4713, QVariant(), "31.10.2026"});  // left PROD before the month
}

class LohnexportTest : public ::testing::Test
{
protected:
    // One database serves the whole suite. A test that changed rows here would change what the
    // later ones read.
    static void SetUpTestSuite()
    {
        s_db = std::make_unique<TestDatabase>();
        CreateGroups(s_db->Db());
    }
    static void TearDownTestSuite() { s_db.reset(); }

    // Checks the frame of the file, then returns its lines without the line ends. The checks are
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    static QStringList Lines(const QByteArray &csv)
    {
        EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF")) << "byte order mark";
        EXPECT_TRUE(csv.endsWith("\r\n"));
        // The byte order mark is three bytes long and has to go before the split, or it would
        // stick to the first column head.
        QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
        // The line end after the last line leaves an empty piece behind: "a\r\nb\r\n" splits into
        // "a", "b" and "".
        lines.removeLast();
        return lines;
    }

    static std::unique_ptr<TestDatabase> s_db;
    // Lies after November 2026, so the month is over and all its days count.
    const TDateTime jetzt = EncodeDate(2026, 12, 10);
};
std::unique_ptr<TestDatabase> LohnexportTest::s_db;

TEST_F(LohnexportTest, OneLinePerPersonOfTheGroup)
{
    // The lines come by personnel number: the heads, then 4711 and 4712.
    EXPECT_EQ(Lines(LohnexportMonat(s_db->Db(), 2026, 11, "PROD", jetzt)),
              (QStringList{kKopf, kMuster, QString::fromUtf8(kFormel)}));
    // Without a group: everybody employed in the month, each once with all groups.
    const QStringList alle = Lines(LohnexportMonat(s_db->Db(), 2026, 11, {}, jetzt));
    // The heads and four people; 4714 is gone. It is an ASSERT because the lines are read by index
    // below.
    ASSERT_EQ(alle.size(), 5);
    EXPECT_EQ(alle[1], "4700;Leiter, Lea;;0,00;0,00;0,00;0,0;0,0;0,0;0");
    EXPECT_EQ(alle[2], kMuster);
    EXPECT_EQ(alle[3], QString::fromUtf8(kFormel));
    EXPECT_EQ(alle[4], "4713;Lager, Lars;LAGER;0,00;0,00;0,00;0,0;0,0;0,0;0");
    // An unknown group is no error: the file then holds nothing but the heads.
    EXPECT_EQ(Lines(LohnexportMonat(s_db->Db(), 2026, 11, "KEINE", jetzt)), QStringList{kKopf});
}

TEST_F(LohnexportTest, LeadersAndDeputiesLeadTheirGroups)
{
    EXPECT_EQ(GeleiteteGruppen(s_db->Db(), 4700), QStringList{"PROD"});
    // Leader of LAGER and deputy of PROD. LAGER comes first although PROD was inserted before it.
    EXPECT_EQ(GeleiteteGruppen(s_db->Db(), 4713), (QStringList{"LAGER", "PROD"}));
    EXPECT_EQ(GeleiteteGruppen(s_db->Db(), monatsfixture::kPerson), QStringList{});
}

TEST_F(LohnexportTest, TheFileIsWrittenWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString datei = dir.filePath("lohn.csv");
    QFile alt(datei);
    // The file of an earlier export has to survive the failed attempt below byte for byte.
    ASSERT_TRUE(alt.open(QIODevice::WriteOnly));
    alt.write("der Export vom Vormonat\r\n");
    alt.close();

    // A disk that fills up after 100 bytes.
    const QByteArray gross(5000, 'x');
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it turns
    // into a failed write that the function can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit vorher{};
    getrlimit(RLIMIT_FSIZE, &vorher);
    rlimit knapp = vorher;
    // Lowers the soft limit and keeps the hard one, so the old value can be set again without
    // special rights.
    knapp.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &knapp);
    QString fehler;
    const bool geschrieben = DateiSicherSchreiben(datei, gross, fehler);
    // Set back before the first check, because the limit holds for any file this process writes, a
    // test report included.
    setrlimit(RLIMIT_FSIZE, &vorher);
    EXPECT_FALSE(geschrieben);
    EXPECT_TRUE(fehler.startsWith("Die Datei " + datei + " konnte nicht geschrieben werden")) << fehler;
    ASSERT_TRUE(alt.open(QIODevice::ReadOnly));
    EXPECT_EQ(alt.readAll(), "der Export vom Vormonat\r\n");
    alt.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"lohn.csv"}) << "no piece left behind";

    // With the directory missing, the failure comes already when the file is created, and the
    // message says so instead of blaming the writing.
    EXPECT_FALSE(DateiSicherSchreiben(dir.filePath("fehlt/lohn.csv"), gross, fehler));
    EXPECT_TRUE(fehler.startsWith("Die Datei " + dir.filePath("fehlt/lohn.csv") + " kann nicht angelegt werden"));

    // The same bytes go through once the limit is lifted, and they replace the old content
    // completely.
    ASSERT_TRUE(DateiSicherSchreiben(datei, gross, fehler)) << fehler;
    ASSERT_TRUE(alt.open(QIODevice::ReadOnly));
    EXPECT_EQ(alt.readAll(), gross);
}

TEST(LohnexportMonat, MonthTexts)
{
    struct Row { const char *text; bool ok; int jahr; int monat; };
    // Blanks around the text and a month of one digit are accepted. Month 0 or 13, the German
    // order and a text with a day are not.
    const Row rows[] = {{"2026-11", true, 2026, 11}, {" 2026-1 ", true, 2026, 1}, {"2026-13", false, 0, 0},
                        {"2026-00", false, 0, 0},    {"11.2026", false, 0, 0},    {"2026-11-01", false, 0, 0},
                        {"", false, 0, 0}};
    for (const Row &r : rows) {
        int jahr = 0, monat = 0;
        EXPECT_EQ(MonatLesen(r.text, jahr, monat), r.ok) << r.text;
        // What the two numbers hold after a refusal is left open here.
        if (r.ok) {
            EXPECT_EQ(QPair(jahr, monat), QPair(r.jahr, r.monat)) << r.text;
        }
    }
}

// The command line on the server: it needs the login, and then writes the group's file.
TEST(ZtdbExport, WritesTheMonthWithTheLoginOnly)
{
    STECH_SERVER_OR_SKIP();
    TestDatabase::Options o;
    o.server = true;
    TestDatabase db(o);
    CreateGroups(db.Db());
    QTemporaryDir dir;
    const QString datei = dir.filePath("lohn-prod.csv");
    // Runs the program and returns its exit code with what it wrote to the error output.
    const auto ztdb = [&](const QStringList &args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The Firebird client takes its login from these two variables when they are set, so the
        // developer's own environment could decide the outcome.
        env.remove("ISC_USER");
        env.remove("ISC_PASSWORD");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZTDB_PATH), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::pair{p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
    };
    // The trailing underscore is needed because export is a C++ keyword.
    const QStringList export_ = {"export", "monat", "2026-11", "--database", db.Name(), "--gruppe", "PROD",
                                 "--datei", datei};

    // A wrong password ends with code 1 and must not leave even an empty file.
    const auto ohne = ztdb(export_ + QStringList{"--user", TestDatabase::ServerUser(), "--password", "falsch"});
    EXPECT_EQ(ohne.first, 1);
    EXPECT_TRUE(ohne.second.startsWith("ztdb: " + db.Name() + ": ")) << ohne.second;
    EXPECT_FALSE(QFile::exists(datei));

    const auto mit = ztdb(export_ + QStringList{"--user", TestDatabase::ServerUser(), "--password",
                                                TestDatabase::ServerPassword()});
    ASSERT_EQ(mit.first, 0) << mit.second;
    QFile f(datei);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first constant is wrapped in a QByteArray because two plain character pointers cannot be
    // added.
    EXPECT_EQ(f.readAll(), "\xEF\xBB\xBF" + QByteArray(kKopf) + "\r\n" + kMuster + "\r\n" + kFormel + "\r\n");

    // Neither login nor file is given, yet the message is about the month, and code 2 sets a wrong
    // argument apart from the failed login above.
    const auto falsch = ztdb({"export", "monat", "2026-13", "--database", db.Name()});
    EXPECT_EQ(falsch.first, 2);
    EXPECT_TRUE(falsch.second.startsWith("ztdb: 2026-13 is no month (yyyy-mm)")) << falsch.second;
}

}  // namespace
