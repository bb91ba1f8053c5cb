// The booking service as it runs: the real ztservice process with the calculation library beside
// it, terminals that submit through the queue statement, against a fresh database on the
// loopback server (several processes share it).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <memory>

#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstable.h"
#include "driver/queuepresses.h"
#include "httpclient.h"
#include "foundation/clock.h"
#include "support/ownserver.h"
#include "support/testdatabase.h"
#include "ztleaseentscheidung.h"
#include "ztretry.h"
#include "ztwarteschlange.h"

namespace {

QString Bin(const QString &name) { return QStringLiteral(STECH_BINARY_DIR "/bin/") + name; }

// Poll instead of sleeping a fixed time: true once pred holds.
template <class Pred>
bool Eventually(Pred pred, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// A scrape as Prometheus reads it: Debian's own parser of the text format, the samples by name
// and the families' types. Empty when the text does not parse.
struct Scrape {
    QMap<QString, double> Samples;
    QMap<QString, QString> Types;
};
Scrape ParseMetrics(const QByteArray &text)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {"-c", "import sys, json\n"
                        "from prometheus_client.parser import text_string_to_metric_families\n"
                        "out = {'samples': {}, 'types': {}}\n"
                        "for f in text_string_to_metric_families(sys.stdin.read()):\n"
                        "    out['types'][f.name] = f.type\n"
                        "    for s in f.samples:\n"
                        "        out['samples'][s.name] = s.value\n"
                        "print(json.dumps(out))\n"});
    python.write(text);
    python.closeWriteChannel();
    python.waitForFinished(20000);
    Scrape scrape;
    const QJsonObject out = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject samples = out.value("samples").toObject();
    for (auto it = samples.begin(); it != samples.end(); ++it)
        scrape.Samples[it.key()] = it.value().toDouble();
    const QJsonObject types = out.value("types").toObject();
    for (auto it = types.begin(); it != types.end(); ++it)
        scrape.Types[it.key()] = it.value().toString();
    return scrape;
}

// A datagram socket of the test's own as systemd's notify socket: what the service tells, when.
class NotifySocket
{
public:
    NotifySocket()
    {
        const QByteArray path = QFile::encodeName(m_dir.filePath("notify"));
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        m_path = QString::fromLocal8Bit(path);
    }
    ~NotifySocket() { close(m_fd); }
    QString Path() const { return m_path; }
    // The next message within ms; empty when none came.
    QByteArray Receive(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return QByteArray();
        char buffer[256];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_fd = -1;
};

// count clock-ins in one statement, spread over people from firstPnr on, each with its own Text
// ("n0", "n1", ...), all pressed now: their order is the order of insertion.
QString ManyCommandsSql(int count, int firstPnr, int people)
{
    return QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                          "INSERT INTO ZT_SERVICE (GUID, DATUM, BUCHUNG) VALUES (UUID_TO_CHAR(GEN_UUID()), "
                          "CURRENT_TIMESTAMP, 'TYP=Kommt|Personalnr=' || (%2 + MOD(:I, %3)) || '|Text=n' || :I); "
                          "I = I + 1; END END")
        .arg(count)
        .arg(firstPnr)
        .arg(people);
}

QString Kommt(qint32 pnr, const char *von, const char *text = "")
{
    return QStringLiteral("TYP=Kommt|Personalnr=%1|Von=%2|Text=%3|KSTNR=|Kostentraeger=|ZEITART=A|Aendbed=t|Korrektur=0|"
                          "Terminal=T")
        .arg(pnr)
        .arg(QLatin1String(von), QLatin1String(text));
}

QString Geht(qint32 pnr, const char *bis, const char *text = "")
{
    return QStringLiteral("TYP=GEHT|Personalnr=%1|BIS=%2|Text=%3|Aendbed=t|Korrektur=0|Terminal=T")
        .arg(pnr)
        .arg(QLatin1String(bis), QLatin1String(text));
}

class ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        STECH_SERVER_OR_SKIP();
        TestDatabase::Options o;
        o.server = true;
        m_db = std::make_unique<TestDatabase>(o);
        Prepare();
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("ISC_USER", TestDatabase::ServerUser());
        m_env.insert("ISC_PASSWORD", TestDatabase::ServerPassword());
    }

    void TearDown() override
    {
        for (auto &p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        m_processes.clear();
    }

    // The time types and the people (5000 to 7999) the tests book for.
    void Prepare()
    {
        Exec("INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP) VALUES ('A', 'Arbeit', '1', 0)");
        Exec("INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP) VALUES ('U', 'Urlaub', 'U', 1)");
        Exec("EXECUTE BLOCK AS DECLARE P INTEGER = 5000; BEGIN WHILE (P < 8000) DO BEGIN "
             "INSERT INTO CM_PERSONAL (PERSONALNR, NAME1) VALUES (:P, 'Test'); P = P + 1; END END");
    }

    TsDatabase &Db() { return m_db->Db(); }

    // A program directory with the service, the stand-in library given and its settings; the
    // stand-in records its calls in the file returned.
    QString ServiceWith(const QTemporaryDir &dir, const char *library, const QByteArray &settings)
    {
        EXPECT_TRUE(QFile::copy(Bin("ztservice"), dir.filePath("ztservice")));
        EXPECT_TRUE(QFile::copy(Bin(library), dir.filePath("ZTBerechnung.so")));
        QFile ini(dir.filePath("ztservice.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(settings);
        const QString calls = dir.filePath("calls.log");
        m_env.insert("ZTB_FAKE_LOG", calls);
        return calls;
    }

    // The commands the stand-in was handed, in order.
    static QStringList Handed(const QString &calls)
    {
        QFile f(calls);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList booked;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("SetBuchungen "))
                booked << QString::fromLatin1(line.mid(13));
        return booked;
    }

    void Exec(const QString &sql, const QVariantMap &params = {})
    {
        TsStatement q(&Db(), Db().DefaultUpdateTransaction());
        q.SetStartTransaction(true);
        q.SetSQL(sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.SetParam(it.key(), it.value());
        q.ExecQuery();
        Db().DefaultUpdateTransaction()->Commit();
    }

    QList<QVariantList> Rows(const QString &sql)
    {
        TsStatement q(&Db(), Db().DefaultTransaction());
        q.SetStartTransaction(true);
        q.SetTrimCharFields(true);
        q.SetSQL(sql);
        q.ExecQuery();
        QList<QVariantList> rows = q.FetchRows();
        Db().DefaultTransaction()->Commit();
        return rows;
    }

    qint64 Count(const QString &table) { return Rows("SELECT COUNT(*) FROM " + table).value(0).value(0).toLongLong(); }

    // A queue row as the terminal writes it, pressed now (or at the time given).
    void Queue(const QString &command, const QString &guid = {}, TDateTime pressed = {})
    {
        Exec("Insert into ZT_Service (GUID,DATUM,BUCHUNG) Values (:Guid,:Datum,:Buchung)",
             {{"Guid", guid.isEmpty() ? TsCustomTable::NewGuid() : guid},
              {"Datum", QVariant::fromValue(pressed.value == 0 ? Now() : pressed)},
              {"Buchung", command}});
        QThread::msleep(2);  // presses of one person lie apart
    }


    QProcess *Start(const QString &program, const QStringList &args)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        // Into a file: a pipe nobody reads while the test polls would stop the service's log.
        const QString log = m_logs.filePath(QStringLiteral("%1.log").arg(m_processes.size()));
        p->setStandardOutputFile(log);
        p->setStandardErrorFile(log);
        m_logFiles[p.get()] = log;
        p->setProgram(program);
        p->setArguments(args);
        p->start();
        EXPECT_TRUE(p->waitForStarted(5000)) << program.toStdString();
        m_processes.push_back(std::move(p));
        return m_processes.back().get();
    }

    QString Log(QProcess *p)
    {
        QFile f(m_logFiles.value(p));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

    QProcess *StartService(const QStringList &extra = {}) { return Start(Bin("ztservice"), QStringList{m_db->Name()} + extra); }

    // ztservice --once: drains and ends. Returns the exit code; the log lands in *log.
    int RunOnce(QString *log = nullptr)
    {
        QProcess *p = StartService({"--once"});
        EXPECT_TRUE(p->waitForFinished(120000));
        if (log)
            *log = Log(p);
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }

    static bool Ended(QProcess *p, int ms) { return p->state() == QProcess::NotRunning || p->waitForFinished(ms); }

    // Every key ("PERSONALNR-i", the Text of the driver's commands) in exactly one booking, and
    // no booking of anything else.
    void ExpectBookedOnce(const QStringList &keys)
    {
        QMap<QString, int> seen;
        for (const QVariantList &row : Rows("SELECT TEXT FROM ZT_BUCHUNG"))
            for (const QString &key : row.value(0).toString().split("; ", Qt::SkipEmptyParts))
                ++seen[key];
        int wrong = 0;
        for (const QString &key : keys) {
            if (seen.value(key) != 1 && ++wrong <= 5)
                ADD_FAILURE() << key.toStdString() << " booked " << seen.value(key) << " times";
            seen.remove(key);
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(seen.isEmpty()) << "unexpected: " << seen.firstKey().toStdString();
    }

    // The driver's presses of each person paired as pressed: clock-in 2j with clock-out 2j+1.
    void ExpectPairedAsPressed(const QList<qint32> &people, int count)
    {
        // Times in whole seconds: the database keeps ten-thousandths, not the double's last bits.
        const auto seconds = [](TDateTime t) { return qint64(std::llround(t.value * kSecsPerDay)); };
        QMap<qint32, QList<QVariantList>> byPerson;
        for (const QVariantList &row : Rows("SELECT PERSONALNR, TEXT, KG, VON, BIS FROM ZT_BUCHUNG ORDER BY PERSONALNR, VON"))
            byPerson[row.value(0).toInt()].append(QVariantList{row.value(0), row.value(1), row.value(2),
                                                               seconds(row.value(3).value<TDateTime>()),
                                                               seconds(row.value(4).value<TDateTime>())});
        int wrong = 0;
        for (qint32 p : people) {
            const QList<QVariantList> rows = byPerson.value(p);
            for (int j = 0; j < count / 2; ++j) {
                const QVariantList want{p, QStringLiteral("%1-%2; %1-%3").arg(p).arg(2 * j).arg(2 * j + 1), 0,
                                        seconds(PressTime(2 * j)), seconds(PressTime(2 * j + 1))};
                if (rows.value(j) != want && ++wrong <= 5)
                    ADD_FAILURE() << "booking " << j << " of " << p << ": " << ::testing::PrintToString(rows.value(j));
            }
            EXPECT_EQ(rows.size(), count / 2) << p;
        }
        EXPECT_EQ(wrong, 0);
    }

    static QStringList Keys(qint32 pnr, int count)
    {
        QStringList keys;
        for (int i = 0; i < count; ++i)
            keys << QStringLiteral("%1-%2").arg(pnr).arg(i);
        return keys;
    }

    // Settings with a lease of leaseMs, for takeovers within a test's time.
    QStringList ShortLease(int leaseMs)
    {
        const QString path = m_logs.filePath("lease.ini");
        QFile ini(path);
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Service]\nLeaseMs=%1\n").arg(leaseMs).toLatin1());
        return {"--config", path};
    }

    // Two services on one database, 2,000 commands of 20 people queued in press order; the holder
    // gets sig in the middle of its drain. The stand-in takes over within the lease and a
    // renewal, every command is booked once and paired as pressed. A stopped holder is resumed
    // after the takeover and waits as the stand-in from then on.
    void HolderFailsMidDrain(int sig)
    {
        constexpr int leaseMs = 2000, people = 20, perPerson = 100, count = people * perPerson;
        QStringList keys;
        QList<qint32> who;
        std::vector<QProcess *> terminals;
        for (int p = 0; p < people; ++p) {
            terminals.push_back(Submit(6100 + p, perPerson));
            keys += Keys(6100 + p, perPerson);
            who << 6100 + p;
        }
        for (QProcess *t : terminals)
            ASSERT_TRUE(t->waitForFinished(120000));
        ASSERT_EQ(Count("ZT_SERVICE"), count);

        QProcess *holder = StartService(ShortLease(leaseMs));
        ASSERT_TRUE(Eventually([&] { return Count("ZT_SERVICE") < count; }, 30000)) << Log(holder).toStdString();
        QProcess *standIn = StartService(ShortLease(leaseMs));
        ASSERT_TRUE(Eventually([&] { return Log(standIn).contains("Bereitschaft: es bucht"); }, 20000))
            << Log(standIn).toStdString();
        ASSERT_TRUE(Eventually([&] { return Count("ZT_SERVICE") < count - 300; }, 60000));
        const pid_t pid = pid_t(holder->processId());
        ASSERT_EQ(::kill(pid, sig), 0);
        QElapsedTimer since;
        since.start();
        const auto resume = qScopeGuard([&] { ::kill(pid, SIGCONT); });
        ASSERT_GT(Count("ZT_SERVICE"), 0) << "the drain ended before the signal";

        ASSERT_TRUE(Eventually([&] { return Log(standIn).contains("Lease übernommen"); }, 30000)) << Log(standIn).toStdString();
        const qint64 takeoverMs = since.elapsed();
        std::printf("takeover after %s: %lld ms (lease %d ms)\n", sig == SIGKILL ? "SIGKILL" : "SIGSTOP",
                    static_cast<long long>(takeoverMs), leaseMs);
        RecordProperty("takeover_ms", int(takeoverMs));
        EXPECT_LT(takeoverMs, leaseMs + leaseMs / 5 + 500) << Log(standIn).toStdString();

        if (sig == SIGSTOP) {
            ::kill(pid, SIGCONT);
            const QString waits = QStringLiteral("Bereitschaft: es bucht ");
            const QString byStandIn = QStringLiteral(" PID %1 (seit ").arg(standIn->processId());
            ASSERT_TRUE(Eventually([&] { return Log(holder).contains(waits) && Log(holder).contains(byStandIn); }, 20000))
                << Log(holder).toStdString();
            EXPECT_EQ(holder->state(), QProcess::Running);
        }
        ASSERT_TRUE(Eventually([&] { return Count("ZT_SERVICE") == 0; }, 60000))
            << Count("ZT_SERVICE") << " left\n" << Log(standIn).toStdString();
        ExpectBookedOnce(keys);
        ExpectPairedAsPressed(who, perPerson);
        EXPECT_EQ(Count("ZT_BUCHUNG"), count / 2);
        EXPECT_EQ(Count("ZT_SERVICE_FEHLER"), 0);
        if (sig == SIGSTOP) {
            // Once it knows it lost the lease it never books again.
            const QString log = Log(holder);
            EXPECT_FALSE(log.mid(log.indexOf("Bereitschaft: es bucht")).contains("gebucht ")) << log.toStdString();
        }
    }

    QProcess *Submit(qint32 pnr, int count, int pauseMs = 0, bool late = false)
    {
        QStringList args{m_db->Name(), QString::number(pnr), QString::number(count), QString::number(pauseMs)};
        if (late)
            args << "--late";
        return Start(Bin("ztqueue_submit"), args);
    }

    std::unique_ptr<TestDatabase> m_db;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QTemporaryDir m_logs;
    QHash<QProcess *, QString> m_logFiles;
};

// 20 terminals submit while the service runs, every tenth press late (kept and sent after the
// next one, with its own press time), some presses in the same millisecond: all of it booked
// once and paired as pressed, the queue empty.
TEST_F(ServiceTest, TwentyTerminalsAreBookedExactlyOnce)
{
    const int perTerminal = qEnvironmentVariableIntValue("STECH_QUEUE_PER_TERMINAL") > 0
                                ? qEnvironmentVariableIntValue("STECH_QUEUE_PER_TERMINAL")
                                : 500;
    QProcess *service = StartService();
    QStringList keys;
    std::vector<QProcess *> terminals;
    QList<qint32> people;
    for (int t = 0; t < 20; ++t) {
        terminals.push_back(Submit(5000 + t, perTerminal, 0, true));
        keys += Keys(5000 + t, perTerminal);
        people << 5000 + t;
    }
    for (QProcess *t : terminals) {
        ASSERT_TRUE(t->waitForFinished(180000));
        ASSERT_EQ(t->exitCode(), 0) << Log(t).toStdString();
    }
    ASSERT_TRUE(Eventually([&] { return Count("ZT_SERVICE") == 0; }, 240000)) << Count("ZT_SERVICE") << " left";
    EXPECT_EQ(service->state(), QProcess::Running);

    ExpectBookedOnce(keys);
    ExpectPairedAsPressed(people, perTerminal);
    EXPECT_EQ(Count("ZT_BUCHUNG"), 20 * (perTerminal / 2));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ZT_BUCHUNG WHERE KG <> 0").value(0).value(0).toInt(), 0);
    EXPECT_EQ(Count("ZT_SERVICE_FEHLER"), 0);

    // SIGTERM: the service ends cleanly and gives its lock back.
    ::kill(pid_t(service->processId()), SIGTERM);
    ASSERT_TRUE(Ended(service, 10000));
    EXPECT_EQ(service->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service->exitCode(), 0);
    EXPECT_EQ(Count("LOCKING"), 0);
}

// Killed in the middle of a drain, started again: nothing lost, nothing twice. Then ended by
// SIGTERM in the middle of a drain: it finishes its command and the rest waits.
TEST_F(ServiceTest, KilledOrStoppedMidDrainLosesAndDoublesNothing)
{
    // Four terminals: the rows booked but not yet deleted at the kill belong to several people.
    const int perTerminal = 100, count = 4 * perTerminal;
    QStringList keys;
    std::vector<QProcess *> terminals;
    for (int t = 0; t < 4; ++t) {
        terminals.push_back(Submit(6000 + t, perTerminal));
        keys += Keys(6000 + t, perTerminal);
    }
    for (QProcess *t : terminals)
        ASSERT_TRUE(t->waitForFinished(120000));
    ASSERT_EQ(Count("ZT_SERVICE"), count);

    QProcess *service = StartService();
    ASSERT_TRUE(Eventually([&] { return Count("ZT_SERVICE") < count - 50; }, 60000));
    service->kill();  // SIGKILL: no chance to finish anything
    ASSERT_TRUE(Ended(service, 10000));
    const qint64 left = Count("ZT_SERVICE");
    ASSERT_GT(left, 0) << "the drain ended before the kill";
    EXPECT_EQ(Count("LOCKING"), 1);  // left behind; its connection is gone

    QProcess *second = StartService();
    ASSERT_TRUE(Eventually([&] { return Count("ZT_SERVICE") < left - 20; }, 60000));
    ::kill(pid_t(second->processId()), SIGTERM);
    ASSERT_TRUE(Ended(second, 10000));
    EXPECT_EQ(second->exitCode(), 0);
    const QString log = Log(second);
    EXPECT_TRUE(log.contains("verwaiste Sperre")) << log.toStdString();

    QString onceLog;
    EXPECT_EQ(RunOnce(&onceLog), 0) << onceLog.toStdString();
    EXPECT_EQ(Count("ZT_SERVICE"), 0);
    ExpectBookedOnce(keys);
    EXPECT_TRUE(onceLog.contains("gebucht")) << onceLog.toStdString();
    EXPECT_EQ(Count("ZT_BUCHUNG"), count / 2);
    EXPECT_EQ(Count("ZT_SERVICE_FEHLER"), 0);
}

TEST_F(ServiceTest, HolderKilledMidDrainIsTakenOverAndNothingIsBookedTwice) { HolderFailsMidDrain(SIGKILL); }

TEST_F(ServiceTest, HolderStoppedMidDrainIsFencedOutAndNothingIsBookedTwice) { HolderFailsMidDrain(SIGSTOP); }

// The moment between the library's commit and the removal of the row: the row is handed over
// again. Each sequence is booked, its last command queued once more, and the bookings stay as
// they were.
TEST_F(ServiceTest, ReplayOfABookedRowBooksNothingNew)
{
    Exec("INSERT INTO ZT_TM (GUID, SATZART, TAGESMODELL, SOLLZEIT, SOLLZEIT2, TAGESBEGINN) "
         "VALUES ('TM-N8', 'A', 'N8', 28800, 28800, 14400)");
    Exec("EXECUTE BLOCK AS DECLARE D DATE = '01.03.2024'; BEGIN WHILE (D < '01.04.2024') DO BEGIN "
         "INSERT INTO ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) VALUES (7000, :D, 'TM-N8'); D = D + 1; END END");
    Exec("INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KG) "
         "VALUES ('GONE-NOT', 7000, '04.03.2024', '04.03.2024 08:00', '04.03.2024 09:00', 3600, 'A', 0)");
    const QString p = "|Personalnr=7000";
    struct Case {
        const char *name;
        QStringList commands;  // the last one is replayed
    };
    const Case cases[] = {
        {"clock-in", {"TYP=Kommt" + p + "|Von=01.03.2024 08:00:00|Text=k|KSTNR=12|Kostentraeger=|ZEITART=A|Aendbed=t|Korrektur=0|Terminal=T"}},
        {"change while present",
         {"TYP=Kommt" + p + "|Von=01.03.2024 12:00:00|Text=|KSTNR=|Kostentraeger=|ZEITART=A|Aendbed=t|Korrektur=0|Terminal=T"}},
        {"clock-out", {"TYP=GEHT" + p + "|BIS=01.03.2024 16:00:00|Text=g|Aendbed=t|Korrektur=0|Terminal=T"}},
        {"clock-out without clock-in", {"TYP=GEHT" + p + "|BIS=01.03.2024 17:00:00|Text=|Aendbed=t|Korrektur=0|Terminal=T"}},
        {"leave days", {"Typ=auto" + p + "|Datum=11.03.2024|vonDatum=11.03.2024|bisDatum=15.03.2024|Tage=1111100|AutoBuchTyp=1|"
                                         "Zeitart=U|Quelle=T|Aendbed=t|Antrag=A0000000-0000-4000-8000-000000000001"}},
        {"delete", {"TYP=ID_Loeschen" + p + "|ID=GONE-NOT|DATUM=04.03.2024"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &command : c.commands)
            Queue(command);
        ASSERT_EQ(RunOnce(), 0);
        const auto before = Rows("SELECT GUID, DATUM, VON, BIS, STD, KG, ZEITART, TEXT FROM ZT_BUCHUNG ORDER BY GUID");
        Queue(c.commands.last());
        QString log;
        ASSERT_EQ(RunOnce(&log), 0);
        EXPECT_EQ(Rows("SELECT GUID, DATUM, VON, BIS, STD, KG, ZEITART, TEXT FROM ZT_BUCHUNG ORDER BY GUID"), before);
        EXPECT_TRUE(log.contains("gebucht")) << log.toStdString();
        EXPECT_EQ(Count("ZT_SERVICE"), 0);
        EXPECT_EQ(Count("ZT_SERVICE_FEHLER"), 0);
    }
    // The sequence as a whole: 08:00-12:00 (closed by the change), 12:00-16:00, the clock-out
    // without clock-in at 17:00, five leave days; the deleted booking is gone.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ZT_BUCHUNG WHERE VON > '01.01.2000'").value(0).value(0).toInt(), 3);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ZT_BUCHUNG WHERE ANTRAG IS NOT NULL").value(0).value(0).toInt(), 5);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ZT_BUCHUNG WHERE GUID = 'GONE-NOT'").value(0).value(0).toInt(), 0);
}

// A second request over days the first one already took as leave books only the others.
TEST_F(ServiceTest, OverlappingLeaveRequestsNeverBookADayTwice)
{
    Exec("INSERT INTO ZT_TM (GUID, SATZART, TAGESMODELL, SOLLZEIT, SOLLZEIT2, TAGESBEGINN) "
         "VALUES ('TM-N8', 'A', 'N8', 28800, 28800, 14400)");
    Exec("EXECUTE BLOCK AS DECLARE D DATE = '01.03.2024'; BEGIN WHILE (D < '01.04.2024') DO BEGIN "
         "INSERT INTO ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) VALUES (7100, :D, 'TM-N8'); D = D + 1; END END");
    const auto request = [](const char *von, const char *bis, const char *antrag) {
        return QStringLiteral("Typ=auto|Personalnr=7100|Datum=%1|vonDatum=%1|bisDatum=%2|Tage=1111100|AutoBuchTyp=1|"
                              "Zeitart=U|Quelle=T|Aendbed=t|Antrag=%3")
            .arg(von, bis, antrag);
    };
    Queue(request("11.03.2024", "13.03.2024", "ANTRAG-1"));  // Monday to Wednesday
    Queue(request("12.03.2024", "15.03.2024", "ANTRAG-2"));  // Tuesday to Friday
    ASSERT_EQ(RunOnce(), 0);
    const auto days = Rows("SELECT EXTRACT(DAY FROM DATUM), ANTRAG FROM ZT_BUCHUNG ORDER BY DATUM");
    QStringList got;
    for (const QVariantList &row : days)
        got << QStringLiteral("%1:%2").arg(row.value(0).toInt()).arg(row.value(1).toString());
    EXPECT_EQ(got, QStringList({"11:ANTRAG-1", "12:ANTRAG-1", "13:ANTRAG-1", "14:ANTRAG-2", "15:ANTRAG-2"}));
}

// What the library refuses goes with its reason into the dead-letter table, which the service
// creates in a database that lacks it; the commands around it are booked in their order.
TEST_F(ServiceTest, RefusedCommandIsSetAsideWithItsReason)
{
    Exec("DROP TABLE ZT_SERVICE_FEHLER");
    // A queue from before the press order, too: no SEQ, no sequence, ordered by DATUM and GUID.
    Exec("DROP TRIGGER ZT_SERVICE_REIHE");
    Exec("DROP INDEX ZT_SERVICE_REIHENFOLGE");
    Exec("ALTER TABLE ZT_SERVICE DROP SEQ");
    Exec("DROP SEQUENCE ZT_SERVICE_SEQ");
    Exec("CREATE INDEX ZT_SERVICE_REIHENFOLGE ON ZT_SERVICE (DATUM, GUID)");
    // And from before the stand-in service.
    Exec("DROP TABLE ZT_SERVICE_LEASE");
    Exec("DROP TABLE ZT_SERVICE_ZAUN");
    const QString p = "|Personalnr=7200";
    Queue("TYP=Kommt" + p + "|Von=01.03.2024 08:00:00|Text=a|KSTNR=|Kostentraeger=|ZEITART=A|Aendbed=t|Korrektur=0|Terminal=T");
    Queue("TYP=GEHT" + p + "|BIS=01.03.2024 07:00:00|Text=|Aendbed=t|Korrektur=0|Terminal=T");  // before the clock-in
    Queue("TYP=Urlaubsantrag" + p);
    Queue("TYP=GEHT" + p + "|BIS=01.03.2024 16:00:00|Text=b|Aendbed=t|Korrektur=0|Terminal=T");
    QString log;
    ASSERT_EQ(RunOnce(&log), 0);
    EXPECT_EQ(Count("ZT_SERVICE"), 0);

    const auto dead = Rows("SELECT BUCHUNG, FEHLER, FEHLERDATUM FROM ZT_SERVICE_FEHLER ORDER BY DATUM");
    ASSERT_EQ(dead.size(), 2);
    EXPECT_TRUE(dead[0].value(0).toString().startsWith("TYP=GEHT"));
    EXPECT_TRUE(dead[0].value(1).toString().contains("liegt vor Kommt")) << dead[0].value(1).toString().toStdString();
    EXPECT_TRUE(dead[1].value(1).toString().contains("Buchungsart \"Urlaubsantrag\" ist nicht bekannt"))
        << dead[1].value(1).toString().toStdString();
    EXPECT_FALSE(dead[1].value(2).isNull());
    EXPECT_EQ(log.count("ztservice: abgewiesen"), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("Tabelle ZT_SERVICE_FEHLER angelegt")) << log.toStdString();
    EXPECT_EQ(Rows("SELECT ID, TOKEN FROM ZT_SERVICE_ZAUN"), (QList<QVariantList>{{1, 1}}));

    const auto booked = Rows("SELECT TEXT, STD, KG FROM ZT_BUCHUNG");
    ASSERT_EQ(booked.size(), 1);
    EXPECT_EQ(booked[0], (QVariantList{"a; b", 8 * 3600, 0}));
    EXPECT_TRUE(log.contains("um die Reihenfolge SEQ ergänzt")) << log.toStdString();

    // Now two presses in the same millisecond keep the order they were queued in: the clock-out
    // ends the day's clock-in, the clock-in after it stays open.
    Queue(Kommt(7200, "02.03.2024 07:00:00", "c"));
    const TDateTime pressed = Now();  // after c's press, which the queue must take first
    Queue(Geht(7200, "02.03.2024 10:00:00", "d"), "F0000000-0000-4000-8000-000000000001", pressed);
    Queue(Kommt(7200, "02.03.2024 10:00:00", "e"), "00000000-0000-4000-8000-000000000001", pressed);  // first by GUID
    ASSERT_EQ(RunOnce(), 0);
    EXPECT_EQ(Rows("SELECT TEXT, KG FROM ZT_BUCHUNG WHERE DATUM = '02.03.2024' ORDER BY VON, KG"),
              (QList<QVariantList>{{"c; d", 0}, {"e", 1}}));
}

// A dead letter whose GUID is set aside already (a corrected command queued again under it, a
// row sent twice) stops nothing: it holds the latest attempt, the rest of the queue is booked.
TEST_F(ServiceTest, DeadLetterWhoseGuidExistsDoesNotStopTheQueue)
{
    const QString guid = "DEAD0000-0000-4000-8000-000000000001";
    Exec("INSERT INTO ZT_SERVICE_FEHLER (GUID, DATUM, BUCHUNG, FEHLER, FEHLERDATUM) "
         "VALUES (:G, '01.03.2024', 'TYP=Kommt|Personalnr=98765', 'alt', '01.03.2024')", {{"G", guid}});
    Queue(Kommt(987654, "01.03.2024 08:00:00"), guid);
    Queue(Kommt(7500, "01.03.2024 08:00:00", "x"));
    Queue(Geht(7500, "01.03.2024 12:00:00", "y"));
    QString log;
    EXPECT_EQ(RunOnce(&log), 0) << log.toStdString();
    EXPECT_EQ(Count("ZT_SERVICE"), 0);
    EXPECT_EQ(Rows("SELECT TEXT, STD FROM ZT_BUCHUNG"), (QList<QVariantList>{{"x; y", 4 * 3600}}));
    const auto dead = Rows("SELECT GUID, BUCHUNG, FEHLER FROM ZT_SERVICE_FEHLER");
    ASSERT_EQ(dead.size(), 1);
    EXPECT_EQ(dead[0].value(1).toString(), Kommt(987654, "01.03.2024 08:00:00"));
    EXPECT_EQ(dead[0].value(2).toString(), "Kommt 987654: Personalnr 987654 ist nicht bekannt");
}

// Setting aside fails for another reason: the service says so once, leaves the command and the
// same person's later ones queued, and books everybody else's.
TEST_F(ServiceTest, CommandThatCannotBeSetAsideWaitsAndTheOthersGoOn)
{
    Exec("CREATE EXCEPTION ZT_TEST_VOLL 'Ablage voll'");
    Exec("CREATE TRIGGER ZT_TEST_ABLAGE FOR ZT_SERVICE_FEHLER ACTIVE BEFORE INSERT OR UPDATE POSITION 0 AS "
         "BEGIN IF (NEW.BUCHUNG CONTAINING 'Personalnr=7600') THEN EXCEPTION ZT_TEST_VOLL; END");
    Queue(Kommt(7600, "01.03.2024 08:00:00", "a"));
    Queue(Geht(7600, "01.03.2024 07:00:00", "b"));  // before the clock-in: refused
    Queue(Kommt(7601, "01.03.2024 08:00:00", "c"));
    Queue(Geht(7600, "01.03.2024 16:00:00", "d"));  // waits behind the refused one
    Queue(Geht(7601, "01.03.2024 16:00:00", "e"));
    QString log;
    EXPECT_EQ(RunOnce(&log), 1) << log.toStdString();
    EXPECT_EQ(log.count("nicht abgelegt"), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("Ablage voll")) << log.toStdString();
    EXPECT_EQ(Rows("SELECT PERSONALNR, TEXT, KG FROM ZT_BUCHUNG ORDER BY PERSONALNR"),
              (QList<QVariantList>{{7600, "a", 1}, {7601, "c; e", 0}}));
    EXPECT_EQ(Rows("SELECT BUCHUNG FROM ZT_SERVICE ORDER BY DATUM, SEQ"),
              (QList<QVariantList>{{Geht(7600, "01.03.2024 07:00:00", "b")}, {Geht(7600, "01.03.2024 16:00:00", "d")}}));
    EXPECT_EQ(Count("ZT_SERVICE_FEHLER"), 0);
}

// A colleague's transaction holds the booking the command changes for 2 s: the command waits
// and is booked, nothing is set aside. Ended by a rollback the library's own wait is enough;
// ended by a commit (an update conflict) the service tries again after a pause.
TEST_F(ServiceTest, LockHeldByAnotherTransactionDelaysButBooks)
{
    QProcess *service = StartService();
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        const qint32 p = commit ? 7700 : 7701;
        Queue(Kommt(p, "01.03.2024 08:00:00", "k"));
        ASSERT_TRUE(Eventually([&] { return Count("ZT_SERVICE") == 0 && Count("ZT_BUCHUNG WHERE PERSONALNR = " + QString::number(p)) == 1; }, 15000));

        TsDatabase other;
        other.SetDatabaseName(m_db->Name());
        other.Connect();
        TsStatement hold(&other, other.DefaultUpdateTransaction());
        hold.SetStartTransaction(true);
        hold.SetSQL("UPDATE ZT_BUCHUNG SET TEXT = 'k' WHERE PERSONALNR = :P");
        hold.SetParam("P", p);
        hold.ExecQuery();
        Queue(Geht(p, "01.03.2024 16:00:00", "g"));
        QThread::msleep(1500);
        EXPECT_EQ(Rows("SELECT KG FROM ZT_BUCHUNG WHERE PERSONALNR = " + QString::number(p)), (QList<QVariantList>{{1}}));
        QThread::msleep(500);
        if (commit)
            other.DefaultUpdateTransaction()->Commit();
        else
            other.DefaultUpdateTransaction()->Rollback();
        hold.Close();
        EXPECT_TRUE(Eventually([&] { return Count("ZT_SERVICE") == 0; }, 15000)) << Log(service).toStdString();
        EXPECT_EQ(Rows("SELECT TEXT, STD, KG FROM ZT_BUCHUNG WHERE PERSONALNR = " + QString::number(p)),
                  (QList<QVariantList>{{"k; g", 8 * 3600, 0}}));
        if (!commit) {
            EXPECT_FALSE(Log(service).contains("zurückgestellt")) << Log(service).toStdString();
        }
    }
    EXPECT_EQ(Count("ZT_SERVICE_FEHLER"), 0);
    EXPECT_EQ(service->state(), QProcess::Running);
}

// A terminal commits its presses one by one while the service reads a batch of the queue: the
// batch holds a person's later press only together with the one queued before it, whatever
// place in the order the two take.
TEST_F(ServiceTest, QueueBatchHoldsNoLaterPressWithoutTheEarlierOne)
{
    // Other people's presses, long enough that the server hands the batch over in parts.
    Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 3000) DO BEGIN "
         "INSERT INTO ZT_SERVICE (GUID, DATUM, BUCHUNG) VALUES (UUID_TO_CHAR(GEN_UUID()), "
         "DATEADD(:I SECOND TO CAST('01.01.2024 08:00:00' AS TIMESTAMP)), "
         "'TYP=Kommt|Personalnr=' || (5000 + MOD(:I, 10)) || '|Text=' || LPAD(:I, 500, 'x')); I = I + 1; END END");
    const TDateTime day(EncodeDate(2024, 1, 1).value + 8.0 / 24);
    TsDatabase service;
    service.SetDatabaseName(m_db->Name());
    service.Connect();
    TZTQueueReader reader(&service);
    reader.Start(4000, {}, 0);
    QStringList read;
    TZTQueueRow row;
    for (int i = 0; i < 40 && reader.Next(row); ++i)
        read << row.Buchung;
    // Pressed just after the first of the others (the read is past it) and after the last.
    Queue(Geht(7900, "01.01.2024 08:00:00", "g1"), {}, TDateTime(day.value + 0.5 / kSecsPerDay));
    Queue(Geht(7900, "01.01.2024 09:00:00", "g2"), {}, TDateTime(day.value + 3600.0 / kSecsPerDay));
    while (reader.Next(row))
        read << row.Buchung;
    EXPECT_EQ(read.filter("|Text=g2|").size(), read.filter("|Text=g1|").size()) << read.filter("Personalnr=7900").join('\n').toStdString();

    // The next batch has both, in press order.
    read.clear();
    reader.Start(4000, {}, 0);
    while (reader.Next(row))
        read << row.Buchung;
    EXPECT_EQ(read.size(), 3002);
    EXPECT_EQ(read.filter("Personalnr=7900"),
              (QStringList{Geht(7900, "01.01.2024 08:00:00", "g1"), Geht(7900, "01.01.2024 09:00:00", "g2")}));
}

