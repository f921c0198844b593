#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/OwnMounts.h"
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

// Whatever follows the last whole record (a record that a process killed
// inside its write left torn, a damaged line) is cut off, and the count goes
// on from that record; a record written after such a piece still counts.
TEST_F(Stan, TheCountGoesOnFromTheLastWholeRecord) {
    const std::string torn = "17,12,2026-05:06:04[00";
    const struct {
        std::string before;
        std::string kept;  // of what was before, ahead of the new record
        int next;
    } cases[] = {
        {record(6869) + record(6870) + torn, record(6869) + record(6870), 6871},
        {record(41) + "15,12,2026-09:3\n", record(41), 42},
        {record(41) + torn + record(42), record(41) + torn + record(42), 43},
        {record(7) + std::string(5000, 'x') + "\n" + torn, record(7), 8},
        {"no record\n", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.substr(c.before.size() > 40 ? c.before.size() - 40 : 0));
        pvtest::putFile(file(), c.before);
        EXPECT_EQ(s->getSysTraceNmb(), c.next);
        const std::string after = pvtest::getFile(file());
        ASSERT_EQ(after.size(), c.kept.size() + 31);
        EXPECT_EQ(after.substr(0, c.kept.size()), c.kept);
        EXPECT_EQ(after.substr(c.kept.size() + 19), record(c.next).substr(19));
        // And every time again: the tail is now whole.
        EXPECT_EQ(s->getSysTraceNmb(), c.next + 1);
    }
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
    EXPECT_FALSE(pvtest::exists(dir.at("stan.dat.new")));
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

// A sess_stan_helper process drawing count numbers into out<index>.txt,
// with the helper's kill arguments when given.
pid_t startDrawer(const pvtest::TempDir& dir, int index, int count, const char* killAt = nullptr,
                  int killDraw = 0) {
    const std::string helper = std::string(PV_TEST_BIN_DIR) + "/sess_stan_helper";
    const std::string out = dir.at("out" + std::to_string(index) + ".txt");
    const std::string calls = std::to_string(count);
    const std::string draw = std::to_string(killDraw);
    const pid_t pid = fork();
    if (pid == 0) {
        if (killAt != nullptr)
            execl(helper.c_str(), helper.c_str(), dir.path.c_str(), calls.c_str(), out.c_str(), killAt,
                  draw.c_str(), static_cast<char*>(nullptr));
        else
            execl(helper.c_str(), helper.c_str(), dir.path.c_str(), calls.c_str(), out.c_str(),
                  static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// How the process ended: its exit code, or 1000 plus its signal.
int endOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1);
}

// Every number the drawers 0 to count - 1 were handed, in their order.
std::vector<int> numbersDrawn(const pvtest::TempDir& dir, int count) {
    std::vector<int> numbers;
    for (int p = 0; p < count; ++p) {
        std::istringstream in(pvtest::getFile(dir.at("out" + std::to_string(p) + ".txt")));
        int n;
        while (in >> n)
            numbers.push_back(n);
    }
    return numbers;
}

// Processes that share the directory draw distinct numbers, one after the
// other, also when one of them is killed inside the write of its record:
// its torn record is cut off and its number, never handed out, is the next
// one's. Each is drawn once, and none is skipped.
TEST_F(Stan, ProcessesDrawEachNumberOnceAlsoWhenOneIsKilledInItsWrite) {
    constexpr int kProcs = 4, kCalls = 50, kKilledAt = 20;
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "one killed" : "none killed");
        ::unlink(file().c_str());
        std::vector<pid_t> pids;
        for (int p = 0; p < kProcs; ++p) {
            pids.push_back(kill && p == 0 ? startDrawer(dir, p, kCalls, "record", kKilledAt)
                                          : startDrawer(dir, p, kCalls));
            ASSERT_GT(pids.back(), 0);
        }
        for (int p = 0; p < kProcs; ++p)
            EXPECT_EQ(endOf(pids[static_cast<size_t>(p)]), kill && p == 0 ? 1000 + SIGKILL : 0) << p;
        const std::vector<int> numbers = numbersDrawn(dir, kProcs);
        const size_t drawn = static_cast<size_t>(kProcs * kCalls - (kill ? kCalls - kKilledAt + 1 : 0));
        ASSERT_EQ(numbers.size(), drawn);
        const std::set<int> distinct(numbers.begin(), numbers.end());
        EXPECT_EQ(distinct.size(), drawn) << "a number was handed out twice";
        EXPECT_EQ(*distinct.begin(), 1);
        EXPECT_EQ(*distinct.rbegin(), static_cast<int>(drawn));
        // The killed one may have been the last: the next draw still follows.
        EXPECT_EQ(s->getSysTraceNmb(), static_cast<int>(drawn) + 1);
        EXPECT_EQ(pvtest::getFile(file()).size() % 31, 0u);
    }
}

