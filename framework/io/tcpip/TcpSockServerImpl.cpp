/*
 * Accepts TCP clients with a time limit and hands each one out as a new TcpSockImpl, which the
 * caller then owns. The listening descriptor is made non-blocking at construction, so the waiting
 * is done by waitFd and accept4 only collects a client that is already queued. Each accept call
 * resets the status, waits, accepts, and then sets the blocking mode of the new descriptor before
 * wrapping it. A null result is explained by getAcceptStatus, which must be read before the next
 * accept overwrites it.
 */
#include "framework/io/tcpip/TcpSockServerImpl.h"

#include <cerrno>
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "framework/io/tcpip/TcpSockImpl.h"
#include "framework/logger/ILogger.h"

#define SRV_LOG(level, ...)                                                                          \
    do {                                                                                             \
        if (basalt::logger::ILogger* l_ = log())                                                     \
            l_->trace(level, __VA_ARGS__);                                                           \
    } while (0)

namespace basalt::impl::simple::io::tcpip {

TcpSockServerImpl::TcpSockServerImpl(const LoggerRef& lg, uint16_t port, int backlog)
    : TCPServerSocket(lg, port, backlog)
{
    // Accepts never block on a client that went away after the wait.
    setNonBlockingMode(sockDesc);
}

TcpSockServerImpl::TcpSockServerImpl(const LoggerRef& lg, const std::string& host, uint16_t port, int backlog)
    : TCPServerSocket(lg, host, port, backlog)
{
    setNonBlockingMode(sockDesc);
}

bool TcpSockServerImpl::setBlockingMode(int descriptor)
{
    int arg = 0;
    return ::ioctl(descriptor, FIONBIO, &arg) == 0;
}

bool TcpSockServerImpl::setNonBlockingMode(int descriptor)
{
    int arg = 1;
    return ::ioctl(descriptor, FIONBIO, &arg) == 0;
}

TcpSockImpl* TcpSockServerImpl::accept(int tmoutMs, bool blocking)
{
    SRV_LOG(3, "TcpSockServerImpl::accept(),enter,sockDesc=%d,tout=%d", sockDesc, tmoutMs);
    m_nAcceptStatus = kAcceptOk;
    int fd = -1;
    for (;;) {
        if (tmoutMs >= 0) {
            try {
                const int ev = waitFd(sockDesc, POLLIN, tmoutMs);
                if (ev <= 0 || (ev & POLLIN) == 0) {
                    SRV_LOG(3, "TcpSockServerImpl::accept(),exit,timeout");
                    m_nAcceptStatus = kAcceptTimeout;
                    return nullptr;
                }
                SRV_LOG(3, "TcpSockServerImpl::accept(),===========!!!accepting!!!===========");
            } catch (...) {
                SRV_LOG(7, "TcpSockServerImpl::accept(),Unhandled exception!");
                m_nAcceptStatus = kAcceptFailed;
                return nullptr;
            }
        } else {
            // No limit: wait in slices until a client comes.
            int ev = 0;
            // A result of 0 only means that one second passed without a client, so the wait starts
            // again.
            while ((ev = waitFd(sockDesc, POLLIN, 1000)) == 0) {
            }
            if (ev < 0) {
                SRV_LOG(7, "TcpSockServerImpl::accept(),SocketException");
                m_nAcceptStatus = kAcceptFailed;
                throw SocketException("Accept failed", true);
            }
        }
        do {
            // SOCK_CLOEXEC keeps the connection from leaking into programs started by exec. A
            // signal that interrupts the call is no failure, so the loop repeats it.
            fd = ::accept4(sockDesc, nullptr, nullptr, SOCK_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            break;
        // A timed call ends here even if time is left: with a limit of 5000 and a client lost
        // after 10 ms, the caller gets null and kAcceptTimeout at once. An unlimited call goes
        // back to waiting.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
            // The client went away between the wait and the accept.
            if (tmoutMs >= 0) {
                SRV_LOG(3, "TcpSockServerImpl::accept(),exit,timeout");
                m_nAcceptStatus = kAcceptTimeout;
                return nullptr;
            }
            continue;
        }
        SRV_LOG(7, "TcpSockServerImpl::accept(),SocketException");
        m_nAcceptStatus = kAcceptFailed;
        throw SocketException("Accept failed", true);
    }
    SRV_LOG(3, "TcpSockServerImpl::accept(),exit,Ok,newSockDsc=%d", fd);
    // On Linux the new descriptor does not inherit the listener's non-blocking mode, so the
    // requested mode is set explicitly.
    if (blocking)
        setBlockingMode(fd);
    else
        setNonBlockingMode(fd);
    // The nothrow form returns null when memory runs out, which leaves the chance to close the
    // descriptor that no object owns yet.
    TcpSockImpl* sock = new (std::nothrow) TcpSockImpl(logger, fd, logger, blocking);
    if (sock == nullptr) {
        ::close(fd);
        // Set after the close, which may change errno, because the exception takes its system text
        // from it.
        errno = ENOMEM;
        throw SocketException("Accept failed", true);
    }
    return sock;
}

} // namespace basalt::impl::simple::io::tcpip
