// A stand-in calculation library for the binding's tests: it books nothing and records every call
// (one line each, appended to the file named by ZTB_FAKE_LOG), so a test can see what the binding
// handed over. Built several times: complete, and with ZTB_FAKE_MINIMAL only the entry points a
// library must have; with ZTB_FAKE_FEHLERART it also says which kind its errors are, and the
// commands "TYP=Ungewiss|...|Mal=n" and "TYP=Gesperrt|...|Mal=n" fail n times (outcome unknown,
// not through) before they succeed, so a caller's retries can be seen. A Berech_Laden while loaded
// (no Berech_Entladen since the last one) is recorded as "DOPPELT GELADEN".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "timedata/ztberechnung_api.h"

#define ZTB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string g_salden;    // handed out by Berech_PersonalSalden
std::string g_errors;    // errors of the last Berech_SetBuchungen
#ifdef ZTB_FAKE_FEHLERART
int32_t g_art = 0;       // their kind (Berech_GetFehlerArt)
#endif

void record(const std::string &line)
{
    if (const char *file = std::getenv("ZTB_FAKE_LOG")) {
        if (FILE *f = std::fopen(file, "ab")) {
            std::fputs((line + "\n").c_str(), f);
            std::fclose(f);
        }
    }
}
std::string text(const char *s) { return s ? s : "(null)"; }

// Every call starts without errors, as a library reports those of its last call only.
void neuerAufruf()
{
    g_errors.clear();
#ifdef ZTB_FAKE_FEHLERART
    g_art = 0;
#endif
}
} // namespace

// Loads not yet ended by Berech_Entladen: a load on top of another is recorded as such, so a test
// sees a library loaded twice.
static int g_loaded = 0;

ZTB_EXPORT void ZTB_CDECL Berech_Laden(const char *bediener, const char *programm, const char *verzeichnis,
                                       const char *datenbank)
{
    neuerAufruf();
    if (g_loaded++ > 0)
        record("DOPPELT GELADEN");
    record("Laden " + text(bediener) + "|" + text(programm) + "|" + text(verzeichnis) + "|" + text(datenbank));
}

#ifndef ZTB_FAKE_NO_BOOKING
ZTB_EXPORT void ZTB_STDCALL Berech_SetBuchungen(const char *buchungen)
{
    const std::string b = text(buchungen);
    record("SetBuchungen " + b);
    // A command of kind "Fehler" fails, so the error path can be seen.
    g_errors = b.rfind("TYP=Fehler", 0) == 0 ? "Nicht gebucht: " + b + "\r\n" : "";
#ifdef ZTB_FAKE_FEHLERART
    g_art = g_errors.empty() ? 0 : 1;
    static std::map<std::string, int> calls;
    const size_t mal = b.find("|Mal=");
    const int times = mal == std::string::npos ? 0 : std::atoi(b.c_str() + mal + 5);
    const bool unknown = b.rfind("TYP=Ungewiss", 0) == 0, locked = b.rfind("TYP=Gesperrt", 0) == 0;
    if ((unknown || locked) && ++calls[b] <= times) {
        g_errors = std::string(unknown ? "Ob gebucht wurde, ist unbekannt: " : "Sperre: ") + b + "\r\n";
        g_art = unknown ? 3 : 2;
    }
#endif
    // ZTB_FAKE_WARTEN_MS: every booking takes that long, as over a slow line.
    if (const char *ms = std::getenv("ZTB_FAKE_WARTEN_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
    // "TYP=Warten|Sekunden=n" answers late, as a library whose server stopped answering.
    if (b.rfind("TYP=Warten|Sekunden=", 0) == 0)
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(b.c_str() + 20)));
}
#endif

ZTB_EXPORT void ZTB_STDCALL Berech_Entladen(void)
{
    neuerAufruf();
    record("Entladen");
    g_loaded = 0;
}

#ifndef ZTB_FAKE_MINIMAL
static double g_dayStart = 0.0;

ZTB_EXPORT void ZTB_STDCALL Berech_SetTages_Arbeitsplan(int32_t personalnr, double tag)
{
    neuerAufruf();
    char line[80];
    std::snprintf(line, sizeof line, "SetTages_Arbeitsplan %d %.6f", int(personalnr), tag);
    record(line);
    g_dayStart = tag + 4.0 / 24.0;  // every day starts at 04:00 here
}

ZTB_EXPORT double ZTB_STDCALL Berech_GetTM_Tagesbeginn(void)
{
    neuerAufruf();
    record("GetTM_Tagesbeginn");
    return g_dayStart;
}

ZTB_EXPORT void ZTB_STDCALL Berech_PersonalSalden(const char *text_, int32_t personalnr, char **salden)
{
    neuerAufruf();
    record("PersonalSalden [" + text(text_) + "] " + std::to_string(personalnr));
    g_salden = "Heute     1:00\r\nSaldo     -2:30\r\nGr\xF6\xDF" "e     x";
    *salden = g_salden.data();
}

ZTB_EXPORT int32_t ZTB_STDCALL Berech_AddTableStack(const char *ereignis)
{
    neuerAufruf();
    record("AddTableStack " + text(ereignis));
    return 1;
}

ZTB_EXPORT const char *ZTB_STDCALL Berech_GetFehler(void) { return g_errors.c_str(); }
#ifdef ZTB_FAKE_FEHLERART
ZTB_EXPORT int32_t ZTB_STDCALL Berech_GetFehlerArt(void) { return g_art; }
#endif

ZTB_EXPORT int32_t ZTB_STDCALL Berech_GetAusweise(void) { record("GetAusweise"); return 0; }
ZTB_EXPORT int32_t ZTB_STDCALL Berech_ServiceTable(void) { record("ServiceTable"); return 0; }
ZTB_EXPORT int32_t ZTB_STDCALL Berech_AddBuchung(void) { record("AddBuchung"); return 0; }
ZTB_EXPORT int32_t ZTB_STDCALL Berech_GetAPHintInfo(void) { record("GetAPHintInfo"); return 0; }
ZTB_EXPORT int32_t ZTB_STDCALL Berech_GetDBVersion(void) { record("GetDBVersion"); return 0; }
#endif
