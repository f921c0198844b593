// The Unipos pin pad's host relay (connect, send, receive, disconnect)
// between the scripted pin pad and the loopback host simulator, plain and
// TLS, and the cash-register dialogs of the dialog step.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "prot/impl/host/sv8583/ProtHostSv8583.h"
#include "prot/impl/host/tms/PrHostTms.h"
#include "testing/host_sim/HostSim.h"
#include "testing/host_sim/RelayCases.h"
#include "testing/support/ScriptedPeer.h"
#include "unipos_drv_fixture.h"

namespace unidrv {
namespace {

using prot::impl::host::svhyper::ProtHyperHostParams;
using prot::impl::pinpad::unipos::MsgUniObj;
using pvtest::HostSim;

// The simulator ends with this function, after its port was read for the return value. Callers get
// a port that was just in use and that the simulator no longer serves, which makes a connect to it
// fail.
uint16_t closedPort() {
    HostSim::Options o;
    HostSim gone(o);
    return gone.port();
}

// Builds a relay command, field 25 being "63". Fields 64 and 65 choose the step: 1 and 16 connect,
// 0 and 17 send, 1 and 17 receive, 0 and 16 disconnect.
UniFields hostCmd(const char* mode1, const char* mode2) {
    return {{25, "63"}, {64, mode1}, {65, mode2}};
}

// Works on its own copy of the list, so the caller's fields stay unchanged. The value is a
// std::string and may hold zero bytes, which the relayed blocks need.
UniFields with(UniFields f, int id, std::string value) {
    f.emplace_back(id, std::move(value));
    return f;
}

std::string addrText(uint16_t port) {
    return "127.0.0.1;" + std::to_string(port);
}

// Polls every 10 ms on the steady clock, which a change of the system time does not move. The
// condition is tested before the deadline, so one that already holds succeeds even with a wait of
// 0.
bool waitFor(const std::function<bool()>& done, int ms = 2000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Counts log entries and not occurrences: an entry that holds the text twice adds 1.
size_t countLines(const pvtest::CaptureLogger& log, const std::string& text) {
    size_t n = 0;
    for (const std::string& t : log.texts())
        n += t.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// A driver with parameters read and host parameters in place, for the
// relay operations called one by one.
class RelayEnv : public DrvEnv {
public:
    // Sets a time-out but no address; each test that connects adds the address it needs. The
    // time-out tests lower the value to 300 to stay short.
    RelayEnv() {
        hostParams = new ProtHyperHostParams();
        hostParams->setTmOut(1000);
    }
    // Prepares the driver without a pin pad script, so that single operations can be called. Tests
    // that change hostParams do so before calling this.
    void bindOnly(int32_t oper = 1) {
        bind(oper, "10000", 7,
             GRefPtr<prot::impl::ecr::EcrDataParams>(new prot::impl::ecr::EcrDataParams("127.0.0.1", "1", 1500)));
        // A failed ASSERT leaves this function only; the calling test goes on.
        ASSERT_TRUE(drv->doGetParams());
    }
    static GRefPtr<MsgUniObj> msg(const UniFields& fields) {
        GRefPtr<MsgUniObj> m(new MsgUniObj());
        // The length is passed along with the data, so a value with zero bytes inside goes into
        // the message whole.
        for (const auto& f : fields)
            m->getFields().addNewUniFld(f.first, f.second.data(), static_cast<int>(f.second.size()));
        return m;
    }
    // Makes a plain connect follow the address in field 70. Without this call the configured
    // address is used, whatever field 70 says.
    void usePinpadAddress() { hostParams->m_nAddrSource = ProtHyperHostParams::enAddrSrcPinpad; }
    // Sets up the client's side of TLS: its own certificate with the password, and the authority
    // that the simulator's certificate is checked against.
    void setTls(const pvtest::HostSimTls& tls) {
        hostParams->setAddressSsl("127.0.0.1", tls.port(), tls.pki().clientPem().c_str(),
                                  pvtest::TestPki::clientPassword(), tls.pki().caCert().c_str());
    }
};

// A missing buffer becomes "<null>", so it differs from an empty one. The length comes from the
// buffer, which keeps zero bytes in the data.
std::string text(const GRefPtr<basalt::base::GCharBuffer>& b) {
    return b.isNull() ? std::string("<null>")
                      : std::string(reinterpret_cast<const char*>(b->getData()), static_cast<size_t>(b->getSize()));
}

// The pin pad names its host, passes a block, takes the host's answer and
// disconnects; the purchase then ends approved.
TEST(UniposRelay, PinPadAddressedRelayEndToEnd) {
    HostSim::Options ho;
    // The explicit length is needed because the text holds a zero byte; without it the string
    // would end after HOST. The 14 bytes are 13 written ones and the literal's closing zero.
    const std::string reply("HOST\x00\x01\xFF reply", 14);
    ho.replies = {HostSim::send(reply)};
    HostSim host(ho);
    // The literal is split after \x12 because a hex escape takes in all hex digits that follow and
    // would swallow 0200. Here too the 14 bytes include the closing zero.
    const std::string block("\x00\x12" "0200\x00\xFF=card", 14);
    RelayEnv env;
    env.usePinpadAddress();
    // The configured address leads nowhere, so the exchange can succeed only over the address that
    // the pin pad names.
    env.hostParams->setAddress("127.0.0.1", closedPort());
    UniScript s;
    // The relay commands run between the purchase request and its result. Each one is answered
    // before the next is given, with field 67 "0" for success, and the answer to the receive also
    // carries the host's bytes in field 70.
    s.take(purchaseRequest())
        .give(with(hostCmd("1", "16"), 70, addrText(host.port())))
        .take({{25, "63"}, {65, "16"}, {67, "0"}})
        .give(with(hostCmd("0", "17"), 70, block))
        .take({{25, "63"}, {67, "0"}})
        .give(hostCmd("1", "17"))
        .take({{25, "63"}, {67, "0"}, {70, reply}})
        .give(hostCmd("0", "16"))
        .take({{25, "63"}, {65, "16"}, {67, "0"}})
        .give(approvedResult())
        .expectEot();
    env.prepare(s);
    env.run();
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    env.expectNoFailures();
    ASSERT_TRUE(host.waitRequests(1, 30000));
    // Compared as hex because the block has zero and unprintable bytes, which would make a failure
    // message unreadable.
    EXPECT_EQ(pvtest::hexOf(host.requests()[0]), pvtest::hexOf(block));
    // Sending and receiving share the one link that the connect command opened.
    EXPECT_EQ(host.connections(), 1);
    EXPECT_EQ(env.sess->lastCode(), 0);
    EXPECT_EQ(env.drv->getUniCntRead(), 1);
    EXPECT_TRUE(env.logHas("Host address from the pin pad: 127.0.0.1:" + std::to_string(host.port()) + "!"));
    EXPECT_TRUE(env.logHas("Disconnected from host!"));
    // The address from the pin pad is also held outside the driver, where this function reads it.
    EXPECT_EQ(prot::impl::pinpad::unipos::getUniposHostAddr().sPort, std::to_string(host.port()).c_str());
}

// Which address a connect command reaches: the configured one with "cfg",
// plain or TLS; a TLS one also with "pp"; the held one when field 70 has no
// port; none without an address text.
TEST(UniposRelay, ConnectAddressChoice) {
    HostSim::Options ho;
    HostSim plain(ho);
    pvtest::HostSimTls tls;
    ASSERT_TRUE(tls.ok()) << tls.error();
    // Points field 70 at a closed port: a connect that still succeeds proves that the configured
    // address was taken.
    const std::string elsewhere = addrText(closedPort());
    {
        RelayEnv env;
        env.hostParams->setAddress("127.0.0.1", plain.port());
        env.bindOnly();
        EXPECT_TRUE(env.drv->doConnectToHost(RelayEnv::msg(with(hostCmd("1", "16"), 70, elsewhere)).get()));
        EXPECT_TRUE(plain.waitConnections(1, 30000));
    }
    {
        RelayEnv env;
        env.setTls(tls);
        env.bindOnly();
        EXPECT_TRUE(env.drv->doConnectToHost(RelayEnv::msg(with(hostCmd("1", "16"), 70, elsewhere)).get()));
        // The handshake is counted on the simulator's side and may show up after the driver's call
        // has returned, so the count is polled.
        EXPECT_TRUE(waitFor([&] { return tls.handshakesOk() == 1; }));
    }
    {
        RelayEnv env;
        env.usePinpadAddress();
        env.setTls(tls);
        env.bindOnly();
        EXPECT_TRUE(env.drv->doConnectToHost(RelayEnv::msg(with(hostCmd("1", "16"), 70, elsewhere)).get()));
        // The simulator is shared with the block before, so its count goes from 1 to 2.
        EXPECT_TRUE(waitFor([&] { return tls.handshakesOk() == 2; }));
        // The pin pad's address is preferred here, yet it must not displace the TLS settings. The
        // certificate password must not show up in the log either.
        EXPECT_NE(env.hostParams->getAddressSsl(), nullptr);
        EXPECT_TRUE(env.logHas("TLS host address kept"));
        EXPECT_FALSE(env.logHas(pvtest::TestPki::clientPassword()));
    }
    {
        RelayEnv env;
        env.usePinpadAddress();
        env.hostParams->setAddress("127.0.0.1", plain.port());
        env.bindOnly();
        // A text without a port is logged as an error, but the connect goes on with the address
        // already held, and the port kept from the pin pad ends up empty.
        EXPECT_TRUE(env.drv->doConnectToHost(RelayEnv::msg(with(hostCmd("1", "16"), 70, "127.0.0.1")).get()));
        EXPECT_TRUE(env.logHas("Error params to host connection!"));
        EXPECT_TRUE(plain.waitConnections(2, 30000));
        EXPECT_EQ(prot::impl::pinpad::unipos::getUniposHostAddr().sPort, "");
    }
    // Field 70 missing and field 70 empty are both refused, even though a working address is
    // configured, and no link object is left behind.
    for (const UniFields& f : {hostCmd("1", "16"), with(hostCmd("1", "16"), 70, "")}) {
        RelayEnv env;
        env.hostParams->setAddress("127.0.0.1", plain.port());
        env.bindOnly();
        EXPECT_FALSE(env.drv->doConnectToHost(RelayEnv::msg(f).get()));
        EXPECT_TRUE(env.drv->getRelayHostLink().isNull());
    }
    // Leaves time for a stray connection to be counted. The total must still be 2, one from the
    // first block and one from the address without a port.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(plain.connections(), 2);
}

TEST(UniposRelay, RefusingHostGetsThreeAttemptsAndReports999) {
    RelayEnv env;
    env.hostParams->setAddress("127.0.0.1", closedPort());
    env.bindOnly();
    // Drops the lines of the preparation, so that the count below covers the connect alone.
    env.log->clear();
    EXPECT_FALSE(env.drv->doConnectToHost(RelayEnv::msg(with(hostCmd("1", "16"), 70, "127.0.0.1;1")).get()));
    // Each attempt leaves one such exit line, so three lines mean three attempts.
    EXPECT_EQ(countLines(*env.log, "ProtHostSv8583::connect()]:exit,4,false"), 3u) << env.log->joined();
    EXPECT_TRUE(env.logHas("Error,RC_SV_CONN_ERR,1"));
    EXPECT_TRUE(env.logHas("Host connection error"));
    // The failure has to reach both the session and the receipt.
    EXPECT_EQ(env.sess->lastCode(), 999);
    EXPECT_EQ(env.receipt->getResultCode(), 999);
}

TEST(UniposRelay, WithoutHostParametersTheConnectFails) {
    RelayEnv env;
    // Replaces the parameters made by the constructor with a null reference before the driver is
    // bound.
    env.hostParams = GRefPtr<ProtHyperHostParams>();
    env.bindOnly();
    EXPECT_FALSE(env.drv->connectToHost());
    // The closing number separates the causes: 3 for missing parameters, 1 for a host that
    // refuses.
    EXPECT_TRUE(env.logHas("Error,RC_SV_CONN_ERR,3"));
    EXPECT_EQ(env.sess->lastCode(), 999);
}

// A receive time-out reports 968; a disconnect without a link succeeds.
TEST(UniposRelay, ReceiveTimeOutAndDisconnectWithoutLink) {
    HostSim::Options ho;
    HostSim silent(ho);
    RelayEnv env;
    env.hostParams->setAddress("127.0.0.1", silent.port());
    env.hostParams->setTmOut(300);
    env.bindOnly();
    // This call and the receive after it run on purpose before any connect, while there is no link
    // yet.
    EXPECT_TRUE(env.drv->doDisconnectHost(nullptr));
    EXPECT_TRUE(env.drv->doRecvDataFromHost(nullptr, 300).isNull());
    // Field 70 must not be empty or the connect is refused; its content does not matter here
    // because the configured address is used.
    ASSERT_TRUE(env.drv->doConnectToHost(RelayEnv::msg(with(hostCmd("1", "16"), 70, "x;1")).get()));
    const auto got = env.drv->doRecvDataFromHost(nullptr, 300);
    // With a link, a time-out gives an empty buffer, whereas the receive without a link above gave
    // null. Callers have to tell the two apart.
    ASSERT_FALSE(got.isNull());
    EXPECT_EQ(got->getSize(), 0);
    EXPECT_EQ(env.sess->lastCode(), 968);
    // Only receives that bring data are counted.
    EXPECT_EQ(env.drv->getUniCntRead(), 0);
}

// The pin pad hears of each failure with result 1: a receive that times
// out, a send after the host reset the connection, a send without a block.
TEST(UniposRelay, FailuresAreAnsweredWithOne) {
    HostSim::Options ho;
    // One entry per block: the first gets no answer, the second makes the host reset the
    // connection.
    ho.replies = {HostSim::silent(), HostSim::reset()};
    HostSim host(ho);
    RelayEnv env;
    env.hostParams->setAddress("127.0.0.1", host.port());
    env.hostParams->setTmOut(300);
    UniScript s;
    // The send of "two" still succeeds, since the reset comes after it; the pause of 200 lets the
    // reset arrive, so that "three" fails. None of the failures ends the dialogue: the disconnect
    // is answered with 0 and the purchase is approved.
    s.take(purchaseRequest())
        .give(with(hostCmd("1", "16"), 70, addrText(host.port())))
        .take({{25, "63"}, {67, "0"}})
        .give(with(hostCmd("0", "17"), 70, "one"))
        .take({{25, "63"}, {67, "0"}})
        .give(hostCmd("1", "17"))
        .take({{25, "63"}, {67, "1"}})
        .give(with(hostCmd("0", "17"), 70, "two"))
        .take({{25, "63"}, {67, "0"}})
        .silent(200)
        .give(with(hostCmd("0", "17"), 70, "three"))
        .take({{25, "63"}, {67, "1"}})
        .give(hostCmd("0", "17"))
        .take({{25, "63"}, {67, "1"}})
        .give(hostCmd("0", "16"))
        .take({{25, "63"}, {67, "0"}})
        .give(approvedResult())
        .expectEot();
    env.prepare(s);
    env.run();
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    env.expectNoFailures();
    EXPECT_TRUE(env.sess->hasErr(968, ""));
    ASSERT_TRUE(host.waitRequests(2, 30000));
    EXPECT_EQ(host.requests()[0], "one");
    EXPECT_EQ(host.requests()[1], "two");
}

// A burst longer than one receive reaches the pin pad in two parts; the link
// follows the operation.
TEST(UniposRelay, LongBurstAndLinkKind) {
    HostSim::Options ho;
    std::string burst(5000, '\0');
    // The pattern repeats every 251 bytes, which does not divide 4048. The second part therefore
    // starts with 4048 % 251 = 32 and not with 0, so lost or swapped bytes show up.
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<char>(i % 251);
    ho.replies = {HostSim::send(burst)};
    HostSim host(ho);
    RelayEnv env;
    env.hostParams->setAddress("127.0.0.1", host.port());
    env.bindOnly();
    ASSERT_TRUE(env.drv->doConnectToHost(RelayEnv::msg(with(hostCmd("1", "16"), 70, "x;1")).get()));
    ASSERT_TRUE(env.drv->doSendDataToHost(RelayEnv::msg(with(hostCmd("0", "17"), 70, "req")).get()));
    ASSERT_TRUE(host.waitRequests(1, 30000));
    // Lets the whole burst arrive first; otherwise the first receive could return less than its
    // limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string a = text(env.drv->doRecvDataFromHost(nullptr, 1000));
    const std::string b = text(env.drv->doRecvDataFromHost(nullptr, 1000));
    // One receive takes at most 4048 bytes, which leaves 5000 - 4048 = 952 for the second.
    EXPECT_EQ(a.size(), 4048u);
    EXPECT_EQ(b.size(), 952u);
    EXPECT_EQ(a + b, burst);
    EXPECT_EQ(env.drv->getUniCntRead(), 2);
    EXPECT_NE(dynamic_cast<prot::impl::host::sv8583::ProtHostSv8583*>(env.drv->getRelayHostLink().get()), nullptr);

    // Of these operations 28, 29 and 36 get the PrHostTms link with id 214, while 35 gets another
    // kind with id 211.
    for (int32_t op : {28, 29, 35, 36}) {
        RelayEnv e;
        e.bindOnly(op);
        GRefPtr<prot::base::AProtObj> link = e.drv->createHostProt();
        const bool tms = dynamic_cast<prot::impl::host::tms::PrHostTms*>(link.get()) != nullptr;
        EXPECT_EQ(tms, op != 35) << op;
        EXPECT_EQ(link->getProtId(), op != 35 ? 214 : 211) << op;
    }
}

// ---------------------------------------------------------------- one answer per block

using pvtest::RelayFault;
using pvtest::RelayFraming;

// The pin pad's side over the relay's send and receive commands: it
// receives until the answer's header says it is whole or a receive brings
// nothing.
class UniRelayPinPad : public pvtest::RelayPinPad {
public:
    // Keeps a reference to the environment, which therefore has to outlive this object.
    UniRelayPinPad(RelayEnv& env, uint16_t port) : m_env(env), m_port(port) {}

    bool connect() override {
        return m_env.drv->doConnectToHost(RelayEnv::msg(with(hostCmd("1", "16"), 70, addrText(m_port))).get());
    }
    bool write(const std::string& block) override {
        return m_env.drv->doSendDataToHost(RelayEnv::msg(with(hostCmd("0", "17"), 70, block)).get());
    }
    // The wanted size is ignored because a receive takes what the line holds. Null has to become
    // an empty string here: text() would turn it into "<null>", which would be read as bytes of
    // the answer. An empty string also covers a time-out and ends the reading.
    std::string readAnswer() override {
        return pvtest::readFramedAnswer(RelayFraming::Iso, [&](size_t) {
            const auto got = m_env.drv->doRecvDataFromHost(nullptr, m_env.hostParams->getTmOut());
            return got.isNull() ? std::string() : text(got);
        });
    }

private:
    RelayEnv& m_env;
    uint16_t m_port;
};

// The parameter pairs the kind of connection, true for TLS, with one row of the fault table.
class UniRelayTable : public ::testing::TestWithParam<std::tuple<bool, pvtest::RelayFaultRow>> {};

// Whatever the host does with its answers, each block's receives are handed
// its own answer or none, and block 2 its own; the log says what was dropped
// and when the link was opened anew.
TEST_P(UniRelayTable, EachBlockIsHandedOnlyItsOwnAnswer) {
    const bool tls = std::get<0>(GetParam());
    const RelayFault fault = std::get<1>(GetParam()).fault;
    pvtest::RelayHost host(fault, RelayFraming::Iso, tls);
    ASSERT_TRUE(host.ok()) << host.error();
    RelayEnv env;
    if (tls)
        env.hostParams->setAddressSsl("127.0.0.1", host.port(), host.pki().clientPem().c_str(),
                                      pvtest::TestPki::clientPassword(), host.pki().caCert().c_str());
    else
        env.hostParams->setAddress("127.0.0.1", host.port());
    env.bindOnly();
    UniRelayPinPad pinPad(env, host.port());
    // Each problem found becomes a failure of its own without ending the test, so the checks of
    // the log and the connections still run.
    for (const std::string& p : pvtest::playRelay(host, pinPad))
        ADD_FAILURE() << p;
    // These three faults leave an answer that was not read to its end. Its rest could be taken for
    // the next block's answer, so the driver opens a second connection instead of reusing the
    // first.
    const bool cut = fault == RelayFault::Late || fault == RelayFault::HeaderLong || fault == RelayFault::CutTail;
    EXPECT_EQ(env.logHas("the last answer was not read whole, the host link is opened anew!"), cut);
    EXPECT_EQ(host.connections(), cut ? 2 : 1);
    // A receive takes what the line holds: only what came after it is left.
    const bool left = fault == RelayFault::SecondLater || fault == RelayFault::BeforeFirst;
    // With these two faults the surplus bytes arrive apart from the answer. They wait on the line
    // until the next send, which drops them and logs it.
    EXPECT_EQ(env.logHas("bytes sent before it dropped!"), left);
}

INSTANTIATE_TEST_SUITE_P(Relay, UniRelayTable,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(pvtest::relayFaults())),
                         [](const ::testing::TestParamInfo<UniRelayTable::ParamType>& info) {
                             // Each fault runs once per kind of connection, and test names must be
                             // unique, so the prefix keeps the two runs apart.
                             return std::string(std::get<0>(info.param) ? "Tls_" : "Tcp_") +
                                    std::get<1>(info.param).name;
                         });

// ---------------------------------------------------------------- dialogs

std::unique_ptr<RelayEnv> runDialog(const char* mode, const char* errText, UniFields dlg) {
    // A null mode or error text leaves that property unset. The script expects the same answer,
    // field 67 "0", whatever the mode does with the dialog. EXPECT is used because ASSERT cannot
    // stand in a function that returns a value.
    auto env = std::make_unique<RelayEnv>();
    if (mode != nullptr)
        env->set("vantor.pinpad.unipos.mode", mode);
    if (errText != nullptr)
        env->set("vantor.pinpad.unipos.msg.err.1", errText);
    UniScript s;
    s.take(purchaseRequest()).give(dlg).take({{25, "52"}, {67, "0"}}).give(approvedResult()).expectEot();
    env->prepare(s);
    env->run();
    EXPECT_TRUE(env->sim->waitScriptDone(30000));
    env->expectNoFailures();
    return env;
}

// Field 64 is the kind of dialog, 1 for information and 2 for confirmation, field 76 the text and
// field 57 the seconds. Null seconds leave field 57 out altogether.
UniFields dlgMsg(const char* mode, const char* text, const char* secs = "3") {
    UniFields f{{25, "52"}, {64, mode}, {76, text}};
    if (secs != nullptr)
        f.emplace_back(57, secs);
    return f;
}

TEST(UniposDialogs, MessagesByMode) {
    {
        auto env = runDialog(nullptr, nullptr, dlgMsg("1", "A^B^C^D^E"));
        EXPECT_TRUE(env->sess->shown().empty());
        EXPECT_TRUE(env->sess->asked().empty());
    }
    {
        auto env = runDialog("undlgmsg_on", nullptr, dlgMsg("1", "A^B^C^D^E"));
        ASSERT_EQ(env->sess->shown().size(), 1u);
        // The text is split at the ^ signs and the fourth part is the one shown, so "A^B^C^D^E"
        // gives D.
        EXPECT_EQ(env->sess->shown()[0], "D");
        EXPECT_EQ(env->sess->shownFlags()[0], 100);
        EXPECT_TRUE(env->logHas("sDlgPar4=D"));
        EXPECT_TRUE(env->logHas("enUniDlgModeInfo, Information message!"));
        EXPECT_FALSE(env->sess->hasErr(241, "D"));
    }
    {
        auto env = runDialog("undlgmsg_on", nullptr, dlgMsg("2", "A^B^C^D^E"));
        // In this mode a confirmation is logged but not put on the screen.
        EXPECT_TRUE(env->sess->shown().empty());
        EXPECT_TRUE(env->logHas("enUniDlgModeValid, Confirmation message!"));
    }
    {
        auto env = runDialog("undlgmsg_off", nullptr, dlgMsg("1", "A^B^C^D^E"));
        EXPECT_TRUE(env->sess->shown().empty());
    }
    {
        auto env = runDialog("undlgmsg_on", "D", dlgMsg("1", "A^B^C^D^E"));
        // The fourth part equals the configured error text, which turns the message into error
        // 241.
        EXPECT_TRUE(env->sess->hasErr(241, "D"));
    }
    {
        // An unset error text matches nothing, not an empty fourth part.
        auto env = runDialog("undlgmsg_on", nullptr, dlgMsg("1", "A^B"));
        for (int code : env->sess->codes())
            EXPECT_NE(code, 241);
        // "A^B" has no fourth part, so an empty message is shown.
        EXPECT_EQ(env->sess->shown(), std::vector<std::string>{""});
    }
}

TEST(UniposDialogs, YesNoQuestionWhateverTheAnswer) {
    // The cashier's answer appears in the log only: the pin pad is told "0" for both values.
    for (int answer : {0, 1}) {
        auto env = std::make_unique<RelayEnv>();
        env->set("vantor.pinpad.unipos.mode", "undlg_on");
        UniScript s;
        s.take(purchaseRequest())
            .give(dlgMsg("2", "Продолжить?", "3"))
            .take({{25, "52"}, {67, "0"}})
            .give(dlgMsg("2", "Ещё?", nullptr))
            .take({{25, "52"}, {67, "0"}})
            .give(approvedResult())
            .expectEot();
        env->prepare(s);
        env->sess->setYesNoAnswer(answer);
        env->run();
        ASSERT_TRUE(env->sim->waitScriptDone(30000));
        env->expectNoFailures();
        const auto asked = env->sess->asked();
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].text, "Продолжить?");
        // Field 57 counts seconds and the question takes milliseconds, so 3 becomes 3000.
        EXPECT_EQ(asked[0].level, 3000);
        // Without field 57 the question waits as long as the pin pad does.
        EXPECT_EQ(asked[1].level, 1500);
        EXPECT_TRUE(env->logHas("ProtIngNIpp320::doCmdYesNo(),s=" + std::to_string(answer) + ":!"));
    }
}

TEST(UniposDialogs, QuestionSecondsBeyondThirtyTwoBitsOfMillisecondsDoNotWrap) {
    RelayEnv env;
    env.bindOnly();
    // 2147484 seconds are 2147484000 ms, 353 more than a signed 32-bit number can hold, so the
    // wait is capped at the largest value.
    env.drv->doCashDlg(RelayEnv::msg({{25, "52"}, {64, "2"}, {76, "Q?"}, {57, "2147484"}}).get());
    ASSERT_EQ(env.sess->asked().size(), 1u);
    EXPECT_EQ(env.sess->asked()[0].level, INT32_MAX);
}

TEST(UniposDialogs, PrintResultReplacesThePrintText) {
    RelayEnv env;
    env.bindOnly();
    env.receipt->setPpImage("old", false);
    // The result is false although the text is taken over, so callers cannot read it as "nothing
    // was stored".
    EXPECT_FALSE(env.drv->doPrintResult(RelayEnv::msg({{90, "NEW TEXT"}}).get()));
    EXPECT_EQ(std::string(env.receipt->getPpImage().c_str()), "NEW TEXT");
    // The message starts with two fields on purpose: afterwards only field 25 is left, now "26",
    // so the old content was cleared and not merely added to.
    GRefPtr<MsgUniObj> m = RelayEnv::msg({{25, "1"}, {70, "x"}});
    EXPECT_TRUE(env.drv->createMsgToPpHostData(m.get()));
    EXPECT_EQ(m->getFields().getCount(), 1);
    EXPECT_EQ(std::string(m->getFldStr(25).c_str()), "26");
}

} // namespace
} // namespace unidrv
