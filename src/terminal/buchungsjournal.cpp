/*
 * Keeps bookings on disk in one journal per database until they are removed, with refused ones in
 * a second, append-only file. Opening takes a lock file, moves damaged lines to the refused file,
 * takes over journals of the same database under other spellings and then counts the entries. The
 * writing methods open first, so a failed lock is tried again at the next write. Appends are
 * synced line by line, while removals and updates rewrite the whole journal through a renamed
 * copy. One mutex guards paths, count, error text and lock descriptor; the private helpers expect
 * their caller to hold it.
 */
#include "terminal/buchungsjournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <netdb.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/dateisync.h"
#include "foundation/win1252.h"
#include "timedata/buchungsbefehl.h"

namespace {
using Entry = TBuchungsJournal::Entry;
using Refused = TBuchungsJournal::Refused;

constexpr int kFirstDelayMs = 1000;
constexpr int kMaxDelayMs = 30000;
// FoldRefused applies this when it reads the file: the third greeting record of a command makes it
// count as seen, without a record of its own for that.
constexpr int kGreetingsUntilSeen = 3;
const char kDefaultPort[] = "3050";
// Both words are stored in the refused file and compared there by FoldRefused. Another spelling
// would leave the status lines already written without effect.
const char kSeen[] = "gesehen";
const char kGreeted[] = "begruesst";

// True only when the bytes and the directory are both synced. The first append creates the file,
// and syncing a file alone does not cover its name in the directory.
bool AppendSynced(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return false;
    // The length to go back to if the write, the flush or the sync fails.
    const qint64 before = file.size();
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        file.resize(before);  // never half a line that the next one would be joined to
        return false;
    }
    file.close();
    return SyncDirectory(QFileInfo(path).absolutePath());
}

QString Why(const QFileDevice &file) { return file.errorString(); }

// Absent is empty; false only when it exists and cannot be read.
bool ReadFile(const QString &path, QByteArray &bytes, QString &error)
{
    bytes.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, Why(file));
        return false;
    }
    bytes = file.readAll();
    return true;
}

// 16 hex digits are 64 of the hash's 160 bits. The key becomes part of the file names, so another
// hash or length would give the same database a different set of files.
QString Sha1Key(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// ---- Field escaping -------------------------------------------------------------------------

bool InWin1252(const QString &text) { return FromWin1252(ToWin1252(text)) == text; }

// Tabs separate fields and line feeds separate records, so neither may stand in a value as itself.
// The equals sign needs no escape, because ParseFields splits at the first one only.
QString Escape(const QString &value)
{
    // Tested once for the whole text, so that the usual value, which fits the code page, is spared
    // the round trip for each character below.
    const bool encodable = InWin1252(value);
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        switch (c.unicode()) {
        // The escape character itself must be doubled, or a typed backslash followed by "t" would
        // come back from Unescape as a tab.
        case u'\\': out += QLatin1String("\\\\"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        default: break;
        }
        if (!encodable && !InWin1252(QString(c))) {
            // The file is Windows-1252: what it cannot hold travels as its code point.
            char32_t code = c.unicode();
            if (c.isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate())
                code = QChar::surrogateToUcs4(c, value[++i]);
            out += QStringLiteral("\\u{%1}").arg(uint(code), 0, 16);
            continue;
        }
        out += c;
    }
    return out;
}

// strict: a broken escape makes it unreadable; otherwise it stands as written (what a damaged
// line still tells).
bool Unescape(const QString &value, bool strict, QString &out)
{
    out.clear();
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        // A backslash at the very end gets a null character here, matches no escape and so ends at
        // the strict check below.
        const QChar next = i + 1 < value.size() ? value[i + 1] : QChar();
        if (next == u'\\' || next == u't' || next == u'r' || next == u'n') {
            out += next == u't' ? u'\t' : next == u'r' ? u'\r' : next == u'n' ? u'\n' : u'\\';
            ++i;
            continue;
        }
        if (next == u'u' && i + 2 < value.size() && value[i + 2] == u'{') {
            const qsizetype close = value.indexOf(u'}', i + 3);
            bool ok = false;
            const uint code = close < 0 ? 0 : value.mid(i + 3, close - i - 3).toUInt(&ok, 16);
            if (ok && code <= QChar::LastValidCodePoint && !QChar::isSurrogate(code)) {
                const char32_t c32 = code;
                out += QString::fromUcs4(&c32, 1);
                i = close;
                continue;
            }
        }
        if (strict)
            return false;
        // Only the backslash is copied here; the characters after it pass through the loop as
        // ordinary text.
        out += c;
    }
    return true;
}

// A line of key=value fields (this version's) or one of an earlier version, whose first field is
// a GUID and never holds "=".
bool IsFieldLine(const QString &line) { return line.left(line.indexOf(u'\t')).contains(u'='); }

// Splitting at the first equals sign keeps those inside a value: "Buchung=Personalnr=1007" gives
// the key Buchung and the value "Personalnr=1007". A key that occurs twice keeps its last value.
// Without strict, fields that have no equals sign are skipped and the result is always true.
bool ParseFields(const QString &line, bool strict, QHash<QString, QString> &fields)
{
    fields.clear();
    for (const QString &field : line.split(u'\t')) {
        const qsizetype eq = field.indexOf(u'=');
        if (eq < 0) {
            if (strict)
                return false;
            continue;
        }
        QString value;
        if (!Unescape(field.mid(eq + 1), strict, value))
            return false;
        fields.insert(field.left(eq), value);
    }
    return true;
}