// While one person's clock-out waits for a locked booking, a terminal queues another person's
// presses with earlier times: clock-out 08:03, clock-out 08:05 and the clock-in 08:04 it kept
// back. The drain reads on past the rows it leaves waiting and books the presses as pressed; the
// clock-out 08:05 booked before 08:03 would close 08:02-08:05 and refuse the clock-in 08:04.
TEST_F(ServiceTest, PressesQueuedWhileARowWaitsKeepTheirOrder)
{
    const qint32 held = 7800, p = 7801;
    const auto at = [](int h, int m) { return TDateTime(EncodeDate(2024, 3, 1).value + (h * 60 + m) / 1440.0); };
    QProcess *service = StartService();
    Queue(Kommt(held, "01.03.2024 10:00:00", "h10"), {}, at(10, 0));
    Queue(Kommt(p, "01.03.2024 08:02:00", "k2"), {}, at(8, 2));
    ASSERT_TRUE(Eventually([&] { return Count("ZT_SERVICE") == 0 && Count("ZT_BUCHUNG") == 2; }, 15000)) << Log(service).toStdString();

    TsDatabase other;
    other.SetDatabaseName(m_db->Name());
    other.Connect();
    TsStatement hold(&other, other.DefaultUpdateTransaction());
    hold.SetStartTransaction(true);
    hold.SetSQL("UPDATE ZT_BUCHUNG SET TEXT = 'h10' WHERE PERSONALNR = :P");
    hold.SetParam("P", held);
    hold.ExecQuery();
    // Queued together: the clock-out waits for the lock, the clock-in after it waits behind it.
    {
        TsStatement a(&Db(), Db().DefaultUpdateTransaction()), b(&Db(), Db().DefaultUpdateTransaction());
        int hour = 16;
        for (TsStatement *q : {&a, &b}) {
            q->SetStartTransaction(true);
            q->SetSQL("Insert into ZT_Service (GUID,DATUM,BUCHUNG) Values (:Guid,:Datum,:Buchung)");
            q->SetParam("Guid", TsCustomTable::NewGuid());
            q->SetParam("Datum", QVariant::fromValue(at(hour, 0)));
            q->SetParam("Buchung", hour == 16 ? Geht(held, "01.03.2024 16:00:00", "h16") : Kommt(held, "01.03.2024 17:00:00", "h17"));
            q->ExecQuery();
            ++hour;
        }
        Db().DefaultUpdateTransaction()->Commit();
    }
    ASSERT_TRUE(Eventually([&] {
        return Rows("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                    "AND MON$SQL_TEXT CONTAINING 'UPDATE ZT_BUCHUNG SET BIS'")
                   .value(0)
                   .value(0)
                   .toInt() == 1;
    }, 15000));
    Queue(Geht(p, "01.03.2024 08:03:00", "g3"), {}, at(8, 3));
    Queue(Geht(p, "01.03.2024 08:05:00", "g5"), {}, at(8, 5));
    Queue(Kommt(p, "01.03.2024 08:04:00", "k4"), {}, at(8, 4));
    // Past the library's lock wait: the clock-out of the held person has been put back.
    ASSERT_TRUE(Eventually([&] { return Log(service).contains("zurückgestellt"); }, 15000)) << Log(service).toStdString();
    other.DefaultUpdateTransaction()->Rollback();
    hold.Close();

    ASSERT_TRUE(Eventually([&] { return Count("ZT_SERVICE") == 0; }, 30000)) << Log(service).toStdString();
    EXPECT_EQ(Rows("SELECT BUCHUNG, FEHLER FROM ZT_SERVICE_FEHLER"), QList<QVariantList>());
    const auto seconds = [](const QVariant &t) { return qint64(std::llround(t.value<TDateTime>().value * kSecsPerDay)); };
    QList<QVariantList> bookings;
    for (const QVariantList &row : Rows("SELECT PERSONALNR, VON, BIS, KG, TEXT FROM ZT_BUCHUNG ORDER BY PERSONALNR, VON"))
        bookings.append({row.value(0), seconds(row.value(1)), seconds(row.value(2)), row.value(3), row.value(4)});
    const auto s = [&](int h, int m) { return qint64(std::llround(at(h, m).value * kSecsPerDay)); };
    EXPECT_EQ(bookings, (QList<QVariantList>{{held, s(10, 0), s(16, 0), 0, "h10; h16"},
                                             {held, s(17, 0), s(17, 0), 1, "h17"},
                                             {p, s(8, 2), s(8, 3), 0, "k2; g3"},
                                             {p, s(8, 4), s(8, 5), 0, "k4; g5"}}));
    EXPECT_EQ(service->state(), QProcess::Running);
}

// What did not get through is tried again after a growing pause, however often, and never set
// aside; an unknown outcome likewise. The same person's later command waits behind it, the others
// go on; a refusal is set aside at the first answer. (A library that says which kind its errors
// are, and fails the first times.)
TEST_F(ServiceTest, PassingFaultsAreRetriedAndNeverSetAside)
{
    QTemporaryDir dir;
    const QString calls = ServiceWith(dir, "ZTBerechnungFakeFehlerArt.so", "[Service]\nErsteWiederholungMs=100\n");

    Queue("TYP=Ungewiss|Personalnr=5001|Mal=4");
    Queue("TYP=Kommt|Personalnr=5001|Text=danach");
    Queue("TYP=Gesperrt|Personalnr=5002|Mal=3");
    Queue("TYP=Kommt|Personalnr=5003|Text=anderer");
    Queue("TYP=Fehler|Personalnr=5004");
    QProcess *service = Start(dir.filePath("ztservice"), {m_db->Name()});
    ASSERT_TRUE(Eventually([&] { return Count("ZT_SERVICE") == 0; }, 20000)) << Log(service).toStdString();

    const QStringList booked = Handed(calls);
    EXPECT_EQ(booked.count("TYP=Ungewiss|Personalnr=5001|Mal=4"), 5);
    EXPECT_EQ(booked.count("TYP=Gesperrt|Personalnr=5002|Mal=3"), 4);
    EXPECT_EQ(booked.count("TYP=Fehler|Personalnr=5004"), 1);
    EXPECT_EQ(booked.count("TYP=Kommt|Personalnr=5001|Text=danach"), 1);
    EXPECT_EQ(booked.lastIndexOf("TYP=Ungewiss|Personalnr=5001|Mal=4") + 1, booked.indexOf("TYP=Kommt|Personalnr=5001|Text=danach"));
    const QString unknown = "TYP=Ungewiss|Personalnr=5001|Mal=4";
    EXPECT_LT(booked.indexOf("TYP=Kommt|Personalnr=5003|Text=anderer"), booked.indexOf(unknown, booked.indexOf(unknown) + 1));
    EXPECT_EQ(Rows("SELECT BUCHUNG FROM ZT_SERVICE_FEHLER"), (QList<QVariantList>{{"TYP=Fehler|Personalnr=5004"}}));
    const QString log = Log(service);
    EXPECT_EQ(log.count("zurückgestellt"), 7) << log.toStdString();
    EXPECT_EQ(log.count("abgewiesen"), 1) << log.toStdString();
}

// A library that does not say which kind its errors are: while the server answers, its error
// counts as a refusal only at the last of the configured attempts (Versuche), with the growing
// pause between them; the same person's later command waits behind it, everybody else's go on.
TEST_F(ServiceTest, RefusalWithoutAReasonIsSetAsideAfterItsAttempts)
{
    QTemporaryDir dir;
    const QString calls = ServiceWith(dir, "ZTBerechnungFake.so", "[Service]\nErsteWiederholungMs=100\nVersuche=3\n");

    Queue("TYP=Fehler|Personalnr=5101");
    Queue("TYP=Kommt|Personalnr=5101|Text=danach");
    Queue("TYP=Kommt|Personalnr=5102|Text=anderer");
    QProcess *service = Start(dir.filePath("ztservice"), {m_db->Name()});
    ASSERT_TRUE(Eventually([&] { return Count("ZT_SERVICE") == 0; }, 20000)) << Log(service).toStdString();

    const QStringList booked = Handed(calls);
    EXPECT_EQ(booked.count("TYP=Fehler|Personalnr=5101"), 3);
    EXPECT_EQ(booked.count("TYP=Kommt|Personalnr=5101|Text=danach"), 1);
    EXPECT_EQ(booked.lastIndexOf("TYP=Fehler|Personalnr=5101") + 1, booked.indexOf("TYP=Kommt|Personalnr=5101|Text=danach"));
    EXPECT_LT(booked.indexOf("TYP=Kommt|Personalnr=5102|Text=anderer"), booked.lastIndexOf("TYP=Fehler|Personalnr=5101"));
    EXPECT_EQ(Rows("SELECT BUCHUNG, FEHLER FROM ZT_SERVICE_FEHLER"),
              (QList<QVariantList>{{"TYP=Fehler|Personalnr=5101", "Nicht gebucht: TYP=Fehler|Personalnr=5101"}}));
    const QString log = Log(service);
    EXPECT_EQ(log.count("zurückgestellt"), 2) << log.toStdString();
    EXPECT_EQ(log.count("abgewiesen"), 1) << log.toStdString();
}

// Monitoring: queue length, the oldest command's age by its press time, dead letters; the exit
// code says whether the oldest is older than allowed.
TEST_F(ServiceTest, StatusTellsQueueAgeAndDeadLetters)
{
    const auto status = [&](const QStringList &extra, QString *out) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(Bin("ztservice"), QStringList{"--status", m_db->Name()} + extra);
        EXPECT_TRUE(p.waitForFinished(20000));
        *out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    };
    QString out;
    EXPECT_EQ(status({}, &out), 0);
    EXPECT_EQ(out, "Warteschlange: 0\nÄlteste Buchung: 0 s\nAbgelegt: 0\nEs bucht: niemand\n");

    const TDateTime hourAgo(Now().value - 1.0 / 24);
    Queue(Kommt(7800, "01.03.2024 08:00:00"), {}, hourAgo);
    Queue(Geht(7800, "01.03.2024 16:00:00"));
    Exec("INSERT INTO ZT_SERVICE_FEHLER (GUID, DATUM, BUCHUNG, FEHLER) VALUES ('X', '01.03.2024', 'TYP=x', 'y')");
    EXPECT_EQ(status({"--max-alter", "600"}, &out), 4);
    const QRegularExpression shape("^Warteschlange: 2\nÄlteste Buchung: (\\d+) s\nAbgelegt: 1\nEs bucht: niemand\n$");
    const QRegularExpressionMatch m = shape.match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_NEAR(m.captured(1).toInt(), 3600, 30);
    EXPECT_EQ(status({"--max-alter", "7200"}, &out), 0) << out.toStdString();
    EXPECT_EQ(Count("ZT_SERVICE"), 2);  // looking books nothing
}

