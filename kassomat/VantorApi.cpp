#include "kassomat/VantorApi.h"

namespace kassomat {

int32_t VantorFunctionApi::vaInitInstance(const char* configPath)
{
    return m_f.initInstance ? m_f.initInstance(configPath) : 0;
}

bool VantorFunctionApi::vaReleaseInstance(int32_t sessionId)
{
    return m_f.releaseInstance ? m_f.releaseInstance(sessionId) : false;
}

const char* VantorFunctionApi::vaGetInfo(int32_t sessionId)
{
    return m_f.getInfo ? m_f.getInfo(sessionId) : nullptr;
}

int32_t VantorFunctionApi::vaGetLastError(int32_t unused)
{
    return m_f.getLastError ? m_f.getLastError(unused) : -9999;
}

const char* VantorFunctionApi::vaGetErrorDescription(int32_t code)
{
    return m_f.getErrorDescription ? m_f.getErrorDescription(code) : nullptr;
}

} // namespace kassomat
