// The ISO 8583 host link against the loopback host simulator: the 4-digit
// answer header, the raw answer of the "ingalone" kind, the block framing,
// and the request block it must find in the session.
#include <gtest/gtest.h>

#include <thread>

#include <string>

#include "prot/impl/host/sv8583/ProtHostSv8583.h"
#include "prot/impl/host/tms/PrHostTmsDataReq.h"
#include "testing/host_sim/HostLinkEnv.h"
#include "testing/host_sim/RelayCases.h"

namespace {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::host::sv8583::PrSv8583DataReq;
using prot::impl::host::sv8583::ProtHostSv8583;
using pvtest::HostSim;
using pvtest::hexOf;

// Runs the host link against a simulated host and checks what reaches the host, what is stored as
// the answer and which exit code is logged. A test scripts the host's replies, start() brings up
// simulator, session and connected link in that order, and relay() passes one block through.
// Request and answer travel in a PrSv8583DataReq kept in the session: execute() takes the block
// from there and stores the answer in its response part. The later tests cover TLS and replay a
// table of misbehaving hosts through the same path.
struct IsoFixture {
    pvtest::HostLinkEnv env;
    std::unique_ptr<HostSim> sim;
    GRefPtr<ProtHostSv8583> link;
    GRefPtr<PrSv8583DataReq> req;