// A monitoring script asks while the server hangs (SIGSTOP, connections left open): --status
// answers within its deadline that the database does not answer, instead of waiting for TCP.
TEST(ServiceServerDown, StatusOfAHungServerAnswersWithinItsDeadline)
{
    STECH_SERVER_OR_SKIP();
    OwnServer server;
    ASSERT_TRUE(server.Run("start")) << server.Output().toStdString();
    auto db = std::make_unique<TestDatabase>(server.DatabaseOptions());
    const pid_t pid = server.Pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ISC_USER", TestDatabase::ServerUser());
    env.insert("ISC_PASSWORD", TestDatabase::ServerPassword());
    p.setProcessEnvironment(env);
    QElapsedTimer waited;
    waited.start();
    p.start(Bin("ztservice"), {"--status", db->Name()});
    const bool ended = p.waitForFinished(60000);
    if (!ended)
        p.kill();
    ASSERT_TRUE(ended) << "still waiting after 60 s";
    EXPECT_LT(waited.elapsed(), 40000);
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains("Der Datenbankserver") || err.contains("Keine Verbindung zur Datenbank"))
        << err.toStdString();
    ::kill(pid, SIGCONT);
}

// The server itself goes away (not only the connections) for longer than a poll, the poll at its
// default: nothing is set aside, the service connects again when the server is back, books what
// waited, and the event of a new row wakes it again (faster than any poll).
TEST(ServiceServerDown, ServerStoppedLongerThanAPollAndBack)
{
    STECH_SERVER_OR_SKIP();
    OwnServer server;
    ASSERT_TRUE(server.Run("start")) << server.Output().toStdString();
    auto db = std::make_unique<TestDatabase>(server.DatabaseOptions());
    const auto exec = [&](const QString &sql) {
        TsStatement q(&db->Db(), db->Db().DefaultUpdateTransaction());
        q.SetStartTransaction(true);
        q.SetSQL(sql);
        q.ExecQuery();
        db->Db().DefaultUpdateTransaction()->Commit();
    };
    const auto count = [&](const QString &table) {
        TsStatement q(&db->Db(), db->Db().DefaultTransaction());
        q.SetStartTransaction(true);
        q.SetSQL("SELECT COUNT(*) FROM " + table);
        q.ExecQuery();
        const qint64 n = q.Next() ? q.FieldValue(0).toLongLong() : -1;
        q.Close();
        db->Db().DefaultTransaction()->Commit();
        return n;
    };
    const auto queue = [&](const QString &command) {
        exec(QStringLiteral("Insert into ZT_Service (GUID,DATUM,BUCHUNG) Values ('%1', CURRENT_TIMESTAMP, '%2')")
                 .arg(TsCustomTable::NewGuid(), command));
    };
    exec("INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP) VALUES ('A', 'Arbeit', '1', 0)");
    exec("INSERT INTO CM_PERSONAL (PERSONALNR, NAME1) VALUES (7900, 'Test')");

    QTemporaryDir logs;
    QProcess service;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ISC_USER", TestDatabase::ServerUser());
    env.insert("ISC_PASSWORD", TestDatabase::ServerPassword());
    service.setProcessEnvironment(env);
    service.setStandardOutputFile(logs.filePath("service.log"));
    service.setStandardErrorFile(logs.filePath("service.log"));
    service.start(Bin("ztservice"), {db->Name()});
    ASSERT_TRUE(service.waitForStarted(5000));
    const auto log = [&] {
        QFile f(logs.filePath("service.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    };
    ASSERT_TRUE(Eventually([&] { return count("LOCKING") == 1; }, 20000)) << log().toStdString();
    queue(Kommt(7900, "01.03.2024 08:00:00"));
    ASSERT_TRUE(Eventually([&] { return count("ZT_BUCHUNG") == 1 && count("ZT_SERVICE") == 0; }, 10000)) << log().toStdString();

    db->Db().Disconnect();
    ASSERT_TRUE(server.Run("stop"));
    QThread::sleep(8);  // longer than a poll
    ASSERT_TRUE(server.Run("start")) << server.Output().toStdString();
    EXPECT_EQ(service.state(), QProcess::Running) << log().toStdString();
    db->Db().Connect();
    ASSERT_TRUE(Eventually([&] { return log().contains("Verbindung wieder hergestellt"); }, 30000)) << log().toStdString();

    // Three rows 1.7 s apart: a poll every 5 s could serve one of them within 1.2 s at most; the
    // event serves each at once.
    const char *times[] = {"01.03.2024 12:00:00", "01.03.2024 13:00:00", "01.03.2024 14:00:00"};
    int fast = 0;
    for (int i = 0; i < 3; ++i) {
        queue(i % 2 == 0 ? Geht(7900, times[i]) : Kommt(7900, times[i]));
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(Eventually([&] { return count("ZT_SERVICE") == 0; }, 10000)) << log().toStdString();
        if (timer.elapsed() < 1200)
            ++fast;
        QThread::msleep(1700 - std::min<qint64>(timer.elapsed(), 1700));
    }
    EXPECT_GE(fast, 2);
    EXPECT_EQ(count("ZT_SERVICE_FEHLER"), 0);
    EXPECT_EQ(count("ZT_BUCHUNG"), 2);
    ::kill(pid_t(service.processId()), SIGTERM);
    EXPECT_TRUE(service.waitForFinished(10000));
    EXPECT_EQ(service.exitCode(), 0) << log().toStdString();
    db.reset();
}

TEST(ServiceLease, TheHolderItsRenewalAndItsConnectionDecide)
{
    const auto holder = [](const char *host, qint64 pid, qint64 ageMs, bool connected = true) {
        TLeaseHalter h;
        h.Vorhanden = true;
        h.Rechner = QString::fromLatin1(host);
        h.Prozess = pid;
        h.AlterMs = ageMs;
        h.VerbindungDa = connected;
        return h;
    };
    struct Case {
        const char *name;
        TLeaseHalter halter;
        qint64 own, fence;
        TLeaseSchritt want;
    };
    const Case cases[] = {
        {"nobody holds it", TLeaseHalter{}, 0, 4, TLeaseSchritt::Nehmen},
        {"nobody holds it though we thought we did", TLeaseHalter{}, 4, 4, TLeaseSchritt::Nehmen},
        {"ours", holder("pforte", 100, 500), 4, 4, TLeaseSchritt::Behalten},
        {"ours, our keeper late", holder("pforte", 100, 60000), 4, 4, TLeaseSchritt::Behalten},
        {"our row, but we did not know", holder("pforte", 100, 500), 0, 4, TLeaseSchritt::Nehmen},
        {"another host, same process id", holder("halle", 100, 500), 0, 4, TLeaseSchritt::Warten},
        {"another process, this host", holder("pforte", 101, 1999), 0, 4, TLeaseSchritt::Warten},
        {"renewed just a lease ago", holder("halle", 7, 2000), 0, 4, TLeaseSchritt::Warten},
        {"expired", holder("halle", 7, 2001), 0, 4, TLeaseSchritt::Uebernehmen},
        {"its connection is gone", holder("halle", 7, 10, false), 0, 4, TLeaseSchritt::Uebernehmen},
        {"we held an older token", holder("halle", 7, 2001), 3, 4, TLeaseSchritt::Uebernehmen},
        {"server clock went back less than a lease", holder("halle", 7, -1500), 0, 4, TLeaseSchritt::Warten},
        {"server clock went back more than a lease", holder("halle", 7, -2500), 0, 4, TLeaseSchritt::Uebernehmen},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LeaseEntscheidung(c.halter, "pforte", 100, c.own, c.fence, 2000), c.want) << c.name;
}

// The server hangs mid-drain (SIGSTOP: connections stay open, nothing answers): the service cuts
// its connection at its deadline and says so long before TCP would give up, /health and /metrics
// tell that the database does not answer, and once the server goes on, the queue is booked, the
// rows that were booked but not yet removed handed over once more as replays, nothing set aside.
TEST(ServiceServerDown, HungServerIsCutAtTheDeadlineAndTheQueueGoesOn)
{
    STECH_SERVER_OR_SKIP();
    OwnServer server;
    ASSERT_TRUE(server.Run("start")) << server.Output().toStdString();
    auto db = std::make_unique<TestDatabase>(server.DatabaseOptions());
    const auto count = [&](const QString &table) {
        TsStatement q(&db->Db(), db->Db().DefaultTransaction());
        q.SetStartTransaction(true);
        q.SetSQL("SELECT COUNT(*) FROM " + table);
        q.ExecQuery();
        const qint64 n = q.Next() ? q.FieldValue(0).toLongLong() : -1;
        q.Close();
        db->Db().DefaultTransaction()->Commit();
        return n;
    };
    const int total = 1000;
    {
        TsStatement q(&db->Db(), db->Db().DefaultUpdateTransaction());
        q.SetStartTransaction(true);
        q.SetSQL(ManyCommandsSql(total, 5000, 20));
        q.ExecQuery();
        db->Db().DefaultUpdateTransaction()->Commit();
    }

    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(Bin("ztservice"), dir.filePath("ztservice")));
    ASSERT_TRUE(QFile::copy(Bin("ZTBerechnungFake.so"), dir.filePath("ZTBerechnung.so")));
    const quint16 port = FreePort();
    QFile ini(dir.filePath("ztservice.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Service]\nZeitlimit=2\nHttp=127.0.0.1:%1\n").arg(port).toLatin1());
    ini.close();
    QProcess service;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ISC_USER", TestDatabase::ServerUser());
    env.insert("ISC_PASSWORD", TestDatabase::ServerPassword());
    env.insert("ZTB_FAKE_LOG", dir.filePath("calls.log"));
    env.insert("ZTB_FAKE_WARTEN_MS", "10");
    service.setProcessEnvironment(env);
    service.setStandardOutputFile(dir.filePath("service.log"));
    service.setStandardErrorFile(dir.filePath("service.log"));
    service.start(dir.filePath("ztservice"), {db->Name()});
    ASSERT_TRUE(service.waitForStarted(5000));
    const auto ende = qScopeGuard([&] {
        service.kill();
        service.waitForFinished(5000);
    });
    const auto log = [&] {
        QFile f(dir.filePath("service.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    };
    ASSERT_TRUE(Eventually([&] { return count("ZT_SERVICE") < total - 100; }, 30000)) << log().toStdString();
    ASSERT_EQ(HttpGet("127.0.0.1", port, "/health").Status, 200) << log().toStdString();

    const pid_t pid = server.Pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    QElapsedTimer stopped;
    stopped.start();
    const bool cut = Eventually([&] { return log().contains("Verbindung zur Datenbank verloren"); }, 15000);
    const qint64 cutAfter = stopped.elapsed();
    const HttpAntwort health = HttpGet("127.0.0.1", port, "/health");
    const HttpAntwort metrics = HttpGet("127.0.0.1", port, "/metrics");
    const qint64 answeredAfter = stopped.elapsed() - cutAfter;
    ::kill(pid, SIGCONT);
    resume.dismiss();

    EXPECT_TRUE(cut) << "no lost connection within 15 s of the hang\n" << log().toStdString();
    EXPECT_LT(cutAfter, 8000);  // two seconds of deadline, the rest is the drain's step at the stop
    EXPECT_LT(answeredAfter, 10000);  // both within their own deadline of three seconds
    EXPECT_EQ(health.Status, 503);
    EXPECT_TRUE(QString::fromUtf8(health.Body).contains("Datenbank antwortet nicht")) << health.Body.toStdString();
    EXPECT_EQ(metrics.Status, 200);
    const Scrape scrape = ParseMetrics(metrics.Body);
    EXPECT_EQ(scrape.Samples.value("stechkonsole_database_up", -1), 0);
    EXPECT_FALSE(scrape.Samples.contains("stechkonsole_queue_length"));
    EXPECT_EQ(scrape.Samples.value("stechkonsole_service_connected", -1), 0);

    ASSERT_TRUE(Eventually([&] { return count("ZT_SERVICE") == 0; }, 90000)) << log().toStdString();
    EXPECT_EQ(count("ZT_SERVICE_FEHLER"), 0);
    EXPECT_TRUE(log().contains("Verbindung wieder hergestellt")) << log().toStdString();
    EXPECT_TRUE(Eventually([&] { return HttpGet("127.0.0.1", port, "/health").Status == 200; }, 10000));
    // Every command handed over; twice only those booked and not yet removed at the cut (the
    // library recognises them as replays), never more.
    QFile calls(dir.filePath("calls.log"));
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    QMap<QByteArray, int> handed;
    for (const QByteArray &line : calls.readAll().split('\n'))
        if (line.startsWith("SetBuchungen "))
            ++handed[line.mid(line.indexOf("|Text=") + 6)];
    EXPECT_EQ(handed.size(), total);
    int twice = 0;
    for (auto it = handed.begin(); it != handed.end(); ++it) {
        EXPECT_LE(it.value(), 2) << it.key().toStdString();
        twice += it.value() > 1 ? 1 : 0;
    }
    EXPECT_LE(twice, 50);

    ::kill(pid_t(service.processId()), SIGTERM);
    EXPECT_TRUE(service.waitForFinished(10000));
    EXPECT_EQ(service.exitCode(), 0) << log().toStdString();
    db.reset();
}

TEST(ServiceRetry, DelayGrowsToMinutes)
{
    struct Case {
        int failures, first, max, delay;
    };
    const Case cases[] = {
        {1, 1000, 300000, 1000},  {2, 1000, 300000, 2000},   {3, 1000, 300000, 4000},     {9, 1000, 300000, 256000},
        {10, 1000, 300000, 300000}, {40, 1000, 300000, 300000}, {0, 1000, 300000, 1000}, {3, 0, 300000, 4},
        {5, 200, 1000, 1000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RetryDelayMs(c.failures, c.first, c.max), c.delay) << c.failures << " " << c.first << " " << c.max;
}

// One service books per database: the second waits as its stand-in and says so, --status names
// both, --once refuses to book beside the holder. The event of a new row wakes the holder
// (polling would take ten minutes here). The holder ends: the stand-in takes the lease it gave back.
TEST_F(ServiceTest, SecondInstanceWaitsAsStandInAndTheEventWakesTheFirst)
{
    QProcess *first = StartService({"--poll", "600"});
    ASSERT_TRUE(Eventually([&] { return Count("LOCKING") == 1; }, 20000));

    QProcess *second = StartService({"--poll", "600"});
    ASSERT_TRUE(Eventually([&] { return Log(second).contains("Bereitschaft: es bucht"); }, 20000)) << Log(second).toStdString();
    EXPECT_TRUE(Log(second).contains(QStringLiteral(" PID %1 (seit ").arg(first->processId()))) << Log(second).toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(second->state(), QProcess::Running);

    QProcess status;
    status.setProcessEnvironment(m_env);
    status.start(Bin("ztservice"), {"--status", m_db->Name()});
    ASSERT_TRUE(status.waitForFinished(20000));
    const QString out = QString::fromLocal8Bit(status.readAllStandardOutput());
    const QString seit = "seit \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d \\(erneuert vor \\d+ s\\)\n";
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("\nEs bucht: \\S+ PID %1 ").arg(first->processId()) + seit)))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("\nBereitschaft: \\S+ PID %1 ").arg(second->processId()) + seit)))
        << out.toStdString();

    QString onceLog;
    EXPECT_EQ(RunOnce(&onceLog), 3);
    EXPECT_TRUE(onceLog.contains("bucht bereits ein anderer Dienst")) << onceLog.toStdString();

    QThread::msleep(500);  // the first is waiting now
    Queue("TYP=Kommt|Personalnr=7300|Von=01.03.2024 08:00:00|Text=e|KSTNR=|Kostentraeger=|ZEITART=A|Aendbed=t|Korrektur=0|Terminal=T");
    EXPECT_TRUE(Eventually([&] { return Count("ZT_BUCHUNG") == 1 && Count("ZT_SERVICE") == 0; }, 15000));

    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(Ended(first, 10000));
    EXPECT_EQ(first->exitCode(), 0);
    ASSERT_TRUE(Eventually([&] { return Log(second).contains("Lease übernommen"); }, 15000)) << Log(second).toStdString();
    EXPECT_FALSE(Log(second).contains("getrennt")) << "a lease given back needs no cut";
    Queue("TYP=GEHT|Personalnr=7300|BIS=01.03.2024 16:00:00|Text=f|Aendbed=t|Korrektur=0|Terminal=T");
    EXPECT_TRUE(Eventually([&] { return Count("ZT_SERVICE") == 0; }, 15000)) << Log(second).toStdString();
    EXPECT_EQ(Rows("SELECT KG, TEXT FROM ZT_BUCHUNG"), (QList<QVariantList>{{0, "e; f"}}));
    EXPECT_EQ(Count("LOCKING"), 1);
}

