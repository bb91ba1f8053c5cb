// The program entry: main window, time-recording data module, common tools data module.
#include <QApplication>
#include <QPointer>

#include "dataaccess/sqlwaitcursor.h"
#include "foundation/basisdef.h"
#include "foundation/commandline.h"
#include "foundation/ui/messagedialog.h"
#include "terminal/ztstechkonsole.h"
#include "timedata/tstool.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"

int main(int argc, char *argv[])
{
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
    // Closing the main window frees it (modeless base form); the pointer notices.
    QPointer<TZTStechkonsole> window = new TZTStechkonsole;
    auto *tools = new TZTTools(&app);
    auto *tool = new TsTool(&app);
    Q_UNUSED(tools)
    Q_UNUSED(tool)
    window->show();
    const int result = app.exec();
    delete window.data();
    return result;
}
