/*
 * Joins TCP device parameters with TLS settings: PlusSSL is constructed with 0, and interface
 * names other than this class's own are passed to DevParTcpip.
 */
#include "framework/io/tcpip/DevParTcpipSSL.h"

#include <cstring>

namespace basalt::io::tcpip {

DevParTcpipSSL::DevParTcpipSSL() : DevParTcpip(), PlusSSL(0) {}

DevParTcpipSSL::~DevParTcpipSSL() = default;

const char* DevParTcpipSSL::getClassName() const
{
    return CLASS_NAME;
}

basalt::base::IGUnk* DevParTcpipSSL::getInterface(const char* name)
{
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::base::IGUnk*>(this);
    return DevParTcpip::getInterface(name);
}

} // namespace basalt::io::tcpip
