// Named mutexes across processes, and the lock semantics of GMutex.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "framework/base/GException.h"
#include "framework/base/GMutex.h"
#include "framework/base/GThread.h"
#include "platform/pv_named_mutex.h"

extern char** environ;

using namespace basalt::base;

namespace {

std::string uniqueName(const char* tag) {
    return std::string("spine_") + tag + "_" + std::to_string(getpid());
}

bool shmExists(const std::string& name) {
    struct stat st;
    return stat(("/dev/shm" + pv::namedMutexShmName(name.c_str())).c_str(), &st) == 0;
}

// The helper program, its stdin (to let it go on) and its stdout.
class Helper {
public:
    Helper(const std::string& name, const char* mode) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::string exe = std::string(PV_TEST_BIN_DIR) + "/base_spine_mutex_helper";
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(name.c_str()),
                        const_cast<char*>(mode), nullptr};
        if (posix_spawn(&m_pid, exe.c_str(), &fa, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Helper() {
        if (m_in >= 0)
            close(m_in);
        if (m_out >= 0)
            close(m_out);
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // The lock result the helper reported, or -1 when none came in time.
    long readResult(int timeoutMs = 5000) {
        std::string line;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            struct pollfd p = {m_out, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char c;
            if (read(m_out, &c, 1) != 1)
                return -1;
            if (c == '\n')
                return std::stol(line);
            line.push_back(c);
        }
        return -1;
    }
    void letGo() {
        (void)!write(m_in, "x", 1);
    }
    // Exit status, or -1 when the helper did not end in time.
    int waitExit(int timeoutMs = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            int st = 0;
            if (waitpid(m_pid, &st, WNOHANG) == m_pid) {
                m_reaped = true;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
            }
            sleepMs(10);
        }
        return -1;
    }
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_reaped = false;
};

}  // namespace

TEST(SpineNamedMutex, HeldByOtherProcessTimesOutThenAbandoned) {
    const std::string name = uniqueName("abandon");
    Helper h(name, "abandon");
    ASSERT_TRUE(h.started());
    ASSERT_EQ(h.readResult(), 0);
    {
        GMutex m(name.c_str());
        ASSERT_TRUE(m.isValid());
        EXPECT_EQ(m.lock(0), GMutex::LOCK_TIMEOUT);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(m.lock(100), 0x102u);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(95));

        h.letGo();
        ASSERT_EQ(h.waitExit(), 0);
        // The holder ended without releasing it: abandoned, and now ours.
        EXPECT_EQ(m.lock(1000), GMutex::LOCK_ABANDONED);
        EXPECT_EQ(m.lock(0), 0u);  // re-entrant for the owner
        m.unlock();
        m.unlock();
        EXPECT_THROW(m.unlock(), GExceptionMutex);
    }
    // The dead helper never closed its handle; remove what it left.
    shm_unlink(pv::namedMutexShmName(name.c_str()).c_str());
}

// A holder that ends after its mapping of the mutex went (as at the end of a
// process) leaves no owner-dead mark: the next locker finds the owner gone
// and takes the mutex as abandoned instead of waiting for good.
TEST(SpineNamedMutex, HolderGoneWithoutTheSystemsMarkIsAbandoned) {
    const std::string name = uniqueName("unmapped");
    Helper h(name, "unmapped");
    ASSERT_TRUE(h.started());
    ASSERT_EQ(h.readResult(), 0);
    {
        GMutex m(name.c_str());
        ASSERT_TRUE(m.isValid());
        h.letGo();
        ASSERT_EQ(h.waitExit(), 0);
        EXPECT_EQ(m.lock(0), GMutex::LOCK_ABANDONED);
        m.unlock();
        EXPECT_EQ(m.lock(0), GMutex::LOCK_ACQUIRED);
        m.unlock();
    }
    {
        // The same when the waiter was already blocked.
        const std::string other = uniqueName("unmapped_wait");
        Helper g(other, "unmapped");
        ASSERT_TRUE(g.started());
        ASSERT_EQ(g.readResult(), 0);
        GMutex m(other.c_str());
        g.letGo();
        EXPECT_EQ(m.lock(5000), GMutex::LOCK_ABANDONED);
        m.unlock();
        ASSERT_EQ(g.waitExit(), 0);
        shm_unlink(pv::namedMutexShmName(other.c_str()).c_str());
    }
    shm_unlink(pv::namedMutexShmName(name.c_str()).c_str());
}

