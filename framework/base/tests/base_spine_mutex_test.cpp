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
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/GException.h"
#include "framework/base/GMutex.h"
#include "framework/base/GObjManager.h"
#include "framework/base/GThread.h"
#include "framework/logger/LogManager.h"
#include "framework/signals/AGChangeManager.h"
#include "framework/signals/AGSubject.h"
#include "framework/sys/SysUtils.h"
#include "platform/pv_named_mutex.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/TempFiles.h"

extern char** environ;

using namespace basalt::base;

namespace {

std::string uniqueName(const char* tag) {
    return std::string("spine_") + tag + "_" + std::to_string(getpid());
}

bool lockFileExists(const std::string& name) {
    struct stat st;
    return stat(pv::namedMutexPath(name.c_str()).c_str(), &st) == 0;
}

// Lock files stay for good; a test removes those of its own names.
void removeLockFile(const std::string& name) {
    unlink(pv::namedMutexPath(name.c_str()).c_str());
}

// The helper program, its stdin (to let it go on) and its stdout.
class Helper {
public:
    // With tid > 0 the helper runs in a new user and process namespace, where
    // its holding thread gets that id; otherwise arg, when given, is the
    // mode's argument.
    Helper(const std::string& name, const char* mode, int tid = 0, const std::string& arg = std::string()) {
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
                        const_cast<char*>(mode),
                        tid > 0           ? const_cast<char*>(id.c_str())
                        : !arg.empty()    ? const_cast<char*>(arg.c_str())
                                          : nullptr,
                        nullptr};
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
    // The limits are a loaded machine's, where an ASan helper takes long to start.
    std::string readLine(int timeoutMs = 60000) {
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
    long readResult(int timeoutMs = 60000) {
        const std::string line = readLine(timeoutMs);
        return line.empty() || line[0] < '0' || line[0] > '9' ? -1 : std::stol(line);
    }
    void letGo() {
        (void)!write(m_in, "x", 1);
    }
    // Exit status, or -1 when the helper did not end in time.
    int waitExit(int timeoutMs = 30000) {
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

// A thread of this process that runs the calls given to it, one at a time,
// until the object goes.
class Worker {
public:
    Worker() : m_thread([this] { loop(); }) {}
    ~Worker() {
        post(nullptr);
        m_thread.join();
    }
    int id() {
        return run([] { return static_cast<int>(gettid()); });
    }
    template <class F>
    auto run(F f) -> decltype(f()) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

private:
    void post(std::function<void()> call) {
        std::lock_guard<std::mutex> lk(m_lock);
        m_calls.push_back(std::move(call));
        m_ready.notify_one();
    }
    void loop() {
        for (;;) {
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> lk(m_lock);
                m_ready.wait(lk, [this] { return !m_calls.empty(); });
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            if (!call)
                return;
            call();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_calls;
    std::thread m_thread;
};

// Waits for a forked child; its exit status, 128 when it did not exit
// normally, -1 (the child killed) when it did not end in time.
int waitChild(pid_t pid, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid)
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
        sleepMs(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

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
    removeLockFile(name);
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
            removeLockFile(name);
        }
    }
}

// A holder in another process namespace keeps the mutex, and releases it
// plainly: also when its thread id names no task here, and against the
// thread here whose id is the holder's id there (the first processes of two
// containers that share /dev/shm have the same ids).
TEST(SpineNamedMutex, HolderInAnotherPidNamespaceKeepsIt) {
    for (const bool sameIdHere : {false, true}) {
        SCOPED_TRACE(sameIdHere ? "its id is a thread's here" : "its id is free here");
        const std::string name = uniqueName(sameIdHere ? "pidns_same" : "pidns");
        Worker here;
        const int id = sameIdHere ? here.id() : idFreeHere();
        ASSERT_GT(id, 1);
        Helper h(name, "release", id);
        ASSERT_TRUE(h.started());
        const std::string line = h.readLine();
        if (line.rfind("skip", 0) == 0)
            GTEST_SKIP() << "no user and process namespace: " << line;
        ASSERT_EQ(line, "0");
        GMutex m(name.c_str());
        EXPECT_EQ(here.run([&] { return m.lock(0); }), GMutex::LOCK_TIMEOUT);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(here.run([&] { return m.lock(400); }), GMutex::LOCK_TIMEOUT);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(390));
        EXPECT_THROW(here.run([&] { m.unlock(); }), GExceptionMutex);
        EXPECT_EQ(m.lock(100), GMutex::LOCK_TIMEOUT);
        h.letGo();
        EXPECT_EQ(h.waitExit(), 0);  // its release worked
        EXPECT_EQ(here.run([&] { return m.lock(1000); }), GMutex::LOCK_ACQUIRED);
        here.run([&] { m.unlock(); });
    }
}

// A holder that closes the mutex and exits is seen as gone at once, also when
// its thread id (in its own process namespace) names a live thread here.
TEST(SpineNamedMutex, HolderWhoseIdIsTakenHereAbandonsIt) {
    const std::string name = uniqueName("pidns_exit");
    GMutex m(name.c_str());
    ASSERT_TRUE(m.isValid());
    Worker other;
    Helper h(name, "exit", other.id());
    ASSERT_TRUE(h.started());
    const std::string line = h.readLine();
    if (line.rfind("skip", 0) == 0)
        GTEST_SKIP() << "no user and process namespace: " << line;
    ASSERT_EQ(line, "0");
    h.letGo();
    ASSERT_EQ(h.waitExit(), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(m.lock(20000), GMutex::LOCK_ABANDONED);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(10000));
    m.unlock();
    removeLockFile(name);
}

// A process whose last handle closes while one of its threads holds the
// mutex keeps the name: a process that opens it afterwards waits, and gets
// it as abandoned once the holder's process has ended.
TEST(SpineNamedMutex, LastCloseWhileHeldKeepsTheName) {
    const std::string name = uniqueName("lastclose");
    Helper h(name, "close");
    ASSERT_TRUE(h.started());
    ASSERT_EQ(h.readResult(), 0);
    h.letGo();
    ASSERT_EQ(h.readLine(), "closed");
    {
        GMutex m(name.c_str());
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(m.lock(300), GMutex::LOCK_TIMEOUT);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(290));
        h.letGo();
        EXPECT_EQ(h.waitExit(), 0);
        // A scoped lock tells its section that the mutex came abandoned;
        // the next one finds it released.
        {
            GSynchAutoLock guard(m);
            EXPECT_TRUE(guard.isLocked());
            EXPECT_TRUE(guard.isAbandoned());
        }
        GSynchAutoLock again(m);
        EXPECT_FALSE(again.isAbandoned());
    }
    removeLockFile(name);
}

// Raises a counter in a file 300 times, each time under the mutex (as the
// helper's mode count does); false when a section ran without the lock.
bool countUnder(GMutex& m, int fd) {
    for (int i = 0; i < 300; ++i) {
        GSynchAutoLock guard(m);
        uint64_t v = 0;
        if (!guard.isLocked() || pread(fd, &v, sizeof v, 0) != static_cast<ssize_t>(sizeof v))
            return false;
        sched_yield();
        ++v;
        if (pwrite(fd, &v, sizeof v, 0) != static_cast<ssize_t>(sizeof v))
            return false;
    }
    return true;
}

// A zeroed 8-byte counter file; its descriptor and path.
struct Counter {
    Counter() {
        std::string tmpl = pvtest::tempBase() + "/spine_counter_XXXXXX";
        fd = mkstemp(tmpl.data());
        path = tmpl;
        const uint64_t zero = 0;
        ok = fd >= 0 && pwrite(fd, &zero, sizeof zero, 0) == static_cast<ssize_t>(sizeof zero);
    }
    ~Counter() {
        if (fd >= 0)
            close(fd);
        unlink(path.c_str());
    }
    uint64_t value() const {
        uint64_t v = 0;
        return pread(fd, &v, sizeof v, 0) == static_cast<ssize_t>(sizeof v) ? v : ~0ull;
    }
    int fd = -1;
    std::string path;
    bool ok = false;
};

// A child forked without exec holds nothing its parent holds, and stays one
// holder among the others after its parent closed the name: a counter
// raised under the lock by the child and by another process ends exact.
TEST(SpineNamedMutex, ForkedChildIsOneHolderAmongTheOthers) {
    const std::string name = uniqueName("fork");
    auto* m = new GMutex(name.c_str());
    ASSERT_TRUE(m->isShared());
    Counter counter;
    ASSERT_TRUE(counter.ok);
    ASSERT_EQ(m->lock(), GMutex::LOCK_ACQUIRED);
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int rc = 0;
        // The parent's hold is not the child's.
        if (m->lock(0) != GMutex::LOCK_TIMEOUT)
            rc = 3;
        try {
            m->unlock();
            rc = 4;
        } catch (const GExceptionMutex&) {
        }
        (void)!write(fromChild[1], "1", 1);
        char c;
        (void)!read(toChild[0], &c, 1);
        if (rc == 0 && !countUnder(*m, counter.fd))
            rc = 5;
        _exit(rc);
    }
    close(toChild[0]);
    close(fromChild[1]);
    char c = 0;
    EXPECT_EQ(read(fromChild[0], &c, 1), 1);
    m->unlock();
    delete m;  // the parent's close; the child keeps what it inherited
    Helper other(name, "count", 0, counter.path);
    ASSERT_EQ(other.readLine(), "ready");
    other.letGo();
    (void)!write(toChild[1], "x", 1);
    EXPECT_EQ(waitChild(pid), 0);
    EXPECT_EQ(other.waitExit(10000), 0);
    close(toChild[1]);
    close(fromChild[0]);
    EXPECT_EQ(counter.value(), 600u);
    removeLockFile(name);
}

// Whatever of the user's own lies at a name (a file with garbage in it, a
// directory, a link): two processes still exclude each other under it (the
// first holder may be told that the last one ended holding it).
TEST(SpineNamedMutex, GarbageAtTheNameNeverBlocks) {
    struct Round {
        const char* what;
        std::string name;
        Counter counter;
        std::unique_ptr<Helper> a, b;
    };
    Round rounds[3];
    rounds[0].what = "garbage file";
    rounds[1].what = "directory";
    rounds[2].what = "link";
    GMutex dirMaker(uniqueName("garbage_dir").c_str());  // makes the directory
    ASSERT_TRUE(dirMaker.isShared());
    for (int i = 0; i < 3; ++i) {
        Round& r = rounds[i];
        r.name = uniqueName("garbage") + std::to_string(i);
        const std::string path = pv::namedMutexPath(r.name.c_str());
        if (i == 0) {
            const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            const std::string junk(4096, '\x5A');
            ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
            close(fd);
        } else if (i == 1) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        } else {
            ASSERT_EQ(symlink("/nowhere", path.c_str()), 0);
        }
        ASSERT_TRUE(r.counter.ok);
        r.a = std::make_unique<Helper>(r.name, "count", 0, r.counter.path);
        r.b = std::make_unique<Helper>(r.name, "count", 0, r.counter.path);
        ASSERT_TRUE(r.a->started() && r.b->started());
    }
    for (Round& r : rounds) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.a->readLine(), "ready");
        EXPECT_EQ(r.b->readLine(), "ready");
        r.a->letGo();
        r.b->letGo();
    }
    for (Round& r : rounds) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.a->waitExit(10000), 0);
        EXPECT_EQ(r.b->waitExit(10000), 0);
        EXPECT_EQ(r.counter.value(), 600u);
        removeLockFile(r.name);
    }
    removeLockFile(uniqueName("garbage_dir"));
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

