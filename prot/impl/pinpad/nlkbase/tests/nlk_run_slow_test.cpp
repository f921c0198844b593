// The nlk driver run against a pin pad that never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "nlk_run_fixture.h"

namespace nlkrun {
namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

TEST_F(NlkRun, SilentPinpadGivesUpWithTheResponseTimeOut) {
    // A test connection: 1000 ms byte time-out, then its 3000 ms deadline.
    request->setReqType(24);
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::awaitFrame()});
    linkTo(sim);
    const auto t0 = Clock::now();
    run();
    const long ms = msSince(t0);
    EXPECT_EQ("912", code());
    EXPECT_EQ("Error1,recvMsgFromPpNlk, THE RESPONSE TIME HAS EXPIRED!", text());
    EXPECT_EQ(1u, sim.frames().size());
    EXPECT_GE(ms, 3500);
    EXPECT_LT(ms, 6000);
    // The run still reports its end.
    const std::vector<Level> want = {{0, "ОБРАБОТКА ЗАПРОСА"}, {18, "АВТОРИЗАЦИЯ"}, {20, "КОД ОТВЕТА"}};
    EXPECT_EQ(want, sess->reported());
}

TEST_F(NlkRun, CancelEndsTheWaitWithoutSendingAgain) {
    request->setReqType(24);
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::awaitFrame()});
    linkTo(sim);
    RunDriver* d = makeDriver();
    std::thread runner([d] { d->execProtocol(); });
    ASSERT_TRUE(sim.waitFrames(1, 30000));
    const auto t0 = Clock::now();
    sess->setCancelRequest(true);
    runner.join();
    EXPECT_LT(msSince(t0), 5000);
    EXPECT_EQ("977", code());
    EXPECT_EQ(1u, sim.frames().size());
    EXPECT_TRUE(log->contains("Cancelled: no answer!"));
}

} // namespace
} // namespace nlkrun
