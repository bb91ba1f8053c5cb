#include "dataaccess/fberror.h"
#include "foundation/win1252.h"
#include <ibase.h>

EFBError::EFBError(int sqlCode, QList<qint64> gdsCodes, const QString &message)
    : m_sqlCode(sqlCode), m_gdsCodes(std::move(gdsCodes)), m_message(message), m_what(message.toStdString())
{
}

EFBError FBErrorFromStatus(const intptr_t *statusVector)
{
    QList<qint64> codes;
    for (const intptr_t *p = statusVector; *p != isc_arg_end;) {
        const intptr_t kind = *p++;
        if (kind == isc_arg_gds)
            codes.append(*p);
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
    return EFBError(sqlCode, std::move(codes), lines.join(u'\n'));
}

void ThrowFBError(const intptr_t *statusVector)
{
    throw FBErrorFromStatus(statusVector);
}