// Zero stands for an unknown time and is written as an empty field, which ParseTime turns back
// into zero.
QString TimeText(TDateTime t) { return t == 0.0 ? QString() : ToQDateTime(t).toString(Qt::ISODateWithMs); }

// Empty is "not known".
bool ParseTime(const QString &text, TDateTime &t)
{
    // Set before any check, so a caller that ignores the result, as Salvage does, is left with
    // "not known" and not with an old value.
    t = 0;
    if (text.isEmpty())
        return true;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return false;
    t = FromQDateTime(parsed);
    return true;
}

// ---- Journal files --------------------------------------------------------------------------

// The confirmed entries (complete, readable lines) and what else the file holds: a line without
// its end was being written when the program ended.
struct JournalLines {
    QList<Entry> good;
    QList<QPair<QByteArray, bool>> damaged;  // the line, and whether it had its end
};

JournalLines SplitJournal(const QByteArray &bytes)
{
    JournalLines result;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        // Splitting "a\nb" gives two parts, and only the last one lacks its line feed. A file that
        // ends properly has an empty last part, which was skipped above, so every line that
        // remains is complete. A cut line counts as damaged even if it could be parsed, since its
        // last field may be shortened.
        const bool complete = i + 1 < lines.size();
        Entry e;
        if (complete && TBuchungsJournal::FromLine(FromWin1252(lines[i]), e))
            result.good.append(e);
        else
            result.damaged.append({lines[i], complete});
    }
    return result;
}

// Two journals as one, each in its own order and interleaved by the press; an entry both hold
// (a takeover cut short earlier) once.
QList<Entry> Merge(const QList<Entry> &ours, const QList<Entry> &theirs)
{
    // Also filled while going through theirs, so an entry that stands there twice is added once.
    QSet<QString> have;
    for (const Entry &e : ours)
        have.insert(e.Guid);
    QList<Entry> added;
    for (const Entry &e : theirs)
        if (!have.contains(e.Guid)) {
            have.insert(e.Guid);
            added.append(e);
        }
    QList<Entry> merged;
    merged.reserve(ours.size() + added.size());
    qsizetype i = 0, j = 0;
    while (i < ours.size() || j < added.size()) {
        // Equal times take ours first: presses 1, 5 in ours and 3, 5 in theirs give 1, 3, 5
        // (ours), 5 (theirs). Neither list is sorted, only the two front entries are compared, so
        // an entry out of order within its own journal keeps its place there.
        if (j == added.size() || (i < ours.size() && ours[i].Gedrueckt.value <= added[j].Gedrueckt.value))
            merged.append(ours[i++]);
        else
            merged.append(added[j++]);
    }
    return merged;
}

// ---- Refused file ---------------------------------------------------------------------------
//
// Append only: a refused command's line, and later lines that say it was greeted or seen. The
// command's line is never rewritten, so no change of its state can lose it.

// A refused line without a GUID of its own (an earlier version set damaged lines aside as "-")
// is known by its content.
QString ContentId(const QByteArray &raw)
{
    // The same bytes give the same id each time, which lets a repeated takeover recognise a line
    // it has already moved. The leading dash sets these ids apart from real GUIDs.
    return u'-' + QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha1).toHex().left(16));
}

// A command cut short may end in a cut field ("Personalnr=10" of 1007): only whole fields count.
qint32 PersonalNrOfCut(const QString &command)
{
    // In "A=1|Personalnr=10" only "A=1" is searched. A command without any separator may be cut in
    // its sole field, so it gives 0 as well.
    const qsizetype last = command.lastIndexOf(u'|');
    return last < 0 ? 0 : TBuchungsJournal::PersonalNrOf(command.left(last));
}

// What a damaged journal line still tells: its GUID, press and command as far as they are there.
Entry Salvage(const QString &text)
{
    // Tries the named fields first, then the plain tab layouts with three or more parts and with
    // two. The order matters for the plain ones: a second part that is no time rules out the first
    // of them.
    Entry e;
    if (IsFieldLine(text)) {
        QHash<QString, QString> f;
        ParseFields(text, false, f);
        ParseTime(f.value(QStringLiteral("Gedrueckt")), e.Gedrueckt);
        e.Guid = f.value(QStringLiteral("GUID"));
        e.Command = f.value(QStringLiteral("Buchung"));
        // When neither field can be found, the whole line is kept as the command, so that the
        // refused list still shows what was there.
        if (e.Guid.isEmpty() && e.Command.isEmpty())
            e.Command = text;
        return e;
    }
    const QStringList parts = text.split(u'\t');
    if (parts.size() >= 3 && ParseTime(parts[1], e.Gedrueckt)) {
        e.Guid = parts[0];
        e.Command = parts.mid(2).join(u'\t');
    } else if (parts.size() == 2) {
        e.Guid = parts[0];
        e.Command = parts[1];
    } else {
        e.Command = text;
    }
    return e;
}

