/*
 * Stores booking commands as lines of a Windows-1252 text file, so that they outlast a crash or a
 * lost connection, and works out the file names, the status text and the retry delays. The
 * constructor derives the paths and touches no file; Open takes the lock, adopts a file under the
 * older name and repairs the journal. Append and Remove call Open themselves, while Read works
 * without the lock. Append adds one synced line, whereas Remove and the repair go through Rewrite,
 * which replaces or deletes the whole file.
 */
#include "terminal/buchungsjournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/win1252.h"

namespace {
constexpr int kFirstDelayMs = 1000;
constexpr int kMaxDelayMs = 30000;
const char kDefaultPort[] = "3050";

// A new or renamed file is durable only once its directory entry is.
bool SyncDirectory(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool AppendSynced(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return false;
    const qint64 before = file.size();
    // write may only fill Qt's buffer, flush hands it to the system and fsync waits for the disk,
    // so all three must succeed in this order.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        file.resize(before);  // never half a line that the next one would be joined to
        return false;
    }
    file.close();
    return SyncDirectory(QFileInfo(path).absolutePath());
}

QString Why(const QFileDevice &file) { return file.errorString(); }
}  // namespace

QString OfflineStatusText(int pending)
{
    if (pending <= 0)
        return {};
    if (pending == 1)
        return QStringLiteral("Offline: 1 Buchung wartet");
    return QStringLiteral("Offline: %1 Buchungen warten").arg(pending);
}

// Starts at 1000 ms: three failures give 8000, five reach 32000 and are cut to 30000. The loop
// stops at the cap, so a large count cannot overflow the int.
int JournalRetryDelayMs(int failedAttempts)
{
    int delay = kFirstDelayMs;
    for (int i = 0; i < failedAttempts && delay < kMaxDelayMs; ++i)
        delay *= 2;
    return qMin(delay, kMaxDelayMs);
}

// Makes different spellings of one database equal, since the journal's file name depends on the
// result. With an unresolved host, Server:/data/zt.fdb and server/gds_db:/data/zt.fdb both become
// server/3050:/data/zt.fdb.
QString TBuchungsJournal::CanonicalDatabaseName(const QString &databaseName,
                                                const std::function<QString(const QString &)> &resolve)
{
    const QString name = databaseName.trimmed();
    QString host, port, path;
    // inet://host[:port]/path and its inet4/inet6 variants
    static const QRegularExpression url(QStringLiteral("^inet[46]?://([^/:]+)(?::([^/]+))?/(.*)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    // host[/port]:path, the host at least two characters (a single letter is a drive)
    static const QRegularExpression classic(QStringLiteral("^([^/\\\\:]{2,})(?:/([^/\\\\:]+))?:(.*)$"));
    // The URL form has to be tried first: the classic pattern would match it as well, taking inet
    // for the host.
    QRegularExpressionMatch m = url.match(name);
    if (m.hasMatch()) {
        host = m.captured(1);
        port = m.captured(2);
        path = m.captured(3);
    } else if ((m = classic.match(name)).hasMatch()) {
        host = m.captured(1);
        port = m.captured(2);
        path = m.captured(3);
    } else {
        return QFileInfo(name).absoluteFilePath();
    }
    if (port.isEmpty() || port.compare(QLatin1String("gds_db"), Qt::CaseInsensitive) == 0)
        port = QString::fromLatin1(kDefaultPort);
    const QString address = resolve ? resolve(host) : QString();
    return (address.isEmpty() ? host.toLower() : address) + u'/' + port.toLower() + u':' + path;
}

QString TBuchungsJournal::ResolveHost(const QString &host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // The lookup may have to wait for a name server, and the constructor runs it through
    // DatabaseKey. On failure the empty text makes CanonicalDatabaseName keep the host name.
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return {};
    // The same host must always give the same address: the lowest IPv4 one, else the lowest.
    QString v4, v6;
    for (addrinfo *a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ai_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr, text, sizeof text);
            const QString t = QString::fromLatin1(text);
            // Addresses are compared as text, not as numbers; the choice only has to be the same
            // whatever order the resolver lists them in.
            if (v4.isEmpty() || t < v4)
                v4 = t;
        } else if (a->ai_family == AF_INET6) {
            ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr, text, sizeof text);
            const QString t = QString::fromLatin1(text);
            if (v6.isEmpty() || t < v6)
                v6 = t;
        }
    }
    ::freeaddrinfo(found);
    return v4.isEmpty() ? v6 : v4;
}

QString TBuchungsJournal::DatabaseKey(const QString &databaseName)
{
    const QByteArray name = CanonicalDatabaseName(databaseName, &ResolveHost).toUtf8();
    // The first 16 hex digits, 64 bits, name the files. Any change to this or to the canonical
    // form gives new names, and entries waiting under the old one would no longer be found.
    return QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(16));
}

