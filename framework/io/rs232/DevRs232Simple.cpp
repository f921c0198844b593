/*
 * Chooses the serial implementation when the device is constructed and hands it to the ADevRs232
 * base, which forwards to it until the destructor releases it.
 */
#include "framework/io/rs232/DevRs232Simple.h"

#include "framework/io/rs232/GSerDeviceImplGx.h"
#include "framework/io/rs232/GSerDeviceImplGx1.h"

namespace basalt::impl::simple::io::rs232 {

using basalt::base::GRefPtr;
using basalt::io::rs232::AGSerDevice;

DevRs232Simple::DevRs232Simple(const LoggerRef& logger, bool implFlag) : ADevRs232(logger), m_bImplFlag(implFlag)
{
    // Needs m_bImplFlag already set, since it selects the class to create.
    initInstance();
}

DevRs232Simple::~DevRs232Simple()
{
    // Must come before the release: without an implementation, Disconnect returns early and would
    // not close the port.
    Close();
    releaseSerDevice();
}

const char* DevRs232Simple::getClassName() const
{
    return CLASS_NAME;
}

bool DevRs232Simple::initInstance()
{
    GRefPtr<AGSerDevice> impl;
    if (m_bImplFlag)
        impl = new GSerDeviceImplGx1(getLoggerRef());
    else
        impl = new GSerDeviceImplGx(getLoggerRef());
    setSerDevice(impl);
    return true;
}

} // namespace basalt::impl::simple::io::rs232
