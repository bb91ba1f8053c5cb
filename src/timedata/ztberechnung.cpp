/*
 * Binds a calculation library at run time and calls it on a worker thread, so that a call which
 * hangs cannot block the caller beyond the deadline. A typical wrapper makes sure that the library
 * is loaded, fetches its entry point and passes a job to run, which waits and then stores the
 * errors in m_lastErrors and m_lastKind. A job may outlive both the wait and this object, so it
 * works on copies and shared results, never on members. Changed load parameters take effect with
 * the next call that goes through ensureLoaded.
 */
#include "ztberechnung.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// A null pointer from the library becomes an empty text.
QString fromCText(const char *text) { return text ? FromWin1252(QByteArray(text)) : QString(); }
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

// The position is the link to the ep constants: Load resolves name i into m_entries[i], so the
// order here must match theirs.
const char *const TZTBerechnung::kEntryNames[epCount] = {
    "Berech_Laden",          "Berech_SetTages_Arbeitsplan", "Berech_GetTM_Tagesbeginn", "Berech_SetBuchungen",
    "Berech_PersonalSalden", "Berech_AddTableStack",        "Berech_Entladen",          "Berech_GetFehler", "Berech_GetFehlerArt",
    "Berech_GetAusweise",    "Berech_ServiceTable",         "Berech_AddBuchung",        "Berech_GetAPHintInfo",
    "Berech_GetDBVersion",
};

// The one thread every library call runs on. Shared with the jobs: a call that outlives its
// deadline, or the binding, finishes on it without touching the binding.
struct TZTBerechnung::TArbeiter {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> job;
    bool busy = false;
    bool quit = false;
    quint64 started = 0;
    quint64 finished = 0;
    std::thread thread;

    // The pointer is taken by value, so the thread keeps its own share of the state and can go on
    // after being detached from a destroyed binding.
    static void Loop(std::shared_ptr<TArbeiter> self)
    {
        std::unique_lock<std::mutex> lock(self->mutex);
        for (;;) {
            // A waiting job goes before quit: the loop ends only once there is nothing left to
            // run.
            self->changed.wait(lock, [&] { return self->quit || self->job; });
            if (!self->job)
                return;
            std::function<void()> job = std::move(self->job);
            // A moved-from function has no defined content, and the wait condition tests this one,
            // so it is emptied explicitly.
            self->job = nullptr;
            // The job runs without the mutex. If it were held, the waiting caller could not get it
            // back at the deadline, and run could not see that the worker is busy.
            lock.unlock();
            job();
            lock.lock();
            ++self->finished;
            self->busy = false;
            self->changed.notify_all();
        }
    }
};

TZTBerechnung::TZTBerechnung() = default;

TZTBerechnung::~TZTBerechnung()
{
    // Unload still needs the worker for its last call, so it comes before quit is set.
    Unload();
    if (!m_arbeiter)
        return;
    bool hung;
    {
        std::lock_guard<std::mutex> lock(m_arbeiter->mutex);
        m_arbeiter->quit = true;
        hung = m_arbeiter->busy;
        m_arbeiter->changed.notify_all();
    }
    // A call that never returns must not keep the program from ending.
    if (hung)
        m_arbeiter->thread.detach();
    else
        m_arbeiter->thread.join();
}

