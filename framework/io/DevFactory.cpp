/*
 * Turns a numeric type or kind into a new device, listener or console and hands it over in a
 * counted reference. The two TCP client types share one device class and differ only in the socket
 * object built first and passed to it. Exceptions stop here and become an empty reference, so
 * callers must test the result before using it.
 */
#include "framework/io/DevFactory.h"

#include <new>

#include "framework/io/cons/GConsole.h"
#include "framework/io/rs232/DevRs232Simple.h"
#include "framework/io/tcpip/DevTcpIp.h"
#include "framework/io/tcpip/DevTcpIpListener.h"
#include "framework/io/tcpip/DevTcpipCliImplNew.h"
#include "framework/io/tcpip/SSLSocketOverAL.h"
#include "framework/io/tcpip/TcpSocketWrapper.h"
#include "framework/io/usb/DevUsbSimple.h"
#include "framework/logger/ALogger.h"

namespace basalt::io {

using basalt::base::GRefPtr;
using basalt::logger::ALogger;
namespace serimpl = ::basalt::impl::simple::io::rs232;
namespace tcpimpl = ::basalt::impl::simple::io::tcpip;
namespace usbimpl = ::basalt::impl::simple::io::usb;

GRefPtr<IDevice> createDevice(const GRefPtr<ALogger>& logger, int32_t type)
{
    // Covers the constructors as well as the allocations. The caller cannot tell a failed
    // construction from an unknown type, as both give an empty reference.
    try {
        switch (type) {
        case enDevTypeRs232:
            return GRefPtr<IDevice>(new serimpl::DevRs232Simple(logger, false));
        // Builds the same class as the case above; only the flag differs.
        case enDevTypeRs232Alt:
            return GRefPtr<IDevice>(new serimpl::DevRs232Simple(logger, true));
        case enDevTypeUsb:
            return GRefPtr<IDevice>(new usbimpl::DevUsbSimple(logger, true));
        case enDevTypeTcpIp:
            return GRefPtr<IDevice>(new tcpimpl::DevTcpIp(logger));
        case enDevTypeTcpCli: {
            // The local reference owns the socket before the device exists, so the socket is
            // released if building the device throws.
            GRefPtr<tcpimpl::ISocketAL> sock(new tcpimpl::TcpSocketWrapper(logger));
            return GRefPtr<IDevice>(new tcpimpl::DevTcpipCliImplNew(sock, logger));
        }
        case enDevTypeTcpCliSsl: {
            GRefPtr<tcpimpl::ISocketAL> sock(new tcpimpl::SSLSocketOverAL(logger));
            return GRefPtr<IDevice>(new tcpimpl::DevTcpipCliImplNew(sock, logger));
        }
        default:
            return GRefPtr<IDevice>();
        }
    } catch (...) {
        return GRefPtr<IDevice>();
    }
}

GRefPtr<IDevListener> createListener(const GRefPtr<ALogger>& logger, int32_t kind)
{
    if (kind != 1)
        return GRefPtr<IDevListener>();
    try {
        return GRefPtr<IDevListener>(new tcpimpl::DevTcpIpListener(logger));
    } catch (...) {
        return GRefPtr<IDevListener>();
    }
}

GRefPtr<cons::AConsole> createConsole(const GRefPtr<ALogger>&)
{
    try {
        // The console has no implementation yet: until its open is called, write returns 0.
        return GRefPtr<cons::AConsole>(new ::basalt::impl::simple::io::cons::GConsole());
    } catch (...) {
        return GRefPtr<cons::AConsole>();
    }
}

} // namespace basalt::io