TEST(SpineNamedMutex, ReleasedByOtherProcessIsAcquiredPlainly) {
    const std::string name = uniqueName("release");
    Helper h(name, "release");
    ASSERT_TRUE(h.started());
    ASSERT_EQ(h.readResult(), 0);
    GMutex m(name.c_str());
    EXPECT_EQ(m.lock(0), GMutex::LOCK_TIMEOUT);
    h.letGo();
    // Waits for the release inside the limit.
    EXPECT_EQ(m.lock(3000), GMutex::LOCK_ACQUIRED);
    EXPECT_EQ(h.waitExit(), 0);
    m.unlock();
}

TEST(SpineNamedMutex, OtherProcessWaitsForOurs) {
    const std::string name = uniqueName("ours");
    GMutex m(name.c_str());
    ASSERT_EQ(m.lock(), 0u);
    Helper h(name, "release");
    ASSERT_TRUE(h.started());
    EXPECT_EQ(h.readResult(300), -1);  // blocked on our lock
    m.unlock();
    EXPECT_EQ(h.readResult(), 0);
    h.letGo();
    EXPECT_EQ(h.waitExit(), 0);
}

TEST(SpineNamedMutex, OneThreadLocksTwiceAndUnlocksTwice) {
    GMutex m(uniqueName("twice").c_str());
    EXPECT_EQ(m.lock(), 0u);
    EXPECT_EQ(m.lock(), 0u);
    m.unlock();
    m.unlock();
    EXPECT_THROW(m.unlock(), GExceptionMutex);

    GMutex unnamed(nullptr);
    EXPECT_EQ(unnamed.lock(), 0u);
    EXPECT_EQ(unnamed.lock(10), 0u);
    unnamed.unlock();
    unnamed.unlock();
    EXPECT_THROW(unnamed.unlock(), GExceptionMutex);
}

TEST(SpineNamedMutex, NameIsRemovedOnLastClose) {
    const std::string name = uniqueName("count");
    {
        GMutex a(name.c_str());
        EXPECT_TRUE(shmExists(name));
        {
            GMutex b(name.c_str());
        }
        EXPECT_TRUE(shmExists(name));
    }
    EXPECT_FALSE(shmExists(name));
}

TEST(SpineNamedMutex, NamesAreSanitisedAndKeptApart) {
    // Separators and other bytes are escaped, so distinct names stay distinct.
    // Each user has a namespace of its own.
    const std::string user = "/pvmtx." + std::to_string(geteuid()) + ".";
    EXPECT_EQ(pv::namedMutexShmName("GObjManager_42"), user + "GObjManager_42");
    EXPECT_EQ(pv::namedMutexShmName("Global\\a/b c"), user + "Global%5Ca%2Fb%20c");
    EXPECT_NE(pv::namedMutexShmName("a/b"), pv::namedMutexShmName("a_b"));
    EXPECT_NE(pv::namedMutexShmName("a/b"), pv::namedMutexShmName("a%2Fb"));
    const std::string longA(400, 'a');
    const std::string longB = longA + "b";
    EXPECT_LE(pv::namedMutexShmName(longA.c_str()).size(), 200u);
    EXPECT_NE(pv::namedMutexShmName(longA.c_str()), pv::namedMutexShmName(longB.c_str()));
    // Case is kept: the names differ.
    EXPECT_NE(pv::namedMutexShmName("Abc"), pv::namedMutexShmName("abc"));

    const std::string odd = uniqueName("odd") + "/x\\y";
    GMutex m(odd.c_str());
    ASSERT_TRUE(m.isValid());
    EXPECT_EQ(m.lock(0), 0u);
    m.unlock();
}
