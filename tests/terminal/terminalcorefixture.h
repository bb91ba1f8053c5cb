#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>

#include "dataaccess/memtable.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "foundation/textutils.h"
#include "foundation/win1252.h"
#include "support/msgresponder.h"
#include "support/programstate.h"
#include "support/testdatabase.h"
#include "terminal/hintergrund.h"
#include "timedata/tstool.h"
#include "timedata/ztberechnung.h"
#include "timedata/ztcontext.h"
#include "timedata/zttools.h"

// A terminal's installation on a fresh demo database, without any widget: the configuration lies
// in a temporary program folder, the calculation library is the one built beside the tests,
// messages go to the responder.
class TerminalCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        BasisDef.SetVar("ExePath", m_dir.path() + "/");
        berechnung->SetProgramDir(QStringLiteral(STECH_BINARY_DIR "/bin"));
        QDir::setCurrent(m_dir.path());  // the booking log lies in the current directory
        // Bookings kept while a server is away go to the user's data directory: one per test.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath("daten")));
    }

    void TearDown() override
    {
        tools.reset();
        tool.reset();
        berechnung.reset();
        db.reset();
    }

    // The services of a terminal for this test, on its own calculation library binding.
    TZTContext Context() const
    {
        TZTContext context;
        context.Tools = tools.get();
        context.Tool = tool.get();
        context.Berechnung = berechnung.get();
        context.Clock = clock;
        return context;
    }

    void CreateDatabase(bool server = false)
    {
        TestDatabase::Options o;
        o.demo = true;
        o.server = server;
        db = std::make_unique<TestDatabase>(o);
    }

    // Writes "Stechkonsole.zs" for the test database with the given extra lines per section.
    void WriteConfigFor(const QString &database, const QStringList &databaseLines = {},
                     const QStringList &settingLines = {}, const QStringList &displayLines = {})
    {
        QStringList lines{"[Database]", "DatabaseName=" + database};
        if (db && db->IsServer())
            lines << "DBUserName=" + TestDatabase::ServerUser() << "DBPassword=" + TestDatabase::ServerPassword();
        lines << databaseLines << "" << "[EINSTELLUNGEN]" << settingLines << "" << "[Display]" << displayLines;
        // A test that waits on a slow machine is not signed off behind its back, unless it asks.
        if (!displayLines.join('\n').contains("Abmelden=", Qt::CaseInsensitive))
            lines << "Abmelden=0";
        QFile f(m_dir.filePath("Stechkonsole.zs"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ToWin1252(lines.join("\r\n") + "\r\n"));
    }

    void WriteConfig(const QStringList &databaseLines = {}, const QStringList &settingLines = {},
                     const QStringList &displayLines = {})
    {
        WriteConfigFor(db->Name(), databaseLines, settingLines, displayLines);
    }

    // The events of the moment, and what the presses started beside the window: the bookings on
    // their way are sent (or found waiting for the server) and their answers shown.
    static void ProcessEvents(int maxMs = 30000)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            if (THintergrundAuftraege::AlleRuhig()) {
                QCoreApplication::processEvents();
                if (THintergrundAuftraege::AlleRuhig())
                    return;
            }
            if (waited.elapsed() > maxMs)
                return;
            QThread::msleep(2);
        }
    }

    // A one-row select on the test database through a connection of the test's own.
public:
    QVariant Query(const QString &sql, const QString &names = {}, const QVariant &values = {})
    {
        TsDatabase *previous = BasisDef.DefaultDatabase();
        BasisDef.SetDefaultDatabase(&db->Db());
        QVariant result;
        ExecSQLVariant(sql, names, result, false, {}, values);
        BasisDef.SetDefaultDatabase(previous);
        return result;
    }

protected:
    // An employee of our own, without day model (day start midnight) and without password.
    void CreateEmployee(int nr, const QString &bediener)
    {
        Query("insert into CM_PERSONAL (PERSONALNR, NAME1, EINTRITT) values (:P, :N, \"01.01.2020\")", "P;N",
              QVariantList{nr, "Test, Tina"});
        Query("insert into usertable (programm, bedienernr, personalnr, passwort) values (\"TAMOR\", :B, :P, null)",
              "B;P", QVariantList{bediener, nr});
    }

    QString InsertBooking(int nr, TDateTime datum, TDateTime von, TDateTime bis, int kg, const QString &text = {})
    {
        const QString guid = TsCustomTable::NewGuid();
        Query("insert into ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KG, TEXT) "
              "values (:G, :P, :D, :V, :B, :S, \"A\", :KG, :T)",
              "G;P;D;V;B;S;KG;T",
              QVariantList{guid, nr, QVariant::fromValue(datum), QVariant::fromValue(von), QVariant::fromValue(bis),
                           kg == 1 ? 0 : qint64(std::llround((bis - von) * 86400)), kg, text});
        return guid;
    }

    QStringList LogLines()
    {
        QFile log(LogPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return FromWin1252(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
    }

    QString LogPath() const { return m_dir.filePath("Stechkonsol.log"); }

    std::unique_ptr<TestDatabase> db;
    TMsgResponder msgs;
    std::unique_ptr<TZTTools> tools;
    std::unique_ptr<TsTool> tool;
    // One per test: a binding loaded in one test never serves another test's database.
    std::unique_ptr<TZTBerechnung> berechnung = std::make_unique<TZTBerechnung>();
    ClockFunction clock;  // the terminal's local "now"; empty: the system clock

private:
    QTemporaryDir m_dir;
    TProgramState m_programState;  // last: put back before the folder and the database go
};
