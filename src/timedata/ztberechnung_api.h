/* The C interface of the calculation library "ZTBerechnung", loaded at run time by the terminal.
 * Texts are zero-terminated Windows-1252 strings. Texts the library hands back stay valid until
 * the next call into the library. Plain C, so that a library in any language can provide it. */
#ifndef ZTBERECHNUNG_API_H
#define ZTBERECHNUNG_API_H

#include <stdint.h>

#if defined(_WIN32)
#define ZTB_CDECL __cdecl
#define ZTB_STDCALL __stdcall
#else
#define ZTB_CDECL
#define ZTB_STDCALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the library's own work on the database: operator, program, program directory (with a
 * trailing separator) and database name. The caller removes the arguments. */
typedef void(ZTB_CDECL *TBerech_Laden)(const char *bediener, const char *programm, const char *verzeichnis,
                                      const char *datenbank);
/* Selects the day model of the employee for the day (days since 30.12.1899). */
typedef void(ZTB_STDCALL *TBerech_SetTages_Arbeitsplan)(int32_t personalnr, double tag);
/* Day start of the day model selected last: its time part counts. */
typedef double(ZTB_STDCALL *TBerech_GetTM_Tagesbeginn)(void);
/* Books one or more booking commands (each followed by CR LF when there are several). */
typedef void(ZTB_STDCALL *TBerech_SetBuchungen)(const char *buchungen);
/* Sets *salden to the balances of the employee: lines of a 10-character label and a value. */
typedef void(ZTB_STDCALL *TBerech_PersonalSalden)(const char *text, int32_t personalnr, char **salden);
/* A master table changed (the name of the database event); the result is not used. */
typedef int32_t(ZTB_STDCALL *TBerech_AddTableStack)(const char *ereignis);
/* Ends the library's work; called before the library is freed. */
typedef void(ZTB_STDCALL *TBerech_Entladen)(void);
/* Optional: the errors of the last call, one per line (CR LF), empty text when there were none. */
typedef const char *(ZTB_STDCALL *TBerech_GetFehler)(void);
/* Optional: what the errors of the last call mean, so that a caller can tell a command the
 * library refuses from one that did not get through:
 *   0 no error;
 *   1 refused: the command cannot be booked for a reason of the library's own; sending it
 *     again gives the same answer;
 *   2 not through: nothing was booked (connection lost, lock conflict, deadlock, no database);
 *     the command may be sent again;
 *   3 outcome unknown: the commit may or may not have happened; send it again, the library
 *     recognises the replay. */
typedef int32_t(ZTB_STDCALL *TBerech_GetFehlerArt)(void);

#ifdef __cplusplus
}
#endif

#endif
