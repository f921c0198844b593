// The scripted nlk pin pad as a plain socket and a pseudo-terminal see it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "testing/nlk_sim/NlkSim.h"

namespace {

using pvtest::NlkSim;

// Returns a connected socket that the caller must close, or -1. A failed socket() needs no check
// of its own, since connect() on -1 fails too and leads to the same result.
int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What arrives until the peer closes or nothing comes for quietMs.
std::string readAll(int fd, int quietMs) {
    std::string out;
    char buf[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The wait starts anew after each piece, so quietMs limits the gap between pieces, not the
        // whole read.
        if (::poll(&p, 1, quietMs) <= 0)
            break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Reads until n bytes came, the line ended or 30 s passed.
std::string readBytes(int fd, size_t n) {
    std::string out;
    char buf[512];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop look at the 30 s deadline again while the line
        // is quiet.
        if (::poll(&p, 1, 100) < 0)
            break;
        if ((p.revents & POLLIN) == 0)
            continue;
        // The cap leaves whatever follows the n bytes unread: for n = 600 the first read takes at
        // most 512 bytes, and after a full one the next takes at most 88.
        const ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (got <= 0)
            break;
        out.append(buf, static_cast<size_t>(got));
    }
    return out;
}

TEST(NlkSim, FrameIsLengthLineAndBody) {
    // The length counts the body alone, here 22 characters, without the length line or its
    // newline.
    EXPECT_EQ("Content-Length:22\n{\"operation\":\"signon\"}", NlkSim::frame("{\"operation\":\"signon\"}"));
}

TEST(NlkSim, TcpAwaitsRecordsAnswersAndCloses) {
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::awaitFrame(), NlkSim::sendFrame("{\"status\":\"a\"}"), NlkSim::pause(50),
                                   NlkSim::send("xy"), NlkSim::close()});
    ASSERT_TRUE(sim.ok());
    const int fd = connectTo(sim.port());
    ASSERT_GE(fd, 0);
    const std::string req = NlkSim::frame("{\"operation\":\"signon\"}");
    // The request in two pieces: the simulator waits for the whole body.
    ASSERT_EQ(10, ::write(fd, req.data(), 10));
    usleep(100 * 1000);
    ASSERT_EQ(static_cast<ssize_t>(req.size() - 10), ::write(fd, req.data() + 10, req.size() - 10));
    // Up to the simulator's close.
    EXPECT_EQ(NlkSim::frame("{\"status\":\"a\"}") + "xy", readAll(fd, 30000));
    ::close(fd);
    ASSERT_TRUE(sim.waitFrames(1, 30000));
    EXPECT_EQ("{\"operation\":\"signon\"}", sim.frames().at(0));
    // frames() gives the bodies alone, while received() keeps the raw bytes: 18 of the length line
    // plus 22 of the body.
    EXPECT_EQ(req, sim.received());
}

TEST(NlkSim, SilentTailKeepsRecording) {
    NlkSim sim(NlkSim::Link::Tcp, {});
    const int fd = connectTo(sim.port());
    ASSERT_GE(fd, 0);
    const std::string two = NlkSim::frame("{\"a\":1}") + NlkSim::frame("{\"b\":2}");
    // Both frames go out in one write, so only their length lines tell where the first ends.
    ASSERT_EQ(static_cast<ssize_t>(two.size()), ::write(fd, two.data(), two.size()));
    EXPECT_TRUE(sim.waitFrames(2, 30000));
    // An empty result shows that nothing was sent; readAll gives the same for a quiet line and a
    // closed one.
    EXPECT_EQ("", readAll(fd, 200));
    ::close(fd);
    sim.stop();
    EXPECT_EQ(2u, sim.frames().size());
}

TEST(NlkSim, PseudoTerminalPlaysOnTheLine) {
    NlkSim sim(NlkSim::Link::Pty, {NlkSim::awaitFrame(), NlkSim::sendFrame("{\"operation\":\"payment\"}")});
    ASSERT_TRUE(sim.ok());
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    const int fd = ::open(sim.serialPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    const std::string req = NlkSim::frame("{\"operation\":\"payment\",\"amount\":\"1.00\"}");
    ASSERT_EQ(static_cast<ssize_t>(req.size()), ::write(fd, req.data(), req.size()));
    const std::string answer = NlkSim::frame("{\"operation\":\"payment\"}");
    // The script has no close step, so the read ends by the answer's size instead of waiting for
    // the line to end.
    EXPECT_EQ(answer, readBytes(fd, answer.size()));
    ::close(fd);
    ASSERT_TRUE(sim.waitFrames(1, 30000));
    EXPECT_EQ("{\"operation\":\"payment\",\"amount\":\"1.00\"}", sim.frames().at(0));
}

} // namespace
