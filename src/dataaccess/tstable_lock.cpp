/*
 * Takes and releases record locks and the operator's session lock through one stored procedure,
 * and turns its answer code into a result, a dialog or the end of the program. LockRecord and
 * UnlockRecord each build a LockStatement, fill it with Prepare, call Run and end it with Finish,
 * or with FinishAfterError after an error, so the change is committed before the answer is acted
 * on. The code of the answer is also kept in LastLockError. A lock on the operator file stands for
 * the whole session: taking it sets the STARTDATUM that later calls pass, releasing it clears the
 * operator's rows.
 */
#include "tstable.h"

#include <memory>

#include "dataaccess/fberror.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tsstatement.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/showmsg.h"

// Record and operator locks through the procedure QOR_LOCK20. Lock rows live in LOCKING; the
// client itself only deletes all rows of its own operator (takeover and end of its session).

namespace {

// The Datei value that marks an operator session instead of a table's record. It is upper case
// because both methods upper-case datei before comparing.
const QString kOperatorFile = QStringLiteral("$BEDIENER$");

// The lock flag is part of the text, the other five values are bound: true ends the call in
// :Datum,"1") and takes the lock, false writes "0" and releases it.
QString lockStatement(bool lock)
{
    return QStringLiteral("Select * from QOR_LOCK20 (:Datei,:Referenz,:Bediener,:Rechner,:Datum,\"%1\") ")
        .arg(lock ? QStringLiteral("1") : QStringLiteral("0"));
}

// The procedure's answer as plain values, so it outlives the query and can still fill the dialogs
// after Finish.
struct LockAnswer {
    int errCode = 0;  // no row counts as granted
    QString holder;
    QString computer;
    QVariant since;   // TDateTime, null when the procedure gave none
};

// The statement a lock call runs on: the dataset's internal query, or for a named session a
// query of that session (which commits its own transaction when released).
class LockStatement
{
public:
    // An internal transaction that is already open is joined; Finish then commits it with whatever
    // else it holds.
    explicit LockStatement(TsCustomTable &table) : m_table(table)
    {
        if (!table.SessionName.isEmpty()) {
            m_sessionQuery = std::make_unique<TsQuery>(nullptr, false, table.SessionName);
        } else if (!table.InternalTransaction()->Active()) {
            table.InternalTransaction()->StartTransaction();
        }
    }

    // Decided on each call by whether the session query exists. Finish resets that query, so a
    // reference taken here must not be used after it.
    TsStatement &Query() { return m_sessionQuery ? *m_sessionQuery : *m_table.InternalQuery(); }

    // Has to come before Run. The session name is appended both to the operator and to the
    // STARTDATUM variable, so each named session locks under its own identity; with an empty
    // SessionName both are the plain names.
    void Prepare(bool lock, const QString &datei, const QString &referenz)
    {
        const QString session = m_table.SessionName;
        TsStatement &q = Query();
        q.SetSQL(lockStatement(lock));
        q.SetParam(QStringLiteral("Datei"), datei);
        q.SetParam(QStringLiteral("Referenz"), referenz);
        q.SetParam(QStringLiteral("Bediener"), BasisDef.GetVar(QStringLiteral("BED_PROG")) + session);
        q.SetParam(QStringLiteral("Rechner"), BasisDef.GetVar(QStringLiteral("ClientName")));
        q.SetParam(QStringLiteral("Datum"), QVariant::fromValue(GetVarDate(QStringLiteral("STARTDATUM") + session)));
    }

    // Reads one row at most and closes the query before returning, so that LockRecord can run the
    // same statement a second time after a repair.
    LockAnswer Run()
    {
        TsStatement &q = Query();
        LockAnswer answer;
        m_table.RunQuery(&q);
        if (q.Next()) {
            answer.errCode = q.FieldByName(QStringLiteral("ERRCODE")).toInt();
            answer.holder = q.FieldByName(QStringLiteral("ABEDIENER")).toString();
            answer.computer = q.FieldByName(QStringLiteral("ARECHNER")).toString();
            answer.since = q.FieldByName(QStringLiteral("ADATUM"));
        }
        q.Close();
        return answer;
    }

