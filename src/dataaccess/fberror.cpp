#include "dataaccess/fberror.h"
#include "foundation/win1252.h"
#include <ibase.h>
#include <algorithm>
#include <cerrno>

EFBError::EFBError(int sqlCode, QList<qint64> gdsCodes, const QString &message)
    : m_sqlCode(sqlCode), m_gdsCodes(std::move(gdsCodes)), m_message(message), m_what(message.toStdString())
{
}

bool IsConnectionLostCode(qint64 gdsCode)
{
    switch (gdsCode) {
    case 335544721:  // isc_network_error: nobody listens / unable to complete network request
    case 335544726:  // isc_net_read_err
    case 335544727:  // isc_net_write_err
    case 335544741:  // isc_lost_db_connection
    case 335544648:  // isc_conn_lost
    case 335544528:  // isc_shutdown
    case 335544856:  // isc_att_shutdown
        return true;
    default:
        return false;
    }
}

bool EFBError::ConnectionLost() const
{
    // Looks beyond the first code, because the one that reveals the loss may stand behind a more
    // general one.
    for (const qint64 code : m_gdsCodes) {
        if (IsConnectionLostCode(code))
            return true;
    }
    return false;
}

bool EFBError::WriteConflict() const
{
    // isc_lock_conflict, isc_deadlock, isc_update_conflict, isc_concurrent_transaction
    for (const qint64 code : {335544345, 335544336, 335544451, 335544878}) {
        if (HasGdsCode(code))
            return true;
    }
    return false;
}

QString OpenFailureReason(const EFBError &e)
{
    if (e.HasGdsCode(isc_already_opened))
        return QStringLiteral("Die Datenbank wird bereits von einem anderen Programm benutzt.");
    if (e.HasGdsCode(isc_login))
        return QStringLiteral("Benutzername oder Passwort für die Datenbank sind falsch.");
    if (e.ConnectionLost())
        return QStringLiteral("Der Datenbankserver ist nicht erreichbar.");
    // Also what a connect that ran past its time-out reports: a server that hangs.
    if (e.HasGdsCode(isc_connect_reject))
        return QStringLiteral("Der Datenbankserver nimmt die Verbindung nicht an (er antwortet nicht oder lehnt ab).");
    if (e.HasGdsCode(isc_io_error) && e.OsError() == ENOENT)
        return QStringLiteral("Die Datenbankdatei wurde nicht gefunden.");
    if (e.HasGdsCode(isc_io_error) && (e.OsError() == EACCES || e.OsError() == EPERM))
        return QStringLiteral("Keine Berechtigung für die Datenbankdatei.");
    return e.Message();
}

EFBError FBErrorFromStatus(const intptr_t *statusVector)
{
    QList<qint64> codes;
    int osError = 0;
    // Each step must skip exactly the values of its kind, or a value would be read as a kind:
    // {isc_arg_gds, code, isc_arg_cstring, length, pointer, isc_arg_end} advances by two slots,
    // then by three.
    for (const intptr_t *p = statusVector; *p != isc_arg_end;) {
        const intptr_t kind = *p++;
        if (kind == isc_arg_gds)
            codes.append(*p);
        else if (kind == isc_arg_unix && osError == 0)
            osError = int(*p);
        // isc_arg_cstring carries a length before its pointer; every other kind one value.
        p += (kind == isc_arg_cstring) ? 2 : 1;
    }

    // fb_interpret walks a copy of the pointer; the vector itself stays as it is.
    QStringList lines;
    const ISC_STATUS *walk = statusVector;
    char buffer[1024];
    while (fb_interpret(buffer, sizeof buffer, &walk) > 0)
        lines.append(FromWin1252(QByteArray(buffer)));

    const int sqlCode = static_cast<int>(isc_sqlcode(statusVector));
    // The user reads German; the server's English text stays below as the detail.
    if (std::any_of(codes.cbegin(), codes.cend(), IsConnectionLostCode))
        lines.prepend(QStringLiteral("Keine Verbindung zur Datenbank: der Datenbankserver ist nicht erreichbar "
                                     "oder wurde beendet."));
    // The codes are moved away here, so the search for a lost connection above has to come first.
    EFBError error(sqlCode, std::move(codes), lines.join(u'\n'));
    error.SetOsError(osError);
    return error;
}

void ThrowFBError(const intptr_t *statusVector)
{
    throw FBErrorFromStatus(statusVector);
}
