#pragma once
#include <QByteArray>
#include <QVariantList>
#include <vector>

#include "dataaccess/fbclient.h"

// The Firebird OO API without our data layer, for measuring the layer against it.

// The transaction parameters of ExecSQLVariant's own transaction.
const QByteArray &QueryTpb();
Firebird::ITransaction *StartRaw(Firebird::IAttachment *att, const QByteArray &tpb);

// One prepared statement with "?" markers (Windows-1252 text); values are bound in the server's
// own layout.
class RawStatement
{
public:
    RawStatement(Firebird::IAttachment *att, Firebird::ITransaction *tra, const QByteArray &sql);
    ~RawStatement();
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;

    // Values in the order of the markers: int, text, double (a TDateTime), or invalid for NULL.
    void Bind(const QVariantList &values);
    // Executes; a select is fetched (its first row, or all rows). Returns the rows fetched.
    int Run(Firebird::ITransaction *tra, bool allRows);

private:
    Firebird::IStatement *m_stmt = nullptr;
    Firebird::IMessageMetadata *m_in = nullptr;
    Firebird::IMessageMetadata *m_out = nullptr;
    std::vector<unsigned char> m_inBuf, m_outBuf;
    bool m_cursor = false, m_hasIn = false, m_hasOut = false;
};