QString TBuchungsJournal::DefaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/stechkonsole");
}

TBuchungsJournal::TBuchungsJournal(const QString &dir, const QString &databaseName) : m_dir(dir)
{
    const QString base = QDir(dir).filePath(QStringLiteral("buchungen-") + DatabaseKey(databaseName));
    m_path = base + QStringLiteral(".journal");
    m_refusedPath = base + QStringLiteral(".abgelehnt");
    // A separate file carries the lock because Rewrite replaces the journal by renaming: a lock on
    // the journal itself would stay with the replaced file.
    m_lockPath = base + QStringLiteral(".sperre");
    // The older naming hashed the trimmed, lower-cased spelling; this must stay as it is for Open
    // to find such a file.
    const QByteArray spelled = databaseName.trimmed().toLower().toUtf8();
    m_legacyPath = QDir(dir).filePath(
        QStringLiteral("buchungen-") +
        QString::fromLatin1(QCryptographicHash::hash(spelled, QCryptographicHash::Sha1).toHex().left(16)) +
        QStringLiteral(".journal"));
}

TBuchungsJournal::~TBuchungsJournal()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);  // gives the lock back
}

bool TBuchungsJournal::Open()
{
    // Further calls return at once and skip the repair, which is why Append looks at the end of
    // the file itself.
    if (Held())
        return true;
    m_heldElsewhere = false;
    if (!QDir().mkpath(m_dir)) {
        m_error = QStringLiteral("Das Verzeichnis %1 kann nicht angelegt werden.").arg(m_dir);
        return false;
    }
    // O_CLOEXEC keeps the descriptor out of programs started from here; an inherited copy could
    // hold the lock after this process has ended.
    const int fd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("%1: %2").arg(m_lockPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The kernel gives the lock back when the process ends, however it ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, which is still needed to tell a held lock from another failure.
        const int err = errno;
        ::close(fd);
        m_heldElsewhere = err == EWOULDBLOCK;
        m_error = err == EWOULDBLOCK
                      ? QStringLiteral("Die gespeicherten Buchungen (%1) werden von einer anderen Stechkonsole "
                                       "benutzt.").arg(m_path)
                      : QStringLiteral("%1: %2").arg(m_lockPath, QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    // The rename and the repair below run under the lock. If the repair fails, the lock is given
    // back and the field reset, so that a later Open tries again.
    m_lockFd = fd;
    // Kept by a version that named the file after the database's spelling.
    if (m_legacyPath != m_path && QFile::exists(m_legacyPath) && !QFile::exists(m_path))
        QFile::rename(m_legacyPath, m_path);
    if (!SetAsideDamaged()) {
        ::close(m_lockFd);
        m_lockFd = -1;
        return false;
    }
    m_error.clear();
    return true;
}

// Moves lines that cannot be used to the refused file; a journal in which every line parses is
// left untouched.
bool TBuchungsJournal::SetAsideDamaged()
{
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("%1: %2").arg(m_path, Why(file));
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty() || bytes.endsWith('\n')) {
        QList<Entry> entries;
        bool clean = true;
        for (const QByteArray &line : bytes.split('\n')) {
            Entry e;
            if (!line.isEmpty() && !FromLine(FromWin1252(line), e))
                clean = false;
        }
        if (clean)
            return true;
    }
    // A line without its end was being written when the program ended: never confirmed, never
    // submitted. It goes beside the refused ones with the reason, and the rest stays.
    QList<Entry> good;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        Entry e;
        // Only a piece with another after it had a line end: a\nb splits into a, complete, and b,
        // cut short. A cut line is set aside even if it would parse, since its command may lack
        // its end.
        const bool complete = i + 1 < lines.size();
        if (complete && FromLine(FromWin1252(line), e)) {
            good.append(e);
            continue;
        }
        QString text = FromWin1252(line);
        // Tabs separate the columns of the refused file, so those inside the damaged text must go.
        text.replace(u'\t', u' ');
        const QString reason = complete ? QStringLiteral("unlesbare Zeile im Buchungsjournal")
                                        : QStringLiteral("unvollständig geschrieben (Programmende beim Speichern)");
        // The refused file is written before the journal is rewritten: a crash in between leaves
        // the line in both files rather than in neither.
        if (!AppendSynced(m_refusedPath, ToWin1252(QStringLiteral("-\t\t") + text + u'\t' + reason) + '\n')) {
            m_error = QStringLiteral("%1 kann nicht geschrieben werden.").arg(m_refusedPath);
            return false;
        }
    }
    return Rewrite(good);
}

