// Count-down timers: expiry, stop and restart, and independence from the
// wall clock.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/sys/IGSystem.h"

using basalt::base::GRefPtr;
using basalt::sys::ATimer;
using basalt::sys::getSystem;

namespace {
// Shift of the wall clock that this test program sees, in seconds.
std::atomic<long> g_wallShift{0};
}  // namespace

// Every clock read of the framework linked into this program comes here, so
// the test can set the wall clock without touching the machine's clock.
extern "C" int clock_gettime(clockid_t clk, struct timespec* ts) {
    long r = syscall(SYS_clock_gettime, clk, ts);
    if (r == 0 && clk == CLOCK_REALTIME)
        ts->tv_sec += g_wallShift.load();
    return static_cast<int>(r);
}

namespace {

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Milliseconds since t0, rounded up: at least what a timer started after t0
// has seen go by, however long the machine kept this thread off.
uint32_t msAtMost(std::chrono::steady_clock::time_point t0) {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count() + 1);
}

}  // namespace

TEST(SysTimer, NewTimerIsStopped) {
    GRefPtr<ATimer> t = getSystem()->createTimer();
    ASSERT_FALSE(t.isNull());
    EXPECT_FALSE(t->isStarted());
    EXPECT_EQ(t->getTimeout(), 0u);
    EXPECT_EQ(t->getTimeLeft(), 0u);
    EXPECT_EQ(t->getElapsed(), 0u);
}

TEST(SysTimer, CountDownReachesZeroAndStays) {
    GRefPtr<ATimer> t = getSystem()->createTimer();
    const auto t0 = std::chrono::steady_clock::now();
    t->start(1000);
    EXPECT_TRUE(t->isStarted());
    EXPECT_EQ(t->getTimeout(), 1000u);
    const uint32_t left = t->getTimeLeft();
    EXPECT_GE(left + msAtMost(t0), 1000u);
    EXPECT_LE(left, 1000u);
    sleepMs(1050);
    EXPECT_EQ(t->getTimeLeft(), 0u);
    const uint32_t e1 = t->getElapsed();
    EXPECT_GE(e1, 1050u);
    sleepMs(30);
    EXPECT_EQ(t->getTimeLeft(), 0u);
    EXPECT_GT(t->getElapsed(), e1);
    EXPECT_TRUE(t->isStarted());
}

// A period is never cut short by where its start and end fall within a
// millisecond: each of these short timers runs out only after its whole
// period has passed.
TEST(SysTimer, RunsOutOnlyAfterTheWholePeriod) {
    GRefPtr<ATimer> t = getSystem()->createTimer();
    for (int i = 0; i < 20; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        t->start(3);
        while (t->getTimeLeft() > 0) {
        }
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
        EXPECT_GE(us.count(), 3000) << "run " << i;
    }
}

TEST(SysTimer, StopKeepsWhatWasLeft) {
    GRefPtr<ATimer> t = getSystem()->createTimer();
    const auto t0 = std::chrono::steady_clock::now();
    t->start(100000);
    sleepMs(300);
    t->stop();
    const uint32_t passed = msAtMost(t0);
    EXPECT_FALSE(t->isStarted());
    EXPECT_LE(t->getTimeout(), 99700u);
    EXPECT_GE(t->getTimeout() + passed, 100000u);
    EXPECT_EQ(t->getTimeLeft(), 0u);
    EXPECT_EQ(t->getElapsed(), 0u);

    const uint32_t rest = t->getTimeout();
    t->restart();  // runs only the remainder
    EXPECT_TRUE(t->isStarted());
    EXPECT_EQ(t->getTimeout(), rest);
    EXPECT_LE(t->getTimeLeft(), rest);
}

TEST(SysTimer, WallClockJumpsDoNotMoveTimers) {
    auto* sys = getSystem();
    GRefPtr<ATimer> t = sys->createTimer();
    const auto t0 = std::chrono::steady_clock::now();
    t->start(100000);
    const int64_t before = sys->createSystemTime()->getMillis();

    // The hour shows in the wall clock and nowhere in the timer.
    g_wallShift = -3600;  // set back an hour
    EXPECT_LE(sys->createSystemTime()->getMillis(), before - 3590 * 1000LL);  // the shift is seen
    uint32_t left = t->getTimeLeft();
    const uint32_t elapsed = t->getElapsed();
    EXPECT_GE(left + msAtMost(t0), 100000u);
    EXPECT_LE(left, 100000u);
    EXPECT_LE(elapsed, msAtMost(t0));

    g_wallShift = 3600;  // and forward
    EXPECT_GE(sys->createSystemTime()->getMillis(), before + 3590 * 1000LL);
    left = t->getTimeLeft();
    EXPECT_GE(left + msAtMost(t0), 100000u);
    EXPECT_LE(left, 100000u);
    EXPECT_LE(t->getElapsed(), msAtMost(t0));
    g_wallShift = 0;
}
