// The C entry points of the calculation library. No exception leaves them: what goes wrong is
// kept for Berech_GetFehler.
#include <QByteArray>
#include <memory>
#include <type_traits>

#include "berechnung.h"
#include "dataaccess/fberror.h"
#include "foundation/win1252.h"
#include "timedata/ztberechnung_api.h"

#if defined(_WIN32)
#define ZTB_EXPORT extern "C" __declspec(dllexport)
#else
#define ZTB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
// Never destroyed: at process end the client library may be gone before our destructors run;
// Berech_Entladen is the orderly way out.
TBerechnung &berechnung()
{
    static TBerechnung *instance = new TBerechnung;
    return *instance;
}

QByteArray g_salden;  // handed out by Berech_PersonalSalden until the next call
QByteArray g_fehler;  // handed out by Berech_GetFehler until the next call

QString text(const char *s) { return s ? FromWin1252(QByteArray(s)) : QString(); }

template <class F>
void aufruf(const char *name, F &&f)
{
    TBerechnung &b = berechnung();
    b.NeuerAufruf();
    try {
        f(b);
    } catch (const EBuchungsFehler &e) {
        b.Fehler(QLatin1String(name) + QStringLiteral(": ") + e.Text(), TBerechnung::kAbgelehnt);
    } catch (const EFBError &e) {
        b.FehlerBeachten(e);
        b.Fehler(QLatin1String(name) + QStringLiteral(": ") + e.Message(), TBerechnung::FehlerArtVon(e));
    } catch (const std::exception &e) {
        // Not a check of the command: nothing was committed, it may be sent again.
        b.Fehler(QLatin1String(name) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()), TBerechnung::kNichtDurchgekommen);
    } catch (...) {
        b.Fehler(QLatin1String(name) + QStringLiteral(": unbekannter Fehler"), TBerechnung::kNichtDurchgekommen);
    }
}
} // namespace

ZTB_EXPORT void ZTB_CDECL Berech_Laden(const char *bediener, const char *programm, const char *verzeichnis,
                                       const char *datenbank)
{
    aufruf("Berech_Laden", [&](TBerechnung &b) { b.Laden(text(bediener), text(programm), text(verzeichnis), text(datenbank)); });
}

ZTB_EXPORT void ZTB_STDCALL Berech_SetTages_Arbeitsplan(int32_t personalnr, double tag)
{
    aufruf("Berech_SetTages_Arbeitsplan", [&](TBerechnung &b) { b.SetTagesArbeitsplan(personalnr, TDateTime(tag)); });
}

ZTB_EXPORT double ZTB_STDCALL Berech_GetTM_Tagesbeginn(void)
{
    double result = 0;
    aufruf("Berech_GetTM_Tagesbeginn", [&](TBerechnung &b) { result = b.Tagesbeginn(); });
    return result;
}

ZTB_EXPORT void ZTB_STDCALL Berech_SetBuchungen(const char *buchungen)
{
    aufruf("Berech_SetBuchungen", [&](TBerechnung &b) { b.SetBuchungen(text(buchungen)); });
}

ZTB_EXPORT void ZTB_STDCALL Berech_PersonalSalden(const char *, int32_t personalnr, char **salden)
{
    g_salden.clear();
    aufruf("Berech_PersonalSalden", [&](TBerechnung &b) { g_salden = ToWin1252(b.PersonalSalden(personalnr)); });
    if (salden)
        *salden = g_salden.data();  // never null: an empty text at worst
}

ZTB_EXPORT int32_t ZTB_STDCALL Berech_AddTableStack(const char *ereignis)
{
    aufruf("Berech_AddTableStack", [&](TBerechnung &b) { b.AddTableStack(text(ereignis)); });
    return 0;
}

ZTB_EXPORT void ZTB_STDCALL Berech_Entladen(void)
{
    aufruf("Berech_Entladen", [&](TBerechnung &b) { b.Entladen(); });
}

ZTB_EXPORT const char *ZTB_STDCALL Berech_GetFehler(void)
{
    const QStringList &fehler = berechnung().FehlerListe();
    g_fehler = fehler.isEmpty() ? QByteArray() : ToWin1252(fehler.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    return g_fehler.constData();
}

ZTB_EXPORT int32_t ZTB_STDCALL Berech_GetFehlerArt(void) { return berechnung().FehlerArt(); }

// Entry points of the installation's library that this terminal resolves but never calls.
ZTB_EXPORT int32_t ZTB_STDCALL Berech_GetAusweise(void) { return 0; }
ZTB_EXPORT int32_t ZTB_STDCALL Berech_ServiceTable(void) { return 0; }
ZTB_EXPORT int32_t ZTB_STDCALL Berech_AddBuchung(void) { return 0; }
ZTB_EXPORT int32_t ZTB_STDCALL Berech_GetAPHintInfo(void) { return 0; }
ZTB_EXPORT int32_t ZTB_STDCALL Berech_GetDBVersion(void) { return 0; }

// The binding and the library agree on every signature.
static_assert(std::is_same_v<decltype(&Berech_Laden), TBerech_Laden>);
static_assert(std::is_same_v<decltype(&Berech_SetTages_Arbeitsplan), TBerech_SetTages_Arbeitsplan>);
static_assert(std::is_same_v<decltype(&Berech_GetTM_Tagesbeginn), TBerech_GetTM_Tagesbeginn>);
static_assert(std::is_same_v<decltype(&Berech_SetBuchungen), TBerech_SetBuchungen>);
static_assert(std::is_same_v<decltype(&Berech_PersonalSalden), TBerech_PersonalSalden>);
static_assert(std::is_same_v<decltype(&Berech_AddTableStack), TBerech_AddTableStack>);
static_assert(std::is_same_v<decltype(&Berech_Entladen), TBerech_Entladen>);
static_assert(std::is_same_v<decltype(&Berech_GetFehler), TBerech_GetFehler>);
static_assert(std::is_same_v<decltype(&Berech_GetFehlerArt), TBerech_GetFehlerArt>);
