/*
 * Binds the calculation library at run time and makes its calls one after another on a single
 * worker thread, so that a hanging call costs its caller a deadline and not the program. A method
 * gets the entry points from ensureLoaded and packs its call as steps into a job; run adds the
 * current load parameters, runJob queues the job and waits. The worker reloads the library's work
 * when the parameters differ, runs the steps and reads the library's errors into the job. They end
 * up in LastErrors and LastErrorKind, kept per thread.
 */
#include "ztberechnung.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>

#include "foundation/basisdef.h"
#include "foundation/eabort.h"
#include "foundation/hostinfo.h"
#include "foundation/settingspath.h"
#include "foundation/showmsg.h"
#include "foundation/win1252.h"

namespace {
const auto kBaseName = QStringLiteral("ZTBerechnung");

QString caption() { return QStringLiteral("Stechkonsole"); }

// Windows-1252 bytes of a text; the QByteArray keeps them zero-terminated for the call.
QByteArray cText(const QString &text) { return ToWin1252(text); }

QString fromCText(const char *text) { return text ? FromWin1252(QByteArray(text)) : QString(); }

// The whole day number used as map key: 45000.25 and 45000.75 both give 45000, so two times of one
// day meet in one entry.
qint64 tagNr(TDateTime tag) { return qint64(std::floor(DateOf(tag).value)); }
} // namespace

QString ZTBerechnungFileName()
{
#if defined(Q_OS_WIN)
    return kBaseName + QStringLiteral(".dll");
#else
    return kBaseName + QStringLiteral(".so");
#endif
}

QString ZTBerechnungUpdateName() { return kBaseName + QStringLiteral(".upd"); }
QString ZTBerechnungPreviousName() { return kBaseName + QStringLiteral(".alt"); }

// The order must match the ep constants: ladeDatei stores the address of name i at index i, and
// callers fetch it by constant with that entry's function type. A name out of place would be
// called with the wrong signature.
const char *const TZTBerechnung::kEntryNames[epCount] = {
    "Berech_Laden",          "Berech_SetTages_Arbeitsplan", "Berech_GetTM_Tagesbeginn", "Berech_SetBuchungen",
    "Berech_PersonalSalden", "Berech_AddTableStack",        "Berech_Entladen",          "Berech_GetFehler", "Berech_GetFehlerArt",
    "Berech_GetAusweise",    "Berech_ServiceTable",         "Berech_AddBuchung",        "Berech_GetAPHintInfo",
    "Berech_GetDBVersion",
};

// The load parameters as one call saw them; nummer tells a change.
struct TZTBerechnung::TLadeStand {
    quint64 nummer = 0;
    QByteArray bediener, programm, verzeichnis, datenbank;
};

// One call on its way through the worker. Everything it needs is in it: a call that outlives its
// caller's deadline, or the binding, finishes without touching either.
struct TZTBerechnung::TAuftrag {
    // Read and written under the worker's mutex; a caller that gives up tells by it whether the
    // call had begun.
    enum class Zustand { Wartet, Laeuft, Fertig };
    TEinstiege einstiege;
    std::shared_ptr<const TLadeStand> stand;  // null: only Berech_Entladen
    std::vector<TSchritt> schritte;
    bool verwerfbar = true;  // false: runs even when its caller gave up waiting before it began
    Zustand zustand = Zustand::Wartet;
    // Written by the worker without the lock while the job runs, so the caller reads both results
    // only after seeing Fertig.
    QStringList fehler;
    TBerechFehlerArt art = TBerechFehlerArt::Keiner;
};

// The one thread every library call runs on, taking the calls in the order they came.
struct TZTBerechnung::TArbeiter {
    std::mutex mutex;
    // Serves both directions, new work for the worker and finished jobs for the callers, hence
    // notify_all: notify_one could wake a thread that waits for something else.
    std::condition_variable changed;
    std::deque<std::shared_ptr<TAuftrag>> warteschlange;
    bool busy = false;
    bool quit = false;
    std::thread thread;
    quint64 geladenMit = 0;  // worker only: the parameters of the last Berech_Laden; 0 none (since Entladen)

