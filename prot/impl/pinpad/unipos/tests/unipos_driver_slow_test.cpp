// The Unipos driver's long cases: the restart warning of a serial pin pad
// that cannot be reached, and a pin pad that falls silent.
#include <gtest/gtest.h>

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

TEST(UniposDriverSlow, SilentPinPadEndsTheTransactionWithEot) {
    DrvEnv env;
    env.set("vantor.pinpad.recv.tmout", "100");
    env.prepare(UniScript().expect({{25, "26"}}).expectEot(4000), 24, "0");
    env.run();
    ASSERT_TRUE(env.sim->waitScriptDone(5000));
    env.expectNoFailures();
    EXPECT_TRUE(env.logHas("Error,The timeout is over!"));
}

} // namespace
} // namespace unidrv
