// The calendar export and the feed's tokens as the administrator uses them through ztdb, the file
// read back by a calendar library that is not ours (python3-icalendar).
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "dataaccess/tsdatabase.h"
#include "dataaccess/tstransactionscope.h"
#include "support/kalenderfixture.h"

namespace {

// Standard output stays raw bytes, because the export test compares it byte for byte with the
// file, CRLF included. Standard error is decoded, since the tests only look for messages in it.
struct Result {
    int code = -1;
    QByteArray out;
    QString err;
};

// Runs the built tool as a process of its own and waits up to 60 seconds for its end. The tool
// opens the database itself, which is why WithDb closes its connection before it returns: the test
// and the tool take turns.
Result Ztdb(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(STECH_BINARY_DIR "/bin/ztdb"), args);
    p.waitForFinished(60000);
    // The braces fill code, out and err in the order in which Result declares them.
    return {p.exitCode(), p.readAllStandardOutput(), QString::fromLocal8Bit(p.readAllStandardError())};
}

// The events as the library reads them, one JSON object each.
const char *kReader = R"(
import icalendar, json, sys
cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())
events = [{'uid': str(e['UID']), 'start': e.decoded('DTSTART').isoformat(),
           'end': e.decoded('DTEND').isoformat(), 'summary': str(e['SUMMARY']),
           'status': str(e['STATUS']), 'stamp': e.decoded('DTSTAMP').isoformat()}
          for e in cal.walk('VEVENT')]
print(json.dumps({'version': str(cal['VERSION']), 'prodid': str(cal['PRODID']), 'events': events}))
)";

// googletest makes a new fixture object for each test, so each one gets its own directory and its
// own filled database. A test may change requests or add tokens without another one seeing it.
class KalenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on a
        // database that was not made.
        ASSERT_TRUE(m_dir.isValid());
        m_db = m_dir.filePath("zeit.fdb");
        // The database is made by the tool under test and from its built-in scripts; Fill then
        // gets a connection to the finished database.
        const Result r = Ztdb({"create", m_db});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        WithDb([](TsDatabase &db) { kalenderfixture::Fill(db); });
    }

    // Lends a connection for the length of one call. The database object is a local, so the work
    // must not keep the reference.
    void WithDb(const std::function<void(TsDatabase &)> &work)
    {
        TsDatabase db;
        db.SetDatabaseName(m_db);
        db.Connect();
        work(db);
        db.Disconnect();
    }

    QList<QVariantHash> Rows(const QString &sql)
    {
        // Declared outside the lambda so that the rows outlive the transaction and the connection
        // they were read with.
        QList<QVariantHash> rows;
        WithDb([&](TsDatabase &db) {
            TsTransactionScope scope(&db);
            rows = scope.Rows(sql);
            scope.Commit();
        });
        return rows;
    }

    // The export file of the arguments, parsed by python3-icalendar.
    QJsonObject Parsed(const QString &file)
    {
        // The script is written at the first call of a test and found again by the later ones, as
        // m_dir stays the same for the whole test.
        const QString script = m_dir.filePath("lesen.py");
        QFile f(script);
        if (!f.exists() && f.open(QIODevice::WriteOnly))
            f.write(kReader);
        // The file must be closed before the interpreter starts, or the text could still be in the
        // buffer.
        f.close();
        // Debian's own interpreter carries the package; another one on the path may not.
        for (const QString &python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            // Each candidate gets a new process. A missing interpreter makes waitForFinished
            // return false, and a missing package ends the script with a code other than 0; both
            // lead on to the next candidate.
            QProcess p;
            p.start(python, {script, file});
            if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
                continue;
            return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        }
        // ADD_FAILURE marks the test as failed but does not end it. The caller goes on with an
        // empty object, whose missing keys read as empty strings, so its comparisons fail as well
        // instead of crashing.
        ADD_FAILURE() << "python3-icalendar could not read " << file.toStdString();
        return {};
    }

    // Each call writes a file of its own, lager1.ics, lager2.ics and so on, so a test can compare
    // several exports. The group is given in small letters on purpose: the lookup has to find
    // LAGER all the same.
    QString Export(const QStringList &more = {})
    {
        const QString file = m_dir.filePath(QStringLiteral("lager%1.ics").arg(++m_files));
        const Result r = Ztdb(QStringList{"export", "kalender", m_db, "--gruppe", "lager", "--datei", file} + more);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a QString.
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return file;
    }

    QTemporaryDir m_dir;
    QString m_db;
    int m_files = 0;
};

