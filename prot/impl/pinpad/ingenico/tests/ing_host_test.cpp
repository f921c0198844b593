// The Ingenico driver's host bridge: CONNECT, IOCTL, WRITE, READ and
// DISCONNECT between the scripted pin pad and the loopback host simulator,
// the relayed exchanges of the terminal-management operations, and the
// codes recorded when the host cannot be reached or written to.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <string>

#include "ing_drv_fixture.h"
#include "prot/impl/host/sv8583/ProtHostSv8583.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/impl/host/tms/PrHostTms.h"
#include "testing/host_sim/HostSim.h"
#include "testing/host_sim/RelayCases.h"
#include "testing/support/ScriptedPeer.h"

namespace ingdrv {
namespace {

using basalt::base::GCharBuffer;
using prot::impl::host::svhyper::ProtHyperHostParams;
using prot::impl::pinpad::ingenico::CmdRespData;
using prot::impl::pinpad::ingenico::MsgIngFromPos;
using pvtest::HostSim;
using pvtest::IngScript;

// A port nobody listens at.
uint16_t closedPort() {
    HostSim::Options o;
    HostSim gone(o);
    return gone.port();
}

// DrvEnv with the session's host parameters in place before the driver's
// initInstance takes them.
class HostEnv : public DrvEnv {
public:
    HostEnv() {
        set("host.connect.timeout", "1500");
        host = new ProtHyperHostParams();
        host->setTmOut(1000);
    }

    void prepareHost(IngScript script, int32_t oper = 1) {
        sim = std::make_unique<pvtest::IngenicoSim>(pvtest::IngenicoSim::Line::Tcp, std::move(script));
        ASSERT_TRUE(sim->ok());
        sess = new DrvSess(&rt);
        GRefPtr<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
        opts->initInstance(rt.getRtProperties());
        sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
        receipt = new ProtIngReceipt(log.get());
        sess->setSessReceipt(receipt.get());
        request = new prot::impl::ecr::EcrDataRequest(1, 0);
        request->setReqEcrId(1);
        request->setReqType(oper);
        request->setAmount("10000");
        request->setReceiptId(7);
        sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(request.get()));
        params = new prot::impl::ecr::EcrDataParams("127.0.0.1", std::to_string(sim->port()).c_str(), 1500);
        sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
        sess->putSessData(prot::sess::SESS_KEY_HOST_PARAMS, GRefPtr<GBaseObj>(host.get()));
        drv = new ProtIngNIpp320(212);
        ASSERT_TRUE(drv->initInstance(sess.get()));
        // The handlers called without a run see the request too.
        drv->setRequest(request.get());
    }

    // Runs one handler on a command body as the dispatcher would.
    CmdRespData command(const std::string& body) {
        const std::string f = pvtest::IngenicoSim::frame(body);
        drv->setLastCmd(GRefPtr<MsgIngFromPos>(
            new MsgIngFromPos(log, reinterpret_cast<const unsigned char*>(f.data()), static_cast<int>(f.size()))));
        drv->dispatchCommand();
        return drv->getAnswer()->getResp();
    }
    std::string answerText() {
        const auto& b = drv->getAnswer()->getParams();
        return std::string(reinterpret_cast<const char*>(b.getData()), static_cast<size_t>(b.getSize()));
    }