    // Takes the shared pointer by value, so the state outlives the binding when the destructor
    // detaches the thread.
    static void Loop(std::shared_ptr<TArbeiter> self)
    {
        std::unique_lock<std::mutex> lock(self->mutex);
        for (;;) {
            self->changed.wait(lock, [&] { return self->quit || !self->warteschlange.empty(); });
            // Reached with an empty queue only on quit; jobs still queued at that moment are run
            // first, so a pending Berech_Entladen is not lost.
            if (self->warteschlange.empty())
                return;
            const std::shared_ptr<TAuftrag> auftrag = self->warteschlange.front();
            self->warteschlange.pop_front();
            auftrag->zustand = TAuftrag::Zustand::Laeuft;
            self->busy = true;
            // Without the lock during the call, others can go on queueing jobs and a waiting
            // caller can leave at its deadline.
            lock.unlock();
            self->Erledige(*auftrag);
            lock.lock();
            auftrag->zustand = TAuftrag::Zustand::Fertig;
            self->busy = false;
            self->changed.notify_all();
        }
    }

    // Brings the library to the job's parameters, then runs the steps. Loaded under number 1 and
    // given a job with number 2, it calls Berech_Entladen, Berech_Laden and then the steps; a
    // second job with number 2 goes straight to its steps.
    void Erledige(TAuftrag &a)
    {
        const auto laden = a.einstiege.get<TBerech_Laden>(epLaden);
        const auto entladen = a.einstiege.get<TBerech_Entladen>(epEntladen);
        if (!a.stand) {
            if (geladenMit != 0 && entladen)
                entladen();
            geladenMit = 0;
            Lesen(a);
            return;
        }
        if (geladenMit != a.stand->nummer) {
            // Loaded with other parameters: it ends that work before it starts again, never twice.
            if (geladenMit != 0 && entladen)
                entladen();
            if (laden)
                laden(a.stand->bediener.constData(), a.stand->programm.constData(), a.stand->verzeichnis.constData(),
                      a.stand->datenbank.constData());
            geladenMit = a.stand->nummer;
            // A job without steps comes from Load, and the errors read here are those of
            // Berech_Laden itself. If nothing had to be loaded, such a job ends without an error.
            if (a.schritte.empty()) {
                Lesen(a);
                return;
            }
        }
        for (const TSchritt &schritt : a.schritte) {
            schritt(a.einstiege);
            // Read after each step, before the next one can replace the error; stopping here keeps
            // Tagesbeginn from reading a day start when selecting the day model failed.
            Lesen(a);
            if (!a.fehler.isEmpty())
                return;
        }
    }

    // The library's errors of the call just made: read on the worker, before any other call.
    static void Lesen(TAuftrag &a)
    {
        const auto getFehler = a.einstiege.get<TBerech_GetFehler>(epGetFehler);
        const auto getFehlerArt = a.einstiege.get<TBerech_GetFehlerArt>(epGetFehlerArt);
        a.fehler.clear();
        if (getFehler) {
            a.fehler = TextToLines(fromCText(getFehler()));
            a.fehler.removeIf([](const QString &line) { return line.trimmed().isEmpty(); });
        }
        const bool fehler = !a.fehler.isEmpty();
        switch (getFehlerArt ? getFehlerArt() : 0) {
        // Kind 0 with an error text becomes OhneAngabe, so a caller that checks the kind alone
        // still notices the error. A number outside 0 to 3 gives OhneAngabe even without a text.
        case 0: a.art = fehler ? TBerechFehlerArt::OhneAngabe : TBerechFehlerArt::Keiner; break;
        case 1: a.art = TBerechFehlerArt::Abgelehnt; break;
        case 2: a.art = TBerechFehlerArt::NichtDurchgekommen; break;
        case 3: a.art = TBerechFehlerArt::Unbekannt; break;
        default: a.art = TBerechFehlerArt::OhneAngabe; break;
        }
    }
};

// Remembers the creating thread as the one that may show the load message, so the object has to be
// created on the window's thread.
TZTBerechnung::TZTBerechnung() : m_eigner(std::this_thread::get_id()) {}

