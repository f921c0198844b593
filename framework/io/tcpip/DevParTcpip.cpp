/*
 * Answers interface queries for the TCP device parameters by exact class name and hands other
 * names, null included, to ADevPar.
 */
#include "framework/io/tcpip/DevParTcpip.h"

#include <cstring>

namespace basalt::io::tcpip {

const char* DevParTcpip::getClassName() const
{
    return CLASS_NAME;
}

basalt::base::IGUnk* DevParTcpip::getInterface(const char* name)
{
    if (name && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::base::IGUnk*>(this);
    return ADevPar::getInterface(name);
}

} // namespace basalt::io::tcpip
