// TCP device over a socket that is already connected (an accepted connection).
#pragma once

#include <cstdint>

#include "framework/io/ADevPar.h"
#include "framework/io/tcpip/ADevTcpip.h"

namespace basalt::impl::simple::io::tcpip {

class TcpSockImpl;

class DevTcpIp : public basalt::io::tcpip::ADevTcpip {
public:
    static constexpr const char CLASS_NAME[] = "DevTcpIp";

    explicit DevTcpIp(const LoggerRef& logger);
    // Disconnects (deletes the socket).
    ~DevTcpIp() override;

    const char* getClassName() const override;
    bool initInstance() override;

    // Takes over the socket of a DevTcpIpParams; any other parameters give false.
    bool Open(basalt::base::GRefPtr<basalt::io::ADevPar> par) override;
    void Close() override;
    // A socket is held and it reports itself connected.
    bool isOpened() override;
    bool isConnected() override;
    // The socket comes connected: true.
    bool Connect(basalt::base::GRefPtr<basalt::io::AAddr> addr, int32_t tmout) override;
    void Disconnect() override;
    // The count sent (all of the buffer), negative on failure.
    int32_t Send(const unsigned char* buf, int32_t len, int32_t tmout) override;
    // Blocking socket: waits for data without the time-out; 0 when the peer
    // closed. Non-blocking: waits at most the time-out, -1 when it passed, 0
    // when the peer closed. -5 for a null buffer or a zero size.
    int32_t Recv(unsigned char* buf, int32_t size, int32_t tmout) override;
    int32_t SendByte(unsigned char byte, int32_t tmout) override;
    int32_t RecvByte(int32_t tmout) override;
    // Kept in the pushed-back holder; no receive delivers it.
    void PutBackByte(unsigned char byte) override;

    TcpSockImpl* getSockImpl() const { return m_pSockImpl; }

private:
    int32_t recvNonBlocking(unsigned char* buf, int32_t size, int32_t tmout);
    int32_t recvBlocking(unsigned char* buf, int32_t size);
    void dropSocket();

    TcpSockImpl* m_pSockImpl = nullptr;
};

} // namespace basalt::impl::simple::io::tcpip
