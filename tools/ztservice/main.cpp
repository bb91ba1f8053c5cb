// ztservice: books the service queue ZT_SERVICE of an installation database (queue mode of the
// terminal). Runs as a daemon (systemd) or, with --once, drains the queue and exits.
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include "dataaccess/fberror.h"
#include "foundation/hostinfo.h"
#include "foundation/prozessschutz.h"
#include "foundation/showmsg.h"
#include "ztkennzahlen.h"
#include "ztlebenszeichen.h"
#include "ztservice.h"
#include "ztservicehttp.h"
#include "ztservicelog.h"

namespace {

// Turns the command line and the settings file into one options object, then takes one of three
// paths: print the queue's status, drain the queue once, or run as a daemon until a signal or a
// fatal report ends it. As a daemon the service lives on a drain thread, while the main thread
// keeps the event loop for HTTP, the library check and systemd's watchdog. Calls to start, run and
// end the service cross over through a blocking helper; the main thread otherwise just polls the
// service's state. Signals reach the event loop through a pipe. The exit codes repeat the list in
// the usage text, so both change together.
enum ExitCode { kOk = 0, kFailed = 1, kUsage = 2, kAlreadyRunning = 3, kQueueTooOld = 4, kLibraryHangs = 5 };

// A scrape must answer well within a monitoring system's timeout, whatever the drain waits for.
constexpr int kHttpDeadlineMs = 3000;

// Index 0 is the read end, index 1 the write end. Both stay -1 until main has made the pipe, which
// must happen before the handlers are installed, because OnSignal writes to index 1.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where Qt's event loop must not be touched: it requests the stop and
// writes one byte, and the socket notifier in main turns that byte into a quit. A byte written
// before the event loop runs stays in the pipe and is picked up then.
void OnSignal(int)
{
    TZTService::RequestStop();
    const char c = 1;
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &c, 1);
}

// Called twice from main; installing again simply replaces whatever handler is set at that moment.
// SA_RESTART lets many interrupted system calls carry on instead of failing with EINTR.
void InstallSignalHandlers()
{
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

// The defaults quoted here are plain text. The 300 s of --max-alter and the 5 s of --poll are set
// again in main, so a changed default needs both places.
QString Usage()
{
    return QStringLiteral(
        "Aufruf: ztservice [--once] [--config DATEI] [--poll SEKUNDEN] [--http ADRESSE:PORT] [DATENBANK]\n"
        "        ztservice --status [--max-alter SEKUNDEN] [--config DATEI] [DATENBANK]\n"
        "\n"
        "Bucht die Warteschlange ZT_SERVICE der Datenbank über die Berechnungsbibliothek\n"
        "(ZTBerechnung.so im Programmverzeichnis), in der Reihenfolge der Tastendrücke.\n"
        "  DATENBANK        Dateipfad (eingebettet) oder host[/port]:pfad (Server);\n"
        "                   sonst DatabaseName aus der Einstellungsdatei\n"
        "  --once           die Warteschlange einmal abarbeiten und enden (Tests, cron)\n"
        "  --config DATEI   Einstellungsdatei (Vorgabe: ztservice.ini im Programmverzeichnis)\n"
        "  --poll SEKUNDEN  Abfrage ohne Datenbank-Ereignis (Vorgabe 5)\n"
        "  --http ADRESSE:PORT  /metrics und /health (nur für diesen Rechner) und\n"
        "                   /kalender/... anbieten, z. B. 127.0.0.1:9464 oder [::1]:9464\n"
        "  --status         Länge der Warteschlange, Alter der ältesten Buchung und Zahl der\n"
        "                   abgelegten Buchungen ausgeben (Überwachung; der Dienst darf laufen)\n"
        "  --max-alter SEKUNDEN  mit --status: Rückgabe 4, wenn die älteste Buchung älter ist\n"
        "                   (Vorgabe 300)\n"
        "  --help           diese Hilfe\n"
        "\n"
        "Benutzer und Passwort: ISC_USER/ISC_PASSWORD oder [Database] DBUserName/DBPassword\n"
        "der Einstellungsdatei. Läuft schon ein Dienst für die Datenbank, wartet ein zweiter in\n"
        "Bereitschaft und übernimmt, wenn der erste ausfällt ([Service] LeaseMs, Vorgabe 15000).\n"
        "Rückgabe: 0 beendet, 1 Fehler (mit --once: auch Buchungen, die auf einen neuen Versuch\n"
        "warten), 2 Aufruf, 3 ein anderer Dienst bucht (mit --once; sonst einer ohne Lease,\n"
        "eine ältere Version), 4 Warteschlange zu alt, 5 Berechnungsbibliothek über\n"
        "BibliothekLimitSekunden.\n");
}

// Converts to the locale's encoding for the terminal and flushes at once, so that the text is out
// even when the stream is redirected and buffered.
void Print(FILE *f, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), f);
    std::fflush(f);
}

}  // namespace

