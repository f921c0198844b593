/*
 * Gives a connected descriptor a switchable blocking mode, a timed wait for input and error
 * numbers translated from errno. The base class adopts the descriptor first, then the constructor
 * sets its mode; the mode methods ask the system whether the descriptor is a stream socket before
 * they touch or report anything. The wait runs through waitFd and, when that fails, through
 * getImplSockError, which reads the thread's errno and so must run before another call changes it.
 * Log lines go to the separate implementation logger and are dropped when it is null.
 */
#include "framework/io/tcpip/TcpSockImpl.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "framework/logger/ILogger.h"
#include "platform/pv_sockerr.h"

// The arguments are evaluated only when there is a logger, so they must not carry side effects the
// code relies on. The do/while shell makes the macro one statement, usable in an unbraced if.
#define IMPL_LOG(level, ...)                                                                         \
    do {                                                                                             \
        if (basalt::logger::ILogger* l_ = implLog())                                                 \
            l_->trace(level, __VA_ARGS__);                                                           \
    } while (0)

namespace basalt::impl::simple::io::tcpip {

namespace {

struct SockErrText {
    int code;
    const char* text;
};

// Searched from the top by getSockErrorText, so the order of rows does not affect the result as
// long as no code appears twice.
const SockErrText kSockErrTexts[] = {
    {10004, "SockErr!Blocking call cancelled!"},
    {10013, "SockErr!Permission denied!"},
    {10014, "SockErr!Bad address!"},
    {10022, "SockErr!App version not supported by DLL!"},
    {10024, "SockErr!No file handles available!"},
    {10035, "SockErr!Resource temporarily unavailable!"},
    {10036, "SockErr!Blocking operation in progress!"},
    {10037, "SockErr!Operation already in progress!"},
    {10038, "SockErr!Handle is not a socket!"},
    {10039, "SockErr!Destination address required!"},
    {10040, "SockErr!Message too long!"},
    {10041, "SockErr!Protocol wrong type for this socket!"},
    {10042, "SockErr!Bad protocol option!"},
    {10043, "SockErr!Specified protocol not supported!"},
    {10044, "SockErr!Socket type not supported for address family!"},
    {10045, "SockErr!Operation not supported!"},
    {10046, "SockErr!Protocol family not supported!"},
    {10047, "SockErr!Address family not supported!"},
    {10048, "SockErr!Address already in use!"},
    {10049, "SockErr!Address not available!"},
    {10050, "SockErr!Network subsystem failed!"},
    {10051, "SockErr!Network is unreachable!"},
    {10052, "SockErr!Network dropped connection on reset!"},
    {10053, "SockErr!Connection aborted!"},
    {10054, "SockErr!Connection reset!"},
    {10055, "SockErr!No buffer space available!"},
    {10056, "SockErr!Socket is already connected!"},
    {10057, "SockErr!Not connected!"},
    {10058, "SockErr!Cannot send after socket shutdown!"},
    {10060, "SockErr!Connection timed out!"},
    {10061, "SockErr!Connection refused!"},
    {10064, "SockErr!Host down!"},
    {10065, "SockErr!Host unreachable!"},
    {10067, "SockErr!Too many processes!"},
    {10091, "SockErr!WinSock not present or not responding!"},
    {10092, "SockErr!Version of WinSock not supported!"},
    {10093, "SockErr!WSA Startup not initialized!"},
    {10101, "SockErr!Graceful shutdown in progress!"},
    {11001, "SockErr!Authoritive: Host not found!"},
    {11002, "SockErr!Non-authoritive: host not found or server failure!"},
    {11003, "SockErr!Non-recoverable: refused or not implemented!"},
    {11004, "SockErr!Valid name, no data record for type!"},
};

} // namespace

TcpSockImpl::TcpSockImpl(const LoggerRef& lg, int descriptor, const LoggerRef& implLg, bool isBlocking)
    : TCPSocket(lg, descriptor), blocking(isBlocking), implLogger(implLg)
{
    // Needs sockDesc, which the base constructor has set by now.
    setImplBlocking(isBlocking);
}

basalt::logger::ILogger* TcpSockImpl::implLog() const
{
    return implLogger.get();
}

const char* TcpSockImpl::getSockErrorText(int code)
{
    for (const SockErrText& row : kSockErrTexts)
        if (row.code == code)
            return row.text;
    return "SockErr!Unknown error 1!";
}

int TcpSockImpl::getImplSockError()
{
    // Saved first because the mapping and the logging may change errno; the exits below restore
    // it, so a caller can still build an exception from it.
    const int err = errno;
    if (err == 0)
        return 0;
    try {
        const int code = pv::sockErrFromErrno(err);
        // A number that maps to 0 is not logged and ends in the return of 0 below, the same answer
        // as for no error. A result of 0 therefore does not prove that errno was 0.
        if (code != 0) {
            IMPL_LOG(3, "TcpSockImpl::getImplSockError(),nRet=%d,!,%s", code, getSockErrorText(code));
            errno = err;
            return code;
        }
    } catch (...) {
        IMPL_LOG(3, "TcpSockImpl::getImplSockError(),Unhandled exception!");
    }
    errno = err;
    return 0;
}

bool TcpSockImpl::isImplSockValid()
{
    try {
        int type = 0;
        socklen_t len = sizeof type;
        // The test for -1 comes first and spares the system call. A closed descriptor or one that
        // is no socket makes getsockopt fail, and a datagram socket fails the type comparison, so
        // each of them answers false.
        return sockDesc != -1 && ::getsockopt(sockDesc, SOL_SOCKET, SO_TYPE, &type, &len) == 0 &&
               type == SOCK_STREAM;
    } catch (...) {
        IMPL_LOG(3, "TcpSockImpl::isImplSockValid(),Unhandled exception!");
        return false;
    }
}

bool TcpSockImpl::isImplBlocking()
{
    // False has two meanings here: a valid socket in non-blocking mode, or no valid socket at all.
    // Ask isImplSockValid to tell them apart.
    return isImplSockValid() ? blocking : false;
}

bool TcpSockImpl::setImplBlocking(bool isBlocking)
{
    if (!isImplSockValid())
        return false;
    // FIONBIO switches non-blocking mode on, so the flag is inverted: blocking true passes 0,
    // false passes 1.
    int arg = isBlocking ? 0 : 1;
    if (::ioctl(sockDesc, FIONBIO, &arg) != 0)
        return false;
    // Changed only after the switch succeeded, so a failed call leaves the earlier value in place.
    blocking = isBlocking;
    return true;
}

int TcpSockImpl::selectImplSockRead(int timeoutMs)
{
    try {
        IMPL_LOG(2, "TSI::selectImplSockRead(),sockDesc=%d, nTmOut=%d", sockDesc, timeoutMs);
        const int ev = waitFd(sockDesc, POLLIN | POLLPRI, timeoutMs);
        if (ev > 0) {
            // A closed or failed connection reads as readable: the receive tells which.
            if ((ev & (POLLIN | POLLHUP | POLLERR)) != 0)
                return 0;
            // Reached when none of the three readable events is set, for example POLLPRI alone for
            // urgent data. POLLIN together with POLLHUP has already returned 0 above.
            return 2;
        }
        if (ev < 0) {
            // Called straight after the wait, while errno still belongs to it. The translated code
            // goes to the log only; the caller gets 2 whatever the cause.
            const int code = getImplSockError();
            IMPL_LOG(3, "TcpSockImpl::selectImplSockRead(),exit,error=%d!", code);
            return 2;
        }
        IMPL_LOG(3, "TcpSockImpl::selectImplSockRead(),exit,timeout");
        return 5;
    } catch (...) {
        IMPL_LOG(3, "TcpSockImpl::selectImplSockRead(),Unhandled exception!");
        return 2;
    }
}

} // namespace basalt::impl::simple::io::tcpip