// Processes of one user whose $HOME differs (sudo with a kept environment,
// a service, cron) draw from one counter while the lock files go to the
// account's home (a read-only /dev/shm, in mounts of the test's own with a
// home of the test's own): one lock for all, each number handed out once.
TEST_F(Stan, ProcessesWithOtherHomesDrawEachNumberOnce) {
    constexpr int kProcs = 4, kCalls = 300;
    pvtest::TempDir home{"pv_stan_home"};
    pvtest::TempDir scratch{"pv_stan_mounts"};
    std::vector<std::unique_ptr<pvtest::TempDir>> homes;
    for (int p = 0; p < kProcs; ++p)
        homes.push_back(std::make_unique<pvtest::TempDir>("pv_stan_envhome"));
    pvtest::OwnMounts mounts;
    mounts.home = home.path;
    mounts.shmReadOnly = true;
    mounts.scratch = scratch.path;
    const int rc = pvtest::inOwnMounts(mounts, [&] {
        unsetenv("VESPRALOCKDIR");
        std::vector<pid_t> pids;
        for (int p = 0; p < kProcs; ++p) {
            setenv("HOME", homes[static_cast<size_t>(p)]->path.c_str(), 1);
            pids.push_back(startDrawer(dir, p, kCalls));
        }
        int failed = 0;
        for (const pid_t pid : pids)
            failed += endOf(pid) != 0 ? 1 : 0;
        return failed;
    });
    if (rc == 77)
        GTEST_SKIP() << "no mount namespace of the test's own (unshare -m or its mounts are refused)";
    ASSERT_EQ(rc, 0) << "drawers that failed";
    EXPECT_TRUE(pvtest::exists(home.at(".pvlock")));
    const std::vector<int> numbers = numbersDrawn(dir, kProcs);
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kProcs * kCalls));
    const std::set<int> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(distinct.size(), numbers.size()) << "a number was handed out twice";
}

// A process killed in the counter's new beginning, its new file written
// aside but not yet renamed over the counter, leaves the counter as it was:
// the next draw goes on from its last record and begins the file anew; it
// is told that the last holder ended holding the lock.
TEST_F(Stan, ProcessKilledWhileTheFileBeginsAnewLeavesTheCountGoingOn) {
    std::string big;
    big.reserve(31 * 100000);
    for (int i = 1; i <= 100000; ++i)
        big += record(i);
    pvtest::putFile(file(), big);
    const pid_t pid = startDrawer(dir, 0, 1, "roll", 1);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(endOf(pid), 1000 + SIGKILL);
    EXPECT_TRUE(pvtest::getFile(dir.at("out0.txt")).empty());
    EXPECT_EQ(pvtest::getFile(file()).size(), big.size());
    EXPECT_TRUE(pvtest::exists(dir.at("stan.dat.new")));

    GRefPtr<pvtest::CaptureLogger> log = pvtest::captureDefaultLogger();
    GRefPtr<SessDouble> next(new SessDouble(&rt));
    EXPECT_EQ(next->getSysTraceNmb(), 100001);
    const std::string after = pvtest::getFile(file());
    ASSERT_EQ(after.size(), 31u);
    EXPECT_EQ(after.substr(19), "[000100001]\n");
    EXPECT_FALSE(pvtest::exists(dir.at("stan.dat.new")));
    EXPECT_TRUE(log->contains("The last holder of the counter file stan.dat ended holding it"));
    EXPECT_EQ(next->getSysTraceNmb(), 100002);
}

} // namespace
