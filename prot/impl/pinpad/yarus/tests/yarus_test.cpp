// The Yarus P2100 link against a scripted TCP peer, with a session that lets
// the run go on: the fixed commands, the counted answer, the failures.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/yarus/ProtYarusP2100.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/TcpPeer.h"

namespace {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::ecr::EcrDataParams;
using prot::impl::ecr::EcrDataRequest;
using prot::impl::pinpad::yarus::P2100::ProtYarusP2100;
using Report = std::pair<int, int>;

// Session double of these tests: the display opens or fails by the uiWorks flag, closings are
// counted, and each error report is recorded before the base class handles it. A test sets the
// flags first, calls run() and then compares errors(), closes and texts.
class YarusSess : public pvtest::SessDouble {
public:
    explicit YarusSess(prot::sess::ISessRuntime* rt) : SessDouble(rt) {}
    bool sessUiOpen(bool, bool) override {
        opened = uiWorks;
        return opened;
    }
    bool sessUiIsOpened() override { return opened; }
    // Once a set deadline has passed the answer is false for good. Before it, or with no deadline,
    // the base class decides, so setContinue(false) still works.
    bool isContinue() override {
        if (m_stopAt && std::chrono::steady_clock::now() >= *m_stopAt)
            return false;
        return SessDouble::isContinue();
    }
    // The session stops going on this long from now.
    void stopAfter(std::chrono::milliseconds ms) { m_stopAt = std::chrono::steady_clock::now() + ms; }
    std::optional<std::chrono::steady_clock::time_point> m_stopAt;
    bool sessUiClose() override {
        opened = false;
        ++closes;
        return true;
    }
    // Stores code and text at the same index; a null text becomes an empty one so that the two
    // lists stay in step. The lock is held through the base call and is not recursive, so nothing
    // called from there may come back here or to errors() on the same thread.
    int sessErrHandler(int nErr, int nErrExt, const char* text) override {
        std::lock_guard<std::mutex> g(lock);
        reports.emplace_back(nErr, nErrExt);
        texts.emplace_back(text != nullptr ? text : "");
        return SessDouble::sessErrHandler(nErr, nErrExt, text);
    }
    // Returns a copy taken under the lock, without the {0, 0} pairs. Reports of {0, 0} followed by
    // {999, 5} therefore give just {999, 5}, and a run that reported nothing but zeros counts as
    // free of errors.
    std::vector<Report> errors() {
        std::lock_guard<std::mutex> g(lock);
        std::vector<Report> out;
        for (const Report& r : reports)
            if (r != Report{0, 0})
                out.push_back(r);
        return out;
    }
    bool uiWorks = true;
    bool opened = false;
    int closes = 0;
    std::mutex lock;
    std::vector<Report> reports;
    std::vector<std::string> texts;
};

// A port on 127.0.0.1 that nobody listens on.
uint16_t closedPort() {
    // The port field of the address stays 0, so bind lets the system choose a free port and
    // getsockname writes it back into the same structure. The socket never listens and is closed
    // before the return, which is why a later connect is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Two upper-case digits per byte with a space between bytes: the bytes 0x00 0x1E become "00 1E",
// and an empty input stays empty. The loop variable has to be unsigned, since 0x96 in a signed
// char would be negative and c >> 4 would index before the digit table.
std::string hex(const std::string& bytes) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Reads the command, answers 7 bytes and closes.
void answerSevenAndClose(pvtest::TcpPeer::Conn& c) {
    // The limit of 64 is above the longest command, which has 32 bytes.
    c.readSome(64, 2000);
    // The length is given because the first byte is zero; built from the literal alone, the string
    // would end there and be empty.
    c.write(std::string("\x00\x05\x96\xF2\x01\x01\x30", 7));
    c.close();
}

// Fixture with a session that holds a request of type 1 and the link parameters. A test first
// adjusts the properties, the request or the session and then calls run(), which creates the
// options and the driver from that state.
class YarusRun : public ::testing::Test {
protected:
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        rt.setProperty("vantor.pinpad.type", "YarusP2100");
        sess = new YarusSess(&rt);
        request = new EcrDataRequest(15, 0);
        request->setReqEcrId(1);
        request->setReqType(1);
        request->setAmount("5000");
        sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(request.get()));
        GRefPtr<EcrDataParams> params(new EcrDataParams("127.0.0.1", "1", 3000));
        sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
    }
    // Lets go of the driver while the session, the request and the runtime it was set up with
    // still exist.
    void TearDown() override { driver.reset(); }
    void pinpadAt(uint16_t port) { rt.setProperty("prot.pinpad.yarus.port", std::to_string(port).c_str()); }
    // Options and driver are made anew on each call, so a property changed between two runs takes
    // effect in the second. The returned pointer is held by the driver member alone on the
    // fixture's side: use it before the next run() or TearDown.
    ProtYarusP2100* run() {
        opts = new prot::base::ProtOptions();
        opts->initInstance(rt.getRtProperties());
        sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
        driver = new ProtYarusP2100();
        EXPECT_TRUE(driver->initInstance(sess.get()));
        driver->execProtocol();
        return driver.get();
    }

    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::SessRuntimeDouble rt;
    GRefPtr<YarusSess> sess;
    GRefPtr<EcrDataRequest> request;
    GRefPtr<prot::base::ProtOptions> opts;
    GRefPtr<ProtYarusP2100> driver;
};