// Turns a damaged journal line into a refused booking. The time is the moment it was set aside;
// the press, if it can be read, stays in the entry.
Refused SetAside(const QByteArray &line, bool complete, TDateTime when)
{
    Refused r;
    r.entry = Salvage(FromWin1252(line));
    if (r.entry.Guid.isEmpty())
        r.entry.Guid = ContentId(line);
    r.reason = complete ? QStringLiteral("unlesbare Zeile im Buchungsjournal")
                        : QStringLiteral("unvollständig geschrieben (Programmende beim Speichern)");
    r.when = when;
    r.Personalnr = complete ? TBuchungsJournal::PersonalNrOf(r.entry.Command) : PersonalNrOfCut(r.entry.Command);
    return r;
}

// The journal line of the entry with three more fields, which ParseRefusedLine reads back.
// Personalnr is stored although it comes from the command: for a cut command it was taken from
// whole fields only, and working it out again from the full text could give another person's
// number.
QByteArray RefusedRecord(const Refused &r)
{
    return ToWin1252(TBuchungsJournal::ToLine(r.entry) + QStringLiteral("\tGrund=") + Escape(r.reason) +
                     QStringLiteral("\tAbgelehnt=") + TimeText(r.when) + QStringLiteral("\tPersonalnr=") +
                     QString::number(r.Personalnr)) +
           '\n';
}

// Has no Buchung field; that is how ParseRefusedLine tells a status from a refused command.
QByteArray StatusRecord(const QString &guid, const char *status)
{
    return ToWin1252(QStringLiteral("GUID=") + Escape(guid) + QStringLiteral("\tStatus=") + QLatin1String(status)) +
           '\n';
}

struct RefusedLine {
    QString status;  // empty: a refused command (in refused)
    Refused refused;
    const QString &Id() const { return refused.entry.Guid; }
};

// Never fails: whatever a line holds is kept and shown.
RefusedLine ParseRefusedLine(const QByteArray &raw)
{
    RefusedLine line;
    Refused &r = line.refused;
    const QString text = FromWin1252(raw);
    if (IsFieldLine(text)) {
        QHash<QString, QString> f;
        ParseFields(text, false, f);
        r.entry.Guid = f.value(QStringLiteral("GUID"));
        // Buchung is checked first: a line that has it is a command, whatever else it holds. A
        // status line needs nothing beyond its GUID, so the rest is left at its defaults.
        if (!f.contains(QStringLiteral("Buchung")) && f.contains(QStringLiteral("Status"))) {
            line.status = f.value(QStringLiteral("Status"));
            return line;
        }
        r.entry.Command = f.value(QStringLiteral("Buchung"));
        ParseTime(f.value(QStringLiteral("Gedrueckt")), r.entry.Gedrueckt);
        r.reason = f.value(QStringLiteral("Grund"));
        ParseTime(f.value(QStringLiteral("Abgelehnt")), r.when);
        bool ok = false;
        r.Personalnr = f.value(QStringLiteral("Personalnr")).toInt(&ok);
        // A line whose number is absent or unreadable falls back to the number in its command.
        if (!ok)
            r.Personalnr = TBuchungsJournal::PersonalNrOf(r.entry.Command);
    } else {
        // An earlier version's: GUID, press, command (a tab in it split it) and the reason last.
        const QStringList parts = text.split(u'\t');
        if (parts.size() >= 4) {
            r.entry.Guid = parts[0];
            ParseTime(parts[1], r.entry.Gedrueckt);
            // The first two parts and the last are taken, so size minus 3 belong to the command.
            // With five parts, the third and fourth are joined again by the tab that had split
            // them.
            r.entry.Command = parts.mid(2, parts.size() - 3).join(u'\t');
            r.reason = parts.last();
        } else if (parts.size() == 3) {
            // Three parts are GUID, command and reason, with no press; zero marks the time as
            // unknown.
            r.entry = {parts[0], parts[1], 0};
            r.reason = parts[2];
        } else {
            r.entry.Command = text;
        }
        // Such a line was damaged when it was put here, so its command may end in a cut field and
        // only the whole ones are searched for the number.
        const bool setAside = r.entry.Guid.isEmpty() || r.entry.Guid == QLatin1String("-");
        r.Personalnr = setAside ? PersonalNrOfCut(r.entry.Command) : TBuchungsJournal::PersonalNrOf(r.entry.Command);
    }
    // Taken from the raw bytes, which TakeOver copies unchanged, so the id is the same in the file
    // the line is moved to.
    if (r.entry.Guid.isEmpty() || r.entry.Guid == QLatin1String("-"))
        r.entry.Guid = ContentId(raw);
    return line;
}

QList<RefusedLine> SplitRefused(const QByteArray &bytes)
{
    QList<RefusedLine> result;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        RefusedLine line = ParseRefusedLine(lines[i]);
        // A status cut short was never written; a refused command cut short is still kept.
        if (!line.status.isEmpty() && i + 1 == lines.size())
            continue;
        result.append(line);
    }
    return result;
}

