// The STX frame reader against a scripted TCP peer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "framework/io/DevFactory.h"
#include "framework/io/tcpip/DevParTcpip.h"
#include "prot/impl/host/sv8583/Sv8583MsgLen.h"
#include "testing/support/TcpPeer.h"
#include "Sv8583Fixture.h"

namespace sv8583test {
namespace {

using basalt::base::GCharBuffer;
using namespace prot::impl::host::sv8583;
using pvtest::TcpPeer;

// Feeds scripted bytes from a loopback TCP peer to recMsgBlock() and checks the frame it returns,
// the log lines it writes and the time it takes. A test hands connect() a script, which starts the
// peer and gives the connected device to the protocol object; read() then runs one receive on that
// device. Peer, session and log belong to the fixture, so a second connect() in a test replaces
// the first peer, and exact log counts depend on when the log was last cleared.
const std::string kFrame("\x02\x00\x03\x41\x42\x43\x03", 7);

class FrameTest : public Sv8583Test {
protected:
    // Connects the protocol object's device to a peer that runs the script.
    void connect(TcpPeer::ScriptFn script) {
        peer = std::make_unique<TcpPeer>(std::move(script));
        GRefPtr<basalt::io::IDevice> dev = basalt::io::createDevice(prot->getLogger(), basalt::io::enDevTypeTcpCli);
        // A failed ASSERT here returns from connect() alone; the test body runs on without a
        // device set by this call.
        ASSERT_FALSE(dev.isNull());
        ASSERT_TRUE(dev->Open(GRefPtr<basalt::io::ADevPar>(new basalt::io::tcpip::DevParTcpip())));
        ASSERT_TRUE(dev->ConnectN(peer->hostPort().c_str(), 2000));
        prot->setDevice(dev);
    }
    // Reads one frame; the time it took in ms.
    int64_t read(bool& ok, GRefPtr<GCharBuffer>& out) {
        GRefPtr<Sv8583MsgLen> msg(new Sv8583MsgLen(new Sv8583Msg(0)));
        const auto t0 = std::chrono::steady_clock::now();
        // The 1000 ms is below the reader's 10 s minimum, so a read that ends within 1500 ms was
        // ended by something other than the overall time-out.
        ok = msg->recMsgBlock(out, prot.get(), 1000);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    }
    // The peer is stopped before the base class tears down, since a script may still use a raw
    // pointer to the session, as in StopsMidFrame. It is null if a test never connected.
    void TearDown() override {
        if (peer)
            peer->stop();
        Sv8583Test::TearDown();
    }
    std::unique_ptr<TcpPeer> peer;
};

// Sends the bytes, then keeps the connection until the client closes or the
// peer stops.
TcpPeer::ScriptFn sendThenWait(std::string bytes) {
    return [bytes](TcpPeer::Conn& c) {
        c.write(bytes);
        while (!c.stopping() && !c.clientClosed())
            c.readSome(64, 50);
    };
}

TEST_F(FrameTest, ReadsOneFrame) {
    struct Case {
        std::string sent;
        const char* why;
    };
    // The last byte sent is the LRC, the XOR of all that follows STX up to and including ETX: for
    // kFrame 00^03^41^42^43^03 = 40 hex. The third case has a 03 as its first data byte, so the
    // end must come from the length, not from a search for ETX.
    const Case cases[] = {
        {kFrame + "\x40", "plain"},
        {std::string("\x41\x03\xFF\x00", 4) + kFrame + "\x40", "junk before STX"},
        {std::string("\x02\x00\x02\x03\x41\x03\x43", 7), "ETX inside the data"},
        {std::string("\x02\x00\x00\x03\x03", 5), "empty message"},
    };
    for (const Case& c : cases) {
        connect(sendThenWait(c.sent));
        bool ok = false;
        GRefPtr<GCharBuffer> out;
        read(ok, out);
        ASSERT_TRUE(ok) << c.why;
        ASSERT_FALSE(out.isNull()) << c.why;
        // The result runs from STX to ETX without the LRC. With four junk bytes, 12 are sent and
        // STX is at 4, which leaves 12 - 4 - 1 = 7.
        const std::string expected = c.sent.substr(c.sent.find('\x02'), c.sent.size() - c.sent.find('\x02') - 1);
        EXPECT_EQ(pvtest::hexOf(bytes(*out)), pvtest::hexOf(expected)) << c.why;
        peer->stop();
    }
    // The log is not cleared between the cases, so the counts add up to four.
    EXPECT_EQ(countLines("Sv8583MsgLen::recMsgBlock,bByte == bLrc"), 4);
    EXPECT_EQ(countLines("Sv8583MsgLen::recMsgBlock(),exit,true"), 4);
    EXPECT_GE(countLines("Sv8583MsgLen::recMsgBlock,nOffset==nMsgLength+3(6)"), 1);
}

TEST_F(FrameTest, FailuresGiveNoFrame) {
    struct Case {
        std::string sent;
        const char* line;
    };
    // The two length bytes are read as decimal digits, 11 00 hex being 1100. The first case has
    // LRC 41 where 40 is due, the third has 42 where ETX should follow its single data byte.
    const Case cases[] = {
        {kFrame + "\x41", "Sv8583MsgLen::recMsgBlock,error,LRC"},
        // 1100 bytes would not fit the frame buffer: refused before they come.
        {std::string("\x02\x11\x00", 3), "Sv8583MsgLen::recMsgBlock,error,nMsgLength=1100"},
        {std::string("\x02\x00\x01\x41\x42", 5), "Sv8583MsgLen::recMsgBlock,error,ETX"},
    };
    for (const Case& c : cases) {
        log->clear();
        connect(sendThenWait(c.sent));
        bool ok = true;
        GRefPtr<GCharBuffer> out;
        const int64_t ms = read(ok, out);
        EXPECT_FALSE(ok) << c.line;
        EXPECT_TRUE(out.isNull()) << c.line;
        EXPECT_LT(ms, 1500) << c.line;
        EXPECT_EQ(countLines(c.line), 1);
        EXPECT_EQ(countLines("Sv8583MsgLen::recMsgBlock(),exit,false,RECEIVE"), 1) << c.line;
        peer->stop();
    }
}

TEST_F(FrameTest, StopsMidFrame) {
    // The session stops while the frame is half read.
    StopSess* s = sess.get();
    // One of three data bytes is sent. The client writes nothing, so readSome() serves as a pause
    // of up to 100 ms; the byte sent after the flag drops gives the reader something to receive
    // once the session has stopped.
    connect([s](TcpPeer::Conn& c) {
        c.write(std::string("\x02\x00\x03\x41", 4));
        c.readSome(1, 100);
        s->go.store(false);
        c.write(std::string("\x42", 1));
        while (!c.stopping() && !c.clientClosed())
            c.readSome(64, 50);
    });
    bool ok = true;
    GRefPtr<GCharBuffer> out;
    const int64_t ms = read(ok, out);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(out.isNull());
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(countLines("Sv8583MsgLen::recMsgBlock(),exit,false,RECEIVE"), 1);
    peer->stop();

    // The peer closes mid-frame: the reader does not wait for more.
    sess->go.store(true);
    // The session flag is up again here, so it is the close that must end this read.
    connect([](TcpPeer::Conn& c) {
        c.write(std::string("\x02\x00\x03\x41", 4));
        c.close();
    });
    const int64_t closedMs = read(ok, out);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(out.isNull());
    EXPECT_LT(closedMs, 3000);

    // No device at all.
    prot->setDevice(GRefPtr<basalt::io::IDevice>());
    EXPECT_FALSE(read(ok, out) > 1000);
    EXPECT_FALSE(ok);
}

} // namespace
} // namespace sv8583test
