// The Unipos driver's long cases: the restart warning of a serial pin pad
// that cannot be reached, and a pin pad that falls silent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "unipos_drv_fixture.h"

namespace unidrv {
namespace {

TEST(UniposDriverSlow, SerialPinPadNotReachedShowsTheRestartWarning) {
    DrvEnv env(Line::Pty);
    env.set("ui.dlg.pinpad", "1");
    env.bind(1, "10000", 7,
             GRefPtr<prot::impl::ecr::EcrDataParams>(
                 new prot::impl::ecr::EcrDataParams("/nonexistent/ttyPV0", 115200, 1500)));
    env.run();
    EXPECT_TRUE(env.sess->hasErr(970, "Error,1,Connet to PP!"));
    const std::vector<std::string> shown = env.sess->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "ВНИМАНИЕ!\r\nПинпад не отвечает!\r\nПерегрузите пинпад!\r\nПовторите операцию!\r\n");
}

// The pause after the warning ends at the session's total, unless the
// total does not bound the operation.
TEST(UniposDriverSlow, RestartPauseEndsAtTheSessionsTotal) {
    const struct {
        bool limited;
        long minMs, maxMs;
    } cases[] = {{true, 1400, 3000}, {false, 5000, 7500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limited ? "limited" : "unlimited");
        DrvEnv env(Line::Pty);
        env.set("ui.dlg.pinpad", "1");
        env.set("prot.sess.tmout.total", "1500");
        env.bind(1, "10000", 7,
                 GRefPtr<prot::impl::ecr::EcrDataParams>(
                     new prot::impl::ecr::EcrDataParams("/nonexistent/ttyPV0", 115200, 1500)));
        env.sess->limitOpers(c.limited);
        const auto t0 = std::chrono::steady_clock::now();
        env.run();
        const long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
        EXPECT_TRUE(env.sess->hasErr(970, "Error,1,Connet to PP!"));
        EXPECT_EQ(env.sess->shown().size(), 1u);
        EXPECT_GE(ms, c.minMs);
        EXPECT_LT(ms, c.maxMs);
    }
}

TEST(UniposDriverSlow, SilentPinPadEndsTheTransactionWithEot) {
    DrvEnv env;
    env.set("vantor.pinpad.recv.tmout", "100");
    env.prepare(UniScript().expect({{25, "26"}}).expectEot(4000), 24, "0");
    env.run();
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    env.expectNoFailures();
    EXPECT_TRUE(env.logHas("Error,The timeout is over!"));
}

} // namespace
} // namespace unidrv