// Builds the present state of the refused commands by replaying the status lines onto them.
// Nothing else stores that state, so each reader of the file has to come through here.
QList<Refused> FoldRefused(const QList<RefusedLine> &lines)
{
    QList<Refused> result;
    QHash<QString, qsizetype> index;
    for (const RefusedLine &line : lines) {
        if (!line.status.isEmpty())
            continue;
        index.insert(line.Id(), result.size());
        result.append(line.refused);
    }
    // A second pass, so a status finds its command wherever the two stand in the file. A status
    // whose GUID has no command is ignored.
    for (const RefusedLine &line : lines) {
        const auto at = index.constFind(line.Id());
        if (line.status.isEmpty() || at == index.cend())
            continue;
        Refused &r = result[*at];
        if (line.status == QLatin1String(kSeen))
            r.seen = true;
        else if (line.status == QLatin1String(kGreeted) && ++r.greetings >= kGreetingsUntilSeen)
            r.seen = true;
    }
    return result;
}

// ---- Database names -------------------------------------------------------------------------

struct DatabaseName {
    bool remote = false;
    QString host, port, path;  // remote; a local file is only its path (absolute)
};

DatabaseName ParseDatabaseName(const QString &databaseName)
{
    const QString name = databaseName.trimmed();
    DatabaseName db;
    // inet://host[:port]/path and its inet4/inet6 variants
    static const QRegularExpression url(QStringLiteral("^inet[46]?://([^/:]+)(?::([^/]+))?/(.*)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    // host[/port]:path, the host at least two characters (a single letter is a drive)
    static const QRegularExpression classic(QStringLiteral("^([^/\\\\:]{2,})(?:/([^/\\\\:]+))?:(.*)$"));
    // The URL form must be tried first, because the classic pattern would match it too and read
    // "inet" as the host.
    QRegularExpressionMatch m = url.match(name);
    if (!m.hasMatch())
        m = classic.match(name);
    if (!m.hasMatch()) {
        // A relative name is completed from the working directory, so the same file gives the same
        // path however it was reached.
        db.path = QFileInfo(name).absoluteFilePath();
        return db;
    }
    db.remote = true;
    db.host = m.captured(1);
    db.port = m.captured(2).toLower();
    db.path = m.captured(3);
    // No port and the service name gds_db both mean the default, so all three spellings end up
    // with one key.
    if (db.port.isEmpty() || db.port == QLatin1String("gds_db"))
        db.port = QString::fromLatin1(kDefaultPort);
    return db;
}

// The port is always written out, so names that differ only in leaving out the default come out
// equal. The result of a remote name is again in the classic form.
QString JoinDatabaseName(const DatabaseName &db, const QString &host)
{
    return db.remote ? host + u'/' + db.port + u':' + db.path : db.path;
}

// An address stands for itself: only a name is asked for.
QString AddressOf(const QString &host, const TBuchungsJournal::Resolver &resolve)
{
    // Parsing and printing again gives an IPv4 address one uniform spelling, without asking the
    // resolver. An empty result means the address is not known, and callers must not take two
    // empty ones for a match.
    in_addr v4{};
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &v4) == 1) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &v4, text, sizeof text);
        return QString::fromLatin1(text);
    }
    return resolve ? resolve(host) : QString();
}

// The lock file names the database: a journal kept under another spelling is recognised by it.
QByteArray IdentityOf(const QString &canonical) { return ToWin1252(Escape(canonical)) + '\n'; }

// Empty when the file is absent, cannot be read or holds no name. TakeOverOthers then goes by the
// journal's file name instead.
QString ReadIdentity(const QString &lockPath)
{
    QFile file(lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.readLine().trimmed();
    QString name;
    Unescape(FromWin1252(line), false, name);
    return name;
}

// Writes in place through the locked descriptor. Replacing the file by a renamed one would leave
// the lock on the old file, and a second process could lock the new one.
bool WriteIdentity(int fd, const QByteArray &identity)
{
    // One byte more than needed, so that a longer content with the same beginning is noticed: it
    // reads size + 1 bytes and fails the comparison below. When the name is already there, nothing
    // is written or synced.
    QByteArray current(identity.size() + 1, '\0');
    const ssize_t got = ::pread(fd, current.data(), current.size(), 0);
    if (got == identity.size() && current.left(got) == identity)
        return true;
    return ::pwrite(fd, identity.constData(), identity.size(), 0) == identity.size() &&
           ::ftruncate(fd, identity.size()) == 0 && ::fsync(fd) == 0;
}
}  // namespace

QString OfflineStatusText(int pending)
{
    if (pending <= 0)
        return {};
    if (pending == 1)
        return QStringLiteral("Offline: 1 Buchung wartet");
    return QStringLiteral("Offline: %1 Buchungen warten").arg(pending);
}

// Doubles from one second: 0 failures wait 1000 ms, 1 waits 2000, 4 wait 16000, and 5 reach 32000,
// which is cut to 30000. The loop ends at the limit, so a high count of failures cannot overflow
// the delay.
int JournalRetryDelayMs(int failedAttempts)
{
    int delay = kFirstDelayMs;
    for (int i = 0; i < failedAttempts && delay < kMaxDelayMs; ++i)
        delay *= 2;
    return qMin(delay, kMaxDelayMs);
}

// ---- Names and lines ----------------------------------------------------------------------

QString TBuchungsJournal::CanonicalDatabaseName(const QString &databaseName)
{
    // Never asks the resolver, so the key and the file names made from it do not depend on the
    // network. "SERVER:/data/x.fdb" becomes "server/3050:/data/x.fdb"; the path keeps its case.
    const DatabaseName db = ParseDatabaseName(databaseName);
    return JoinDatabaseName(db, db.host.toLower());
}

