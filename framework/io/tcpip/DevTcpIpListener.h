// TCP listening device: hands each accepted connection out as a DevTcpIp.
#pragma once

#include <cstdint>
#include <string>

#include "framework/io/ADevListener.h"

namespace basalt::impl::simple::io::tcpip {

class TcpSockServerImpl;

class DevTcpIpListener : public basalt::io::ADevListener {
public:
    static constexpr const char CLASS_NAME[] = "DevTcpIpListener";

    explicit DevTcpIpListener(const LoggerRef& logger);
    // Closes the server socket.
    ~DevTcpIpListener() override;

    const char* getClassName() const override;

    // Listens on the port of any local address (port 0: one the system picks).
    bool listen1(uint16_t port, int32_t backlog) override;
    // Listens on the port of the host's address.
    bool listen2(const char* host, uint16_t port, int32_t backlog) override;
    // A connection in blocking mode, or an empty reference after the
    // time-out (negative: no limit) or a failure.
    basalt::base::GRefPtr<basalt::io::IDevice> accept(int32_t tmout) override;
    // The same with the connection in non-blocking mode.
    basalt::base::GRefPtr<basalt::io::IDevice> acceptNonBlk(int32_t tmout) override;
    // Stops listening; true.
    bool closeListener() override;

    // The local port the server socket is bound to; 0 when not listening.
    uint16_t getLocalPort();
    TcpSockServerImpl* getServerSocket() const { return m_pServer; }

private:
    void destroy();
    basalt::base::GRefPtr<basalt::io::IDevice> acceptDevice(int32_t tmout, bool blocking, const char* name);

    TcpSockServerImpl* m_pServer = nullptr;
    std::string m_sHost;
    uint16_t m_nPort = 0;
    int32_t m_nBacklog = 0;
};

} // namespace basalt::impl::simple::io::tcpip
