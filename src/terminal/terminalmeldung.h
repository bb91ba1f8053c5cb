#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "foundation/tdatetime.h"
#include "terminal/buchungsjournal.h"

class QTimer;
class TZTLeser;

// Who a terminal is in ZT_TERMINAL: the row's key and what it runs.
struct TTerminalKennung {
    QString Rechner;    // the computer's name
    QString Benutzer;   // the desktop user
    QString Datenbank;  // as the settings name it
    QString Version;
};

// What a terminal tells of itself; nothing of a person's booking.
struct TTerminalZeile {
    TTerminalKennung Kennung;
    int Wartend = 0;          // entries in the journal
    TDateTime Aelteste = 0;   // the oldest known press among them; 0: none known
    int Abgelehnt = 0;        // refused entries not yet acknowledged
    bool Online = false;
    TDateTime Seit = 0;       // online, or offline, since then
    bool operator==(const TTerminalZeile &o) const
    {
        return Kennung.Rechner == o.Kennung.Rechner && Kennung.Benutzer == o.Kennung.Benutzer &&
               Kennung.Datenbank == o.Kennung.Datenbank && Kennung.Version == o.Kennung.Version &&
               Wartend == o.Wartend && double(Aelteste) == double(o.Aelteste) && Abgelehnt == o.Abgelehnt &&
               Online == o.Online && double(Seit) == double(o.Seit);
    }
};

TTerminalZeile TerminalZeile(const TTerminalKennung &kennung, const QList<TBuchungsJournal::Entry> &wartend,
                             const QList<TBuchungsJournal::Refused> &abgelehnt, bool online, TDateTime seit);

// The terminal's row, written or replaced; the server gives the time of contact and the database
// user.
extern const char *const kTerminalZeileSql;

// Keeps the terminal's row in ZT_TERMINAL up to date, on a connection and a thread of its own, so
// that the window never waits on it: at every change of what the row says, and every five minutes
// while online (the last contact). A write that fails is tried again at the next call; an
// installation without the table gets no row (one line in the log).
class TTerminalMeldung : public QObject
{
    Q_OBJECT
public:
    TTerminalMeldung(const TTerminalKennung &kennung, const TBuchungsJournal &journal, const QString &databaseName,
                     const QString &user, const QString &password, int deadlineMs, const QString &role = {},
                     QObject *parent = nullptr);
    ~TTerminalMeldung() override;

    // Writes the row when it says something new (or the last write did not get through).
    void Melden(bool online);
    bool Ruhig() const;  // nothing asked that has not been answered

private:
    void Schreiben(bool immer);

    TTerminalKennung m_kennung;
    const TBuchungsJournal &m_journal;
    std::unique_ptr<TZTLeser> m_leser;
    QTimer *m_regelmaessig;
    std::optional<bool> m_online;
    TDateTime m_seit = 0;
    bool m_unterwegs = false;  // one write at a time; what is asked meanwhile follows it
    bool m_nochmal = false;
    bool m_nochmalImmer = false;
    bool m_ohneTabelle = false;
    QString m_letzterFehler;
    // The row as last written; touched on the reader's thread only.
    std::shared_ptr<std::optional<TTerminalZeile>> m_geschrieben;
};
