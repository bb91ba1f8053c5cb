#pragma once
#include <QList>
#include <QString>
#include "dataaccess/fberror.h"

class TsDatabase;

// One step of an isql-style script.
struct TsScriptStatement {
    enum Kind { Sql, Commit, Rollback };
    Kind kind = Sql;
    QString text;  // without its terminator, leading blanks and comments
    int line = 0;  // 1-based line where the text starts
};

// A failed script statement: the server's error plus where it happened.
class ESqlScriptError : public EFBError
{
public:
    ESqlScriptError(const EFBError &error, const QString &script, int line, const QString &statementLine);
    const QString &Script() const { return m_script; }
    int Line() const { return m_line; }
    const QString &StatementLine() const { return m_statementLine; }  // the statement's first line
    const QString &ServerMessage() const { return m_serverMessage; }

private:
    QString m_script;
    int m_line;
    QString m_statementLine;
    QString m_serverMessage;
};

// Scripts as isql reads them: statements end with the terminator (";" at first), "SET TERM x ;"
// changes it, '...' and "..." literals and -- and /* */ comments may hold anything, "COMMIT" and
// "ROLLBACK" end the running transaction. isql's own settings (SET NAMES, SET SQL DIALECT,
// SET AUTODDL, ...) are dropped: the connection already has them.
class TsSqlScript
{
public:
    static QList<TsScriptStatement> Split(const QString &script);

    // Runs a script on a connected database. As with isql's AUTODDL, DDL is committed at once;
    // other work at COMMIT and at the end. Raises ESqlScriptError (after a rollback).
    static void Run(TsDatabase &database, const QString &script, const QString &scriptName = {});

    // The installation scripts of a folder: every *.sql in file-name order, then with demo those
    // of its "demo" subfolder. The folder may be a Qt resource path (":/db").
    static QStringList InstallScripts(const QString &folder, bool demo);
    static void RunFiles(TsDatabase &database, const QStringList &files);

    // A script file's text: UTF-8 when it is valid UTF-8, otherwise Windows-1252.
    static QString ReadScript(const QString &fileName);
};
