// A badge at the door, through the loopback server: the reader's digits and Enter typed into the
// sign-on field until the greeting shows ("Guten Morgen, …" / "Auf Wiedersehen, …"), for ten demo
// employees in turn, Kommt and Geht by turns, in direct mode (the calculation library books before
// the greeting). Target: 300 ms.
//
// Needs the loopback server (scripts/fbserver.sh start); user and password come from ISC_USER /
// ISC_PASSWORD, the port from STECH_FB_PORT.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <cstdio>
#include <memory>

#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "foundation/basisdef.h"
#include "foundation/showmsg.h"
#include "foundation/win1252.h"
#include "terminal/ui/ztstechkonsole.h"
#include "timedata/tstool.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"
#include "support/windowcontrols.h"
#include "../tests/support/runtimedir.h"

namespace {

QStringList g_messages;

// The demo installation on the server, and a terminal with badges on it.
struct Door {
    QTemporaryDir dir;
    TsDatabase db;
    TZTBerechnung berechnung;  // outlives the window and the data module that unloads it
    std::unique_ptr<TZTTools> tools;
    std::unique_ptr<TsTool> tool;
    QPointer<TZTStechkonsole> window;

    Door()
    {
        const QString name = QStringLiteral("127.0.0.1/%1:%2/stech-bench-ausweis-%3.fdb")
                                 .arg(qEnvironmentVariable("STECH_FB_PORT", QStringLiteral("3052")),
                                      qEnvironmentVariable("STECH_SERVER_DBDIR", QStringLiteral("/tmp")),
                                      QUuid::createUuid().toString(QUuid::WithoutBraces));
        db.SetDatabaseName(name);
        db.SetForcedWrites(TsDatabase::ForcedWrites::Off);
        db.CreateDatabase();
        TsSqlScript::RunFiles(db, TsSqlScript::InstallScripts(QStringLiteral(STECH_SOURCE_DIR "/db"), true));
        QFile config(dir.filePath("Stechkonsole.zs"));
        if (!config.open(QIODevice::WriteOnly))
            throw std::runtime_error("Stechkonsole.zs not written");
        config.write(ToWin1252(QStringList{"[Database]", "DatabaseName=" + name, "ZTSERVICE=0", "",
                                           "[EINSTELLUNGEN]", "Ausweis=J", "", "[Display]", "Abmelden=0", ""}
                                   .join("\r\n")));
        config.close();
        BasisDef.SetVar("ExePath", dir.path() + u'/');
        berechnung.SetProgramDir(QStringLiteral(STECH_BINARY_DIR "/bin"));
        QDir::setCurrent(dir.path());
        tools = std::make_unique<TZTTools>(berechnung);
        tool = std::make_unique<TsTool>();
        TZTContext context;
        context.Tools = tools.get();
        context.Tool = tool.get();
        context.Berechnung = &berechnung;
        window = new TZTStechkonsole(context);
        window->SetArguments({QStringLiteral("stechkonsole")});
        window->show();
        ProcessEvents();
    }

    ~Door()
    {
        if (window)
            window->close();  // as "Schließen": lock released, disconnected
        delete window.data();
        tools.reset();  // unloads the calculation library
        tool.reset();
        BasisDef.SetDefaultDatabase(nullptr);
        try {
            db.DropDatabase();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench database not dropped: %s\n", e.what());
        }
    }

    // The reader: digits and Enter as key events, then until the answer shows.
    QString Badge(const QString &nummer)
    {
        QLineEdit *field = Ctl<QLineEdit>(window, "ED_Bediener");
        QLabel *antwort = Ctl<QLabel>(window, "LB_Ausweis");
        antwort->clear();
        for (const QChar c : nummer + QChar(u'\r')) {
            const int key = c == u'\r' ? int(Qt::Key_Return) : int(Qt::Key_0) + c.digitValue();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(field, &press);
            QCoreApplication::sendEvent(field, &release);
        }
        while (antwort->text().isEmpty() || !antwort->isVisible())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        antwort->repaint();
        return antwort->text();
    }
};

void BM_BadgeToGreeting(benchmark::State &state)
{
    std::unique_ptr<Door> door;
    try {
        door = std::make_unique<Door>();
    } catch (const std::exception &e) {
        state.SkipWithError((std::string("loopback server: ") + e.what()).c_str());
        return;
    }
    // The queue at the door: ten people in turn (not those with a forgotten clock-out). The
    // server's clock counts whole seconds, so each pass waits for the next second, untimed: a
    // Geht in the second of its Kommt would be a change of the booking, not a going.
    const QList<int> people = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1009, 1010, 1012};
    door->Badge(QStringLiteral("00001011"));  // the first booking loads the library
    int kommt = 0;
    int geht = 0;
    int round = 0;
    for (auto _ : state) {
        if (round > 0 && round % people.size() == 0) {
            state.PauseTiming();
            QThread::msleep(1100);
            state.ResumeTiming();
        }
        const QString text = door->Badge(QStringLiteral("0000%1").arg(people[round++ % people.size()]));
        if (text.startsWith(u"Guten Morgen"))
            ++kommt;
        else if (text.startsWith(u"Auf Wiedersehen"))
            ++geht;
        else
            state.SkipWithError(("no greeting: " + text).toStdString().c_str());
        if (!g_messages.isEmpty()) {
            state.SkipWithError(("messages: " + g_messages.join(" | ")).toStdString().c_str());
            break;
        }
    }
    state.counters["kommt"] = kommt;
    state.counters["geht"] = geht;
}
BENCHMARK(BM_BadgeToGreeting)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    EnsureRuntimeDir();
    QApplication app(argc, argv);
    BasisDef.InitStartupVariables();
    // Nothing may wait for a dialog: every message is kept and ends the run.
    SetMsgHandler([](const TMsgRequest &r) {
        g_messages << r.caption + ": " + r.text;
        return mrOk;
    });
    SetEndProgramHandler([] { g_messages << QStringLiteral("(end of program requested)"); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