    // Commits what the call did, so other workstations see it at once.
    void Finish()
    {
        // Meant to be called once per statement: after the reset a second call would take the
        // other branch and commit the internal transaction.
        if (m_sessionQuery) {
            m_sessionQuery->Close();
            m_sessionQuery->CommitWork();
            m_sessionQuery.reset();
        } else if (m_table.InternalTransaction()->Active()) {
            m_table.InternalQuery()->Close();
            m_table.InternalTransaction()->Commit();
        }
    }

    // The same after an error: the error at hand is the one to report.
    void FinishAfterError() noexcept
    {
        // Runs inside catch blocks, so a failing commit is swallowed and the caller's throw still
        // passes on the first error. The session query is dropped even then.
        try {
            Finish();
        } catch (...) {
            m_sessionQuery.reset();
        }
    }

private:
    TsCustomTable &m_table;
    std::unique_ptr<TsQuery> m_sessionQuery;
};

// Invalid and null both give an empty text, so a dialog shows a blank where the procedure sent no
// time.
QString dateText(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? DateTimeToStr(value.value<TDateTime>()) : QString();
}

// Deletes by operator name alone, so the locks on all tables and records held under that name go
// at once.
void deleteOperatorRows(TsCustomTable &table)
{
    QVariant ignored;
    table.ExecSQLVariant(QStringLiteral("Delete from Locking where Bediener = :Bediener "), QStringLiteral("Bediener"),
                         ignored, false, table.SessionName, BasisDef.GetVar(QStringLiteral("BED_PROG")));
}

}  // namespace

// True means the caller may go on: the lock was granted, there was nothing to lock, or the start
// times agree in spite of code 2. False means refused; database errors are thrown. After an empty
// argument or an exception LastLockError keeps its old value.
bool TsCustomTable::LockRecord(const QString &datei, const QString &referenz)
{
    EnsureDatabase();
    if (referenz.isEmpty() || datei.isEmpty())
        return true;
    const QString file = datei.toUpper();
    const QString session = SessionName;

    LockAnswer answer;
    {
        // This block ends the statement and commits before the dialogs below, so the lock call's
        // transaction does not stay open while they wait for the user.
        LockStatement statement(*this);
        try {
            statement.Prepare(true, file, referenz);
            try {
                answer = statement.Run();
            } catch (const EFBError &e) {
                // Any other error goes to the outer catch, which finishes the statement and passes
                // the error on.
                if (e.SqlCode() != -204)
                    throw;
                // The procedure is missing: the host may repair the database, then one more try.
                ShowMsg(QStringLiteral("!"), QStringLiteral("Fehler in QOR_LOCK20() ") + session,
                        QStringLiteral("Eine wichtige QOR-Datenbankfunktion fehlt!\\nBitte führen Sie eine "
                                       "Reorganisation durch, um das Problem zu beheben!"),
                        {}, QStringLiteral("sTable_1488"));
                // The transaction in which the call failed is ended before the host starts TReorg.
                if (InternalTransaction()->Active())
                    InternalTransaction()->Rollback();
                BasisDef.CallAction(this, QStringLiteral("TReorg"), 1, QStringLiteral("NoCloseAllForms"));
                // After the rollback the query may have no open transaction. The second Run relies
                // on what Prepare has set; if it fails too, the outer catch passes that error on.
                if (TsTransaction *t = statement.Query().Transaction(); t && !t->Active())
                    t->StartTransaction();
                answer = statement.Run();
            }
        } catch (...) {
            statement.FinishAfterError();
            throw;
        }
        statement.Finish();
    }

    LastLockError = answer.errCode;
    switch (answer.errCode) {
    case 0:
        // The server's reference time of the session is what every later lock call passes.
        if (file == kOperatorFile && answer.since.isValid() && !answer.since.isNull())
            BasisDef.SetVarDate(QStringLiteral("STARTDATUM") + session, answer.since.value<TDateTime>());
        return true;
    // Only two Yes answers lead to the delete; any other answer returns false with the old
    // session's rows untouched.
    case 1: {
        const QString bedname = BasisDef.GetVar(QStringLiteral("Bedname"));
        if (ShowMsg(QStringLiteral("?J_N"), QStringLiteral("LOGIN ") + session,
                    QStringLiteral("Der Bediener %s ist seit dem %s auf dem Rechner %s aktiv.\r\n\r\n"
                                   "Soll dieser Bediener beendet werden?"),
                    {bedname, dateText(answer.since), answer.computer}, QStringLiteral("sTable_1520")) != mrYes)
            return false;
        if (ShowMsg(QStringLiteral("?J_N"), QStringLiteral("A C H T U N G  ") + session,
                    QStringLiteral("Sind Sie absolut sicher,\r\n\r\nden Bediener  -%s-  zu beenden?"), {bedname},
                    QStringLiteral("sTable_1524")) != mrYes)
            return false;
        deleteOperatorRows(*this);
        // The first call granted nothing, so the lock is asked for afresh. If the operator has
        // become active again meanwhile, the answer can be 1 once more and both questions return.
        return LockRecord(file, referenz);
    }
    case 2: {
        const QString start = DateTimeToStr(GetVarDate(QStringLiteral("STARTDATUM") + session));
        const QString reference = dateText(answer.since);
        // Compared as text, so a difference too small for DateTimeToStr to show counts as equal.
        // LastLockError stays 2 even though the result is true.
        if (start == reference) {
            ShowMsg(QStringLiteral("!O"), session, QStringLiteral("Startzeit: %s <> Referenzzeit: %s"), {start, reference},
                    QStringLiteral("sTable_1546"));
            return true;
        }
        ShowMsg(QStringLiteral("!O"), session,
                QStringLiteral("Keine Berechtigung. Das Programm wird beendet!\\n\\nStartzeit: %s <> Referenzzeit: "
                               "%s\\n\\nBediener: %s"),
                {start, reference, BasisDef.GetVar(QStringLiteral("BED_PROG"))}, QStringLiteral("sTable_1554"));
        EndProgram();
        return false;
    }
    case 3:
        ShowMsg(QStringLiteral("!"), session,
                QStringLiteral("Der Datensatz %s in Tabelle %s ist von Bediener %s \r\nauf Rechner %s seit %s gesperrt!"),
                {referenz, file, answer.holder, answer.computer, dateText(answer.since)}, QStringLiteral("sTable_1536"));
        return false;
    default:
        return false;
    }
}

