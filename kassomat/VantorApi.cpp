/*
 * Forwards each interface call to the matching entry of a function table. The table is copied at
 * construction, so later changes to the caller's table have no effect. An unbound entry gives a
 * fixed failure answer instead of a call through a null pointer.
 */
#include "kassomat/VantorApi.h"

namespace kassomat {

int32_t VantorFunctionApi::vaInitInstance(const char* configPath)
{
    // KassoSession::create() takes 0 as a failed start.
    return m_f.initInstance ? m_f.initInstance(configPath) : 0;
}

bool VantorFunctionApi::vaReleaseInstance(int32_t sessionId)
{
    // False makes KassoSession::release() keep its id.
    return m_f.releaseInstance ? m_f.releaseInstance(sessionId) : false;
}

const char* VantorFunctionApi::vaGetInfo(int32_t sessionId)
{
    return m_f.getInfo ? m_f.getInfo(sessionId) : nullptr;
}

int32_t VantorFunctionApi::vaGetLastError(int32_t unused)
{
    // This fallback is a nonzero code, so the error message still shows a number when the function
    // is not bound.
    return m_f.getLastError ? m_f.getLastError(unused) : -9999;
}

const char* VantorFunctionApi::vaGetErrorDescription(int32_t code)
{
    // On null, create() keeps the pin-pad family and shows an empty error text.
    return m_f.getErrorDescription ? m_f.getErrorDescription(code) : nullptr;
}

const char* VantorFunctionApi::vaAuthRequest(int32_t sessionId, int32_t protId, const char* request)
{
    return m_f.authRequest ? m_f.authRequest(sessionId, protId, request) : nullptr;
}

const char* VantorFunctionApi::vaAuthRequestAsync(int32_t sessionId, int32_t protId, const char* request)
{
    return m_f.authRequestAsync ? m_f.authRequestAsync(sessionId, protId, request) : nullptr;
}

const char* VantorFunctionApi::vaGetOpStatus(int32_t sessionId, bool cancel)
{
    // A null answer does not tell an unbound function from a library that returned no text.
    return m_f.getOpStatus ? m_f.getOpStatus(sessionId, cancel) : nullptr;
}

const char* VantorFunctionApi::vaGetAuthReceipt(int32_t sessionId)
{
    return m_f.getAuthReceipt ? m_f.getAuthReceipt(sessionId) : nullptr;
}

const char* VantorFunctionApi::vaGetAuthResult(int32_t sessionId)
{
    return m_f.getAuthResult ? m_f.getAuthResult(sessionId) : nullptr;
}

const char* VantorFunctionApi::vaGetVersionDescription()
{
    return m_f.getVersionDescription ? m_f.getVersionDescription() : nullptr;
}

const char* VantorFunctionApi::vaDlgGetRecNumber()
{
    return m_f.dlgGetRecNumber ? m_f.dlgGetRecNumber() : nullptr;
}

} // namespace kassomat
