/*
 * Sends and receives over a socket that arrives already connected. Open takes the socket from a
 * DevTcpIpParams, and from then on the device owns it: dropSocket closes and deletes it on
 * Disconnect, on destruction or when Open brings a different one. Recv picks a blocking or a
 * non-blocking path by asking the socket. When the peer closes, the socket is only marked, so
 * isOpened turns false while the object stays held until it is dropped. Exceptions raised during a
 * transfer are caught, logged and turned into a device error and a negative result.
 */
#include "framework/io/tcpip/DevTcpIp.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "framework/io/DevRetCodes.h"
#include "framework/io/tcpip/DevTcpIpParams.h"
#include "framework/io/tcpip/SocketException.h"
#include "framework/io/tcpip/TcpSockImpl.h"
#include "framework/logger/ILogger.h"

// The do/while makes the macro a single statement, usable under an if without braces. The
// arguments are evaluated only when there is a logger.
#define DEV_LOG(level, ...)                                                                          \
    do {                                                                                             \
        if (basalt::logger::ILogger* l_ = getLog())                                                  \
            l_->trace(level, __VA_ARGS__);                                                           \
    } while (0)

namespace basalt::impl::simple::io::tcpip {

using basalt::base::GRefPtr;
using basalt::io::AAddr;
using basalt::io::ADevPar;
using namespace basalt::io;

namespace {

// Tells whether a message of this level would be logged, so that buffer dumps can be skipped. A
// logger at level 3 refuses level 2, and one at level 8 refuses everything.
bool reaches(basalt::logger::ILogger* log, int level)
{
    if (log == nullptr)
        return false;
    const int own = log->getLevel();
    return own != 8 && level >= own;
}

} // namespace

DevTcpIp::DevTcpIp(const LoggerRef& logger) : ADevTcpip(logger)
{
    initInstance();
}

DevTcpIp::~DevTcpIp()
{
    // The parameters are let go before the socket they supplied is deleted.
    setDevPar(GRefPtr<ADevPar>());
    dropSocket();
}

const char* DevTcpIp::getClassName() const
{
    return CLASS_NAME;
}

bool DevTcpIp::initInstance()
{
    return true;
}

void DevTcpIp::dropSocket()
{
    if (m_pSockImpl == nullptr)
        return;
    // An exception from close is swallowed so that the delete and the reset still happen, and
    // because this also runs in the destructor, which must not throw.
    try {
        m_pSockImpl->close();
    } catch (...) {
    }
    delete m_pSockImpl;
    // The null pointer makes a second call do nothing, for example destruction after Disconnect.
    m_pSockImpl = nullptr;
}

bool DevTcpIp::Open(GRefPtr<ADevPar> par)
{
    try {
        DEV_LOG(2, "DevTcpIp::Open(),enter");
        // The parameters are stored before they are checked, so a refused object still replaces
        // the previous one, while the socket in use stays as it was.
        setDevPar(par);
        if (par.isNull())
            return false;
        // The exact name match is what makes the static_cast below valid; parameters that report
        // another name are refused.
        if (std::strcmp(par->getClassName(), DevTcpIpParams::CLASS_NAME) != 0)
            return false;
        TcpSockImpl* sock = static_cast<DevTcpIpParams*>(par.get())->getSocket();
        if (sock == nullptr)
            return false;
        // Opening again with the socket already held must not drop it, or the device would keep a
        // pointer to a deleted object.
        if (sock != m_pSockImpl)
            dropSocket();
        m_pSockImpl = sock;
        DEV_LOG(2, "DevTcpIp::Open(),m_pSockImpl=%d,sockDscr=%d!",
                static_cast<int>(reinterpret_cast<intptr_t>(m_pSockImpl)), m_pSockImpl->getDescriptor());
        DEV_LOG(2, "DevTcpIp::Open(),exit,Ok!");
        return true;
    } catch (const SocketException& e) {
        DEV_LOG(7, "DevTcpIp::Open(),SocketException,%s", e.what());
    } catch (...) {
        DEV_LOG(7, "DevTcpIp::Open(),Unhandled exception!");
    }
    return false;
}

void DevTcpIp::Close()
{
    Disconnect();
}

bool DevTcpIp::isOpened()
{
    return m_pSockImpl != nullptr && m_pSockImpl->isConnected();
}

bool DevTcpIp::isConnected()
{
    return isOpened();
}

// Both arguments are ignored, and a failure of the socket's connect is only logged. The result is
// true even without a socket, so the actual state has to be read from isOpened.
bool DevTcpIp::Connect(GRefPtr<AAddr>, int32_t)
{
    if (isOpened()) {
        try {
            m_pSockImpl->connect("", 0);
        } catch (const SocketException& e) {
            DEV_LOG(7, "DevTcpIp::Connect(),SocketException,%s", e.what());
        } catch (...) {
            DEV_LOG(7, "DevTcpIp::Connect(),Unhandled exception!");
        }
    }
    return true;
}

void DevTcpIp::Disconnect()
{
    // A socket whose peer has gone is released as well.
    dropSocket();
}

int32_t DevTcpIp::Send(const unsigned char* buf, int32_t len, int32_t tmout)
{
    try {
        if (m_pSockImpl == nullptr || !m_pSockImpl->isConnected()) {
            DEV_LOG(6, "DevTcpIp::Send(),Error,Not Connected!");
            setError(enDevErrCliClosed, getDevStatusName(enDevErrCliClosed));
            return -1;
        }
        DEV_LOG(2, "DevTcpIp::Send(),sockDscr=%d!", m_pSockImpl->getDescriptor());
        DEV_LOG(2, "DevTcpIp::Send(),bytes=%d,nTimeOut=%d!", len, tmout);
        // A null or empty buffer becomes a send of zero bytes, and the time-out is not used.
        if (buf == nullptr || len <= 0)
            return m_pSockImpl->send(buf, 0);
        const int32_t n = m_pSockImpl->sendAll(buf, len, tmout);
        if (reaches(getLog(), 2))
            getLog()->dumpMaskedLevel(2, "DSend->", buf, len, 0);
        return n;
    } catch (const SocketException& e) {
        DEV_LOG(7, "DevTcpIp::Send(),SocketException,%s", e.what());
    } catch (...) {
        DEV_LOG(7, "DevTcpIp::Send(),Unhandled exception!");
    }
    // Reached only after an exception; the normal paths have returned by now.
    setError(enDevErrException, getDevStatusName(enDevErrException));
    return -1;
}

int32_t DevTcpIp::Recv(unsigned char* buf, int32_t size, int32_t tmout)
{
    // Without a socket the call takes the non-blocking path, which answers -9. That is why
    // recvBlocking can use the pointer without a null check.
    if (m_pSockImpl != nullptr && m_pSockImpl->isImplBlocking())
        return recvBlocking(buf, size);
    return recvNonBlocking(buf, size, tmout);
}

// The argument and connection checks return before clearError, so after -5 or -9 the device error
// is still the one from an earlier call.
int32_t DevTcpIp::recvNonBlocking(unsigned char* buf, int32_t size, int32_t tmout)
{
    if (buf == nullptr) {
        DEV_LOG(6, "DevTcpIp::RecvNBl(),Error,The pointer to the input buffer is 0");
        return -5;
    }
    if (size <= 0) {
        DEV_LOG(6, "DevTcpIp::RecvNBl(),Error,The length per input buffer is 0");
        return -5;
    }
    if (m_pSockImpl == nullptr || !m_pSockImpl->isConnected()) {
        DEV_LOG(6, "DevTcpIp::RecvNBl(),Error,Not Connected!");
        return -9;
    }
    try {
        clearError();
        const int sel = m_pSockImpl->selectImplSockRead(tmout);
        // The wait gives 0 when data can be read and 5 when the time has run out. Other results
        // count as system errors; both failures return -1 and differ only in the error set.
        if (sel == 5) {
            setError(enDevErrTmOut, getDevStatusName(enDevErrTmOut));
            return -1;
        }
        if (sel != 0) {
            setError(enDevErrSystem, getDevStatusName(enDevErrSystem));
            return -1;
        }
        const int32_t n = m_pSockImpl->recv(buf, size);
        if (n > 0) {
            if (reaches(getLog(), 2))
                getLog()->dumpMaskedLevel(2, "DRecNBl<-", buf, n, 0);
            return n;
        }
        // A negative count from recv goes back to the caller unchanged, with the error set to a
        // closed client.
        if (n < 0) {
            setError(enDevErrCliClosed, getDevStatusName(enDevErrCliClosed));
            return n;
        }
        DEV_LOG(3, "DevTcpIp::RecvNBl(),error,recv,nRet==0,errno=%d!", errno);
        // The peer closed its end: the device no longer reports itself open.
        m_pSockImpl->markPeerClosed();
        return 0;
    } catch (const SocketException& e) {
        DEV_LOG(7, "DevTcpIp::RecvNBl(),SocketException,%s", e.what());
    } catch (...) {
        DEV_LOG(7, "DevTcpIp::RecvNBl(),Unhandled exception!");
    }
    setError(enDevErrException, getDevStatusName(enDevErrException));
    return -1;
}

// Must be called only with a socket held, which Recv ensures.
int32_t DevTcpIp::recvBlocking(unsigned char* buf, int32_t size)
{
    if (buf == nullptr) {
        DEV_LOG(6, "DevTcpIp::RecvBl(),Error,The pointer to the input buffer is 0");
        return -5;
    }
    if (size <= 0) {
        DEV_LOG(6, "DevTcpIp::RecvBl(),Error,The length per input buffer is 0");
        return -5;
    }
    try {
        clearError();
        const int32_t n = m_pSockImpl->recv(buf, size);
        if (n > 0) {
            if (reaches(getLog(), 2))
                getLog()->dumpMaskedLevel(2, "DRecBl<-", buf, n, 0);
            return n;
        }
        if (n == 0) {
            // From here on isOpened answers false, although the socket stays allocated until it is
            // dropped.
            m_pSockImpl->markPeerClosed();
            setError(enDevErrTmOut, getDevStatusName(enDevErrTmOut));
            DEV_LOG(3, "DevTcpIp::RecvBl(),error timeout!");
            return 0;
        }
        setError(enDevErrSystem, getDevStatusName(enDevErrSystem));
        DEV_LOG(3, "DevTcpIp::RecvBl(),error system!");
        return n;
    } catch (const SocketException& e) {
        DEV_LOG(7, "DevTcpIp::RecvBl(),SocketException,%s", e.what());
    } catch (...) {
        DEV_LOG(7, "DevTcpIp::RecvBl(),Unhandled exception!");
    }
    setError(enDevErrException, getDevStatusName(enDevErrException));
    // An exception gives -2 here but -1 on the non-blocking path.
    return -2;
}

int32_t DevTcpIp::SendByte(unsigned char byte, int32_t tmout)
{
    if (m_pSockImpl != nullptr)
        (void)m_pSockImpl->isImplBlocking();
    return Send(&byte, 1, tmout);
}

int32_t DevTcpIp::RecvByte(int32_t tmout)
{
    unsigned char byte = 0;
    // Time-out, closed peer and errors all become -1. A received byte lies in 0 to 255, so 0xFF
    // comes back as 255 and cannot be mistaken for a failure.
    return Recv(&byte, 1, tmout) == 1 ? static_cast<int32_t>(byte) : -1;
}

void DevTcpIp::PutBackByte(unsigned char byte)
{
    // The unsigned byte widens to 0 to 255 and so never equals the -1 that means none. A second
    // call overwrites the first byte.
    setPutBack(static_cast<int32_t>(byte));
}

} // namespace basalt::impl::simple::io::tcpip