// Turns each event into one line of the form start..end|summary|status, for instance
// 2027-03-15..2027-03-16|...|CONFIRMED. The events keep the order of the file, so comparing the
// lists checks the order too.
QStringList Summaries(const QJsonObject &calendar)
{
    QStringList out;
    for (const QJsonValue &v : calendar["events"].toArray()) {
        const QJsonObject e = v.toObject();
        out << e["start"].toString() + ".." + e["end"].toString() + "|" + e["summary"].toString() + "|" +
                   e["status"].toString();
    }
    return out;
}

// The same file is examined twice: parsed, for what a calendar would show, and as raw bytes, for
// what a parser smooths over, namely line ends, folding and data that does not belong in it.
TEST_F(KalenderTool, ExportReadsBackAsTheGroupsApprovedLeave)
{
    const QString file = Export();
    const QJsonObject cal = Parsed(file);
    EXPECT_EQ(cal["version"].toString(), "2.0");
    EXPECT_EQ(cal["prodid"].toString(), "-//Stechkonsole//Stechkonsole//DE");
    const QString eva = QStringLiteral("Roth, Eva \u2013 Urlaub");
    const QString lang = kalenderfixture::LangerName() + QStringLiteral(" \u2013 Urlaub");
    // Eva's half first day is an event of its own; the end is the day after; the rejected, the
    // withdrawn, the submitted request and the other group's are absent.
    EXPECT_EQ(Summaries(cal),
              (QStringList{"2027-03-08..2027-03-09|" + eva + " (halber Tag, Schichtanfang)|CONFIRMED",
                           "2027-03-09..2027-03-13|" + eva + "|CONFIRMED",
                           "2027-03-15..2027-03-16|" + lang + "|CONFIRMED",
                           "2027-03-29..2027-03-31|" + lang + "|CONFIRMED",
                           "2027-03-31..2027-04-01|" + lang + " (halber Tag, Schichtende)|CONFIRMED"}));

    // Nothing else of the person: no personnel number, no request text.
    QFile f(file);
    // Without the file raw would be empty, and the checks that something is absent would pass
    // without having looked at anything.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    EXPECT_FALSE(raw.contains("3001"));
    EXPECT_FALSE(raw.contains("3002"));
    EXPECT_FALSE(raw.contains("Hochzeit"));
    // Every line ends in CRLF and is at most 75 octets; the long name needed folding.
    EXPECT_TRUE(raw.endsWith("\r\n"));
    // The two counts are equal only when no line feed stands without a carriage return before it.
    EXPECT_EQ(raw.count('\n'), raw.count("\r\n"));
    // Splitting at the line feed leaves the carriage return at the end of each piece, and it does
    // not count towards the limit: a piece of 76 bytes that ends in one is a line of 75 and
    // passes. The empty piece after the last line end passes as well.
    for (const QByteArray &line : raw.split('\n'))
        EXPECT_LE(line.size() - (line.endsWith('\r') ? 1 : 0), 75) << line.toStdString();
    // Folding puts a line break and a blank into the text, so a name that is found in one piece
    // was not folded.
    EXPECT_FALSE(raw.contains(kalenderfixture::LangerName().toUtf8())) << "not folded";

    // Stdout holds the same file.
    const Result r = Ztdb({"export", "kalender", m_db, "--gruppe", "LAGER"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // This call names the group in capitals and the one for the file in small letters. Equal bytes
    // mean that neither the spelling nor the moment of the export gets into the content.
    EXPECT_EQ(r.out, raw);
}

TEST_F(KalenderTool, UidsAndStampsStayWhileTheRequestDoes)
{
    // Maps each UID to its start and stamp. The map makes the comparison independent of the order
    // of the events.
    const auto byUid = [](const QJsonObject &cal) {
        QMap<QString, QString> m;
        for (const QJsonValue &v : cal["events"].toArray())
            m[v["uid"].toString()] = v["start"].toString() + "|" + v["stamp"].toString();
        return m;
    };
    const QMap<QString, QString> first = byUid(Parsed(Export()));
    const QMap<QString, QString> second = byUid(Parsed(Export()));
    EXPECT_EQ(first, second);
    // Two events with the same UID would fall together in the map, so five entries also prove that
    // the five UIDs differ.
    EXPECT_EQ(first.size(), 5);
    const QString halb = QString::fromLatin1(kalenderfixture::kHalberAnfang);
    // The request with a half first day becomes two events, told apart by the start day behind its
    // GUID. The request that yields one event has the bare GUID as its UID.
    EXPECT_EQ(first.value(halb + "-20270308@stechkonsole.invalid"), "2027-03-08|2027-02-02T08:30:00+00:00");
    EXPECT_EQ(first.value(halb + "-20270309@stechkonsole.invalid"), "2027-03-09|2027-02-02T08:30:00+00:00");
    EXPECT_TRUE(first.contains(QString::fromLatin1(kalenderfixture::kLangerName) + "@stechkonsole.invalid"));

    // A change of the request moves its stamp, and only its own.
    WithDb([](TsDatabase &db) {
        TsTransactionScope scope(&db);
        // The double quotes hold string values here, as SQL dialect 1 allows. Moving BIS from the
        // 12th to the 13th changes the end of the second event but not its start, so the UID must
        // stay.
        scope.Exec("UPDATE ZT_ANTRAG SET BIS = \"13.03.2027\", AENDDATUM = \"10.02.2027 08:00:00\" WHERE GUID = :G", "G",
                   kalenderfixture::kHalberAnfang);
        scope.Commit();
    });
    const QMap<QString, QString> third = byUid(Parsed(Export()));
    // The change was stored as 08:00 local time and comes out as 07:00 UTC, one hour less in
    // winter.
    EXPECT_EQ(third.value(halb + "-20270309@stechkonsole.invalid"), "2027-03-09|2027-02-10T07:00:00+00:00");
    const QString lang = QString::fromLatin1(kalenderfixture::kLangerName) + "@stechkonsole.invalid";
    EXPECT_EQ(third.value(lang), first.value(lang));
}

// The range from 12.03. to 15.03. shows what "touch" means. The leave from the 8th to the 12th
// touches the first day and appears with both its events, even the half day on the 8th; the one on
// the 15th touches the last day; the one from the 29th stays out.
TEST_F(KalenderTool, SubmittedOnlyOnRequestAndWithinTheDays)
{
    const QString eva = QStringLiteral("Roth, Eva \u2013 Urlaub");
    const QStringList mit = Summaries(Parsed(Export({"--beantragt"})));
    EXPECT_TRUE(mit.contains("2027-03-22..2027-03-24|" + eva + "|TENTATIVE")) << mit.join('\n').toStdString();
    // The five approved events and the one submitted request.
    EXPECT_EQ(mit.size(), 6);
    EXPECT_FALSE(Summaries(Parsed(Export())).join('\n').contains("TENTATIVE"));

    // --von/--bis: the requests that touch the days, whole.
    EXPECT_EQ(Summaries(Parsed(Export({"--von", "12.03.2027", "--bis", "15.03.2027"}))),
              (QStringList{"2027-03-08..2027-03-09|" + eva + " (halber Tag, Schichtanfang)|CONFIRMED",
                           "2027-03-09..2027-03-13|" + eva + "|CONFIRMED",
                           "2027-03-15..2027-03-16|" + kalenderfixture::LangerName() + " \u2013 Urlaub|CONFIRMED"}));
}

TEST_F(KalenderTool, BadCallsAreRefusedInGerman)
{
    struct Case {
        QStringList args;
        int code;
        // A piece of the message, looked for anywhere in standard error, because the usage text
        // follows it when the arguments were wrong.
        const char *message;
    } cases[] = {
        {{"export", "kalender", m_db}, 2, "braucht --gruppe"},
        {{"export", "kalender", m_db, "--gruppe", "LAGER", "--von", "32.01.2027"}, 2, "kein Datum"},
        {{"export", "kalender", m_db, "--gruppe", "LAGER", "--von", "02.03.2027", "--bis", "01.03.2027"}, 2, "liegt vor"},
        {{"export", "kalender", "--gruppe", "LAGER"}, 2, "genau eine Datenbank"},
        {{"export", "kalender", m_db, "--gruppe", "KEINE"}, 1, "keine Gruppe KEINE"},
        {{"kalender", "token", "add", m_db}, 2, "kalender braucht"},
        {{"kalender", "token", "drop", m_db, "LAGER"}, 2, "kalender braucht"},
        {{"kalender", "token", "revoke", m_db, "LAGER"}, 2, "kalender braucht"},
        {{"kalender", "token", "add", m_db, "KEINE"}, 1, "keine Gruppe KEINE"},
        {{"kalender", "token", "revoke", m_db, "LAGER", "0123456789"}, 1, "kein gültiges Token"},
    };
    // Code 2 comes from the parser, before a database is opened; code 1 comes from the command
    // itself, for instance when the group KEINE is not found. Standard output has to stay empty,
    // as a script takes it for the result.
    for (const Case &c : cases) {
        const Result r = Ztdb(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        // The expected text is UTF-8 in this source, while the output was decoded from the local
        // encoding. Both have to become QString before "kein gültiges Token" can match.
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

TEST_F(KalenderTool, TokensAreKeptAsHashesListedAndRevoked)
{
    const Result added = Ztdb({"kalender", "token", "add", m_db, "lager"});
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    // The tool ends its output with a line feed, which is no part of the token. The least length
    // of 22 follows from 6 bits per character: 22 * 6 = 132, while 21 would give only 126.
    const QString token = QString::fromLatin1(added.out).trimmed();
    // At least 128 random bits, in a form an address carries as it is.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{22,}$").match(token).hasMatch()) << token.toStdString();
    // The stored form is the SHA-256 of the token as 64 small hex digits; the id the administrator
    // works with is the first ten of them.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
    const QString kennung = hash.left(10);
    EXPECT_TRUE(added.err.contains(kennung)) << added.err.toStdString();

    const QList<QVariantHash> rows = Rows("SELECT * FROM ZT_KALENDER_TOKEN");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["HASH"].toString(), hash);
    EXPECT_EQ(rows[0]["MG_GUID"].toString(), kalenderfixture::kLager);
    // All columns are searched, so one that is added to the table later is covered too.
    for (const QVariant &v : rows[0])
        EXPECT_FALSE(v.toString().contains(token)) << "the token itself is stored";

    const Result other = Ztdb({"kalender", "token", "add", m_db, "LAGER"});
    ASSERT_EQ(other.code, 0);
    // A second token for the same group does not replace the first; the list below has to show
    // both.
    EXPECT_NE(QString::fromLatin1(other.out).trimmed(), token);
    Result list = Ztdb({"kalender", "token", "list", m_db, "LAGER"});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_FALSE(list.out.contains(token.toLatin1()));
    // The "-" in the last column means not revoked. After the revocation the same row has to carry
    // a time there.
    EXPECT_TRUE(QRegularExpression(kennung + " +LAGER +\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d +-\n")
                    .match(QString::fromLatin1(list.out))
                    .hasMatch())
        << list.out.toStdString();
    EXPECT_EQ(list.out.count('\n'), 3);  // the header and the two tokens
    // A group without tokens still gets the header line.
    EXPECT_EQ(Ztdb({"kalender", "token", "list", m_db, "BUERO"}).out.count('\n'), 1);

    // The id is enough to revoke, which matters because the token itself is not shown a second
    // time.
    const Result revoked = Ztdb({"kalender", "token", "revoke", m_db, "LAGER", kennung});
    ASSERT_EQ(revoked.code, 0) << revoked.err.toStdString();
    list = Ztdb({"kalender", "token", "list", m_db, "LAGER"});
    EXPECT_TRUE(QRegularExpression(kennung + " +LAGER +\\S+ \\S+ +\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d\n")
                    .match(QString::fromLatin1(list.out))
                    .hasMatch())
        << list.out.toStdString();
    // Once revoked, it stays so.
    EXPECT_EQ(Ztdb({"kalender", "token", "revoke", m_db, "LAGER", kennung}).code, 1);
}

}  // namespace
