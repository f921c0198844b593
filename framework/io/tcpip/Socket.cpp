/*
 * Wraps IPv4 sockets for TCP clients, TCP servers and UDP over one base that owns the descriptor
 * and closes it on destruction. Creating, binding, connecting and listening throw SocketException,
 * while send, sendAll, recv and recvWait return -1 and leave the cause in errno. Lasting I/O
 * errors are also kept in lastError, which isConnected reads and connect clears at its start.
 * Because errno is part of the result, it is saved around work that could change it, such as
 * building a message.
 */
#include "framework/io/tcpip/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "framework/base/string_new.h"
#include "framework/logger/ILogger.h"
#include "platform/pv_clock.h"
#include "platform/pv_sockerr.h"

using basalt::base::string_new;

// The do/while makes this a single statement, and the arguments are evaluated only when there is a
// logger.
#define SOCK_LOG(level, ...)                                                                         \
    do {                                                                                             \
        if (basalt::logger::ILogger* l_ = log())                                                     \
            l_->trace(level, __VA_ARGS__);                                                           \
    } while (0)

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string fmt(const char* format, int value)
{
    return string_new<char>::format(format, value);
}

// Small requests and answers go out at once instead of waiting for the ACK of
// the segment before (a TLS record split over two segments would otherwise
// wait for a delayed ACK). A descriptor that is no TCP socket ignores it.
void setNoDelay(int fd)
{
    if (fd < 0)
        return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The error of a failed call, kept across the building of a message.
struct SavedErrno {
    // Read when the object is created, so a SavedErrno has to be declared before any call that may
    // overwrite errno.
    int err = errno;
    void restore() const { errno = err; }
};

} // namespace

// ---- Socket ----

Socket::Socket(const LoggerRef& lg, int type, int protocol) : logger(lg)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (fd < 0)
        throw SocketException("Socket creation failed (socket())", true);
    sockDesc = fd;
    state = kStateOpen;
    SOCK_LOG(3, "Socket,constr,1,sockDesc=%d", sockDesc);
}

// Takes over an existing descriptor, which the destructor will close. Any negative value is stored
// as -1, the mark for "no socket" that the other methods test.
Socket::Socket(const LoggerRef& lg, int descriptor) : logger(lg)
{
    SOCK_LOG(3, "Socket,constr,2,sockDesc=%d", descriptor);
    sockDesc = descriptor < 0 ? -1 : descriptor;
    if (sockDesc != -1)
        state = kStateOpen;
}

Socket::~Socket()
{
    if (sockDesc != -1) {
        ::close(sockDesc);
        sockDesc = -1;
    }
}

basalt::logger::ILogger* Socket::log() const
{
    return logger.get();
}

void Socket::close()
{
    // A second close is only logged. The system may have given the same number to another file or
    // socket, which a repeated ::close would then shut.
    if (sockDesc == -1) {
        SOCK_LOG(5, "--------->>>The socket is already closed!");
    } else {
        ::close(sockDesc);
        sockDesc = -1;
    }
    state = kStateClosed;
}

// Reports the absence of a known error, not a tested link: nothing is sent to the peer. state is
// not consulted, so a failed first connect has to leave lastError set for this to return false.
bool Socket::isConnected()
{
    if (sockDesc == -1 || lastError != 0 || peerClosed)
        return false;
    // Reading SO_ERROR also clears it in the kernel, so the value is kept in lastError; otherwise
    // the next call would find 0 and report a connected socket.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(sockDesc, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return false;
    lastError = err;
    return err == 0;
}

std::string Socket::localAddress()
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(sockDesc, reinterpret_cast<sockaddr*>(&addr), &len) < 0)
        throw SocketException("Fetch of local address failed (getsockname())", true);
    char text[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return text;
}

// After a bind to port 0 this gives the port the system chose. sin_port is in network byte order,
// hence ntohs.
uint16_t Socket::localPort()
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(sockDesc, reinterpret_cast<sockaddr*>(&addr), &len) < 0)
        throw SocketException("Fetch of local port failed (getsockname())", true);
    return ntohs(addr.sin_port);
}

void Socket::bindLocalPort(uint16_t port)
{
    // Has to be set before bind to count; it lets a server bind its port again while old
    // connections on it are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(sockDesc, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (::bind(sockDesc, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        SavedErrno e;
        std::string msg = fmt("Set of local port failed bind port(%d)", port);
        e.restore();
        throw SocketException(msg, true);
    }
}

