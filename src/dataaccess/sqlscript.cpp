/*
 * Cuts an isql-style script into statements and runs them one after the other in a single
 * transaction object, which is committed or rolled back between steps. Split() does the reading:
 * it follows the current terminator, handles SET TERM itself, drops isql settings and remembers
 * the line of each statement. Run() executes the steps and turns a server error into one that
 * names script and line. RunFiles() feeds it whole files, decoded by ReadScript().
 */
#include "dataaccess/sqlscript.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <ibase.h>
#include "dataaccess/sqlparams.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstransaction.h"
#include "foundation/win1252.h"

// The statement line and the server's message go in with one arg() call, so a "%4" inside the
// statement is not taken for a place marker.
ESqlScriptError::ESqlScriptError(const EFBError &error, const QString &script, int line,
                                 const QString &statementLine)
    : EFBError(error.SqlCode(), error.GdsCodes(),
               QStringLiteral("%1:%2: %3\n%4").arg(script).arg(line).arg(statementLine, error.Message())),
      m_script(script),
      m_line(line),
      m_statementLine(statementLine),
      m_serverMessage(error.Message())
{
}

namespace {
// isql commands that only set up isql itself.
bool IsIsqlSetting(const QString &text)
{
    static const QStringList settings = {
        "NAMES", "SQL", "AUTODDL", "AUTO", "BLOB", "BLOBDISPLAY", "ECHO", "BAIL", "LIST", "COUNT", "HEADING",
        "HEADINGS", "PLAN", "PLANONLY", "STATS", "TIME", "WARNINGS", "WNG", "ROWCOUNT", "WIDTH", "SQLDA_DISPLAY"};
    // Only the second word decides: "SET SQL DIALECT 3" is dropped because of SQL, while "SET
    // GENERATOR G TO 5" is not in the list and goes to the server.
    const QStringList words = text.simplified().split(u' ');
    return words.size() >= 2 && words[0].compare(u"SET", Qt::CaseInsensitive) == 0 &&
           settings.contains(words[1].toUpper());
}

// Returns where the next statement starts, or the size of the text when only blanks and comments
// are left. The line is counted along, so that an error is reported at the statement and not at
// the comment above it.
int SkipLeading(const QString &s, int i, int &line)
{
    const int n = int(s.size());
    while (i < n) {
        if (s[i] == u'\n') {
            ++line;
            ++i;
        } else if (s[i].isSpace()) {
            ++i;
        } else if (s[i] == u'-' && i + 1 < n && s[i + 1] == u'-') {
            // Stops at the line break without taking it, so that the branch above counts the line.
            while (i < n && s[i] != u'\n')
                ++i;
        } else if (s[i] == u'/' && i + 1 < n && s[i + 1] == u'*') {
            i += 2;
            while (i < n && !(s[i] == u'*' && i + 1 < n && s[i + 1] == u'/')) {
                if (s[i] == u'\n')
                    ++line;
                ++i;
            }
            i = qMin(n, i + 2);
        } else {
            break;
        }
    }
    return i;
}
}  // namespace

QList<TsScriptStatement> TsSqlScript::Split(const QString &script)
{
    QList<TsScriptStatement> result;
    QString term = QStringLiteral(";");
    const int n = int(script.size());
    int line = 1;
    int i = 0;
    while (i < n) {
        i = SkipLeading(script, i, line);
        if (i >= n)
            break;
        const int start = i;
        const int startLine = line;
        // Up to the terminator at the top level.
        int end = -1;
        while (i < n) {
            const QChar c = script[i];
            // Tested at the top level only: the branches below step over a literal or comment in
            // one go, so a terminator inside them is not seen. The terminator may be longer than
            // one character.
            if (script.mid(i, term.size()) == term) {
                end = i;
                i += int(term.size());
                break;
            }
            if (c == u'\'' || c == u'"') {
                ++i;
                while (i < n && script[i] != c) {
                    if (script[i] == u'\n')
                        ++line;
                    ++i;
                }
                // Steps over the closing quote. A doubled quote simply opens the next literal on
                // the following turn.
                ++i;
            } else if (c == u'-' && i + 1 < n && script[i + 1] == u'-') {
                while (i < n && script[i] != u'\n')
                    ++i;
            } else if (c == u'/' && i + 1 < n && script[i + 1] == u'*') {
                i += 2;
                while (i < n && !(script[i] == u'*' && i + 1 < n && script[i + 1] == u'/')) {
                    if (script[i] == u'\n')
                        ++line;
                    ++i;
                }
                i += 2;
            } else {
                if (c == u'\n')
                    ++line;
                ++i;
            }
        }
        // An unclosed literal or comment leaves i one or two characters behind the end.
        i = qMin(i, n);
        // Text behind the last terminator still counts as a statement.
        const QString text = script.mid(start, (end < 0 ? n : end) - start).trimmed();
        if (text.isEmpty())
            continue;

        const QStringList words = text.simplified().split(u' ');
        const QString first = words[0].toUpper();
        // "SET TERM ^ ;" is ended by the old terminator ";", which leaves the words SET, TERM and
        // "^", so "^" is the new one. Later "SET TERM ; ^" is ended by "^" and brings ";" back.
        if (first == u"SET" && words.size() >= 3 && words[1].compare(u"TERM", Qt::CaseInsensitive) == 0) {
            term = words[2];
            continue;
        }
        if (IsIsqlSetting(text))
            continue;
        TsScriptStatement st;
        st.text = text;
        st.line = startLine;
        // Only the plain forms, with or without WORK, become steps of their own; "COMMIT RETAIN"
        // is passed on as SQL.
        const bool bare = words.size() == 1 || (words.size() == 2 && words[1].compare(u"WORK", Qt::CaseInsensitive) == 0);
        if (first == u"COMMIT" && bare)
            st.kind = TsScriptStatement::Commit;
        else if (first == u"ROLLBACK" && bare)
            st.kind = TsScriptStatement::Rollback;
        result.append(st);
    }
    return result;
}

