// Serial devices against a pseudo-terminal playing the far end of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "framework/io/rs232/AddrRs232.h"
#include "framework/io/rs232/DevRs232Simple.h"
#include "framework/io/rs232/GSerDeviceImplGx.h"
#include "framework/io/rs232/GSerDeviceImplGx1.h"
#include "framework/io/tcpip/AddrTcpip.h"
#include "platform/pv_clock.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/PtyPeer.h"

using basalt::base::GRefPtr;
using basalt::io::AAddr;
using basalt::io::rs232::AddrRs232;
using basalt::impl::simple::io::rs232::DevRs232Simple;
using basalt::impl::simple::io::rs232::GSerDeviceImplGx;
using basalt::impl::simple::io::rs232::GSerDeviceImplGx1;

namespace {

class Rs232Device : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peer.ok()); }

    // Type 2 (flag false) opens the pty itself; type 3 needs a name with "tty".
    GRefPtr<DevRs232Simple> make(bool alt)
    {
        return GRefPtr<DevRs232Simple>(new DevRs232Simple(GRefPtr<basalt::logger::ALogger>(log), alt));
    }
    std::string portOf(bool alt) { return alt ? peer.linkPath() : peer.slavePath(); }

    bool connect(DevRs232Simple* dev, bool alt, int baud = 9600, int size = 8, char parity = 'N', int stop = 1,
                 int tmo = 500)
    {
        dev->Open(GRefPtr<basalt::io::ADevPar>());
        GRefPtr<AAddr> a(new AddrRs232(portOf(alt).c_str(), baud, size, parity, stop, tmo));
        return dev->Connect(a, 0);
    }

    static int64_t now() { return pv::monotonicMillis(); }

    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger("rs232.log");
    pvtest::PtyPeer peer;
};

GSerDeviceImplGx* gx(DevRs232Simple* d)
{
    return static_cast<GSerDeviceImplGx*>(d->getSerDevice());
}
GSerDeviceImplGx1* gx1(DevRs232Simple* d)
{
    return static_cast<GSerDeviceImplGx1*>(d->getSerDevice());
}

} // namespace

TEST_F(Rs232Device, BytesTravelBothWaysAndSilenceTimesOut)
{
    auto dev = make(false);
    // Address text as a configuration gives it.
    GRefPtr<AddrRs232> addr(new AddrRs232());
    addr->parse((peer.slavePath() + ",9600,8,N,1,500").c_str(), nullptr);
    dev->Open(GRefPtr<basalt::io::ADevPar>());
    ASSERT_TRUE(dev->Connect(GRefPtr<AAddr>(addr), 0));
    EXPECT_TRUE(dev->isConnected());
    EXPECT_STREQ(peer.slavePath().c_str(), gx(dev.get())->getPath());

    const unsigned char out[] = {0x02, 'A', 'B', 0x03, 0x00, 0xFF};
    EXPECT_EQ(6, dev->Send(out, 6, 1000));
    EXPECT_EQ(std::string("\x02" "AB\x03\x00\xFF", 6), peer.read(6, 1000));
    EXPECT_EQ(1, dev->SendByte(0x06, 1000));
    EXPECT_EQ(std::string("\x06"), peer.read(1, 1000));

    ASSERT_TRUE(peer.send(std::string("\x15xyz", 4)));
    EXPECT_EQ(0x15, dev->RecvByte(500));
    unsigned char in[8] = {};
    EXPECT_EQ(3, dev->Recv(in, 3, 500));
    EXPECT_EQ(std::string("xyz"), std::string(reinterpret_cast<char*>(in), 3));

    int64_t t0 = now();
    EXPECT_EQ(-1, dev->RecvByte(500));
    int64_t waited = now() - t0;
    EXPECT_GE(waited, 450);
    EXPECT_LT(waited, 1600);
    // Type 2 records nothing for a silent line.
    EXPECT_FALSE(dev->isError());
}

TEST_F(Rs232Device, AlternativeImplementationRecordsTheTimeOut)
{
    auto dev = make(true);
    ASSERT_TRUE(connect(dev.get(), true));
    EXPECT_STREQ(peer.linkPath().c_str(), gx1(dev.get())->getPath());
    ASSERT_TRUE(peer.send("Q"));
    EXPECT_EQ('Q', dev->RecvByte(500));
    EXPECT_FALSE(dev->isError());

    int64_t t0 = now();
    EXPECT_EQ(-1, dev->RecvByte(500));
    EXPECT_GE(now() - t0, 450);
    EXPECT_EQ(-13, dev->getError());
    EXPECT_STREQ("Error enRetErrRecTmOut", dev->getErrorText());
    EXPECT_EQ(5, gx1(dev.get())->getErrorCode());
    EXPECT_STREQ("Receive timeout!", gx1(dev.get())->getErrorText());
    EXPECT_TRUE(log->contains("RetCode=5(Receive timeout!)"));
}