QString TBuchungsJournal::ResolvedDatabaseName(const QString &databaseName, const Resolver &resolve)
{
    const DatabaseName db = ParseDatabaseName(databaseName);
    if (!db.remote)
        return db.path;
    const QString address = AddressOf(db.host, resolve);
    // A host that cannot be resolved stays under its lowered name, which makes the result equal to
    // the canonical name.
    return JoinDatabaseName(db, address.isEmpty() ? db.host.toLower() : address);
}

bool TBuchungsJournal::SameDatabase(const QString &a, const QString &b, const Resolver &resolve)
{
    const DatabaseName x = ParseDatabaseName(a), y = ParseDatabaseName(b);
    // These need no network, so a plain difference is settled before any host is resolved.
    if (x.remote != y.remote || x.port != y.port || x.path != y.path)
        return false;
    if (!x.remote || x.host.compare(y.host, Qt::CaseInsensitive) == 0)
        return true;
    // Reached only when the host names differ. An unknown address counts as different, since two
    // failed lookups say nothing about the hosts; a wrong match would mix the bookings of two
    // databases.
    const QString address = AddressOf(x.host, resolve);
    return !address.isEmpty() && address == AddressOf(y.host, resolve);
}

QString TBuchungsJournal::ResolveHost(const QString &host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type is enough; without it the same address is usually listed once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return {};
    // The same host must always give the same address: the lowest IPv4 one, else the lowest.
    QString v4, v6;
    for (addrinfo *a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ai_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr, text, sizeof text);
            const QString t = QString::fromLatin1(text);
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
    return Sha1Key(CanonicalDatabaseName(databaseName));
}

// 0 stands for "no number": the field cannot be read or its value does not fit. 3000000000 is
// above the 32-bit limit and gives 0, where a bare cast would wrap to some other number.
qint32 TBuchungsJournal::PersonalNrOf(const QString &command)
{
    bool ok = false;
    const qint64 nr = TBookingFields(command).IntValue(QStringLiteral("Personalnr"), &ok);
    return ok && nr >= std::numeric_limits<qint32>::min() && nr <= std::numeric_limits<qint32>::max() ? qint32(nr)
                                                                                                       : 0;
}

// Returns the line without its line feed; whoever writes it adds that. GUID comes first, and its
// equals sign is what lets IsFieldLine tell this layout from the plain one.
QString TBuchungsJournal::ToLine(const Entry &entry)
{
    QString line = QStringLiteral("GUID=") + Escape(entry.Guid) + QStringLiteral("\tGedrueckt=") +
                   TimeText(entry.Gedrueckt) + QStringLiteral("\tBuchung=") + Escape(entry.Command);
    if (entry.Monoton >= 0)
        line += QStringLiteral("\tMonoton=") + QString::number(entry.Monoton) + QStringLiteral("\tBoot=") +
                Escape(entry.Boot);
    if (!entry.Geladen.isEmpty())
        line += QStringLiteral("\tGeladen=") + Escape(entry.Geladen);
    return line;
}

// The entry is assigned only after the checks have passed, so on false it is left as it was.
// SplitJournal counts a refused line as damaged.
bool TBuchungsJournal::FromLine(const QString &line, Entry &entry)
{
    TDateTime pressed = 0;
    if (IsFieldLine(line)) {
        QHash<QString, QString> f;
        if (!ParseFields(line, true, f) || !ParseTime(f.value(QStringLiteral("Gedrueckt")), pressed))
            return false;
        const QString guid = f.value(QStringLiteral("GUID"));
        const QString command = f.value(QStringLiteral("Buchung"));
        // Remove and Update find an entry by its GUID, and without a command there is nothing to
        // book, so a line must have both.
        if (guid.isEmpty() || command.isEmpty())
            return false;
        entry = {guid, command, pressed};
        bool ok = false;
        const qint64 monoton = f.value(QStringLiteral("Monoton")).toLongLong(&ok);
        // Boot is taken only together with a valid Monoton, just as ToLine writes the two;
        // otherwise both stay at their defaults.
        if (ok && monoton >= 0) {
            entry.Monoton = monoton;
            entry.Boot = f.value(QStringLiteral("Boot"));
        }
        entry.Geladen = f.value(QStringLiteral("Geladen"));
        return true;
    }
    // An earlier version's line, unescaped: GUID and command, or GUID, press and command. A tab in
    // the command split it, so the command is all after the press.
    const QStringList parts = line.split(u'\t');
    // Two parts have no press. It is set to zero, so Merge places such an entry before those whose
    // time is known.
    if (parts.size() == 2 && !parts[0].isEmpty() && !parts[1].isEmpty()) {
        entry = {parts[0], parts[1], 0};
        return true;
    }
    if (parts.size() < 3 || parts[0].isEmpty() || !ParseTime(parts[1], pressed))
        return false;
    const QString command = parts.mid(2).join(u'\t');
    if (command.isEmpty())
        return false;
    entry = {parts[0], command, pressed};
    return true;
}

// ---- The journal --------------------------------------------------------------------------

QString TBuchungsJournal::DefaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/stechkonsole");
}

