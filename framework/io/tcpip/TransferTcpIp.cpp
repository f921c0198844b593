/*
 * Forwards Send and Recv to the device it was given and folds their negative answers into -2, so
 * callers see one failure code.
 */
#include "framework/io/tcpip/TransferTcpIp.h"

#include "framework/io/IDevice.h"

namespace basalt::impl::simple::io::tcpip {

TransferTcpIp::TransferTcpIp(basalt::io::IDevice* dev) : ATransfer(dev) {}

const char* TransferTcpIp::getClassName() const
{
    return CLASS_NAME;
}

int32_t TransferTcpIp::Recv(unsigned char* buf, int32_t size, int32_t tmout)
{
    if (getDevice() == nullptr)
        return -2;
    return mapError(getDevice()->Recv(buf, size, tmout));
}

int32_t TransferTcpIp::Send(const unsigned char* buf, int32_t len, int32_t)
{
    if (getDevice() == nullptr)
        return -2;
    return mapError(getDevice()->Send(buf, len, 5000));
}

int32_t TransferTcpIp::mapError(int32_t value)
{
    // 0 and 7 pass unchanged, while -1 and -13 both become -2.
    return value < 0 ? -2 : value;
}

} // namespace basalt::impl::simple::io::tcpip
