// The socket of an accepted TCP connection, handed to the device that serves it.
#pragma once

#include "framework/io/tcpip/Socket.h"

namespace basalt::impl::simple::io::tcpip {

class TcpSockImpl : public TCPSocket {
public:
    // Adopts the connected descriptor and sets its blocking mode.
    TcpSockImpl(const LoggerRef& logger, int descriptor, const LoggerRef& implLogger, bool blocking);

    // The socket error number of the current C run-time error; 0 when there is none.
    int getImplSockError();
    // True when the descriptor is a stream socket.
    bool isImplSockValid();
    // The blocking flag of a valid socket, else false.
    bool isImplBlocking();
    // Sets the mode of a valid socket; false when invalid or the switch failed.
    bool setImplBlocking(bool blocking);
    // Waits for readability: 0 readable, 5 time-out, 2 failure.
    int selectImplSockRead(int timeoutMs);

    // Text of a socket error number; "SockErr!Unknown error 1!" for any other.
    static const char* getSockErrorText(int code);

private:
    basalt::logger::ILogger* implLog() const;

    bool blocking;
    LoggerRef implLogger;
};

} // namespace basalt::impl::simple::io::tcpip