// Only works out the names; nothing is created or locked until the journal is opened. The three
// files share one base name, which lets TakeOverOthers get from any one of them to the rest.
TBuchungsJournal::TBuchungsJournal(const QString &dir, const QString &databaseName, Resolver resolve)
    : m_dir(dir), m_databaseName(databaseName), m_resolve(std::move(resolve))
{
    m_base = QStringLiteral("buchungen-") + DatabaseKey(databaseName);
    const QString base = QDir(dir).filePath(m_base);
    m_path = base + QStringLiteral(".journal");
    m_refusedPath = base + QStringLiteral(".abgelehnt");
    m_lockPath = base + QStringLiteral(".sperre");
}

TBuchungsJournal::~TBuchungsJournal()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);  // gives the lock back
}

bool TBuchungsJournal::Held() const
{
    QMutexLocker lock(&m_mutex);
    return m_lockFd >= 0;
}

// Tells how the last attempt to open failed: true only if another holder had the lock, not when
// the directory or the file could not be used.
bool TBuchungsJournal::HeldElsewhere() const
{
    QMutexLocker lock(&m_mutex);
    return m_heldElsewhere;
}

// The text of a failure stays until the lock is next taken successfully, so it tells something
// only after a call that has just failed.
QString TBuchungsJournal::ErrorString() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

bool TBuchungsJournal::Open()
{
    QMutexLocker lock(&m_mutex);
    return OpenLocked();
}