    GRefPtr<ProtHyperHostParams> host;
};

IngScript ending(IngScript s) {
    s.exchange("BEGINTR:", "OK").exchange("STORERC:00", "OK").exchange("ENDTR", "OK");
    return s;
}

TEST(IngHost, DirectExchangePassesTheBytesUnchanged) {
    HostSim::Options ho;
    const std::string reply("HOST\x00\x01\xFF reply", 14);
    ho.replies = {HostSim::send(reply)};
    HostSim hostSim(ho);
    HostEnv env;
    env.host->setAddress("127.0.0.1", hostSim.port());
    const std::string block("\x00\x12" "0200\x00\xFF=card", 14);
    IngScript s;
    s.expect(openBody())
        .exchange("CONNECT:4:127.0.0.1:" + std::to_string(hostSim.port()), "OK")
        .exchange("WRITE:4:" + block, "OK")
        .exchange("READ:4:100", "4:" + reply)
        .exchange("DISCONNECT:", "OK");
    env.prepareHost(ending(s));
    env.run();
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    EXPECT_TRUE(env.sim->failures().empty()) << env.sim->failures().front();
    ASSERT_TRUE(hostSim.waitRequests(1, 30000));
    EXPECT_EQ(pvtest::hexOf(hostSim.requests()[0]), pvtest::hexOf(block));
    EXPECT_EQ(env.param(29), "000");
    EXPECT_EQ(env.drv->getWriteCount(), 1);
    EXPECT_EQ(env.drv->getReadCount(), 1);
    EXPECT_TRUE(env.logHas("Host connection established(1)!"));
    EXPECT_TRUE(env.logHas("Disconnected from host!"));
    // The opening connected one link, the CONNECT replaced it.
    EXPECT_EQ(hostSim.connections(), 2);
}

// Without a reachable host: the CONNECT fails with 999, WRITE and READ find
// no device and record 967, a WRITE without a colon is refused.
TEST(IngHost, UnreachableHostAndMissingDevice) {
    HostEnv env;
    const uint16_t port = closedPort();
    env.host->setAddress("127.0.0.1", port);
    env.prepareHost(IngScript{});
    struct Case {
        const char* body;
        const char* answer;
        const char* logText;
    };
    const std::string connect = "CONNECT:4:127.0.0.1:" + std::to_string(port);
    const Case cases[] = {
        {connect.c_str(), "ER", "Error,RC_SV_CONN_ERR,1"},
        {"READ:4:10", "4:", "Error,pDev=0!"},
        {"WRITE:4:abc", "ER", "Error,pDev=0!"},
        {"WRITE-no-colon", "ER", "Error,nPos!=CHAR_BUF_ERROR!"},
        {"READ:4:1000000000", "4:", "Error,pDev=0!"},
    };
    for (const Case& c : cases) {
        env.log->clear();
        env.receipt->setResultCode(0, "");
        const std::string body = c.body;
        std::string cmd = body.rfind("WRITE-", 0) == 0 ? "WRITE:" : body.substr(0, body.find(':') + 1);
        std::string params = body.rfind("WRITE-", 0) == 0 ? "no colon" : body.substr(body.find(':') + 1);
        env.command(cmd + params);
        EXPECT_EQ(env.answerText(), c.answer) << c.body;
        EXPECT_TRUE(env.logHas(c.logText)) << c.body;
        EXPECT_EQ(env.param(29), body.rfind("CONNECT", 0) == 0 ? "999" : "967") << c.body;
    }
    EXPECT_FALSE(env.drv->isConnectedToHost());
}

TEST(IngHost, WriteAfterTheHostResetTheConnectionFails) {
    HostSim::Options ho;
    ho.replies = {HostSim::reset()};
    HostSim hostSim(ho);
    HostEnv env;
    env.set("host.prot", "alone");
    env.host->setAddress("127.0.0.1", hostSim.port());
    env.prepareHost(IngScript{});
    env.command("CONNECT:3:127.0.0.1:" + std::to_string(hostSim.port()));
    ASSERT_EQ(env.answerText(), "OK");
    env.command("WRITE:3:first");
    EXPECT_EQ(env.answerText(), "OK");
    ASSERT_TRUE(hostSim.waitFinished(1, 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    env.receipt->setResultCode(0, "");
    env.command("WRITE:3:second");
    EXPECT_EQ(env.answerText(), "ER");
    EXPECT_EQ(env.param(29), "967");
    EXPECT_TRUE(env.logHas("Error,send to host failed!"));
}

// A READ gave up and the host is gone by the next WRITE: the link cannot be
// opened anew, and the pin pad hears that its block was not sent.
TEST(IngHost, WriteAfterAReadThatGaveUpNeedsTheHostAgain) {
    HostSim::Options ho;
    ho.replies = {HostSim::silent()};
    HostSim hostSim(ho);
    HostEnv env;
    env.host->setTmOut(200);
    env.host->setAddress("127.0.0.1", hostSim.port());
    env.prepareHost(IngScript{});
    env.command("CONNECT:4:127.0.0.1:1");
    ASSERT_EQ(env.answerText(), "OK");
    env.command("WRITE:4:first");
    ASSERT_EQ(env.answerText(), "OK");
    env.command("READ:4:10");
    EXPECT_EQ(env.answerText(), "4:");
    hostSim.stop();
    env.receipt->setResultCode(0, "");
    env.command("WRITE:4:second");
    EXPECT_EQ(env.answerText(), "ER");
    EXPECT_EQ(env.param(29), "967");
    EXPECT_TRUE(env.logHas("the host link could not be opened anew!"));
}

// A pin pad that polls with READs until the answer comes: once a READ has
// been handed it, the next block goes over the same connection.
TEST(IngHost, PolledAnswerKeepsTheConnection) {
    HostSim::Options ho;
    ho.replies = {HostSim::send("answer 1", 1000), HostSim::send("answer 2")};
    HostSim hostSim(ho);
    HostEnv env;
    env.host->setTmOut(100);
    env.host->setAddress("127.0.0.1", hostSim.port());
    env.prepareHost(IngScript{});
    env.command("CONNECT:4:127.0.0.1:1");
    ASSERT_EQ(env.answerText(), "OK");
    env.command("WRITE:4:block 1");
    ASSERT_EQ(env.answerText(), "OK");
    std::string got = "4:";
    for (int i = 0; i < 200 && got == "4:"; ++i) {
        env.command("READ:4:100");
        got = env.answerText();
    }
    EXPECT_EQ(got, "4:answer 1");
    env.command("WRITE:4:block 2");
    ASSERT_EQ(env.answerText(), "OK");
    ASSERT_TRUE(hostSim.waitRepliesSent(2, 30000));
    got = "4:";
    for (int i = 0; i < 200 && got == "4:"; ++i) {
        env.command("READ:4:100");
        got = env.answerText();
    }
    EXPECT_EQ(got, "4:answer 2");
    EXPECT_EQ(hostSim.connections(), 1);
    EXPECT_FALSE(env.logHas("opened anew"));
}

TEST(IngHost, SettlementWithoutHostGetsTheErrorBlock) {
    HostEnv env;
    env.host->setAddress("127.0.0.1", closedPort());
    IngScript s;
    s.expectAny().exchange("STATUS:НЕТ СВЯЗИ", "OK").exchange("ENDTR", "OK");
    env.prepareHost(s, 4);
    env.run();
    const std::string image = env.receipt->getRecImage();
    EXPECT_NE(image.find("==== Error 996 ===="), std::string::npos) << image;
    EXPECT_NE(image.find("=================="), std::string::npos) << image;
    EXPECT_TRUE(env.logHas("Error,Connect to host!"));
}

// Load of parameters and software (28): each WRITE runs one relay, the READs
// page out the answer; once it has been read to the end a READ gets the
// channel alone until the next WRITE.
TEST(IngHost, RelayedLoadPagesTheAnswer) {
    std::string body(296, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i % 256);
    const std::string answer = HostSim::tmsFrame(body);
    ASSERT_EQ(answer.size(), 300u);
    HostSim::Options ho;
    ho.framing = HostSim::Framing::Tms;
    ho.replies = {HostSim::send(answer), HostSim::send(HostSim::tmsFrame("second")), HostSim::send(HostSim::tmsFrame(""))};
    HostSim hostSim(ho);
    HostEnv env;
    env.host->setAddress("127.0.0.1", hostSim.port());
    const std::string req = HostSim::tmsFrame("LOAD");
    IngScript s;
    s.expectAny()
        .exchange("WRITE:4:" + req, "OK")
        .exchange("READ:4:128", "4:" + answer.substr(0, 128))
        .exchange("READ:4:128", "4:" + answer.substr(128, 128))
        .exchange("READ:4:128", "4:" + answer.substr(256, 44))
        .exchange("READ:4:128", "4:")
        .exchange("READ:4:128", "4:")
        // A new WRITE drops the rest of the old answer.
        .exchange("WRITE:4:" + req, "OK")
        .exchange("READ:4:128", "4:" + HostSim::tmsFrame("second"))
        // An answer of its header alone is handed once too.
        .exchange("WRITE:4:" + req, "OK")
        .exchange("READ:4:128", "4:" + HostSim::tmsFrame(""))
        .exchange("READ:4:128", "4:")
        .exchange("ENDTR", "OK");
    env.prepareHost(s, 28);
    env.run();
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    EXPECT_TRUE(env.sim->failures().empty()) << env.sim->failures().front();
    ASSERT_TRUE(hostSim.waitRequests(3, 30000));
    EXPECT_EQ(hostSim.requests()[0], req);
    EXPECT_NE(dynamic_cast<prot::impl::host::tms::PrHostTms*>(env.drv->getHostLink()), nullptr);
}

TEST(IngHost, RelayedWriteThatIsNotSentAnswersEr) {
    HostEnv env;
    env.host->setAddress("127.0.0.1", closedPort());
    env.prepareHost(IngScript{}, 35);
    env.drv->connectToHost();
    env.receipt->setResultCode(0, "");
    env.command("WRITE:4:block");
    EXPECT_EQ(env.answerText(), "ER");
    EXPECT_EQ(env.param(29), "967");
    // Without a colon nothing is sent and the pin pad hears OK.
    env.command("WRITE:no colon");
    EXPECT_EQ(env.answerText(), "OK");
    // No relay has stored an answer: the READ gives the channel alone.
    env.command("READ:4:10");
    EXPECT_EQ(env.answerText(), "4:");
}

TEST(IngHost, ConnectToTheTmsPortDuringSettlementTurnsItIntoALoad) {
    HostSim::Options ho;
    HostSim hostSim(ho);
    HostEnv env;
    env.host->setAddress("127.0.0.1", hostSim.port());
    env.prepareHost(IngScript{}, 4);
    EXPECT_NE(dynamic_cast<prot::impl::host::sv8583::ProtHostSv8583*>(env.drv->createHostProt().get()), nullptr);
    env.command("CONNECT:4:127.0.0.1:52000");
    EXPECT_EQ(env.answerText(), "OK");  // the configured address is used
    EXPECT_EQ(env.request->getReqType(), 36);
    EXPECT_NE(dynamic_cast<prot::impl::host::tms::PrHostTms*>(env.drv->getHostLink()), nullptr);
    // Another port leaves a settlement a settlement.
    HostEnv other;
    other.host->setAddress("127.0.0.1", hostSim.port());
    other.prepareHost(IngScript{}, 4);
    other.command("CONNECT:4:127.0.0.1:52001");
    EXPECT_EQ(other.request->getReqType(), 4);
}

TEST(IngHost, IoctlSetsTheReadTimeOutOnlyWhenAlone) {
    HostSim::Options ho;
    HostSim hostSim(ho);  // never answers
    {
        HostEnv env;
        env.set("host.prot", "alone");
        env.host->setTmOut(8000);
        env.host->setAddress("127.0.0.1", hostSim.port());
        env.prepareHost(IngScript{});
        env.command("CONNECT:3:127.0.0.1:1");
        ASSERT_EQ(env.answerText(), "OK");
        env.command("IOCTL:1:30");
        EXPECT_EQ(env.answerText(), "OK");
        EXPECT_EQ(env.host->getIoTmOut(), 300);
        const auto t0 = std::chrono::steady_clock::now();
        env.command("READ:3:10");
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(env.answerText(), "3:");
        EXPECT_GE(ms, 250);
        EXPECT_LT(ms, 2000);
        EXPECT_EQ(ProtIngNIpp320::getLastIoTmOut(), 300);
        env.command("IOCTL:1:0");
        EXPECT_EQ(env.host->getIoTmOut(), 10000);
        env.command("IOCTL:nocolon");
        EXPECT_EQ(env.answerText(), "OK");
        EXPECT_EQ(env.host->getIoTmOut(), 10000);
    }
    {
        HostEnv env;  // "simple"
        env.host->setAddress("127.0.0.1", hostSim.port());
        env.prepareHost(IngScript{});
        env.command("IOCTL:1:300");
        EXPECT_EQ(env.answerText(), "OK");
        EXPECT_EQ(env.host->getIoTmOut(), 60000);
    }
    {
        HostEnv env;
        env.prepareHost(IngScript{});
        env.sess->putSessData(prot::sess::SESS_KEY_HOST_PARAMS, GRefPtr<GBaseObj>());
        GRefPtr<ProtIngNIpp320> bare(new ProtIngNIpp320(212));
        ASSERT_TRUE(bare->initInstance(env.sess.get()));
        env.drv = bare;
        env.drv->setRequest(env.request.get());
        env.command("IOCTL:1:300");
        EXPECT_EQ(env.answerText(), "ER");
        EXPECT_EQ(env.param(29), "999");
    }
}

// "pp" in the "simple" mode takes the pin pad's host; the configured
// address otherwise, and a TLS address is never replaced.
TEST(IngHost, PinPadAddressOnlyForPlainHostsFromThePinPad) {
    HostSim::Options ho;
    HostSim named(ho);
    HostSim configured(ho);
    const std::string connect = "CONNECT:4:127.0.0.1:" + std::to_string(named.port());
    for (int source : {ProtHyperHostParams::enAddrSrcPinpad, ProtHyperHostParams::enAddrSrcConfig}) {
        HostEnv env;
        env.host->setAddress("127.0.0.1", configured.port());
        env.host->m_nAddrSource = source;
        env.prepareHost(IngScript{}, 1);
        env.command(connect);
        EXPECT_EQ(env.answerText(), "OK");
        if (source == ProtHyperHostParams::enAddrSrcPinpad) {
            EXPECT_TRUE(named.waitConnections(1, 30000));
            EXPECT_TRUE(env.logHas("Host address from the pin pad: 127.0.0.1:" + std::to_string(named.port())));
        }
    }
    EXPECT_EQ(named.connections(), 1);
    {
        pvtest::HostSimTls tls;
        ASSERT_TRUE(tls.ok()) << tls.error();
        HostEnv env;
        env.set("host.prot", "ssl");
        env.host->setAddressSsl("127.0.0.1", tls.port(), tls.pki().clientPem().c_str(),
                                pvtest::TestPki::clientPassword(), tls.pki().caCert().c_str());
        env.host->m_nAddrSource = ProtHyperHostParams::enAddrSrcPinpad;
        env.prepareHost(IngScript{}, 1);
        env.command(connect);
        EXPECT_EQ(env.answerText(), "OK");
        EXPECT_NE(env.host->getAddressSsl(), nullptr);
        EXPECT_TRUE(env.logHas("TLS host address kept"));
    }
    EXPECT_EQ(named.connections(), 1);
    // One colon only: logged, and the configured host is used.
    HostEnv env;
    env.host->setAddress("127.0.0.1", configured.port());
    env.prepareHost(IngScript{}, 1);
    env.command("CONNECT:4:127.0.0.1");
    EXPECT_EQ(env.answerText(), "OK");
    EXPECT_TRUE(env.logHas("Error params to host connection!"));
}

TEST(IngHost, RepeatedConnectRestartsTheSessionTimer) {
    HostSim::Options ho;
    HostSim hostSim(ho);
    HostEnv env;
    env.host->setAddress("127.0.0.1", hostSim.port());
    env.prepareHost(IngScript{});
    env.drv->setRestartSessTimer(false);
    env.command("CONNECT:4:127.0.0.1:1");
    EXPECT_FALSE(env.drv->isRestartSessTimer());
    env.command("CONNECT:4:127.0.0.1:2");
    EXPECT_FALSE(env.drv->isRestartSessTimer());
    env.command("CONNECT:4:127.0.0.1:2");
    EXPECT_TRUE(env.drv->isRestartSessTimer());
    // A read of nothing touches no host; a disconnect answers OK.
    env.command("READ:4:0");
    EXPECT_EQ(env.answerText(), "4:");
    env.command("WRITE:4:");
    EXPECT_EQ(env.answerText(), "OK");
    env.command("DISCONNECT:");
    EXPECT_EQ(env.answerText(), "OK");
    EXPECT_FALSE(env.drv->isConnectedToHost());
    EXPECT_TRUE(env.drv->disconHost());
}

// The test check on a host answer: only with test point 1, for a purchase,
// on an answer that holds "0210".
TEST(IngHost, TestCheckOnAHostAnswer) {
    const std::string approved = "0012" "0210" "12345678";
    struct Case {
        const char* testId;
        int32_t oper;
        std::string bytes;
        bool expected;
    };
    const Case cases[] = {
        {"1 0 0 7", 1, approved, true},
        {"1 0 0 7", 3, approved, false},
        {"2 0 0 7", 1, approved, false},
        {"1 0 0 7", 1, "0012" "0110" "12345678", false},
        {"1 0 0 7", 1, "02", false},
    };
    for (const Case& c : cases) {
        HostEnv env;
        env.set("vantor.pinpad.test.id", c.testId);
        env.prepareHost(IngScript{}, c.oper);
        env.log->clear();
        const GCharBuffer buf(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(env.drv->testHostAnswer(buf), c.expected) << c.testId << " " << c.oper << " " << c.bytes;
        EXPECT_EQ(env.logHas("//vak_19212:,nSize=" + std::to_string(c.bytes.size())), c.expected);
        if (c.expected) {
            EXPECT_TRUE(env.logHas(",nParams=7"));
        }
    }
}

// ---------------------------------------------------------------- one answer per block

using pvtest::RelayFault;
using pvtest::RelayFraming;

// The pin pad's side over the driver's WRITE and READ. Direct: it reads the
// answer's header, then what the header says is still missing. Relayed: it
// reads the stored answer until a READ hands nothing.
class IngRelayPinPad : public pvtest::RelayPinPad {
public:
    IngRelayPinPad(HostEnv& env, bool relayed, RelayFraming framing, uint16_t port)
        : m_env(env), m_relayed(relayed), m_framing(framing), m_port(port) {}

    bool connect() override {
        m_env.command("CONNECT:4:127.0.0.1:" + std::to_string(m_port));
        return m_env.answerText() == "OK";
    }
    bool write(const std::string& block) override {
        m_env.command("WRITE:4:" + block);
        return m_env.answerText() == "OK";
    }
    std::string readAnswer() override {
        if (!m_relayed)
            return pvtest::readFramedAnswer(m_framing, [&](size_t n) { return read(n); });
        std::string got;
        for (int i = 0; i < 4; ++i) {
            const std::string part = read(64);
            if (part.empty())
                return got;
            got += part;
        }
        note("READs past the end of the stored answer were handed bytes again: \"" + pvtest::printableBytes(got) +
             "\"");
        return got;
    }

private:
    // The bytes of a READ's answer after the channel and ':'.
    std::string read(size_t n) {
        m_env.command("READ:4:" + std::to_string(n));
        const std::string a = m_env.answerText();
        const size_t colon = a.find(':');
        return colon == std::string::npos ? a : a.substr(colon + 1);
    }

    HostEnv& m_env;
    bool m_relayed;
    RelayFraming m_framing;
    uint16_t m_port;
};

struct IngRelay {
    const char* name;
    bool relayed;  // the terminal-management relay (operation 28)
    bool tls;
};

class IngRelayTable : public ::testing::TestWithParam<std::tuple<IngRelay, pvtest::RelayFaultRow>> {};

// Whatever the host does with its answers, each block's READs are handed its
// own answer or none, and block 2 its own; the log says what was dropped and
// when the link was opened anew.
TEST_P(IngRelayTable, EachBlockIsHandedOnlyItsOwnAnswer) {
    const IngRelay relay = std::get<0>(GetParam());
    const RelayFault fault = std::get<1>(GetParam()).fault;
    const RelayFraming framing = relay.relayed ? RelayFraming::Tms : RelayFraming::Iso;
    pvtest::RelayHost host(fault, framing, relay.tls);
    ASSERT_TRUE(host.ok()) << host.error();
    HostEnv env;
    if (relay.tls) {
        env.set("host.prot", "ssl");
        env.host->setAddressSsl("127.0.0.1", host.port(), host.pki().clientPem().c_str(),
                                pvtest::TestPki::clientPassword(), host.pki().caCert().c_str());
    } else {
        env.host->setAddress("127.0.0.1", host.port());
    }
    env.prepareHost(IngScript{}, relay.relayed ? 28 : 1);
    IngRelayPinPad pinPad(env, relay.relayed, framing, host.port());
    for (const std::string& p : pvtest::playRelay(host, pinPad))
        ADD_FAILURE() << p;
    const bool cut = fault == RelayFault::Late || fault == RelayFault::HeaderLong || fault == RelayFault::CutTail;
    EXPECT_EQ(env.logHas("the last answer was not read whole, the host link is opened anew!"), cut);
    EXPECT_EQ(host.connections(), cut ? 2 : 1);
    const bool left = fault == RelayFault::TwoInOne || fault == RelayFault::SecondLater ||
                      fault == RelayFault::BeforeFirst || fault == RelayFault::HeaderShort;
    EXPECT_EQ(env.logHas("bytes sent before it dropped!"), left);
}

INSTANTIATE_TEST_SUITE_P(Relays, IngRelayTable,
                         ::testing::Combine(::testing::Values(IngRelay{"Direct", false, false},
                                                              IngRelay{"DirectTls", false, true},
                                                              IngRelay{"Tms", true, false},
                                                              IngRelay{"TmsTls", true, true}),
                                            ::testing::ValuesIn(pvtest::relayFaults())),
                         [](const ::testing::TestParamInfo<IngRelayTable::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
} // namespace ingdrv
