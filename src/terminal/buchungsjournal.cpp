#include "terminal/buchungsjournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <unistd.h>

#include "foundation/win1252.h"

namespace {
constexpr int kFirstDelayMs = 1000;
constexpr int kMaxDelayMs = 30000;

bool WriteSynced(QFile &file, const QByteArray &bytes)
{
    if (file.write(bytes) != bytes.size() || !file.flush())
        return false;
    return ::fsync(file.handle()) == 0;
}

bool AppendSynced(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return false;
    return WriteSynced(file, bytes);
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

int JournalRetryDelayMs(int failedAttempts)
{
    int delay = kFirstDelayMs;
    for (int i = 0; i < failedAttempts && delay < kMaxDelayMs; ++i)
        delay *= 2;
    return qMin(delay, kMaxDelayMs);
}

QString TBuchungsJournal::DatabaseKey(const QString &databaseName)
{
    const QByteArray name = databaseName.trimmed().toLower().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(16));
}

TBuchungsJournal::TBuchungsJournal(const QString &dir, const QString &databaseName)
{
    QDir().mkpath(dir);
    const QString base = QDir(dir).filePath(QStringLiteral("buchungen-") + DatabaseKey(databaseName));
    m_path = base + QStringLiteral(".journal");
    m_refusedPath = base + QStringLiteral(".abgelehnt");
}

QString TBuchungsJournal::ToLine(const Entry &entry)
{
    return entry.Guid + u'\t' + entry.Command;
}

bool TBuchungsJournal::FromLine(const QString &line, Entry &entry)
{
    const qsizetype tab = line.indexOf(u'\t');
    if (tab <= 0 || tab + 1 >= line.size())
        return false;
    entry.Guid = line.left(tab);
    entry.Command = line.mid(tab + 1);
    return true;
}

QList<TBuchungsJournal::Entry> TBuchungsJournal::Entries() const
{
    QList<Entry> entries;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    // A line cut short by a crash while it was written has no line end: it was never confirmed.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        Entry e;
        if (FromLine(FromWin1252(lines[i]), e))
            entries.append(e);
    }
    return entries;
}

bool TBuchungsJournal::Append(const Entry &entry)
{
    return AppendSynced(m_path, ToWin1252(ToLine(entry)) + '\n');
}

bool TBuchungsJournal::RemoveFirst()
{
    QList<Entry> entries = Entries();
    if (entries.isEmpty())
        return true;
    entries.removeFirst();
    if (entries.isEmpty())
        return QFile::remove(m_path) || !QFile::exists(m_path);
    QSaveFile file(m_path);  // written beside and renamed: never half a journal
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    for (const Entry &e : entries)
        bytes += ToWin1252(ToLine(e)) + '\n';
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

bool TBuchungsJournal::AppendRefused(const Entry &entry, const QString &reason)
{
    QString why = reason;
    why.replace(u'\r', u' ').replace(u'\n', u' ').replace(u'\t', u' ');
    return AppendSynced(m_refusedPath, ToWin1252(ToLine(entry) + u'\t' + why) + '\n');
}
