#pragma once
#include <QLibrary>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include "foundation/tdatetime.h"
#include "timedata/ztberechnung_api.h"

// The file names of the calculation library in the program directory.
QString ZTBerechnungFileName();     // "ZTBerechnung.so" ("ZTBerechnung.dll" on Windows)
QString ZTBerechnungUpdateName();   // "ZTBerechnung.upd": a new version waiting to replace it
QString ZTBerechnungPreviousName(); // "ZTBerechnung.alt": the version it replaced last

// What the errors of the library's last call mean (Berech_GetFehlerArt). OhneAngabe: there were
// errors, but the library does not say which kind (an installation's library without the entry
// point); the caller must find out itself whether the server was reachable.
enum class TBerechFehlerArt { Keiner = 0, Abgelehnt = 1, NichtDurchgekommen = 2, Unbekannt = 3, OhneAngabe = 4 };

// Binding to the calculation library of the installation, which does all time calculation and
// the booking itself. The library is loaded on the first call of any operation but
// Berech_AddTableStack and stays loaded until Unload.
//
// Every call into the library runs on one worker thread of the binding, one at a time (the
// library is not thread-safe), and the caller waits for it at most Deadline(): the library's
// connection is out of our reach, and a server that stops answering must not freeze the window.
// A call still running at the deadline has an unknown outcome (LastErrorKind Unbekannt); until it
// has returned, further calls are refused at once (NichtDurchgekommen, neutral query values).
class TZTBerechnung
{
public:
    TZTBerechnung();
    ~TZTBerechnung();
    TZTBerechnung(const TZTBerechnung &) = delete;
    TZTBerechnung &operator=(const TZTBerechnung &) = delete;

    // Handed to Berech_Laden when the library is loaded; a change loads it again at its next call.
    void SetLoadParameters(const QString &bediener, const QString &programm, const QString &verzeichnis,
                           const QString &datenbank);
    QString Bediener() const { return m_bediener; }
    QString Programm() const { return m_programm; }
    QString Verzeichnis() const { return m_verzeichnis; }
    QString Datenbank() const { return m_datenbank; }

    // Milliseconds a call may keep the caller waiting; 0: as long as it takes.
    void SetDeadline(int ms) { m_deadlineMs = ms; }
    int Deadline() const { return m_deadlineMs; }

    // Where the library file is looked for; the directory of the program file unless set.
    void SetProgramDir(const QString &dir) { m_programDir = dir; }
    QString ProgramDir() const;

    // Takes a waiting update into use, loads the library and calls Berech_Laden. A missing or
    // unloadable library is reported to the user once; later calls fail quietly until Unload.
    // No entry point is called then. True when loaded.
    bool Load();
    bool Loaded() const { return m_loaded; }
    // Berech_Entladen, forget the entry points, free the library. Nothing when not loaded.
    void Unload();

    // Entry points. When the library cannot be loaded the queries give neutral values (midnight,
    // empty balances). Berech_SetBuchungen never returns without having handed the booking over:
    // right after the load message it ends the action with the silent abort, later (and when the
    // library lacks the entry point) with an EStechError that says the booking was not made.
    void Berech_SetTages_Arbeitsplan(qint32 personalnr, TDateTime tag);
    TDateTime Berech_GetTM_Tagesbeginn();
    void Berech_SetBuchungen(const QString &buchungen);
    QString Berech_PersonalSalden(qint32 personalnr, const QString &text = {});
    // Only when the library is loaded and has the entry point; 0 otherwise.
    int Berech_AddTableStack(const QString &ereignis);

    // Errors the library reported for its last call, one per line; empty when it has no error
    // entry point or is not loaded. A call past the deadline, or refused because one still runs,
    // has a line of the binding's own.
    QStringList LastErrors() const { return m_lastErrors; }
    // The kind of those errors; Keiner when there were none.
    TBerechFehlerArt LastErrorKind() const { return m_lastKind; }

    // Whether the loaded library has that entry point (one of those the binding resolves).
    bool HasEntryPoint(const char *name) const;

private:
    bool ensureLoaded();
    void laden();
    // Runs call on the worker and waits up to the deadline; the library's errors of the call are
    // read right after it, on the worker. False: not run to its end in time (or refused).
    bool run(const char *name, std::function<void()> call);

    struct TArbeiter;
    std::shared_ptr<TArbeiter> m_arbeiter;
    int m_deadlineMs = 5000;
    bool m_reload = false;
    QStringList m_lastErrors;
    TBerechFehlerArt m_lastKind = TBerechFehlerArt::Keiner;

    QString m_bediener, m_programm, m_verzeichnis, m_datenbank;
    QString m_programDir;
    QLibrary m_library;
    bool m_loaded = false;
    bool m_loadFailed = false;

    // Every entry point the binding resolves; the last five are never called by the terminal.
    enum EntryPoint {
        epLaden, epSetTagesArbeitsplan, epGetTmTagesbeginn, epSetBuchungen, epPersonalSalden,
        epAddTableStack, epEntladen, epGetFehler, epGetFehlerArt,
        epGetAusweise, epServiceTable, epAddBuchung, epGetApHintInfo, epGetDbVersion,
        epCount
    };
    static const char *const kEntryNames[epCount];
    template <class F>
    F entry(EntryPoint e) const { return reinterpret_cast<F>(m_entries[e]); }

    QFunctionPointer m_entries[epCount] = {};
};

