// The database tool as the administrator runs it: an installation from before the badges gets
// its tables by "upgrade" (or on the first badge command), badges are added, listed and blocked.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"

namespace {

// Both streams are decoded here, as these tests search them as text and do not compare bytes.
struct Result {
    int code = -1;
    QString out;
    QString err;
};

// The environment defaults to that of the test process, so variables such as ISC_USER reach the
// tool. The lock directory test passes a changed copy instead.
Result Ztdb(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    // Has to be set before start, since the process takes its environment over when it is
    // launched.
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(STECH_BINARY_DIR "/bin/ztdb"), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Gives each test an installation that lacks the newer tables, the procedure and the role, so that
// the tests can watch them being added. The database is made by the tool, from a reduced copy of
// the scripts.
class ZtdbTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db = m_dir.filePath("zeit.fdb");
        // The scripts of an installation from before the badges and the terminal's role.
        const QString old = m_dir.filePath("alt");
        // mkpath also creates "alt" itself, which the copies below need.
        QDir().mkpath(old + "/demo");
        for (const QString &f : QDir(STECH_SOURCE_DIR "/db").entryList({"*.sql"})) {
            // Compares the names as text: "04_..." sorts before "05_" and is copied, while
            // "05_ausweis.sql" is longer than the prefix and sorts after it, as do
            // "09_terminal.sql" and "12_kalender.sql".
            if (f < QStringLiteral("05_")) {
                ASSERT_TRUE(QFile::copy(STECH_SOURCE_DIR "/db/" + f, old + "/" + f));
            }
        }
        // With --scripts the tool reads this folder instead of the scripts built into it.
        const Result r = Ztdb({"create", m_db, "--scripts", old});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }

    // The rows of a select on the database, each row's values joined by "|".
    QStringList Rows(const QString &sql)
    {
        // Each call has a connection of its own and closes it again, so the tool can work on the
        // database between two calls.
        TsDatabase db;
        db.SetDatabaseName(m_db);
        db.Connect();
        TsStatement q(&db, db.DefaultTransaction());
        q.SetStartTransaction(true);
        q.SetTrimCharFields(true);
        q.SetSQL(sql);
        q.ExecQuery();
        QStringList rows;
        while (q.Next()) {
            QStringList values;
            for (int i = 0; i < q.FieldCount(); ++i)
                values << q.FieldText(i).trimmed();
            // An empty value still gets its place: a right on a whole table reads "ZT_BUCHUNG|S|",
            // with nothing behind the last bar.
            rows << values.join('|');
        }
        q.Close();
        db.DefaultTransaction()->Commit();
        db.Disconnect();
        return rows;
    }

    // Asks for a fixed set of tables and returns those that exist, sorted by name, so that the
    // expected lists can be exact. A table outside the set, such as ZT_TERMINAL, does not show
    // here even when it exists.
    QStringList Tables()
    {
        TsDatabase db;
        db.SetDatabaseName(m_db);
        db.Connect();
        TsStatement q(&db, db.DefaultTransaction());
        q.SetStartTransaction(true);
        q.SetTrimCharFields(true);
        // The names in the system tables are padded with blanks, hence the TRIM.
        q.SetSQL("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN "
                 "('ZT_AUSWEIS', 'ZT_ANMELDEFEHLER', 'ZT_ANTRAG_LOESCHEN', 'ZT_ANTRAG_ERINNERUNG', 'ZT_BEDIENER_HALTER', "
                 "'ZT_SERVICE_LEASE', 'ZT_SERVICE_ZAUN') ORDER BY 1");
        q.ExecQuery();
        QStringList names;
        while (q.Next())
            names << q.FieldText(0);
        q.Close();
        db.DefaultTransaction()->Commit();
        db.Disconnect();
        return names;
    }

    QTemporaryDir m_dir;
    QString m_db;
};