// Re-entrant for the thread that holds it, through any handle of the name;
// another thread of the process neither gets it nor releases it.
TEST(SpineNamedMutex, OneThreadLocksTwiceAndUnlocksTwice) {
    const std::string name = uniqueName("twice");
    GMutex m(name.c_str());
    GMutex same(name.c_str());
    GMutex unnamed(nullptr);
    for (GMutex* x : {&m, &unnamed}) {
        SCOPED_TRACE(x == &m ? "named" : "unnamed");
        GMutex* again = x == &m ? &same : x;
        EXPECT_EQ(x->lock(), 0u);
        EXPECT_EQ(again->lock(10), 0u);
        Worker another;
        EXPECT_EQ(another.run([&] { return x->lock(0); }), GMutex::LOCK_TIMEOUT);
        EXPECT_THROW(another.run([&] { x->unlock(); }), GExceptionMutex);
        x->unlock();
        EXPECT_EQ(another.run([&] { return x->lock(0); }), GMutex::LOCK_TIMEOUT);
        again->unlock();
        EXPECT_THROW(x->unlock(), GExceptionMutex);
        EXPECT_EQ(another.run([&] { return x->lock(0); }), GMutex::LOCK_ACQUIRED);
        another.run([&] { x->unlock(); });
    }
}

