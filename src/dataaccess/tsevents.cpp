/*
 * Turns Firebird event postings into reports on the owner's thread. RegisterEvents queues the
 * names in blocks, waits for each block's first answer as its starting counts and queues the
 * blocks again with those. A registration is good for one answer, so Deliver, reached by a queued
 * call from the callback on Firebird's thread, queues its block anew and reports how far the
 * counts have risen. The two threads meet in Shared, under its mutex. A generation number, raised
 * by registering and by unregistering, makes Deliver ignore answers meant for blocks that are
 * gone.
 */
#include "dataaccess/tsevents.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include "dataaccess/fbclient.h"

// What the callbacks of Firebird's thread may touch: the owner, cleared when it goes away.
struct TsEvents::Shared {
    std::mutex mutex;
    std::condition_variable answered;
    std::map<int, QByteArray> firstAnswers;  // by block, until RegisterEvents takes them
    TsEvents *owner = nullptr;
};

// One per block and reference-counted, because Firebird may still hold it after the block is gone.
// It knows its block by index and generation, not by pointer, since m_blocks moves its elements as
// it grows.
class TsEvents::Callback : public Firebird::IEventCallbackImpl<TsEvents::Callback, Firebird::ThrowStatusWrapper>
{
public:
    Callback(std::shared_ptr<Shared> shared, int block, quint64 generation)
        : m_shared(std::move(shared)), m_block(block), m_generation(generation)
    {
    }
    void addRef() override { ++m_refs; }
    int release() override
    {
        if (--m_refs == 0) {
            delete this;
            return 0;
        }
        return 1;
    }
    void eventCallbackFunction(unsigned length, const unsigned char *events) override
    {
        if (length == 0 || !events)
            return;  // the registration was cancelled
        const QByteArray counts(reinterpret_cast<const char *>(events), int(length));
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        // The first answer only tells the current counts, so it goes to the waiting
        // RegisterEvents; later ones, from the same callback queued again, are postings for
        // Deliver.
        if (m_first.exchange(false)) {
            m_shared->firstAnswers[m_block] = counts;
            m_shared->answered.notify_all();
            return;
        }
        // Posted while the mutex is held: the destructor clears owner under the same mutex, so the
        // object cannot go away between this test and the call.
        if (m_shared->owner)
            QMetaObject::invokeMethod(m_shared->owner, "Deliver", Qt::QueuedConnection, Q_ARG(int, m_block),
                                      Q_ARG(quint64, m_generation), Q_ARG(QByteArray, counts));
    }

private:
    std::shared_ptr<Shared> m_shared;
    int m_block;
    quint64 m_generation;
    std::atomic<int> m_refs{1};
    std::atomic<bool> m_first{true};  // the answer to the registration itself
};

namespace {
constexpr int kNamesPerBlock = 15;  // the limit of one registration
}

TsEvents::TsEvents(QObject *parent, TsDatabase *database) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    SetDatabase(database);
}

TsEvents::~TsEvents()
{
    UnregisterEvents();
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->owner = nullptr;
    }
    if (m_database)
        m_database->RemoveClient(this);
}

void TsEvents::SetDatabase(TsDatabase *database)
{
    if (database == m_database)
        return;
    // Comes before the switch, as the handles belong to the old database's connection.
    UnregisterEvents();
    m_reregister = false;
    if (m_database) {
        m_database->RemoveClient(this);
        disconnect(m_database, nullptr, this, nullptr);
    }
    m_database = database;
    if (m_database) {
        m_database->AddClient(this);
        // Registrations die with a lost connection; they come back with the new one.
        connect(m_database, &TsDatabase::Reconnected, this, [this] { RegisterAgain(); });
    }
}

// Runs on Reconnected and on the retry timer. m_reregister is cleared only after success, so a
// failed try leaves it set for the next one.
void TsEvents::RegisterAgain()
{
    if (!m_reregister || !m_database)
        return;
    // While the connection is lost, the next reconnect tries.
    if (!m_database->Attachment())
        return;
    try {
        RegisterEvents();
        m_reregister = false;
    } catch (const EFBError &e) {
        qWarning("TsEvents: registering again after a reconnect failed: %s", e.what());
        if (!m_retry) {
            m_retry = new QTimer(this);
            m_retry->setSingleShot(true);
            connect(m_retry, &QTimer::timeout, this, [this] { RegisterAgain(); });
        }
        m_retry->start(kRetryMs);
    }
}

// When registering the new names fails, the error goes to the caller; the new names are kept, but
// nothing is registered.
void TsEvents::SetEvents(const QStringList &names)
{
    const bool wasRegistered = Registered();
    UnregisterEvents();
    m_names = names;
    if (wasRegistered)
        RegisterEvents();
}

void TsEvents::OnEvent(const QString &name, std::function<void(int)> handler)
{
    // A second handler for the same name replaces the first. Deliver looks names up in upper case
    // too.
    m_handlers.insert(name.toUpper(), std::move(handler));
}

QByteArray TsEvents::BuildEventBlock(const QStringList &names)
{
    QByteArray block(1, char(1));  // EPB_version1
    for (const QString &name : names) {
        // The length has to fit the single byte in front of the name, hence the cut at 255. The
        // name "AB" gives 8 bytes in all: 1, 2, 'A', 'B' and four zeros.
        const QByteArray bytes = name.toLatin1().left(255);
        block.append(char(bytes.size()));
        block.append(bytes);
        block.append(4, '\0');
    }
    return block;
}