TEST_F(Rs232Device, RefusedSettingsFailConnect)
{
    struct Row {
        int baud, size;
        char parity;
        int stop;
        const char* text;
    };
    const Row rows[] = {
        {9601, 8, 'N', 1, "Serial port exception: Invalid baud rate"},
        {9600, 8, 'X', 1, "Serial port exception: Invalid parity"},
        {9600, 6, 'N', 1, "Serial port exception: Invalid character size"},
        {9600, 8, 'N', 3, "Serial port exception: Invalid stop bit"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        log->clear();
        auto dev = make(false);
        EXPECT_FALSE(connect(dev.get(), false, r.baud, r.size, r.parity, r.stop));
        EXPECT_EQ(-6, dev->getError());
        EXPECT_STREQ("Error enDevErrOpen", dev->getErrorText());
        EXPECT_EQ(1, gx(dev.get())->getErrorCode());
        EXPECT_STREQ(r.text, gx(dev.get())->getExtErrorText());
        EXPECT_TRUE(log->contains(std::string("GSerDeviceImplGx::handleError(),1->") + r.text));
        // The port was closed again; the device still reports itself opened.
        EXPECT_FALSE(gx(dev.get())->isOpened());
        EXPECT_TRUE(dev->isConnected());
    }
    // The alternative implementation keeps negative port codes, one per
    // refused setting.
    const int altCodes[] = {-3, -4, -6, -5};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.text);
        auto alt = make(true);
        EXPECT_FALSE(connect(alt.get(), true, r.baud, r.size, r.parity, r.stop));
        EXPECT_EQ(-6, alt->getError());
        EXPECT_EQ(altCodes[i], gx1(alt.get())->getExtErrorCode());
    }
}

TEST_F(Rs232Device, AcceptedSettingsReachTheLine)
{
    struct Row {
        int baud;
        char parity;
        int stop;
    };
    // 14400 and 256000 have no standard constant; 'e' is even parity; 15 is
    // one and a half stop bits (sent as two).
    const Row rows[] = {{14400, 'N', 1}, {256000, 'N', 1}, {115200, 'e', 15}, {110, 'S', 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.baud);
        auto dev = make(false);
        ASSERT_TRUE(connect(dev.get(), false, r.baud, 8, r.parity, r.stop, 300));
        auto& port = gx(dev.get())->getPort();
        EXPECT_EQ(static_cast<uint32_t>(r.baud), port.currentBaudRate());
        EXPECT_EQ(300u, port.getTimeouts().readInterval);
        EXPECT_EQ(300u, port.getTimeouts().readTotalConstant);
        EXPECT_EQ(0u, port.getTimeouts().readTotalMultiplier);
        EXPECT_EQ(200u, port.getTimeouts().writeTotalConstant);
        EXPECT_FALSE(dev->isError());
    }
}

TEST_F(Rs232Device, PartialReceiveThenSilence)
{
    // Type 2: the bytes that came, with the receive time-out warning.
    {
        auto dev = make(false);
        ASSERT_TRUE(connect(dev.get(), false, 9600, 8, 'N', 1, 200));
        ASSERT_TRUE(peer.send("abc"));
        unsigned char buf[10] = {};
        EXPECT_EQ(3, dev->Recv(buf, 10, 300));
        EXPECT_EQ(std::string("abc"), std::string(reinterpret_cast<char*>(buf), 3));
        EXPECT_EQ(16, gx(dev.get())->getPort().getErrorCode());
        EXPECT_FALSE(dev->isError());
    }
    // Type 3: -1 with the port's time-out code, whatever came before.
    {
        auto dev = make(true);
        ASSERT_TRUE(connect(dev.get(), true, 9600, 8, 'N', 1, 200));
        ASSERT_TRUE(peer.send("abc"));
        unsigned char buf[10] = {};
        EXPECT_EQ(-1, dev->Recv(buf, 10, 300));
        EXPECT_EQ(-13, gx1(dev.get())->getPort().getErrorCode());
        // Recv errors stay in the port's own code.
        EXPECT_FALSE(dev->isError());
    }
}

