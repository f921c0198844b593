// The exported functions of the payment library (payvantor_tls.so), as a
// cash-register program links or loads them. The header is C (C99 and
// later) and C++; vaGetPropValue and the table of export names are declared
// for C++ only.
//
// Calling convention: PV_STDCALL (the standard Windows convention on 32-bit
// x86, empty on x86-64). Every function is extern "C" and exported under its
// plain name, except vaGetPropValue, which keeps C++ linkage.
// Types at this boundary: int is int32_t, bool one byte (0 false, 1 true), a
// text a pointer to zero-terminated cp1251 bytes.
// Texts handed out point into the library (a fixed buffer or a kept text)
// and stay valid until the next call of the same function; the caller never
// frees them. No exception leaves any of these functions.
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "platform/pv_callconv.h"

// Symbols of the table carry default visibility when the library itself is
// built (it defines PV_VANTOR_BUILD); for a caller they are plain
// declarations.
#if defined(PV_VANTOR_BUILD)
#define PV_VANTOR_API PV_EXPORT
#else
#define PV_VANTOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- start, stop, versions, errors

// Loads the configuration (null or empty: "payvantor.cfg", looked for in the
// current directory, then in "res" below $VESPRAHOME) and opens the main
// session. The main session id; 0 when the configuration cannot be loaded;
// 1 when already initialised or no session could be opened.
PV_VANTOR_API int32_t PV_STDCALL vaInitInstance(const char* cfgPath);
// Ends a running request thread and closes the main session when given the
// id vaInitInstance returned; false (and the main session left open) for any
// other id.
PV_VANTOR_API bool PV_STDCALL vaReleaseInstance(int32_t nIdInst);
// The code of the last result line; -9999 when there is none.
PV_VANTOR_API int32_t PV_STDCALL vaGetLastError(int32_t nUnused);
// 999001: the configured pin-pad type; any other code: its description, or
// "DESCR.NOT AVAILABLE!". At most 255 characters.
PV_VANTOR_API const char* PV_STDCALL vaGetErrorDescription(int32_t nCode);
// major*1000000 + minor*10000 + build*100 + revision (4080207).
PV_VANTOR_API int32_t PV_STDCALL vaGetVersion(void);
PV_VANTOR_API const char* PV_STDCALL vaGetVersionDescription(void);
// "vantor.pinpad.auth" is "1".
PV_VANTOR_API bool PV_STDCALL vaIsAuthorizationSupport(int32_t nIdInst);
// "host.test.space" is "1".
PV_VANTOR_API bool PV_STDCALL vaIsTestSpace(int32_t nIdInst);
// The code is 0, 3, 20 or 959.
PV_VANTOR_API bool PV_STDCALL vaIsCodeSucessfull(int32_t nCode);
// Sets the properties of "key=value;key=value;..." (blanks around keys and
// values are dropped, tokens without both are skipped). Always true.
PV_VANTOR_API bool PV_STDCALL vaUpdateInstance(int32_t nUnused, const char* pszSettings);
// 1: an init and release round, 1 when the release succeeded; any other
// argument is returned as it is.
PV_VANTOR_API int32_t PV_STDCALL vaTest(int32_t nArg);
// The receipt number from the dialog library "ui.dll.dlg.recid" (its export
// uinGetEcrNumber); "999" when it cannot be asked. At most 15 characters.
PV_VANTOR_API const char* PV_STDCALL vaDlgGetRecNumber(void);

// ---- requests (synchronous and asynchronous)

// Runs a request line to its end; the answer line.
PV_VANTOR_API const char* PV_STDCALL vaAuthRequest(int32_t nIdInst, int32_t nProtId, const char* pszRequest);
// As vaAuthRequest; the number at the start of the answer line.
PV_VANTOR_API int32_t PV_STDCALL vaAuthRequestFl(int32_t nIdInst, int32_t nProtId, const char* pszRequest);
// Starts a request on the library's request thread; the start text.
PV_VANTOR_API const char* PV_STDCALL vaAuthRequestAsync(int32_t nIdInst, int32_t nProtId, const char* pszRequest);
// The next status text of the running request; bCancel cancels it.
PV_VANTOR_API const char* PV_STDCALL vaGetOpStatus(int32_t nIdInst, bool bCancel);

// ---- result, receipt, information

PV_VANTOR_API const char* PV_STDCALL vaGetAuthResult(int32_t nIdInst);
PV_VANTOR_API const char* PV_STDCALL vaGetAuthReceipt(int32_t nIdInst);
PV_VANTOR_API const char* PV_STDCALL vaGetInfo(int32_t nIdInst);