// For database, poll interval and HTTP address the command line wins over the settings file. From
// the start of the drain thread on, every return has to go through endDrainThread, since
// destroying a running QThread aborts the program.
int main(int argc, char **argv)
{
    RestrictNewFileModes();
    QCoreApplication app(argc, argv);

    QStringList args = app.arguments();
    args.removeFirst();
    bool once = false;
    bool status = false;
    int maxAgeSeconds = 300;
    QString configFile;
    QString database;
    QString http;
    // -1 means "not given on the command line": the settings file is asked only then. Without a
    // settings file it stays -1 and options.PollMs keeps its own default.
    int pollSeconds = -1;
    // Arguments are taken in order: --help ends the program where it stands, an error before it is
    // reported first, and of a repeated option the last value counts.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--help" || a == u"-h") {
            Print(stdout, Usage());
            return kOk;
        } else if (a == u"--once") {
            once = true;
        } else if (a == u"--status") {
            status = true;
        } else if ((a == u"--config" || a == u"--poll" || a == u"--max-alter" || a == u"--http") && i + 1 < args.size()) {
            if (a == u"--config") {
                configFile = args[++i];
            } else if (a == u"--http") {
                http = args[++i];
            } else {
                bool ok = false;
                const int seconds = args[++i].toInt(&ok);
                // Zero and negative numbers are refused, so a given value can never be mistaken
                // for the -1 of pollSeconds.
                if (!ok || seconds <= 0) {
                    Print(stderr, QStringLiteral("ztservice: %1 braucht eine Zahl von Sekunden\n\n").arg(a) + Usage());
                    return kUsage;
                }
                (a == u"--poll" ? pollSeconds : maxAgeSeconds) = seconds;
            }
        } else if (a.startsWith(u"-") || !database.isEmpty()) {
            // An option whose value is missing also lands here: with "--poll" as the last argument
            // the check for a following argument fails, and the leading "-" matches. So does a
            // second database name.
            Print(stderr, QStringLiteral("ztservice: unbekanntes Argument %1\n\n").arg(a) + Usage());
            return kUsage;
        } else {
            database = a;
        }
    }

    TZTServiceOptions options;
    int libraryLimitSeconds = 600;
    options.ProgramDir = QCoreApplication::applicationDirPath();
    const QString settingsPath = configFile.isEmpty() ? options.ProgramDir + QStringLiteral("/ztservice.ini") : configFile;
    // Only a file named with --config has to exist. The default ztservice.ini may be absent, as
    // the database can come from the command line and the credentials from the environment.
    if (!configFile.isEmpty() && !QFileInfo::exists(configFile)) {
        Print(stderr, QStringLiteral("ztservice: Einstellungsdatei %1 nicht vorhanden\n").arg(configFile));
        return kUsage;
    }
    if (QFileInfo::exists(settingsPath)) {
        QSettings settings(settingsPath, QSettings::IniFormat);
        if (database.isEmpty())
            database = settings.value(QStringLiteral("Database/DatabaseName")).toString();
        options.User = settings.value(QStringLiteral("Database/DBUserName")).toString();
        options.Password = settings.value(QStringLiteral("Database/DBPassword")).toString();
        if (pollSeconds < 0)
            pollSeconds = settings.value(QStringLiteral("Service/PollSekunden"), 5).toInt();
        // The present value of each option serves as the default for a missing key, and qMax lifts
        // values that are too small, so that Versuche=0 becomes 1.
        options.Attempts = qMax(1, settings.value(QStringLiteral("Service/Versuche"), options.Attempts).toInt());
        options.FirstRetryMs = qMax(1, settings.value(QStringLiteral("Service/ErsteWiederholungMs"), options.FirstRetryMs).toInt());
        options.LeaseMs = qMax(100, settings.value(QStringLiteral("Service/LeaseMs"), options.LeaseMs).toInt());
        // The file gives seconds, the option holds milliseconds, and the longest wait never falls
        // below the first. With ErsteWiederholungMs=5000 and LaengsteWiederholungSekunden=2 the
        // 2000 ms are raised to 5000. FirstRetryMs must therefore be read before this.
        options.MaxRetryMs = qMax(options.FirstRetryMs,
                                  settings.value(QStringLiteral("Service/LaengsteWiederholungSekunden"), options.MaxRetryMs / 1000).toInt() * 1000);
        if (http.isEmpty())
            http = settings.value(QStringLiteral("Service/Http")).toString();
        options.DeadlineMs = qMax(1, settings.value(QStringLiteral("Service/Zeitlimit"), options.DeadlineMs / 1000).toInt()) * 1000;
        libraryLimitSeconds = qMax(1, settings.value(QStringLiteral("Service/BibliothekLimitSekunden"), libraryLimitSeconds).toInt());
        // A password readable by the group or by others is only logged; the start goes on.
        if (!options.Password.isEmpty() && (QFileInfo(settingsPath).permissions() & (QFile::ReadGroup | QFile::ReadOther)))
            ServiceLog(QStringLiteral("Warnung: %1 enthält ein Passwort und ist für andere lesbar").arg(settingsPath));
    }
    if (database.isEmpty()) {
        Print(stderr, QStringLiteral("ztservice: keine Datenbank angegeben\n\n") + Usage());
        return kUsage;
    }
    options.Database = database;
    std::optional<THttpAdresse> httpAddress;
    // With --once or --status the address is not even parsed, so a bad Http entry in the settings
    // file does not stop those two modes.
    if (!http.isEmpty() && !once && !status) {
        httpAddress = HttpAdresse(http);
        if (!httpAddress) {
            Print(stderr, QStringLiteral("ztservice: HTTP-Adresse %1 ist keine Adresse:Port dieses Rechners "
                                         "(z. B. 127.0.0.1:9464 oder [::1]:9464)\n\n").arg(http) + Usage());
            return kUsage;
        }
    }
    // PollSekunden=0 or a negative entry in the settings file leaves the default of PollMs in
    // place.
    if (pollSeconds > 0)
        options.PollMs = pollSeconds * 1000;
    // The calculation library takes the same credentials from the environment.
    if (!options.User.isEmpty() && qEnvironmentVariableIsEmpty("ISC_USER"))
        qputenv("ISC_USER", options.User.toLocal8Bit());
    // Each variable is filled on its own, and a value already in the environment stays. This comes
    // before any thread is started, because changing the environment while another thread reads it
    // is not thread-safe.
    if (!options.Password.isEmpty() && qEnvironmentVariableIsEmpty("ISC_PASSWORD"))
        qputenv("ISC_PASSWORD", options.Password.toLocal8Bit());

    // Answers and returns before the signal pipe, the threads and the service object are set up.
    if (status) {
        try {
            const TZTQueueStatus st = TZTService::QueueStatus(options);
            Print(stdout, QStringLiteral("Warteschlange: %1\nÄlteste Buchung: %2 s\nAbgelegt: %3\n")
                              .arg(st.Queued)
                              .arg(st.OldestAgeSeconds)
                              .arg(st.DeadLetters));
            for (const QString &line : st.Dienste)
                Print(stdout, line + u'\n');
            // Strictly older: with the limit at 300, an age of 300 s still returns 0 and 301 s
            // returns 4.
            return st.OldestAgeSeconds > maxAgeSeconds ? kQueueTooOld : kOk;
        } catch (const EFBError &e) {
            // The reason in German first, the server's own text after it.
            const QString grund = OpenFailureReason(e);
            // When OpenFailureReason gives back the message itself, it is printed once instead of
            // being repeated in brackets.
            Print(stderr, QStringLiteral("ztservice: Datenbank %1: %2\n")
                              .arg(options.Database,
                                   grund == e.Message() ? grund : grund + QStringLiteral(" (") + e.Message() + u')'));
            return kFailed;
        }
    }

    // No one to ask: messages of the layers below go to the log.
    SetMsgHandler([](const TMsgRequest &r) {
        ServiceLog(r.caption.isEmpty() ? r.text : r.caption + QStringLiteral(": ") + r.text);
        return 0;
    });

    if (pipe(g_signalPipe) != 0) {
        ServiceLog(QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return kFailed;
    }
    InstallSignalHandlers();

    const qint64 stepLimitMs = SchrittLimitMs(options.DeadlineMs / 1000);
    // Widened before the multiplication: 3000000 s would give 3000000000 ms, more than an int
    // holds.
    const qint64 libraryLimitMs = qint64(libraryLimitSeconds) * 1000;

    // The daemon drains on a thread of its own, so that this one answers scrapes and tells
    // systemd the service lives while a drain runs or hangs. The service is made, started and
    // ended on its thread: its connection, timers and library binding belong there.
    QThread drainThread;
    drainThread.setObjectName(QStringLiteral("drain"));
    // Has no work of its own; it is the address for calls. After moveToThread, functions invoked
    // on it run in the drain thread's event loop.
    QObject onDrainThread;
    if (!once) {
        drainThread.start();
        onDrainThread.moveToThread(&drainThread);
    }
    // Returns only when f has finished, so f may capture locals by reference and the caller can
    // read the results at once. It must not be called from the drain thread itself, nor after
    // endDrainThread: either way the caller would wait forever.
    const auto onDrain = [&](const std::function<void()> &f) {
        if (once)
            f();
        else
            QMetaObject::invokeMethod(&onDrainThread, f, Qt::BlockingQueuedConnection);
    };
    // With --once the thread was never started; quit and wait then return at once, so the shared
    // error paths can call this in both modes.
    const auto endDrainThread = [&] {
        drainThread.quit();
        drainThread.wait();
    };
    std::unique_ptr<TZTService> service;

    // Scrapes are only served once the event loop runs, after the service exists.
    TZTKennzahlenLeser reader(options, kHttpDeadlineMs);
    // The service is looked up anew at each call through the reference, and an empty state is
    // returned while there is none.
    TZTServiceHttp httpServer([&service] { return service ? service->Zustand() : TZTServiceZustand{}; }, reader,
                              stepLimitMs, libraryLimitMs);
    if (httpAddress) {
        // Each answer on a connection of its own, cut at the scrapes' deadline: a hung server
        // must not hold this thread, which also tells systemd that the service lives.
        httpServer.SetKalenderFeed(
            TKalenderFeedQuelle({options.Database, options.User, options.Password, kHttpDeadlineMs}));
        QString error;
        if (!httpServer.Listen(*httpAddress, &error)) {
            ServiceLog(error);
            endDrainThread();
            return kFailed;
        }
    }

    TZTService::StartResult started = TZTService::StartResult::Failed;
    QString startError;
    onDrain([&] {
        service = std::make_unique<TZTService>(options);
        started = service->Start();
        startError = service->StartError();
        if (started == TZTService::StartResult::StandBy && once) {
            // Booking beside the holder would book twice what it books meanwhile.
            startError = QStringLiteral("für %1 bucht bereits ein anderer Dienst (%2); --once bucht nicht daneben")
                             .arg(options.Database, service->Zustand().Wartegrund);
            service->Shutdown();
        }
        // A stand-in runs on and waits for the lease.
        if (started != TZTService::StartResult::Ok && (started != TZTService::StartResult::StandBy || once))
            service.reset();
    });
    if (!service) {
        ServiceLog(startError);
        endDrainThread();
        return started == TZTService::StartResult::AlreadyRunning || started == TZTService::StartResult::StandBy
                   ? kAlreadyRunning
                   : kFailed;
    }
    // The embedded engine installs handlers of its own when it attaches: ours come last.
    InstallSignalHandlers();

    int exitCode = kOk;
    if (once) {
        // Two separate reasons for exit code 1: Drain reports failure, or it succeeds but leaves
        // bookings waiting for a retry.
        if (!service->Drain())
            exitCode = kFailed;
        if (service->Waiting() > 0) {
            ServiceLog(QStringLiteral("%1 Buchungen warten auf einen neuen Versuch").arg(service->Waiting()));
            exitCode = kFailed;
        }
    } else {
        QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
            char c;
            [[maybe_unused]] const ssize_t n = read(g_signalPipe[0], &c, 1);
            QCoreApplication::quit();
        });
        // The service belongs to the drain thread, but with app as context the lambda is queued to
        // the main thread, so exitCode is written there alone. Connected before Run, so that an
        // early report is not lost.
        QObject::connect(service.get(), &TZTService::Fatal, &app, [&](int code) {
            exitCode = code;
            QCoreApplication::quit();
        });

        // A library call cannot be stopped: past its limit the service ends, and systemd starts
        // it again; the command waits in the queue, where the replay rules decide about it.
        QTimer libraryCheck;
        libraryCheck.setInterval(500);
        QObject::connect(&libraryCheck, &QTimer::timeout, &app, [&] {
            // Zustand is called on the main thread while the drain thread may be working, here as
            // well as for the watchdog and HTTP, so it must stay callable from both. With a check
            // every 500 ms the end comes up to about half a second after the limit.
            if (BibliothekUeberLimit(service->Zustand(), SteadyClockMs(), libraryLimitMs)) {
                ServiceLog(QStringLiteral("Berechnungsbibliothek antwortet seit mehr als %1 s nicht "
                                          "(BibliothekLimitSekunden); der Dienst endet mit Rückgabe %2")
                               .arg(libraryLimitSeconds)
                               .arg(int(kLibraryHangs)));
                std::_Exit(kLibraryHangs);  // the drain thread is stuck in the library: nothing can be ended cleanly
            }
        });
        libraryCheck.start();

        // systemd's watchdog: a ping every half of its interval while the service lives.
        QTimer watchdog;
        uint64_t watchdogUsec = 0;
        if (sd_watchdog_enabled(0, &watchdogUsec) > 0 && watchdogUsec > 0) {
            // The library limit has to be the shorter one; otherwise systemd's watchdog may end
            // the process before the check above can log the reason and return code 5.
            if (qint64(watchdogUsec / 1000) <= libraryLimitMs)
                ServiceLog(QStringLiteral("Warnung: BibliothekLimitSekunden (%1 s) sollte unter WatchdogSec (%2 s) liegen")
                               .arg(libraryLimitSeconds)
                               .arg(watchdogUsec / 1000000.0, 0, 'f', 1));
            // Microseconds divided by 2000 give half the interval in milliseconds: 30 s are
            // 30000000 µs, hence a ping every 15000 ms. The lower bound of 1 keeps a tiny interval
            // from becoming a timer of 0.
            watchdog.setInterval(int(qMax<uint64_t>(1, watchdogUsec / 2000)));
            QObject::connect(&watchdog, &QTimer::timeout, &app, [&] {
                // When the state no longer counts as alive the ping is simply left out, and
                // systemd acts once its interval has passed.
                if (DienstLebt(service->Zustand(), SteadyClockMs(), stepLimitMs, libraryLimitMs))
                    sd_notify(0, "WATCHDOG=1");
            });
            watchdog.start();
        }

        onDrain([&] { service->Run(); });
        sd_notify(0, "READY=1");
        app.exec();
        sd_notify(0, "STOPPING=1");
        // A quit caused by Fatal has not passed through OnSignal, so the stop is requested here
        // too. It must precede the blocking call below, which gets its turn only when the drain
        // thread is back in its event loop.
        TZTService::RequestStop();
    }
    // Shut down and destroyed on the thread that made it, and before that thread ends, since the
    // call needs its event loop.
    onDrain([&] {
        service->Shutdown();
        service.reset();
    });
    if (!once)
        endDrainThread();
    return exitCode;
}