// The server drops the service's connections (as at a restart): the service opens them again
// and books what came meanwhile, nothing lost or doubled.
TEST_F(ServiceTest, ReconnectsAfterItsConnectionsWereDropped)
{
    QProcess *service = StartService({"--poll", "1"});
    QProcess *t1 = Submit(7400, 100);
    ASSERT_TRUE(t1->waitForFinished(60000));
    ASSERT_TRUE(Eventually([&] { return Count("ZT_SERVICE") == 0; }, 60000));

    Exec(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = %1").arg(service->processId()));
    QProcess *t2 = Start(Bin("ztqueue_submit"), {m_db->Name(), "7401", "100"});
    ASSERT_TRUE(t2->waitForFinished(60000));
    ASSERT_TRUE(Eventually([&] { return Count("ZT_SERVICE") == 0; }, 20000))
        << Count("ZT_SERVICE") << " left\n" << Log(service).toStdString();
    EXPECT_EQ(service->state(), QProcess::Running);
    ExpectBookedOnce(Keys(7400, 100) + Keys(7401, 100));
    EXPECT_EQ(Count("ZT_SERVICE_FEHLER"), 0);

    ::kill(pid_t(service->processId()), SIGTERM);
    ASSERT_TRUE(Ended(service, 10000));
    const QString log = Log(service);
    EXPECT_TRUE(log.contains("Verbindung wieder hergestellt")) << log.toStdString();
    EXPECT_EQ(Count("LOCKING"), 0);
}

// Under systemd (Type=notify) the service reports itself ready once it serves the queue, and
// stopping when it ends.
TEST_F(ServiceTest, TellsSystemdWhenReadyAndWhenStopping)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("notify"));
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    const auto receive = [fd] {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1)
            return QByteArray();
        char buffer[256];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    };
    m_env.insert("NOTIFY_SOCKET", QString::fromLocal8Bit(path));
    QProcess *service = StartService();
    EXPECT_EQ(receive(), "READY=1");
    EXPECT_EQ(Count("LOCKING"), 1);
    ::kill(pid_t(service->processId()), SIGTERM);
    EXPECT_EQ(receive(), "STOPPING=1");
    EXPECT_TRUE(Ended(service, 10000));
    close(fd);
}

