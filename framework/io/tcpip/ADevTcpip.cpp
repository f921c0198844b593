/*
 * Builds the common part of the TCP devices: the constructor installs a TransferTcpIp that is
 * given this device, so derived devices start with a transfer object.
 */
#include "framework/io/tcpip/ADevTcpip.h"

#include "framework/io/tcpip/TransferTcpIp.h"

namespace basalt::io::tcpip {

ADevTcpip::ADevTcpip(const LoggerRef& logger) : ADevice(logger)
{
    setTransfer(basalt::base::GRefPtr<basalt::io::ATransfer>(
        new basalt::impl::simple::io::tcpip::TransferTcpIp(this)));
}

ADevTcpip::~ADevTcpip() = default;

const char* ADevTcpip::getClassName() const
{
    return CLASS_NAME;
}

} // namespace basalt::io::tcpip