// Returns true when the call has come back in time, which says nothing about its success: that is
// in m_lastErrors and m_lastKind. The call must capture its texts and results by value or through
// shared pointers, because after a timeout it goes on running when the caller's locals are gone.
bool TZTBerechnung::run(const char *name, std::function<void()> call)
{
    if (!m_arbeiter) {
        m_arbeiter = std::make_shared<TArbeiter>();
        m_arbeiter->thread = std::thread(&TArbeiter::Loop, m_arbeiter);
    }
    struct TErgebnis {
        QStringList fehler;
        TBerechFehlerArt art = TBerechFehlerArt::Keiner;
    };
    auto ergebnis = std::make_shared<TErgebnis>();
    // Fetched here, on the calling thread, so that the job need not touch m_entries, which Unload
    // clears.
    const auto getFehler = entry<TBerech_GetFehler>(epGetFehler);
    const auto getFehlerArt = entry<TBerech_GetFehlerArt>(epGetFehlerArt);
    const auto job = [call = std::move(call), ergebnis, getFehler, getFehlerArt] {
        call();
        if (getFehler) {
            // The errors are read in the same job as the call, so no other library call can come
            // between them.
            ergebnis->fehler = TextToLines(fromCText(getFehler()));
            ergebnis->fehler.removeIf([](const QString &line) { return line.trimmed().isEmpty(); });
        }
        const bool fehler = !ergebnis->fehler.isEmpty();
        // A library without the kind function counts as 0. Then the lines decide: with error text
        // the kind is OhneAngabe, without it Keiner.
        switch (getFehlerArt ? getFehlerArt() : 0) {
        case 0: ergebnis->art = fehler ? TBerechFehlerArt::OhneAngabe : TBerechFehlerArt::Keiner; break;
        case 1: ergebnis->art = TBerechFehlerArt::Abgelehnt; break;
        case 2: ergebnis->art = TBerechFehlerArt::NichtDurchgekommen; break;
        case 3: ergebnis->art = TBerechFehlerArt::Unbekannt; break;
        default: ergebnis->art = TBerechFehlerArt::OhneAngabe; break;
        }
    };
    std::unique_lock<std::mutex> lock(m_arbeiter->mutex);
    // A call is refused, not queued, while an earlier one that missed its deadline is still
    // running; the new job was never handed over.
    if (m_arbeiter->busy) {
        m_lastErrors = {QStringLiteral("%1: die Rechenbibliothek antwortet noch nicht auf den vorigen Aufruf").arg(
            QLatin1String(name))};
        m_lastKind = TBerechFehlerArt::NichtDurchgekommen;
        return false;
    }
    m_arbeiter->busy = true;
    m_arbeiter->job = job;
    // Calls are numbered and run one at a time, so the third one is done once finished reaches 3.
    // Waking up alone proves nothing, as the same condition variable also announces new jobs.
    const quint64 id = ++m_arbeiter->started;
    m_arbeiter->changed.notify_all();
    const auto done = [&] { return m_arbeiter->finished >= id; };
    // A deadline of 0 or less waits without limit.
    if (m_deadlineMs <= 0)
        m_arbeiter->changed.wait(lock, done);
    else if (!m_arbeiter->changed.wait_for(lock, std::chrono::milliseconds(m_deadlineMs), done)) {
        // The seconds in the message are rounded up: 1500 ms is told as 2 s. The job keeps
        // running, and busy stays set until it returns.
        m_lastErrors = {QStringLiteral("%1: keine Antwort der Rechenbibliothek innerhalb von %2 s, "
                                       "ob die Buchung ausgeführt wurde, ist unbekannt")
                            .arg(QLatin1String(name))
                            .arg((m_deadlineMs + 999) / 1000)};
        m_lastKind = TBerechFehlerArt::Unbekannt;
        return false;
    }
    m_lastErrors = ergebnis->fehler;
    m_lastKind = ergebnis->art;
    return true;
}

void TZTBerechnung::SetLoadParameters(const QString &bediener, const QString &programm, const QString &verzeichnis,
                                      const QString &datenbank)
{
    // Compared before the members are overwritten. A loaded library is only marked here;
    // ensureLoaded passes the new parameters on before the next call.
    if (m_loaded && (bediener != m_bediener || programm != m_programm || verzeichnis != m_verzeichnis ||
                     datenbank != m_datenbank))
        m_reload = true;
    m_bediener = bediener;
    m_programm = programm;
    m_verzeichnis = verzeichnis;
    m_datenbank = datenbank;
}

