// The console key source on a real terminal (a pseudo-terminal): keys arrive
// one by one without a line end and without echo, the terminal's mode comes
// back when the source ends, and standard input is the default descriptor.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/pv_conkeys.h"
#include "testing/support/PtyPeer.h"

namespace {

// Polls until a key comes or the time runs out (-1).
int waitKey(pv::KeySource& keys, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        const int k = keys.pollKey();
        if (k >= 0)
            return k;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

TEST(ConsoleKeys, TerminalKeysArriveOneByOneAndTheModeIsRestored) {
    pvtest::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    const int fd = ::open(peer.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // A terminal as a shell leaves it: canonical, echoing.
    struct termios cooked;
    ASSERT_EQ(::tcgetattr(fd, &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &cooked), 0);
    ASSERT_EQ(::tcgetattr(fd, &cooked), 0);
    peer.discard();
    {
        pv::ConsoleKeySource keys(fd);
        EXPECT_TRUE(keys.isTerminal());
        EXPECT_EQ(keys.pollKey(), -1);
        ASSERT_TRUE(peer.send("Yx"));
        EXPECT_EQ(waitKey(keys, 2000), 'Y');
        EXPECT_EQ(waitKey(keys, 2000), 'x');
        EXPECT_EQ(keys.pollKey(), -1);
        struct termios during;
        ASSERT_EQ(::tcgetattr(fd, &during), 0);
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    }
    // Nothing was echoed back to the terminal.
    EXPECT_EQ(peer.readQuiet(100, 500), "");
    struct termios after;
    ASSERT_EQ(::tcgetattr(fd, &after), 0);
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], cooked.c_cc[VMIN]);
    ::close(fd);
}

TEST(ConsoleKeys, NoTerminalGivesNoKey) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "y", 1), 1);
    pv::ConsoleKeySource keys(fds[0]);
    EXPECT_FALSE(keys.isTerminal());
    EXPECT_EQ(keys.pollKey(), -1);
    pv::ConsoleKeySource closed(-1);
    EXPECT_EQ(closed.pollKey(), -1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(ConsoleKeys, StandardInputOfAProcessOnATerminal) {
    pvtest::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    peer.play({{300, "N"}});
    std::string out;
    const int rc = peer.runOnTerminal(
        [] {
            // Standard input becomes the controlling terminal.
            const int tty = ::open("/dev/tty", O_RDWR);
            if (tty < 0 || ::dup2(tty, 0) < 0)
                return 1;
            pv::ConsoleKeySource keys;
            if (!keys.isTerminal())
                return 2;
            const int k = waitKey(keys, 3000);
            return k < 0 ? 3 : k;
        },
        &out, 5000);
    peer.join();
    EXPECT_EQ(rc, 'N');
}

} // namespace
