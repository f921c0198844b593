// Named mutexes across processes, and the lock semantics of GMutex.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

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
    // With tid > 0 the helper runs in a new user and process namespace, where
    // its holding thread gets that id.
    Helper(const std::string& name, const char* mode, int tid = 0) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::string exe = std::string(PV_TEST_BIN_DIR) + "/base_spine_mutex_helper";
        std::string id = std::to_string(tid);
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(name.c_str()),
                        const_cast<char*>(mode), tid > 0 ? const_cast<char*>(id.c_str()) : nullptr, nullptr};
        // The leak check cannot stop the threads of a process in another
        // process namespace: a helper there goes without it.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (tid <= 0 || std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
                env.emplace_back(*e);
        }
        if (tid > 0) {
            const char* asan = std::getenv("ASAN_OPTIONS");
            env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0");
        }
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, exe.c_str(), &fa, nullptr, argv, envp.data()) != 0)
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
    // The next line the helper wrote, or "" when none came in time.
    std::string readLine(int timeoutMs = 5000) {
        std::string line;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            struct pollfd p = {m_out, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char c;
            if (read(m_out, &c, 1) != 1)
                return std::string();
            if (c == '\n')
                return line;
            line.push_back(c);
        }
        return std::string();
    }
    // The lock result the helper reported, or -1 when none came in time.
    long readResult(int timeoutMs = 5000) {
        const std::string line = readLine(timeoutMs);
        return line.empty() || line[0] < '0' || line[0] > '9' ? -1 : std::stol(line);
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
    void killNow() { kill(m_pid, SIGKILL); }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_reaped = false;
};

// An id that no task of this process namespace has.
int idFreeHere() {
    int max = 32768;
    if (FILE* f = std::fopen("/proc/sys/kernel/pid_max", "r")) {
        if (std::fscanf(f, "%d", &max) != 1)
            max = 32768;
        std::fclose(f);
    }
    for (int id = max - 1; id > 1; --id) {
        if (kill(id, 0) != 0 && errno == ESRCH)
            return id;
    }
    return 0;
}

// A thread that lives until the object goes.
class LiveThread {
public:
    LiveThread() : m_thread([this] {
        m_id.set_value(static_cast<int>(gettid()));
        m_end.get_future().wait();
    }) {}
    ~LiveThread() {
        m_end.set_value();
        m_thread.join();
    }
    int id() { return m_id.get_future().get(); }

private:
    std::promise<int> m_id;
    std::promise<void> m_end;
    std::thread m_thread;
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

// A thread that holds the mutex when its process is killed, or when its
// process closes the mutex and exits, leaves it to the next locker as
// abandoned: to one that comes later, and to one already waiting.
TEST(SpineNamedMutex, HoldingThreadsProcessEndsAbandonsIt) {
    for (const bool killed : {true, false}) {
        for (const bool waiting : {false, true}) {
            SCOPED_TRACE(std::string(killed ? "killed" : "closed and exited") + (waiting ? ", waiting" : ""));
            const std::string name = uniqueName(killed ? "killed" : "exited");
            GMutex m(name.c_str());
            ASSERT_TRUE(m.isValid());
            Helper h(name, killed ? "release" : "exit");
            ASSERT_TRUE(h.started());
            ASSERT_EQ(h.readResult(), 0);
            EXPECT_EQ(m.lock(0), GMutex::LOCK_TIMEOUT);
            auto end = [&] {
                if (killed)
                    h.killNow();
                else
                    h.letGo();
            };
            if (waiting) {
                std::thread ender([&] {
                    sleepMs(100);
                    end();
                });
                EXPECT_EQ(m.lock(3000), GMutex::LOCK_ABANDONED);
                ender.join();
                EXPECT_EQ(h.waitExit(), killed ? 128 : 0);
            } else {
                end();
                EXPECT_EQ(h.waitExit(), killed ? 128 : 0);
                EXPECT_EQ(m.lock(0), GMutex::LOCK_ABANDONED);
            }
            m.unlock();
            EXPECT_EQ(m.lock(0), GMutex::LOCK_ACQUIRED);
            m.unlock();
            // A killed holder never closed its handle.
            shm_unlink(pv::namedMutexShmName(name.c_str()).c_str());
        }
    }
}

// A holder in another process namespace keeps the mutex, although its thread
// id names no task here, and releases it plainly.
TEST(SpineNamedMutex, HolderInAnotherPidNamespaceKeepsIt) {
    const std::string name = uniqueName("pidns");
    const int id = idFreeHere();
    ASSERT_GT(id, 1);
    Helper h(name, "release", id);
    ASSERT_TRUE(h.started());
    const std::string line = h.readLine();
    if (line.rfind("skip", 0) == 0)
        GTEST_SKIP() << "no user and process namespace: " << line;
    ASSERT_EQ(line, "0");
    GMutex m(name.c_str());
    EXPECT_EQ(m.lock(0), GMutex::LOCK_TIMEOUT);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(m.lock(1500), GMutex::LOCK_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1450));
    h.letGo();
    EXPECT_EQ(h.waitExit(), 0);  // its release worked
    EXPECT_EQ(m.lock(1000), GMutex::LOCK_ACQUIRED);
    m.unlock();
}

// A holder that closes the mutex and exits is seen as gone at once, also when
// its thread id (in its own process namespace) names a live thread here.
TEST(SpineNamedMutex, HolderWhoseIdIsTakenHereAbandonsIt) {
    const std::string name = uniqueName("pidns_exit");
    GMutex m(name.c_str());
    ASSERT_TRUE(m.isValid());
    LiveThread other;
    Helper h(name, "exit", other.id());
    ASSERT_TRUE(h.started());
    const std::string line = h.readLine();
    if (line.rfind("skip", 0) == 0)
        GTEST_SKIP() << "no user and process namespace: " << line;
    ASSERT_EQ(line, "0");
    h.letGo();
    ASSERT_EQ(h.waitExit(), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(m.lock(1500), GMutex::LOCK_ABANDONED);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    m.unlock();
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