    // The simulator comes first because its port goes into the session settings, and
    // initInstance() needs the prepared session. The mode picks how blocks and answers are framed;
    // tmOut is shortened by tests that wait for a missing answer.
    void start(HostSim::Options o, const char* mode = "ingen", int32_t tmOut = 1000) {
        sim = std::make_unique<HostSim>(std::move(o));
        env.prepare(sim->port(), mode, tmOut);
        link = new ProtHostSv8583();
        ASSERT_TRUE(link->initInstance(env.sess.get()));
        ASSERT_TRUE(link->connect(env.host->getAddress(), 2000));
    }
    // The response is filled with "old" first, so a relay that stores nothing returns "old" and
    // can be told from one that stored an answer.
    std::string relay(const std::string& block) {
        req = new PrSv8583DataReq(block.data(), static_cast<int32_t>(block.size()));
        req->setRespBuf("old", 3);
        env.sess->putSessData(PrSv8583DataReq::CLASS_NAME, GRefPtr<GBaseObj>(req.get()));
        link->execute();
        const auto& buf = req->getRespData()->getBuffer();
        return std::string(reinterpret_cast<const char*>(buf.getData()), static_cast<size_t>(buf.getSize()));
    }
};

TEST(IsoLink, AnswerOfTheAnnouncedLengthIsStoredWithItsHeader) {
    IsoFixture f;
    HostSim::Options o;
    // 0012 announces the 12 bytes of 0210ABCDEFGH. The bytes after them arrive too but must not
    // end up in the stored answer.
    o.replies = {HostSim::send("0012" "0210ABCDEFGH" "trailing")};
    f.start(o);
    EXPECT_EQ(f.relay("0200 request"), "0012" "0210ABCDEFGH");
    EXPECT_TRUE(f.env.logHas("exit,Ok"));
    EXPECT_TRUE(f.env.logHas("ProtHostSv8583::execute(),enter"));
    EXPECT_TRUE(f.env.logHas("ProtHostSv8583Thread::run(),exit,Ok!"));
    ASSERT_TRUE(f.sim->waitRequests(1, 30000));
    EXPECT_EQ(f.sim->requests()[0], "0200 request");
}

TEST(IsoLink, HeaderAndBodyOneByteAtATime) {
    IsoFixture f;
    HostSim::Options o;
    o.bytewisePauseMs = 1;
    // 44 bytes, the header 0040 and its body, come singly, so neither part may be expected from
    // one receive.
    o.replies = {HostSim::bytewise(HostSim::isoFrame(std::string(40, 'q')))};
    f.start(o);
    EXPECT_EQ(f.relay("x"), HostSim::isoFrame(std::string(40, 'q')));
}

// Headers that announce no body, or no number, and bodies that stop short.
TEST(IsoLink, BadOrShortAnswersStoreNothing) {
    struct Case {
        std::string reply;
        const char* exitText;
    };
    // A length of 0, letters, and a minus sign in the header are each refused with code 6. So is
    // 0010 followed by only five bytes, while a header cut after two digits gives code 5.
    const Case cases[] = {
        {"0000", "exit,6"},
        {"ab12xxxxxxxxxxxx", "exit,6"},
        {"-012xxxxxxxxxxxx", "exit,6"},
        {"0010short", "exit,6"},
        {"00", "exit,5"},
    };
    for (const Case& c : cases) {
        IsoFixture f;
        HostSim::Options o;
        o.replies = {HostSim::send(c.reply)};
        f.start(o, "ingen", 300);
        EXPECT_EQ(f.relay("req"), "old") << c.reply;
        EXPECT_TRUE(f.env.logHas(c.exitText)) << c.reply;
    }
}

// The request block taken out of the session while the host answers: the
// answer has nowhere to go and the relay ends with "exit,7".
TEST(IsoLink, RequestBlockGoneBeforeTheAnswerStoresNothing) {
    IsoFixture f;
    HostSim::Options o;
    // The 300 ms delay leaves time to empty the session entry between the request's arrival and
    // the answer.
    o.replies = {HostSim::send(HostSim::isoFrame("0210late"), 300)};
    f.start(o);
    std::thread remover([&f] {
        if (f.sim->waitRequests(1, 30000))
            f.env.sess->putSessData(PrSv8583DataReq::CLASS_NAME, GRefPtr<GBaseObj>());
    });
    // The fixture's own reference keeps the block alive after the session has dropped it, so its
    // untouched response can still be read.
    EXPECT_EQ(f.relay("0200 request"), "old");
    // The thread uses the fixture by reference and must end before the fixture goes out of scope.
    remover.join();
    EXPECT_TRUE(f.env.logHas("exit,7"));
}

TEST(IsoLink, AloneKindStoresOneRawReceiveOfAtMost2048Bytes) {
    {
        IsoFixture f;
        HostSim::Options o;
        o.replies = {HostSim::send("raw answer, no header")};
        f.start(o, "ingalone");
        EXPECT_EQ(f.relay("req"), "raw answer, no header");
    }
    {
        IsoFixture f;
        HostSim::Options o;
        // 3000 bytes are more than one receive may take. The pattern repeats after 251 bytes,
        // which does not divide 2048, so data taken from a wrong offset would rarely match.
        std::string big(3000, '\0');
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>(i % 251);
        o.replies = {HostSim::send(big)};
        f.start(o, "ingalone");
        const std::string got = f.relay("req");
        ASSERT_FALSE(got.empty());
        // TCP may deliver the reply in pieces, so any non-empty start of it up to 2048 bytes is
        // accepted.
        EXPECT_LE(got.size(), 2048u);
        EXPECT_EQ(got, big.substr(0, got.size()));
    }
    {
        IsoFixture f;
        HostSim::Options o;
        o.replies = {HostSim::silent()};
        f.start(o, "ingalone", 200);
        EXPECT_EQ(f.relay("req"), "old");
        EXPECT_TRUE(f.env.logHas("exit,4"));
    }
}

TEST(IsoLink, KindsOneAndTwoHeadTheBlockWithItsLength) {
    std::string block(45, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>('a' + i % 26);
    struct Case {
        const char* mode;
        std::string expected;
    };
    // For "verif" the header counts the whole block, 0045. For "hyper" the first five bytes are
    // dropped and the header counts the remaining 40. "ingen" sends the block as it is.
    const Case cases[] = {
        {"verif", "0045" + block},
        {"hyper", "0040" + block.substr(5)},
        {"ingen", block},
    };
    for (const Case& c : cases) {
        IsoFixture f;
        HostSim::Options o;
        o.replies = {HostSim::send("0002ok")};
        f.start(o, c.mode);
        EXPECT_EQ(f.relay(block), "0002ok") << c.mode;
        ASSERT_TRUE(f.sim->waitRequests(1, 30000));
        EXPECT_EQ(hexOf(f.sim->requests()[0]), hexOf(c.expected)) << c.mode;
    }
}

TEST(IsoLink, TestSwitchSendsHeaderAndBuiltInRequest) {
    IsoFixture f;
    f.env.set("vantor.pinpad.verifone.debug", "on");
    HostSim::Options o;
    o.replies = {HostSim::send("0002ok")};
    f.start(o);
    // The relay's result is ignored: with the switch on, the request at the host is what matters,
    // and it is not the block passed in.
    f.relay("pin pad block");
    ASSERT_TRUE(f.sim->waitRequests(1, 30000));
    const std::string sent = f.sim->requests()[0];
    ASSERT_EQ(sent.size(), 141u);
    EXPECT_EQ(static_cast<unsigned char>(sent[0]), 0x60);
    // The type id starts at offset 5, behind a five-byte header.
    EXPECT_EQ(sent.substr(5, 4), "0200");
    EXPECT_TRUE(f.env.logHas("ProtHostSv8583::doImplemetn(),2.1"));
}

// A terminal-management block is no ISO request block, under either name.
TEST(IsoLink, TmsRequestBlockInTheSessionSendsNothing) {
    // The block is tried under the ISO key and under its own key, so neither a matching key nor a
    // known class may be enough to send it.
    for (const char* key : {PrSv8583DataReq::CLASS_NAME, prot::impl::host::tms::PrHostTmsDataReq::CLASS_NAME}) {
        IsoFixture f;
        HostSim::Options o;
        f.start(o);
        GRefPtr<prot::impl::host::tms::PrHostTmsDataReq> tms(new prot::impl::host::tms::PrHostTmsDataReq("abc", 3));
        f.env.sess->putSessData(key, GRefPtr<GBaseObj>(tms.get()));
        f.link->execute();
        EXPECT_TRUE(f.env.logHas("exit,2")) << key;
        // Absence can only be seen by waiting, here for 200 ms.
        EXPECT_FALSE(f.sim->waitRequests(1, 200)) << key;
    }
}

TEST(IsoLink, DisconnectsWhenDestroyedAndWhenNeverConnected) {
    HostSim::Options o;
    HostSim sim(o);
    pvtest::HostLinkEnv env;
    env.prepare(sim.port());
    {
        GRefPtr<ProtHostSv8583> idle(new ProtHostSv8583());
        ASSERT_TRUE(idle->initInstance(env.sess.get()));
        // Disconnecting a link that never connected counts as success.
        EXPECT_TRUE(idle->disconnect());
        EXPECT_FALSE(idle->isConnected());
    }
    {
        GRefPtr<ProtHostSv8583> link(new ProtHostSv8583());
        ASSERT_TRUE(link->initInstance(env.sess.get()));
        ASSERT_TRUE(link->connect(env.host->getAddress(), 2000));
        EXPECT_TRUE(link->isConnected());
        // The host must have accepted the connection before the link is released, or there would
        // be no connection whose end could be awaited below.
        ASSERT_TRUE(sim.waitConnections(1, 30000));
    }
    // The scope released the last reference without a call to disconnect(), so the end seen by the
    // host comes from the link's destruction.
    EXPECT_TRUE(sim.waitFinished(1, 30000));
}

TEST(IsoLink, ConnectOverTlsChecksTheHostName) {
    for (bool wrongName : {false, true}) {
        pvtest::HostSimTls tls(wrongName);
        ASSERT_TRUE(tls.ok()) << tls.error();
        pvtest::HostLinkEnv env;
        env.prepare(1, "ingalone");
        // This has to follow prepare() and precede connect(), which takes its address from the
        // host entry changed here.
        env.host->setAddressSsl("127.0.0.1", tls.port(), tls.pki().clientPem().c_str(),
                                pvtest::TestPki::clientPassword(), tls.pki().caCert().c_str());
        GRefPtr<ProtHostSv8583> link(new ProtHostSv8583());
        ASSERT_TRUE(link->initInstance(env.sess.get()));
        // Both outcomes in one check: a certificate with the wrong name must make connect() fail,
        // the right one must let it succeed.
        ASSERT_EQ(link->connect(env.host->getAddress(), 3000), !wrongName) << wrongName;
        if (wrongName)
            continue;
        // The echoing host gives the block back in one receive.
        GRefPtr<PrSv8583DataReq> req(new PrSv8583DataReq("over TLS", 8));
        env.sess->putSessData(PrSv8583DataReq::CLASS_NAME, GRefPtr<GBaseObj>(req.get()));
        link->execute();
        const auto& buf = req->getRespData()->getBuffer();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.getData()), static_cast<size_t>(buf.getSize())),
                  "over TLS");
        // The client key's password was used for this connection and must not appear in the log.
        EXPECT_FALSE(env.logHas(pvtest::TestPki::clientPassword()));
    }
}

