/*
 * Gives the parameters around an accepted socket their class name.
 */
#include "framework/io/tcpip/DevTcpIpParams.h"

namespace basalt::impl::simple::io::tcpip {

const char* DevTcpIpParams::getClassName() const
{
    return CLASS_NAME;
}

} // namespace basalt::impl::simple::io::tcpip