TEST_F(ZtdbTool, UpgradeAddsTheMissingTablesOnce)
{
    // The precondition: were one of the tables there already, the upgrade would prove nothing for
    // it.
    ASSERT_EQ(Tables(), QStringList{});
    Result r = Ztdb({"upgrade", m_db});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("table ZT_AUSWEIS added")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("table ZT_ANMELDEFEHLER added")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("table ZT_ANTRAG_LOESCHEN added")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("table ZT_ANTRAG_ERINNERUNG added")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("table ZT_BEDIENER_HALTER added")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("table ZT_ANMELDESPERRE added")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("table ZT_TERMINAL added")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("table ZT_SERVICE_LEASE added")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("table ZT_KALENDER_TOKEN added")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("procedure ZT_ANMELDUNG added")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("role STECHKONSOLE added")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("table ZT_TERMINAL added")) << r.out.toStdString();
    // ZT_SERVICE_ZAUN has to exist afterwards although no line about it is expected above: the
    // tool reports only the tables it looks for by name.
    EXPECT_EQ(Tables(), (QStringList{"ZT_ANMELDEFEHLER", "ZT_ANTRAG_ERINNERUNG", "ZT_ANTRAG_LOESCHEN", "ZT_AUSWEIS",
                                      "ZT_BEDIENER_HALTER", "ZT_SERVICE_LEASE", "ZT_SERVICE_ZAUN"}));
    // The second run executes the scripts of the procedure and the role once more, so they have to
    // bear repetition. Only what was missing before may be reported as added.
    r = Ztdb({"upgrade", m_db});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("added")) << r.out.toStdString();

    // The terminal's role: no right on the operators' passwords, of the bookings only the release.
    const QString rights = "SELECT TRIM(RDB$RELATION_NAME), TRIM(RDB$PRIVILEGE), COALESCE(TRIM(RDB$FIELD_NAME), '') "
                           "FROM RDB$USER_PRIVILEGES WHERE RDB$USER = 'STECHKONSOLE' AND RDB$RELATION_NAME = '%1' "
                           "ORDER BY 2, 3";
    // An empty list means that the role has no right of any kind on the table.
    EXPECT_EQ(Rows(rights.arg("USERTABLE")), QStringList{});
    // S is the right to select and U the right to update. The update rights name their column, so
    // no other column of a booking may be changed.
    EXPECT_EQ(Rows(rights.arg("ZT_BUCHUNG")),
              (QStringList{"ZT_BUCHUNG|S|", "ZT_BUCHUNG|U|FREIGABEAM", "ZT_BUCHUNG|U|FREIGABEVON"}));
    // X is the right to execute the procedure.
    EXPECT_EQ(Rows(rights.arg("ZT_ANMELDUNG")), QStringList{"ZT_ANMELDUNG|X|"});
}

