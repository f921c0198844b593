// Nlk payments end to end through the library's exports: a cancel while a
// silent pin pad is awaited.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e_fixture.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Polls the request status until the request has ended; its answer line
// ("&" and the line), or "" after the limit.
std::string awaitEnd(int32_t id, int limitMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < until) {
        const std::string st = text(vaGetOpStatus(id, false));
        if (!st.empty() && st[0] == '&')
            return st;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

TEST_F(E2e, CancelWhileTheTestConnectionIsAwaited) {
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::awaitFrame()});
    ASSERT_GT(start(sim), 1);
    // Twice: the second request and its cancel run as cleanly as the first.
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ("530 START", text(vaAuthRequestAsync(id, 15, "1 24 0 25"))) << round;
        ASSERT_TRUE(sim.waitFrames(static_cast<size_t>(round), 3000)) << round;
        const auto t0 = Clock::now();
        vaGetOpStatus(id, true);
        const std::string end = awaitEnd(id, 8000);
        const long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
        EXPECT_EQ("&977", end.substr(0, 4)) << end;
        EXPECT_LT(ms, 5000) << round;
        // The request went once per request: never again after the cancel.
        EXPECT_EQ(static_cast<size_t>(round), sim.frames().size()) << round;
    }
}

} // namespace
} // namespace e2e
