#include "ztberechnung.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

const char *const TZTBerechnung::kEntryNames[epCount] = {
    "Berech_Laden",          "Berech_SetTages_Arbeitsplan", "Berech_GetTM_Tagesbeginn", "Berech_SetBuchungen",
    "Berech_PersonalSalden", "Berech_AddTableStack",        "Berech_Entladen",          "Berech_GetFehler", "Berech_GetFehlerArt",
    "Berech_GetAusweise",    "Berech_ServiceTable",         "Berech_AddBuchung",        "Berech_GetAPHintInfo",
    "Berech_GetDBVersion",
};

TZTBerechnung ZTBerechnung;

TZTBerechnung::TZTBerechnung() = default;

TZTBerechnung::~TZTBerechnung() { Unload(); }

void TZTBerechnung::SetLoadParameters(const QString &bediener, const QString &programm, const QString &verzeichnis,
                                      const QString &datenbank)
{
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
    for (int i = 0; i < epCount; ++i)
        m_entries[i] = m_library.resolve(kEntryNames[i]);
    m_loaded = true;
    m_loadFailed = false;

    if (auto laden = entry<TBerech_Laden>(epLaden)) {
        const QByteArray bediener = cText(m_bediener), programm = cText(m_programm),
                         verzeichnis = cText(m_verzeichnis), datenbank = cText(m_datenbank);
        laden(bediener.constData(), programm.constData(), verzeichnis.constData(), datenbank.constData());
    }
    return true;
}

void TZTBerechnung::Unload()
{
    m_loadFailed = false;
    if (!m_loaded)
        return;
    if (auto entladen = entry<TBerech_Entladen>(epEntladen))
        entladen();
    for (QFunctionPointer &e : m_entries)
        e = nullptr;
    m_loaded = false;
    m_loadFailed = false;
    m_library.unload();
}

bool TZTBerechnung::ensureLoaded() { return m_loaded || Load(); }

bool TZTBerechnung::HasEntryPoint(const char *name) const
{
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
        f(personalnr, tag.value);
}

TDateTime TZTBerechnung::Berech_GetTM_Tagesbeginn()
{
    if (!ensureLoaded())
        return TDateTime();
    auto f = entry<TBerech_GetTM_Tagesbeginn>(epGetTmTagesbeginn);
    return f ? TDateTime(f()) : TDateTime();
}

void TZTBerechnung::Berech_SetBuchungen(const QString &buchungen)
{
    // The caller must never carry on as if a booking had been made that was not handed over.
    const bool reported = !m_loaded && !m_loadFailed;
    if (!ensureLoaded()) {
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
    f(text.constData());
}

QString TZTBerechnung::Berech_PersonalSalden(qint32 personalnr, const QString &text)
{
    if (!ensureLoaded())
        return {};
    auto f = entry<TBerech_PersonalSalden>(epPersonalSalden);
    if (!f)
        return {};
    const QByteArray in = cText(text);
    char *result = nullptr;
    f(in.constData(), personalnr, &result);
    return fromCText(result);
}

int TZTBerechnung::Berech_AddTableStack(const QString &ereignis)
{
    if (!m_loaded)
        return 0;
    auto f = entry<TBerech_AddTableStack>(epAddTableStack);
    if (!f)
        return 0;
    const QByteArray name = cText(ereignis);
    return f(name.constData());
}

QStringList TZTBerechnung::LastErrors() const
{
    if (!m_loaded)
        return {};
    auto f = entry<TBerech_GetFehler>(epGetFehler);
    if (!f)
        return {};
    QStringList lines = TextToLines(fromCText(f()));
    lines.removeIf([](const QString &line) { return line.trimmed().isEmpty(); });
    return lines;
}

TBerechFehlerArt TZTBerechnung::LastErrorKind() const
{
    const bool errors = !LastErrors().isEmpty();
    auto f = m_loaded ? entry<TBerech_GetFehlerArt>(epGetFehlerArt) : nullptr;
    if (!f)
        return errors ? TBerechFehlerArt::OhneAngabe : TBerechFehlerArt::Keiner;
    switch (f()) {
    case 0: return errors ? TBerechFehlerArt::OhneAngabe : TBerechFehlerArt::Keiner;
    case 1: return TBerechFehlerArt::Abgelehnt;
    case 2: return TBerechFehlerArt::NichtDurchgekommen;
    case 3: return TBerechFehlerArt::Unbekannt;
    default: return TBerechFehlerArt::OhneAngabe;
    }
}