void Socket::bindLocalAddress(const std::string& address, uint16_t port)
{
    const int on = 1;
    ::setsockopt(sockDesc, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    resolveAddress(address, port, addr);
    if (::bind(sockDesc, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        SavedErrno e;
        std::string msg = string_new<char>::format(
            "Error,bind(), Set of local address (%s) and port (%d) failed!", address.c_str(), port);
        e.restore();
        throw SocketException(msg, true);
    }
}

// The first character alone decides the route: a letter means a host name, looked up for IPv4 with
// the first result taken; anything else, an empty text included, must parse as a number. "127.1",
// for example, yields 127.0.0.1.
void Socket::resolveAddress(const std::string& address, uint16_t port, sockaddr_in& out)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    if (!address.empty() && isAsciiLetter(address[0])) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        const int rc = ::getaddrinfo(address.c_str(), nullptr, &hints, &res);
        if (rc != 0 || res == nullptr || res->ai_addr == nullptr) {
            if (res)
                ::freeaddrinfo(res);
            // A failed lookup carries no C run-time error.
            errno = 0;
            throw SocketException("Failed to resolve name (gethostbyname())");
        }
        out.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
        ::freeaddrinfo(res);
    } else {
        // Numeric forms as inet_addr reads them; a text that is none is
        // refused rather than turned into the broadcast address.
        in_addr a{};
        if (::inet_aton(address.c_str(), &a) == 0) {
            errno = EINVAL;
            throw SocketException("Invalid IPv4 address (inet_addr())");
        }
        out.sin_addr = a;
    }
    out.sin_port = htons(port);
}

void Socket::cleanUpWinSock() {}

// Looks the name up in the services database and otherwise reads the text as a number: "8080",
// when not found as a name, gives 8080, and a text without leading digits gives 0.
uint16_t Socket::servicePort(const std::string& service, const std::string& protocol)
{
    servent entry{};
    servent* found = nullptr;
    char buf[1024];
    if (::getservbyname_r(service.c_str(), protocol.c_str(), &entry, buf, sizeof buf, &found) == 0 &&
        found != nullptr)
        return ntohs(static_cast<uint16_t>(found->s_port));
    return static_cast<uint16_t>(std::atoi(service.c_str()));
}

// Waits until the descriptor shows one of the events. Returns poll's result bits, which can
// include POLLERR or POLLHUP although not asked for, 0 on time-out and -1 on failure. A negative
// time-out counts as 0, because poll would take it as a wait without end.
int Socket::waitFd(int fd, short events, int timeoutMs)
{
    if (timeoutMs < 0)
        timeoutMs = 0;
    const int64_t deadline = pv::monotonicMillis() + timeoutMs;
    for (;;) {
        pollfd p{};
        p.fd = fd;
        p.events = events;
        // Recomputed on each pass so that signals do not stretch the wait: with 500 ms and an
        // interruption after 200 ms, the next poll gets 300.
        const int64_t left = deadline - pv::monotonicMillis();
        const int rc = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (rc > 0)
            return p.revents;
        if (rc == 0)
            return 0;
        if (errno != EINTR)
            return -1;
        if (pv::monotonicMillis() >= deadline)
            return 0;
    }
}

// ---- CommunicatingSocket ----

CommunicatingSocket::CommunicatingSocket(const LoggerRef& lg, int type, int protocol)
    : Socket(lg, type, protocol)
{
}

CommunicatingSocket::CommunicatingSocket(const LoggerRef& lg, int descriptor) : Socket(lg, descriptor) {}

// Resolves the address and connects. A failure leaves as a SocketException; on a socket that was
// not connected before, it is recorded in lastError too, so isConnected then answers false.
void CommunicatingSocket::connect(const std::string& foreignAddress, uint16_t foreignPort)
{
    lastError = 0;
    // A socket that never connected must not look connected after a failure;
    // one that is connected stays as it is.
    const bool wasConnected = state == kStateConnected;
    try {
        sockaddr_in addr{};
        resolveAddress(foreignAddress, foreignPort, addr);
        int rc;
        do {
            rc = ::connect(sockDesc, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            if (!wasConnected)
                setLastError(errno ? errno : ENOTCONN);
            throw SocketException("CommunicatingSocket::connect,error,2", true);
        }
        peerClosed = false;
        state = kStateConnected;
    } catch (const SocketException& e) {
        SavedErrno se;
        // lastError is still 0 when the address did not resolve. A failed name lookup leaves errno
        // at 0, so ENOTCONN is recorded; a malformed number leaves EINVAL, and that is kept.
        if (!wasConnected && lastError == 0)
            setLastError(se.err ? se.err : ENOTCONN);
        std::string msg = std::string("CommunicatingSocket::connect,error,") + e.what();
        se.restore();
        throw SocketException(msg, true);
    } catch (...) {
        SavedErrno se;
        if (!wasConnected && lastError == 0)
            setLastError(se.err ? se.err : ENOTCONN);
        se.restore();
        throw SocketException("CommunicatingSocket::connect,error,1", true);
    }
}

void CommunicatingSocket::disconnect()
{
    try {
        close();
    } catch (...) {
        throw SocketException("CommunicatingSocket::disconnect,error", true);
    }
}

// Separates passing conditions from lasting ones: a full or empty buffer, an interruption or no
// error leave the socket usable, while anything else is stored and makes isConnected answer false.
void CommunicatingSocket::noteIoError(int err)
{
    switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case 0:
        return;
    default:
        setLastError(err);
    }
}

