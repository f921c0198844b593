// The bound the session's total puts on every wait of a pin-pad driver.
#include <gtest/gtest.h>

#include <chrono>

#include "framework/base/GThread.h"
#include "prot/impl/pinpad/common/PpSessTimeOuts.h"
#include "pp_fixture.h"

using prot::impl::pinpad::sessBoundWait;
using pptest::PpEnv;

namespace {

// Cut to what the session has left where its total bounds the operation,
// none once it has run out; the whole wait otherwise.
TEST(PpSessWait, WaitEndsAtTheSessionsTotalWhereItBoundsTheOperation) {
    PpEnv env;
    env.start();
    prot::sess::ASessObj* sess = env.sess.get();
    EXPECT_EQ(sessBoundWait(nullptr, true, 3000), 3000);
    EXPECT_EQ(sessBoundWait(sess, true, 3000), 3000);  // the timer has not started
    EXPECT_EQ(sessBoundWait(sess, true, -5), 0);

    sess->startSessTimer(1000);
    const int32_t cut = sessBoundWait(sess, true, 3000);
    EXPECT_GT(cut, 0);
    EXPECT_LE(cut, 1000);
    EXPECT_EQ(sessBoundWait(sess, true, 500), 500);
    EXPECT_EQ(sessBoundWait(sess, false, 3000), 3000);

    sess->startSessTimer(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sess->getSessTmLeft() > 0 && std::chrono::steady_clock::now() < until)
        basalt::base::sleepMs(1);
    ASSERT_EQ(sess->getSessTmLeft(), 0u);
    EXPECT_EQ(sessBoundWait(sess, true, 3000), 0);
    EXPECT_EQ(sessBoundWait(sess, false, 3000), 3000);

    sess->stopSessTimer();
    EXPECT_EQ(sessBoundWait(sess, true, 3000), 3000);
}

} // namespace