// Walks the layout of BuildEventBlock. For the one name "AB", pos goes from 1 to 4, where the
// count is read, and then to 8, the end. A block that breaks off early yields fewer counts than
// names, so callers must check the size.
QList<quint32> TsEvents::EventCounts(const QByteArray &block, int nameCount)
{
    QList<quint32> counts;
    int pos = 1;
    for (int i = 0; i < nameCount && pos < block.size(); ++i) {
        const int len = quint8(block[pos]);
        pos += 1 + len;
        if (pos + 4 > block.size())
            break;
        const auto *p = reinterpret_cast<const quint8 *>(block.constData() + pos);
        // Low byte first: the bytes 5, 1, 0, 0 make 5 + 256 = 261.
        counts.append(quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        pos += 4;
    }
    return counts;
}

// With 31 names this makes blocks of 15, 15 and 1. With no names it queues nothing, returns at
// once, and Registered stays false.
void TsEvents::RegisterEvents()
{
    if (Registered())
        return;
    if (!m_database || !m_database->Connected())
        throw EFBError(QStringLiteral("Database not connected"));
    ++m_generation;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->firstAnswers.clear();
    }
    try {
        for (qsizetype i = 0; i < m_names.size(); i += kNamesPerBlock) {
            Block block;
            block.names = m_names.mid(i, kNamesPerBlock);
            block.buffer = BuildEventBlock(block.names);
            block.callback = new Callback(m_shared, int(m_blocks.size()), m_generation);
            // Stored before it is queued, so that UnregisterEvents finds the callback and releases
            // it when Queue throws.
            m_blocks.push_back(block);
            Queue(m_blocks.back());
        }
        // The server answers a registration at once with the current counts. Waiting for that
        // answer here means every posting committed after this call is reported, none is taken
        // for the starting state.
        // No longer than the connection's deadline: a server that stopped answering must not
        // keep the window waiting here either.
        const int waitMs = m_database->Deadline() > 0 ? m_database->Deadline() : 10000;
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        const bool all = m_shared->answered.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
            return m_shared->firstAnswers.size() == m_blocks.size();
        });
        if (!all)
            throw EFBError(QStringLiteral("The server did not answer the event registration"));
        for (size_t b = 0; b < m_blocks.size(); ++b)
            m_blocks[b].buffer = m_shared->firstAnswers[int(b)];
        m_shared->firstAnswers.clear();
        // The callback takes this mutex as well, so it is not held while calling into Firebird.
        lock.unlock();
        for (Block &block : m_blocks)
            Queue(block);
    } catch (...) {
        // All or nothing: blocks already queued are cancelled when a later one fails or the
        // answers stay out.
        UnregisterEvents();
        throw;
    }
}

void TsEvents::Queue(Block &block)
{
    FbStatus status;
    // The old handle is spent once its registration was answered, so it is let go before the new
    // one takes its place.
    FbRelease(block.handle);
    block.handle = m_database->Attach()->queEvents(
        &status, block.callback, unsigned(block.buffer.size()),
        reinterpret_cast<const unsigned char *>(block.buffer.constData()));
}

void TsEvents::UnregisterEvents()
{
    ++m_generation;  // answers still under way are dropped
    for (Block &block : m_blocks) {
        if (block.handle) {
            FbStatus status;
            try {
                block.handle->cancel(&status);  // releases on success
                block.handle = nullptr;
            } catch (const EFBError &) {
                FbRelease(block.handle);  // already answered: nothing to cancel
            }
        }
        // Gives up the block's own reference, the one m_refs starts with.
        if (block.callback)
            block.callback->release();
    }
    m_blocks.clear();
}

void TsEvents::Deliver(int blockIndex, quint64 generation, const QByteArray &counts)
{
    // A queued call can arrive after the names were unregistered or changed; its index might then
    // point to another block or to none.
    if (generation != m_generation || blockIndex < 0 || blockIndex >= int(m_blocks.size()))
        return;
    Block &block = m_blocks[blockIndex];
    const QList<quint32> before = EventCounts(block.buffer, int(block.names.size()));
    const QList<quint32> after = EventCounts(counts, int(block.names.size()));
    // New counts are stored and queued before the handlers run, so a posting made meanwhile is
    // measured against them and reported next time.
    block.buffer = counts;
    if (m_database && m_database->Connected()) {
        try {
            Queue(block);
        } catch (const EFBError &e) {
            qWarning("TsEvents: re-registering failed: %s", e.what());
        }
    }
    for (int i = 0; i < block.names.size() && i < after.size() && i < before.size(); ++i) {
        // A name whose count did not rise stays silent. From 3 to 5, a count of 2 is reported.
        if (after[i] <= before[i])
            continue;
        // A copy, because a slot of EventAlert may unregister and so destroy the block before the
        // handler lookup needs the name.
        const QString name = block.names[i];
        const int count = int(after[i] - before[i]);
        emit EventAlert(name, count);
        const auto handler = m_handlers.constFind(name.toUpper());
        if (handler != m_handlers.constEnd() && *handler)
            (*handler)(count);
        // The reference to the block may be dangling now, so this return has to come before the
        // loop condition reads it again.
        if (generation != m_generation)
            return;  // a handler changed the registration
    }
}

void TsEvents::DatabaseDisconnecting()
{
    // Worked out before UnregisterEvents, which empties the blocks that Registered looks at. An
    // ordinary disconnect clears the wish to register again; a lost connection keeps it, also when
    // it is lost a second time before registering succeeded.
    m_reregister = (Registered() || m_reregister) && m_database && m_database->ConnectionLost();
    UnregisterEvents();
}

void TsEvents::DatabaseDestroyed()
{
    UnregisterEvents();
    // Forgotten here so that neither the destructor nor SetDatabase calls RemoveClient on a
    // database that is gone.
    m_database = nullptr;
}
