// The terminal-management link against the loopback host simulator: the
// answer framing, the block framing by host kind, connecting over plain TCP
// and TLS, and the failures that must leave the response block alone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "prot/impl/host/tms/PrHostTms.h"
#include "prot/io/rs232/PrAddrRs232.h"
#include "prot/io/tcpip/ProtAddrTcpip.h"
#include "testing/host_sim/HostLinkEnv.h"

namespace {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::host::tms::PrHostTms;
using prot::impl::host::tms::PrHostTmsDataReq;
using pvtest::HostSim;
using pvtest::hexOf;

// Holds the simulator, the session environment and the link for one relay, so each test or table
// case can start from a new connection.
struct TmsFixture {
    pvtest::HostLinkEnv env;
    std::unique_ptr<HostSim> sim;
    GRefPtr<PrHostTms> link;

    void start(HostSim::Options o, const char* mode = "ingen", int32_t tmOut = 1000) {
        sim = std::make_unique<HostSim>(std::move(o));
        // The simulator has to exist first, because its port goes into the host parameters. The
        // link is then bound to the session before it connects.
        env.prepare(sim->port(), mode, tmOut);
        link = new PrHostTms();
        ASSERT_TRUE(link->initInstance(env.sess.get()));
        ASSERT_TRUE(link->connect(env.host->getAddress(), 2000));
        ASSERT_TRUE(link->isConnected());
    }
    // Puts the block into the session and runs one relay; the response.
    std::string relay(const std::string& block) {
        // This reference keeps the block readable after the relay, whatever the session does with
        // its own.
        GRefPtr<PrHostTmsDataReq> req(new PrHostTmsDataReq(block.data(), static_cast<int32_t>(block.size())));
        env.sess->putSessData(PrHostTmsDataReq::CLASS_NAME, GRefPtr<GBaseObj>(req.get()));
        // The response is read straight afterwards, which relies on the relay running on the
        // calling thread.
        link->execProtocol();
        const auto& buf = req->getRespData()->getBuffer();
        return std::string(reinterpret_cast<const char*>(buf.getData()), static_cast<size_t>(buf.getSize()));
    }
};

// The four header bytes the host sends, the body length they must give, and the exit text expected
// in the log.
struct HeaderCase {
    unsigned char h[4];
    size_t bodyLen;
    const char* exitText;
};

// Bits above bit 2 of byte 1 and bit 7 of byte 2 do not count; bytes 0 and
// 3 are not read.
TEST(TmsLink, AnswerLengthFromHeaderBytes1And2) {
    // In the third case FA & 07 is 2 and 85 & 7F is 5, so the length is 2 * 128 + 5 = 261, the
    // same as in the first. In the second, 80 & 07 is 0 and there is no body. 07 7F gives the
    // maximum, 1023.
    const HeaderCase cases[] = {
        {{0x00, 0x02, 0x05, 0x00}, 261, "Exit,1,Ok!"},
        {{0x00, 0x80, 0x00, 0x00}, 0, "Exit,2,Ok!"},
        {{0xFF, 0xFA, 0x85, 0xEE}, 261, "Exit,1,Ok!"},
        {{0x11, 0x07, 0x7F, 0x22}, 1023, "Exit,1,Ok!"},
        {{0x00, 0x00, 0x01, 0x00}, 1, "Exit,1,Ok!"},
    };
    for (const HeaderCase& c : cases) {
        std::string body(c.bodyLen, '\0');
        // A running alphabet makes lost or shifted bytes visible, which a body of one repeated
        // letter would not.
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>('A' + i % 26);
        const std::string answer = std::string(reinterpret_cast<const char*>(c.h), 4) + body;
        TmsFixture f;
        HostSim::Options o;
        o.framing = HostSim::Framing::Raw;
        o.replies = {HostSim::send(answer)};
        f.start(o);
        // The explicit length 6 is needed because the text contains zero bytes. The literal is
        // split because a, b and c are hex digits and would otherwise join the \x03 escape.
        EXPECT_EQ(hexOf(f.relay(std::string("\x00\x00\x03" "abc", 6))), hexOf(answer)) << c.bodyLen;
        EXPECT_TRUE(f.env.logHas(c.exitText)) << c.bodyLen;
        if (c.bodyLen > 0) {
            EXPECT_TRUE(f.env.logHas("PrHostTms::doImplemetn(),nHostMsgBodyLen=" + std::to_string(c.bodyLen) + "!"));
        }
        // Waiting first makes sure that there is an entry to index in the next line.
        ASSERT_TRUE(f.sim->waitRequests(1, 30000));
        EXPECT_EQ(f.sim->requests()[0], std::string("\x00\x00\x03" "abc", 6));
    }
}

// The 300-byte body needs both length bytes (2 * 128 + 44), and the reads must go on until all of
// it has arrived.
TEST(TmsLink, AnswerArrivingOneByteAtATimeIsWhole) {
    TmsFixture f;
    HostSim::Options o;
    const std::string answer = HostSim::tmsFrame(std::string(300, 'z'), 0x01, 0x02);
    o.replies = {HostSim::bytewise(answer)};
    o.bytewisePauseMs = 0;
    f.start(o);
    EXPECT_EQ(hexOf(f.relay("ping")), hexOf(answer));
}

// Host messages can carry binary PIN blocks the card mask does not see: the
// link's device logs how many bytes moved, not the bytes.
TEST(TmsLink, HostBytesAreNotDumpedByTheDevice) {
    TmsFixture f;
    HostSim::Options o;
    o.replies = {HostSim::send(HostSim::tmsFrame("answer"))};
    f.start(o);
    // Drops the lines logged while connecting, so the checks below concern this relay alone.
    f.env.log->clear();
    // The bytes after "PIN" are not all printable, as in a binary field.
    EXPECT_EQ(f.relay(HostSim::tmsFrame("PIN\x9A\x11\x22\x33")), HostSim::tmsFrame("answer"));
    EXPECT_TRUE(f.env.logHas("SockRLN,nReceivedBytes="));
    EXPECT_FALSE(f.env.logHas("SockSLN->:"));
    EXPECT_FALSE(f.env.logHas("SockRLN<-:"));
}

TEST(TmsLink, BlockWithSecondByteHIsWrittenAndNothingRead) {
    TmsFixture f;
    HostSim::Options o;
    o.replies = {HostSim::send(HostSim::tmsFrame("never read"))};
    f.start(o);
    // An empty response shows that the prepared reply was not stored, while isBlockSent must still
    // report the write as done.
    EXPECT_EQ(f.relay("\x01H-bye"), "");
    EXPECT_TRUE(f.env.logHas("Exit,3,Ok!"));
    EXPECT_TRUE(f.link->isBlockSent());
    ASSERT_TRUE(f.sim->waitRequests(1, 30000));
    EXPECT_EQ(f.sim->requests()[0], "\x01H-bye");
}

// A silent host, a close in the middle of the body and a close before the
// header: nothing is stored, the previous answer stays.
TEST(TmsLink, FailedReceivesStoreNothing) {
    struct Case {
        HostSim::Reply reply;
        const char* exitText;
    };
    // The second reply is cut to 8 bytes: the 4-byte header promises 10 body bytes but only 4
    // follow, so the relay fails in the body read. The other two fail in the header read.
    const Case cases[] = {
        {HostSim::silent(), "Exit,4"},
        {HostSim::send(HostSim::tmsFrame("0123456789").substr(0, 8)), "Exit,5"},
        {HostSim::close(), "Exit,4"},
    };
    for (const Case& c : cases) {
        TmsFixture f;
        HostSim::Options o;
        o.replies = {c.reply};
        // The host time-out of 300 ms keeps the silent case short.
        f.start(o, "ingen", 300);
        GRefPtr<PrHostTmsDataReq> req(new PrHostTmsDataReq("x", 1));
        // A marker answer of three bytes; its size is checked after the relay to show that the
        // response was not overwritten.
        req->setRespBuf("old", 3);
        f.env.sess->putSessData(PrHostTmsDataReq::CLASS_NAME, GRefPtr<GBaseObj>(req.get()));
        f.link->execProtocol();
        EXPECT_EQ(req->getRespData()->getBuffer().getSize(), 3);
        EXPECT_TRUE(f.env.logHas(c.exitText)) << c.exitText;
        EXPECT_FALSE(f.env.logHas("Exit,1,Ok!") || f.env.logHas("Exit,2,Ok!")) << c.exitText;
    }
}

// One host kind and block length, with the head expected on the wire or a refusal.
struct FrameCase {
    const char* mode;
    size_t blockLen;
    std::string expectHead;  // the bytes before the block's kept part
    size_t skip;             // bytes of the block dropped
    bool refused;
};

TEST(TmsLink, BlockFramedByHostKind) {
    // "verif" puts a four-digit length before the block: 45 gives "0045". "hyper" and "other" drop
    // five bytes first, so 45 gives "0040" and 5 gives "0000". Refused are a "hyper" block shorter
    // than those five bytes and lengths that need five digits, 10000 and 10005 - 5. The "ingen"
    // block has no length prefix, so 20000 bytes pass.
    const FrameCase cases[] = {
        {"verif", 45, "0045", 0, false},
        {"hyper", 45, "0040", 5, false},
        {"other", 5, "0000", 5, false},
        {"ingen", 45, "", 0, false},
        {"ingalone", 45, "", 0, false},
        {"hyper", 4, "", 0, true},
        {"verif", 10000, "", 0, true},
        {"hyper", 10005, "", 0, true},
        {"ingen", 20000, "", 0, false},
    };
    for (const FrameCase& c : cases) {
        TmsFixture f;
        HostSim::Options o;
        o.replies = {HostSim::send(HostSim::tmsFrame("ok"))};
        f.start(o, c.mode);
        std::string block(c.blockLen, '\0');
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>('0' + i % 10);
        const std::string resp = f.relay(block);
        if (c.refused) {
            // A block that cannot be framed comes back empty, and the relay stops at its
            // empty-block exit before anything is written.
            EXPECT_TRUE(f.env.logHas("Exit,2")) << c.mode << c.blockLen;
            EXPECT_FALSE(f.sim->waitRequests(1, 200)) << c.mode << c.blockLen;
            EXPECT_EQ(resp, "");
            continue;
        }
        const std::string expected = c.expectHead + block.substr(c.skip);
        // A raw host may read a long block in several pieces.
        std::string got;
        // Each round rebuilds the text from all pieces received so far; without the clear, earlier
        // pieces would be counted twice. The loop ends when enough bytes are there or after 300
        // rounds.
        for (int i = 0; i < 300 && got.size() < expected.size(); ++i) {
            f.sim->waitRequests(1, 10);
            got.clear();
            for (const std::string& r : f.sim->requests())
                got += r;
            if (got.size() < expected.size())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(got.size(), expected.size()) << c.mode << c.blockLen;
        // Compared as a truth value, so a mismatch does not print up to 20000 bytes; the size
        // check above gives the first hint.
        EXPECT_TRUE(got == expected) << c.mode << c.blockLen;
        if (std::string(c.mode) == "ingalone") {
            EXPECT_TRUE(f.env.logHas("getHostMsgBodyReq:"));
        }
    }
}

TEST(TmsLink, TestSwitchSendsTheBuiltInRequest) {
    TmsFixture f;
    // The switch is set before the link is created and connected.
    f.env.set("vantor.pinpad.verifone.debug", "on");
    HostSim::Options o;
    o.replies = {HostSim::send(HostSim::tmsFrame("ok"))};
    f.start(o);
    EXPECT_TRUE(f.link->isPosDebug());
    f.relay("the pin pad's block");
    ASSERT_TRUE(f.sim->waitRequests(1, 30000));
    // The bytes on the wire must be the built-in request of 136 bytes, not the text handed to
    // relay.
    const std::string sent = f.sim->requests()[0];
    ASSERT_EQ(sent.size(), 136u);
    EXPECT_EQ(sent.substr(0, 4), "0200");
    EXPECT_EQ(hexOf(sent.substr(4, 8)), "32 30 05 80 20 C0 80 00");
    // This is the end of the first text that getHostMsgBodyReq passes to frameBlock.
    EXPECT_TRUE(f.env.logHas("2.1"));
}

// Runs once with a matching certificate name and once with a wrong one. Everything else is the
// same, so a failure in the second round comes from the name.
TEST(TmsLink, ConnectOverTlsChecksTheHostName) {
    for (bool wrongName : {false, true}) {
        pvtest::HostSimTls tls(wrongName);
        ASSERT_TRUE(tls.ok()) << tls.error();
        pvtest::HostLinkEnv env;
        env.prepare(1);
        // Replaces the plain address that prepare put into the host parameters, so getAddress
        // below returns the TLS one.
        env.host->setAddressSsl("127.0.0.1", tls.port(), tls.pki().clientPem().c_str(),
                                pvtest::TestPki::clientPassword(), tls.pki().caCert().c_str());
        GRefPtr<PrHostTms> link(new PrHostTms());
        ASSERT_TRUE(link->initInstance(env.sess.get()));
        EXPECT_EQ(link->connect(env.host->getAddress(), 3000), !wrongName) << wrongName;
        EXPECT_EQ(link->isConnected(), !wrongName);
        if (wrongName) {
            EXPECT_TRUE(env.logHas("Exit,5,false"));
        } else {
            EXPECT_TRUE(link->disconnect());
        }
    }
}

// A null address, a serial one and a generic one without an inner address must all be refused, as
// must a TCP address where no host answers.
TEST(TmsLink, ConnectRefusesOtherAddressKindsAndUnreachableHosts) {
    pvtest::HostLinkEnv env;
    env.prepare(1);
    GRefPtr<PrHostTms> link(new PrHostTms());
    ASSERT_TRUE(link->initInstance(env.sess.get()));
    // Never connected: disconnect has nothing to do.
    EXPECT_TRUE(link->disconnect());
    EXPECT_FALSE(link->connect(nullptr, 500));
    GRefPtr<prot::base::APrAddr> serial(new prot::io::rs232::PrAddrRs232(GRefPtr<basalt::io::AAddr>()));
    EXPECT_FALSE(link->connect(serial.get(), 500));
    GRefPtr<prot::base::APrAddr> generic(new prot::base::PrAddrBase(static_cast<basalt::io::AAddr*>(nullptr)));
    EXPECT_FALSE(link->connect(generic.get(), 500));
    // A port nobody listens at.
    HostSim::Options o;
    // Starting and then destroying a simulator yields a port number that was just released.
    auto gone = std::make_unique<HostSim>(o);
    const uint16_t port = gone->port();
    gone.reset();
    GRefPtr<prot::base::APrAddr> closed(new prot::io::tcpip::ProtAddrTcpip("127.0.0.1", port));
    EXPECT_FALSE(link->connect(closed.get(), 500));
    EXPECT_FALSE(link->isConnected());
    // A failed connect must not leave a device behind in the link.
    EXPECT_TRUE(link->getDevice().isNull());
}

TEST(TmsLink, DestroyedLinkClosesItsConnection) {
    HostSim::Options o;
    HostSim sim(o);
    pvtest::HostLinkEnv env;
    env.prepare(sim.port());
    {
        // The link's only reference lives in this inner scope, so its destructor runs at the
        // closing brace.
        GRefPtr<PrHostTms> link(new PrHostTms());
        ASSERT_TRUE(link->initInstance(env.sess.get()));
        ASSERT_TRUE(link->connect(env.host->getAddress(), 2000));
        // The connection must be seen by the simulator first; otherwise there would be no end of
        // it to wait for below.
        ASSERT_TRUE(sim.waitConnections(1, 30000));
    }
    EXPECT_TRUE(sim.waitFinished(1, 30000));
}

// Supplies the relay's needs one at a time, in the order in which doImplemetn checks them: device,
// request block, host parameters. Each run must stop at the next missing one.
TEST(TmsLink, WithoutSessionPartsTheRelayEndsEarly) {
    HostSim::Options o;
    HostSim sim(o);
    pvtest::HostLinkEnv env;
    env.prepare(sim.port());
    GRefPtr<PrHostTms> link(new PrHostTms());
    EXPECT_FALSE(link->initInstance(nullptr));
    ASSERT_TRUE(link->initInstance(env.sess.get()));
    link->execProtocol();
    EXPECT_TRUE(env.logHas("Exit,1"));  // no device
    ASSERT_TRUE(link->connect(env.host->getAddress(), 2000));
    link->execProtocol();
    EXPECT_TRUE(env.logHas("Exit,2"));  // no request block
    GRefPtr<PrHostTmsDataReq> req(new PrHostTmsDataReq("abc", 3));
    env.sess->putSessData(PrHostTmsDataReq::CLASS_NAME, GRefPtr<GBaseObj>(req.get()));
    // A null reference under the parameters' key makes the lookup find none, while the request
    // block stays in place.
    env.sess->putSessData(prot::sess::SESS_KEY_HOST_PARAMS, GRefPtr<GBaseObj>());
    link->execProtocol();
    EXPECT_TRUE(env.logHas("Exit,3"));  // no host parameters
    // None of the three early exits may have written to the host, although the link was connected
    // for the last two.
    EXPECT_FALSE(sim.waitRequests(1, 200));
}

} // namespace
