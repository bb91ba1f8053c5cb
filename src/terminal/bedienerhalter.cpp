#include "terminal/bedienerhalter.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "dataaccess/fberror.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tstransactionscope.h"

namespace {
constexpr int kErneuerungMs = 60 * 1000;
// A row not yet held (a starting terminal was looking at it just then) is tried again soon.
constexpr int kNochmalMs = 1000;
}  // namespace

TBedienerHalter::TBedienerHalter(TsDatabase *database, QObject *parent)
    : QObject(parent), m_database(database), m_erneuern(new QTimer(this)), m_erneuerungMs(kErneuerungMs)
{
    m_erneuern->setInterval(kErneuerungMs);
    connect(m_erneuern, &QTimer::timeout, this, [this] { Erneuern(); });
    // Emitted inside the call that found the connection again: the rows are taken after it.
    connect(m_database, &TsDatabase::Reconnected, this, [this] {
        QTimer::singleShot(0, this, [this] { Erneuern(); });
    });
    // Leaving on purpose: nothing is taken again.
    connect(m_database, &TsDatabase::BeforeDisconnect, this, [this] { Loslassen(); });
}

TBedienerHalter::~TBedienerHalter() = default;

TBedienerHalter::TZustand TBedienerHalter::Pruefen(const QString &bedProg)
{
    try {
        TsTransactionScope probe(m_database);
        const QList<QVariantHash> rows = probe.Rows(
            QStringLiteral("Select PLATZ from ZT_BEDIENER_HALTER where BED_PROG = :B with lock"), QStringLiteral("B"),
            bedProg);
        probe.Rollback();
        return rows.isEmpty() ? TZustand::Unbekannt : TZustand::Weg;
    } catch (const EFBError &e) {
        if (e.WriteConflict())
            return TZustand::Lebt;
        if (e.ConnectionLost())
            throw;
        qWarning("Stechkonsole: the holder of the operator lock could not be asked: %s", e.what());
        return TZustand::Unbekannt;
    }
}

bool TBedienerHalter::Halten(const QString &bedProg, const QString &rechner)
{
    if (bedProg != m_bedProg)
        Loslassen();
    m_bedProg = bedProg;
    m_rechner = rechner.left(100);
    if (!Haelt()) {
        try {
            // The rows exist before anyone locks them; an insert of a row another attachment is
            // making at the same moment meets its key and is left to it.
            TsTransactionScope anlegen(m_database);
            for (int platz : {0, 1})
                anlegen.Exec(QStringLiteral("Insert into ZT_BEDIENER_HALTER (BED_PROG, PLATZ) Select cast(:B as "
                                            "varchar(100)), cast(:S as smallint) from RDB$DATABASE where not exists "
                                            "(Select 1 from ZT_BEDIENER_HALTER where BED_PROG = :B and PLATZ = :S)"),
                             QStringLiteral("B;S"), QVariantList{bedProg, platz});
            anlegen.Commit();
        } catch (const EFBError &e) {
            if (!e.DuplicateKey() && !e.WriteConflict()) {
                qWarning("Stechkonsole: the operator lock has no holder row: %s", e.what());
                m_bedProg.clear();  // no table, or no rights on it: nothing to hold
                return false;
            }
        }
        Erneuern();
    }
    m_erneuern->start();
    return Haelt();
}

void TBedienerHalter::Loslassen()
{
    m_erneuern->stop();
    m_bedProg.clear();
    // Rolled back: a commit that met a lost connection would drop it under a disconnect.
    m_halter.reset();
}

bool TBedienerHalter::Haelt() const
{
    return m_halter && m_halter->Active();
}

void TBedienerHalter::SetErneuerung(int ms)
{
    m_erneuerungMs = ms;
    m_erneuern->setInterval(Haelt() ? ms : std::min(ms, kNochmalMs));
}

bool TBedienerHalter::Nehmen()
{
    const bool haelt = Haelt();
    for (const int platz : haelt ? QList<int>{1 - m_platz} : QList<int>{0, 1}) {
        auto neu = std::make_unique<TsTransactionScope>(m_database);
        try {
            const qint64 n = neu->Exec(QStringLiteral("Update ZT_BEDIENER_HALTER set RECHNER = :R, PROZESS = :P, SEIT = "
                                                      "CURRENT_TIMESTAMP where BED_PROG = :B and PLATZ = :S"),
                                       QStringLiteral("R;P;B;S"),
                                       QVariantList{m_rechner, qint64(QCoreApplication::applicationPid()), m_bedProg, platz});
            if (n == 0)
                continue;  // removed by hand: the other row may still be there
        } catch (const EFBError &e) {
            // Locked: a terminal checking this holder just now, or another holder of the same
            // operator (one that took the session over, or one about to end).
            if (e.WriteConflict())
                continue;
            throw;
        }
        // One row is locked before the other is let go: the holder is never seen gone.
        if (haelt) {
            try {
                m_halter->Commit();
            } catch (const EFBError &e) {
                qWarning("Stechkonsole: the operator lock's holder row could not be renewed: %s", e.what());
            }
        }
        m_halter = std::move(neu);
        m_platz = platz;
        return true;
    }
    return false;
}

void TBedienerHalter::Erneuern()
{
    // A lost connection is not opened again for this: the next use does that, and then the rows
    // are taken again.
    if (m_bedProg.isEmpty() || !m_database->Attachment())
        return;
    try {
        Nehmen();
    } catch (const EFBError &e) {
        if (!e.ConnectionLost())
            qWarning("Stechkonsole: the operator lock's holder row could not be renewed: %s", e.what());
    }
    SetErneuerung(m_erneuerungMs);
}
