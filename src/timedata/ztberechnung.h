#pragma once
#include <QLibrary>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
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

// A day start the binding keeps: the moment the person's day begins (the day's date plus the
// time of day of the day model's start).
struct TTagesbeginn {
    qint32 Personalnr = 0;
    TDateTime Tag;
    TDateTime Beginn;
};

// Binding to the calculation library of the installation, which does all time calculation and
// the booking itself. The library is loaded on the first call of any operation but
// Berech_AddTableStack and stays loaded until Unload.
//
// Threads: any thread may call, at the same time as others (the window for day starts and
// balances, a submitter for Berech_SetBuchungen). Every call into the library runs on the one
// worker thread of the binding, one after the other in the order they were made (the library is
// not thread-safe). A caller waits for its turn and its answer up to its deadline: Deadline() for
// every thread, or what a Frist / OhneFrist scope sets for the calling thread.
//  - Deadline passed before the call began (the worker still busy with an earlier one): the call
//    is dropped and never made; NichtDurchgekommen.
//  - Deadline passed while the call runs: it still finishes on the worker, and every later call
//    of any thread waits for it; Berech_SetBuchungen reports Unbekannt (the booking may land),
//    the queries NichtDurchgekommen with empty values.
// LastErrors() and LastErrorKind() are those of the calling thread's last call.
class TZTBerechnung
{
public:
    TZTBerechnung();
    ~TZTBerechnung();
    TZTBerechnung(const TZTBerechnung &) = delete;
    TZTBerechnung &operator=(const TZTBerechnung &) = delete;

    // Handed to Berech_Laden when the library is loaded. A change while it is loaded reaches it at
    // the next call: Berech_Entladen, then Berech_Laden with the new ones (never loaded twice).
    void SetLoadParameters(const QString &bediener, const QString &programm, const QString &verzeichnis,
                           const QString &datenbank);
    QString Bediener() const;
    QString Programm() const;
    QString Verzeichnis() const;
    QString Datenbank() const;

    // Milliseconds a call may keep its caller waiting, for every thread without a scope of its
    // own; 0: as long as it takes.
    void SetDeadline(int ms) { m_deadlineMs = ms; }
    int Deadline() const { return m_deadlineMs; }

    // For the calling thread, while it lives: calls wait up to ms (0: as long as the library
    // takes) instead of Deadline(). Scopes nest; the outer one holds again at the end.
    class Frist
    {
    public:
        Frist(TZTBerechnung &berechnung, int ms);
        ~Frist();
        Frist(const Frist &) = delete;
        Frist &operator=(const Frist &) = delete;

    private:
        TZTBerechnung &m_berechnung;
        std::optional<int> m_vorher;
    };
    // The submitter's scope: the library gets as long as it needs; a call still running is waited
    // for, never sent again beside it.
    class OhneFrist : public Frist
    {
    public:
        explicit OhneFrist(TZTBerechnung &berechnung) : Frist(berechnung, 0) {}
    };

    // Where the library file is looked for; the directory of the program file unless set.
    void SetProgramDir(const QString &dir);
    QString ProgramDir() const;

    // Takes a waiting update into use, loads the library and calls Berech_Laden (its errors are
    // then the caller's LastErrors). A missing or unloadable library is reported to the user once,
    // on the thread that created the binding; later calls fail quietly until Unload. Another
    // thread's failed load shows nothing and is tried again at its next call. True when loaded.
    bool Load();
    bool Loaded() const { return m_loaded; }
    // Berech_Entladen, forget the entry points, free the library. Nothing when not loaded.
    void Unload();

    // Entry points. When the library cannot be loaded the queries give neutral values (midnight,
    // empty balances). Berech_SetBuchungen never returns without having handed the booking over
    // or said why not: right after the load message it ends the action with the silent abort,
    // later, on another thread, and when the library lacks the entry point with an EStechError
    // that says the booking was not made; a call the worker had no time for reports
    // NichtDurchgekommen.
    // Berech_SetTages_Arbeitsplan and Berech_GetTM_Tagesbeginn are two calls: another thread's
    // call may come between them. Tagesbeginn makes both in one.
    void Berech_SetTages_Arbeitsplan(qint32 personalnr, TDateTime tag);
    TDateTime Berech_GetTM_Tagesbeginn();
    void Berech_SetBuchungen(const QString &buchungen);
    QString Berech_PersonalSalden(qint32 personalnr, const QString &text = {});
    // Only when the library is loaded and has the entry point; 0 otherwise.
    int Berech_AddTableStack(const QString &ereignis);

