/*
 * Checks a USB device class that opens nothing and moves no data, yet answers its calls with fixed
 * results and logs the scopes of some of them. The fixture builds the device on a capture logger,
 * and take() hands over the lines logged so far and empties the log. Since construction already
 * logs, the later tests call take() before the step they look at.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/io/tcpip/AddrTcpip.h"
#include "framework/io/usb/DevParUsb.h"
#include "framework/io/usb/DevUsbSimple.h"
#include "framework/io/usb/UsbWrapper.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using basalt::impl::simple::io::usb::DevUsbSimple;
using basalt::io::IDevice;

namespace {

class IoUsb : public ::testing::Test {
protected:
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    GRefPtr<IDevice> dev = GRefPtr<IDevice>(new DevUsbSimple(GRefPtr<basalt::logger::ALogger>(log), true));

    std::vector<std::string> take()
    {
        std::vector<std::string> t = log->texts();
        log->clear();
        return t;
    }
};

TEST_F(IoUsb, ConstructionRunsInitInstance)
{
    // The test calls nothing on the device before this: the constructor has already run
    // initInstance and logged these two lines.
    const std::vector<std::string> expected = {"[DevUsbSimple::initInstance()]:Enter!",
                                               "[DevUsbSimple::initInstance()]:LHp,Exit,Ok!"};
    EXPECT_EQ(expected, take());
    EXPECT_STREQ("DevUsbSimple", dev->getClassName());
}

TEST_F(IoUsb, OpenFailsWithItsScopeLines)
{
    take();
    GRefPtr<basalt::io::usb::DevParUsb> par(
        new basalt::io::usb::DevParUsb(GRefPtr<basalt::io::usb::AdrUsb>(new basalt::io::usb::AdrUsb("v", "p", "s", 1))));
    EXPECT_FALSE(dev->Open(par));
    // The exit line says "Ok!" although Open returned false, so it tells nothing about the result.
    const std::vector<std::string> expected = {"[DevUsbSimple::Open()]:Enter!", "[DevUsbSimple::Open()]:LHp,Exit,Ok!"};
    EXPECT_EQ(expected, take());
    // The parameters are not kept.
    EXPECT_EQ(1, par->getRefCount());
    EXPECT_FALSE(dev->isOpened());
    EXPECT_FALSE(dev->isConnected());
    // A null parameter reference is refused in the same way.
    EXPECT_FALSE(dev->Open(GRefPtr<basalt::io::ADevPar>()));
    for (const auto& line : log->lines())
        EXPECT_EQ(3, line.level);
}

TEST_F(IoUsb, OpenNClearsAnEarlierError)
{
    dev->setError(basalt::io::enDevErrSystem, "enDevErrSystem");
    // Drops the lines from construction, so only those of OpenN remain to compare.
    take();
    EXPECT_FALSE(dev->OpenN("usb"));
    EXPECT_FALSE(dev->isError());
    const std::vector<std::string> expected = {"[DevUsbSimple::OpenN()]:Enter!",
                                               "[DevUsbSimple::OpenN()]:LHp,Exit,Ok!"};
    EXPECT_EQ(expected, take());
}

TEST_F(IoUsb, NothingIsSentOrReceived)
{
    take();
    unsigned char buf[4] = {1, 2, 3, 4};
    for (int tmout : {0, 10, 5000, -1}) {
        EXPECT_EQ(0, dev->Send(buf, 4, tmout));
        EXPECT_EQ(0, dev->Recv(buf, 4, tmout));
        EXPECT_EQ(0, dev->SendByte(0x55, tmout));
        // -1 means that no byte came; 0 would be a valid byte value.
        EXPECT_EQ(-1, dev->RecvByte(tmout));
    }
    EXPECT_EQ(1, buf[0]);
    dev->PutBackByte(0x41);
    // The byte put back is dropped, so there is still nothing to read.
    EXPECT_EQ(-1, dev->RecvByte(10));
    EXPECT_EQ(nullptr, dev->getTransfer());
    EXPECT_FALSE(dev->Connect(GRefPtr<basalt::io::AAddr>(new basalt::io::tcpip::AddrTcpip("h", 1u)), 10));
    EXPECT_FALSE(dev->ConnectN("h:1", 10));
    EXPECT_FALSE(dev->isError());

    // Four time-outs, two logging calls each and two lines per call make 16, so the connect calls
    // above are silent too.
    const std::vector<std::string> lines = take();
    // Send and Recv log their scopes, the byte operations nothing.
    ASSERT_EQ(16u, lines.size());
    EXPECT_EQ("[DUS::Send()]:Enter!", lines[0]);
    EXPECT_EQ("[DUS::Send()]:LHp,Exit,Ok!", lines[1]);
    EXPECT_EQ("[DUS::Recv()]:Enter!", lines[2]);
    EXPECT_EQ("[DUS::Recv()]:LHp,Exit,Ok!", lines[3]);
}

TEST_F(IoUsb, CloseAndDestruction)
{
    take();
    dev->Close();
    const std::vector<std::string> expected = {"[DevUsbSimple::Close()]:Enter!",
                                               "[DevUsbSimple::Close()]:LHp,Exit,Ok!"};
    EXPECT_EQ(expected, take());
    EXPECT_FALSE(dev->isOpened());
    // The fixture's dev is the only reference to the device, so reset destroys it, and its one
    // reference to the logger goes with it.
    const int32_t before = log->getRefCount();
    dev.reset();
    EXPECT_EQ(before - 1, log->getRefCount());
    basalt::impl::simple::io::usb::UsbWrapper w;
    (void)w;
}

} // namespace
