#pragma once
#include <QList>
#include <QString>
#include <exception>
#include <string>

// The one error type of the database layer: what the server (or the client library) reported.
// Client-side misuse (not connected, no active transaction, unknown parameter) carries SQLCODE 0
// and no GDS codes.
class EFBError : public std::exception
{
public:
    EFBError(int sqlCode, QList<qint64> gdsCodes, const QString &message);
    explicit EFBError(const QString &message) : EFBError(0, {}, message) {}

    const char *what() const noexcept override { return m_what.c_str(); }
    int SqlCode() const { return m_sqlCode; }
    const QList<qint64> &GdsCodes() const { return m_gdsCodes; }  // every isc_arg_gds code, in order
    qint64 GdsCode() const { return m_gdsCodes.isEmpty() ? 0 : m_gdsCodes.first(); }
    bool HasGdsCode(qint64 code) const { return m_gdsCodes.contains(code); }
    const QString &Message() const { return m_message; }  // the server's text, lines joined by "\n"
    // The server went away (network error, shutdown, connection lost): the connection is dead,
    // while any other error leaves it usable.
    bool ConnectionLost() const;
    // The statement names a table the database does not have (an installation from before it).
    bool TableUnknown() const { return HasGdsCode(335544580); }  // isc_dsql_relation_err
    // Another transaction holds a row the statement writes (lock conflict, deadlock, update
    // conflict, concurrent transaction): nothing of the statement was written, and it may pass
    // once that transaction has ended.
    bool WriteConflict() const;
    // A unique or primary key already holds the value (SQLCODE -803).
    bool DuplicateKey() const { return HasGdsCode(335544665) || HasGdsCode(335544349); }
    int OsError() const { return m_osError; }  // errno the server reported with an I/O error, else 0
    void SetOsError(int code) { m_osError = code; }

private:
    int m_sqlCode;
    QList<qint64> m_gdsCodes;
    QString m_message;
    std::string m_what;
    int m_osError = 0;
};

// The GDS codes of a dead connection.
bool IsConnectionLostCode(qint64 gdsCode);

// Why a database could not be opened, in German for the user: in use by another program, wrong
// login, file missing, server away; otherwise the server's own text.
QString OpenFailureReason(const EFBError &e);

// Builds the error from a Firebird status vector (ISC_STATUS array) and throws it.
[[noreturn]] void ThrowFBError(const intptr_t *statusVector);
EFBError FBErrorFromStatus(const intptr_t *statusVector);