// A line that drips one byte every 150 ms does not hold a read of ten
// bytes: it ends at its time-out counted from its start (it once ran on
// until 500 ms after the last byte).
TEST_F(Rs232Device, DrippingBytesEndTheReadAtItsTimeOut)
{
    auto dev = make(false);
    ASSERT_TRUE(connect(dev.get(), false, 9600, 8, 'N', 1, 200));
    const std::string drip = "0123456";
    peer.playSpaced(drip, 150, 150);
    unsigned char buf[10] = {};
    const int64_t t0 = now();
    // The bytes that came by then (at 150, 300 and 450 ms on an idle
    // machine; the last one comes at 1050 ms, past the time-out).
    const int32_t got = dev->Recv(buf, 10, 500);
    const int64_t took = now() - t0;
    ASSERT_GE(got, 0);
    ASSERT_LT(got, 7);
    EXPECT_GE(took, 490);
    // The fault ran on to 500 ms after the last byte (past 1500 ms).
    EXPECT_LT(took, 1300);
    const size_t read = std::min(static_cast<size_t>(got), sizeof buf);
    EXPECT_EQ(drip.substr(0, read), std::string(buf, buf + read));
    EXPECT_EQ(16, gx(dev.get())->getPort().getErrorCode());
    peer.join();
    // Bytes that all come within the time-out are all read: the rest of the
    // drip, then six bytes in quick steps.
    EXPECT_EQ(7 - got, dev->Recv(buf, 7 - got, 5000));
    gx(dev.get())->getPort().clearError();
    peer.playSpaced("123456", 10, 10);
    EXPECT_EQ(6, dev->Recv(buf, 6, 5000));
    EXPECT_EQ(std::string("123456"), std::string(reinterpret_cast<char*>(buf), 6));
    EXPECT_EQ(0, gx(dev.get())->getPort().getErrorCode());
    peer.join();
}

TEST_F(Rs232Device, DrippingBytesEndTheReadAtItsTimeOutOnTypeThree)
{
    auto dev = make(true);
    ASSERT_TRUE(connect(dev.get(), true, 9600, 8, 'N', 1, 200));
    peer.playSpaced("0123456", 150, 150);
    unsigned char buf[10] = {};
    const int64_t t0 = now();
    EXPECT_EQ(-1, dev->Recv(buf, 10, 500));
    const int64_t took = now() - t0;
    EXPECT_GE(took, 490);
    EXPECT_LT(took, 1300);
    EXPECT_EQ(-13, gx1(dev.get())->getPort().getErrorCode());
    peer.join();
}

TEST_F(Rs232Device, PutBackByteComesFirst)
{
    for (bool alt : {false, true}) {
        SCOPED_TRACE(alt);
        auto dev = make(alt);
        ASSERT_TRUE(connect(dev.get(), alt, 9600, 8, 'N', 1, 200));
        dev->PutBackByte(0xFF);
        EXPECT_EQ(255, dev->RecvByte(200));

        ASSERT_TRUE(peer.send("xyz"));
        dev->PutBackByte(0x81);
        unsigned char buf[4] = {};
        EXPECT_EQ(4, dev->Recv(buf, 4, 300));
        EXPECT_EQ(std::string("\x81xyz"), std::string(reinterpret_cast<char*>(buf), 4));

        // A size of 0 leaves the buffer and the put-back byte alone.
        dev->PutBackByte(0x42);
        unsigned char keep[2] = {0xAA, 0xAA};
        EXPECT_EQ(0, dev->Recv(keep, 0, 100));
        EXPECT_EQ(0xAA, keep[0]);
        EXPECT_EQ(0x42, dev->RecvByte(100));

        // The put-back byte survives Close.
        dev->PutBackByte(0x17);
        dev->Close();
        EXPECT_EQ(0x17, dev->RecvByte(100));
    }
}

TEST_F(Rs232Device, FourKilobytesBothWaysLoseNothing)
{
    auto dev = make(false);
    ASSERT_TRUE(connect(dev.get(), false, 115200, 8, 'N', 1, 500));
    std::string data(4096, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);

    // Device to far end: the peer reads while the device writes.
    std::string got;
    std::thread reader([&] { got = peer.read(data.size(), 5000); });
    EXPECT_EQ(4096, dev->Send(reinterpret_cast<const unsigned char*>(data.data()), 4096, 3000));
    reader.join();
    EXPECT_EQ(data, got);

    // Far end to device.
    peer.play({{0, data}});
    std::string in(4096, '\0');
    EXPECT_EQ(4096, dev->Recv(reinterpret_cast<unsigned char*>(&in[0]), 4096, 1000));
    peer.join();
    EXPECT_EQ(data, in);
}

