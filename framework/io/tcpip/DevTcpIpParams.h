// Parameters of a device over an already connected TCP socket (an accepted
// connection). The socket is not owned here: the device opened with these
// parameters takes it over.
#pragma once

#include "framework/io/ADevPar.h"

namespace basalt::impl::simple::io::tcpip {

class TcpSockImpl;

class DevTcpIpParams : public basalt::io::ADevPar {
public:
    static constexpr const char CLASS_NAME[] = "DevTcpIpParams";

    explicit DevTcpIpParams(TcpSockImpl* sock) : m_pSock(sock) {}
    ~DevTcpIpParams() override = default;

    // Its interface query is that of ADevPar: devices recognise it by its class name.
    const char* getClassName() const override;

    TcpSockImpl* getSocket() const { return m_pSock; }

private:
    TcpSockImpl* m_pSock;
};

} // namespace basalt::impl::simple::io::tcpip
