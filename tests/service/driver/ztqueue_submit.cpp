// A terminal in queue mode, reduced to its submission: inserts clock-in and clock-out commands
// into ZT_SERVICE with the statement and parameters of the terminal's queue path, DATUM being
// the time of the press.
//
//   ztqueue_submit DATABASE PERSONALNR COUNT [PAUSE_MS] [--late]
//
// Press i (from 0) is a Kommt when i is even, else a GEHT, at PressTime(i) (queuepresses.h);
// its Text is "PERSONALNR-i", the key by which a test finds its booking. With --late, the
// presses IsLatePress names are kept back and submitted after the next press, with their own
// press time, as a terminal replays a booking it kept while the person pressed on another.
// Credentials: ISC_USER / ISC_PASSWORD.
#include <QCoreApplication>
#include <QThread>
#include <cstdio>

#include "dataaccess/fberror.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "queuepresses.h"
#include "timedata/buchungsbefehl.h"

namespace {
QString Command(qint32 pnr, int i)
{
    const QString key = QStringLiteral("%1-%2").arg(pnr).arg(i);
    if (i % 2 == 0) {
        TKommtBooking b;
        b.Personalnr = pnr;
        b.Von = PressTime(i);
        b.Text = key;
        b.Zeitart = QStringLiteral("A");
        b.Aendbed = QStringLiteral("test");
        b.Terminal = QStringLiteral("PC%1").arg(pnr);
        return KommtCommand(b);
    }
    TGehtBooking b;
    b.Personalnr = pnr;
    b.Bis = PressTime(i);
    b.Text = key;
    b.Aendbed = QStringLiteral("test");
    b.Terminal = QStringLiteral("PC%1").arg(pnr);
    return GehtCommand(b);
}

void Submit(qint32 pnr, int i)
{
    QVariant result;
    ExecSQLVariant(QStringLiteral("Insert into ZT_Service (GUID,DATUM,BUCHUNG) Values (:Guid,:Datum,:Buchung)"),
                   QStringLiteral("Guid;Datum;Buchung"), result, false, {},
                   QVariantList{TsCustomTable::NewGuid(), QVariant::fromValue(PressTime(i)), Command(pnr, i)});
}
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool late = args.removeAll(QStringLiteral("--late")) > 0;
    if (args.size() < 4) {
        std::fputs("usage: ztqueue_submit DATABASE PERSONALNR COUNT [PAUSE_MS] [--late]\n", stderr);
        return 2;
    }
    const qint32 pnr = args[2].toInt();
    const int count = args[3].toInt();
    const int pause = args.size() > 4 ? args[4].toInt() : 0;

    TsDatabase db;
    db.SetDatabaseName(args[1]);
    try {
        db.Connect();
        BasisDef.SetDefaultDatabase(&db);
        int kept = -1;
        for (int i = 0; i < count; ++i) {
            if (late && IsLatePress(i) && i + 1 < count) {
                kept = i;
                continue;
            }
            Submit(pnr, i);
            if (kept >= 0) {
                Submit(pnr, kept);
                kept = -1;
            }
            if (pause > 0)
                QThread::msleep(pause);
        }
        BasisDef.SetDefaultDatabase(nullptr);
        db.Disconnect();
    } catch (const EFBError &e) {
        std::fprintf(stderr, "ztqueue_submit: %s\n", e.what());
        return 1;
    }
    return 0;
}
