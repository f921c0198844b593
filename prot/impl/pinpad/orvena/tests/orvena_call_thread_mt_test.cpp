// The library's call thread: a call that ends within its bound gives its
// result; one that outlives the bound is given up, goes on with its own
// state while the caller's is gone, and the thread's last task runs after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "prot/impl/pinpad/orvena/KolvaCallThread.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"

namespace {

using prot::impl::pinpad::orvena::KolvaCallThread;

TEST(KolvaCallThread, GivenUpCallFinishesOnItsOwnState) {
    std::shared_ptr<KolvaCallThread> calls = KolvaCallThread::start();
    ASSERT_NE(calls, nullptr);
    int rc = 0;
    ASSERT_TRUE(calls->run([] { return 7; }, nullptr, &rc));
    EXPECT_EQ(rc, 7);

    // The call holds until released; the bound gives up after a few polls.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto written = std::make_shared<int>(0);
    int polls = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(calls->run(
        [release, written] {
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            *written = 42;
            return 0;
        },
        [&polls] { return ++polls < 3; }, &rc));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(calls->isGivenUp());
    EXPECT_EQ(KolvaCallThread::givenUpRunning(), 1);
    // No further call is taken.
    EXPECT_FALSE(calls->run([] { return 1; }, nullptr, &rc));

    auto lastSaw = std::make_shared<std::atomic<int>>(-1);
    calls->end([written, lastSaw] { lastSaw->store(*written); });
    calls.reset();
    release->store(true);
    ASSERT_TRUE(kolva_standin::waitUntil([] { return KolvaCallThread::givenUpRunning() == 0; }, 5000));
    EXPECT_EQ(lastSaw->load(), 42);
}

} // namespace