TZTBerechnung::~TZTBerechnung()
{
    Unload();
    if (!m_arbeiter)
        return;
    bool hung;
    {
        std::lock_guard<std::mutex> lock(m_arbeiter->mutex);
        m_arbeiter->quit = true;
        // A job still running or waiting, such as a Berech_Entladen that missed its deadline,
        // would make a join wait as long as the call does.
        hung = m_arbeiter->busy || !m_arbeiter->warteschlange.empty();
        m_arbeiter->changed.notify_all();
    }
    // A call that never returns must not keep the program from ending.
    if (hung)
        m_arbeiter->thread.detach();
    else
        m_arbeiter->thread.join();
}

// Nested limits work because the replaced one is remembered: 5000 outside and 1000 inside gives
// 1000, then 5000 again. Construct and destroy it on the same thread, since both look up the entry
// by the current thread's id.
TZTBerechnung::Frist::Frist(TZTBerechnung &berechnung, int ms) : m_berechnung(berechnung)
{
    std::lock_guard<std::mutex> lock(berechnung.m_fadenMutex);
    std::optional<int> &frist = berechnung.m_faeden[std::this_thread::get_id()].fristMs;
    m_vorher = frist;
    frist = ms;
}

TZTBerechnung::Frist::~Frist()
{
    std::lock_guard<std::mutex> lock(m_berechnung.m_fadenMutex);
    m_berechnung.m_faeden[std::this_thread::get_id()].fristMs = m_vorher;
}

// A limit of 0 set through Frist counts as set and makes runJob wait without end; an absent one
// falls back to m_deadlineMs.
int TZTBerechnung::fristMs() const
{
    std::lock_guard<std::mutex> lock(m_fadenMutex);
    const auto it = m_faeden.find(std::this_thread::get_id());
    return it != m_faeden.end() && it->second.fristMs ? *it->second.fristMs : m_deadlineMs.load();
}

// Stores the outcome under the calling thread's id, so one thread's call does not overwrite errors
// another has yet to read.
void TZTBerechnung::setErgebnis(const QStringList &fehler, TBerechFehlerArt art)
{
    std::lock_guard<std::mutex> lock(m_fadenMutex);
    const auto id = std::this_thread::get_id();
    auto it = m_faeden.find(id);
    if (it == m_faeden.end()) {
        if (fehler.isEmpty() && art == TBerechFehlerArt::Keiner)
            return;  // threads that come and go leave nothing behind
        it = m_faeden.emplace(id, TFaden{}).first;
    }
    it->second.fehler = fehler;
    it->second.art = art;
    // The entry stays while a Frist is active, as it also holds that limit.
    if (fehler.isEmpty() && art == TBerechFehlerArt::Keiner && !it->second.fristMs)
        m_faeden.erase(it);
}

QStringList TZTBerechnung::LastErrors() const
{
    std::lock_guard<std::mutex> lock(m_fadenMutex);
    const auto it = m_faeden.find(std::this_thread::get_id());
    return it == m_faeden.end() ? QStringList() : it->second.fehler;
}

TBerechFehlerArt TZTBerechnung::LastErrorKind() const
{
    std::lock_guard<std::mutex> lock(m_fadenMutex);
    const auto it = m_faeden.find(std::this_thread::get_id());
    return it == m_faeden.end() ? TBerechFehlerArt::Keiner : it->second.art;
}

// Starts the worker at the first job; call_once makes two threads arriving together share one.
std::shared_ptr<TZTBerechnung::TArbeiter> TZTBerechnung::arbeiter()
{
    std::call_once(m_arbeiterEinmal, [this] {
        m_arbeiter = std::make_shared<TArbeiter>();
        m_arbeiter->thread = std::thread(&TArbeiter::Loop, m_arbeiter);
    });
    return m_arbeiter;
}

// True means the job finished in time, even if the library reported an error; a caller that needs
// success also checks LastErrorKind.
bool TZTBerechnung::run(const char *name, const TEinstiege &einstiege, std::vector<TSchritt> schritte)
{
    auto auftrag = std::make_shared<TAuftrag>();
    auftrag->einstiege = einstiege;
    auftrag->schritte = std::move(schritte);
    auto stand = std::make_shared<TLadeStand>();
    {
        // The number and the four texts are copied under one lock, so a concurrent
        // SetLoadParameters cannot pair a new number with old texts.
        std::lock_guard<std::mutex> lock(m_paramMutex);
        stand->nummer = m_paramStand;
        stand->bediener = cText(m_bediener);
        stand->programm = cText(m_programm);
        stand->verzeichnis = cText(m_verzeichnis);
        stand->datenbank = cText(m_datenbank);
    }
    auftrag->stand = std::move(stand);
    return runJob(name, auftrag);
}

