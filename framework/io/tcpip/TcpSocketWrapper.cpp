/*
 * Owns at most one non-blocking TCP socket and offers connect, send, timed receive and select on
 * it, turning failures and exceptions into integer codes. conn builds the socket, and snd and rcv
 * refuse to run unless isConnectedKnown answers true, so a successful conn has to come first. rcv
 * has two routes to the same results: a receive that waits by itself, or sockSelect followed by a
 * plain receive when level 2 trace lines are written or the size is not positive. Once rcv sees
 * the peer close it marks the socket, and later calls answer as not connected until a new conn.
 */
#include "framework/io/tcpip/TcpSocketWrapper.h"

#include <cerrno>
#include <poll.h>

#include "framework/io/tcpip/AddrTcpip.h"
#include "framework/io/tcpip/TcpSocketNonBlocked.h"
#include "framework/logger/ILogger.h"
#include "framework/logger/LogHelper.h"
#include "platform/pv_clock.h"

namespace basalt::impl::simple::io::tcpip {

using basalt::base::GRefPtr;
using basalt::logger::LogHelper;

TcpSocketWrapper::TcpSocketWrapper(const LoggerRef& logger) : m_pLogger(logger) {}

TcpSocketWrapper::~TcpSocketWrapper()
{
    // disc catches what the socket's close throws, so destruction goes on. After a normal disc the
    // pointer is already null and the delete does nothing.
    disc();
    // A socket whose close failed is still released here.
    delete m_pSocket;
    m_pSocket = nullptr;
}

const char* TcpSocketWrapper::getClassName() const
{
    return CLASS_NAME;
}

basalt::logger::ILogger* TcpSocketWrapper::log() const
{
    return m_pLogger.get();
}

int32_t TcpSocketWrapper::init(const GRefPtr<basalt::io::ADevPar>&)
{
    return 0;
}

int32_t TcpSocketWrapper::conn(const GRefPtr<basalt::io::tcpip::AddrTcpip>& addr, int32_t tmout)
{
    LogHelper lh(log(), "TCPSockWr::conn", true, true);
    try {
        if (isConnected())
            disc();
        // A socket left by a failed connect is replaced too.
        delete m_pSocket;
        m_pSocket = nullptr;
        // The old connection is already gone here, so a null address also leaves the object
        // disconnected.
        if (addr.isNull()) {
            lh.trace(6, "Return,error!");
            return -1;
        }
        // Kept at 32 bits until the range is checked: the cast to uint16_t further down would turn
        // 70000 into 4464.
        const int32_t port = addr->getPort();
        if (port < 0 || port > 65535) {
            // Never a different port than the one asked for.
            lh.trace(6, "Error,bad port=%d", port);
            lh.trace(6, "Return,error!");
            return -1;
        }
        // Stored in the member before connecting, so that a socket whose connect throws still has
        // an owner: the next conn, disc or the destructor releases it.
        m_pSocket = new TcpSocketNonBlocked(m_pLogger);
        m_pSocket->connect(addr->getHost(), static_cast<uint16_t>(port), tmout);
        if (m_pSocket->isConnected()) {
            lh.trace(3, "Return,OK!");
            return 0;
        }
        lh.trace(6, "Return,error!");
        return -1;
    } catch (const SocketException& e) {
        // Both handlers fall through to the final return, so the caller gets -1; the -2 goes to
        // the log helper alone.
        lh.trace(3, "Error,%s", e.what());
        lh.setError(-2);
        lh.trace(7, "Unhandled exception!");
    } catch (...) {
        lh.trace(6, "Practical Sockets exception, sockets error %d", errno);
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
    }
    lh.trace(6, "Return,error!");
    return -1;
}

bool TcpSocketWrapper::isConnected()
{
    return m_pSocket != nullptr && m_pSocket->isConnected();
}

bool TcpSocketWrapper::isConnectedKnown()
{
    // snd and rcv ask this one instead of isConnected, and leave a pending socket error to the
    // send or receive that follows.
    return m_pSocket != nullptr && m_pSocket->isUsable();
}

void TcpSocketWrapper::disc()
{
    if (m_pSocket != nullptr) {
        try {
            m_pSocket->close();
        } catch (...) {
            if (basalt::logger::ILogger* l = log())
                l->trace(6, "TcpSocketWrapper::disc: unhanded exception");
            // The pointer stays set and m_bIsSelectRec stays as it was.
            return;
        }
        delete m_pSocket;
        m_pSocket = nullptr;
    }
    // Also reached without a socket, so disc may be called repeatedly.
    m_bIsSelectRec = true;
}

int32_t TcpSocketWrapper::snd(const unsigned char* data, int32_t len, int32_t tmout)
{
    // A pending socket error fails the send itself.
    if (!isConnectedKnown())
        return -1;
    try {
        const int n = m_pSocket->sendAll(data, len, tmout);
        m_bIsSelectRec = true;
        // A partial send counts as a failure: 3 bytes taken of 4 answer -1, and the caller is not
        // told how many went out.
        return n == len ? len : -1;
    } catch (...) {
        if (basalt::logger::ILogger* l = log())
            l->trace(6, "TcpSocketWrapper::snd: Practical Sockets exception, sockets error %d", errno);
        return 0;
    }
}

int32_t TcpSocketWrapper::rcv(unsigned char* buf, int32_t size, int32_t tmout)
{
    LogHelper lh(log(), "TSW::rcv()", false, false);
    if (!isConnectedKnown()) {
        lh.setError(-3);
        return -3;
    }
    try {
        // The direct route needs a positive size because it reads a count of 0 as the peer's
        // close, and a receive of zero bytes would give 0 as well.
        if (size > 0 && !lh.writes(2)) {
            // Without the wait's trace lines: the receive waits by itself, and
            // a pending socket error fails it.
            bool timedOut = false;
            // A time-out comes back as a negative count with timedOut set and becomes 0 below; a
            // negative count without it is a failure and passes through.
            const int n = m_pSocket->recvWait(buf, size, tmout, timedOut);
            if (n == 0) {
                m_pSocket->markPeerClosed();
                lh.trace(3, "Connection closed by peer!");
            } else if (n < 0 && timedOut) {
                m_bIsSelectRec = true;
                return 0;
            }
            return n;
        }
        lh.trace(2, "m_bIsSelectRec=%d,tout=%d", m_bIsSelectRec ? 1 : 0, tmout);
        const int sel = sockSelect(kSelRead | kSelExcept, tmout);
        lh.trace(2, "nRetSelect=%d", sel);
        // The read flag is tested first, so when both flags are set the receive still runs and
        // delivers the data or the error.
        if ((sel & kSelRead) != 0) {
            const int n = m_pSocket->recv(buf, size);
            if (n == 0 && size > 0) {
                // The peer closed its end: no later call waits on it.
                m_pSocket->markPeerClosed();
                lh.trace(3, "Connection closed by peer!");
            }
            return n;
        }
        if (sel == 0) {
            lh.trace(2, "Warning!Expired timeout!");
            m_bIsSelectRec = true;
            return 0;
        }
        // Only the exception flag: a failed connection reports itself through
        // its pending error.
        m_pSocket->isConnected();
        return 0;
    } catch (...) {
        lh.trace(6, "TcpSocketWrapper::rcv: unhanded exception");
        return -3;
    }
}

int TcpSocketWrapper::getSockDescriptor()
{
    if (m_pSocket == nullptr || m_pSocket->getDescriptor() < 0)
        return 0;
    return m_pSocket->getDescriptor();
}

bool TcpSocketWrapper::reserved1(int32_t)
{
    return false;
}

int32_t TcpSocketWrapper::reserved2(int32_t)
{
    return 0;
}

void TcpSocketWrapper::close()
{
    disc();
}

int TcpSocketWrapper::sockSelect(int flags, int32_t tmout)
{
    LogHelper lh(log(), "TcpSocketWrapper::sockSelect", false, false);
    int res = 0;
    try {
        const int fd = m_pSocket != nullptr ? m_pSocket->getDescriptor() : -1;
        lh.trace(2, "sDscLock=%d,tout=%d", fd, tmout);
        // Without a descriptor the call answers at once instead of entering the wait.
        if (fd < 0) {
            lh.trace(6, "TSW::sockSelect(),3,sockerr=%x", EBADF);
            return kSelExcept;
        }
        // The wait takes poll events, which have no upper bound on the descriptor number as
        // select's sets do. poll reports POLLERR, POLLHUP and POLLNVAL even when they were not
        // asked for.
        short events = 0;
        if ((flags & kSelRead) != 0)
            events |= POLLIN;
        if ((flags & kSelWrite) != 0)
            events |= POLLOUT;
        if ((flags & kSelExcept) != 0)
            events |= POLLPRI;
        const int64_t t0 = pv::monotonicMillis();
        const int ev = Socket::waitFd(fd, events, tmout);
        const int64_t t1 = pv::monotonicMillis();
        lh.trace(2, "diff select tm(msec)%u", static_cast<unsigned>(t1 - t0));
        if (ev < 0) {
            lh.trace(6, "TSW::sockSelect(),3,sockerr=%x", errno);
            return kSelExcept;
        }
        if (ev == 0) {
            lh.trace(2, "TSW::sockSelect(),Timeout");
            return 0;
        }
        // A closed or failed connection reads as readable, as the receive
        // then reports it.
        if ((flags & kSelRead) != 0 && (ev & (POLLIN | POLLHUP | POLLERR)) != 0) {
            res |= kSelRead;
            lh.trace(2, "TSW::sockSelect(),sel rd");
        }
        if ((flags & kSelWrite) != 0 && (ev & POLLOUT) != 0) {
            res |= kSelWrite;
            lh.trace(2, "TSW::sockSelect(),sel wr");
        }
        // POLLERR can set both flags: asked for read and exception, it yields the two together,
        // and rcv then takes its read branch. POLLHUP alone sets just the read flag.
        if ((flags & kSelExcept) != 0 && (ev & (POLLPRI | POLLERR | POLLNVAL)) != 0) {
            res |= kSelExcept;
            lh.trace(6, "TSW::sockSelect(),socket exception?");
        }
        // Something happened, but nothing that was asked for, such as POLLHUP when the caller
        // wanted kSelWrite alone. The 0 returned then looks like a time-out; the trace line tells
        // them apart.
        if (res == 0)
            lh.trace(6, "TSW::sockSelect(),1,sockerr=%x", errno);
        return res;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        return res;
    }
}

} // namespace basalt::impl::simple::io::tcpip
