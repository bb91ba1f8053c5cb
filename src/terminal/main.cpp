// The program entry: main window, time-recording data module, common tools data module.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <vector>

#include "dataaccess/sqlwaitcursor.h"
#include "dataaccess/tsdatabase.h"
#include "foundation/basisdef.h"
#include "foundation/commandline.h"
#include "foundation/prozessschutz.h"
#include "foundation/terminationsignals.h"
#include "foundation/ui/messagedialog.h"
#include "terminal/ui/ztstechkonsole.h"
#include "timedata/tstool.h"
#include "timedata/ui/standardimages.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"

namespace {

// With STECHKONSOLE_REPORT_SHOWN set, "shown" goes to stdout once the sign-on panel has first been
// painted: the start benchmark waits for it. Off by default; it changes nothing else.
class TShownReport : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
            });
        }
        return false;
    }
};

}  // namespace

int main(int argc, char *argv[])
{
    RestrictNewFileModes();
    // The strings of the command line as the process list shows them, whatever Qt takes out.
    const std::vector<char *> commandLine(argv, argv + argc);
    // Help and version work without a display; other options are refused only once Qt has taken
    // out its own ("-platform", ...). Sign-on arguments (bedname=...) pass.
    const CommandLineTexts texts = TerminalCommandLineTexts(ZTBerechnungFileName());
    if (const int code = AnswerCommandLine(RawArguments(argc, argv), false, texts); code >= 0)
        return code;
    QApplication app(argc, argv);
    if (const int code = AnswerCommandLine(QApplication::arguments().mid(1), true, texts); code >= 0)
        return code;
    BasisDef.InitStartupVariables();  // the program path is known for certain only now
    InstallMessageDialog();
    SetSqlWaitHandler([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    });
    // The services every window shares; they outlive the main window.
    TsDatabase database;
    database.setObjectName(QStringLiteral("Fib_Database"));
    database.SetEndsEmbeddedEngine(true);  // closed only at the program's end
    TZTBerechnung berechnung;
    TZTTools tools(berechnung);  // unloads the library before the connection goes
    TZTContext context;
    context.Database = &database;
    context.Berechnung = &berechnung;
    context.Tools = &tools;
    context.Tool = new TsTool(&app);
    LoadStandardImages(*context.Tool);
    // Closing the main window frees it (modeless base form); the pointer notices.
    QPointer<TZTStechkonsole> window = new TZTStechkonsole(context);
    // The window has its copy for the sign-on: the password leaves the process list.
    HidePasswordArguments(int(commandLine.size()), const_cast<char **>(commandLine.data()));
    // The end of the session, kill or Ctrl+C close the window as "Schließen" does: the operator
    // lock is released and the connection closed.
    TTerminationSignals termination;
    QObject::connect(&termination, &TTerminationSignals::Received, &app, [&window] {
        if (window)
            window->close();
        QCoreApplication::exit(0);
    });
    if (qEnvironmentVariableIsSet("STECHKONSOLE_REPORT_SHOWN")) {
        if (QWidget *panel = window->findChild<QWidget *>(QStringLiteral("PN_Anmeldung")))
            panel->installEventFilter(new TShownReport(&app));
    }
    window->show();
    termination.Install();  // the embedded engine, loaded at the first show, sets handlers of its own
    const int result = app.exec();
    delete window.data();
    return result;
}
