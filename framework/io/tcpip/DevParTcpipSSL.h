// TLS device parameters: TCP device parameters that carry TLS settings.
#pragma once

#include "framework/io/tcpip/DevParTcpip.h"
#include "framework/io/tcpip/PlusSSL.h"

namespace basalt::io::tcpip {

class DevParTcpipSSL : public DevParTcpip, public PlusSSL {
public:
    static constexpr const char CLASS_NAME[] = "DevParTcpipSSL";

    DevParTcpipSSL();
    ~DevParTcpipSSL() override;

    const char* getClassName() const override;
    // This object for "DevParTcpipSSL"; other names go to DevParTcpip.
    basalt::base::IGUnk* getInterface(const char* name) override;
};

} // namespace basalt::io::tcpip