bool TZTBerechnung::runJob(const char *name, const std::shared_ptr<TAuftrag> &auftrag)
{
    using Zustand = TAuftrag::Zustand;
    const int frist = fristMs();
    // Measured from before the lock and the queue, so waiting behind other callers' jobs counts
    // against the deadline.
    const auto bis = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(frist, 0));
    const std::shared_ptr<TArbeiter> w = arbeiter();
    std::unique_lock<std::mutex> lock(w->mutex);
    w->warteschlange.push_back(auftrag);
    w->changed.notify_all();
    const auto fertig = [&] { return auftrag->zustand == Zustand::Fertig; };
    if (frist <= 0) {
        w->changed.wait(lock, fertig);
    } else if (!w->changed.wait_until(lock, bis, fertig)) {
        const bool begonnen = auftrag->zustand == Zustand::Laeuft;
        // Not begun yet: the call is never made. Begun: it finishes on the worker, and what comes
        // next waits for it.
        if (!begonnen && auftrag->verwerfbar)
            std::erase(w->warteschlange, auftrag);
        lock.unlock();
        // Rounded up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 1 ms still gives
        // 1 and not 0.
        const int sekunden = (frist + 999) / 1000;
        // A booking that has begun may still be carried out after the caller leaves, so its
        // outcome is Unbekannt; repeating it could book twice.
        const bool buchung = qstrcmp(name, "Berech_SetBuchungen") == 0;
        if (!begonnen)
            setErgebnis({QStringLiteral("%1: die Rechenbibliothek ist seit %2 s mit einem vorigen Aufruf beschäftigt, "
                                        "der Aufruf wurde nicht ausgeführt")
                             .arg(QLatin1String(name))
                             .arg(sekunden)},
                        TBerechFehlerArt::NichtDurchgekommen);
        else if (buchung)
            setErgebnis({QStringLiteral("%1: keine Antwort der Rechenbibliothek innerhalb von %2 s, "
                                        "ob die Buchung ausgeführt wurde, ist unbekannt")
                             .arg(QLatin1String(name))
                             .arg(sekunden)},
                        TBerechFehlerArt::Unbekannt);
        else
            setErgebnis({QStringLiteral("%1: keine Antwort der Rechenbibliothek innerhalb von %2 s")
                             .arg(QLatin1String(name))
                             .arg(sekunden)},
                        TBerechFehlerArt::NichtDurchgekommen);
        return false;
    }
    const QStringList fehler = auftrag->fehler;
    const TBerechFehlerArt art = auftrag->art;
    lock.unlock();
    setErgebnis(fehler, art);
    return true;
}

void TZTBerechnung::SetLoadParameters(const QString &bediener, const QString &programm, const QString &verzeichnis,
                                      const QString &datenbank)
{
    // Takes effect with the next job: the raised number makes the worker end the library's work
    // and load it again. Equal values return early and spare that reload.
    std::lock_guard<std::mutex> lock(m_paramMutex);
    if (bediener == m_bediener && programm == m_programm && verzeichnis == m_verzeichnis && datenbank == m_datenbank)
        return;
    m_bediener = bediener;
    m_programm = programm;
    m_verzeichnis = verzeichnis;
    m_datenbank = datenbank;
    ++m_paramStand;
}

QString TZTBerechnung::parameter(QString TZTBerechnung::*feld) const
{
    std::lock_guard<std::mutex> lock(m_paramMutex);
    return this->*feld;
}

QString TZTBerechnung::Bediener() const { return parameter(&TZTBerechnung::m_bediener); }
QString TZTBerechnung::Programm() const { return parameter(&TZTBerechnung::m_programm); }
QString TZTBerechnung::Verzeichnis() const { return parameter(&TZTBerechnung::m_verzeichnis); }
QString TZTBerechnung::Datenbank() const { return parameter(&TZTBerechnung::m_datenbank); }

void TZTBerechnung::SetProgramDir(const QString &dir)
{
    std::lock_guard<std::mutex> lock(m_ladeMutex);
    m_programDir = dir;
}