// A scrape during a drain of 1,000 commands: it answers while the drain runs, the counters move
// up from scrape to scrape, and at the end the figures are those of the queue, the dead letters
// and the terminals. /health says the service is fine; other paths do not exist.
TEST_F(ServiceTest, MetricsAnswerWhileTheDrainRuns)
{
    Exec("INSERT INTO ZT_SERVICE_FEHLER (GUID, DATUM, BUCHUNG, FEHLER) VALUES ('X', '01.03.2024', 'TYP=x', 'y')");
    // Silent for an hour; bookings waiting for two hours; fine; never heard of since 20 min.
    Exec("INSERT INTO ZT_TERMINAL (RECHNER, BENUTZER, DATENBANK, LETZTER_KONTAKT, WARTEND, AELTESTE, ABGELEHNT, ONLINE) "
         "VALUES ('still', 'u', 'db', CURRENT_TIMESTAMP - 1.0 / 24, 0, NULL, 0, 0)");
    Exec("INSERT INTO ZT_TERMINAL (RECHNER, BENUTZER, DATENBANK, LETZTER_KONTAKT, WARTEND, AELTESTE, ABGELEHNT, ONLINE) "
         "VALUES ('alt', 'u', 'db', CURRENT_TIMESTAMP, 2, CURRENT_TIMESTAMP - 2.0 / 24, 0, 1)");
    Exec("INSERT INTO ZT_TERMINAL (RECHNER, BENUTZER, DATENBANK, LETZTER_KONTAKT, WARTEND, AELTESTE, ABGELEHNT, ONLINE) "
         "VALUES ('gut', 'u', 'db', CURRENT_TIMESTAMP, 1, CURRENT_TIMESTAMP - 10.0 / 1440, 1, 1)");
    const int count = 1000;
    Exec(ManyCommandsSql(count, 5000, 20));

    QTemporaryDir dir;
    const quint16 port = FreePort();
    ServiceWith(dir, "ZTBerechnungFake.so", QStringLiteral("[Service]\nHttp=127.0.0.1:%1\n").arg(port).toLatin1());
    m_env.insert("ZTB_FAKE_WARTEN_MS", "10");  // about ten seconds of draining
    QProcess *service = Start(dir.filePath("ztservice"), {m_db->Name()});

    QList<Scrape> during;
    Scrape last;
    qint64 slowest = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 120000 && service->state() == QProcess::Running) {
        QElapsedTimer took;
        took.start();
        const HttpAntwort a = HttpGet("127.0.0.1", port, "/metrics");
        if (a.Status == 0) {  // not listening yet
            QThread::msleep(100);
            continue;
        }
        slowest = std::max(slowest, took.elapsed());
        ASSERT_EQ(a.Status, 200) << a.Body.toStdString();
        last = ParseMetrics(a.Body);
        const double queued = last.Samples.value("stechkonsole_queue_length", -1);
        if (queued > 0 && queued < count)
            during << last;
        if (queued == 0 && last.Samples.value("stechkonsole_commands_booked_total") == count)
            break;
        QThread::msleep(200);
    }
    ASSERT_EQ(Count("ZT_SERVICE"), 0) << Log(service).toStdString();
    EXPECT_GE(during.size(), 3) << "scrapes inside the drain";
    EXPECT_LT(slowest, 2500);
    for (qsizetype i = 1; i < during.size(); ++i)
        EXPECT_GE(during[i].Samples.value("stechkonsole_commands_booked_total"),
                  during[i - 1].Samples.value("stechkonsole_commands_booked_total"));
    if (during.size() >= 2) {
        EXPECT_GT(during.last().Samples.value("stechkonsole_commands_booked_total"),
                  during.first().Samples.value("stechkonsole_commands_booked_total"));
        EXPECT_LT(during.last().Samples.value("stechkonsole_queue_length"),
                  during.first().Samples.value("stechkonsole_queue_length"));
    }
    const QMap<QString, double> want{
        {"stechkonsole_database_up", 1},         {"stechkonsole_service_connected", 1},
        {"stechkonsole_service_active", 1},      {"stechkonsole_commands_booked_total", count},
        {"stechkonsole_commands_retried_total", 0}, {"stechkonsole_commands_set_aside_total", 0},
        {"stechkonsole_queue_length", 0},        {"stechkonsole_queue_oldest_age_seconds", 0},
        {"stechkonsole_dead_letters", 1},        {"stechkonsole_terminals_silent", 1},
        {"stechkonsole_terminals_waiting_old", 1}, {"stechkonsole_library_call_seconds", 0},
    };
    for (auto it = want.begin(); it != want.end(); ++it)
        EXPECT_EQ(last.Samples.value(it.key(), -1), it.value()) << it.key().toStdString();
    EXPECT_EQ(last.Types.value("stechkonsole_commands_booked"), "counter");
    EXPECT_EQ(last.Types.value("stechkonsole_queue_length"), "gauge");

    const HttpAntwort health = HttpGet("127.0.0.1", port, "/health");
    EXPECT_EQ(health.Status, 200);
    EXPECT_TRUE(QString::fromUtf8(health.Body).contains("Verbindung zur Datenbank offen")) << health.Body.toStdString();
    EXPECT_EQ(HttpGet("127.0.0.1", port, "/status").Status, 404);

    ::kill(pid_t(service->processId()), SIGTERM);
    ASSERT_TRUE(Ended(service, 10000));
    EXPECT_EQ(service->exitCode(), 0) << Log(service).toStdString();
}