QString TZTBerechnung::ProgramDir() const
{
    if (!m_programDir.isEmpty())
        return m_programDir;
    return QFileInfo(ProgramFilePath()).absolutePath();
}

bool TZTBerechnung::Load()
{
    if (m_loaded)
        return true;
    if (m_loadFailed)
        return false;  // told once per program start; every call would repeat the same message
    // Set in advance so that every failing return below leaves it standing; success clears it, and
    // so does Unload, which allows a new attempt.
    m_loadFailed = true;
    // The program directory first, then the package's library directory; a waiting update counts.
    const QDir dir(FindLibraryDirectory({ZTBerechnungFileName(), ZTBerechnungUpdateName()}, ProgramDir(),
                                        FileExistsOnDisk)
                       .path);
    const QString library = dir.filePath(ZTBerechnungFileName());
    const QString update = dir.filePath(ZTBerechnungUpdateName());
    const QString previous = dir.filePath(ZTBerechnungPreviousName());

    // A new version waits as ".upd": keep the current one as ".alt" and take the new one into
    // use. Whatever fails here is left as it is; the load below tells what is there.
    if (QFileInfo::exists(update)) {
        // QFile::rename does not overwrite an existing file, so the old ".alt" has to go before
        // the current library can take its name, and that in turn before the update can move in.
        if (QFileInfo::exists(previous))
            QFile::remove(previous);
        if (QFileInfo::exists(library))
            QFile::rename(library, previous);
        QFile::rename(update, library);
    }

    if (!QFileInfo::exists(library)) {
        ShowMsg(QStringLiteral("X"), caption(), QStringLiteral("%s nicht vorhanden"), {ZTBerechnungFileName()});
        return false;
    }
    m_library.setFileName(library);
    if (!m_library.load()) {
        ShowMsg(QStringLiteral("X"), caption(), QStringLiteral("%s kann nicht geladen werden.\n%s"),
                {ZTBerechnungFileName(), m_library.errorString()});
        return false;
    }
    // A name that the library does not export leaves a null entry; the wrappers test for it, so an
    // older library can still be used in part.
    for (int i = 0; i < epCount; ++i)
        m_entries[i] = m_library.resolve(kEntryNames[i]);
    m_loaded = true;
    m_loadFailed = false;
    laden();
    return true;
}

void TZTBerechnung::laden()
{
    m_reload = false;
    if (auto f = entry<TBerech_Laden>(epLaden)) {
        // The job captures these byte arrays by value, which keeps the pointers valid even if the
        // call outlasts the deadline.
        const QByteArray bediener = cText(m_bediener), programm = cText(m_programm),
                         verzeichnis = cText(m_verzeichnis), datenbank = cText(m_datenbank);
        run("Berech_Laden", [=] {
            f(bediener.constData(), programm.constData(), verzeichnis.constData(), datenbank.constData());
        });
    }
}

void TZTBerechnung::Unload()
{
    m_loadFailed = false;
    m_reload = false;
    m_lastErrors.clear();
    m_lastKind = TBerechFehlerArt::Keiner;
    if (!m_loaded)
        return;
    bool ended = true;
    // Without this entry point there is nothing to wait for, and ended stays true. If run refuses
    // or times out, it turns false and the library is not unmapped.
    if (auto entladen = entry<TBerech_Entladen>(epEntladen))
        ended = run("Berech_Entladen", [=] { entladen(); });
    // Cleared only after the last call, because run itself still looks up the error functions in
    // this table.
    for (QFunctionPointer &e : m_entries)
        e = nullptr;
    m_loaded = false;
    m_loadFailed = false;
    // A call that never returned still runs in the library's code: it stays mapped.
    if (ended)
        m_library.unload();
}

bool TZTBerechnung::ensureLoaded()
{
    // The previous result is dropped first, so errors found after a wrapper returns do not stem
    // from an earlier call.
    m_lastErrors.clear();
    m_lastKind = TBerechFehlerArt::Keiner;
    if (m_loaded && m_reload)
        laden();
    return m_loaded || Load();
}

