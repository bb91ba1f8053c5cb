/*
 * Creates tokens and keeps their hashes in ZT_KALENDER_TOKEN, where each database method runs in a
 * transaction scope of its own. Add hands out the plain token and stores only values derived from
 * it; GroupOf hashes an incoming token the same way and looks for that hash. Revoking sets a time
 * and keeps the row, so List still shows it.
 */
#include "kalendertoken.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "dataaccess/tstransactionscope.h"
#include "foundation/tdatetime.h"

namespace {
constexpr int kKennungLaenge = 10;

QVariant Zeit(const QDateTime &t) { return QVariant::fromValue(FromQDateTime(t)); }

// NULL becomes an invalid date, which is how List reports a token that is not revoked.
QDateTime Zeit(const QVariant &v) { return v.isNull() ? QDateTime() : ToQDateTime(v.value<TDateTime>()); }
}  // namespace

QString NeuesKalenderToken()
{
    // 8 x 32 bits are 32 bytes, which give 43 characters without padding, within the 22 to 100
    // that KalenderTokenForm accepts.
    quint32 bits[8];
    QRandomGenerator::system()->fillRange(bits);
    const QByteArray raw(reinterpret_cast<const char *>(bits), sizeof bits);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Hashes the token's text, not the random bytes behind it. Equal tokens must give equal hashes, or
// GroupOf could not find the row.
QString KalenderTokenHash(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString KalenderTokenKennung(const QString &token) { return KalenderTokenHash(token).left(kKennungLaenge); }

bool KalenderTokenForm(const QString &token)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{22,100}$"));
    return form.match(token).hasMatch();
}

QString TKalenderTokens::Add(const QString &groupGuid, const QDateTime &jetzt)
{
    const QString token = NeuesKalenderToken();
    TsTransactionScope scope(&m_db);
    scope.Exec(QStringLiteral("INSERT INTO ZT_KALENDER_TOKEN (KENNUNG, HASH, MG_GUID, ERSTELLT) "
                              "VALUES (:KENNUNG, :HASH, :MG_GUID, :ERSTELLT)"),
               QStringLiteral("KENNUNG;HASH;MG_GUID;ERSTELLT"),
               QVariantList{KalenderTokenKennung(token), KalenderTokenHash(token), groupGuid, Zeit(jetzt)});
    // Committed before the return, so the caller receives a token whose row is already stored.
    scope.Commit();
    return token;
}

QList<TKalenderToken> TKalenderTokens::List(const QString &groupGuid)
{
    TsTransactionScope scope(&m_db);
    // The join takes the group's code from ZT_MG; tokens whose group has no row there are left
    // out.
    const QList<QVariantHash> rows =
        scope.Rows(QStringLiteral("SELECT T.KENNUNG, G.GRUPPE, T.ERSTELLT, T.WIDERRUFEN FROM ZT_KALENDER_TOKEN T "
                                  "JOIN ZT_MG G ON G.GUID = T.MG_GUID WHERE T.MG_GUID = :MG_GUID "
                                  "ORDER BY T.ERSTELLT, T.KENNUNG"),
                   QStringLiteral("MG_GUID"), groupGuid);
    scope.Commit();
    QList<TKalenderToken> tokens;
    for (const QVariantHash &r : rows) {
        const auto text = [&r](const char *column) { return r.value(QString::fromLatin1(column)).toString().trimmed(); };
        tokens.append({text("KENNUNG"), text("GRUPPE"), Zeit(r.value(QStringLiteral("ERSTELLT"))),
                       Zeit(r.value(QStringLiteral("WIDERRUFEN")))});
    }
    return tokens;
}

bool TKalenderTokens::Revoke(const QString &groupGuid, const QString &kennung, const QDateTime &jetzt)
{
    // The IS NULL condition keeps the first revocation time: a second call changes no row and
    // returns false. The id is trimmed and lowered because stored ids are lower-case hex, so "
    // 3FA9C0" is compared as "3fa9c0". The group's GUID must match too, so an id of another group
    // changes nothing.
    TsTransactionScope scope(&m_db);
    const qint64 n = scope.Exec(QStringLiteral("UPDATE ZT_KALENDER_TOKEN SET WIDERRUFEN = :JETZT "
                                               "WHERE MG_GUID = :MG_GUID AND KENNUNG = :KENNUNG AND WIDERRUFEN IS NULL"),
                                QStringLiteral("JETZT;MG_GUID;KENNUNG"),
                                QVariantList{Zeit(jetzt), groupGuid, kennung.trimmed().toLower()});
    scope.Commit();
    return n > 0;
}

QString TKalenderTokens::GroupOf(const QString &token)
{
    if (!KalenderTokenForm(token))
        return {};
    TsTransactionScope scope(&m_db);
    const QVariantHash row = scope.Row(QStringLiteral("SELECT MG_GUID FROM ZT_KALENDER_TOKEN WHERE HASH = :HASH AND "
                                                      "WIDERRUFEN IS NULL"),
                                       QStringLiteral("HASH"), KalenderTokenHash(token));
    scope.Commit();
    // Without a matching row the value is missing and the result is an empty string, the same as
    // for a malformed token.
    return row.value(QStringLiteral("MG_GUID")).toString().trimmed();
}