QString TZTBerechnung::ProgramDir() const
{
    QString dir;
    {
        std::lock_guard<std::mutex> lock(m_ladeMutex);
        dir = m_programDir;
    }
    return dir.isEmpty() ? QFileInfo(ProgramFilePath()).absolutePath() : dir;
}

// Returns an empty text on success, otherwise the message to show. The caller must hold
// m_ladeMutex, which is why the directory is worked out here: ProgramDir would lock the same mutex
// again.
QString TZTBerechnung::ladeDatei()
{
    // The program directory first, then the package's library directory; a waiting update counts.
    const QString programDir = m_programDir.isEmpty() ? QFileInfo(ProgramFilePath()).absolutePath() : m_programDir;
    const QDir dir(
        FindLibraryDirectory({ZTBerechnungFileName(), ZTBerechnungUpdateName()}, programDir, FileExistsOnDisk).path);
    const QString library = dir.filePath(ZTBerechnungFileName());
    const QString update = dir.filePath(ZTBerechnungUpdateName());
    const QString previous = dir.filePath(ZTBerechnungPreviousName());

    // A new version waits as ".upd": keep the current one as ".alt" and take the new one into
    // use. Whatever fails here is left as it is; the load below tells what is there.
    if (QFileInfo::exists(update)) {
        // QFile::rename does not overwrite, so the target name has to be free before each move. If
        // the library cannot be moved away, the second rename fails too and the old version is
        // loaded.
        if (QFileInfo::exists(previous))
            QFile::remove(previous);
        if (QFileInfo::exists(library))
            QFile::rename(library, previous);
        QFile::rename(update, library);
    }

    if (!QFileInfo::exists(library))
        return QStringLiteral("%1 nicht vorhanden").arg(ZTBerechnungFileName());
    m_library.setFileName(library);
    if (!m_library.load())
        return QStringLiteral("%1 kann nicht geladen werden.\n%2").arg(ZTBerechnungFileName(), m_library.errorString());
    for (int i = 0; i < epCount; ++i)
        m_einstiege.e[i] = m_library.resolve(kEntryNames[i]);
    return {};
}

// Clears the thread's last result and hands out a copy of the entry points, loading the library at
// the first need. Fehlt and GeradeGemeldet both mean no library; with the second, this call has
// just shown the message.
TZTBerechnung::TLaden TZTBerechnung::ensureLoaded(TEinstiege *einstiege, QString *grund)
{
    setErgebnis({}, TBerechFehlerArt::Keiner);
    QString meldung;
    {
        std::lock_guard<std::mutex> lock(m_ladeMutex);
        if (m_loaded) {
            *einstiege = m_einstiege;
            return TLaden::Geladen;
        }
        if (m_loadFailed) {
            // told once per program start; every call would repeat the same message
            if (grund)
                *grund = m_ladeGrund;
            return TLaden::Fehlt;
        }
        meldung = ladeDatei();
        if (meldung.isEmpty()) {
            m_loaded = true;
            *einstiege = m_einstiege;
            return TLaden::Geladen;
        }
        if (grund)
            *grund = meldung;
        // Only the thread the binding belongs to (the window's) may show a message; another tries
        // again at its next call.
        if (std::this_thread::get_id() != m_eigner)
            return TLaden::Fehlt;
        // From here on calls get the kept reason without trying the files again, until Unload
        // clears the mark.
        m_loadFailed = true;
        m_ladeGrund = meldung;
    }
    // Outside the lock: the dialog runs an event loop while other threads go on calling.
    ShowMsg(QStringLiteral("X"), caption(), QStringLiteral("%s"), {meldung});
    return TLaden::GeradeGemeldet;
}

// True means the library is loaded, not that Berech_Laden went well: its errors or a missed
// deadline show in LastErrorKind.
bool TZTBerechnung::Load()
{
    if (m_loaded)
        return true;
    TEinstiege e;
    if (ensureLoaded(&e) != TLaden::Geladen)
        return false;
    run("Berech_Laden", e, {});
    return true;
}

