// The operator commands that wait on the request's thread: WARNING pauses
// 3000 ms, DATAENTRY waits 5000 ms for a key that never comes from a
// process without a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "ing_ops_fixture.h"

namespace ingdrv {
namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t0) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

TEST(IngOpsSlow, WarningShowsItsTextAndAnswersAfterThePause) {
    OpsEnv env;
    env.prepareOps();
    const auto t0 = Clock::now();
    EXPECT_EQ(env.cmd("WARNING:Проверьте карту"), "OK");
    const long ms = msSince(t0);
    EXPECT_GE(ms, 3000);
    EXPECT_LT(ms, 6000);
    const std::vector<SentStatus> sent = env.rec->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].level, 10);
    EXPECT_EQ(sent[0].text, "Проверьте карту");
    EXPECT_FALSE(sent[0].hasExtra);
    // Not a status text of the receipt.
    EXPECT_TRUE(env.receipt->getStatusTexts().empty());
    EXPECT_GE(env.drv->getProgLevel(), 10);
}

TEST(IngOpsSlow, DataEntryWithoutATerminalAnswersNoAfterTheWait) {
    // A pipe holding a yes key is no terminal: its key is never read.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "Y", 1), 1);
    OpsEnv env;
    env.prepareOps();
    env.drv->setKeySource(std::make_shared<pv::ConsoleKeySource>(fds[0]));
    const auto t0 = Clock::now();
    EXPECT_EQ(env.cmd("DATAENTRY:Введите код"), "0:");
    const long ms = msSince(t0);
    EXPECT_GE(ms, 5000);
    EXPECT_LT(ms, 9000);
    char c = 0;
    EXPECT_EQ(::read(fds[0], &c, 1), 1);
    EXPECT_EQ(c, 'Y');
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(IngOpsSlow, DataEntryOnTheProcessConsoleOfATestRun) {
    // The default source is standard input; under the test runner it is no
    // terminal (or no key is typed): the wait runs out.
    if (::isatty(0) == 1)
        GTEST_SKIP() << "standard input is a terminal";
    OpsEnv env;
    env.prepareOps();
    const auto t0 = Clock::now();
    EXPECT_EQ(env.cmd("DATAENTRY:"), "0:");
    EXPECT_GE(msSince(t0), 5000);
}

} // namespace
} // namespace ingdrv
