// Blocking IPv4 sockets: the base socket, connected (communicating) sockets,
// TCP client and server sockets and UDP sockets. Failures of set-up, connect,
// bind, listen, accept and address queries throw SocketException; send and
// recv return the system's count. Sockets stand outside the counted objects:
// their owners create and delete them.
#pragma once

#include <cstdint>
#include <string>

#include <netinet/in.h>

#include "framework/base/GBaseObj.h"
#include "framework/io/tcpip/SocketException.h"

namespace basalt::logger {
class ALogger;
class ILogger;
}

class Socket {
public:
    using LoggerRef = basalt::base::GRefPtr<basalt::logger::ALogger>;

    // State values.
    static constexpr int32_t kStateNew = 0;
    static constexpr int32_t kStateClosed = 2;
    static constexpr int32_t kStateOpen = 3;
    static constexpr int32_t kStateConnected = 5;

    virtual ~Socket();

    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Closes the descriptor (a warning when there is none); the state becomes closed.
    void close();
    int32_t getState() const { return state; }
    void setState(int32_t n) { state = n; }
    int getDescriptor() const { return sockDesc; }

    // False without a descriptor, after a socket error was seen (it sticks
    // until the next connect) or after the peer closed its end; otherwise
    // reads the pending socket error and answers whether it is 0.
    bool isConnected();
    // Marks that the peer closed its end: isConnected answers false from now.
    void markPeerClosed() { peerClosed = true; }
    bool isPeerClosed() const { return peerClosed; }
    // What isConnected answers without asking the system for a pending error
    // (the next send or receive reports one).
    bool isUsable() const { return sockDesc != -1 && lastError == 0 && !peerClosed; }
    // The pending socket error seen last (a C run-time error number).
    int32_t getLastError() const { return lastError; }

    std::string localAddress();
    uint16_t localPort();
    // SO_REUSEADDR, then bind to any local address and the port.
    void bindLocalPort(uint16_t port);
    void bindLocalAddress(const std::string& address, uint16_t port);

    // An IPv4 socket address: a text that begins with a letter is looked up
    // by name; any other must be a numeric IPv4 address. The port in host order.
    static void resolveAddress(const std::string& address, uint16_t port, sockaddr_in& out);
    // Nothing to release on this system; kept for the callers of the interface.
    static void cleanUpWinSock();
    // Port of a named service, else the text read as a decimal number.
    static uint16_t servicePort(const std::string& service, const std::string& protocol);

    // Waits until the descriptor is ready for the poll events; the wait ends
    // after timeoutMs (0 or less: no wait). Answers the returned events, 0 on
    // time-out, -1 when the wait failed (errno set).
    static int waitFd(int fd, short events, int timeoutMs);

protected:
    Socket(const LoggerRef& logger, int type, int protocol);
    Socket(const LoggerRef& logger, int descriptor);

    basalt::logger::ILogger* log() const;
    void setLastError(int32_t err) { lastError = err; }
    void clearConnError()
    {
        lastError = 0;
        peerClosed = false;
    }

    LoggerRef logger;
    int32_t state = kStateNew;
    int sockDesc = -1;
    int32_t lastError = 0;
    bool peerClosed = false;
};

class CommunicatingSocket : public Socket {
public:
    // Resolves and connects; the state becomes connected.
    void connect(const std::string& foreignAddress, uint16_t foreignPort);
    // Closes the socket.
    void disconnect();
    // One send without a signal for a closed peer; the count, negative on failure.
    int send(const void* buffer, int bufferLen);
    // Sends every byte: waits up to timeoutMs each time the socket takes no
    // more (0 or less: no wait). The count when all went, -1 otherwise.
    int sendAll(const void* buffer, int bufferLen, int timeoutMs);
    // One receive: bytes read, 0 when the peer closed, negative on failure.
    int recv(void* buffer, int bufferLen);
    // One receive that waits at most timeoutMs for data (0 or less: no wait),
    // blocking in the receive itself: bytes read, 0 when the peer closed,
    // negative on failure or time-out (then timedOut is set).
    int recvWait(void* buffer, int bufferLen, int timeoutMs, bool& timedOut);
    std::string getForeignAddress();
    uint16_t getForeignPort();

protected:
    CommunicatingSocket(const LoggerRef& logger, int type, int protocol);
    CommunicatingSocket(const LoggerRef& logger, int descriptor);

    // Records a hard send or receive failure so that isConnected turns false.
    void noteIoError(int err);

private:
    // The receive time-out set on the descriptor (SO_RCVTIMEO); -1 none yet.
    int rcvTimeoutMs = -1;
};

class TCPSocket : public CommunicatingSocket {
public:
    explicit TCPSocket(const LoggerRef& logger);
    TCPSocket(const LoggerRef& logger, const std::string& foreignAddress, uint16_t foreignPort);
    // Adopts an accepted descriptor.
    TCPSocket(const LoggerRef& logger, int descriptor);
};

class TCPServerSocket : public Socket {
public:
    TCPServerSocket(const LoggerRef& logger, uint16_t localPort, int queueLen = 5);
    TCPServerSocket(const LoggerRef& logger, const std::string& localAddress, uint16_t localPort,
                    int queueLen = 5);

    // A new connected socket carrying the given logger; the caller deletes it.
    TCPSocket* accept(const LoggerRef& logger);

protected:
    void setListen(int queueLen);
};

class UDPSocket : public CommunicatingSocket {
public:
    explicit UDPSocket(const LoggerRef& logger);
    UDPSocket(const LoggerRef& logger, uint16_t localPort);
    UDPSocket(const LoggerRef& logger, const std::string& localAddress, uint16_t localPort);

    // Dissolves the default peer.
    void disconnect();
    void sendTo(const void* buffer, int bufferLen, const std::string& foreignAddress, uint16_t foreignPort);
    int recvFrom(void* buffer, int bufferLen, std::string& sourceAddress, uint16_t& sourcePort);
    void setMulticastTTL(unsigned char multicastTTL);
    void joinGroup(const std::string& multicastGroup);
    void leaveGroup(const std::string& multicastGroup);

private:
    void setBroadcast();
};
