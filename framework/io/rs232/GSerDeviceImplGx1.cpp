/*
 * Fills in what the shared port template leaves open: the path rule, the single-byte read and the
 * error logging. The template's Open gets its path from devicePath, and a failed opening or byte
 * read ends in handleError, which stores the code beside the port's own. The put-back byte and the
 * last logged code are kept in the template, so RecvByte and Recv draw on the same waiting byte.
 */
#include "framework/io/rs232/GSerDeviceImplGx1.h"

#include <cstring>

#include "framework/logger/ALogger.h"
#include "framework/logger/LogHelper.h"

namespace basalt::impl::simple::io::rs232 {

using basalt::base::string_new;
using basalt::logger::LogHelper;
using namespace basalt::io::rs232;

GSerDeviceImplGx1::GSerDeviceImplGx1(const LoggerRef& logger)
    : GSerPortDevice(logger, PortUse{"GSerDeviceImplGx1::Open", 0, 0, basalt::io::rs232::enSerComErrReceive, true}) {}

GSerDeviceImplGx1::~GSerDeviceImplGx1() = default;

const char* GSerDeviceImplGx1::getClassName() const
{
    return CLASS_NAME;
}

string_new<char> GSerDeviceImplGx1::devicePath(const char* port)
{
    const char* p = port ? port : "";
    // "98" becomes \\.\COM98, while "/dev/ttyS0" is kept as it stands. Null counts as an empty
    // text.
    if (!std::strstr(p, "tty"))
        return string_new<char>::format("\\\\.\\COM%s", p);
    return string_new<char>(p);
}

int GSerDeviceImplGx1::RecvByte(int t)
{
    const int b = takePutBack();
    // A put-back byte is answered without touching the port or its error code.
    if (b >= 0)
        return b;
    LogHelper lh(getLog(), "GSDIGx1::RecvByte():");
    try {
        m_cSerialComm.clearError();
        char c = 0;
        int r = m_cSerialComm.Recv(&c, 1, t);
        // Through unsigned char a received 0xFF gives 255 and cannot be mistaken for the failure
        // value -1.
        if (r == 1)
            return static_cast<unsigned char>(c);
        if (m_cSerialComm.getErrorCode() == enSerComErrRecvTimeout)
            handleError(enSerDevErrRecvTimeout, errorText(enSerDevErrRecvTimeout));
        else
            handleError(enSerDevErrReceive, errorText(enSerDevErrReceive));
        return -1;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return -1;
    }
}

int GSerDeviceImplGx1::handleError(int code, const char* text)
{
    LogHelper lh(getLog(), "GSDIGx1::handleError():");
    try {
        setError(code, text, m_cSerialComm.getErrorCode(), m_cSerialComm.getErrorText());
        // A silent line polled repeatedly logs one time-out; good reads between do not reset this,
        // only another code does.
        if (code != m_nLastLoggedError) {
            m_nLastLoggedError = code;
            if (code == enSerDevErrRecvTimeout)
                lh.trace(5, "RetCode=%d(%s)", code, text ? text : "");
            else
                lh.trace(6, "Error=%d(%s)", code, text ? text : "");
        }
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return code;
}

} // namespace basalt::impl::simple::io::rs232
