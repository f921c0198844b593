// TLS address: a TCP address that carries TLS settings. Its text form and
// parsing are those of AddrTcpip: the TLS settings are neither written nor read.
#pragma once

#include "framework/io/tcpip/AddrTcpip.h"
#include "framework/io/tcpip/PlusSSL.h"

namespace basalt::io::tcpip {

class AddrTcpipSSL : public AddrTcpip, public PlusSSL {
public:
    static constexpr const char CLASS_NAME[] = "AddrTcpipSSL";
    using String = AddrTcpip::String;

    AddrTcpipSSL();
    AddrTcpipSSL(const char* host, unsigned port);
    ~AddrTcpipSSL() override;

    const char* getClassName() const override;
    // This object for "AddrTcpipSSL"; other names go to AddrTcpip.
    basalt::base::IGUnk* getInterface(const char* name) override;
    // The address lines, then the TLS settings (never the password).
    void trace(basalt::logger::ILogger* log) override;
    // The TLS part's trace slot leads to the address's trace.
    void tr(basalt::logger::ILogger* logger) override;
};

} // namespace basalt::io::tcpip
