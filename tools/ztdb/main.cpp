/*
 * Turns the command line into a ZtdbOptions and hands it to RunZtdb, whose result becomes the exit
 * code.
 */
#include <QCoreApplication>
#include <cstdio>
#include "foundation/commandline.h"
#include "foundation/prozessschutz.h"
#include "ztdbtool.h"

int main(int argc, char **argv)
{
    RestrictNewFileModes();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.contains("--version")) {
        std::printf("ztdb %s\n", qPrintable(StechVersion()));
        return 0;
    }
    if (args.isEmpty() || args.contains("--help") || args.contains("-h")) {
        // A call without arguments is an error, with the usage on stderr and code 2; asked for, it
        // is the result, on stdout with code 0.
        std::fputs(qPrintable(ZtdbUsage()), args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    ZtdbOptions options;
    QString error;
    if (!ParseZtdbArguments(args, options, error)) {
        std::fprintf(stderr, "ztdb: %s\n\n%s", qPrintable(error), qPrintable(ZtdbUsage()));
        return 2;
    }
    return RunZtdb(options, options.scripts.isEmpty() ? QStringLiteral(":/db") : options.scripts);
}