// A later call loads the library again and so takes up an update waiting as ".upd". A remembered
// load failure is cleared even when nothing was loaded, so the next call tries once more.
void TZTBerechnung::Unload()
{
    setErgebnis({}, TBerechFehlerArt::Keiner);
    // Loaded again it may book on another database, whose day models are not these.
    ForgetTagesbeginne();
    auto auftrag = std::make_shared<TAuftrag>();
    {
        std::lock_guard<std::mutex> lock(m_ladeMutex);
        m_loadFailed = false;
        m_ladeGrund.clear();
        if (!m_loaded)
            return;
        auftrag->einstiege = m_einstiege;
        m_einstiege = {};
        m_loaded = false;
    }
    // Queued behind every call made before, and never dropped: what is loaded again later must
    // find the library's work ended.
    auftrag->verwerfbar = false;
    const bool ended = runJob("Berech_Entladen", auftrag);
    // A call that never returned still runs in the library's code: it stays mapped.
    std::lock_guard<std::mutex> lock(m_ladeMutex);
    // m_ladeMutex was free during the wait, so another thread may have loaded the library again;
    // then it must stay.
    if (ended && !m_loaded)
        m_library.unload();
}

bool TZTBerechnung::HasEntryPoint(const char *name) const
{
    std::lock_guard<std::mutex> lock(m_ladeMutex);
    for (int i = 0; i < epCount; ++i)
        if (qstrcmp(kEntryNames[i], name) == 0)
            return m_einstiege.e[i] != nullptr;
    return false;
}

// Selects the day model inside the library for a later Berech_GetTM_Tagesbeginn. Another thread's
// selection can come in between; Tagesbeginn does both in one job.
void TZTBerechnung::Berech_SetTages_Arbeitsplan(qint32 personalnr, TDateTime tag)
{
    TEinstiege e;
    if (ensureLoaded(&e) != TLaden::Geladen)
        return;
    if (auto f = e.get<TBerech_SetTages_Arbeitsplan>(epSetTagesArbeitsplan))
        run("Berech_SetTages_Arbeitsplan", e, {[=](const TEinstiege &) { f(personalnr, tag.value); }});
}

TDateTime TZTBerechnung::Berech_GetTM_Tagesbeginn()
{
    TEinstiege e;
    if (ensureLoaded(&e) != TLaden::Geladen)
        return TDateTime();
    auto f = e.get<TBerech_GetTM_Tagesbeginn>(epGetTmTagesbeginn);
    if (!f)
        return TDateTime();
    // Shared with the step, because a call that outlasts the deadline writes its result after this
    // method has returned.
    auto result = std::make_shared<double>(0.0);
    return run("Berech_GetTM_Tagesbeginn", e, {[=](const TEinstiege &) { *result = f(); }}) ? TDateTime(*result)
                                                                                           : TDateTime();
}

// Answers from the kept day starts if it can, else asks the library and keeps the answer. Failures
// give nullopt and are not kept, so the next call asks again.
std::optional<TDateTime> TZTBerechnung::Tagesbeginn(qint32 personalnr, TDateTime tag)
{
    if (const std::optional<TDateTime> kept = KeptTagesbeginn(personalnr, tag)) {
        // A kept answer makes no job, so an older error of this thread has to be cleared here.
        setErgebnis({}, TBerechFehlerArt::Keiner);
        return kept;
    }
    TEinstiege e;
    if (ensureLoaded(&e) != TLaden::Geladen)
        return std::nullopt;
    const auto waehlen = e.get<TBerech_SetTages_Arbeitsplan>(epSetTagesArbeitsplan);
    const auto lesen = e.get<TBerech_GetTM_Tagesbeginn>(epGetTmTagesbeginn);
    if (!waehlen || !lesen)
        return std::nullopt;
    auto result = std::make_shared<double>(0.0);
    const double datum = DateOf(tag).value;
    // One job: no other thread's call comes between selecting the day model and reading it.
    if (!run("Berech_GetTM_Tagesbeginn", e,
             {[=](const TEinstiege &) { waehlen(personalnr, datum); },
              [=](const TEinstiege &) { *result = lesen(); }}) ||
        LastErrorKind() != TBerechFehlerArt::Keiner)
        return std::nullopt;
    // Takes the day from tag and just the time from the library: tag 45000.6 with an answer of
    // 0.25 gives 45000.25, six in the morning of that day.
    const TDateTime beginn(DateOf(tag).value + TimeOf(TDateTime(*result)).value);
    KeepTagesbeginn(personalnr, tag, beginn);
    return beginn;
}