bool TZTBerechnung::HasEntryPoint(const char *name) const
{
    // Looks without loading, so the answer is false for each name until Load has filled the table.
    for (int i = 0; i < epCount; ++i)
        if (qstrcmp(kEntryNames[i], name) == 0)
            return m_entries[i] != nullptr;
    return false;
}

void TZTBerechnung::Berech_SetTages_Arbeitsplan(qint32 personalnr, TDateTime tag)
{
    if (!ensureLoaded())
        return;
    if (auto f = entry<TBerech_SetTages_Arbeitsplan>(epSetTagesArbeitsplan))
        run("Berech_SetTages_Arbeitsplan", [=] { f(personalnr, tag.value); });
}

TDateTime TZTBerechnung::Berech_GetTM_Tagesbeginn()
{
    if (!ensureLoaded())
        return TDateTime();
    auto f = entry<TBerech_GetTM_Tagesbeginn>(epGetTmTagesbeginn);
    if (!f)
        return TDateTime();
    // Shared with the job, which may still write here after a timeout; in that case the caller
    // gets the empty date instead.
    auto result = std::make_shared<double>(0.0);
    return run("Berech_GetTM_Tagesbeginn", [=] { *result = f(); }) ? TDateTime(*result) : TDateTime();
}

void TZTBerechnung::Berech_SetBuchungen(const QString &buchungen)
{
    // The caller must never carry on as if a booking had been made that was not handed over.
    const bool reported = !m_loaded && !m_loadFailed;
    if (!ensureLoaded()) {
        // The flag was taken before ensureLoaded, since Load changes m_loadFailed. On the first
        // failure the user has just seen a message and a silent abort is enough; later attempts
        // fail without one, so the exception has to carry the reason.
        if (reported)
            Abort();  // the load message just told why
        throw EStechError(QStringLiteral("Die Buchung wurde nicht ausgeführt: %1 kann nicht geladen werden.")
                              .arg(ZTBerechnungFileName()));
    }
    auto f = entry<TBerech_SetBuchungen>(epSetBuchungen);
    if (!f)
        throw EStechError(QStringLiteral("Die Buchung wurde nicht ausgeführt: %1 kennt Berech_SetBuchungen nicht.")
                              .arg(ZTBerechnungFileName()));
    const QByteArray text = cText(buchungen);
    // A refused or timed-out call throws nothing here; the outcome is left in m_lastKind and
    // m_lastErrors, where Unbekannt means that the booking may or may not have been made.
    run("Berech_SetBuchungen", [=] { f(text.constData()); });
}

QString TZTBerechnung::Berech_PersonalSalden(qint32 personalnr, const QString &text)
{
    if (!ensureLoaded())
        return {};
    auto f = entry<TBerech_PersonalSalden>(epPersonalSalden);
    if (!f)
        return {};
    const QByteArray in = cText(text);
    auto result = std::make_shared<QString>();
    // The library's text is read on the worker: it is valid only until the library's next call.
    if (!run("Berech_PersonalSalden", [=] {
            // Starts as null, so a library that sets nothing yields an empty text.
            char *salden = nullptr;
            f(in.constData(), personalnr, &salden);
            *result = fromCText(salden);
        }))
        return {};
    return *result;
}

int TZTBerechnung::Berech_AddTableStack(const QString &ereignis)
{
    // Does not load the library for this. The 0 returned here also stands for a missing entry
    // point and for a call that did not come back in time.
    if (!m_loaded)
        return 0;
    auto f = entry<TBerech_AddTableStack>(epAddTableStack);
    if (!f)
        return 0;
    const QByteArray name = cText(ereignis);
    auto result = std::make_shared<int>(0);
    return run("Berech_AddTableStack", [=] { *result = f(name.constData()); }) ? *result : 0;
}
