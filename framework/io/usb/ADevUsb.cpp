/*
 * Gives each device operation a neutral result that a subclass can override. The opened flag is
 * private and is only ever set to false, so Open, isOpened and isConnected all answer false here.
 */
#include "framework/io/usb/ADevUsb.h"

namespace basalt::io::usb {

using basalt::base::GRefPtr;

ADevUsb::ADevUsb(const LoggerRef& logger) : ADevice(logger) {}

ADevUsb::~ADevUsb()
{
    // The qualified name fixes the call to this class's version; during destruction the derived
    // part is already gone.
    ADevUsb::Disconnect();
    m_bOpened = false;
}

const char* ADevUsb::getClassName() const
{
    return CLASS_NAME;
}

bool ADevUsb::Open(GRefPtr<basalt::io::ADevPar>)
{
    return m_bOpened;
}

void ADevUsb::Close()
{
    Disconnect();
    m_bOpened = false;
}

bool ADevUsb::isOpened()
{
    return m_bOpened;
}

bool ADevUsb::Connect(GRefPtr<basalt::io::AAddr>, int32_t)
{
    return false;
}

void ADevUsb::Disconnect() {}

bool ADevUsb::isConnected()
{
    return isOpened();
}

int32_t ADevUsb::Send(const unsigned char*, int32_t, int32_t)
{
    return 0;
}

int32_t ADevUsb::Recv(unsigned char*, int32_t, int32_t)
{
    return 0;
}

int32_t ADevUsb::SendByte(unsigned char, int32_t)
{
    return 0;
}

int32_t ADevUsb::RecvByte(int32_t)
{
    return -1;
}

basalt::io::ITransfer* ADevUsb::getTransfer()
{
    return nullptr;
}

} // namespace basalt::io::usb
