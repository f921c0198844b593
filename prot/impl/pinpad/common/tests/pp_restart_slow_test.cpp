// The unresponsive-pin-pad procedure after a failed serial connection.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "framework/base/GThread.h"

#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/common/ProtPpConnHelper.h"
#include "prot/io/rs232/PrAddrRs232.h"
#include "pp_fixture.h"

using basalt::base::GRefPtr;
using prot::impl::pinpad::ProtPpConnHelper;
using pptest::PpEnv;

namespace {

// The text is compared byte for byte with what the session receives, including the CR LF after
// each of the four lines, so any change of wording or encoding in the helper shows up here.
constexpr const char kWarning[] =
    "ВНИМАНИЕ!\r\nПинпад не отвечает!\r\nПерегрузите пинпад!\r\nПовторите операцию!\r\n";

struct Result {
    bool connected;
    long ms;
};

// Runs one connect that is bound to fail, since the device path does not exist, and times it. The
// operation code goes in through the request, which is declared before the helper and so outlives
// the raw pointer handed to it.
Result failSerial(PpEnv& env, int32_t oper) {
    GRefPtr<prot::impl::ecr::EcrDataRequest> req(new prot::impl::ecr::EcrDataRequest(1, 0));
    req->setReqType(oper);
    ProtPpConnHelper conn(env.prot.get(), req.get());
    prot::io::rs232::PrAddrRs232 addr;
    addr.parse("/nonexistent/ttyPV-none");
    // The clock starts after the set-up, so the time covers connToEcr alone, including any warning
    // and pause inside it.
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = conn.connToEcr(&addr);
    const long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    return {ok, ms};
}

TEST(PpRestart, EchoTestWithItsTimeOutSkipsTheWarning) {
    PpEnv env;
    env.setOpt("prot.sess.tmout.echotest", "5000");
    env.start();
    const Result r = failSerial(env, 24);
    EXPECT_FALSE(r.connected);
    EXPECT_TRUE(env.sess->getStates().empty());
    EXPECT_TRUE(env.sess->getCalls().empty());
    // The full pause is at least 5000 ms in the tests below, so a result under 4000 ms shows that
    // it was left out.
    EXPECT_LT(r.ms, 4000);
    EXPECT_TRUE(env.log->contains("[PPCH::conRs234]:LHp,Exit,Error=-2,!"));
}

TEST(PpRestart, WarningShownThenWait) {
    for (const char* echo : std::initializer_list<const char*>{"0", nullptr}) {  // "0", and absent (reads as 0)
        PpEnv env;
        // A null entry leaves the option unset instead of passing a null value to the settings.
        if (echo != nullptr)
            env.setOpt("prot.sess.tmout.echotest", echo);
        env.start();
        const Result r = failSerial(env, 24);
        EXPECT_FALSE(r.connected);  // the restart answers false as well
        const auto states = env.sess->getStates();
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0].first, kWarning) << pvtest::hexOf(states[0].first);
        EXPECT_EQ(states[0].second, 1000);
        ASSERT_FALSE(env.sess->getCalls().empty());
        // The first recorded call is a show and not an open: the warning goes to the session's
        // dialog without opening a new one.
        EXPECT_EQ(env.sess->getCalls()[0], "show,1");
        EXPECT_GE(r.ms, 5000);
    }
}

// The pause after the warning ends at the session's total; the warning is
// shown all the same. An operation that the total does not bound keeps the
// whole pause.
TEST(PpRestart, PauseEndsAtTheSessionsTotal) {
    // A bounded operation with 1500 ms left must return at about that point, not after 5000 ms.
    // The lower limit is 1400 because the session timer starts slightly before the clock in
    // failSerial. With nothing left the pause disappears, and the unlimited row ignores the 1500
    // ms.
    const struct {
        bool unlimited;
        uint32_t totalMs;  // 0: the total has run out
        long minMs, maxMs;
    } cases[] = {
        {false, 1500, 1400, 3000},
        {false, 0, 0, 1000},
        {true, 1500, 5000, 7000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.unlimited ? "unlimited" : "limited") + ", total " + std::to_string(c.totalMs));
        PpEnv env;
        env.start();
        env.sess->unlimited.store(c.unlimited);
        // A total that has run out is made with a 1 ms timer and the 20 ms sleep below, so the
        // timer has been started and has expired, which differs from never having been started.
        env.sess->startSessTimer(c.totalMs > 0 ? c.totalMs : 1);
        if (c.totalMs == 0)
            basalt::base::sleepMs(20);
        const Result r = failSerial(env, 1);
        EXPECT_FALSE(r.connected);
        const auto states = env.sess->getStates();
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0].first, kWarning) << pvtest::hexOf(states[0].first);
        EXPECT_GE(r.ms, c.minMs);
        EXPECT_LT(r.ms, c.maxMs);
        EXPECT_TRUE(env.log->contains("restartPort=0"));
    }
}

TEST(PpRestart, NoDialogNoWarningNoWait) {
    PpEnv env;
    // With this option at "0" the warning and its pause both drop out, while the log line checked
    // last shows that the restart step does not depend on them.
    env.setOpt("ui.dlg.pinpad", "0");
    env.start();
    const Result r = failSerial(env, 1);
    EXPECT_FALSE(r.connected);
    EXPECT_TRUE(env.sess->getStates().empty());
    EXPECT_LT(r.ms, 4000);
    // The restart itself is still asked for.
    EXPECT_TRUE(env.log->contains("restartPort=0"));
}

} // namespace
