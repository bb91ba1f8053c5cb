#pragma once
#include <QObject>
#include <QString>
#include <memory>

class QTimer;
class TsDatabase;
class TsTransactionScope;

// Whether the terminal that holds an operator session still runs, as the server knows it.
//
// The session's row in LOCKING outlives a terminal that was killed. The holder therefore keeps
// one of the two rows of its BED_PROG in ZT_BEDIENER_HALTER updated in a transaction of its own
// that it never ends; the server rolls it back when the holder's attachment dies, whichever
// database user it logged in as. A row that another attachment can lock belongs to a holder that
// is gone. The transaction is renewed on the other row now and then, so that it holds back no
// garbage collection while one row always stays locked.
//
// A connection that is lost takes the row lock with it; the holder takes it again once the
// connection is open again. An installation without the table (or a login without rights on it)
// has no holder, and tells nothing about one.
class TBedienerHalter : public QObject
{
    Q_OBJECT
public:
    explicit TBedienerHalter(TsDatabase *database, QObject *parent = nullptr);
    ~TBedienerHalter() override;

    enum class TZustand {
        Unbekannt,  // no rows to tell by (no table, no rights, a holder of an earlier version)
        Lebt,       // a row is locked by a connection that lives
        Weg,        // the rows are there and free: their holder's connection has ended
    };
    // The holder of bedProg's session, asked of the server now (a lock tried and given back).
    // Raises EFBError only for a lost connection.
    TZustand Pruefen(const QString &bedProg);

    // Holds the rows of bedProg from now on, for as long as the connection lives and again after
    // it was lost, until Loslassen or a disconnect. False when no row could be locked now (no
    // table, or both locked by another connection); it is tried again at the next renewal.
    bool Halten(const QString &bedProg, const QString &rechner);
    void Loslassen();
    bool Haelt() const;

    // How often the holding transaction is renewed; a row not yet held is tried again sooner.
    void SetErneuerung(int ms);

private:
    bool Nehmen();  // takes the row not held now; false when it could not
    void Erneuern();

    TsDatabase *m_database;
    QString m_bedProg;  // empty: nothing to hold
    QString m_rechner;
    std::unique_ptr<TsTransactionScope> m_halter;
    int m_platz = 0;  // the row m_halter holds
    QTimer *m_erneuern;
    int m_erneuerungMs;
};