void TZTBerechnung::KeepTagesbeginn(qint32 personalnr, TDateTime tag, TDateTime beginn)
{
    std::lock_guard<std::mutex> lock(m_tagesbeginnMutex);
    m_tagesbeginne[{personalnr, tagNr(tag)}] = DateOf(tag).value + TimeOf(beginn).value;
}

std::optional<TDateTime> TZTBerechnung::KeptTagesbeginn(qint32 personalnr, TDateTime tag) const
{
    std::lock_guard<std::mutex> lock(m_tagesbeginnMutex);
    const auto it = m_tagesbeginne.find({personalnr, tagNr(tag)});
    if (it == m_tagesbeginne.end())
        return std::nullopt;
    return TDateTime(it->second);
}

QList<TTagesbeginn> TZTBerechnung::KeptTagesbeginne() const
{
    std::lock_guard<std::mutex> lock(m_tagesbeginnMutex);
    QList<TTagesbeginn> list;
    for (const auto &[key, beginn] : m_tagesbeginne)
        list.append({key.first, TDateTime(double(key.second)), TDateTime(beginn)});
    return list;
}

void TZTBerechnung::ForgetTagesbeginne()
{
    std::lock_guard<std::mutex> lock(m_tagesbeginnMutex);
    m_tagesbeginne.clear();
}

// Throws when the booking could not be handed over. Once it is queued, a refusal or a missed
// deadline is not thrown but shows in LastErrorKind, which the caller must check; Unbekannt means
// the booking may have been made.
void TZTBerechnung::Berech_SetBuchungen(const QString &buchungen)
{
    // The caller must never carry on as if a booking had been made that was not handed over.
    TEinstiege e;
    QString grund;
    switch (ensureLoaded(&e, &grund)) {
    case TLaden::GeradeGemeldet: Abort();  // the load message just told why
    case TLaden::Fehlt:
        throw EStechError(QStringLiteral("Die Buchung wurde nicht ausgeführt: %1").arg(grund));
    case TLaden::Geladen: break;
    }
    auto f = e.get<TBerech_SetBuchungen>(epSetBuchungen);
    if (!f)
        throw EStechError(QStringLiteral("Die Buchung wurde nicht ausgeführt: %1 kennt Berech_SetBuchungen nicht.")
                              .arg(ZTBerechnungFileName()));
    // The step holds its own copy of the byte array, so the library's pointer stays valid even if
    // the caller has left.
    const QByteArray text = cText(buchungen);
    run("Berech_SetBuchungen", e, {[=](const TEinstiege &) { f(text.constData()); }});
}

// Empty when the library or the entry is missing, the deadline passed or the library returned no
// text; LastErrorKind tells a missed deadline apart.
QString TZTBerechnung::Berech_PersonalSalden(qint32 personalnr, const QString &text)
{
    TEinstiege e;
    if (ensureLoaded(&e) != TLaden::Geladen)
        return {};
    auto f = e.get<TBerech_PersonalSalden>(epPersonalSalden);
    if (!f)
        return {};
    const QByteArray in = cText(text);
    auto result = std::make_shared<QString>();
    // The library's text is read on the worker: it is valid only until the library's next call.
    if (!run("Berech_PersonalSalden", e, {[=](const TEinstiege &) {
                 char *salden = nullptr;
                 f(in.constData(), personalnr, &salden);
                 *result = fromCText(salden);
             }}))
        return {};
    return *result;
}

// Goes without ensureLoaded: if the library is not loaded there is no load and no message, just 0.
// A missed deadline gives 0 as well.
int TZTBerechnung::Berech_AddTableStack(const QString &ereignis)
{
    setErgebnis({}, TBerechFehlerArt::Keiner);
    TEinstiege e;
    {
        std::lock_guard<std::mutex> lock(m_ladeMutex);
        if (!m_loaded)
            return 0;
        e = m_einstiege;
    }
    auto f = e.get<TBerech_AddTableStack>(epAddTableStack);
    if (!f)
        return 0;
    const QByteArray name = cText(ereignis);
    auto result = std::make_shared<int>(0);
    return run("Berech_AddTableStack", e, {[=](const TEinstiege &) { *result = f(name.constData()); }}) ? *result : 0;
}
