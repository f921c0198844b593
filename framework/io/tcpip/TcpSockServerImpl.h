// Listening TCP socket with an accept time-out and the choice of the
// accepted socket's blocking mode.
#pragma once

#include <cstdint>
#include <string>

#include "framework/io/tcpip/Socket.h"

namespace basalt::impl::simple::io::tcpip {

class TcpSockImpl;

class TcpSockServerImpl : public TCPServerSocket {
public:
    // Accept status values.
    static constexpr int kAcceptOk = 0;
    static constexpr int kAcceptFailed = 1;
    static constexpr int kAcceptTimeout = 3;

    // Binds to any local address (or to the host) and listens.
    TcpSockServerImpl(const LoggerRef& logger, uint16_t port, int backlog);
    TcpSockServerImpl(const LoggerRef& logger, const std::string& host, uint16_t port, int backlog);

    using TCPServerSocket::accept;
    // A connected socket, or null on time-out (status 3) or a failed wait
    // (status 1); a failed accept throws "Accept failed". A negative time-out
    // waits without limit.
    TcpSockImpl* accept(int tmoutMs, bool blocking);
    int getAcceptStatus() const { return m_nAcceptStatus; }

    // FIONBIO off / on.
    static bool setBlockingMode(int descriptor);
    static bool setNonBlockingMode(int descriptor);

private:
    int m_nAcceptStatus = kAcceptOk;
};

} // namespace basalt::impl::simple::io::tcpip
