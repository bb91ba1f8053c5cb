#pragma once
#include <QDateTime>
#include <QList>
#include <QString>

class TsDatabase;

// The secrets in the addresses of a group's calendar feed. The database keeps only each token's
// SHA-256; a token is shown once, when it is made. Its id (the hash's first characters) names it
// in lists and on revocation without giving it away.

struct TKalenderToken {
    QString Kennung;
    QString Gruppe;  // the group's code
    QDateTime Erstellt;
    QDateTime Widerrufen;  // invalid while the token is valid
};

// 256 random bits of the system's generator, URL-safe base64 without padding.
QString NeuesKalenderToken();
// The hash as stored: lower-case hex of the token's SHA-256.
QString KalenderTokenHash(const QString &token);
// The id the token goes by.
QString KalenderTokenKennung(const QString &token);
// Whether the text can be a token at all (looked at before anything reaches the database).
bool KalenderTokenForm(const QString &token);

// Kept in ZT_KALENDER_TOKEN.
class TKalenderTokens
{
public:
    explicit TKalenderTokens(TsDatabase &db) : m_db(db) {}
    // A new token of the group (by GUID); the token itself, which nothing else keeps.
    QString Add(const QString &groupGuid, const QDateTime &jetzt);
    QList<TKalenderToken> List(const QString &groupGuid);
    // Revokes the group's token with that id; false when the group has no such valid token.
    bool Revoke(const QString &groupGuid, const QString &kennung, const QDateTime &jetzt);
    // The group (GUID) of a valid token; empty when it is unknown or revoked.
    QString GroupOf(const QString &token);

private:
    TsDatabase &m_db;
};
