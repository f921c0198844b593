/*
 * Pins down how port texts become device paths, which text an error code gives, and how a port
 * object behaves after an open that fails. The first three cases call functions that need no port
 * object; the last one opens a name that maps to no device, so no serial hardware is needed.
 */
#include <gtest/gtest.h>

#include "framework/io/rs232/AGSerDevice.h"
#include "framework/io/rs232/GSerComWin32.h"
#include "framework/io/rs232/GSerDeviceImplGx.h"
#include "framework/io/rs232/GSerDeviceImplGx1.h"
#include "framework/io/rs232/gxSerialComm.h"
#include "platform/pv_serial.h"

using basalt::impl::simple::io::rs232::GSerComWin32;
using basalt::impl::simple::io::rs232::GSerDeviceImplGx;
using basalt::impl::simple::io::rs232::GSerDeviceImplGx1;
using basalt::impl::simple::io::rs232::gxSerialComm;

TEST(Rs232Path, DevicePathsOfTheTwoImplementations)
{
    EXPECT_EQ("\\\\.\\COM3", GSerDeviceImplGx::devicePath("3"));
    // The port text goes into the path as it is.
    EXPECT_EQ("\\\\.\\COM 12 ", GSerDeviceImplGx::devicePath(" 12 "));
    // A text that is already a port name or a /dev path comes back unchanged, without a second
    // prefix.
    EXPECT_EQ("COM3", GSerDeviceImplGx::devicePath("COM3"));
    EXPECT_EQ("/dev/pts/4", GSerDeviceImplGx::devicePath("/dev/pts/4"));
    // This class prefixes COM3 again. The doubled name is the one that the port mapping rejects
    // and that the failing open uses.
    EXPECT_EQ("\\\\.\\COMCOM3", GSerDeviceImplGx1::devicePath("COM3"));
    EXPECT_EQ("/dev/ttyUSB0", GSerDeviceImplGx1::devicePath("/dev/ttyUSB0"));
    EXPECT_EQ("\\\\.\\COM/dev/pts/4", GSerDeviceImplGx1::devicePath("/dev/pts/4"));
}

TEST(Rs232Path, PortNamesMapToDevices)
{
    // COM numbers start at 1 and ttyS numbers at 0, so COM3 gives ttyS2, and COM0 has no
    // counterpart.
    EXPECT_EQ("/dev/ttyS2", pv::serialDevicePath("COM3"));
    EXPECT_EQ("/dev/ttyS2", pv::serialDevicePath("\\\\.\\COM3"));
    EXPECT_EQ("/dev/ttyS0", pv::serialDevicePath("com1"));
    EXPECT_EQ("/dev/pts/7", pv::serialDevicePath("/dev/pts/7"));
    for (const char* bad : {"", "COM0", "COM", "\\\\.\\COMCOM3", "ttyS0", "COM3x"})
        EXPECT_EQ("", pv::serialDevicePath(bad)) << bad;
    EXPECT_TRUE(pv::isStandardBaudRate(9600));
    EXPECT_FALSE(pv::isStandardBaudRate(14400));
}

TEST(Rs232Path, ErrorTexts)
{
    using basalt::io::rs232::AGSerDevice;
    EXPECT_STREQ("Ok!", AGSerDevice::errorText(0));
    EXPECT_STREQ("Serial device error:Receive!", AGSerDevice::errorText(4));
    EXPECT_STREQ("Receive timeout!", AGSerDevice::errorText(5));
    EXPECT_STREQ("DESCRIPTION NOT AVAILABLE!", AGSerDevice::errorText(9));
    EXPECT_STREQ("Serial port exception: No errors reported", gxSerialComm::errorText(0));
    EXPECT_STREQ("Serial port warning: Receive timeout overflow", gxSerialComm::errorText(16));
    EXPECT_STREQ("Serial port exception: Invalid error code", gxSerialComm::errorText(18));
    // Codes outside the known range, on either side, share one fallback text.
    EXPECT_STREQ("Serial port exception: Invalid error code", gxSerialComm::errorText(-1));
    EXPECT_STREQ("", GSerComWin32::errorText(-13));
}

TEST(Rs232Path, PortWithoutHandle)
{
    gxSerialComm port{basalt::base::GRefPtr<basalt::logger::ALogger>()};
    EXPECT_FALSE(port.hasHandle());
    EXPECT_EQ(-1, port.OpenSerialPort("\\\\.\\COMCOM3"));
    EXPECT_EQ(7, port.getErrorCode());
    // Invalid until closed.
    EXPECT_TRUE(port.hasHandle());
    EXPECT_EQ(0xFFFFFFFFu, port.handleValue());
    port.Close();
    EXPECT_FALSE(port.hasHandle());
    char c;
    EXPECT_EQ(-1, port.Recv(&c, 1, 10));
    // Receive and send without a handle both return -1; only the error code, 9 or 11, tells them
    // apart.
    EXPECT_EQ(9, port.getErrorCode());
    EXPECT_EQ(-1, port.Send("x", 1, 10));
    EXPECT_EQ(11, port.getErrorCode());
}
