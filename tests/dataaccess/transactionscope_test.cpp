// The write transaction of one change: all of it stored, or nothing.
#include <gtest/gtest.h>
#include <stdexcept>

#include "dataaccess/fberror.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstransactionscope.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/textutils.h"
#include "support/testdatabase.h"

namespace {

// Each test gets a database of its own, so the person numbers of one test cannot clash with those
// of another. A scope is constructed without arguments and works on the default database.
class TransactionScope : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        BasisDef.SetDefaultDatabase(&db->Db());
    }
    void TearDown() override
    {
        // The default is cleared first, so BasisDef never points to a destroyed database.
        BasisDef.SetDefaultDatabase(nullptr);
        db.reset();
    }

    // What another connection sees: only committed rows.
    static int Committed(int pnr)
    {
        QVariant r;
        // Runs outside the scope's transaction, which is why it cannot count rows that are still
        // uncommitted.
        ExecSQLVariant("SELECT COUNT(*) AS N FROM CM_PERSONAL WHERE PERSONALNR = :P", "P", r, false, {}, pnr);
        return ToInt(VarField(r, "N").toString());
    }

    // Inserts the numbers first and first + 1, so 10 gives "Person 10" and "Person 11". Nothing is
    // committed here.
    static void InsertTwo(TsTransactionScope &scope, int first)
    {
        for (int pnr : {first, first + 1})
            scope.Exec("INSERT INTO CM_PERSONAL (PERSONALNR, NAME1) VALUES (:P, :N)", "P; N",
                       QVariantList{pnr, QStringLiteral("Person %1").arg(pnr)});
    }

    std::unique_ptr<TestDatabase> db;
};

TEST_F(TransactionScope, StoresAllOrNothing)
{
    struct Case {
        const char *name;
        // The starting numbers lie ten apart, so the pairs of the cases never overlap.
        int first;
        std::function<void(TsTransactionScope &)> end;  // how the scope is left
        int expected;                                    // rows stored of the two
    } cases[] = {
        {"committed", 10, [](TsTransactionScope &s) { s.Commit(); }, 2},
        {"left without commit", 20, [](TsTransactionScope &) {}, 0},
        {"rolled back", 30, [](TsTransactionScope &s) { s.Rollback(); }, 0},
        // A clash on the second row's key: the first row must not stay behind.
        {"failed halfway", 40,
         [](TsTransactionScope &s) {
             // InsertTwo has already stored 40 in this scope, so the key clashes. The error is
             // caught here, and the scope then ends without a commit.
             EXPECT_THROW(s.Exec("INSERT INTO CM_PERSONAL (PERSONALNR) VALUES (40)"), EFBError);
         },
         0},
    };
    for (const Case &c : cases) {
        {
            // The inner block destroys the scope before the final count, since leaving it is part
            // of what is tested.
            TsTransactionScope scope;
            InsertTwo(scope, c.first);
            // Uncommitted rows are the scope's own until it ends.
            EXPECT_EQ(scope.Row("SELECT COUNT(*) AS N FROM CM_PERSONAL WHERE PERSONALNR IN (:A, :B)", "A; B",
                                QVariantList{c.first, c.first + 1})
                          .value("N")
                          .toInt(),
                      2)
                << c.name;
            EXPECT_EQ(Committed(c.first), 0) << c.name;
            c.end(scope);
        }
        EXPECT_EQ(Committed(c.first) + Committed(c.first + 1), c.expected) << c.name;
    }
}

TEST_F(TransactionScope, ErrorLeavingTheScopeRollsBack)
{
    // The scope is destroyed while the error travels to the catch, so the rollback is done before
    // the count.
    try {
        TsTransactionScope scope;
        InsertTwo(scope, 50);
        throw std::runtime_error("a later statement failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(Committed(50) + Committed(51), 0);
}

TEST_F(TransactionScope, RowsByUpperCaseColumnWithTypedValuesAndNull)
{
    TsTransactionScope scope;
    InsertTwo(scope, 60);
    // Names and values pair up by position, P with 61 and N with NULL. The statement uses N first,
    // so parameters are found by name.
    scope.Exec("UPDATE CM_PERSONAL SET NAME1 = :N WHERE PERSONALNR = :P", "P; N", QVariantList{61, QVariant()});
    // The columns are written in mixed case, but the keys of each row are upper case.
    const QList<QVariantHash> rows =
        scope.Rows("SELECT PersonalNr, Name1 FROM CM_PERSONAL WHERE PERSONALNR >= :P ORDER BY PERSONALNR", "P", 60);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("PERSONALNR").toInt(), 60);
    EXPECT_EQ(rows[0].value("NAME1").toString(), "Person 60");
    EXPECT_TRUE(rows[1].value("NAME1").isNull());
    // A query that finds no row gives an empty hash and no error.
    EXPECT_TRUE(scope.Row("SELECT NAME1 FROM CM_PERSONAL WHERE PERSONALNR = 1").isEmpty());
    // Exec returns the number of affected rows, here 60 and 61.
    EXPECT_EQ(scope.Exec("DELETE FROM CM_PERSONAL WHERE PERSONALNR >= :P", "P", 60), 2);
}

}  // namespace
