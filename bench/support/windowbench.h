#pragma once
// What every benchmark of a window sets up around its QApplication: the offscreen platform, a
// runtime directory, the server credentials (ISC_USER / ISC_PASSWORD, else the throwaway ones of
// scripts/fbserver.sh), and messages recorded and answered at once, as nothing may wait for a
// dialog.
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "foundation/basisdef.h"
#include "foundation/showmsg.h"

// Before the QApplication: platform, runtime directory and credentials.
class WindowBenchEnvironment
{
public:
    WindowBenchEnvironment()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        if (qEnvironmentVariableIsEmpty("ISC_USER"))
            qputenv("ISC_USER", "SYSDBA");
        if (qEnvironmentVariableIsEmpty("ISC_PASSWORD"))
            qputenv("ISC_PASSWORD", "stechtest");
        // The offscreen platform warns at every resize of a window; a real display does not.
        static const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                if (!text.startsWith(QLatin1String("This plugin does not support")))
                    previous(type, context, text);
            });
    }

    // Once the QApplication is there: the program's variables, and messages into `messages`.
    static void Started(QStringList &messages)
    {
        BasisDef.InitStartupVariables();
        static QStringList *shown = nullptr;
        shown = &messages;
        SetMsgHandler([](const TMsgRequest &r) {
            *shown << r.caption + QStringLiteral(": ") + r.text;
            return mrOk;
        });
        SetEndProgramHandler([] { *shown << QStringLiteral("(end of program requested)"); });
    }

private:
    QTemporaryDir m_runtime;
};