// The pin pad's side played through the link's own relay: each block put
// into the session and relayed, its answer taken from the response block.
class IsoRelayPinPad : public pvtest::RelayPinPad {
public:
    explicit IsoRelayPinPad(pvtest::HostLinkEnv& env) : m_env(env) {}

    bool connect() override {
        // A new link each time, so nothing from an earlier connection carries over.
        m_link = new ProtHostSv8583();
        return m_link->initInstance(m_env.sess.get()) && m_link->connect(m_env.host->getAddress(), 2000);
    }
    // A fresh request for each block keeps an earlier answer from being read as this one's. The
    // result says whether the block was sent, not whether an answer came.
    bool write(const std::string& block) override {
        m_req = new PrSv8583DataReq(block.data(), static_cast<int32_t>(block.size()));
        m_env.sess->putSessData(PrSv8583DataReq::CLASS_NAME, GRefPtr<GBaseObj>(m_req.get()));
        m_link->execute();
        return m_link->isBlockSent();
    }
    // Needs an earlier write(), since m_req is null until then.
    std::string readAnswer() override {
        const auto& buf = m_req->getRespData()->getBuffer();
        return std::string(reinterpret_cast<const char*>(buf.getData()), static_cast<size_t>(buf.getSize()));
    }

private:
    pvtest::HostLinkEnv& m_env;
    GRefPtr<ProtHostSv8583> m_link;
    GRefPtr<PrSv8583DataReq> m_req;
};

