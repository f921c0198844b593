// TCP protocol addresses: plain (kind 3) and with TLS settings (kind 4). Both
// report the base's class name and have an empty text form.
#pragma once

#include <cstdint>

#include "framework/io/tcpip/AddrTcpip.h"
#include "framework/io/tcpip/AddrTcpipSSL.h"
#include "prot/io/APrAddr.h"

namespace prot::io::tcpip {

class ProtAddrTcpip : public prot::base::APrAddr {
public:
    using AddrTcpip = basalt::io::tcpip::AddrTcpip;

    // A new address of the host (name or dotted address) and port.
    ProtAddrTcpip(const char* host, int32_t port);
    ~ProtAddrTcpip() override;

    void trace(basalt::logger::ILogger* logger) override;
    AddrRef getAddr() override { return AddrRef(m_pAddr.get()); }

    AddrTcpip* getAddrTcpip() const { return m_pAddr.get(); }

private:
    basalt::base::GRefPtr<AddrTcpip> m_pAddr;
};

class ProtAddrTcpipSsl : public prot::base::APrAddr {
public:
    using AddrTcpipSSL = basalt::io::tcpip::AddrTcpipSSL;

    // A new empty TLS address; host, port and TLS settings are filled in
    // through getAddrTcpipSsl.
    ProtAddrTcpipSsl();
    ~ProtAddrTcpipSsl() override;

    // The address and its TLS settings; the key password never appears.
    void trace(basalt::logger::ILogger* logger) override;
    AddrRef getAddr() override { return AddrRef(m_pAddr.get()); }

    AddrTcpipSSL* getAddrTcpipSsl() const { return m_pAddr.get(); }

private:
    basalt::base::GRefPtr<AddrTcpipSSL> m_pAddr;
};

} // namespace prot::io::tcpip
