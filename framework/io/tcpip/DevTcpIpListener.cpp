/*
 * Runs the server side of TCP: one listening socket, from which each accepted connection is
 * wrapped into a device of its own. A listen call comes first and replaces a server socket that is
 * still there; the accept calls then share one helper that differs between them just in blocking
 * mode and log name. Ownership of an accepted socket passes through the parameter object to the
 * device that opens with it. Exceptions are logged or turned into false, 0 or an empty reference,
 * so callers judge by the result.
 */
#include "framework/io/tcpip/DevTcpIpListener.h"

#include "framework/io/tcpip/DevTcpIp.h"
#include "framework/io/tcpip/DevTcpIpParams.h"
#include "framework/io/tcpip/SocketException.h"
#include "framework/io/tcpip/TcpSockImpl.h"
#include "framework/io/tcpip/TcpSockServerImpl.h"
#include "framework/logger/ILogger.h"
#include "framework/logger/LogHelper.h"

// Fetches the logger once and skips the call when there is none. The do/while wrapper makes the
// macro a single statement, so it can stand unbraced under an if.
#define LSN_LOG(level, ...)                                                                          \
    do {                                                                                             \
        if (basalt::logger::ILogger* l_ = getLog())                                                  \
            l_->trace(level, __VA_ARGS__);                                                           \
    } while (0)

namespace basalt::impl::simple::io::tcpip {

using basalt::base::GRefPtr;
using basalt::io::ADevPar;
using basalt::io::IDevice;
using basalt::logger::LogHelper;

DevTcpIpListener::DevTcpIpListener(const LoggerRef& logger) : ADevListener(logger) {}

DevTcpIpListener::~DevTcpIpListener()
{
    destroy();
}

const char* DevTcpIpListener::getClassName() const
{
    return CLASS_NAME;
}

// The pointer is cleared once the socket is closed and deleted, so a second call, such as the
// destructor's after closeListener, finds null and just logs. Exceptions are caught here because
// the destructor calls this and must not let one out.
void DevTcpIpListener::destroy()
{
    LogHelper lh(getLog(), "DevTcpIpListener::destroy()", true, true);
    try {
        if (m_pServer != nullptr) {
            m_pServer->close();
            lh.trace(4, "IP Listener on port %d is closed", m_nPort);
            delete m_pServer;
            m_pServer = nullptr;
        } else {
            lh.trace(3, "IP Listener already closed!");
        }
    } catch (const SocketException& e) {
        lh.trace(7, "DevTcpIpListener::destroy,SocketException,%s", e.what());
    } catch (...) {
        lh.trace(7, "DevTcpIpListener::destroy,Unhandled exception!");
    }
}

// A server socket left from an earlier listen is closed before the new one is made, so listening
// again on the same port does not collide with it. A throw while the new socket is made turns into
// false with no server held.
bool DevTcpIpListener::listen1(uint16_t port, int32_t backlog)
{
    try {
        if (m_pServer != nullptr)
            destroy();
        m_sHost.clear();
        m_nPort = port;
        m_nBacklog = backlog;
        m_pServer = new TcpSockServerImpl(getLoggerRef(), port, backlog);
        return true;
    } catch (const SocketException& e) {
        LSN_LOG(7, "DevTcpIpListener::listen1,SocketException,%s", e.what());
    } catch (...) {
        LSN_LOG(7, "DevTcpIpListener::listen1,Unhandled exception!");
    }
    m_pServer = nullptr;
    return false;
}

bool DevTcpIpListener::listen2(const char* host, uint16_t port, int32_t backlog)
{
    try {
        if (m_pServer != nullptr)
            destroy();
        // A std::string cannot be built from a null pointer, so a null host becomes empty text.
        m_sHost = host ? host : "";
        m_nPort = port;
        m_nBacklog = backlog;
        m_pServer = new TcpSockServerImpl(getLoggerRef(), m_sHost, port, backlog);
        return true;
    } catch (const SocketException& e) {
        LSN_LOG(7, "DevTcpIpListener::listen2,SocketException,%s", e.what());
    } catch (...) {
        LSN_LOG(7, "DevTcpIpListener::listen2,Unhandled exception!");
    }
    m_pServer = nullptr;
    return false;
}

GRefPtr<IDevice> DevTcpIpListener::accept(int32_t tmout)
{
    return acceptDevice(tmout, true, "DevTcpIpListener::accept()");
}

GRefPtr<IDevice> DevTcpIpListener::acceptNonBlk(int32_t tmout)
{
    return acceptDevice(tmout, false, "DevTcpIpListener::acceptNonBlk()");
}

// Asks the server socket for a connection, then opens a device on it. An empty reference stands
// for no listener, a time-out, a failed open or an exception; the log tells them apart.
GRefPtr<IDevice> DevTcpIpListener::acceptDevice(int32_t tmout, bool blocking, const char* name)
{
    try {
        if (m_pServer == nullptr) {
            LSN_LOG(6, "%s,exit,error,1!", name);
            return GRefPtr<IDevice>();
        }
        TcpSockImpl* sock = m_pServer->accept(tmout, blocking);
        if (sock != nullptr) {
            GRefPtr<DevTcpIp> dev(new DevTcpIp(getLoggerRef()));
            GRefPtr<ADevPar> par(new DevTcpIpParams(sock));
            if (dev->Open(par)) {
                LSN_LOG(2, "%s,exit,Ok!", name);
                return GRefPtr<IDevice>(dev.get());
            }
            // A failed Open may come before or after the device took the socket over. It is
            // deleted here just when the device does not hold it, which avoids both a leak and a
            // double delete.
            if (dev->getSockImpl() != sock)
                delete sock;
        }
        // Running out of time is a normal outcome for a polling caller, so it is not logged as an
        // error.
        if (m_pServer->getAcceptStatus() != TcpSockServerImpl::kAcceptTimeout)
            LSN_LOG(6, "%s,exit,error,1!", name);
        return GRefPtr<IDevice>();
    } catch (const SocketException& e) {
        LSN_LOG(7, "%s,SocketException,%s", name, e.what());
    } catch (...) {
        LSN_LOG(7, "%s,Unhandled exception!", name);
    }
    LSN_LOG(6, "%s,exit,error,2!", name);
    return GRefPtr<IDevice>();
}

bool DevTcpIpListener::closeListener()
{
    LogHelper lh(getLog(), "DevTcpIpListener::closeListener()", true, true);
    destroy();
    return true;
}

// Asks the socket instead of answering m_nPort: after listen1(0, 5) m_nPort is still 0, while the
// socket knows the port the system picked.
uint16_t DevTcpIpListener::getLocalPort()
{
    try {
        return m_pServer != nullptr ? m_pServer->localPort() : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace basalt::impl::simple::io::tcpip