// systemd's watchdog: pings while the service idles and while a library call runs within its
// limit, long after a drain step would count as stuck; past the limit the service ends with its
// own exit code and says why. Started again, it books the command that hung, once.
TEST_F(ServiceTest, WatchdogPingsThroughALongLibraryCallAndTheLimitEndsIt)
{
    QTemporaryDir dir;
    const QString calls = ServiceWith(dir, "ZTBerechnungFake.so", "[Service]\nZeitlimit=1\nBibliothekLimitSekunden=4\n");
    NotifySocket notify;
    m_env.insert("NOTIFY_SOCKET", notify.Path());
    m_env.insert("WATCHDOG_USEC", "1000000");  // a ping every half second
    QProcess *service = Start(dir.filePath("ztservice"), {m_db->Name(), "--poll", "600"});
    EXPECT_EQ(notify.Receive(20000), "READY=1");
    // Idle, nothing queued, no poll for ten minutes: it still pings after a step would be due.
    QElapsedTimer idle;
    idle.start();
    qint64 lastIdlePing = -1;
    while (idle.elapsed() < 3500)
        if (notify.Receive(100) == "WATCHDOG=1")
            lastIdlePing = idle.elapsed();
    EXPECT_GT(lastIdlePing, 2500);

    const QString hangs = "TYP=Warten|Sekunden=7|Personalnr=5300";
    Queue(hangs);
    QElapsedTimer sinceCall;
    ASSERT_TRUE(Eventually([&] { return Handed(calls).contains(hangs); }, 10000)) << Log(service).toStdString();
    sinceCall.start();
    QList<qint64> pings;
    while (sinceCall.elapsed() < 10000 && service->state() == QProcess::Running) {
        if (notify.Receive(100) == "WATCHDOG=1")
            pings << sinceCall.elapsed();
    }
    // Beyond twice the deadline (2 s) no step is due, within the limit (4 s) the call is no hang.
    EXPECT_TRUE(std::any_of(pings.begin(), pings.end(), [](qint64 t) { return t > 2500 && t < 3900; }))
        << ::testing::PrintToString(pings);
    EXPECT_TRUE(std::none_of(pings.begin(), pings.end(), [](qint64 t) { return t > 4600; }))
        << ::testing::PrintToString(pings);
    ASSERT_TRUE(Ended(service, 5000));
    EXPECT_GE(sinceCall.elapsed(), 3500);  // noticed the call a little after it began
    EXPECT_EQ(service->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service->exitCode(), 5);
    const QString log = Log(service);
    EXPECT_TRUE(log.contains("Berechnungsbibliothek antwortet seit mehr als 4 s nicht (BibliothekLimitSekunden)"))
        << log.toStdString();
    EXPECT_EQ(Count("ZT_SERVICE"), 1);
    EXPECT_EQ(Count("ZT_SERVICE_FEHLER"), 0);

    // As systemd starts it again, with the default limit: the command is handed over again and
    // booked; nothing is set aside for the hang.
    m_env.remove("WATCHDOG_USEC");
    QFile ini(dir.filePath("ztservice.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[Service]\nZeitlimit=1\n");
    ini.close();
    QProcess *again = Start(dir.filePath("ztservice"), {m_db->Name()});
    ASSERT_TRUE(Eventually([&] { return Count("ZT_SERVICE") == 0; }, 20000)) << Log(again).toStdString();
    EXPECT_EQ(Handed(calls).count(hangs), 2);
    EXPECT_EQ(Count("ZT_SERVICE_FEHLER"), 0);
    EXPECT_EQ(Log(again).count("ztservice: gebucht"), 1) << Log(again).toStdString();
    ::kill(pid_t(again->processId()), SIGTERM);
    ASSERT_TRUE(Ended(again, 10000));
    EXPECT_EQ(again->exitCode(), 0);
}

TEST(ServiceCommandLine, HelpAndUsageErrors)
{
    struct Case {
        QStringList args;
        int exitCode;
        const char *says;
    };
    const Case cases[] = {
        {{"--help"}, 0, "--once"},
        {{"--bogus"}, 2, "unbekanntes Argument --bogus"},
        {{"--poll", "x", "db"}, 2, "--poll braucht"},
        {{"--config", "/nonexistent/ztservice.ini"}, 2, "nicht vorhanden"},
        {{"--status", "--max-alter", "bald", "db"}, 2, "--max-alter braucht eine Zahl von Sekunden"},
        {{"--status", "/nonexistent/zeit.fdb"}, 1, "ztservice: Datenbank /nonexistent/zeit.fdb:"},
        {{"--http", "localhost:9464", "db"}, 2, "HTTP-Adresse localhost:9464 ist keine Adresse:Port"},
        {{"--http", "127.0.0.1:0", "db"}, 2, "HTTP-Adresse 127.0.0.1:0 ist keine Adresse:Port"},
        {{"--http", "127.0.0.1:9464:1", "db"}, 2, "HTTP-Adresse"},
    };
    for (const Case &c : cases) {
        QProcess p;
        p.start(Bin("ztservice"), c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.says))) << out.toStdString();
    }

    // A port in use: said before the database is even opened, and the service ends.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &size), 0);
    const QString busy = QStringLiteral("127.0.0.1:%1").arg(ntohs(addr.sin_port));
    QProcess p;
    p.start(Bin("ztservice"), {"--http", busy, "/nonexistent/zeit.fdb"});
    ASSERT_TRUE(p.waitForFinished(10000));
    close(fd);
    EXPECT_EQ(p.exitCode(), 1);
    const QString out = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(out.contains("ztservice: HTTP-Adresse " + busy + " nicht verfügbar")) << out.toStdString();
    EXPECT_FALSE(out.contains("Datenbank /nonexistent")) << out.toStdString();
}

}  // namespace