// Locks named after the process or a thread (no other process can name
// them) are the process's own: nothing of them goes to shared memory, and
// they still lock.
TEST(SpineNamedMutex, ProcessAndThreadNamedLocksStayInTheProcess) {
    char pidHex[24], tidHex[24];
    std::snprintf(pidHex, sizeof pidHex, "%06lX", static_cast<unsigned long>(getpid()));
    std::snprintf(tidHex, sizeof tidHex, "%06lX", static_cast<unsigned long>(getCurrentThreadId()));
    GMutex* changeLock = basalt::signals::GChangeManagerSimple::getLock();
    GMutex* factoryLock = basalt::logger::getLoggerFactoryLock();
    ASSERT_NE(changeLock, nullptr);
    ASSERT_NE(factoryLock, nullptr);
    ASSERT_NE(GObjManager::getInstance(), nullptr);
    basalt::base::GRefPtr<pvtest::CaptureLogger> logger = pvtest::makeCaptureLogger();
    basalt::base::GRefPtr<basalt::signals::AGSubject> subject(new basalt::signals::AGSubject(7));
    for (const std::string& name :
         {std::string("GChgMgr_") + pidHex, std::string("GILF_") + pidHex, std::string("Logger_") + pidHex,
          std::string("IdleCnt_") + pidHex, "GObjManager_" + std::to_string(getpid()), std::string(tidHex)})
        EXPECT_FALSE(lockFileExists(name)) << name;
    for (GMutex* lock : {changeLock, factoryLock, &GObjManager::getInstance()->getMutex()}) {
        EXPECT_EQ(lock->lock(0), GMutex::LOCK_ACQUIRED);
        Worker another;
        EXPECT_EQ(another.run([&] { return lock->lock(0); }), GMutex::LOCK_TIMEOUT);
        lock->unlock();
    }
    logger->trace(4, "a line");
    EXPECT_TRUE(logger->contains("a line"));
}

