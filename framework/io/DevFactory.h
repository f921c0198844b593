// Device factory: devices of a numbered type, the listening device and the
// console. Nothing is opened or connected here.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/io/IDevListener.h"
#include "framework/io/IDevice.h"
#include "framework/io/cons/AConsole.h"

namespace basalt::logger {
class ALogger;
}

namespace basalt::io {

// Device types of createDevice.
enum enDevType : int32_t {
    enDevTypeRs232 = 2,        // DevRs232Simple over GSerDeviceImplGx
    enDevTypeRs232Alt = 3,     // DevRs232Simple over GSerDeviceImplGx1
    enDevTypeUsb = 4,          // DevUsbSimple
    enDevTypeTcpIp = 5,        // DevTcpIp (over a socket that exists already)
    enDevTypeTcpCli = 6,       // DevTcpipCliImplNew over a new TcpSocketWrapper
    enDevTypeTcpCliSsl = 7,    // DevTcpipCliImplNew over a new SSLSocketOverAL
};

// The new device of the type, built with the logger; an empty reference for
// any other type or when it cannot be made.
basalt::base::GRefPtr<IDevice> createDevice(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger,
                                            int32_t type);

// A new DevTcpIpListener for kind 1; an empty reference for any other kind.
basalt::base::GRefPtr<IDevListener> createListener(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger,
                                                   int32_t kind);

// A new GConsole (the console takes no logger).
basalt::base::GRefPtr<cons::AConsole> createConsole(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger);

} // namespace basalt::io
