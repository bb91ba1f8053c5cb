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
#include "foundation/eabort.h"
#include "foundation/win1252.h"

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

TVersandErgebnis NachVersuchen(TVersandErgebnis roh, bool ohneAngabe, int versuch, int versuche)
{
    if (roh == TVersandErgebnis::Abgelehnt && ohneAngabe && versuch < versuche)
        return TVersandErgebnis::NichtDurchgekommen;
    return roh;
}

TVersandErgebnis WarteschlangenErgebnis(const EFBError &e)
{
    if (e.SqlCode() == -803)
        return TVersandErgebnis::Gebucht;
    if (e.ConnectionLost())
        return TVersandErgebnis::NichtDurchgekommen;
    // What the row itself carries and the table cannot take: the same row fails again.
    static const qint64 kDatenDerZeile[] = {
        335544321,  // arithmetic exception, numeric overflow, or string truncation
        335544914,  // string right truncation
        335544916,  // numeric value is out of range
        335544334,  // conversion error from string
        335544565,  // cannot transliterate between character sets
        335544849,  // malformed string
    };
    for (qint64 code : kDatenDerZeile)
        if (e.HasGdsCode(code))
            return TVersandErgebnis::Abgelehnt;
    return TVersandErgebnis::NichtDurchgekommen;
}

TZTBuchungsversand::TZTBuchungsversand(TZTBerechnung &berechnung, TsDatabase *database)
    : m_berechnung(berechnung), m_database(database)
{
}

TVersandErgebnis TZTBuchungsversand::InWarteschlange(const QString &guid, TDateTime gedrueckt, const QString &befehl)
{
    m_fehler.clear();
    if (!m_database) {
        m_fehler = {QStringLiteral("Keine Verbindung zur Datenbank: die Buchung wurde nicht in die Warteschlange geschrieben.")};
        return TVersandErgebnis::NichtDurchgekommen;
    }
    TsTransaction t(nullptr, m_database, {QStringLiteral("write"), QStringLiteral("nowait"),
                                          QStringLiteral("rec_version"), QStringLiteral("read_committed")});
    const auto zurueck = [&t] {
        try {
            if (t.Active())
                t.Rollback();
        } catch (const std::exception &) {
            // gone with the connection
        }
    };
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
        zurueck();
        // The row of this very press is there already: sent before a crash, before it left the journal.
        // A commit that met a lost connection may have happened: the GUID tells when it comes again.
        const TVersandErgebnis ergebnis = WarteschlangenErgebnis(e);
        if (ergebnis == TVersandErgebnis::Abgelehnt)
            m_fehler = {QStringLiteral("Die Buchung passt nicht in die Warteschlange (ein Wert ist zu lang oder hat "
                                       "nicht das erwartete Format): %1")
                            .arg(e.Message())};
        else if (ergebnis == TVersandErgebnis::NichtDurchgekommen)
            m_fehler = {e.ConnectionLost() ? e.Message()
                                           : QStringLiteral("Die Buchung wurde nicht in die Warteschlange geschrieben: %1")
                                                 .arg(e.Message())};
        return ergebnis;
    } catch (const std::exception &e) {
        zurueck();
        m_fehler = {QStringLiteral("Die Buchung wurde nicht in die Warteschlange geschrieben: %1")
                        .arg(QString::fromLocal8Bit(e.what()))};
        return TVersandErgebnis::NichtDurchgekommen;
    }
    return TVersandErgebnis::Gebucht;
}

TVersandErgebnis TZTBuchungsversand::AnBibliothek(const QString &befehl)
{
    m_fehler.clear();
    m_art = TBerechFehlerArt::NichtDurchgekommen;
    // Whatever keeps the command from the library, it was not booked: it waits to be sent again.
    const auto nichtUebergeben = [this](const QString &grund) {
        m_fehler = {grund};
        return TVersandErgebnis::NichtDurchgekommen;
    };
    try {
        m_berechnung.Berech_SetBuchungen(befehl);
    } catch (const EStechError &e) {
        return nichtUebergeben(e.message());
    } catch (const EAbort &) {
        // The user has just been told why the library could not be loaded.
        return nichtUebergeben(QStringLiteral("Die Buchung wurde nicht ausgeführt: %1 kann nicht geladen werden.")
                                   .arg(ZTBerechnungFileName()));
    } catch (const EFBError &e) {
        return nichtUebergeben(QStringLiteral("Die Buchung wurde nicht ausgeführt: %1").arg(e.Message()));
    } catch (const std::exception &e) {
        return nichtUebergeben(
            QStringLiteral("Die Buchung wurde nicht ausgeführt: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        return nichtUebergeben(QStringLiteral("Die Buchung wurde nicht ausgeführt: unbekannter Fehler der Rechenbibliothek."));
    }
    m_fehler = m_berechnung.LastErrors();
    m_art = m_berechnung.LastErrorKind();
    return VersandErgebnisVon(m_art, [this] { return ServerErreichbar(); });
}
bool TZTBuchungsversand::ServerErreichbar()
{
    if (!m_database || !m_database->Connected())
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
        // The server answered with an error of its own; a client error without a code proves nothing.
        return !e.GdsCodes().isEmpty() && !e.ConnectionLost();
    } catch (const std::exception &) {
        return false;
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
