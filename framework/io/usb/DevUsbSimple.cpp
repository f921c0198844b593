/*
 * Logs the main operations through a scoped LogHelper and returns fixed results; the single-byte
 * calls and isOpened write no log. Open never reaches the base class and nothing sets its flag, so
 * isOpened stays false.
 */
#include "framework/io/usb/DevUsbSimple.h"

#include "framework/logger/LogHelper.h"

namespace basalt::impl::simple::io::usb {

using basalt::base::GRefPtr;
using basalt::logger::LogHelper;

DevUsbSimple::DevUsbSimple(const LoggerRef& logger, bool flag) : ADevUsb(logger), m_bFlag(flag)
{
    (void)m_bFlag;
    // Called from a constructor, this runs the version of this class even if a further subclass
    // overrides it.
    initInstance();
}

DevUsbSimple::~DevUsbSimple() = default;

const char* DevUsbSimple::getClassName() const
{
    return CLASS_NAME;
}

bool DevUsbSimple::initInstance()
{
    LogHelper lh(getLog(), "DevUsbSimple::initInstance()", true, true);
    return true;
}

bool DevUsbSimple::Open(GRefPtr<basalt::io::ADevPar>)
{
    LogHelper lh(getLog(), "DevUsbSimple::Open()", true, true);
    return false;
}

bool DevUsbSimple::OpenN(const char*)
{
    LogHelper lh(getLog(), "DevUsbSimple::OpenN()", true, true);
    // Unlike Open, this drops an earlier error before answering false.
    clearError();
    return false;
}

void DevUsbSimple::Close()
{
    LogHelper lh(getLog(), "DevUsbSimple::Close()", true, true);
}

int32_t DevUsbSimple::Send(const unsigned char*, int32_t, int32_t)
{
    LogHelper lh(getLog(), "DUS::Send()", true, true);
    return 0;
}

int32_t DevUsbSimple::Recv(unsigned char*, int32_t, int32_t)
{
    LogHelper lh(getLog(), "DUS::Recv()", true, true);
    return 0;
}

int32_t DevUsbSimple::SendByte(unsigned char, int32_t)
{
    return 0;
}

int32_t DevUsbSimple::RecvByte(int32_t)
{
    // -1 lies outside the byte range 0 to 255, so it cannot be mistaken for a received zero byte.
    return -1;
}

bool DevUsbSimple::isOpened()
{
    return ADevUsb::isOpened();
}

} // namespace basalt::impl::simple::io::usb
