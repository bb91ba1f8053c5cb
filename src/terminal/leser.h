#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

#include "terminal/hintergrund.h"

class QThread;
class TsDatabase;

// What a read beside the window found: its value, or why there is none.
struct TLeseErgebnis {
    QVariant Wert;
    QString Fehler;              // empty: read
    bool VerbindungWeg = false;  // the server did not answer (away, hung past the deadline, cut)
};

// Reads beside the window for a press that must ask the server (a badge): on a thread of its own
// with an attachment of its own (deadline and watchdog), so the window answers every event while
// the server is slow or hung. One read at a time, in the order asked; the answer comes back on the
// window's thread.
class TZTLeser : public QObject
{
    Q_OBJECT
public:
    TZTLeser(const QString &databaseName, const QString &user, const QString &password, int deadlineMs,
             QObject *parent = nullptr, const QString &role = {});
    ~TZTLeser() override;

    using TLesen = std::function<QVariant(TsDatabase &db)>;  // runs on the reader's thread; may throw
    using TAntwort = std::function<void(const TLeseErgebnis &)>;  // runs on the window's thread
    void Lesen(TLesen lesen, TAntwort antwort);
    bool Ruhig() const;  // nothing asked that has not been answered

private:
    class TArbeit;
    QThread *m_thread;
    TArbeit *m_arbeit;
    THintergrundAuftraege m_offen;
};
