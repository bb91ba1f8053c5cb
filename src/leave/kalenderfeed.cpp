/*
 * Turns a token and the client's If-None-Match header into a complete answer: the token's form is
 * tested, the token resolved to a group, and the group's leave exported and tagged. The answer
 * starts as 404 and changes only on a database error or once a body exists. The tag comes from the
 * finished body, so a 304 spares the transfer but not the queries.
 */
#include "kalenderfeed.h"

#include <QCryptographicHash>
#include <QList>

#include "dataaccess/fberror.h"
#include "dataaccess/tsdatabase.h"
#include "leave/kalenderexport.h"
#include "leave/kalendertoken.h"

QByteArray KalenderETag(const QByteArray &body)
{
    // The first 32 hex digits keep 128 bits of the hash. The quotes belong to the value, so it
    // compares directly with a tag from the header.
    return '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().left(32) + '"';
}

bool IfNoneMatchTrifft(const QByteArray &ifNoneMatch, const QByteArray &etag)
{
    for (QByteArray tag : ifNoneMatch.split(',')) {
        tag = tag.trimmed();
        if (tag == "*")
            return true;
        // With W/"ab", "cd" the loop compares "ab" and then "cd", quotes included.
        if (tag.startsWith("W/"))
            tag = tag.mid(2);
        if (!tag.isEmpty() && tag == etag)
            return true;
    }
    return false;
}

TKalenderFeedAntwort TKalenderFeedQuelle::Antwort(const QString &token, const QByteArray &ifNoneMatch) const
{
    TKalenderFeedAntwort antwort;
    // A text that cannot be a token gets the same answer as an unknown one, without a look-up.
    if (!KalenderTokenForm(token))
        return antwort;
    TsDatabase db;
    db.SetDatabaseName(m_optionen.Database);
    db.SetUserName(m_optionen.User);
    db.SetPassword(m_optionen.Password);
    db.SetDeadline(m_optionen.DeadlineMs);
    QByteArray body;
    try {
        const TsDatabase::Call call(&db);
        db.Connect();
        const QString gruppe = TKalenderTokens(db).GroupOf(token);
        // An empty group skips the load; the default Gefunden = false then leads to the 404.
        const TKalenderGruppe g = gruppe.isEmpty() ? TKalenderGruppe{} : LoadKalenderGruppeByGuid(db, gruppe);
        db.Disconnect();
        if (!g.Gefunden)
            return antwort;
        // Works on the rows already loaded, after the connection is closed; false leaves submitted
        // requests out.
        body = KalenderExport(g, false);
    } catch (const EFBError &e) {
        // Without the table no token was ever handed out.
        antwort.Status = e.TableUnknown() ? 404 : 503;
        return antwort;
    }
    antwort.ETag = KalenderETag(body);
    if (IfNoneMatchTrifft(ifNoneMatch, antwort.ETag)) {
        antwort.Status = 304;
        return antwort;
    }
    antwort.Status = 200;
    antwort.Body = body;
    return antwort;
}