bool TBuchungsJournal::Rewrite(const QList<Entry> &entries)
{
    // No entries means no file, which Read takes as an empty journal.
    if (entries.isEmpty()) {
        if (QFile::exists(m_path) && !QFile::remove(m_path)) {
            m_error = QStringLiteral("%1 kann nicht gelöscht werden.").arg(m_path);
            return false;
        }
        SyncDirectory(m_dir);  // unsynced, the entry may come back: its replay is recognised
        return true;
    }
    QSaveFile file(m_path);  // written beside and renamed: never half a journal
    QByteArray bytes;
    for (const Entry &e : entries)
        bytes += ToWin1252(ToLine(e)) + '\n';
    // Until commit succeeds the old journal stays in place, so a failure here loses no entry.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        m_error = QStringLiteral("%1: %2").arg(m_path, Why(file));
        return false;
    }
    if (!SyncDirectory(m_dir)) {
        m_error = QStringLiteral("%1 kann nicht gesichert werden.").arg(m_dir);
        return false;
    }
    return true;
}

QString TBuchungsJournal::ToLine(const Entry &entry)
{
    const QString pressed = entry.Gedrueckt == 0.0 ? QString()
                                                  : ToQDateTime(entry.Gedrueckt).toString(Qt::ISODateWithMs);
    return entry.Guid + u'\t' + pressed + u'\t' + entry.Command;
}

bool TBuchungsJournal::FromLine(const QString &line, Entry &entry)
{
    const QStringList parts = line.split(u'\t');
    // ToLine writes three fields even for an unknown press time, leaving the middle one empty, so
    // two fields mark the earlier format.
    if (parts.size() == 2 && !parts[0].isEmpty() && !parts[1].isEmpty()) {
        entry = {parts[0], parts[1], 0};
        return true;
    }
    if (parts.size() != 3 || parts[0].isEmpty() || parts[2].isEmpty())
        return false;
    TDateTime pressed = 0;
    if (!parts[1].isEmpty()) {
        const QDateTime t = QDateTime::fromString(parts[1], Qt::ISODateWithMs);
        // A bad time makes the whole line unreadable, and the caller's entry is still unchanged at
        // this point.
        if (!t.isValid())
            return false;
        pressed = FromQDateTime(t);
    }
    entry = {parts[0], parts[2], pressed};
    return true;
}

bool TBuchungsJournal::Read(QList<Entry> &entries) const
{
    entries.clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("%1: %2").arg(m_path, Why(file));
        return false;
    }
    // A line without its end is not confirmed: Open sets it aside.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        Entry e;
        if (FromLine(FromWin1252(lines[i]), e))
            entries.append(e);
    }
    return true;
}

QList<TBuchungsJournal::Entry> TBuchungsJournal::Entries() const
{
    QList<Entry> entries;
    Read(entries);
    return entries;
}

bool TBuchungsJournal::Append(const Entry &entry)
{
    if (!Open())
        return false;
    // What a crash cut short must not become the start of this entry's line.
    QFile file(m_path);
    if (file.exists() && file.size() > 0 && file.open(QIODevice::ReadOnly)) {
        // One byte tells whether the last line is complete, so the whole journal is parsed only
        // when it is not.
        file.seek(file.size() - 1);
        const bool cut = file.read(1) != "\n";
        file.close();
        if (cut && !SetAsideDamaged())
            return false;
    }
    if (!AppendSynced(m_path, ToWin1252(ToLine(entry)) + '\n')) {
        m_error = QStringLiteral("%1 kann nicht geschrieben werden.").arg(m_path);
        return false;
    }
    return true;
}

bool TBuchungsJournal::Remove(const QString &guid)
{
    if (!Open())
        return false;
    QList<Entry> entries;
    // Without this check an unreadable journal would look empty and the removal would be reported
    // as done.
    if (!Read(entries))
        return false;
    const qsizetype before = entries.size();
    entries.removeIf([&](const Entry &e) { return e.Guid == guid; });
    // With nothing to take out the file is left alone, so removing the same GUID twice succeeds.
    if (entries.size() == before)
        return true;
    return Rewrite(entries);
}

bool TBuchungsJournal::AppendRefused(const Entry &entry, const QString &reason)
{
    QString why = reason;
    // A reason may run over several lines; flattened, it stays the last column of a single line.
    why.replace(u'\r', u' ').replace(u'\n', u' ').replace(u'\t', u' ');
    if (!AppendSynced(m_refusedPath, ToWin1252(ToLine(entry) + u'\t' + why) + '\n')) {
        m_error = QStringLiteral("%1 kann nicht geschrieben werden.").arg(m_refusedPath);
        return false;
    }
    return true;
}
