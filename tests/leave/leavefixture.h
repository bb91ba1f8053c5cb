#pragma once
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "dataaccess/tsquery.h"
#include "dataaccess/tstransactionscope.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "foundation/textutils.h"
#include "support/msgresponder.h"
#include "support/programstate.h"
#include "support/testdatabase.h"
#include "timedata/ztberechnung.h"

// A small installation of its own for the leave tests: two groups without minimum staffing that
// employee 2001 belongs to (G1 led by 2002 with deputy 2004, G2 led and deputised by 2003), a
// group G3 that needs five people present and has only 2006, a leader 2005 of G3 who is also a
// member of G1, and 2009 without any role. Everyone works 8 hours a day on every day around now,
// so every day of a request is booked. The calculation library built beside the tests books.
class LeaveFixture : public ::testing::Test
{
public:
    static constexpr const char *kG1 = "6C000000-0000-4000-8000-000000000001";
    static constexpr const char *kG2 = "6C000000-0000-4000-8000-000000000002";
    static constexpr const char *kG3 = "6C000000-0000-4000-8000-000000000003";

protected:

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        db = std::make_unique<TestDatabase>(DatabaseOptions());
        BasisDef.SetDefaultDatabase(&db->Db());
        BasisDef.SetVar("Bedname", "tester");
        BasisDef.SetVar("Rechnername", "PC-TEST");
        berechnung.SetProgramDir(QStringLiteral(STECH_BINARY_DIR "/bin"));
        berechnung.SetLoadParameters("tester", "STECHKONSOLE", m_dir.path() + u'/', db->Name());

        FillLeaveData(db->Db());
    }

    void TearDown() override
    {
        berechnung.Unload();
        db.reset();
    }

    virtual TestDatabase::Options DatabaseOptions() const { return {}; }
    // The directory handed to the calculation library (where it looks for ZTBerechnung.ini).
    QString LibraryDir() const { return m_dir.path(); }

public:
    // The installation described above, written in one transaction on that database.
    static void FillLeaveData(TsDatabase &database)
    {
        TsTransactionScope scope(&database);
        const auto member = [&scope](const char *group, int pnr) {
            scope.Exec("INSERT INTO ZT_MG (GUID, SATZART, PARENT, PERSONALNR, ABDATUM, BISDATUM) "
                       "VALUES (:G, \"B\", :PARENT, :P, \"01.01.2000\", \"31.12.2999\")",
                       "G;PARENT;P", QVariantList{TsCustomTable::NewGuid(), group, pnr});
        };
        scope.Exec("INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP, FARBE, KUERZEL) "
                   "VALUES (\"A\", \"Arbeit\", \"1\", 0, 40960, \"A\")");
        scope.Exec("INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP, FARBE, KUERZEL) "
                   "VALUES (\"U\", \"Urlaub\", \"U\", 1, 16752720, \"U\")");
        scope.Exec("INSERT INTO ZT_TM (GUID, SATZART, TAGESMODELL, SOLLZEIT, SOLLZEIT2, TAGESBEGINN) "
                   "VALUES (\"7B000000-0000-4000-8000-000000000001\", \"A\", \"N8\", 28800, 28800, 14400)");
        for (int pnr : {2001, 2002, 2003, 2004, 2005, 2006, 2009})
            scope.Exec("INSERT INTO CM_PERSONAL (PERSONALNR, NAME1, EINTRITT) VALUES (:P, :N, \"01.01.2000\")", "P;N",
                       QVariantList{pnr, QStringLiteral("Person %1").arg(pnr)});
        scope.Exec("INSERT INTO ZT_MG (GUID, SATZART, GRUPPE, BEZEICHNUNG, MINIMALBESETZUNG, GRUPPENLEITER, STELLVERTETER) "
                   "VALUES (:G, \"A\", \"G1\", \"Gruppe eins\", 0, 2002, 2004)", "G", kG1);
        scope.Exec("INSERT INTO ZT_MG (GUID, SATZART, GRUPPE, BEZEICHNUNG, MINIMALBESETZUNG, GRUPPENLEITER, STELLVERTETER) "
                   "VALUES (:G, \"A\", \"G2\", \"Gruppe zwei\", 0, 2003, 2003)", "G", kG2);
        scope.Exec("INSERT INTO ZT_MG (GUID, SATZART, GRUPPE, BEZEICHNUNG, MINIMALBESETZUNG, GRUPPENLEITER, STELLVERTETER) "
                   "VALUES (:G, \"A\", \"G3\", \"Gruppe drei\", 5, 2005, 0)", "G", kG3);
        member(kG1, 2001);
        member(kG2, 2001);
        member(kG1, 2005);
        member(kG3, 2006);
        // Day models from a week back to three months ahead; the check procedure yields the days.
        const TDateTime today = Date();
        scope.Exec("INSERT INTO ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) "
                   "SELECT P.PERSONALNR, C.DATUM, \"7B000000-0000-4000-8000-000000000001\" "
                   "FROM CM_PERSONAL P CROSS JOIN ZT_MG_CHECKANTRAG(2009, :VON, :BIS, \"U\", NULL) C "
                   "WHERE P.PERSONALNR IN (2001, 2005, 2006)",
                   "VON;BIS",
                   QVariantList{QVariant::fromValue(TDateTime(today - 7)), QVariant::fromValue(TDateTime(today + 90))});
        scope.Commit();
    }

    static QVariant Exec(const QString &sql, const QString &names = {}, const QVariant &values = {})
    {
        QVariant result;
        ExecSQLVariant(sql, names, result, false, {}, values);
        return result;
    }
    static QString Value(const QString &sql, const QString &column, const QString &names = {},
                         const QVariant &values = {})
    {
        return VarField(Exec(sql, names, values), column).toString();
    }
    static int Count(const QString &sql, const QString &names = {}, const QVariant &values = {})
    {
        return ToInt(Value("SELECT COUNT(*) AS N " + sql, "N", names, values));
    }

private:
    TProgramState m_state;  // the program variables and the default database go back as they were

protected:
    std::unique_ptr<TestDatabase> db;
    TMsgResponder msgs;
    // This test's own binding: a library loaded by one test never books into another's database.
    TZTBerechnung berechnung;

private:
    QTemporaryDir m_dir;
};
