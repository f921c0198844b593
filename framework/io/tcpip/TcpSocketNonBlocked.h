// TCP client sockets with a connect time-out.
#pragma once

#include <cstdint>
#include <string>

#include "framework/io/tcpip/Socket.h"

namespace basalt::impl::simple::io::tcpip {

// A stream socket whose connect takes a time-out (ignored here).
class TcpSocket_wHR : public TCPSocket {
public:
    explicit TcpSocket_wHR(const LoggerRef& logger);

    using CommunicatingSocket::connect;
    virtual void connect(const std::string& foreignAddress, uint16_t foreignPort, int timeoutMs);
};

// The socket of every outgoing TCP connection: connects without blocking
// longer than the time-out and is blocking again afterwards.
class TcpSocketNonBlocked : public TcpSocket_wHR {
public:
    explicit TcpSocketNonBlocked(const LoggerRef& logger);

    using CommunicatingSocket::connect;
    // A time-out below 1 connects blocking. Every failure text begins
    // "TcpSocketNonBlocked::connect,".
    void connect(const std::string& foreignAddress, uint16_t foreignPort, int timeoutMs) override;

    static bool isStreamSocket(int descriptor);
    // False only when switching the mode failed.
    static bool setBlocking(int descriptor, bool blocking);
};

} // namespace basalt::impl::simple::io::tcpip