// ---- contactless-card placeholders (no card data is read or written)

PV_VANTOR_API int32_t PV_STDCALL vaMfAuthenticate(int32_t n1, int32_t n2, int32_t n3);
PV_VANTOR_API int32_t PV_STDCALL vaMfRead(int32_t n1, int32_t n2, void* pBuffer, int32_t nBufLen);
PV_VANTOR_API int32_t PV_STDCALL vaMfWrite(int32_t n1, int32_t n2, int32_t n3, int32_t n4);
PV_VANTOR_API int32_t PV_STDCALL vaMfEndTr(void);

#ifdef __cplusplus
}  // extern "C"

// The terminal information of vaGetInfo; the key is not read. C++ linkage:
// exported as _Z14vaGetPropValueiPKc.
PV_VANTOR_API const char* PV_STDCALL vaGetPropValue(int32_t nIdInst, const char* pszKey);
#endif

// Code whose description is the configured pin-pad type.
#ifdef __cplusplus
inline constexpr int32_t VA_DESCR_PINPAD_TYPE = 999001;
#else
enum { VA_DESCR_PINPAD_TYPE = 999001 };
#endif

// Prototypes for callers that resolve the exports at run time.
typedef int32_t(PV_STDCALL* PFN_vaInitInstance)(const char*);
typedef bool(PV_STDCALL* PFN_vaReleaseInstance)(int32_t);
typedef int32_t(PV_STDCALL* PFN_vaGetLastError)(int32_t);
typedef const char*(PV_STDCALL* PFN_vaGetErrorDescription)(int32_t);
typedef int32_t(PV_STDCALL* PFN_vaGetVersion)(void);
typedef const char*(PV_STDCALL* PFN_vaGetVersionDescription)(void);
typedef bool(PV_STDCALL* PFN_vaIsAuthorizationSupport)(int32_t);
typedef bool(PV_STDCALL* PFN_vaIsTestSpace)(int32_t);
typedef bool(PV_STDCALL* PFN_vaIsCodeSucessfull)(int32_t);
typedef bool(PV_STDCALL* PFN_vaUpdateInstance)(int32_t, const char*);
typedef int32_t(PV_STDCALL* PFN_vaTest)(int32_t);
typedef const char*(PV_STDCALL* PFN_vaDlgGetRecNumber)(void);
typedef const char*(PV_STDCALL* PFN_vaAuthRequest)(int32_t, int32_t, const char*);
typedef int32_t(PV_STDCALL* PFN_vaAuthRequestFl)(int32_t, int32_t, const char*);
typedef const char*(PV_STDCALL* PFN_vaAuthRequestAsync)(int32_t, int32_t, const char*);
typedef const char*(PV_STDCALL* PFN_vaGetOpStatus)(int32_t, bool);
typedef const char*(PV_STDCALL* PFN_vaGetAuthResult)(int32_t);
typedef const char*(PV_STDCALL* PFN_vaGetAuthReceipt)(int32_t);
typedef const char*(PV_STDCALL* PFN_vaGetInfo)(int32_t);
typedef int32_t(PV_STDCALL* PFN_vaMfAuthenticate)(int32_t, int32_t, int32_t);
typedef int32_t(PV_STDCALL* PFN_vaMfRead)(int32_t, int32_t, void*, int32_t);
typedef int32_t(PV_STDCALL* PFN_vaMfWrite)(int32_t, int32_t, int32_t, int32_t);
typedef int32_t(PV_STDCALL* PFN_vaMfEndTr)(void);
#ifdef __cplusplus
typedef const char*(PV_STDCALL* PFN_vaGetPropValue)(int32_t, const char*);

// The plain names of the table, in table order (vaGetPropValue by its
// decorated name).
inline constexpr const char* VA_EXPORT_NAMES[] = {
    "vaInitInstance",    "vaReleaseInstance",       "vaAuthRequest",
    "vaAuthRequestFl",   "vaAuthRequestAsync",      "vaGetOpStatus",
    "vaGetAuthResult",   "vaGetAuthReceipt",        "vaGetInfo",
    "_Z14vaGetPropValueiPKc", "vaGetLastError",     "vaGetErrorDescription",
    "vaGetVersion",      "vaGetVersionDescription", "vaIsAuthorizationSupport",
    "vaIsTestSpace",     "vaIsCodeSucessfull",      "vaUpdateInstance",
    "vaTest",            "vaDlgGetRecNumber",       "vaMfAuthenticate",
    "vaMfRead",          "vaMfWrite",               "vaMfEndTr",
};
#endif
