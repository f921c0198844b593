/*
 * Connects TCP clients within a time limit by switching the socket to non-blocking mode, starting
 * the connect, waiting for writability and then asking the system for the outcome. The socket is
 * switched back to blocking before connect returns or reports a failed attempt. A limit below 1
 * takes a plain blocking connect instead. Failures travel through errno as well as lastError: the
 * inner throw sets both, and the handlers at the end add a prefix and throw again, so errno has to
 * survive each step between.
 */
#include "framework/io/tcpip/TcpSocketNonBlocked.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace basalt::impl::simple::io::tcpip {

TcpSocket_wHR::TcpSocket_wHR(const LoggerRef& lg) : TCPSocket(lg) {}

void TcpSocket_wHR::connect(const std::string& foreignAddress, uint16_t foreignPort, int)
{
    CommunicatingSocket::connect(foreignAddress, foreignPort);
}

TcpSocketNonBlocked::TcpSocketNonBlocked(const LoggerRef& lg) : TcpSocket_wHR(lg) {}

bool TcpSocketNonBlocked::isStreamSocket(int descriptor)
{
    int type = 0;
    socklen_t len = sizeof type;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM;
}

bool TcpSocketNonBlocked::setBlocking(int descriptor, bool blocking)
{
    // Anything but a stream socket is left alone and still answers true, so true does not prove
    // that the mode changed.
    if (!isStreamSocket(descriptor))
        return true;
    int arg = blocking ? 0 : 1;
    return ::ioctl(descriptor, FIONBIO, &arg) == 0;
}

namespace {

// Records a failed connect on the socket (isConnected stays false) and throws.
[[noreturn]] void failConnect(const char* text, int err)
{
    // SocketException reads its system text from errno, and the handler in connect reads the
    // number again. The callers have already stored it with setLastError.
    errno = err;
    throw SocketException(text, true);
}

} // namespace

void TcpSocketNonBlocked::connect(const std::string& foreignAddress, uint16_t foreignPort, int timeoutMs)
{
    // Lets a socket be tried again after a failure, and gives the handlers below a lastError of 0
    // as the sign that no cause was recorded yet.
    clearConnError();
    try {
        sockaddr_in addr{};
        resolveAddress(foreignAddress, foreignPort, addr);
        sockaddr* sa = reinterpret_cast<sockaddr*>(&addr);
        if (timeoutMs < 1) {
            int rc = ::connect(sockDesc, sa, sizeof addr);
            if (rc < 0 && errno == EINTR) {
                // The connect goes on in the background: wait for its outcome.
                pollfd p{sockDesc, POLLOUT, 0};
                while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
                }
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(sockDesc, SOL_SOCKET, SO_ERROR, &err, &len);
                // Turns the pending error into the form of a direct connect result, so that the
                // check below serves both cases.
                rc = err == 0 ? 0 : -1;
                errno = err;
            }
            if (rc < 0) {
                const int err = errno ? errno : ECONNREFUSED;
                setLastError(err);
                failConnect("Blocking connection error!", err);
            }
            return;
        }
        if (!setBlocking(sockDesc, false))
            throw SocketException("Error,set blocking", true);
        // Three outcomes: 0 means connected at once and skips the wait, EINPROGRESS, EINTR and
        // EAGAIN lead to the wait, and any other error ends the attempt.
        const int rc = ::connect(sockDesc, sa, sizeof addr);
        if (rc < 0 && errno != EINPROGRESS && errno != EINTR && errno != EAGAIN) {
            // Refused at once (a local peer): there is nothing to wait for.
            const int err = errno;
            // This call may change errno, hence the copy taken before it.
            setBlocking(sockDesc, true);
            setLastError(err);
            failConnect("Unable to connect to the specified host!", err);
        }
        if (rc < 0) {
            const int ev = waitFd(sockDesc, POLLOUT, timeoutMs);
            if (ev == 0) {
                setBlocking(sockDesc, true);
                setLastError(ETIMEDOUT);
                failConnect("Connection error!", ETIMEDOUT);
            }
            if (ev < 0) {
                const int err = errno;
                setBlocking(sockDesc, true);
                setLastError(err ? err : ENOTCONN);
                failConnect("Unexpected error while connecting!", err);
            }
            // A finished connect wakes the wait whether it succeeded or failed; SO_ERROR tells
            // which.
            int soErr = 0;
            socklen_t len = sizeof soErr;
            if (::getsockopt(sockDesc, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0)
                soErr = errno;
            if (soErr != 0 || (ev & (POLLERR | POLLHUP | POLLNVAL)) != 0 || (ev & POLLOUT) == 0) {
                // An error event without a pending error number is recorded as ECONNREFUSED, so
                // lastError never stays 0 after a failure.
                const int err = soErr ? soErr : ECONNREFUSED;
                setBlocking(sockDesc, true);
                setLastError(err);
                failConnect("Unable to connect to the specified host!", err);
            }
        }
        setBlocking(sockDesc, true);
        state = kStateConnected;
    } catch (const SocketException& e) {
        const int err = errno;
        // Keeps a cause recorded above; only failures without one, such as a name that did not
        // resolve, are filled in here.
        if (lastError == 0)
            setLastError(err ? err : ENOTCONN);
        // The system text appears twice, since both throws append it. After a time-out:
        // "TcpSocketNonBlocked::connect,error,Connection error!:Connection timed out:Connection
        // timed out".
        const std::string msg = std::string("TcpSocketNonBlocked::connect,error,") + e.what();
        errno = err;
        throw SocketException(msg, true);
    } catch (...) {
        const int err = errno;
        if (lastError == 0)
            setLastError(err ? err : ENOTCONN);
        errno = err;
        throw SocketException("TcpSocketNonBlocked::connect,Unhandled exception", true);
    }
}

} // namespace basalt::impl::simple::io::tcpip
