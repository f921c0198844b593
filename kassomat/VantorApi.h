// The exported functions of the payment library that the program calls,
// reached through an interface: the program binds the library's exports, the
// tests bind a double of their own.
#pragma once

#include <cstdint>

#include "platform/pv_callconv.h"

namespace kassomat {

// Prototypes of the library's exports (standard calling convention; a bool
// is one byte; returned texts live in the library until the next call of
// the same function).
using FnVaInitInstance = int32_t(PV_STDCALL*)(const char* configPath);
using FnVaReleaseInstance = bool(PV_STDCALL*)(int32_t sessionId);
using FnVaGetInfo = const char*(PV_STDCALL*)(int32_t sessionId);
using FnVaGetLastError = int32_t(PV_STDCALL*)(int32_t unused);
using FnVaGetErrorDescription = const char*(PV_STDCALL*)(int32_t code);
using FnVaAuthRequest = const char*(PV_STDCALL*)(int32_t sessionId, int32_t protId, const char* request);
using FnVaAuthRequestAsync = const char*(PV_STDCALL*)(int32_t sessionId, int32_t protId, const char* request);
using FnVaGetOpStatus = const char*(PV_STDCALL*)(int32_t sessionId, bool cancel);
using FnVaGetAuthReceipt = const char*(PV_STDCALL*)(int32_t sessionId);
using FnVaGetAuthResult = const char*(PV_STDCALL*)(int32_t sessionId);
using FnVaGetVersionDescription = const char*(PV_STDCALL*)();
using FnVaDlgGetRecNumber = const char*(PV_STDCALL*)();

// Code whose description is the configured pin-pad type.
inline constexpr int32_t VA_DESCR_PINPAD_TYPE = 999001;

class VantorApi {
public:
    virtual ~VantorApi() = default;
    virtual int32_t vaInitInstance(const char* configPath) = 0;
    virtual bool vaReleaseInstance(int32_t sessionId) = 0;
    virtual const char* vaGetInfo(int32_t sessionId) = 0;
    virtual int32_t vaGetLastError(int32_t unused) = 0;
    virtual const char* vaGetErrorDescription(int32_t code) = 0;
    // The request side; a double that leaves them out answers as a failing
    // library would (no text).
    virtual const char* vaAuthRequest(int32_t, int32_t, const char*) { return nullptr; }
    virtual const char* vaAuthRequestAsync(int32_t, int32_t, const char*) { return nullptr; }
    virtual const char* vaGetOpStatus(int32_t, bool) { return nullptr; }
    virtual const char* vaGetAuthReceipt(int32_t) { return nullptr; }
    virtual const char* vaGetAuthResult(int32_t) { return nullptr; }
    virtual const char* vaGetVersionDescription() { return nullptr; }
    virtual const char* vaDlgGetRecNumber() { return nullptr; }
};

// The interface over a table of bound exports (linked names or symbols
// looked up in a loaded library). A missing function answers as a failing
// library would: 0, false or no text.
struct VantorFunctions {
    FnVaInitInstance initInstance = nullptr;
    FnVaReleaseInstance releaseInstance = nullptr;
    FnVaGetInfo getInfo = nullptr;
    FnVaGetLastError getLastError = nullptr;
    FnVaGetErrorDescription getErrorDescription = nullptr;
    FnVaAuthRequest authRequest = nullptr;
    FnVaAuthRequestAsync authRequestAsync = nullptr;
    FnVaGetOpStatus getOpStatus = nullptr;
    FnVaGetAuthReceipt getAuthReceipt = nullptr;
    FnVaGetAuthResult getAuthResult = nullptr;
    FnVaGetVersionDescription getVersionDescription = nullptr;
    FnVaDlgGetRecNumber dlgGetRecNumber = nullptr;
};

// The exports of the library the program is linked with.
VantorFunctions linkedVantorFunctions();

class VantorFunctionApi : public VantorApi {
public:
    explicit VantorFunctionApi(const VantorFunctions& f) : m_f(f) {}
    int32_t vaInitInstance(const char* configPath) override;
    bool vaReleaseInstance(int32_t sessionId) override;
    const char* vaGetInfo(int32_t sessionId) override;
    int32_t vaGetLastError(int32_t unused) override;
    const char* vaGetErrorDescription(int32_t code) override;
    const char* vaAuthRequest(int32_t sessionId, int32_t protId, const char* request) override;
    const char* vaAuthRequestAsync(int32_t sessionId, int32_t protId, const char* request) override;
    const char* vaGetOpStatus(int32_t sessionId, bool cancel) override;
    const char* vaGetAuthReceipt(int32_t sessionId) override;
    const char* vaGetAuthResult(int32_t sessionId) override;
    const char* vaGetVersionDescription() override;
    const char* vaDlgGetRecNumber() override;

private:
    VantorFunctions m_f;
};

} // namespace kassomat
