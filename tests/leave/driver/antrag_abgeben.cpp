// Another workstation's leave window, reduced to one submission: signs on as the person, opens the
// window's core on its own connection and library, focuses the request, says "bereit", waits for a
// line on standard input, submits it (every question answered Yes) and says "fertig".
//
//   antrag_abgeben DATABASE PERSONALNR GUID PROGRAMDIR
//
// Every message the window shows is printed as "MSG <kind>|<text>" (line breaks as "\n"), an error
// that leaves the submission as "FEHLER <text>". Credentials: ISC_USER / ISC_PASSWORD.
#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "dataaccess/fberror.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/eabort.h"
#include "foundation/showmsg.h"
#include "leave/antragcore.h"
#include "timedata/ztberechnung.h"

namespace {
void Say(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fputs("usage: antrag_abgeben DATABASE PERSONALNR GUID PROGRAMDIR\n", stderr);
        return 2;
    }
    const QString database = args[1], guid = args[3];
    const int pnr = args[2].toInt();
    SetMsgHandler([](const TMsgRequest &r) {
        Say(QStringLiteral("MSG %1|%2").arg(r.kindCode, QString(r.text).replace(QStringLiteral("\r\n"), QStringLiteral("\\n"))));
        return mrYes;
    });
    try {
        TsDatabase db;
        db.SetDatabaseName(database);
        db.Connect();
        BasisDef.SetDefaultDatabase(&db);
        BasisDef.SetVar(QStringLiteral("Bedname"), QStringLiteral("p%1").arg(pnr));
        BasisDef.SetVar(QStringLiteral("Rechnername"), QStringLiteral("PC%1").arg(pnr));
        BasisDef.SetVarInt(QStringLiteral("PersonalNr"), pnr);
        TZTBerechnung berechnung;
        berechnung.SetProgramDir(args[4]);
        berechnung.SetLoadParameters(QStringLiteral("p%1").arg(pnr), QStringLiteral("STECHKONSOLE"), args[4] + u'/',
                                     database);
        TZTAntragContext context;
        context.Database = &db;
        context.Berechnung = &berechnung;
        context.Ask = [](const QString &, const QString &) { return true; };
        {
            TZTAntragCore core(context);
            core.FormCreate();
            if (core.View() != TAntragView::Mitarbeiter)
                core.SwitchView(TAntragView::Mitarbeiter);
            if (!core.MoveToRow(core.Antraege().FindRecord(QStringLiteral("GUID"), guid))) {
                Say(QStringLiteral("FEHLER request not listed"));
                return 1;
            }
            core.FocusChanged();
            Say(QStringLiteral("bereit"));
            std::string go;
            std::getline(std::cin, go);
            try {
                core.Submit();
            } catch (const EAbort &) {
            } catch (const EFBError &e) {
                Say(QStringLiteral("FEHLER ") + e.Message());
            } catch (const std::exception &e) {
                Say(QStringLiteral("FEHLER ") + QString::fromLocal8Bit(e.what()));
            }
        }
        berechnung.Unload();
        db.Disconnect();
    } catch (const EFBError &e) {
        Say(QStringLiteral("FEHLER ") + e.Message());
        return 1;
    }
    Say(QStringLiteral("fertig"));
    return 0;
}