// A name is in use while a handle of it is open in some process; its file
// stays after the last close. mutexExists answers the same.
TEST(SpineNamedMutex, NameIsInUseWhileOpenSomewhere) {
    const std::string name = uniqueName("inuse");
    {
        GMutex a(name.c_str());
        EXPECT_TRUE(pv::namedMutexInUse(name.c_str()));
        {
            GMutex b(name.c_str());
        }
        EXPECT_TRUE(pv::namedMutexInUse(name.c_str()));
        EXPECT_TRUE(basalt::utils::mutexExists(name.c_str()));
    }
    EXPECT_FALSE(pv::namedMutexInUse(name.c_str()));
    EXPECT_FALSE(basalt::utils::mutexExists(name.c_str()));
    EXPECT_TRUE(lockFileExists(name));
    Helper h(name, "release");
    ASSERT_EQ(h.readResult(), 0);
    EXPECT_TRUE(pv::namedMutexInUse(name.c_str()));
    EXPECT_TRUE(basalt::utils::mutexExists(name.c_str()));
    h.letGo();
    EXPECT_EQ(h.waitExit(), 0);
    EXPECT_FALSE(pv::namedMutexInUse(name.c_str()));
    EXPECT_FALSE(basalt::utils::mutexExists(name.c_str()));
    removeLockFile(name);
}