// Works in two steps: the procedure call and, for the operator file, the delete of the remaining
// rows. An error of the first is held in failure so that the second is still tried, and is
// rethrown afterwards.
bool TsCustomTable::UnlockRecord(const QString &datei, const QString &referenz)
{
    EnsureDatabase();
    if (referenz.isEmpty() || datei.isEmpty())
        return true;
    const QString file = datei.toUpper();
    const QString session = SessionName;
    const bool operatorSession = file.compare(kOperatorFile, Qt::CaseInsensitive) == 0;

    LockAnswer answer;
    std::exception_ptr failure;
    try {
        LockStatement statement(*this);
        try {
            statement.Prepare(false, file, referenz);
            answer = statement.Run();
        } catch (...) {
            statement.FinishAfterError();
            throw;
        }
        statement.Finish();
    } catch (...) {
        failure = std::current_exception();
    }
    // Ending the operator session removes every lock row of the operator. Not when the server
    // says the session belongs to another instance now (2): those rows carry the same operator
    // name and are that instance's locks.
    if (operatorSession && (failure || answer.errCode != 2)) {
        // After a failed release the delete is only an attempt; after a successful one its own
        // error goes to the caller.
        if (failure) {
            try {
                deleteOperatorRows(*this);
            } catch (...) {
                // The failed release is the error to report.
            }
        } else {
            deleteOperatorRows(*this);
        }
    }
    if (failure)
        std::rethrow_exception(failure);

    LastLockError = answer.errCode;
    switch (answer.errCode) {
    case 0:
        return true;
    // The row was already gone, as can happen when another instance took over the operator and
    // deleted its rows.
    case 4:
        ShowMsg(QStringLiteral("!O"), session, QStringLiteral("Die Satzsperre %s in Tabelle %s ist nicht mehr vorhanden"),
                {referenz, file}, QStringLiteral("sTable_1602"));
        return false;
    case 2:
        ShowMsg(QStringLiteral("!O"), session, QStringLiteral("Keine Berechtigung. Das Programm wird beendet!"), {},
                QStringLiteral("sTable_1608"));
        EndProgram();
        return false;
    default:
        return false;
    }
}
