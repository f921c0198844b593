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
};

class VantorFunctionApi : public VantorApi {
public:
    explicit VantorFunctionApi(const VantorFunctions& f) : m_f(f) {}
    int32_t vaInitInstance(const char* configPath) override;
    bool vaReleaseInstance(int32_t sessionId) override;
    const char* vaGetInfo(int32_t sessionId) override;
    int32_t vaGetLastError(int32_t unused) override;
    const char* vaGetErrorDescription(int32_t code) override;

private:
    VantorFunctions m_f;
};

} // namespace kassomat