// A name open in this process exists whatever its lock file: of the
// process alone, or a system name whose lock file cannot be had (something
// that is no lock file at its name); it exists no longer once closed.
TEST(SpineNamedMutex, NameOpenHereExistsWithoutItsLockFile) {
    const std::string own = uniqueName("inuse_own");
    {
        GMutex m(own.c_str(), GMutex::Scope::Process);
        EXPECT_TRUE(basalt::utils::mutexExists(own.c_str()));
        EXPECT_FALSE(lockFileExists(own));
    }
    EXPECT_FALSE(basalt::utils::mutexExists(own.c_str()));

    const std::string refused = uniqueName("inuse_refused");
    const std::string path = pv::namedMutexPath(refused.c_str());
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(mkdir((path + "/in").c_str(), 0700), 0);
    {
        GMutex m(refused.c_str());
        ASSERT_FALSE(m.isShared());
        EXPECT_TRUE(basalt::utils::mutexExists(refused.c_str()));
    }
    EXPECT_FALSE(basalt::utils::mutexExists(refused.c_str()));
    pv::namedMutexTakeReports();
    rmdir((path + "/in").c_str());
    rmdir(path.c_str());
}

TEST(SpineNamedMutex, NamesAreSanitisedAndKeptApart) {
    // Separators and other bytes are escaped, so distinct names stay distinct.
    // Each user has a namespace of its own. The lock directory is one of the
    // test's own, whatever the machine's holds.
    pvtest::TempDir base("pv_mutex_names");
    const char* kept = std::getenv("VESPRALOCKDIR");
    const std::string keptBase = kept != nullptr ? kept : "";
    struct Restore {
        bool had;
        std::string value;
        ~Restore() {
            if (had)
                setenv("VESPRALOCKDIR", value.c_str(), 1);
            else
                unsetenv("VESPRALOCKDIR");
        }
    } restore{kept != nullptr, keptBase};
    setenv("VESPRALOCKDIR", base.path.c_str(), 1);
    const std::string dir = base.path + "/pvlock." + std::to_string(geteuid()) + "/";
    EXPECT_EQ(pv::namedMutexDir() + "/", dir);
    EXPECT_EQ(pv::namedMutexPath("GObjManager_42"), dir + "GObjManager_42");
    EXPECT_EQ(pv::namedMutexPath("Global\\a/b c"), dir + "Global%5Ca%2Fb%20c");
    EXPECT_EQ(pv::namedMutexPath(".."), dir + "%2E%2E");
    EXPECT_NE(pv::namedMutexPath("a/b"), pv::namedMutexPath("a_b"));
    EXPECT_NE(pv::namedMutexPath("a/b"), pv::namedMutexPath("a%2Fb"));
    const std::string longA(400, 'a');
    const std::string longB = longA + "b";
    EXPECT_LE(pv::namedMutexPath(longA.c_str()).size(), dir.size() + 200u);
    EXPECT_NE(pv::namedMutexPath(longA.c_str()), pv::namedMutexPath(longB.c_str()));
    // Case is kept: the names differ.
    EXPECT_NE(pv::namedMutexPath("Abc"), pv::namedMutexPath("abc"));

    const std::string odd = uniqueName("odd") + "/x\\y";
    {
        GMutex m(odd.c_str());
        ASSERT_TRUE(m.isShared());
        EXPECT_EQ(m.lock(0), 0u);
        m.unlock();
    }
    removeLockFile(odd);
}
