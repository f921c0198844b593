/*
 * Adapts gxSerialComm to the serial device interface: it maps port texts to device paths, reads
 * single bytes and records errors. A failed read passes through handleError, which stores the
 * device code together with the port's own code and text, then logs it.
 */
#include "framework/io/rs232/GSerDeviceImplGx.h"

#include "framework/base/GStringUtils.h"
#include "framework/logger/ALogger.h"
#include "framework/logger/LogHelper.h"

namespace basalt::impl::simple::io::rs232 {

using basalt::base::string_new;
using basalt::logger::LogHelper;

GSerDeviceImplGx::GSerDeviceImplGx(const LoggerRef& logger)
    : GSerPortDevice(logger, PortUse{"GSerDeviceImplGx::Open", 3, 6, scomm_RECEIVE_ERROR, false}) {}

GSerDeviceImplGx::~GSerDeviceImplGx() = default;

const char* GSerDeviceImplGx::getClassName() const
{
    return CLASS_NAME;
}

// "3" becomes "\\.\COM3", while "/dev/ttyS0" is returned unchanged. Null is treated as an empty
// text.
string_new<char> GSerDeviceImplGx::devicePath(const char* port)
{
    const char* p = port ? port : "";
    if (basalt::base::GStringUtils::isNumber(p))
        return string_new<char>::format("\\\\.\\COM%s", p);
    return string_new<char>(p);
}

int GSerDeviceImplGx::RecvByte(int t)
{
    // A byte put back earlier is returned first, without touching the port or waiting.
    const int b = takePutBack();
    if (b >= 0)
        return b;
    char c = 0;
    int r = m_cSerialComm.Recv(&c, 1, t);
    // The cast keeps byte 0xFF at 255; as a signed char it would become -1 and look like a
    // failure.
    if (r == 1)
        return static_cast<unsigned char>(c);
    // Nothing read gives -1 without recording an error.
    if (r == 0)
        return -1;
    handleError(basalt::io::rs232::enSerDevErrReceive, errorText(basalt::io::rs232::enSerDevErrReceive));
    return -1;
}

int GSerDeviceImplGx::handleError(int code, const char* text)
{
    setError(code, text, m_cSerialComm.getErrorCode(), m_cSerialComm.getErrorText());
    // A code repeated in succession, as when polling a silent line, is stored each time but logged
    // once.
    if (code != m_nLastLoggedError) {
        m_nLastLoggedError = code;
        if (basalt::logger::ILogger* lg = getLog()) {
            int level = (code == basalt::io::rs232::enSerDevErrReceive &&
                         m_cSerialComm.getErrorCode() == scomm_RECEIVE_TIMEOUT)
                            ? 5
                            : 6;
            lg->trace(level, "GSerDeviceImplGx::handleError(),%d->%s", code, getExtErrorText());
        }
    }
    return code;
}

} // namespace basalt::impl::simple::io::rs232
