#include "timedata/buchungsversand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QThread>

#include "dataaccess/fberror.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstransaction.h"
#include "foundation/win1252.h"

namespace {
// lock conflict, deadlock, update conflict, concurrent update: nothing written, may pass next time
bool Voruebergehend(const EFBError &e)
{
    static const qint64 kCodes[] = {335544345, 335544336, 335544451, 335544878};
    for (qint64 code : kCodes)
        if (e.HasGdsCode(code))
            return true;
    return e.ConnectionLost();
}
}  // namespace

TVersandErgebnis VersandErgebnisVon(TBerechFehlerArt art, const std::function<bool()> &serverErreichbar)
{
    switch (art) {
    case TBerechFehlerArt::Keiner: return TVersandErgebnis::Gebucht;
    case TBerechFehlerArt::Abgelehnt: return TVersandErgebnis::Abgelehnt;
    case TBerechFehlerArt::NichtDurchgekommen: return TVersandErgebnis::NichtDurchgekommen;
    case TBerechFehlerArt::Unbekannt: return TVersandErgebnis::Unbekannt;
    case TBerechFehlerArt::OhneAngabe: break;
    }
    // A library that cannot say why: a server that does not answer is the reason we can see.
    return serverErreichbar && serverErreichbar() ? TVersandErgebnis::Abgelehnt : TVersandErgebnis::NichtDurchgekommen;
}

TZTBuchungsversand::TZTBuchungsversand(TZTBerechnung &berechnung, TsDatabase *database)
    : m_berechnung(berechnung), m_database(database)
{
}

TVersandErgebnis TZTBuchungsversand::InWarteschlange(const QString &guid, TDateTime gedrueckt, const QString &befehl)
{
    m_fehler.clear();
    TsTransaction t(nullptr, m_database, {QStringLiteral("write"), QStringLiteral("nowait"),
                                          QStringLiteral("rec_version"), QStringLiteral("read_committed")});
    try {
        TsStatement s(m_database, &t);
        s.SetStartTransaction(true);
        s.SetSQL(QStringLiteral("Insert into ZT_Service (GUID,DATUM,BUCHUNG) Values (:Guid,:Datum,:Buchung)"));
        s.SetParam(QStringLiteral("Guid"), guid);
        s.SetParam(QStringLiteral("Datum"), QVariant::fromValue(gedrueckt));
        s.SetParam(QStringLiteral("Buchung"), befehl);
        s.ExecQuery();
        s.Close();
        t.Commit();
    } catch (const EFBError &e) {
        try {
            if (t.Active())
                t.Rollback();
        } catch (const EFBError &) {
            // gone with the connection
        }
        // The row of this very press is there already: sent before a crash, before it left the journal.
        if (e.SqlCode() == -803)
            return TVersandErgebnis::Gebucht;
        m_fehler = {e.Message()};
        if (!Voruebergehend(e))
            return TVersandErgebnis::Abgelehnt;
        // A commit that met a lost connection may have happened: the GUID tells when it comes again.
        return TVersandErgebnis::NichtDurchgekommen;
    }
    return TVersandErgebnis::Gebucht;
}

TVersandErgebnis TZTBuchungsversand::AnBibliothek(const QString &befehl)
{
    m_fehler.clear();
    m_berechnung.Berech_SetBuchungen(befehl);
    m_fehler = m_berechnung.LastErrors();
    const TBerechFehlerArt art = m_berechnung.LastErrorKind();
    return VersandErgebnisVon(art, [this] { return ServerErreichbar(); });
}

bool TZTBuchungsversand::ServerErreichbar()
{
    if (!m_database)
        return false;
    TsTransaction t(nullptr, m_database, {QStringLiteral("read"), QStringLiteral("rec_version"),
                                          QStringLiteral("read_committed")});
    try {
        TsStatement q(m_database, &t);
        q.SetStartTransaction(true);
        q.SetSQL(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
        q.ExecQuery();
        q.Next();
        q.Close();
        t.Commit();
        return true;
    } catch (const EFBError &e) {
        return !e.ConnectionLost();
    }
}

bool TZTBuchungsversand::Protokollieren(const QString &path, const QString &befehl)
{
    // A locked or full log must not hang the terminal: a few short retries, then the booking goes on.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The user's alone, and never through a link someone put in its place.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        QFile log;
        if (fd >= 0 && !log.open(fd, QIODevice::Append, QFileDevice::AutoCloseHandle))
            ::close(fd);
        if (log.isOpen()) {
            const QByteArray line = ToWin1252(befehl) + "\r\n";
            if (log.write(line) == line.size() && log.flush())
                return true;
        }
        QThread::msleep(50);
    }
    return false;
}
