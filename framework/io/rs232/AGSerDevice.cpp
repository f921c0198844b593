/*
 * Holds what serial implementations share: the logger reference and the fixed texts of the
 * enSerDevError codes. Both description queries answer null, so callers wanting a text use the
 * static errorText.
 */
#include "framework/io/rs232/AGSerDevice.h"

namespace basalt::io::rs232 {

AGSerDevice::AGSerDevice(const LoggerRef& logger) : m_pLogger(logger) {}

AGSerDevice::~AGSerDevice() = default;

const char* AGSerDevice::getClassName() const
{
    return CLASS_NAME;
}

const char* AGSerDevice::getErrorDescr(int32_t)
{
    return nullptr;
}

const char* AGSerDevice::getErrorExtDescr(int32_t)
{
    return nullptr;
}

const char* AGSerDevice::errorText(int code)
{
    switch (code) {
    case enSerDevOk: return "Ok!";
    case enSerDevErrOpen: return "Serial device error:Open!";
    case enSerDevErrClose: return "Serial device error:Close!";
    case enSerDevErrSend: return "Serial device error:Send!";
    case enSerDevErrReceive: return "Serial device error:Receive!";
    case enSerDevErrRecvTimeout: return "Receive timeout!";
    // Unknown codes still get a text, so the result can be passed to "%s" without a null check.
    default: return "DESCRIPTION NOT AVAILABLE!";
    }
}

} // namespace basalt::io::rs232
