/*
 * Checks the socket classes below the devices: exception texts, error number mapping, address
 * resolution, connecting with and without a limit, accepting, datagrams, sending to a closed peer
 * and receiving with a time-out. The tests use real loopback sockets, with small in-process peers
 * where a far end is needed. An error travels from errno through a table of 100xx socket numbers
 * to a fixed text, and the first tests pin each stage on its own. Later tests compare whole
 * exception texts, so a change in wording or in the nesting of messages shows up here.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <chrono>
#include <csignal>
#include <thread>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "framework/io/tcpip/Socket.h"
#include "framework/io/tcpip/SocketException.h"
#include "framework/io/tcpip/TcpSockImpl.h"
#include "framework/io/tcpip/TcpSockServerImpl.h"
#include "framework/io/tcpip/TcpSocketNonBlocked.h"
#include "platform/pv_sockerr.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/TcpPeer.h"
#include "testing/support/LoopbackPort.h"

using basalt::base::GRefPtr;
using basalt::impl::simple::io::tcpip::TcpSockImpl;
using basalt::impl::simple::io::tcpip::TcpSockServerImpl;
using basalt::impl::simple::io::tcpip::TcpSocketNonBlocked;
using pvtest::CaptureLogger;

namespace {

using pvtest::closedPort;

using LoggerRef = Socket::LoggerRef;

// Turns the outcome of a connect into a string, so that a test can compare the whole message in
// one check. A connect that succeeds gives a marker text that matches none of the expected
// messages.
std::string connectError(TcpSocketNonBlocked& s, const std::string& host, uint16_t port, int tmout)
{
    try {
        s.connect(host, port, tmout);
    } catch (const SocketException& e) {
        return e.what();
    }
    return "<no exception>";
}

// Uses the steady clock, so a change of the system time cannot disturb the limits checked with it.
int64_t elapsedMs(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

TEST(TcpipSockException, SystemTextIsAppendedOnRequest)
{
    // errno is set although no system text is asked for: it must not leak into the plain message.
    errno = ECONNREFUSED;
    EXPECT_STREQ("plain", SocketException("plain").what());
    // Set again because the calls in between are free to change errno.
    errno = ECONNREFUSED;
    EXPECT_STREQ("x:Connection refused", SocketException("x", true).what());
    errno = 0;
    // With errno 0 the separator is still written, but nothing follows it. Connect messages that
    // end in a bare colon have the same form.
    EXPECT_STREQ("x:", SocketException("x", true).what());
    // The appended system text is cut to 63 characters.
    const std::string longText = SocketException("", true, 999999).what();
    // The message is empty, so the limit is one colon plus 63 characters, 64 in all.
    EXPECT_LE(longText.size(), 64u);
    // The error number is passed in here, so the text comes from EPIPE and not from the current
    // errno.
    SocketException copy = SocketException("y", true, EPIPE);
    EXPECT_STREQ("y:Broken pipe", copy.what());
}

TEST(TcpipSockErr, SystemErrorsMapToSocketNumbers)
{
    // Pairs of system error and socket number. EPIPE becomes 10058, the number whose text speaks
    // of sending after a shutdown, and 0 stays 0.
    const struct {
        int err;
        int code;
    } rows[] = {
        {0, 0},
        {ECONNREFUSED, 10061},
        {ECONNRESET, 10054},
        {ETIMEDOUT, 10060},
        {EADDRINUSE, 10048},
        {ENOTCONN, 10057},
        {EPIPE, 10058},
        {EMFILE, 10024},
        {EAGAIN, 10035},
        {EHOSTUNREACH, 10065},
        {ENOTSOCK, 10038},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.code, pv::sockErrFromErrno(r.err)) << r.err;
    EXPECT_EQ(11001, pv::sockErrFromLookup(EAI_NONAME, 0));
    EXPECT_EQ(11002, pv::sockErrFromLookup(EAI_AGAIN, 0));
    // EAI_SYSTEM means that the cause is in errno, so the second argument decides: ECONNREFUSED
    // gives 10061, as in the table above.
    EXPECT_EQ(10061, pv::sockErrFromLookup(EAI_SYSTEM, ECONNREFUSED));
}

TEST(TcpipSockImpl, ErrorTextTable)
{
    // The texts are compared character by character, so their spelling is part of what is fixed
    // here, including "Authoritive". The keys are the mapped socket numbers: a raw errno such as
    // ECONNREFUSED is not found and gives the unknown text, as 0 does.
    const struct {
        int code;
        const char* text;
    } rows[] = {
        {10004, "SockErr!Blocking call cancelled!"},
        {10013, "SockErr!Permission denied!"},
        {10014, "SockErr!Bad address!"},
        {10022, "SockErr!App version not supported by DLL!"},
        {10024, "SockErr!No file handles available!"},
        {10035, "SockErr!Resource temporarily unavailable!"},
        {10036, "SockErr!Blocking operation in progress!"},
        {10037, "SockErr!Operation already in progress!"},
        {10038, "SockErr!Handle is not a socket!"},
        {10039, "SockErr!Destination address required!"},
        {10040, "SockErr!Message too long!"},
        {10041, "SockErr!Protocol wrong type for this socket!"},
        {10042, "SockErr!Bad protocol option!"},
        {10043, "SockErr!Specified protocol not supported!"},
        {10044, "SockErr!Socket type not supported for address family!"},
        {10045, "SockErr!Operation not supported!"},
        {10046, "SockErr!Protocol family not supported!"},
        {10047, "SockErr!Address family not supported!"},
        {10048, "SockErr!Address already in use!"},
        {10049, "SockErr!Address not available!"},
        {10050, "SockErr!Network subsystem failed!"},
        {10051, "SockErr!Network is unreachable!"},
        {10052, "SockErr!Network dropped connection on reset!"},
        {10053, "SockErr!Connection aborted!"},
        {10054, "SockErr!Connection reset!"},
        {10055, "SockErr!No buffer space available!"},
        {10056, "SockErr!Socket is already connected!"},
        {10057, "SockErr!Not connected!"},
        {10058, "SockErr!Cannot send after socket shutdown!"},
        {10060, "SockErr!Connection timed out!"},
        {10061, "SockErr!Connection refused!"},
        {10064, "SockErr!Host down!"},
        {10065, "SockErr!Host unreachable!"},
        {10067, "SockErr!Too many processes!"},
        {10091, "SockErr!WinSock not present or not responding!"},
        {10092, "SockErr!Version of WinSock not supported!"},
        {10093, "SockErr!WSA Startup not initialized!"},
        {10101, "SockErr!Graceful shutdown in progress!"},
        {11001, "SockErr!Authoritive: Host not found!"},
        {11002, "SockErr!Non-authoritive: host not found or server failure!"},
        {11003, "SockErr!Non-recoverable: refused or not implemented!"},
        {11004, "SockErr!Valid name, no data record for type!"},
        // Not in the table.
        {10059, "SockErr!Unknown error 1!"},
        {0, "SockErr!Unknown error 1!"},
        {ECONNREFUSED, "SockErr!Unknown error 1!"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(r.text, TcpSockImpl::getSockErrorText(r.code)) << r.code;
}

TEST(TcpipSockResolve, NumericNamedAndRefusedAddresses)
{
    sockaddr_in a{};
    Socket::resolveAddress("127.0.0.1", 1430, a);
    // The address and port are filled in network byte order, so the expected values are converted
    // before comparing.
    EXPECT_EQ(htonl(INADDR_LOOPBACK), a.sin_addr.s_addr);
    EXPECT_EQ(htons(1430), a.sin_port);
    Socket::resolveAddress("localhost", 80, a);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), a.sin_addr.s_addr);

    // Texts that are no address are refused, never sent to 255.255.255.255.
    for (const char* bad : {"1.2.3.x", "", "1.2.3.4.5", "300.1.1.1"}) {
        // Cleared first, so that the loopback address left by the calls above cannot hide what the
        // failing call writes.
        a.sin_addr.s_addr = 0;
        EXPECT_THROW(Socket::resolveAddress(bad, 1, a), SocketException) << bad;
        // inet_addr() reports a bad text with the same bit pattern as 255.255.255.255. That
        // pattern is equal in both byte orders, so no conversion is needed.
        EXPECT_NE(INADDR_BROADCAST, a.sin_addr.s_addr) << bad;
    }
    try {
        Socket::resolveAddress("nosuchhost.invalid", 1, a);
        FAIL() << "resolved";
    } catch (const SocketException& e) {
        // Thrown directly by the resolver, the message has no prefix and no system text; the
        // connect methods add both when they pass it on.
        EXPECT_STREQ("Failed to resolve name (gethostbyname())", e.what());
    }
}

TEST(TcpipSockConnect, FailureTexts)
{
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    // A port with no listener behind it, so that the loopback interface refuses the connection at
    // once.
    const uint16_t port = closedPort();
    {
        TcpSocketNonBlocked s{LoggerRef(log)};
        // A time-out of 0 takes the blocking path. The system text appears twice: once in the
        // inner message and once more where connect wraps it with its own prefix.
        EXPECT_EQ("TcpSocketNonBlocked::connect,error,Blocking connection error!:Connection refused:"
                  "Connection refused",
                  connectError(s, "127.0.0.1", port, 0));
        EXPECT_FALSE(s.isConnected());
    }
    {
        TcpSocketNonBlocked s{LoggerRef(log)};
        const auto t0 = std::chrono::steady_clock::now();
        // A positive time-out takes the waiting path, which has its own wording but the same
        // doubled system text.
        EXPECT_EQ("TcpSocketNonBlocked::connect,error,Unable to connect to the specified host!:"
                  "Connection refused:Connection refused",
                  connectError(s, "127.0.0.1", port, 1500));
        // A refusal has to end the wait early and not use up the 1500 ms.
        EXPECT_LT(elapsedMs(t0), 1500);
        EXPECT_FALSE(s.isConnected());
    }
    {
        TcpSocketNonBlocked s{LoggerRef(log)};
        // A failed lookup leaves no system text, so the message ends with the colon. Names under
        // .invalid are reserved and never resolve.
        EXPECT_EQ("TcpSocketNonBlocked::connect,error,Failed to resolve name (gethostbyname()):",
                  connectError(s, "nosuchhost.invalid", 80, 500));
        EXPECT_FALSE(s.isConnected());
    }
    {
        TcpSocketNonBlocked s{LoggerRef(log)};
        // A text that looks like a dotted address but is malformed gets its own message and is not
        // treated as a host name that failed to resolve.
        EXPECT_EQ("TcpSocketNonBlocked::connect,error,Invalid IPv4 address (inet_addr()):Invalid argument",
                  connectError(s, "1.2.3.x", 80, 500));
    }
    {
        TCPSocket s{LoggerRef(log)};
        try {
            s.connect("nosuchhost.invalid", 80);
            FAIL() << "connected";
        } catch (const SocketException& e) {
            // The base class prefixes its messages with a different name than TcpSocketNonBlocked,
            // while the inner text is the same.
            EXPECT_STREQ("CommunicatingSocket::connect,error,Failed to resolve name (gethostbyname()):", e.what());
        }
        EXPECT_FALSE(s.isConnected());
    }
}

TEST(TcpipSockConnect, TimeOutIsKept)
{
    // A listener with a full queue never answers a further connect.
    const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and bind picks a free one; getsockname below reads it
    // back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(0, ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    // With a backlog of 0 the queue has room for one connection, which the first client takes.
    ASSERT_EQ(0, ::listen(lfd, 0));
    ASSERT_EQ(0, ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len));
    const uint16_t port = ntohs(a.sin_port);

    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    TcpSocketNonBlocked first{LoggerRef(log)};
    // Completed by the kernel and never accepted, so it keeps the queue full while the second
    // client tries.
    first.connect("127.0.0.1", port, 1000);
    ASSERT_TRUE(first.isConnected());
    TcpSocketNonBlocked second{LoggerRef(log)};
    const auto t0 = std::chrono::steady_clock::now();
    const std::string text = connectError(second, "127.0.0.1", port, 300);
    const int64_t took = elapsedMs(t0);
    // Only the start of the message is compared, because the system text that follows is not fixed
    // here.
    EXPECT_EQ(0u, text.find("TcpSocketNonBlocked::connect,error,Connection error!:")) << text;
    // The lower bound shows that the limit of 300 ms was really waited for; the upper one shows
    // that the system's own, much longer connect time-out did not apply.
    EXPECT_GE(took, 250);
    EXPECT_LT(took, 1500);
    EXPECT_FALSE(second.isConnected());
    ::close(lfd);
}

TEST(TcpipSockConnect, ConnectedSocketIsBlockingAgain)
{
    pvtest::TcpPeer peer(pvtest::TcpPeer::Mode::Echo);
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    TcpSocketNonBlocked s{LoggerRef(log)};
    s.connect("127.0.0.1", peer.port(), 1000);
    ASSERT_TRUE(s.isConnected());
    EXPECT_EQ(Socket::kStateConnected, s.getState());
    // Asks the kernel and not the class: the flag needed for waiting on the connect must be gone
    // again, as the send and receive below are meant to block.
    EXPECT_EQ(0, ::fcntl(s.getDescriptor(), F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(peer.port(), s.getForeignPort());
    EXPECT_EQ("127.0.0.1", s.getForeignAddress());
    EXPECT_EQ(5, s.send("hello", 5));
    char buf[8] = {0};
    // The buffer is zero-filled and larger than the echo, so the five bytes form a terminated
    // string for the comparison.
    EXPECT_EQ(5, s.recv(buf, sizeof buf));
    EXPECT_STREQ("hello", buf);

    // Blocking connect (time-out below 1) leaves the state as it was.
    TcpSocketNonBlocked b{LoggerRef(log)};
    b.connect("127.0.0.1", peer.port(), 0);
    EXPECT_TRUE(b.isConnected());
    // After a blocking connect the state still says open while isConnected() answers true, so
    // getState() alone does not tell whether a connection exists.
    EXPECT_EQ(Socket::kStateOpen, b.getState());
}

TEST(TcpipSockClose, SecondCloseWarnsOnce)
{
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    TCPSocket s{LoggerRef(log)};
    // The constructor already creates the descriptor and logs it; no connect is needed before
    // closing.
    EXPECT_TRUE(log->contains("Socket,constr,1,sockDesc="));
    s.close();
    EXPECT_FALSE(log->contains("--------->>>The socket is already closed!"));
    // The first close drops the descriptor to -1. The second finds nothing to close and only
    // writes the warning.
    s.close();
    EXPECT_EQ(-1, s.getDescriptor());
    EXPECT_EQ(Socket::kStateClosed, s.getState());
    int warnings = 0;
    // Both the exact text and level 5 have to match, so a change of level is noticed as well.
    for (const auto& line : log->lines())
        if (line.text == "--------->>>The socket is already closed!" && line.level == 5)
            ++warnings;
    EXPECT_EQ(1, warnings);
    EXPECT_FALSE(s.isConnected());
}

TEST(TcpipSockServer, AcceptTimeOutReadWaitAndErrors)
{
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    // Port 0 lets the system choose, which keeps parallel runs apart; localPort() gives the real
    // number.
    TcpSockServerImpl server(LoggerRef(log), "127.0.0.1", 0, 5);
    const uint16_t port = server.localPort();
    ASSERT_NE(0, port);

    const auto t0 = std::chrono::steady_clock::now();
    // No client exists yet. A null pointer alone does not say why accept came back, so the status
    // is read next to it.
    EXPECT_EQ(nullptr, server.accept(200, true));
    EXPECT_GE(elapsedMs(t0), 150);
    EXPECT_EQ(TcpSockServerImpl::kAcceptTimeout, server.getAcceptStatus());
    EXPECT_TRUE(log->contains("TcpSockServerImpl::accept(),exit,timeout"));

    TcpSocketNonBlocked client{LoggerRef(log)};
    client.connect("127.0.0.1", port, 1000);
    // The client is already waiting in the queue. The second argument sets the mode of the
    // accepted socket: false makes it non-blocking, which the kernel flag confirms below.
    TcpSockImpl* sock = server.accept(1000, false);
    ASSERT_NE(nullptr, sock);
    EXPECT_EQ(TcpSockServerImpl::kAcceptOk, server.getAcceptStatus());
    EXPECT_TRUE(sock->isImplSockValid());
    EXPECT_FALSE(sock->isImplBlocking());
    EXPECT_NE(0, ::fcntl(sock->getDescriptor(), F_GETFL) & O_NONBLOCK);
    // 5 stands for nothing to read within the wait, and 0 for data being ready, as the same call
    // shows after the client has sent.
    EXPECT_EQ(5, sock->selectImplSockRead(100));
    EXPECT_EQ(3, client.send("abc", 3));
    EXPECT_EQ(0, sock->selectImplSockRead(1000));
    EXPECT_TRUE(sock->setImplBlocking(true));
    EXPECT_TRUE(sock->isImplBlocking());

    // getImplSockError() works from errno, so the tests set it by hand: 0 gives 0 and ECONNRESET
    // gives 10054. In real use it has to be called right after the failing operation, before
    // another call changes errno.
    errno = 0;
    EXPECT_EQ(0, sock->getImplSockError());
    errno = ECONNRESET;
    EXPECT_EQ(10054, sock->getImplSockError());
    EXPECT_TRUE(log->contains("TcpSockImpl::getImplSockError(),nRet=10054,!,SockErr!Connection reset!"));
    // accept() hands out a plain pointer that belongs to the caller.
    delete sock;

    // A port in use cannot be bound twice.
    try {
        // The server above is still listening on this port, so the constructor itself throws.
        TCPServerSocket again(LoggerRef(log), port, 5);
        FAIL() << "bound twice";
    } catch (const SocketException& e) {
        EXPECT_EQ(0u, std::string(e.what()).find("Set of local port failed bind port(" + std::to_string(port) +
                                                  "):Address already in use"))
            << e.what();
    }
}

TEST(TcpipSockUdp, DatagramRoundTrip)
{
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    // The receiver is bound before anything is sent, since a datagram to an unbound port would be
    // lost. Both sockets are in one thread: the kernel keeps the datagram until recvFrom is
    // called.
    UDPSocket rx(LoggerRef(log), "127.0.0.1", 0);
    UDPSocket tx{LoggerRef(log)};
    const uint16_t port = rx.localPort();
    tx.sendTo("ping", 4, "127.0.0.1", port);
    char buf[16] = {0};
    std::string from;
    uint16_t fromPort = 0;
    ASSERT_EQ(4, rx.recvFrom(buf, sizeof buf, from, fromPort));
    EXPECT_STREQ("ping", buf);
    EXPECT_EQ("127.0.0.1", from);
    // The port reported by recvFrom must be the sender's own, which makes it usable as a reply
    // address.
    EXPECT_EQ(tx.localPort(), fromPort);
    // The socket was never connected, and dropping the missing association must still not throw.
    EXPECT_NO_THROW(tx.disconnect());
    EXPECT_NO_THROW(tx.setMulticastTTL(2));
    EXPECT_THROW(tx.sendTo("x", 1, "1.2.3.x", port), SocketException);
    // A numeric service text is taken as the port itself, with no lookup by name, and comes back
    // in host byte order.
    EXPECT_EQ(8080, Socket::servicePort("8080", "tcp"));
}

} // namespace

namespace {

TEST(TcpipSockSend, ClosedPeerRaisesNoSignal)
{
    // Restores the default action, which ends the process. If a send raised the signal, the whole
    // test program would die here and not just fail a check.
    std::signal(SIGPIPE, SIG_DFL);
    pvtest::TcpPeer peer(pvtest::TcpPeer::Mode::CloseAfter);
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    TcpSocketNonBlocked s{LoggerRef(log)};
    s.connect("127.0.0.1", peer.port(), 1000);
    // The sends start after the peer has finished with its one connection, so they go to an end
    // that is already closed.
    ASSERT_TRUE(peer.waitFinished(1, 30000));
    const std::string data(1000, 'z');
    int rc = 0;
    // The first send can still succeed, because the kernel takes the bytes before the peer's reset
    // comes back. The pauses give the reset time to arrive, with about 400 ms in 20 rounds.
    for (int i = 0; i < 20 && rc >= 0; ++i) {
        rc = s.send(data.data(), static_cast<int>(data.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LT(rc, 0);
    // Still alive; every further send fails as well, with no signal either.
    EXPECT_LT(s.send(data.data(), 10), 0);
    // sendAll reports the lost connection as -1 and does not keep trying for its 100 ms.
    EXPECT_EQ(-1, s.sendAll(data.data(), 10, 100));
    EXPECT_FALSE(s.isConnected());
}

TEST(TcpipSockNoDelay, ClientAndAcceptedSocketsSendAtOnce)
{
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    TcpSockServerImpl server(LoggerRef(log), "127.0.0.1", 0, 5);
    TcpSocketNonBlocked client{LoggerRef(log)};
    client.connect("127.0.0.1", server.localPort(), 1000);
    TcpSockImpl* accepted = server.accept(1000, true);
    ASSERT_NE(nullptr, accepted);
    // Both ends are checked because each sets the option for itself: one when connecting, the
    // other when accepted. Without it small messages may be held back while earlier ones are
    // unacknowledged.
    for (int fd : {client.getDescriptor(), accepted->getDescriptor()}) {
        int on = 0;
        socklen_t len = sizeof on;
        ASSERT_EQ(0, ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len));
        EXPECT_NE(0, on) << fd;
    }
    delete accepted;
}

// The result alone does not tell a time-out from a failure, as both are negative; the timedOut
// flag does. The test takes the method through a quiet connection, data, a zero wait, a
// non-blocking descriptor and a peer close.
TEST(TcpipSockRecvWait, WaitsInTheReceiveAndTellsTimeOutsApart)
{
    pvtest::TcpPeer::Options opts;
    opts.mode = pvtest::TcpPeer::Mode::Echo;
    pvtest::TcpPeer peer(opts);
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    TcpSocketNonBlocked s{LoggerRef(log)};
    s.connect("127.0.0.1", peer.port(), 1000);
    ASSERT_TRUE(s.isConnected());
    char buf[16] = {0};
    bool timedOut = false;

    auto t0 = std::chrono::steady_clock::now();
    // The echo peer sends nothing on its own, so this receive has to run into its limit.
    EXPECT_EQ(-1, s.recvWait(buf, sizeof buf, 150, timedOut));
    EXPECT_TRUE(timedOut);
    EXPECT_GE(elapsedMs(t0), 140);
    EXPECT_TRUE(s.isUsable()) << "a time-out is no failure";

    EXPECT_EQ(3, s.send("abc", 3));
    EXPECT_EQ(3, s.recvWait(buf, sizeof buf, 1000, timedOut));
    // The flag was true from the call before, so the method must reset it on success.
    EXPECT_FALSE(timedOut);
    EXPECT_STREQ("abc", buf);

    // No wait at all for 0.
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, s.recvWait(buf, sizeof buf, 0, timedOut));
    EXPECT_TRUE(timedOut);
    EXPECT_LT(elapsedMs(t0), 900);  // well below the second of the wait above

    // A non-blocking descriptor still waits its time, and still gets the data.
    ASSERT_EQ(0, ::fcntl(s.getDescriptor(), F_SETFL, ::fcntl(s.getDescriptor(), F_GETFL) | O_NONBLOCK));
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, s.recvWait(buf, sizeof buf, 150, timedOut));
    EXPECT_TRUE(timedOut);
    EXPECT_GE(elapsedMs(t0), 140);
    EXPECT_EQ(2, s.send("xy", 2));
    EXPECT_EQ(2, s.recvWait(buf, sizeof buf, 1000, timedOut));

    // The peer closing its end: 0.
    pvtest::TcpPeer closing(pvtest::TcpPeer::Mode::CloseAfter);
    TcpSocketNonBlocked c{LoggerRef(log)};
    c.connect("127.0.0.1", closing.port(), 1000);
    // A close by the peer gives 0 and no time-out, even though no data came either.
    EXPECT_EQ(0, c.recvWait(buf, sizeof buf, 2000, timedOut));
    EXPECT_FALSE(timedOut);
}

} // namespace
