/*
 * Composes the whole message at construction from the caller's text and, on request, the system's
 * text for an error number, so that what() only hands out a stored string.
 */
#include "framework/io/tcpip/SocketException.h"

#include <cerrno>
#include <cstring>

namespace {

// Text of a C run-time error number, at most 63 characters.
std::string sysText(int err)
{
    char buf[128];
    buf[0] = '\0';
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    const char* s = strerror_r(err, buf, sizeof buf);
#else
    const char* s = strerror_r(err, buf, sizeof buf) == 0 ? buf : "";
#endif
    std::string out = s ? s : "";
    if (out.size() > 63)
        out.resize(63);
    return out;
}

} // namespace

SocketException::SocketException(const std::string& message, bool incSysMsg)
{
    // Taken before any string work, which may change errno, and put back at the end so that a
    // catcher can still read the cause.
    const int err = errno;
    build(message, incSysMsg, err);
    errno = err;
}

SocketException::SocketException(const std::string& message, bool incSysMsg, int sysErr)
{
    build(message, incSysMsg, sysErr);
}

void SocketException::build(const std::string& message, bool incSysMsg, int sysErr)
{
    m_sMessage = message;
    if (incSysMsg) {
        m_sMessage += ":";
        // Number 0 leaves a bare colon: "Accept failed" becomes "Accept failed:".
        if (sysErr != 0)
            m_sMessage += sysText(sysErr);
    }
}

SocketException::~SocketException() noexcept = default;

const char* SocketException::what() const noexcept
{
    return m_sMessage.c_str();
}