TEST_F(Rs232Device, LateCompletedSendAnswersTheCount)
{
    for (bool alt : {false, true}) {
        auto dev = make(alt);
        ASSERT_TRUE(connect(dev.get(), alt));
        // A time-out already passed when the write ends: every byte went, so
        // the count is the answer.
        const unsigned char out[] = {'o', 'k'};
        EXPECT_EQ(2, dev->Send(out, 2, -1));
        EXPECT_EQ(std::string("ok"), peer.read(2, 1000));
    }
}

TEST_F(Rs232Device, OpenAndAddressRules)
{
    auto dev = make(false);
    EXPECT_FALSE(dev->isOpened());
    EXPECT_TRUE(dev->Open(GRefPtr<basalt::io::ADevPar>()));
    EXPECT_TRUE(dev->isOpened());
    EXPECT_EQ(nullptr, dev->getTransfer());
    EXPECT_FALSE(dev->ConnectN("host:1", 100));
    EXPECT_FALSE(dev->OpenN("x"));
    // Only a serial address is read.
    EXPECT_FALSE(dev->Connect(GRefPtr<AAddr>(new basalt::io::tcpip::AddrTcpip("h", 1)), 0));
    EXPECT_FALSE(dev->Connect(GRefPtr<AAddr>(), 0));
    // A port that does not exist.
    EXPECT_FALSE(dev->Connect(GRefPtr<AAddr>(new AddrRs232("/dev/nonexistent-tty", 9600, 8, 'N', 1, 100)), 0));
    EXPECT_EQ(-6, dev->getError());
    EXPECT_EQ(7, gx(dev.get())->getPort().getErrorCode());
    EXPECT_TRUE(dev->isConnected());
    dev->Close();
    EXPECT_FALSE(dev->isOpened());
    EXPECT_FALSE(dev->isConnected());
}

// A port that does not open: the log names the device the system was asked
// for (never the Windows form of the name) and the system's reason, at error
// level, for both implementations.
TEST_F(Rs232Device, FailedOpenNamesTheDeviceAndTheReason)
{
    struct Case {
        bool alt;
        const char* port;
        const char* line;
    };
    const Case cases[] = {
        {false, "98", "Cannot open serial device /dev/ttyS97: No such file or directory"},
        {false, "/dev/nonexistent-tty", "Cannot open serial device /dev/nonexistent-tty: No such file or directory"},
        {true, "98", "Cannot open serial device /dev/ttyS97: No such file or directory"},
        {true, "COM3", "Cannot open serial device: port \"\\\\.\\COMCOM3\" names none"},
    };
    for (const Case& c : cases) {
        log->clear();
        auto dev = make(c.alt);
        ASSERT_TRUE(dev->Open(GRefPtr<basalt::io::ADevPar>()));
        EXPECT_FALSE(dev->Connect(GRefPtr<AAddr>(new AddrRs232(c.port, 9600, 8, 'N', 1, 100)), 0));
        bool found = false;
        for (const pvtest::CapturedLine& l : log->lines())
            if (l.text.find(c.line) != std::string::npos)
                found = l.level == 6;
        EXPECT_TRUE(found) << c.port << "\n" << log->joined();
        if (std::string(c.port) == "98") {
            EXPECT_TRUE(log->contains("]Open(/dev/ttyS97)")) << log->joined();
        }
        if (std::string(c.port) != "COM3") {
            EXPECT_FALSE(log->contains("Open(\\\\.\\COM")) << log->joined();
        }
        dev->Close();
    }
}

TEST_F(Rs232Device, SecondConnectReopensAndPortIsExclusive)
{
    auto dev = make(false);
    ASSERT_TRUE(connect(dev.get(), false));
    ASSERT_TRUE(connect(dev.get(), false));
    EXPECT_TRUE(log->contains("m_cSerialComm.Close("));
    // A second device cannot hold the same line.
    auto other = make(false);
    EXPECT_FALSE(connect(other.get(), false));
    EXPECT_EQ(7, gx(other.get())->getPort().getErrorCode());
}

TEST_F(Rs232Device, ClosingTypeTwoPulsesDtr)
{
    auto dev = make(false);
    ASSERT_TRUE(connect(dev.get(), false));
    int64_t t0 = now();
    dev->Disconnect();
    EXPECT_GE(now() - t0, 240);
    EXPECT_TRUE(log->contains("gxSerialComm::Close(),exit,Ok"));

    auto alt = make(true);
    ASSERT_TRUE(connect(alt.get(), true));
    t0 = now();
    alt->Disconnect();
    EXPECT_LT(now() - t0, 240);
    EXPECT_TRUE(log->contains("GSerComWin32::Close(),exit,Ok"));
}