// One send, repeated only after a signal. It may take fewer bytes than offered, as the returned
// count shows; sendAll loops until everything is out.
int CommunicatingSocket::send(const void* buffer, int bufferLen)
{
    if (bufferLen < 0)
        bufferLen = 0;
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE, which
        // would end the process by default.
        n = ::send(sockDesc, buffer, static_cast<size_t>(bufferLen), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SavedErrno e;
        noteIoError(e.err);
        e.restore();
    }
    return static_cast<int>(n);
}

// Sends the whole buffer or returns -1. The call can last longer than timeoutMs: with 1000 ms and
// 10000 bytes, 4000 taken at once, 3000 after 900 ms and 3000 after 1800 ms succeed, as the
// deadline moves from 1000 to 1900. After -1 some bytes may already be on their way, and their
// count is not reported.
int CommunicatingSocket::sendAll(const void* buffer, int bufferLen, int timeoutMs)
{
    if (buffer == nullptr || bufferLen < 0)
        return -1;
    if (timeoutMs < 0)
        timeoutMs = 0;
    const char* p = static_cast<const char*>(buffer);
    int sent = 0;
    // The time-out runs from the last byte the socket took.
    int64_t deadline = pv::monotonicMillis() + timeoutMs;
    while (sent < bufferLen) {
        // MSG_DONTWAIT makes just this call non-blocking, so a blocking descriptor cannot hold it
        // past the deadline.
        const ssize_t n = ::send(sockDesc, p + sent, static_cast<size_t>(bufferLen - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<int>(n);
            deadline = pv::monotonicMillis() + timeoutMs;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            SavedErrno e;
            noteIoError(e.err);
            e.restore();
            return -1;
        }
        // The socket takes no more now: wait for room until the time-out.
        const int64_t left = deadline - pv::monotonicMillis();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        const int ev = waitFd(sockDesc, POLLOUT, static_cast<int>(left));
        if (ev < 0)
            return -1;
        if (ev == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        // Room, an error or a hang-up: the next send tells which.
    }
    return sent;
}

// Blocks unless the descriptor is non-blocking or has a receive time-out. On a stream, 0 for a
// non-empty buffer means that the peer has closed its side.
int CommunicatingSocket::recv(void* buffer, int bufferLen)
{
    if (bufferLen < 0)
        bufferLen = 0;
    ssize_t n;
    do {
        n = ::recv(sockDesc, buffer, static_cast<size_t>(bufferLen), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SavedErrno e;
        noteIoError(e.err);
        e.restore();
    }
    return static_cast<int>(n);
}

// Receives once, waiting at most timeoutMs, and returns what has come, not necessarily a full
// buffer. timedOut separates the two meanings of -1: true when nothing came in time, false for
// another error, which goes to noteIoError.
int CommunicatingSocket::recvWait(void* buffer, int bufferLen, int timeoutMs, bool& timedOut)
{
    timedOut = false;
    if (bufferLen < 0)
        bufferLen = 0;
    const size_t len = static_cast<size_t>(bufferLen);
    ssize_t n = -1;
    if (timeoutMs <= 0) {
        do {
            n = ::recv(sockDesc, buffer, len, MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
    } else {
        const int64_t deadline = pv::monotonicMillis() + timeoutMs;
        // The wait happens inside the receive, bounded by the descriptor's
        // receive time-out, which is only set again when it changes.
        if (timeoutMs != rcvTimeoutMs) {
            // 1500 ms becomes 1 s and 500000 us. The setting stays on the descriptor and bounds a
            // later recv as well. If it cannot be set, -1 is stored, which never equals a positive
            // timeoutMs, and the poll loop does the waiting.
            timeval tv{};
            tv.tv_sec = timeoutMs / 1000;
            tv.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
            rcvTimeoutMs = ::setsockopt(sockDesc, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 ? timeoutMs : -1;
        }
        // If this is skipped, n keeps its initial -1 and the loop below starts without looking at
        // errno, which no receive has set yet.
        if (rcvTimeoutMs == timeoutMs)
            n = ::recv(sockDesc, buffer, len, 0);
        // Interrupted, a non-blocking descriptor or no time-out set: the rest
        // of the time is waited for with poll.
        while (n < 0 && (rcvTimeoutMs != timeoutMs || errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int64_t left = deadline - pv::monotonicMillis();
            if (left <= 0) {
                errno = EAGAIN;
                break;
            }
            const int ev = waitFd(sockDesc, POLLIN, static_cast<int>(left));
            if (ev < 0)
                break;
            if (ev == 0) {
                errno = EAGAIN;
                break;
            }
            // Readiness is no promise that data is still there, so this receive must not block;
            // EAGAIN sends the loop back to wait for the time left.
            do {
                n = ::recv(sockDesc, buffer, len, MSG_DONTWAIT);
            } while (n < 0 && errno == EINTR);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                break;
        }
    }
    if (n < 0) {
        SavedErrno e;
        if (e.err == EAGAIN || e.err == EWOULDBLOCK)
            timedOut = true;
        else
            noteIoError(e.err);
        e.restore();
    }
    return static_cast<int>(n);
}

std::string CommunicatingSocket::getForeignAddress()
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(sockDesc, reinterpret_cast<sockaddr*>(&addr), &len) < 0)
        throw SocketException("CommunicatingSocket::getForeignAddress(),Fetch of foreign address failed!", true);
    char text[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return text;
}

uint16_t CommunicatingSocket::getForeignPort()
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(sockDesc, reinterpret_cast<sockaddr*>(&addr), &len) < 0)
        throw SocketException("CommunicatingSocket::getForeignPort(),Fetch of foreign port failed!", true);
    return ntohs(addr.sin_port);
}

// ---- TCPSocket ----

TCPSocket::TCPSocket(const LoggerRef& lg) : CommunicatingSocket(lg, SOCK_STREAM, IPPROTO_TCP)
{
    setNoDelay(sockDesc);
}

TCPSocket::TCPSocket(const LoggerRef& lg, const std::string& foreignAddress, uint16_t foreignPort)
    : CommunicatingSocket(lg, SOCK_STREAM, IPPROTO_TCP)
{
    setNoDelay(sockDesc);
    connect(foreignAddress, foreignPort);
}

TCPSocket::TCPSocket(const LoggerRef& lg, int descriptor) : CommunicatingSocket(lg, descriptor)
{
    if (sockDesc != -1) {
        state = kStateConnected;
        setNoDelay(sockDesc);
    }
}

// ---- TCPServerSocket ----

TCPServerSocket::TCPServerSocket(const LoggerRef& lg, uint16_t localPort, int queueLen)
    : Socket(lg, SOCK_STREAM, IPPROTO_TCP)
{
    // Binding comes first: listen on an unbound socket would let the system pick the port.
    bindLocalPort(localPort);
    setListen(queueLen);
}

TCPServerSocket::TCPServerSocket(const LoggerRef& lg, const std::string& localAddress, uint16_t localPort,
                                 int queueLen)
    : Socket(lg, SOCK_STREAM, IPPROTO_TCP)
{
    bindLocalAddress(localAddress, localPort);
    setListen(queueLen);
}

void TCPServerSocket::setListen(int queueLen)
{
    if (::listen(sockDesc, queueLen) < 0)
        throw SocketException("TCPServerSocket::setListen(),Set listening socket failed!", true);
}

// Waits for a client on a blocking descriptor and returns a new object that the caller must
// delete. getForeignAddress on that object gives the client's address.
TCPSocket* TCPServerSocket::accept(const LoggerRef& lg)
{
    int fd;
    do {
        fd = ::accept4(sockDesc, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw SocketException("TCPServerSocket::accept(),Accept failed!", true);
    // Until the object exists nothing owns fd, so a failed construction would leak it without the
    // close below.
    try {
        return new TCPSocket(lg, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// ---- UDPSocket ----

UDPSocket::UDPSocket(const LoggerRef& lg) : CommunicatingSocket(lg, SOCK_DGRAM, IPPROTO_UDP)
{
    setBroadcast();
}

UDPSocket::UDPSocket(const LoggerRef& lg, uint16_t localPort) : CommunicatingSocket(lg, SOCK_DGRAM, IPPROTO_UDP)
{
    bindLocalPort(localPort);
    setBroadcast();
}

UDPSocket::UDPSocket(const LoggerRef& lg, const std::string& localAddress, uint16_t localPort)
    : CommunicatingSocket(lg, SOCK_DGRAM, IPPROTO_UDP)
{
    bindLocalAddress(localAddress, localPort);
    setBroadcast();
}

void UDPSocket::setBroadcast()
{
    // Without this option a send to a broadcast address is refused with EACCES.
    const int on = 1;
    ::setsockopt(sockDesc, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
}

// Drops the association with a peer by connecting to an AF_UNSPEC address; the descriptor stays
// open. One translated error code is let through, any other failure throws.
void UDPSocket::disconnect()
{
    sockaddr_in nullAddr{};
    nullAddr.sin_family = AF_UNSPEC;
    if (::connect(sockDesc, reinterpret_cast<sockaddr*>(&nullAddr), sizeof nullAddr) < 0) {
        if (pv::sockErrFromErrno(errno) != 10047)
            throw SocketException("UDPSocket::disconnect(),Disconnect failed!", true);
    }
}

// Sends one datagram, whole or not at all. A host name is resolved on each call, so the call can
// block on the lookup.
void UDPSocket::sendTo(const void* buffer, int bufferLen, const std::string& foreignAddress,
                       uint16_t foreignPort)
{
    sockaddr_in dest{};
    resolveAddress(foreignAddress, foreignPort, dest);
    if (bufferLen < 0)
        bufferLen = 0;
    ssize_t n;
    do {
        n = ::sendto(sockDesc, buffer, static_cast<size_t>(bufferLen), MSG_NOSIGNAL,
                     reinterpret_cast<sockaddr*>(&dest), sizeof dest);
    } while (n < 0 && errno == EINTR);
    if (n != bufferLen)
        throw SocketException("UDPSocket::sendTo(),Send failed!", true);
}

// Receives one datagram; what exceeds bufferLen is discarded by the system. 0 is a valid result,
// such as an empty datagram, and the source is written only on success.
int UDPSocket::recvFrom(void* buffer, int bufferLen, std::string& sourceAddress, uint16_t& sourcePort)
{
    sockaddr_in from{};
    socklen_t len = sizeof from;
    if (bufferLen < 0)
        bufferLen = 0;
    ssize_t n;
    do {
        n = ::recvfrom(sockDesc, buffer, static_cast<size_t>(bufferLen), 0, reinterpret_cast<sockaddr*>(&from),
                       &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw SocketException("UDPSocket::recvFrom(),Receive failed!", true);
    char text[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    sourceAddress = text;
    sourcePort = ntohs(from.sin_port);
    return static_cast<int>(n);
}

// Limits how many hops a multicast may travel; 1 keeps it on the local network.
void UDPSocket::setMulticastTTL(unsigned char multicastTTL)
{
    if (::setsockopt(sockDesc, IPPROTO_IP, IP_MULTICAST_TTL, &multicastTTL, sizeof multicastTTL) < 0)
        throw SocketException("UDPSocket::setMulticastTTL(),Multicast TTL set failed!", true);
}

// Takes a numeric group address only; names are not resolved. INADDR_ANY leaves the choice of
// interface to the system.
void UDPSocket::joinGroup(const std::string& multicastGroup)
{
    ip_mreq req{};
    if (::inet_aton(multicastGroup.c_str(), &req.imr_multiaddr) == 0) {
        errno = EINVAL;
        throw SocketException("UDPSocket::joinGroup(),Multicast group join failed!", true);
    }
    req.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(sockDesc, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) < 0)
        throw SocketException("UDPSocket::joinGroup(),Multicast group join failed!", true);
}

void UDPSocket::leaveGroup(const std::string& multicastGroup)
{
    ip_mreq req{};
    if (::inet_aton(multicastGroup.c_str(), &req.imr_multiaddr) == 0) {
        errno = EINVAL;
        throw SocketException("UDPSocket::leaveGroup(),Multicast group leave failed!", true);
    }
    // The same interface choice as in joinGroup, so that the membership made there is the one
    // dropped.
    req.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(sockDesc, IPPROTO_IP, IP_DROP_MEMBERSHIP, &req, sizeof req) < 0)
        throw SocketException("UDPSocket::leaveGroup(),Multicast group leave failed!", true);
}