    // The person's day start of that day: kept from an earlier answer, else asked of the library
    // (Berech_SetTages_Arbeitsplan and Berech_GetTM_Tagesbeginn together) and kept once it
    // answered without error. Empty when it did not answer in time, reported an error or is not
    // loaded: never midnight as a stand-in.
    std::optional<TDateTime> Tagesbeginn(qint32 personalnr, TDateTime tag);
    // Seeds the kept day start (the time of day of beginn counts), e.g. from a local copy.
    void KeepTagesbeginn(qint32 personalnr, TDateTime tag, TDateTime beginn);
    // What is kept, without asking the library.
    std::optional<TDateTime> KeptTagesbeginn(qint32 personalnr, TDateTime tag) const;
    QList<TTagesbeginn> KeptTagesbeginne() const;
    // Day models changed: the next Tagesbeginn asks the library again.
    void ForgetTagesbeginne();

    // Errors the library reported for the calling thread's last call, one per line; empty when
    // it has no error entry point or is not loaded. A call past the deadline, or dropped because
    // the worker had no time for it, has a line of the binding's own.
    QStringList LastErrors() const;
    // The kind of those errors; Keiner when there were none.
    TBerechFehlerArt LastErrorKind() const;

    // Whether the loaded library has that entry point (one of those the binding resolves).
    bool HasEntryPoint(const char *name) const;

private:
    // Every entry point the binding resolves; the last five are never called by the terminal.
    enum EntryPoint {
        epLaden, epSetTagesArbeitsplan, epGetTmTagesbeginn, epSetBuchungen, epPersonalSalden,
        epAddTableStack, epEntladen, epGetFehler, epGetFehlerArt,
        epGetAusweise, epServiceTable, epAddBuchung, epGetApHintInfo, epGetDbVersion,
        epCount
    };
    static const char *const kEntryNames[epCount];
    struct TEinstiege {
        QFunctionPointer e[epCount] = {};
        template <class F>
        F get(EntryPoint p) const { return reinterpret_cast<F>(e[p]); }
    };
    struct TLadeStand;
    struct TAuftrag;
    struct TArbeiter;
    enum class TLaden { Geladen, Fehlt, GeradeGemeldet };
    // One step of a call, run on the worker; the library's errors are read after each, and the
    // first step with errors ends the call.
    using TSchritt = std::function<void(const TEinstiege &)>;

    // Loads when needed and hands out the entry points. GeradeGemeldet: the load failed and the
    // user was told so just now.
    TLaden ensureLoaded(TEinstiege *einstiege, QString *grund = nullptr);
    QString ladeDatei();  // the update step and QLibrary; empty when loaded, else why not
    // Runs the steps on the worker behind whatever is queued and waits up to the calling thread's
    // deadline; sets the thread's errors. False: not run to its end in time.
    bool run(const char *name, const TEinstiege &einstiege, std::vector<TSchritt> schritte);
    bool runJob(const char *name, const std::shared_ptr<TAuftrag> &auftrag);
    std::shared_ptr<TArbeiter> arbeiter();
    void setErgebnis(const QStringList &fehler, TBerechFehlerArt art);
    int fristMs() const;  // the calling thread's
    QString parameter(QString TZTBerechnung::*feld) const;

    struct TFaden {
        QStringList fehler;
        TBerechFehlerArt art = TBerechFehlerArt::Keiner;
        std::optional<int> fristMs;
    };
    mutable std::mutex m_fadenMutex;
    std::map<std::thread::id, TFaden> m_faeden;

    std::once_flag m_arbeiterEinmal;
    std::shared_ptr<TArbeiter> m_arbeiter;  // started at the first call
    std::atomic<int> m_deadlineMs{5000};

    mutable std::mutex m_paramMutex;
    QString m_bediener, m_programm, m_verzeichnis, m_datenbank;
    quint64 m_paramStand = 1;  // counts changes of the parameters

    // Loading, the entry points and the library file.
    mutable std::mutex m_ladeMutex;
    QString m_programDir;
    QLibrary m_library;
    std::atomic<bool> m_loaded{false};
    bool m_loadFailed = false;  // and the user was told
    QString m_ladeGrund;        // why it failed, as the user was told
    TEinstiege m_einstiege;
    const std::thread::id m_eigner;  // shows the load message

    mutable std::mutex m_tagesbeginnMutex;
    std::map<std::pair<qint32, qint64>, double> m_tagesbeginne;  // (person, day number): moment
};
