#pragma once
#include <QString>
#include <QStringList>

// A statement with its named parameters (":Name") replaced by "?" as Firebird takes them.
struct TsParsedSql {
    QString sql;
    QStringList positions;  // parameter name at each "?", in order; empty for a "?" of the source
};

// Replaces ":Name" by "?" outside '...' and "..." literals (dialect 1 strings) and -- and /* */
// comments. A name starts with a letter, "_" or "$" and goes on with letters, digits, "_", "$".
// DDL (CREATE, ALTER, RECREATE, DROP, DECLARE, COMMENT, GRANT, REVOKE) takes no parameters: its
// ":variables" belong to PSQL and stay. EXECUTE BLOCK is translated up to its AS only.
TsParsedSql TranslateNamedParams(const QString &sql);

// The first word of a statement, upper-cased, leading blanks and comments skipped.
QString FirstSqlWord(const QString &sql);
