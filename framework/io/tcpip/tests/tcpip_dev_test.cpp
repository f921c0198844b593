/*
 * Drives the TCP client device, its socket layer and its transfer object against local peers that
 * echo, stay silent, close or read slowly, and checks return codes, recorded errors and log lines.
 * Client pairs a device with a capturing logger; the wrapper tests call the socket layer directly,
 * and the mapping test puts a scripted device under the transfer object. The receive warning
 * depends on a flag shared by the whole process, so the test that counts warnings resets it first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "framework/io/DevRetCodes.h"
#include "framework/io/rs232/AddrRs232.h"
#include "framework/io/tcpip/AddrTcpip.h"
#include "framework/io/tcpip/DevParTcpip.h"
#include "framework/io/tcpip/DevTcpipCliImplNew.h"
#include "framework/io/tcpip/TcpSocketWrapper.h"
#include "framework/io/tcpip/TransferTcpIp.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/TcpPeer.h"
#include "testing/support/Elapsed.h"
#include "testing/support/LoopbackPort.h"

using namespace basalt::io;
using basalt::base::GRefPtr;
using basalt::impl::simple::io::tcpip::DevTcpipCliImplNew;
using basalt::impl::simple::io::tcpip::ISocketAL;
using basalt::impl::simple::io::tcpip::TcpSocketWrapper;
using basalt::impl::simple::io::tcpip::TransferTcpIp;
using basalt::io::tcpip::AddrTcpip;
using basalt::io::tcpip::DevParTcpip;
using pvtest::CaptureLogger;
using pvtest::TcpPeer;

namespace {

using pvtest::msSince;
using pvtest::closedPort;

using LoggerRef = ADevice::LoggerRef;

// Each instance has its own logger, so count sees the lines of one device. log is declared before
// dev because the constructor body needs it ready.
struct Client {
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    GRefPtr<DevTcpipCliImplNew> dev;

    Client()
    {
        GRefPtr<ISocketAL> sock(new TcpSocketWrapper(LoggerRef(log)));
        dev = new DevTcpipCliImplNew(sock, LoggerRef(log));
    }
    // The default level of -1 accepts lines of every level. Lines are counted, not occurrences: a
    // line holding the text twice adds one.
    int count(const std::string& text, int level = -1) const
    {
        int n = 0;
        for (const auto& line : log->lines())
            if (line.text.find(text) != std::string::npos && (level < 0 || line.level == level))
                ++n;
        return n;
    }
};

// Receives exactly n bytes through repeated Recv calls, at most 50 of them.
std::string recvAll(IDevice& dev, size_t n, int tmout)
{
    std::string out;
    std::vector<unsigned char> buf(n);
    for (int i = 0; i < 50 && out.size() < n; ++i) {
        // Each receive writes at the start of buf and asks for no more than is missing, so bytes
        // beyond n stay in the socket for the next call.
        const int32_t got = dev.Recv(buf.data(), static_cast<int32_t>(n - out.size()), tmout);
        // A time-out, an error or a close ends the loop early, and the caller's comparison then
        // fails on a short string.
        if (got <= 0)
            break;
        out.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(got));
    }
    return out;
}

std::string hostPort(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

// Takes one device through open, connect, echo, single bytes, the transfer object and close, then
// connects it again by name. The exact log counts depend on this order: they are taken before the
// second ConnectN adds its own lines.
TEST(TcpipDevClient, EchoRoundTripAndDumps)
{
    TcpPeer peer(TcpPeer::Mode::Echo);
    Client c;
    EXPECT_FALSE(c.dev->isOpened());
    ASSERT_TRUE(c.dev->Open(GRefPtr<ADevPar>(new DevParTcpip())));
    EXPECT_TRUE(c.dev->isOpened());
    ASSERT_TRUE(c.dev->ConnectN(peer.hostPort().c_str(), 2000));
    EXPECT_TRUE(c.dev->isConnected());
    EXPECT_EQ(1, c.count("[DTICIN::ConnectN]:Enter!"));
    EXPECT_EQ(1, c.count("[DTICIN::ConnectN]:LHp,Exit,Ok!"));
    EXPECT_EQ(1, c.count("[TCPSockWr::conn]:Return,OK!"));

    std::string data(1024, '\0');
    // The factor 7 is odd, so the pattern passes through all 256 byte values before it repeats,
    // and 1024 bytes hold each value four times, zero and those above 0x7F included.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + 3);
    EXPECT_EQ(1024, c.dev->Send(reinterpret_cast<const unsigned char*>(data.data()), 1024, 2000));
    const std::string back = recvAll(*c.dev, 1024, 2000);
    EXPECT_EQ(pvtest::hexOf(data), pvtest::hexOf(back));
    EXPECT_FALSE(c.dev->isError());

    // The device logs counts, never the bytes: what of them a log may show
    // is for the protocol above to decide.
    EXPECT_EQ(0, c.count("SockSLN->:"));
    EXPECT_EQ(0, c.count("SockRLN<-:"));
    // One Send gives one line, whereas the echo may need several receives, hence the lower bound
    // for the other count.
    EXPECT_EQ(1, c.count("SockSLN,buf=", 3));
    EXPECT_GE(c.count("SockRLN,nReceivedBytes=", 3), 1);

    // The edges of the signed and unsigned ranges. Sign extension would turn 0x80 into -128 and
    // 0xFF into -1, which is also the failure answer of RecvByte.
    for (int b : {0, 0x7F, 0x80, 0xFF}) {
        ASSERT_EQ(1, c.dev->SendByte(static_cast<unsigned char>(b), 1000));
        EXPECT_EQ(b, c.dev->RecvByte(2000));
    }

    // The transfer object passes counts and turns failures into -2.
    ITransfer* tr = c.dev->getTransfer();
    ASSERT_NE(nullptr, tr);
    const unsigned char abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(3, tr->Send(abc, 3, 1));
    unsigned char buf[8];
    EXPECT_EQ(3, tr->Recv(buf, sizeof buf, 2000));
    // The echo has been read, so this receive times out and the device's -1 becomes -2.
    EXPECT_EQ(-2, tr->Recv(buf, sizeof buf, 50));

    c.dev->Close();
    EXPECT_FALSE(c.dev->isOpened());
    EXPECT_FALSE(c.dev->isConnected());
    EXPECT_EQ(1, c.count("[DTICIN::doDisconnect()]:Enter!"));

    // A host name works as well; the device need not be open to connect.
    const std::string named = "localhost:" + std::to_string(peer.port());
    ASSERT_TRUE(c.dev->ConnectN(named.c_str(), 2000));
    AddrTcpip* addr = static_cast<AddrTcpip*>(c.dev->getAddr().get());
    EXPECT_EQ("localhost", addr->getHost());
    EXPECT_EQ(peer.port(), addr->getPort());
    EXPECT_EQ(1, c.dev->SendByte(0x42, 1000));
    EXPECT_EQ(0x42, c.dev->RecvByte(2000));
}

// The device logs the counts of its traffic, never the bytes.
TEST(TcpipDevClient, CardDataIsNotDumped)
{
    TcpPeer peer(TcpPeer::Mode::Echo);
    Client c;
    ASSERT_TRUE(c.dev->ConnectN(peer.hostPort().c_str(), 2000));
    const std::string track = "TRACK2 DATA: 5555666677778888=25121010000098765432";
    ASSERT_EQ(static_cast<int32_t>(track.size()),
              c.dev->Send(reinterpret_cast<const unsigned char*>(track.data()), static_cast<int32_t>(track.size()), 1000));
    EXPECT_EQ(track, recvAll(*c.dev, track.size(), 2000));
    // The fragments come from inside the data, so a shortened dump that contains one of them is
    // found too.
    EXPECT_FALSE(c.log->contains("66667777"));
    EXPECT_FALSE(c.log->contains("=2512"));
    EXPECT_FALSE(c.log->contains("TRACK2"));
    // The length has to be there, which proves that the traffic was logged and that the checks
    // above did not pass on an empty log.
    EXPECT_TRUE(c.log->contains("bytes=" + std::to_string(track.size())));
}

// All cases share one Client and its log, so the counts add up from case to case: the serial
// address brings the hE line from 1 to 2. Moving a case changes the numbers expected after it.
TEST(TcpipDevClient, ConnectFailuresRecordTheirCodes)
{
    Client c;
    const uint16_t port = closedPort();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.dev->ConnectN(hostPort(port).c_str(), 2000));
    // A local port without a listener refuses at once, so the connect must end before its time-out
    // does.
    EXPECT_LT(msSince(t0), 2000);
    EXPECT_EQ(enDevErrParams, c.dev->getError());
    EXPECT_FALSE(c.dev->isConnected());
    EXPECT_EQ(1, c.count("Error:enDevErrParams!", 6));
    EXPECT_EQ(1, c.count("hE(-5, \"enDevErrParams\", -2, \"enDevExtErrBadAaddrPtr\")", 6));
    EXPECT_EQ(1, c.count("[TCPSockWr::conn]:Error,TcpSocketNonBlocked::connect,error,Unable to connect to the "
                         "specified host!:Connection refused",
                         3));
    EXPECT_EQ(1, c.count("Return,error!", 6));

    // A serial address, no address, no port: the same codes.
    c.dev->clearError();
    GRefPtr<AAddr> serial(new rs232::AddrRs232());
    EXPECT_FALSE(c.dev->Connect(serial, 1000));
    EXPECT_EQ(enDevErrParams, c.dev->getError());
    EXPECT_EQ(2, c.count("hE(-5, \"enDevErrParams\", -2, \"enDevExtErrBadAaddrPtr\")"));
    EXPECT_EQ(1, c.count("[DTICIN::Connect]:LHp,Exit,Error=-1,!"));
    EXPECT_FALSE(c.dev->isConnected());

    // The previous failure left the same code, so without clearing it the check below would pass
    // even if this call recorded nothing.
    c.dev->clearError();
    EXPECT_FALSE(c.dev->Connect(GRefPtr<AAddr>(), 1000));
    EXPECT_EQ(enDevErrParams, c.dev->getError());

    c.dev->clearError();
    EXPECT_FALSE(c.dev->ConnectN("1430", 500));
    EXPECT_EQ(enDevErrParams, c.dev->getError());

    // An unresolvable name and a port outside 0..65535.
    EXPECT_FALSE(c.dev->ConnectN("nosuchhost.invalid:80", 500));
    // The .invalid domain is reserved and has no real hosts, so the lookup is expected to fail
    // wherever the test runs.
    EXPECT_TRUE(c.log->contains("Failed to resolve name (gethostbyname())"));
    EXPECT_FALSE(c.dev->ConnectN("127.0.0.1:70000", 500));
    // The number reaches the range check of conn uncut, which logs it and opens no socket.
    EXPECT_TRUE(c.log->contains("Error,bad port=70000"));

    // Open without parameters.
    EXPECT_FALSE(c.dev->Open(GRefPtr<ADevPar>()));
    // The second code is -1 here and -2 for the bad addresses above, so the log separates the two
    // kinds of bad parameter.
    EXPECT_EQ(1, c.count("hE(-5, \"enDevErrParams\", -1, \"enDevExtErrBadParamPtr\")"));
}

// Consecutive time-outs must log one warning between them, while each still answers -1 and records
// enDevErrTmOut. A different error in between arms the warning again.
TEST(TcpipDevClient, SilentReceivesWarnOnce)
{
    TcpPeer peer(TcpPeer::Mode::Silent);
    unsigned char buf[16];
    // The warning flag is the process's: another error clears what the
    // time-outs of earlier tests left.
    EXPECT_FALSE(Client().dev->Open(GRefPtr<ADevPar>()));
    // Made after the reset and with a log of its own, so the lines of the temporary client do not
    // enter the counts.
    Client c;
    ASSERT_TRUE(c.dev->ConnectN(peer.hostPort().c_str(), 2000));
    for (int i = 0; i < 2; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(-1, c.dev->Recv(buf, sizeof buf, 150));
        // The bound lies below the 150 ms asked for, to leave room for coarse timers, yet is high
        // enough to show that the receive really waited.
        EXPECT_GE(msSince(t0), 100);
        EXPECT_EQ(enDevErrTmOut, c.dev->getError());
    }
    EXPECT_EQ(1, c.count("Warning!Expired rec.timeout!", 5));
    EXPECT_EQ(2, c.count("[DTICIN::doRecv]:LHp,Exit,Error=-2,!"));
    // A time-out is left out of the hE lines that other errors produce.
    EXPECT_EQ(0, c.count("hE("));

    // Another error in between: the next time-out warns again.
    EXPECT_EQ(enDevErrParams, c.dev->Send(buf, 0, 100));
    // The Send of length 0 just above returns its error code directly; RecvByte, like Recv,
    // answers -1 and leaves the code to getError. It shares the warning with Recv.
    EXPECT_EQ(-1, c.dev->RecvByte(50));
    EXPECT_EQ(enDevErrTmOut, c.dev->getError());
    EXPECT_EQ(2, c.count("Warning!Expired rec.timeout!", 5));

    // Bad arguments of Recv answer -1 with their codes.
    EXPECT_EQ(-1, c.dev->Recv(nullptr, 4, 10));
    EXPECT_EQ(1, c.count("hE(-5, \"enDevErrParams\", -3, \"enDevExtErrBadBufPtr\")"));
    EXPECT_EQ(-1, c.dev->Recv(buf, 0, 10));
    EXPECT_EQ(-1, c.dev->Recv(buf, 4, -1));
    EXPECT_EQ(1, c.count("hE(-5, \"enDevErrParams\", -5, \"enDevExtErrBadTimeOut\")"));
    EXPECT_EQ(enDevErrParams, c.dev->getError());
    // Refused arguments and time-outs leave the connection up.
    EXPECT_TRUE(c.dev->isConnected());
}

TEST(TcpipDevClient, PeerCloseEndsTheConnection)
{
    TcpPeer peer(TcpPeer::Mode::CloseAfter);
    Client c;
    ASSERT_TRUE(c.dev->ConnectN(peer.hostPort().c_str(), 2000));
    // Waiting for the peer to finish first means that the receive below meets a close and not a
    // connection that is still open.
    ASSERT_TRUE(peer.waitFinished(1, 30000));

    unsigned char buf[16];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, c.dev->Recv(buf, sizeof buf, 2000));
    EXPECT_LT(msSince(t0), 1000);
    // The socket layer answers 0 for a close just as for a time-out, so the device records the
    // same code. The short elapsed time and the lost connection tell the two apart.
    EXPECT_EQ(enDevErrTmOut, c.dev->getError());
    EXPECT_FALSE(c.dev->isConnected());

    // Later calls fail at once as not connected.
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, c.dev->Recv(buf, sizeof buf, 20000));
    EXPECT_EQ(enDevErrReceive, c.dev->getError());
    EXPECT_EQ(enDevErrSend, c.dev->Send(buf, 4, 20000));
    // Two calls with 20000 ms each end within 10000 ms together, so neither can have waited out
    // its time.
    EXPECT_LT(msSince(t0), 10000);
    EXPECT_EQ(1, c.count("hE(-10, \"enDevErrSend\", -7, \"enDevExtErrNotConnected\")"));

    // A device never connected.
    Client d;
    EXPECT_EQ(enDevErrSend, d.dev->Send(buf, 4, 100));
    EXPECT_EQ(enDevErrSend, d.dev->getError());
    EXPECT_EQ(-1, d.dev->Recv(buf, 4, 100));
}

TEST(TcpipDevClient, SendsToAClosedPeerRaiseNoSignal)
{
    // The default action of SIGPIPE ends the process, so a raised signal would stop the test run;
    // an inherited setting to ignore it would hide that.
    std::signal(SIGPIPE, SIG_DFL);
    TcpPeer peer(TcpPeer::Mode::CloseAfter);
    Client c;
    ASSERT_TRUE(c.dev->ConnectN(peer.hostPort().c_str(), 2000));
    ASSERT_TRUE(peer.waitFinished(1, 30000));
    std::vector<unsigned char> data(4096, 'x');
    // Starts at 0 so that the loop is entered; the first negative answer ends it.
    int32_t last = 0;
    // The first send may still be taken; the peer's reset fails a later one.
    for (int i = 0; i < 20 && last >= 0; ++i) {
        last = c.dev->Send(data.data(), static_cast<int32_t>(data.size()), 1000);
        // Gives the peer's reset time to arrive before the next send. Over 20 rounds the pauses
        // add up to 400 ms at most.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LT(last, 0);
    EXPECT_FALSE(c.dev->isConnected());
}

// Sends 4 MiB in one call, so that Send has to go on while the reader drains the connection bit by
// bit. At 64 KiB a step the reader needs at least 64 steps, with about 128 ms of pauses between
// them.
TEST(TcpipDevClient, LargeSendReachesASlowReader)
{
    TcpPeer::Options opts;
    opts.mode = TcpPeer::Mode::SlowReader;
    opts.slowChunk = 64 * 1024;
    opts.slowPauseMs = 2;
    TcpPeer peer(opts);
    Client c;
    // Dumps of 4 MiB would only be dropped by the back end.
    c.log->impl()->setLevel(5);
    ASSERT_TRUE(c.dev->ConnectN(peer.hostPort().c_str(), 2000));
    const size_t size = 4 * 1024 * 1024;
    std::string data(size, '\0');
    // The pattern repeats every 2048 bytes, so a piece shifted by less than that shows up in the
    // comparison.
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131) >> 3);
    EXPECT_EQ(static_cast<int32_t>(size),
              c.dev->Send(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int32_t>(size), 1000));
    // Send is done once the system has taken the bytes, which can be before the peer has read
    // them, so the test waits for the full count before comparing.
    ASSERT_TRUE(peer.waitBytes(size, 20000));
    // A plain truth check, so that a mismatch does not print two strings of 4 MiB.
    EXPECT_TRUE(peer.received() == data);
}

// The socket layer gets the caller's send time-out.
TEST(TcpipDevClient, SendPassesItsTimeOut)
{
    // Notes the time-out and then runs the real send, so the device gets true results while being
    // observed.
    struct RecordingSock : TcpSocketWrapper {
        using TcpSocketWrapper::TcpSocketWrapper;
        int32_t snd(const unsigned char* data, int32_t len, int32_t tmout) override
        {
            last = tmout;
            return TcpSocketWrapper::snd(data, len, tmout);
        }
        int32_t last = -1;
    };
    TcpPeer peer(TcpPeer::Mode::Silent);
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    GRefPtr<RecordingSock> sock(new RecordingSock(LoggerRef(log)));
    // The device refers to the same object, and sock keeps the derived type so that the test can
    // read last.
    GRefPtr<DevTcpipCliImplNew> dev(new DevTcpipCliImplNew(GRefPtr<ISocketAL>(sock.get()), LoggerRef(log)));
    ASSERT_TRUE(dev->ConnectN(peer.hostPort().c_str(), 2000));
    const unsigned char msg[4] = {1, 2, 3, 4};
    EXPECT_EQ(4, dev->Send(msg, 4, 5000));
    EXPECT_EQ(5000, sock->last);
    // A second, different value is needed: 5000 alone would also pass if the device used a
    // constant of that size.
    EXPECT_EQ(4, dev->Send(msg, 4, 250));
    EXPECT_EQ(250, sock->last);
}

// The sets of select commonly hold descriptors up to 1023. Opening enough files first pushes the
// client's socket beyond that, and connect, receive and send must still work.
TEST(TcpipDevClient, WorksAboveDescriptor1024)
{
    rlimit lim{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &lim));
    if (lim.rlim_cur < 1300) {
        // The soft limit is raised to 1300 at most and not beyond the hard limit, which an
        // ordinary process cannot exceed.
        lim.rlim_cur = lim.rlim_max < 1300 ? lim.rlim_max : 1300;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
    // The 1100 files need room beside the descriptors already in use, so a lower limit skips the
    // test instead of failing it.
    if (lim.rlim_cur < 1200)
        GTEST_SKIP() << "descriptor limit below 1200";
    TcpPeer peer(TcpPeer::Mode::Echo);
    std::vector<int> fds;
    // The system hands out the lowest free number, so with 1100 more files open the next socket
    // lands above 1024.
    for (int i = 0; i < 1100; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
    }
    Client c;
    ASSERT_TRUE(c.dev->ConnectN(peer.hostPort().c_str(), 2000));
    EXPECT_GT(c.dev->getSocketAL()->getSockDescriptor(), 1024);
    unsigned char buf[8];
    // Nothing has been sent yet, so this goes through a full wait on the high descriptor and must
    // end as an ordinary time-out.
    EXPECT_EQ(-1, c.dev->Recv(buf, sizeof buf, 50));
    EXPECT_EQ(enDevErrTmOut, c.dev->getError());
    const unsigned char msg[] = {1, 2, 3, 4};
    EXPECT_EQ(4, c.dev->Send(msg, 4, 1000));
    EXPECT_EQ(std::string("\x01\x02\x03\x04"), recvAll(*c.dev, 4, 2000));
    for (int fd : fds)
        ::close(fd);
}

// A device that records the time-out it is given and answers as scripted.
class ProbeDev : public tcpip::ADevTcpip {
public:
    explicit ProbeDev(const LoggerRef& log) : ADevTcpip(log) { initInstance(); }
    bool initInstance() override { return true; }
    void Close() override {}
    bool isOpened() override { return true; }
    bool Connect(GRefPtr<AAddr>, int32_t) override { return true; }
    void Disconnect() override {}
    bool isConnected() override { return true; }
    int32_t Send(const unsigned char*, int32_t len, int32_t tmout) override
    {
        lastTmout = tmout;
        // A result of 0 or more still answers len: with result at 7, a Send of 4 bytes gives 4.
        // Only negative values script a failure here, whereas Recv returns result as it is.
        return result < 0 ? result : len;
    }
    int32_t Recv(unsigned char*, int32_t, int32_t tmout) override
    {
        lastTmout = tmout;
        return result;
    }
    int32_t SendByte(unsigned char, int32_t) override { return result < 0 ? result : 1; }
    int32_t RecvByte(int32_t) override { return result; }

    int32_t result = 0;
    int32_t lastTmout = 0;
};

TEST(TcpipDevTransfer, SendTimeOutAndMapping)
{
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    GRefPtr<ProbeDev> dev(new ProbeDev(LoggerRef(log)));
    ITransfer* tr = dev->getTransfer();
    ASSERT_NE(nullptr, tr);
    EXPECT_STREQ("TransferTcpIp", static_cast<TransferTcpIp*>(tr)->getClassName());
    unsigned char b[4] = {0};
    // The 123 must not reach the device, as the next line checks. Recv below differs: its 321 is
    // passed on.
    EXPECT_EQ(4, tr->Send(b, 4, 123));
    EXPECT_EQ(5000, dev->lastTmout);
    dev->result = 7;
    EXPECT_EQ(7, tr->Recv(b, 4, 321));
    EXPECT_EQ(321, dev->lastTmout);
    // Three unrelated codes must all end as -2, on the way out and on the way in.
    for (int32_t neg : {-1, -5, -13}) {
        dev->result = neg;
        EXPECT_EQ(-2, tr->Send(b, 4, 1)) << neg;
        EXPECT_EQ(-2, tr->Recv(b, 4, 1)) << neg;
    }
    // A byte value above 127 must come through as 200 and not be taken for a negative failure.
    dev->result = 200;
    EXPECT_EQ(200, tr->RecvByte(1));
    EXPECT_EQ(1, tr->SendByte(9, 1));
    dev->result = -1;
    // ProbeDev records no error of its own, so the test sets one to go with the scripted -1.
    dev->setError(enDevErrTmOut, "enDevErrTmOut");
    EXPECT_EQ(-2, tr->RecvByte(1));
    EXPECT_EQ(-2, tr->SendByte(9, 1));
}

} // namespace

namespace {

TEST(TcpipDevWrapper, SelectAndReceiveWithoutConnection)
{
    TcpPeer peer(TcpPeer::Mode::Silent);
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    GRefPtr<TcpSocketWrapper> w(new TcpSocketWrapper(LoggerRef(log)));
    unsigned char buf[4];
    // Before conn the answers differ by call: -3 from rcv, -1 from snd, and 0 for the descriptor.
    EXPECT_EQ(-3, w->rcv(buf, 4, 10));
    EXPECT_EQ(-1, w->snd(buf, 4, 10));
    EXPECT_EQ(0, w->getSockDescriptor());
    EXPECT_EQ(0, w->init(GRefPtr<ADevPar>()));
    EXPECT_FALSE(w->reserved1(1));
    EXPECT_EQ(0, w->reserved2(1));

    ASSERT_EQ(0, w->conn(GRefPtr<AddrTcpip>(new AddrTcpip("127.0.0.1", peer.port())), 1000));
    EXPECT_TRUE(w->isConnected());
    EXPECT_GT(w->getSockDescriptor(), 0);
    auto t0 = std::chrono::steady_clock::now();
    // The peer sends nothing, so asking for read alone must use up the time and answer 0.
    EXPECT_EQ(0, w->sockSelect(ISocketAL::kSelRead, 200));
    EXPECT_GE(msSince(t0), 150);
    EXPECT_TRUE(log->contains("TSW::sockSelect(),Timeout"));
    // An idle connection can take data at once, so the write flag comes back; without urgent data
    // or an error the exception flag stays out.
    EXPECT_EQ(ISocketAL::kSelWrite, w->sockSelect(ISocketAL::kSelWrite | ISocketAL::kSelExcept, 200));
    EXPECT_TRUE(log->contains("TSW::sockSelect(),sel wr"));
    // With no flags there is no event to wait for, and the call serves as a plain 50 ms wait.
    EXPECT_EQ(0, w->sockSelect(0, 50));

    EXPECT_EQ(0, w->rcv(buf, 4, 50));
    EXPECT_TRUE(w->isSelectRec());
    // This text is logged only on the sockSelect route of rcv, so it also shows which route ran.
    EXPECT_TRUE(log->contains("Warning!Expired timeout!"));
    EXPECT_EQ(4, w->snd(reinterpret_cast<const unsigned char*>("ping"), 4, 100));
    ASSERT_TRUE(peer.waitBytes(4, 30000));
    w->disc();
    EXPECT_FALSE(w->isConnected());
    EXPECT_EQ(0, w->getSockDescriptor());
    // A second disconnect finds no socket and must simply return.
    w->close();
}

// With a logger that drops the wait's trace lines the receive waits by itself:
// the same results, time-out, data and peer close.
TEST(TcpipDevWrapper, ReceiveWithoutTraceLinesKeepsItsResults)
{
    TcpPeer::Options opts;
    opts.mode = TcpPeer::Mode::Echo;
    TcpPeer peer(opts);
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    // At level 3 the level 2 lines are not written, which sends rcv down its recvWait route.
    log->impl()->setLevel(3);
    GRefPtr<TcpSocketWrapper> w(new TcpSocketWrapper(LoggerRef(log)));
    ASSERT_EQ(0, w->conn(GRefPtr<AddrTcpip>(new AddrTcpip("127.0.0.1", peer.port())), 1000));
    unsigned char buf[8];
    EXPECT_EQ(4, w->snd(reinterpret_cast<const unsigned char*>("ping"), 4, 100));
    int32_t got = 0;
    for (int i = 0; i < 10 && got < 4; ++i) {
        // Four bytes may arrive split, so each piece goes behind the last: after 3 bytes the next
        // call writes at buf + 3 and asks for 1.
        const int32_t n = w->rcv(buf + got, 4 - got, 1000);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(0, std::memcmp(buf, "ping", 4));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, w->rcv(buf, 4, 100));
    EXPECT_GE(msSince(t0), 90);
    EXPECT_TRUE(w->isSelectRec());
    EXPECT_TRUE(w->isConnected());
    EXPECT_FALSE(log->contains("TSW::sockSelect"));

    TcpPeer closing(TcpPeer::Mode::CloseAfter);
    GRefPtr<TcpSocketWrapper> c(new TcpSocketWrapper(LoggerRef(log)));
    ASSERT_EQ(0, c->conn(GRefPtr<AddrTcpip>(new AddrTcpip("127.0.0.1", closing.port())), 1000));
    // The time-out leaves room for the close to arrive during the wait. As 0 could also mean a
    // time-out, the log line and isConnected below confirm the close.
    EXPECT_EQ(0, c->rcv(buf, 4, 2000));
    EXPECT_TRUE(log->contains("[TSW::rcv()]:Connection closed by peer!"));
    EXPECT_FALSE(c->isConnected());
    // After the close the layer answers just as one that never connected, without waiting.
    EXPECT_EQ(-3, c->rcv(buf, 4, 100));
    EXPECT_EQ(-1, c->snd(buf, 4, 100));
}

} // namespace