void TsSqlScript::Run(TsDatabase &database, const QString &script, const QString &scriptName)
{
    // Declared before the statement, so that it is destroyed after the statement that uses it.
    TsTransaction transaction(nullptr, &database, {"write", "nowait", "rec_version", "read_committed"});
    TsStatement statement(&database, &transaction);
    statement.SetParamCheck(false);  // PSQL bodies use ":variable"
    statement.SetStartTransaction(true);
    const QList<TsScriptStatement> steps = Split(script);
    for (const TsScriptStatement &step : steps) {
        try {
            switch (step.kind) {
            case TsScriptStatement::Commit:
                if (transaction.Active())
                    transaction.Commit();
                break;
            case TsScriptStatement::Rollback:
                if (transaction.Active())
                    transaction.Rollback();
                break;
            case TsScriptStatement::Sql:
                statement.SetSQL(step.text);
                statement.ExecQuery();
                statement.Close();
                // Firebird finishes much of the DDL work at commit, so an INSERT into a table
                // created one step earlier needs this commit first. The handle is freed before it.
                if (statement.StatementType() == isc_info_sql_stmt_ddl) {
                    statement.FreeHandle();
                    transaction.Commit();
                }
                break;
            }
        } catch (const EFBError &e) {
            // The handle is freed before the rollback. An error of the rollback itself is
            // swallowed, so that the caller gets the one that stopped the script.
            statement.FreeHandle();
            if (transaction.Active()) {
                try {
                    transaction.Rollback();
                } catch (const EFBError &) {
                }
            }
            throw ESqlScriptError(e, scriptName, step.line, step.text.section(u'\n', 0, 0).trimmed());
        }
    }
    statement.FreeHandle();
    if (transaction.Active()) {
        try {
            transaction.Commit();
        } catch (const EFBError &e) {
            // The closing commit has no line of its own and is reported at the line where the last
            // step starts.
            throw ESqlScriptError(e, scriptName, steps.isEmpty() ? 0 : steps.last().line, QStringLiteral("COMMIT"));
        }
    }
}

QStringList TsSqlScript::InstallScripts(const QString &folder, bool demo)
{
    QStringList files;
    auto add = [&files](const QString &dir) {
        // The order is that of text, so "10.sql" comes before "2.sql" and numbered scripts need
        // leading zeros. entryList() gives bare names, hence the folder is put in front again.
        const QStringList names = QDir(dir).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
        for (const QString &name : names)
            files.append(dir + u'/' + name);
    };
    add(folder);
    if (demo)
        add(folder + QStringLiteral("/demo"));
    return files;
}

// Each file has its own Run() and so its own transaction: when one fails, the work of the files
// before it stays committed.
void TsSqlScript::RunFiles(TsDatabase &database, const QStringList &files)
{
    for (const QString &file : files) {
        QFile f(file);
        if (!f.exists())
            throw EFBError(QStringLiteral("Script %1 not found").arg(file));
        Run(database, ReadScript(file), QFileInfo(file).fileName());
    }
}

QString TsSqlScript::ReadScript(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFBError(QStringLiteral("Cannot read %1: %2").arg(fileName, f.errorString()));
    const QByteArray bytes = f.readAll();
    // Stateless makes a sequence cut off at the end of the file count as an error instead of being
    // kept for a next call. A single byte 0xFC, "ü" in Windows-1252, is invalid UTF-8 and leads to
    // the fallback.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? FromWin1252(bytes) : text;
}
