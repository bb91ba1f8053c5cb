// A terminal in queue mode, reduced to its submission: inserts clock-in and clock-out commands
// into ZT_SERVICE with the statement and parameters of the terminal's queue path.
//
//   ztqueue_submit DATABASE PERSONALNR COUNT [PAUSE_MS]
//
// Command i (from 0) is a Kommt when i is even, else a GEHT, at 08:00 of 01.01.2024 plus i
// minutes; its Text is "PERSONALNR-i", the key by which a test finds its booking.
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
#include "timedata/buchungsbefehl.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: ztqueue_submit DATABASE PERSONALNR COUNT [PAUSE_MS]\n", stderr);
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
        const TDateTime start = EncodeDate(2024, 1, 1).value + 8.0 / 24;
        TDateTime last;
        for (int i = 0; i < count; ++i) {
            const TDateTime t = start.value + i / 1440.0;
            const QString key = QStringLiteral("%1-%2").arg(pnr).arg(i);
            QString command;
            if (i % 2 == 0) {
                TKommtBooking b;
                b.Personalnr = pnr;
                b.Von = t;
                b.Text = key;
                b.Zeitart = QStringLiteral("A");
                b.Aendbed = QStringLiteral("test");
                b.Terminal = QStringLiteral("PC%1").arg(pnr);
                command = KommtCommand(b);
            } else {
                TGehtBooking b;
                b.Personalnr = pnr;
                b.Bis = t;
                b.Text = key;
                b.Aendbed = QStringLiteral("test");
                b.Terminal = QStringLiteral("PC%1").arg(pnr);
                command = GehtCommand(b);
            }
            // The queue's order is the submission time to the millisecond; a person never books
            // twice within one, this loop could.
            TDateTime now = Now();
            while (now.value <= last.value) {
                QThread::msleep(1);
                now = Now();
            }
            last = now;
            QVariant result;
            ExecSQLVariant(QStringLiteral("Insert into ZT_Service (GUID,DATUM,BUCHUNG) Values (:Guid,:Datum,:Buchung)"),
                           QStringLiteral("Guid;Datum;Buchung"), result, false, {},
                           QVariantList{TsCustomTable::NewGuid(), QVariant::fromValue(now), command});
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
