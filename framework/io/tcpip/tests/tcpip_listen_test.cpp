/*
 * Drives the listening side of the TCP device layer over real loopback sockets and checks return
 * values together with the text and level of the log lines. Each test builds a Fixture, in which
 * one listener and one capture logger are shared, and usually lets a client device play the far
 * end. The port is chosen by the system and read back from the listener, so listening has to
 * succeed before a client can be made. The kernel completes connections from the listen queue, so
 * a client may connect and even send before accept is called on the same thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "framework/io/DevRetCodes.h"
#include "framework/io/tcpip/DevParTcpip.h"
#include "framework/io/tcpip/DevTcpIp.h"
#include "framework/io/tcpip/DevTcpIpListener.h"
#include "framework/io/tcpip/DevTcpIpParams.h"
#include "framework/io/tcpip/DevTcpipCliImplNew.h"
#include "framework/io/tcpip/TcpSockImpl.h"
#include "framework/io/tcpip/TcpSockServerImpl.h"
#include "framework/io/tcpip/TcpSocketNonBlocked.h"
#include "framework/io/tcpip/TcpSocketWrapper.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/Elapsed.h"

using namespace basalt::io;
using basalt::base::GRefPtr;
using basalt::impl::simple::io::tcpip::DevTcpIp;
using basalt::impl::simple::io::tcpip::DevTcpIpListener;
using basalt::impl::simple::io::tcpip::DevTcpIpParams;
using basalt::impl::simple::io::tcpip::DevTcpipCliImplNew;
using basalt::impl::simple::io::tcpip::ISocketAL;
using basalt::impl::simple::io::tcpip::TcpSockImpl;
using basalt::impl::simple::io::tcpip::TcpSockServerImpl;
using basalt::impl::simple::io::tcpip::TcpSocketWrapper;
using pvtest::CaptureLogger;

namespace {

using pvtest::msSince;

using LoggerRef = ADevice::LoggerRef;

// The logger is declared before the listener because members are initialised in declaration order
// and the listener's initialiser uses it.
struct Fixture {
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    GRefPtr<DevTcpIpListener> lsn{new DevTcpIpListener(LoggerRef(log))};

    // Reads the listener's port at call time, so listen1 or listen2 must have succeeded. A failed
    // connect is recorded as a test failure, but the device is still returned.
    GRefPtr<DevTcpipCliImplNew> client()
    {
        GRefPtr<ISocketAL> sock(new TcpSocketWrapper(LoggerRef(log)));
        GRefPtr<DevTcpipCliImplNew> c(new DevTcpipCliImplNew(sock, LoggerRef(log)));
        const std::string hp = "127.0.0.1:" + std::to_string(lsn->getLocalPort());
        EXPECT_TRUE(c->ConnectN(hp.c_str(), 2000));
        return c;
    }
    // Matches by substring and counts a line once, however often the text occurs in it. A negative
    // level accepts lines of any level.
    int count(const std::string& text, int level = -1) const
    {
        int n = 0;
        for (const auto& line : log->lines())
            if (line.text.find(text) != std::string::npos && (level < 0 || line.level == level))
                ++n;
        return n;
    }
    int errorLines() const
    {
        int n = 0;
        for (const auto& line : log->lines())
            if (line.level >= 6)
                ++n;
        return n;
    }
};

TEST(TcpipListen, AcceptTimesOutSilently)
{
    Fixture f;
    ASSERT_TRUE(f.lsn->listen1(0, 5));
    ASSERT_NE(0, f.lsn->getLocalPort());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(f.lsn->accept(500).isNull());
    const int64_t took = msSince(t0);
    // The lower bound sits 50 ms under the requested 500 to allow for timer rounding; the upper
    // one leaves room for a loaded machine.
    EXPECT_GE(took, 450);
    EXPECT_LT(took, 1500);
    EXPECT_EQ(TcpSockServerImpl::kAcceptTimeout, f.lsn->getServerSocket()->getAcceptStatus());
    EXPECT_TRUE(f.lsn->acceptNonBlk(50).isNull());
    EXPECT_EQ(0, f.errorLines());
    // One line from accept(500) and one from acceptNonBlk(50): both end in the server socket's
    // accept, and a time-out stays below the error levels.
    EXPECT_EQ(2, f.count("TcpSockServerImpl::accept(),exit,timeout", 3));
}

TEST(TcpipListen, BlockingConnectionReadsAndWrites)
{
    Fixture f;
    ASSERT_TRUE(f.lsn->listen2("127.0.0.1", 0, 5));
    GRefPtr<DevTcpipCliImplNew> c = f.client();
    const unsigned char qr[] = "QRDATA";
    // Sent before the accept: the kernel holds the bytes for the queued connection. The length 6
    // leaves out the literal's terminating zero.
    ASSERT_EQ(6, c->Send(qr, 6, 1000));

    GRefPtr<IDevice> dev = f.lsn->accept(2000);
    ASSERT_FALSE(dev.isNull());
    EXPECT_EQ(1, f.count("DevTcpIpListener::accept(),exit,Ok!", 2));
    EXPECT_TRUE(dev->isOpened());
    EXPECT_TRUE(dev->isConnected());
    EXPECT_TRUE(static_cast<DevTcpIp*>(dev.get())->getSockImpl()->isImplBlocking());

    unsigned char buf[16] = {0};
    std::string got;
    // TCP may deliver the six bytes in pieces. Every round must bring at least one byte, so six
    // rounds are enough.
    for (int i = 0; i < 6 && got.size() < 6; ++i) {
        const int32_t n = dev->Recv(buf, sizeof buf, 1000);
        ASSERT_GT(n, 0);
        got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    EXPECT_EQ("QRDATA", got);
    EXPECT_GE(f.count("DRecBl<-", 2), 1);
    EXPECT_EQ(1, dev->SendByte('Q', 500));
    EXPECT_EQ('Q', c->RecvByte(1000));

    // The device comes connected: Connect answers true and keeps it so.
    EXPECT_TRUE(dev->Connect(GRefPtr<AAddr>(), 100));
    // The call with a null address still leaves one level 7 line, although its answer is true.
    EXPECT_EQ(1, f.count("DevTcpIp::Connect(),SocketException,CommunicatingSocket::connect,error,", 7));
    EXPECT_TRUE(dev->isConnected());

    // The client goes: the blocking receive answers 0 and the device closes.
    c->Disconnect();
    EXPECT_EQ(0, dev->Recv(buf, sizeof buf, 1000));
    EXPECT_EQ(enDevErrTmOut, dev->getError());
    EXPECT_FALSE(dev->isOpened());
    EXPECT_LT(dev->SendByte('x', 100), 0);
    // The device is closed by now, yet a null buffer answers -5, so the argument check comes
    // before the connection check.
    EXPECT_EQ(-5, dev->Recv(nullptr, 4, 10));
    dev->Close();
    EXPECT_FALSE(dev->isOpened());
}

TEST(TcpipListen, NonBlockingConnectionWaitsItsTimeOut)
{
    Fixture f;
    ASSERT_TRUE(f.lsn->listen1(0, 5));
    GRefPtr<DevTcpipCliImplNew> c = f.client();
    GRefPtr<IDevice> dev = f.lsn->acceptNonBlk(2000);
    ASSERT_FALSE(dev.isNull());
    EXPECT_EQ(1, f.count("DevTcpIpListener::acceptNonBlk(),exit,Ok!", 2));
    EXPECT_FALSE(static_cast<DevTcpIp*>(dev.get())->getSockImpl()->isImplBlocking());

    unsigned char buf[16];
    const auto t0 = std::chrono::steady_clock::now();
    // An open but quiet connection answers -1 after the full wait, even though the socket itself
    // is non-blocking. A peer close answers 0 instead.
    EXPECT_EQ(-1, dev->Recv(buf, sizeof buf, 200));
    EXPECT_GE(msSince(t0), 150);
    EXPECT_EQ(enDevErrTmOut, dev->getError());

    // Bad arguments answer -5 and leave the error state alone.
    EXPECT_EQ(-5, dev->Recv(buf, 0, 10));
    EXPECT_EQ(-5, dev->Recv(nullptr, 4, 10));
    EXPECT_EQ(enDevErrTmOut, dev->getError());
    // The zero length writes this line; the null buffer with length 4 does not, hence one and not
    // two.
    EXPECT_EQ(1, f.count("DevTcpIp::RecvNBl(),Error,The length per input buffer is 0", 6));

    const unsigned char msg[] = {0x02, 0x41, 0x03};
    ASSERT_EQ(3, c->Send(msg, 3, 1000));
    EXPECT_EQ(3, dev->Recv(buf, sizeof buf, 1000));
    // The successful receive has cleared the time-out error left by the earlier call.
    EXPECT_FALSE(dev->isError());

    c->Disconnect();
    // Unlike the device from the blocking accept, this one reports the peer's close as 0 without
    // setting an error.
    EXPECT_EQ(0, dev->Recv(buf, sizeof buf, 1000));
    EXPECT_FALSE(dev->isError());
    EXPECT_FALSE(dev->isConnected());
    // With the connection gone the answer changes to -9, the same as for a device that was never
    // opened.
    EXPECT_EQ(-9, dev->Recv(buf, sizeof buf, 1000));
}

TEST(TcpipListen, AcceptWithoutLimitWaitsForTheClient)
{
    Fixture f;
    ASSERT_TRUE(f.lsn->listen1(0, 5));
    const std::string hp = "127.0.0.1:" + std::to_string(f.lsn->getLocalPort());
    GRefPtr<ISocketAL> sock(new TcpSocketWrapper(LoggerRef(f.log)));
    GRefPtr<DevTcpipCliImplNew> c(new DevTcpipCliImplNew(sock, LoggerRef(f.log)));
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c->ConnectN(hp.c_str(), 2000);
    });
    // The clock starts after the thread does, so part of its 300 ms may already be over; the bound
    // of 250 allows for that.
    const auto t0 = std::chrono::steady_clock::now();
    GRefPtr<IDevice> dev = f.lsn->accept(-1);
    // Joined before the checks, because destroying a joinable thread would end the process.
    late.join();
    EXPECT_FALSE(dev.isNull());
    EXPECT_GE(msSince(t0), 250);
}

TEST(TcpipListen, CloseTwiceAndListenAgain)
{
    Fixture f;
    EXPECT_TRUE(f.lsn->accept(10).isNull());
    EXPECT_TRUE(f.lsn->closeListener());
    EXPECT_EQ(1, f.count("IP Listener already closed!", 3));

    ASSERT_TRUE(f.lsn->listen1(0, 5));
    // Kept in a variable because the listener reports port 0 once it is closed.
    const uint16_t port = f.lsn->getLocalPort();
    EXPECT_TRUE(f.lsn->closeListener());
    EXPECT_EQ(1, f.count("IP Listener on port 0 is closed", 4));
    EXPECT_EQ(0, f.lsn->getLocalPort());
    EXPECT_TRUE(f.lsn->closeListener());
    EXPECT_EQ(2, f.count("IP Listener already closed!", 3));
    // Three closes so far: before listening, after listening and the repeated one. Each of them
    // also runs through destroy.
    EXPECT_EQ(3, f.count("[DevTcpIpListener::closeListener()]:Enter!"));
    EXPECT_EQ(3, f.count("[DevTcpIpListener::destroy()]:Enter!"));

    // Listening again, and a port that is taken.
    ASSERT_TRUE(f.lsn->listen1(port, 5));
    // The first listener still holds the port, so the second cannot bind it and stays without a
    // socket to accept on.
    GRefPtr<DevTcpIpListener> other(new DevTcpIpListener(LoggerRef(f.log)));
    EXPECT_FALSE(other->listen1(port, 5));
    EXPECT_EQ(1, f.count("DevTcpIpListener::listen1,SocketException,Set of local port failed bind port(" +
                             std::to_string(port) + "):Address already in use",
                         7));
    EXPECT_TRUE(other->accept(10).isNull());
    EXPECT_FALSE(other->listen2("nosuchhost.invalid", 0, 5));
    EXPECT_EQ(1, f.count("DevTcpIpListener::listen2,SocketException,Failed to resolve name", 7));
}

TEST(TcpipListen, DevTcpIpOpensOnlyOverASocket)
{
    Fixture f;
    GRefPtr<DevTcpIp> dev(new DevTcpIp(LoggerRef(f.log)));
    EXPECT_FALSE(dev->isOpened());
    EXPECT_FALSE(dev->Open(GRefPtr<ADevPar>()));
    // Plain TCP parameters carry no accepted socket, so they are refused like a null pointer. Only
    // the DevTcpIpParams below open the device.
    EXPECT_FALSE(dev->Open(GRefPtr<ADevPar>(new tcpip::DevParTcpip())));
    EXPECT_EQ(2, f.count("DevTcpIp::Open(),enter", 2));
    unsigned char buf[4];
    EXPECT_EQ(-9, dev->Recv(buf, 4, 10));
    EXPECT_LT(dev->Send(buf, 4, 10), 0);

    ASSERT_TRUE(f.lsn->listen1(0, 5));
    GRefPtr<DevTcpipCliImplNew> c = f.client();
    // Goes past the listener device to get the bare accepted socket, which is then handed over
    // through the parameters and not deleted here.
    TcpSockImpl* sock = f.lsn->getServerSocket()->accept(1000, true);
    ASSERT_NE(nullptr, sock);
    EXPECT_TRUE(dev->Open(GRefPtr<ADevPar>(new DevTcpIpParams(sock))));
    EXPECT_EQ(1, f.count("DevTcpIp::Open(),exit,Ok!", 2));
    EXPECT_TRUE(dev->isConnected());
    EXPECT_EQ(2, dev->Send(reinterpret_cast<const unsigned char*>("hi"), 2, 500));
    EXPECT_EQ(1, f.count("DevTcpIp::Send(),bytes=2,nTimeOut=500!", 2));
    EXPECT_EQ('h', c->RecvByte(1000));
    dev->Disconnect();
    EXPECT_FALSE(dev->isConnected());
    EXPECT_EQ(nullptr, dev->getSockImpl());
}

} // namespace