// The parameters are whether TLS is used and which fault the host plays.
class IsoRelayTable : public ::testing::TestWithParam<std::tuple<bool, pvtest::RelayFaultRow>> {};

// Whatever the host does with its answers, each relayed block gets its own
// answer or none, and block 2 its own; the log says what was dropped and
// when the link was opened anew.
TEST_P(IsoRelayTable, EachBlockGetsOnlyItsOwnAnswer) {
    using pvtest::RelayFault;
    const bool tls = std::get<0>(GetParam());
    const RelayFault fault = std::get<1>(GetParam()).fault;
    pvtest::RelayHost host(fault, pvtest::RelayFraming::Iso, tls);
    ASSERT_TRUE(host.ok()) << host.error();
    pvtest::HostLinkEnv env;
    env.prepare(host.port(), "ingen", 1000);
    if (tls)
        env.host->setAddressSsl("127.0.0.1", host.port(), host.pki().clientPem().c_str(),
                                pvtest::TestPki::clientPassword(), host.pki().caCert().c_str());
    IsoRelayPinPad pinPad(env);
    // playRelay() returns its complaints as text, and each becomes a failure of its own, so one
    // run shows them all.
    for (const std::string& p : pvtest::playRelay(host, pinPad))
        ADD_FAILURE() << p;
    // After these faults the last answer was not read whole and its rest could still arrive. The
    // link must be opened anew before the next block, which makes two connections at the host.
    const bool cut = fault == RelayFault::Late || fault == RelayFault::HeaderLong || fault == RelayFault::CutTail;
    EXPECT_EQ(env.logHas("the last answer was not read whole, the host link is opened anew!"), cut);
    EXPECT_EQ(host.connections(), cut ? 2 : 1);
    // Here surplus bytes are waiting before a block is sent. They are dropped and logged, and the
    // connection stays, so the count above remains 1.
    const bool left = fault == RelayFault::TwoInOne || fault == RelayFault::SecondLater ||
                      fault == RelayFault::BeforeFirst || fault == RelayFault::HeaderShort;
    EXPECT_EQ(env.logHas("bytes sent before it dropped!"), left);
}

// Each fault runs once over TCP and once over TLS; the prefix keeps the two test names distinct,
// which googletest requires.
INSTANTIATE_TEST_SUITE_P(Relay, IsoRelayTable,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(pvtest::relayFaults())),
                         [](const ::testing::TestParamInfo<IsoRelayTable::ParamType>& info) {
                             return std::string(std::get<0>(info.param) ? "Tls_" : "Tcp_") +
                                    std::get<1>(info.param).name;
                         });

} // namespace
