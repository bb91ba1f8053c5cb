// ztservice: books the service queue ZT_SERVICE of an installation database (queue mode of the
// terminal). Runs as a daemon (systemd) or, with --once, drains the queue and exits.
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "dataaccess/fberror.h"
#include "foundation/prozessschutz.h"
#include "foundation/showmsg.h"
#include "ztservice.h"
#include "ztservicelog.h"

namespace {

enum ExitCode { kOk = 0, kFailed = 1, kUsage = 2, kAlreadyRunning = 3, kQueueTooOld = 4 };

int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    TZTService::RequestStop();
    const char c = 1;
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &c, 1);
}

void InstallSignalHandlers()
{
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

// The readiness protocol of systemd (Type=notify): one datagram to $NOTIFY_SOCKET.
void NotifySystemd(const char *state)
{
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    if (path.isEmpty() || path.size() >= int(sizeof(sockaddr_un::sun_path)))
        return;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (addr.sun_path[0] == '@')
        addr.sun_path[0] = '\0';  // abstract namespace
    sendto(fd, state, std::strlen(state), 0, reinterpret_cast<sockaddr *>(&addr),
           socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size())));
    close(fd);
}

QString Usage()
{
    return QStringLiteral(
        "Aufruf: ztservice [--once] [--config DATEI] [--poll SEKUNDEN] [DATENBANK]\n"
        "        ztservice --status [--max-alter SEKUNDEN] [--config DATEI] [DATENBANK]\n"
        "\n"
        "Bucht die Warteschlange ZT_SERVICE der Datenbank über die Berechnungsbibliothek\n"
        "(ZTBerechnung.so im Programmverzeichnis), in der Reihenfolge der Tastendrücke.\n"
        "  DATENBANK        Dateipfad (eingebettet) oder host[/port]:pfad (Server);\n"
        "                   sonst DatabaseName aus der Einstellungsdatei\n"
        "  --once           die Warteschlange einmal abarbeiten und enden (Tests, cron)\n"
        "  --config DATEI   Einstellungsdatei (Vorgabe: ztservice.ini im Programmverzeichnis)\n"
        "  --poll SEKUNDEN  Abfrage ohne Datenbank-Ereignis (Vorgabe 5)\n"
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
        "eine ältere Version), 4 Warteschlange zu alt.\n");
}

void Print(FILE *f, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), f);
    std::fflush(f);
}

}  // namespace

void ServiceLog(const QString &line)
{
    std::fputs(("ztservice: " + line + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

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
    int pollSeconds = -1;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--help" || a == u"-h") {
            Print(stdout, Usage());
            return kOk;
        } else if (a == u"--once") {
            once = true;
        } else if (a == u"--status") {
            status = true;
        } else if ((a == u"--config" || a == u"--poll" || a == u"--max-alter") && i + 1 < args.size()) {
            if (a == u"--config") {
                configFile = args[++i];
            } else {
                bool ok = false;
                const int seconds = args[++i].toInt(&ok);
                if (!ok || seconds <= 0) {
                    Print(stderr, QStringLiteral("ztservice: %1 braucht eine Zahl von Sekunden\n\n").arg(a) + Usage());
                    return kUsage;
                }
                (a == u"--poll" ? pollSeconds : maxAgeSeconds) = seconds;
            }
        } else if (a.startsWith(u"-") || !database.isEmpty()) {
            Print(stderr, QStringLiteral("ztservice: unbekanntes Argument %1\n\n").arg(a) + Usage());
            return kUsage;
        } else {
            database = a;
        }
    }

    TZTServiceOptions options;
    options.ProgramDir = QCoreApplication::applicationDirPath();
    const QString settingsPath = configFile.isEmpty() ? options.ProgramDir + QStringLiteral("/ztservice.ini") : configFile;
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
        options.Attempts = qMax(1, settings.value(QStringLiteral("Service/Versuche"), options.Attempts).toInt());
        options.FirstRetryMs = qMax(1, settings.value(QStringLiteral("Service/ErsteWiederholungMs"), options.FirstRetryMs).toInt());
        options.LeaseMs = qMax(100, settings.value(QStringLiteral("Service/LeaseMs"), options.LeaseMs).toInt());
        options.MaxRetryMs = qMax(options.FirstRetryMs,
                                  settings.value(QStringLiteral("Service/LaengsteWiederholungSekunden"), options.MaxRetryMs / 1000).toInt() * 1000);
        if (!options.Password.isEmpty() && (QFileInfo(settingsPath).permissions() & (QFile::ReadGroup | QFile::ReadOther)))
            ServiceLog(QStringLiteral("Warnung: %1 enthält ein Passwort und ist für andere lesbar").arg(settingsPath));
    }
    if (database.isEmpty()) {
        Print(stderr, QStringLiteral("ztservice: keine Datenbank angegeben\n\n") + Usage());
        return kUsage;
    }
    options.Database = database;
    if (pollSeconds > 0)
        options.PollMs = pollSeconds * 1000;
    // The calculation library takes the same credentials from the environment.
    if (!options.User.isEmpty() && qEnvironmentVariableIsEmpty("ISC_USER"))
        qputenv("ISC_USER", options.User.toLocal8Bit());
    if (!options.Password.isEmpty() && qEnvironmentVariableIsEmpty("ISC_PASSWORD"))
        qputenv("ISC_PASSWORD", options.Password.toLocal8Bit());

    if (status) {
        try {
            const TZTQueueStatus st = TZTService::QueueStatus(options);
            Print(stdout, QStringLiteral("Warteschlange: %1\nÄlteste Buchung: %2 s\nAbgelegt: %3\n")
                              .arg(st.Queued)
                              .arg(st.OldestAgeSeconds)
                              .arg(st.DeadLetters));
            for (const QString &line : st.Dienste)
                Print(stdout, line + u'\n');
            return st.OldestAgeSeconds > maxAgeSeconds ? kQueueTooOld : kOk;
        } catch (const EFBError &e) {
            // The reason in German first, the server's own text after it.
            const QString grund = OpenFailureReason(e);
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

    TZTService service(options);
    switch (service.Start()) {
    case TZTService::StartResult::AlreadyRunning:
        ServiceLog(service.StartError());
        return kAlreadyRunning;
    case TZTService::StartResult::Failed:
        ServiceLog(service.StartError());
        return kFailed;
    case TZTService::StartResult::StandBy:
        if (once) {
            // Booking beside the holder would book twice what it books meanwhile.
            ServiceLog(QStringLiteral("für %1 bucht bereits ein anderer Dienst (%2); --once bucht nicht daneben")
                           .arg(options.Database, service.Zustand().Wartegrund));
            service.Shutdown();
            return kAlreadyRunning;
        }
        break;
    case TZTService::StartResult::Ok:
        break;
    }
    // The embedded engine installs handlers of its own when it attaches: ours come last.
    InstallSignalHandlers();

    int exitCode = kOk;
    if (once) {
        if (!service.Drain())
            exitCode = kFailed;
        if (service.Waiting() > 0) {
            ServiceLog(QStringLiteral("%1 Buchungen warten auf einen neuen Versuch").arg(service.Waiting()));
            exitCode = kFailed;
        }
    } else {
        QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
            char c;
            [[maybe_unused]] const ssize_t n = read(g_signalPipe[0], &c, 1);
            QCoreApplication::quit();
        });
        QObject::connect(&service, &TZTService::Fatal, &app, [&](int code) {
            exitCode = code;
            QCoreApplication::quit();
        });
        service.Run();
        NotifySystemd("READY=1");
        app.exec();
        NotifySystemd("STOPPING=1");
    }
    service.Shutdown();
    return exitCode;
}
