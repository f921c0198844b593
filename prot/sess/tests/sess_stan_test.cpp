#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/TempFiles.h"

using basalt::base::GRefPtr;
using pvtest::SessDouble;

namespace {

std::string record(int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d,%02d,%04d-%02d:%02d:%02d[%09d]\n", 15, 12, 2026, 9, 30, 0, n);
    return buf;
}

class Stan : public ::testing::Test {
protected:
    pvtest::TempDir dir{"pv_stan"};
    pvtest::CwdGuard cwd{dir.path};
    pvtest::SessRuntimeDouble rt;
    GRefPtr<SessDouble> s{new SessDouble(&rt)};
    std::string file() const { return dir.at("stan.dat"); }
};

TEST_F(Stan, EmptyFileStartsAtOneThenCounts) {
    pvtest::putFile(file(), "");
    EXPECT_EQ(s->getSysTraceNmb(), 1);
    const std::string first = pvtest::getFile(file());
    ASSERT_EQ(first.size(), 31u);
    EXPECT_EQ(first.substr(19), "[000000001]\n");
    EXPECT_EQ(first[2], ',');
    EXPECT_EQ(first[10], '-');
    EXPECT_EQ(s->getSysTraceNmb(), 2);
    EXPECT_EQ(pvtest::getFile(file()).size(), 62u);
}

TEST_F(Stan, MissingFileIsCreated) {
    const mode_t mask = umask(022);
    EXPECT_EQ(s->getSysTraceNmb(), 1);
    EXPECT_EQ(s->getSysTraceNmb(), 2);
    umask(mask);
    EXPECT_EQ(pvtest::modeOf(file()), 0600u);
}

TEST_F(Stan, LinkAtTheNameIsNotWrittenThrough) {
    pvtest::TempDir other{"pv_stan_other"};
    pvtest::putFile(other.at("target"), record(7));
    ASSERT_EQ(::symlink(other.at("target").c_str(), file().c_str()), 0);
    EXPECT_EQ(s->getSysTraceNmb(), 0);
    EXPECT_EQ(pvtest::getFile(other.at("target")), record(7));
}

TEST_F(Stan, ContinuesFromTheLastRecord) {
    pvtest::putFile(file(), record(41) + record(42));
    EXPECT_EQ(s->getSysTraceNmb(), 43);
}

TEST_F(Stan, ShortLastRecordRestartsAtOne) {
    pvtest::putFile(file(), record(41) + "15,12,2026-09:3\n");
    EXPECT_EQ(s->getSysTraceNmb(), 1);
}

TEST_F(Stan, OverlongFileIsReplacedByTheNewRecord) {
    std::string big;
    big.reserve(31 * 100001);
    for (int i = 1; i <= 100000; ++i)
        big += record(i);
    pvtest::putFile(file(), big);
    EXPECT_EQ(s->getSysTraceNmb(), 100001);
    const std::string after = pvtest::getFile(file());
    ASSERT_EQ(after.size(), 31u);
    EXPECT_EQ(after.substr(19), "[000100001]\n");

    // At the replacement a number above 999999 starts again at 1.
    big.clear();
    for (int i = 1; i <= 99999; ++i)
        big += record(i);
    big += record(1234567);
    pvtest::putFile(file(), big);
    EXPECT_EQ(s->getSysTraceNmb(), 1);
    EXPECT_EQ(pvtest::getFile(file()).size(), 31u);
}

TEST_F(Stan, UnopenableFileGivesZeroAndWritesNothing) {
    ASSERT_EQ(::mkdir(file().c_str(), 0755), 0);  // a directory cannot be opened for appending
    EXPECT_EQ(s->getSysTraceNmb(), 0);
}

// A FIFO at the counter's name neither holds the call nor takes a record; the
// log says why. Its other end is held here, so that a record written into it
// would wait there.
TEST_F(Stan, FifoAtTheNameIsNotUsed) {
    GRefPtr<pvtest::CaptureLogger> log = pvtest::captureDefaultLogger();
    GRefPtr<SessDouble> logged(new SessDouble(&rt));
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    const int peer = ::open(file().c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(logged->getSysTraceNmb(), 0);
    char b;
    EXPECT_EQ(::read(peer, &b, 1), -1);  // empty
    ::close(peer);
    EXPECT_TRUE(log->contains("The counter file stan.dat is not a regular file: not used!"));
}

// Processes that share the directory draw distinct numbers.
TEST_F(Stan, ProcessesDrawDistinctNumbers) {
    const std::string helper = std::string(PV_TEST_BIN_DIR) + "/sess_stan_helper";
    constexpr int kProcs = 4, kCalls = 50;
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcs; ++p) {
        const std::string out = dir.at("out" + std::to_string(p) + ".txt");
        const std::string count = std::to_string(kCalls);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(helper.c_str(), helper.c_str(), dir.path.c_str(), count.c_str(), out.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    std::set<int> numbers;
    for (int p = 0; p < kProcs; ++p) {
        std::istringstream in(pvtest::getFile(dir.at("out" + std::to_string(p) + ".txt")));
        int n;
        while (in >> n)
            numbers.insert(n);
    }
    EXPECT_EQ(numbers.size(), static_cast<size_t>(kProcs * kCalls));
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), kProcs * kCalls);
}

} // namespace