// The whole good path: 32 command bytes out, 7 answer bytes counted, no error, and the display
// closed once. waitFinished comes before the received bytes are compared, so that the peer's side
// of the exchange is over by then.
TEST_F(YarusRun, PurchaseSendsTheFixedCommandAndCountsTheAnswer) {
    pvtest::TcpPeer peer(answerSevenAndClose);
    pinpadAt(peer.port());
    ProtYarusP2100* d = run();
    ASSERT_TRUE(peer.waitFinished(1, 30000));
    EXPECT_EQ("00 1E 96 F2 01 03 50 55 52 02 01 31 03 04 30 30 30 31 04 05 30 30 31 30 30 1C 02 72 75 08 01 C0",
              hex(peer.received()));
    EXPECT_EQ(7, d->getRecvCount());
    EXPECT_TRUE(log->contains("nCounter1=32"));
    EXPECT_TRUE(log->contains("nCounter2=7"));
    EXPECT_TRUE(log->contains("********[Send command]"));
    EXPECT_TRUE(log->contains("Exit,1,Ok"));
    EXPECT_TRUE(sess->errors().empty());
    EXPECT_EQ(1, sess->closes);
    // Both calls are expected to find nothing to detach, in either direction, once the run has
    // ended.
    EXPECT_FALSE(sess->detach(d));
    EXPECT_FALSE(d->detach(sess.get()));
}

TEST_F(YarusRun, CommandsByOperation) {
    struct Case {
        int32_t oper;
        std::string bytes;
    };
    // Operations 4 and 29 differ in a single byte, 38 against 43. An empty text stands for an
    // operation for which findYarusCmd gives null: the peer must then see a connection but no
    // bytes.
    const std::vector<Case> cases = {
        {4, "00 1A 96 F2 01 03 53 52 56 02 01 31 03 04 30 30 30 31 1A 01 38 1C 02 72 75 08 01 C0"},
        {5, "00 17 96 F2 01 03 4B 43 48 02 01 31 03 04 30 30 30 33 1C 02 72 75 08 01 C0"},
        {29, "00 1A 96 F2 01 03 53 52 56 02 01 31 03 04 30 30 30 31 1A 01 43 1C 02 72 75 08 01 C0"},
        {2, ""},
        {3, ""},
    };
    for (const Case& c : cases) {
        // A new peer for each case keeps its connection count and received bytes from adding up
        // over the loop; its port differs too, so the property is set again before run().
        pvtest::TcpPeer peer(answerSevenAndClose);
        pinpadAt(peer.port());
        // The session holds this same request object, so changing it here is enough and it need
        // not be stored again.
        request->setReqType(c.oper);
        run();
        ASSERT_TRUE(peer.waitFinished(1, 30000)) << c.oper;
        // Every operation opens and closes the device; only four send.
        EXPECT_EQ(1, peer.connections()) << c.oper;
        EXPECT_EQ(c.bytes, hex(peer.received())) << c.oper;
    }
}

// A refused connection shows in the session's reports only: the run still logs its normal exit
// line, and the counter stays at 0.
TEST_F(YarusRun, ClosedPortReports999Of5) {
    pinpadAt(closedPort());
    ProtYarusP2100* d = run();
    EXPECT_EQ((std::vector<Report>{{999, 5}}), sess->errors());
    EXPECT_EQ(0, d->getRecvCount());
    EXPECT_TRUE(log->contains("Exit,1,Ok"));
}

TEST_F(YarusRun, DisplayNotOpenedEndsBeforeAnyDevice) {
    pvtest::TcpPeer peer(answerSevenAndClose);
    pinpadAt(peer.port());
    // Must be set before run(), which asks for the display before it creates a device; hence the
    // null device and the untouched peer below.
    sess->uiWorks = false;
    ProtYarusP2100* d = run();
    EXPECT_EQ((std::vector<Report>{{981, 2}}), sess->errors());
    EXPECT_EQ("ProtIngDlgHelper not opened!", sess->texts.back());
    EXPECT_TRUE(d->getDevice().isNull());
    EXPECT_EQ(0, peer.connections());
}

