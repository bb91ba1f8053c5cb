/*
 * Runs database reads on a separate thread and brings each result back to the thread of the asking
 * object. Lesen counts the request and queues it to TArbeit, which lives on the reader's thread
 * and alone uses the connection; the result is then queued back, counted as done and handed to the
 * callback. The destructor closes the connection on that same thread before it gives up the
 * unanswered requests.
 */
#include "terminal/leser.h"

#include <QPointer>
#include <QThread>
#include <memory>

#include "dataaccess/fberror.h"
#include "dataaccess/tsdatabase.h"

class TZTLeser::TArbeit : public QObject
{
public:
    TArbeit(const QString &name, const QString &user, const QString &password, int deadlineMs, const QString &role)
        : m_name(name), m_user(user), m_password(password), m_role(role), m_deadlineMs(deadlineMs)
    {
    }

    TLeseErgebnis Lesen(const TLesen &lesen)
    {
        TLeseErgebnis e;
        try {
            // Created at the first read and not in the constructor, which runs on the caller's
            // thread; later reads use the same object.
            if (!m_db) {
                m_db = std::make_unique<TsDatabase>();
                m_db->SetDatabaseName(m_name);
                m_db->SetUserName(m_user);
                m_db->SetPassword(m_password);
                m_db->SetRoleName(m_role);
                m_db->SetDeadline(m_deadlineMs);
            }
            // A connection lost in an earlier read is opened again here, so one failure does not
            // end the reader.
            if (!m_db->Connected())
                m_db->Connect();
            e.Wert = lesen(*m_db);
        } catch (const EFBError &x) {
            e.Fehler = x.Message();
            // Not connected at all counts as away: the connect itself failed.
            e.VerbindungWeg = x.ConnectionLost() || !m_db->Connected();
        } catch (const std::exception &x) {
            // An error that is not the database's leaves VerbindungWeg false: the server is not
            // reported as away.
            e.Fehler = QString::fromLocal8Bit(x.what());
        }
        return e;
    }

    void Aufhoeren()
    {
        try {
            if (m_db && m_db->Connected())
                m_db->Disconnect();
        } catch (const std::exception &) {
            // gone with the server
        }
        // Reached even when the disconnect throws, so the database object is gone before the
        // thread ends and the worker is deleted from the destructor's thread.
        m_db.reset();
    }

private:
    QString m_name, m_user, m_password, m_role;
    int m_deadlineMs;
    std::unique_ptr<TsDatabase> m_db;
};

TZTLeser::TZTLeser(const QString &databaseName, const QString &user, const QString &password, int deadlineMs,
                   QObject *parent, const QString &role)
    : QObject(parent), m_thread(new QThread), m_arbeit(new TArbeit(databaseName, user, password, deadlineMs, role))
{
    m_thread->setObjectName(QStringLiteral("Lesen"));
    // Works only because TArbeit was made without a parent; from here on, calls queued to it run
    // on m_thread.
    m_arbeit->moveToThread(m_thread);
    m_thread->start();
}

TZTLeser::~TZTLeser()
{
    // A read is cut by the watchdog at its deadline: the thread ends within it.
    ArbeiterBeenden(m_thread, m_arbeit, [a = m_arbeit] { a->Aufhoeren(); });
    // Answers not yet delivered are dropped with this object and never reach Fertig, so their
    // counts are taken back here; otherwise AlleRuhig would stay false.
    m_offen.Aufgegeben();
}

void TZTLeser::Lesen(TLesen lesen, TAntwort antwort)
{
    m_offen.Dazu();
    QPointer<TZTLeser> self(this);
    QMetaObject::invokeMethod(
        m_arbeit,
        [a = m_arbeit, lesen = std::move(lesen), antwort = std::move(antwort), self] {
            const TLeseErgebnis e = a->Lesen(lesen);
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, antwort, e] {
                    if (!self)
                        return;
                    // Counted done before the answer runs: what the answer starts is counted anew.
                    self->m_offen.Fertig();
                    antwort(e);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

bool TZTLeser::Ruhig() const
{
    return m_offen.Offen() == 0;
}
