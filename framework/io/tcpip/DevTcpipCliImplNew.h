// TCP client device over a socket layer (plain TCP or TLS). Log texts call it "DTICIN".
#pragma once

#include <cstdint>

#include "framework/io/AAddr.h"
#include "framework/io/ADevPar.h"
#include "framework/io/tcpip/ADevTcpip.h"
#include "framework/io/tcpip/ISocketAL.h"

namespace basalt::impl::simple::io::tcpip {

class DevTcpipCliImplNew : public basalt::io::tcpip::ADevTcpip {
public:
    static constexpr const char CLASS_NAME[] = "DevTcpipCliImplNew";

    DevTcpipCliImplNew(const basalt::base::GRefPtr<ISocketAL>& sockAL, const LoggerRef& logger);
    // Closes the device.
    ~DevTcpipCliImplNew() override;

    const char* getClassName() const override;
    bool initInstance() override;

    // Any parameter object opens a plain TCP device; the socket layer applies it.
    bool Open(basalt::base::GRefPtr<basalt::io::ADevPar> par) override;
    void Close() override;
    bool isOpened() override;
    // Needs no Open; always starts from a disconnected state.
    bool Connect(basalt::base::GRefPtr<basalt::io::AAddr> addr, int32_t tmout) override;
    // "host:port"
    bool ConnectN(const char* hostPort, int32_t tmout) override;
    void Disconnect() override;
    bool isConnected() override;
    // The count sent, or a negative code (-5 bad argument, -10 not connected).
    int32_t Send(const unsigned char* buf, int32_t len, int32_t tmout) override;
    // The count received, or -1 (the recorded code tells why: -13 time-out
    // or a peer that closed, -11 failure, -5 bad argument).
    int32_t Recv(unsigned char* buf, int32_t size, int32_t tmout) override;
    int32_t SendByte(unsigned char byte, int32_t tmout) override;
    int32_t RecvByte(int32_t tmout) override;
    // PutBackByte: the device's default (a socket takes nothing back).

    // Records a failure and answers the code actually recorded (a receive
    // time-out becomes enDevErrTmOut).
    int32_t handleError(int32_t code, int32_t extCode, const char* text = nullptr);

    const basalt::base::GRefPtr<ISocketAL>& getSocketAL() const { return m_pSockAL; }
    const basalt::base::GRefPtr<basalt::io::AAddr>& getAddr() const { return m_pAddr; }

protected:
    bool doConnect(int32_t tmout);
    void doDisconnect();
    int32_t doSend(const unsigned char* buf, int32_t len, int32_t tmout);
    int32_t doRecv(unsigned char* buf, int32_t size, int32_t tmout);
    // isConnected without asking the system for a pending socket error.
    bool isConnectedKnown();
    // 0 when the arguments pass, else the recorded code.
    int32_t checkArgs(const unsigned char* buf, int32_t len, int32_t tmout, int32_t code);

private:
    basalt::base::GRefPtr<basalt::io::ADevPar> m_pPar;
    bool m_bOpened = false;
    basalt::base::GRefPtr<ISocketAL> m_pSockAL;
    basalt::base::GRefPtr<basalt::io::AAddr> m_pAddr;
};

} // namespace basalt::impl::simple::io::tcpip