TEST_F(YarusRun, MissingLinkParametersAreReportedAndTheRunGoesOn) {
    pvtest::TcpPeer peer(answerSevenAndClose);
    pinpadAt(peer.port());
    // The null reference takes the place of the parameters stored by SetUp. The run reports {981,
    // 3} and still sends the full purchase command to the port given by the property.
    sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>());
    run();
    ASSERT_TRUE(peer.waitFinished(1, 30000));
    EXPECT_EQ((std::vector<Report>{{981, 3}}), sess->errors());
    EXPECT_EQ(32u, peer.received().size());
}

// A positive echo-test time is used as it is, while "0" makes the run fall back to the total
// session time, here 70000. The closed port keeps both runs short, as the time-out is logged even
// though no connection comes about.
TEST_F(YarusRun, EchoTestTakesItsOwnSessionTime) {
    request->setReqType(24);
    pinpadAt(closedPort());
    rt.setProperty("prot.sess.tmout.echotest", "5000");
    run();
    EXPECT_TRUE(log->contains("Start new sess timeout = 5000"));
    log->clear();
    rt.setProperty("prot.sess.tmout.echotest", "0");
    rt.setProperty("prot.sess.tmout.total", "70000");
    run();
    EXPECT_TRUE(log->contains("Start new sess timeout = 70000"));
}

// An absent key is not the same as "0": it takes the default ECHO_TEST_TMOUT and not the total
// session time.
TEST_F(YarusRun, EchoTestWithoutTheKeyTakesFiveSeconds) {
    request->setReqType(24);
    pinpadAt(closedPort());
    run();
    EXPECT_TRUE(log->contains("Start new sess timeout = 5000"));
}

// A pin pad that keeps sending is read only while the session goes on.
TEST_F(YarusRun, FloodEndsWhenTheSessionStops) {
    // The peer would go on sending for up to 5 seconds, so a run that returns in under 2 seconds
    // was ended by the session and not by the end of the data.
    pvtest::TcpPeer peer([](pvtest::TcpPeer::Conn& c) {
        c.readSome(64, 2000);
        const std::string junk(4096, 'z');
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!c.stopping() && std::chrono::steady_clock::now() < until && c.write(junk, 500)) {
        }
    });
    pinpadAt(peer.port());
    // The 300 ms count from this call, not from the start of run(), so it belongs directly before
    // the run.
    sess->stopAfter(std::chrono::milliseconds(300));
    const auto t0 = std::chrono::steady_clock::now();
    run();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
    peer.stop();
}

// The session refuses from the start, yet the display has been opened by then and must be closed
// once. No device is created, and the exit line is the normal one.
TEST_F(YarusRun, SessionThatDoesNotGoOnConnectsNowhere) {
    pvtest::TcpPeer peer(answerSevenAndClose);
    pinpadAt(peer.port());
    sess->setContinue(false);
    ProtYarusP2100* d = run();
    EXPECT_EQ(0, peer.connections());
    EXPECT_TRUE(d->getDevice().isNull());
    EXPECT_EQ(1, sess->closes);
    EXPECT_TRUE(log->contains("Exit,1,Ok"));
}

// Needs no session, because neither the stubs of the base class nor the command lookup is reached
// through execProtocol.
TEST(YarusBase, StubsAndNames) {
    pvtest::SessRuntimeDouble rt;
    GRefPtr<pvtest::CaptureLogger> log = pvtest::captureDefaultLogger();
    GRefPtr<ProtYarusP2100> d(new ProtYarusP2100());
    EXPECT_EQ(223, d->getProtId());
    EXPECT_STREQ("AProtYarusBase", d->getBaseName());
    // The exit line follows the flag, whatever the address.
    EXPECT_FALSE(d->connect(nullptr, 0));
    EXPECT_TRUE(log->contains("AProtYarusBase::connect(),exit,1,false"));
    EXPECT_FALSE(log->contains("AProtYarusBase::connect(),exit,3,false"));
    // Without this the exit line of the first connect call would still be in the log and fail the
    // last of the next checks.
    log->clear();
    EXPECT_FALSE(d->connect(nullptr, 1));
    EXPECT_TRUE(log->contains("AProtYarusBase::connect(),enter"));
    EXPECT_TRUE(log->contains("AProtYarusBase::connect(),exit,3,false"));
    EXPECT_FALSE(log->contains("AProtYarusBase::connect(),exit,1,false"));
    EXPECT_FALSE(d->disconnect());
    EXPECT_EQ(nullptr, prot::impl::pinpad::yarus::P2100::findYarusCmd(2));
    // ASSERT and not EXPECT, because the next line dereferences the result.
    ASSERT_NE(nullptr, prot::impl::pinpad::yarus::P2100::findYarusCmd(1));
    EXPECT_EQ(32u, prot::impl::pinpad::yarus::P2100::findYarusCmd(1)->nSize);
}

} // namespace