TEST_F(ZtdbTool, BadgesAreAddedListedAndBlocked)
{
    // An employee to give a badge to; the installation has no badge table yet.
    {
        // The employee is inserted directly, because the tool refuses a badge for a personnel
        // number that does not exist.
        TsDatabase db;
        db.SetDatabaseName(m_db);
        db.Connect();
        TsStatement q(&db, db.DefaultUpdateTransaction());
        q.SetStartTransaction(true);
        q.SetSQL("INSERT INTO CM_PERSONAL (PERSONALNR, NAME1) VALUES (1007, 'Krueger, Gerd')");
        q.ExecQuery();
        // The tool comes with a connection of its own and sees only what has been committed.
        db.DefaultUpdateTransaction()->Commit();
        db.Disconnect();
    }
    // No upgrade ran before this. The badge command has to add the missing tables by itself, and
    // it adds all of them and not just the one for badges.
    Result r = Ztdb({"ausweis", "add", m_db, "4711000123", "1007", "--ab", "01.01.2027", "--bis", "31.12.2027"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(Tables(), (QStringList{"ZT_ANMELDEFEHLER", "ZT_ANTRAG_ERINNERUNG", "ZT_ANTRAG_LOESCHEN", "ZT_AUSWEIS",
                                      "ZT_BEDIENER_HALTER", "ZT_SERVICE_LEASE", "ZT_SERVICE_ZAUN"}));
    r = Ztdb({"ausweis", "list", m_db});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The line feed right behind the second date shows that no mark follows it.
    EXPECT_TRUE(r.out.contains(QRegularExpression("4711000123 +1007 +Krueger, Gerd +01\\.01\\.2027 - 31\\.12\\.2027\n")))
        << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("blocked"));

    r = Ztdb({"ausweis", "block", m_db, "4711000123"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = Ztdb({"ausweis", "list", m_db});
    // The dot does not match a line feed, so the number and the mark have to stand in the same
    // line.
    EXPECT_TRUE(r.out.contains(QRegularExpression("4711000123 .* blocked\n"))) << r.out.toStdString();

    // What an administrator gets wrong is refused with the reason, and changes nothing.
    const struct { QStringList args; const char *error; } wrong[] = {
        {{"ausweis", "add", m_db, "4711000123", "1007"}, "badge 4711000123 exists already"},
        {{"ausweis", "add", m_db, "5555", "4242"}, "no employee with personnel number 4242"},
        {{"ausweis", "add", m_db, "12a4", "1007"}, "a badge number is 4 to 20 digits"},
        {{"ausweis", "add", m_db, "5555", "1007", "--bis", "31.02.2027"}, "not a date (DD.MM.YYYY): 31.02.2027"},
        {{"ausweis", "block", m_db, "5555"}, "no badge 5555"},
        {{"ausweis", "drop", m_db}, "ausweis needs add"},
    };
    // Only a code other than 0 is required, because the cases fail at different places: "12a4" is
    // refused by the parser with 2, the existing badge by the command with 1.
    for (const auto &w : wrong) {
        r = Ztdb(w.args);
        EXPECT_NE(r.code, 0) << w.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(w.error)) << r.err.toStdString();
    }
    r = Ztdb({"ausweis", "list", m_db});
    // One line per badge and no header: the first badge is still the only one.
    EXPECT_EQ(r.out.count('\n'), 1) << r.out.toStdString();
}

// The embedded engine's lock directory in a link, or in a folder everybody may write: the
// database is not opened, and the administrator is told why.
TEST(ZtdbLockDir, ALinkOrAnOpenFolderIsRefused)
{
    // The test works without the fixture, since the question is whether a database can be created
    // at all.
    QTemporaryDir dir;
    const QString echt = dir.filePath("echt");
    ASSERT_TRUE(QDir().mkdir(echt));
    // The link leads to the same folder that is accepted at the end, so the refusal is for the
    // link and not for its target.
    ASSERT_TRUE(QFile::link(echt, dir.filePath("verweis")));
    const QString offen = dir.filePath("offen");
    ASSERT_TRUE(QDir().mkdir(offen));
    // Set explicitly after the mkdir, which lets the process's umask take rights away. The value
    // gives read, write and execute to everybody.
    ASSERT_TRUE(QFile::setPermissions(offen, QFileDevice::Permissions(0x7777)));
    // Both rounds and the last call use the same database path, which works only as long as a
    // refused call leaves no file behind.
    for (const auto &[lock, why] : {std::pair{dir.filePath("verweis"), "ist ein Verweis"},
                                    std::pair{offen, "darf jeder beschreiben"}}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Changes a copy that goes to the tool alone; the test's own environment stays as it was.
        env.insert("FIREBIRD_LOCK", lock);
        const Result r = Ztdb({"create", dir.filePath("zeit.fdb")}, env);
        EXPECT_EQ(r.code, 1) << lock.toStdString();
        EXPECT_TRUE(r.err.contains(why)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("zeit.fdb")));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIREBIRD_LOCK", echt);
    // The counterproof: the same call succeeds with a plain folder, so the refusals above were due
    // to the lock directory.
    EXPECT_EQ(Ztdb({"create", dir.filePath("zeit.fdb")}, env).code, 0);
}

// The overview of the terminals: a mark per reason, the limits as given, exit 4 for monitoring.
TEST_F(ZtdbTool, TerminalsAreListedWithTheirMarks)
{
    // An installation without the table is no error: the tool says so and ends with 0.
    Result r = Ztdb({"terminals", m_db});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("keine Tabelle ZT_TERMINAL")) << r.out.toStdString();
    ASSERT_EQ(Ztdb({"upgrade", m_db}).code, 0);
    {
        TsDatabase db;
        db.SetDatabaseName(m_db);
        db.Connect();
        TsStatement q(&db, db.DefaultUpdateTransaction());
        q.SetStartTransaction(true);
        // Minutes ago by the server's clock: last contact, oldest waiting press.
        const struct { const char *rechner; int still; int wartend; int alt; int abgelehnt; } rows[] = {
            {"frisch", 1, 0, -1, 0},
            {"still", 20, 0, -1, 0},
            {"wartet", 2, 3, 70, 0},
            {"abgelehnt", 2, 1, 10, 2},
        };
        // The times are made by the server, as now minus a number of minutes. Subtracting a number
        // from a timestamp counts in days, hence the division by 1440, the minutes of a day. An
        // age of -1 stands for no waiting booking and is written as NULL.
        for (const auto &row : rows) {
            q.SetSQL(QStringLiteral("INSERT INTO ZT_TERMINAL VALUES ('%1', 'pforte', 'srv:/db/zeit.fdb', '1.4.0', "
                                    "'SYSDBA', CURRENT_TIMESTAMP - %2 / 1440.0, %3, %4, %5, 1, CURRENT_TIMESTAMP)")
                         .arg(row.rechner)
                         .arg(row.still)
                         .arg(row.wartend)
                         .arg(row.alt < 0 ? QStringLiteral("NULL")
                                          : QStringLiteral("CURRENT_TIMESTAMP - %1 / 1440.0").arg(row.alt))
                         .arg(row.abgelehnt));
            q.ExecQuery();
        }
        db.DefaultUpdateTransaction()->Commit();
        db.Disconnect();
    }
    const struct {
        QStringList options;
        int code;
        // The rows come sorted by RECHNER, so the marks have to stand in alphabetical order of the
        // names.
        QStringList marks;  // of abgelehnt, frisch, still, wartet (the order listed)
    } cases[] = {
        {{}, 4, {"abgelehnte nicht quittiert", "-", "seit mehr als 15 min still", "wartende Buchungen älter als 1 h"}},
        {{"--still", "30", "--alt", "5"},
         4,
         {"wartende Buchungen älter als 5 min, abgelehnte nicht quittiert", "-", "-",
          "wartende Buchungen älter als 5 min"}},
    };
    // With the defaults of 15 and 60 minutes, 20 minutes of silence and a booking 70 minutes old
    // are marked, one of 10 minutes is not. With 30 and 5 the silence is no longer marked, but
    // both waiting bookings are.
    for (const auto &c : cases) {
        r = Ztdb(QStringList{"terminals", m_db} + c.options);
        EXPECT_EQ(r.code, c.code) << c.options.join(' ').toStdString() << r.err.toStdString();
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        // The header and four terminals. It has to be an ASSERT, as the lines are indexed below.
        ASSERT_EQ(lines.size(), 5) << r.out.toStdString();
        EXPECT_TRUE(lines[0].startsWith("Rechner  ")) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith("Hinweise")) << lines[0].toStdString();
        // The two blanks before the mark are the gap between columns. They make sure that the
        // whole cell is compared and no further mark stands before the expected one.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(lines[i + 1].endsWith("  " + c.marks[i])) << lines[i + 1].toStdString();
    }
    // Nothing marked: 0; a database out of reach: 1.
    {
        TsDatabase db;
        db.SetDatabaseName(m_db);
        db.Connect();
        TsStatement q(&db, db.DefaultUpdateTransaction());
        q.SetStartTransaction(true);
        q.SetSQL("DELETE FROM ZT_TERMINAL WHERE RECHNER <> 'frisch'");
        q.ExecQuery();
        db.DefaultUpdateTransaction()->Commit();
        db.Disconnect();
    }
    r = Ztdb({"terminals", m_db});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(Ztdb({"terminals", m_dir.filePath("fehlt.fdb")}).code, 1);
    // "viel" is no number, so the parser refuses it with 2 before the database is opened.
    EXPECT_EQ(Ztdb({"terminals", m_db, "--still", "viel"}).code, 2);
}

} // namespace