bool TBuchungsJournal::OpenLocked()
{
    // Cheap to repeat: once the lock is held, nothing is read or taken over again.
    if (m_lockFd >= 0)
        return true;
    m_heldElsewhere = false;
    if (!QDir().mkpath(m_dir)) {
        m_error = QStringLiteral("Das Verzeichnis %1 kann nicht angelegt werden.").arg(m_dir);
        return false;
    }
    const int fd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("%1: %2").arg(m_lockPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The kernel gives the lock back when the process ends, however it ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, because close may change errno before it is examined.
        const int err = errno;
        ::close(fd);
        m_heldElsewhere = err == EWOULDBLOCK;
        m_error = err == EWOULDBLOCK
                      ? QStringLiteral("Die gespeicherten Buchungen (%1) werden von einer anderen Stechkonsole "
                                       "benutzt.").arg(m_path)
                      : QStringLiteral("%1: %2").arg(m_lockPath, QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    m_lockFd = fd;
    // Without it another spelling's terminal cannot recognise this journal; this one still works.
    if (!WriteIdentity(fd, IdentityOf(CanonicalDatabaseName(m_databaseName))))
        qWarning("Stechkonsole: %s: %s", qPrintable(m_lockPath), std::strerror(errno));
    QList<Entry> entries;
    // The order matters. TakeOver rewrites the journal from its readable lines only, so our own
    // damaged ones must be in the refused file before that. If a step fails the lock is given
    // back, and the next attempt starts again from the beginning.
    if (!SetAsideDamaged() || !TakeOverOthers() || !ReadLocked(entries)) {
        ::close(m_lockFd);
        m_lockFd = -1;
        return false;
    }
    m_count = int(entries.size());
    m_error.clear();
    return true;
}

bool TBuchungsJournal::SetAsideDamaged()
{
    QByteArray bytes;
    if (!ReadFile(m_path, bytes, m_error))
        return false;
    const JournalLines lines = SplitJournal(bytes);
    if (lines.damaged.isEmpty())
        return true;
    // A line without its end was being written when the program ended: never confirmed, never
    // submitted. It goes beside the refused ones with the reason, and the rest stays.
    QByteArray aside;
    for (const auto &[line, complete] : lines.damaged)
        aside += RefusedRecord(SetAside(line, complete, Now()));
    // Refused file first, journal second. If the program ends between the two, the line stands in
    // both files and not in neither.
    if (!AppendToRefused(aside) || !Rewrite(lines.good))
        return false;
    m_count = int(lines.good.size());
    return true;
}

bool TBuchungsJournal::Rewrite(const QList<Entry> &entries)
{
    // An empty journal is an absent file, which ReadFile reports as empty and not as an error.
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
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        m_error = QStringLiteral("%1: %2").arg(m_path, Why(file));
        return false;
    }
    // The rename is an entry in the directory, so it lasts through a power failure only once that
    // is synced.
    if (!SyncDirectory(m_dir)) {
        m_error = QStringLiteral("%1 kann nicht gesichert werden.").arg(m_dir);
        return false;
    }
    return true;
}

// The journals of this user in the same directory that are for this database under another name:
// the lock file of one of this version names its database; an earlier version's is known by the
// file name it would have given this database (the spelling, or the host's address now).
bool TBuchungsJournal::TakeOverOthers()
{
    // Both kinds of file are searched, since a journal without waiting entries may exist only as
    // its refused file. Two files with one base give one entry here.
    QStringList bases;
    const QStringList files = QDir(m_dir).entryList(
        {QStringLiteral("buchungen-*.journal"), QStringLiteral("buchungen-*.abgelehnt")}, QDir::Files);
    for (const QString &file : files) {
        const QString base = file.left(file.lastIndexOf(u'.'));
        if (base != m_base && !bases.contains(base))
            bases.append(base);
    }
    if (bases.isEmpty())
        return true;  // the usual start: nothing to compare, nothing resolved
    // Keeps failed lookups too, as empty text, so each host is asked for at most once in this run,
    // however many journals there are.
    QHash<QString, QString> addresses;
    const Resolver resolve = [&](const QString &host) {
        const QString key = host.toLower();
        auto it = addresses.constFind(key);
        if (it == addresses.cend())
            it = addresses.insert(key, m_resolve ? m_resolve(host) : QString());
        return *it;
    };
    const QString ours = CanonicalDatabaseName(m_databaseName);
    // Filled only when a journal without a stored name turns up, because working it out may need
    // the resolver.
    std::optional<QStringList> earlier;
    for (const QString &base : bases) {
        const QString named = ReadIdentity(QDir(m_dir).filePath(base + QStringLiteral(".sperre")));
        bool same = false;
        if (!named.isEmpty()) {
            same = SameDatabase(ours, named, resolve);
        } else {
            if (!earlier)
                earlier = QStringList{QStringLiteral("buchungen-") + Sha1Key(ResolvedDatabaseName(m_databaseName, resolve)),
                                      QStringLiteral("buchungen-") + Sha1Key(m_databaseName.trimmed().toLower())};
            same = earlier->contains(base);
        }
        // False means that our own files could not be read or written. A foreign journal that is
        // in use or unreadable gives true and is passed over, so it does not stop the start.
        if (same && !TakeOver(base))
            return false;
    }
    return true;
}

// Under that journal's own lock, or not at all: a live terminal may be using it.
bool TBuchungsJournal::TakeOver(const QString &base)
{
    // Copies first and deletes last: entries, then refused lines, then the two source files. If it
    // is cut short the sources are still there, and the next run skips what has already arrived.
    const QString prefix = QDir(m_dir).filePath(base);
    const QString lockPath = prefix + QStringLiteral(".sperre");
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    // The lock file stays: a process that opened it just now must lock the same file as the next.
    const auto unlock = qScopeGuard([fd] { ::close(fd); });
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return true;
    const QString journalPath = prefix + QStringLiteral(".journal");
    const QString refusedPath = prefix + QStringLiteral(".abgelehnt");
    QByteArray journalBytes, refusedBytes;
    QString why;
    if (!ReadFile(journalPath, journalBytes, why) || !ReadFile(refusedPath, refusedBytes, why)) {
        qWarning("Stechkonsole: not taken over: %s", qPrintable(why));
        return true;
    }
    QList<Entry> ours;
    if (!ReadLocked(ours))
        return false;
    const JournalLines theirs = SplitJournal(journalBytes);
    const QList<Entry> merged = Merge(ours, theirs.good);
    // Merge only ever adds to ours, so the same size means there is nothing new and the rewrite
    // can be left out.
    if (merged.size() != ours.size()) {
        if (!Rewrite(merged))
            return false;
        m_count = int(merged.size());
    }
    // Refused ones and their states follow, except what an earlier takeover cut short moved already.
    QSet<QString> known;
    QByteArray ourRefused;
    if (!ReadFile(m_refusedPath, ourRefused, m_error))
        return false;
    for (const RefusedLine &line : SplitRefused(ourRefused))
        known.insert(line.Id());
    QByteArray moved;
    for (const auto &[line, complete] : theirs.damaged) {
        // A damaged line of the other journal goes straight to our refused file; the merge above
        // took only the good ones.
        const Refused r = SetAside(line, complete, Now());
        if (!known.contains(r.entry.Guid))
            moved += RefusedRecord(r);
    }
    // The set of known ids is not extended here. A command and its status lines share one GUID,
    // and adding it after the command would drop the states that follow.
    for (const QByteArray &line : refusedBytes.split('\n'))
        if (!line.isEmpty() && !known.contains(ParseRefusedLine(line).Id()))
            moved += line + '\n';
    if (!moved.isEmpty() && !AppendToRefused(moved))
        return false;
    QFile::remove(journalPath);
    QFile::remove(refusedPath);
    SyncDirectory(m_dir);
    return true;
}

// The caller holds m_mutex. It does not need the lock file, so waiting entries can be read while
// another process holds the journal.
bool TBuchungsJournal::ReadLocked(QList<Entry> &entries) const
{
    entries.clear();
    QByteArray bytes;
    if (!ReadFile(m_path, bytes, m_error))
        return false;
    // A line without its end is not confirmed: Open sets it aside.
    entries = SplitJournal(bytes).good;
    return true;
}

bool TBuchungsJournal::Read(QList<Entry> &entries) const
{
    QMutexLocker lock(&m_mutex);
    return ReadLocked(entries);
}

// A failed read looks like an empty journal here; Read tells the two apart.
QList<TBuchungsJournal::Entry> TBuchungsJournal::Entries() const
{
    QList<Entry> entries;
    Read(entries);
    return entries;
}

// The number is taken from the command each time, as the entry has no field for it. Asking for 0
// returns the entries whose command gives no number.
QList<TBuchungsJournal::Entry> TBuchungsJournal::EntriesOf(qint32 personalnr) const
{
    QList<Entry> entries = Entries();
    entries.removeIf([&](const Entry &e) { return PersonalNrOf(e.Command) != personalnr; });
    return entries;
}

// With the lock held, only this object changes the journal, so the stored count holds. Without it
// another process may be writing, and the file is read anew.
int TBuchungsJournal::Count() const
{
    QMutexLocker lock(&m_mutex);
    if (m_lockFd >= 0)
        return m_count;
    QList<Entry> entries;
    ReadLocked(entries);
    return int(entries.size());
}

// True means the entry is synced to disk.
bool TBuchungsJournal::Append(const Entry &entry)
{
    QMutexLocker lock(&m_mutex);
    if (!OpenLocked())
        return false;
    // What a crash cut short must not become the start of this entry's line.
    QFile file(m_path);
    if (file.exists() && file.size() > 0 && file.open(QIODevice::ReadOnly)) {
        // The last byte is enough to see whether the file ends in a whole line, so the journal
        // need not be read in full for each booking.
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
    ++m_count;
    return true;
}

// Reads the file, lets the callback edit the list and writes it back, all under one hold of the
// mutex, so no append can fall in between and be lost. The callback must report Changed for an
// edit to be stored. NotFound gives false without setting an error text.
bool TBuchungsJournal::Change(const std::function<ChangeResult(QList<Entry> &)> &change)
{
    QMutexLocker lock(&m_mutex);
    if (!OpenLocked())
        return false;
    QList<Entry> entries;
    if (!ReadLocked(entries))
        return false;
    const ChangeResult result = change(entries);
    if (result == ChangeResult::Changed && !Rewrite(entries))
        return false;
    m_count = int(entries.size());
    return result != ChangeResult::NotFound;
}

// An unknown GUID is Unchanged and so gives true: the entry is gone either way, and a removal can
// be repeated.
bool TBuchungsJournal::Remove(const QString &guid)
{
    return Change([&](QList<Entry> &entries) {
        return entries.removeIf([&](const Entry &e) { return e.Guid == guid; }) > 0 ? ChangeResult::Changed
                                                                                    : ChangeResult::Unchanged;
    });
}

// Replaces the entry in place, so the order of the journal stays. Unlike Remove, an unknown GUID
// gives false, because the new data was stored nowhere.
bool TBuchungsJournal::Update(const Entry &entry)
{
    return Change([&](QList<Entry> &entries) {
        ChangeResult result = ChangeResult::NotFound;
        for (Entry &e : entries)
            if (e.Guid == entry.Guid) {
                e = entry;
                result = ChangeResult::Changed;
            }
        return result;
    });
}

// ---- Refused ones ---------------------------------------------------------------------------

bool TBuchungsJournal::AppendRefused(const Entry &entry, const QString &reason, TDateTime when)
{
    QMutexLocker lock(&m_mutex);
    if (!OpenLocked())
        return false;
    // Only adds the record; the entry also stays in the journal until Remove is called for it.
    return AppendToRefused(RefusedRecord({entry, reason, when, PersonalNrOf(entry.Command)}));
}

bool TBuchungsJournal::AppendToRefused(const QByteArray &lines)
{
    if (AppendSynced(m_refusedPath, lines))
        return true;
    m_error = QStringLiteral("%1 kann nicht geschrieben werden.").arg(m_refusedPath);
    return false;
}

QList<TBuchungsJournal::Refused> TBuchungsJournal::ReadRefusedLocked() const
{
    QByteArray bytes;
    // If the read fails the list is empty and only m_error tells why.
    ReadFile(m_refusedPath, bytes, m_error);
    return FoldRefused(SplitRefused(bytes));
}

QList<TBuchungsJournal::Refused> TBuchungsJournal::RefusedEntries() const
{
    QMutexLocker lock(&m_mutex);
    return ReadRefusedLocked();
}

QList<TBuchungsJournal::Refused> TBuchungsJournal::UnseenRefused(qint32 personalnr) const
{
    QList<Refused> unseen = RefusedEntries();
    unseen.removeIf([&](const Refused &r) { return r.seen || r.Personalnr != personalnr; });
    // The file is in order of refusal, while the list is wanted in order of press. Being stable,
    // the sort leaves equal times in file order; unknown ones, being zero, come first.
    std::stable_sort(unseen.begin(), unseen.end(), [](const Refused &a, const Refused &b) {
        return a.entry.Gedrueckt.value < b.entry.Gedrueckt.value;
    });
    return unseen;
}

bool TBuchungsJournal::AppendRefusedStatus(const QString &guid, bool greeting)
{
    QMutexLocker lock(&m_mutex);
    if (!OpenLocked())
        return false;
    // Read anew so that a status is written only for a command that is in the file; FoldRefused
    // would ignore any other.
    const QList<Refused> refused = ReadRefusedLocked();
    const auto it = std::find_if(refused.cbegin(), refused.cend(), [&](const Refused &r) { return r.entry.Guid == guid; });
    if (it == refused.cend()) {
        m_error = QStringLiteral("Keine abgelehnte Buchung mit der GUID %1.").arg(guid);
        return false;
    }
    // Once seen, nothing more is written and the call still succeeds. The first three greetings
    // add a line each, the third makes the command seen, and a fourth leaves the file as it is.
    return it->seen || AppendToRefused(StatusRecord(guid, greeting ? kGreeted : kSeen));
}

bool TBuchungsJournal::MarkRefusedSeen(const QString &guid) { return AppendRefusedStatus(guid, false); }

bool TBuchungsJournal::CountRefusedGreeting(const QString &guid) { return AppendRefusedStatus(guid, true); }
