// Threads, in-process locks, scoped locks and the exception texts.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include <thread>

#include <gtest/gtest.h>

#include "framework/base/GException.h"
#include "framework/base/GMutex.h"
#include "framework/base/GThread.h"

using namespace basalt::base;

namespace {

// Waits for a condition, at most two seconds.
template <class F>
bool waitFor(F cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        sleepMs(1);
    }
    return true;
}

class Gate : public GThread {
public:
    std::atomic<bool> open{false};
    std::atomic<int> runs{0};
    std::atomic<uint32_t> tid{0};
    void run() override {
        tid = getCurrentThreadId();
        ++runs;
        waitFor([this] { return open.load(); });
    }
};

class Work : public GRunnable {
public:
    std::atomic<int> runs{0};
    void run() override { ++runs; }
};

}  // namespace

TEST(SpineThread, StatesThroughStartAndJoin) {
    Gate t;
    EXPECT_EQ(t.getState(), 0);
    t.start();
    EXPECT_EQ(t.getState(), 1);
    EXPECT_TRUE(t.hasHandle());
    EXPECT_THROW(t.start(), GExceptionThread);  // already running
    t.open = true;
    // Without a target the thread reaches 3 by itself, through onFinish.
    EXPECT_TRUE(waitFor([&] { return t.getState() == 3; }));
    t.join();
    EXPECT_EQ(t.getState(), 3);
    EXPECT_FALSE(t.hasHandle());
    EXPECT_EQ(t.runs, 1);
    EXPECT_NE(t.tid.load(), getCurrentThreadId());
}

namespace {

// Threads of this process get a stack no system can give while it lives, so
// that creating one fails; the earlier default comes back at its end.
class NoThreadsCanStart {
public:
    NoThreadsCanStart() {
        got = pthread_getattr_default_np(&saved) == 0;
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 46);
        ok = got && pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~NoThreadsCanStart() {
        if (got) {
            pthread_setattr_default_np(&saved);
            pthread_attr_destroy(&saved);
        }
    }
    bool got = false;
    bool ok = false;
    pthread_attr_t saved;
};

}  // namespace

TEST(SpineThread, FailedStartLeavesStateZeroAndNoHandle) {
    Gate t;
    t.join();  // state 3 without a thread
    ASSERT_EQ(t.getState(), 3);
    {
        NoThreadsCanStart guard;
        ASSERT_TRUE(guard.ok);
        EXPECT_THROW(t.start(), GExceptionThread);
    }
    EXPECT_EQ(t.getState(), 0);
    EXPECT_FALSE(t.hasHandle());
    EXPECT_EQ(t.runs, 0);
    // Threads start again afterwards.
    t.open = true;
    t.start();
    t.join();
    EXPECT_EQ(t.runs, 1);
}

TEST(SpineThread, JoinWithoutStartAndQuickRun) {
    Gate never;
    never.join();
    EXPECT_EQ(never.getState(), 3);
    EXPECT_EQ(never.runs, 0);

    Gate quick;
    quick.open = true;
    quick.start();
    quick.join();
    EXPECT_EQ(quick.getState(), 3);
    EXPECT_FALSE(quick.hasHandle());
    EXPECT_EQ(quick.setState(0), 3);  // setState answers the previous state
}

TEST(SpineThread, TargetRunsInPlaceOfTheThreadObject) {
    Work w;
    GThread t(&w);
    t.start();
    EXPECT_TRUE(waitFor([&] { return w.getState() == 3; }));
    EXPECT_EQ(w.runs, 1);
    EXPECT_EQ(t.getState(), 1);  // stays started until join
    t.join();
    EXPECT_EQ(t.getState(), 3);
    // Its own run calls the target too.
    t.run();
    EXPECT_EQ(w.runs, 2);
}

TEST(SpineThread, DestroyAfterRunEndedWithoutJoin) {
    auto* t = new Gate;
    t->open = true;
    t->start();
    ASSERT_TRUE(waitFor([&] { return t->getState() == 3; }));
    sleepMs(20);  // let the system thread leave its entry
    delete t;     // closes the handle; nothing waits
}

TEST(SpineThread, IdsAndSleep) {
    EXPECT_EQ(getCurrentThreadId(), static_cast<uint32_t>(syscall(SYS_gettid)));
    EXPECT_EQ(getCurrentThreadId(), getCurrentThreadId());
    auto t0 = std::chrono::steady_clock::now();
    sleepMs(30);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
    sleepMs(0);
}

TEST(SpineLocks, CriticalSectionOwner) {
    GCriticalSection cs;
    EXPECT_EQ(cs.getOwner(), 0u);
    EXPECT_EQ(cs.lock(), getCurrentThreadId());
    EXPECT_EQ(cs.lock(), getCurrentThreadId());  // re-entrant
    EXPECT_EQ(cs.getOwner(), getCurrentThreadId());
    cs.unlock();
    EXPECT_EQ(cs.getOwner(), 0u);  // cleared at the first unlock of the pair
    cs.unlock();
}

namespace {
// A lock whose lock may fail; counts the calls.
class FakeLock : public ASynchObj {
public:
    bool fail = false;
    bool failUnlock = false;
    int locks = 0;
    int unlocks = 0;
    uint32_t lock() override {
        if (fail)
            throw GExceptionMutex();
        ++locks;
        return 0;
    }
    void unlock() override {
        ++unlocks;
        if (failUnlock)
            throw GExceptionMutex();
    }
};
}  // namespace

TEST(SpineLocks, AutoLock) {
    {
        GSynchAutoLock none(static_cast<ASynchObj*>(nullptr));
        EXPECT_FALSE(none.isLocked());
    }
    FakeLock ok;
    {
        GSynchAutoLock l(ok);
        EXPECT_TRUE(l.isLocked());
        EXPECT_EQ(ok.locks, 1);
    }
    EXPECT_EQ(ok.unlocks, 1);
    FakeLock bad;
    bad.fail = true;
    {
        // The failure is swallowed, and the section runs under the lock of
        // the process kept for failed locks.
        GSynchAutoLock l(&bad);
        EXPECT_TRUE(l.isLocked());
    }
    EXPECT_EQ(bad.unlocks, 0);  // never unlocks what it did not take
    {
        // Sections whose locks fail still exclude each other.
        long counter = 0;
        auto run = [&] {
            for (int i = 0; i < 2000; ++i) {
                GSynchAutoLock l(&bad);
                const long v = counter;
                if (i % 64 == 0)
                    std::this_thread::yield();
                counter = v + 1;
            }
        };
        std::thread a(run), b(run);
        a.join();
        b.join();
        EXPECT_EQ(counter, 4000);
    }
    FakeLock badUnlock;
    badUnlock.failUnlock = true;
    EXPECT_NO_THROW({ GSynchAutoLock l(badUnlock); });
    EXPECT_EQ(badUnlock.unlocks, 1);

    GMutex m(nullptr);
    {
        GSynchAutoLock l(m);
        EXPECT_EQ(m.lock(0), 0u);
        m.unlock();
    }
    EXPECT_THROW(m.unlock(), GExceptionMutex);  // the scope released it
}

TEST(SpineLocks, Interlocked) {
    volatile int32_t v = 5;
    EXPECT_EQ(interlockedIncrement(&v), 6);
    EXPECT_EQ(interlockedDecrement(&v), 5);
    std::atomic<int32_t> a{0};
    EXPECT_EQ(interlockedDecrement(&a), -1);
    EXPECT_EQ(interlockedIncrement(&a), 0);
}

TEST(SpineException, Texts) {
    EXPECT_STREQ(GException().what(), "GExeption:error: generic failure!");
    EXPECT_STREQ(GExceptionThread().what(), "GExeption:error: generic failure!");
    EXPECT_STREQ(GExceptionInterrupted().what(), "GExeption:error: generic failure!");
    EXPECT_STREQ(GExceptionMutex().what(), "GExeption:error: generic failure!");
    EXPECT_STREQ(GException("abc").what(), "GExeption:error:abc");
    EXPECT_STREQ(GException("abc", 7).what(), "GExeption:error:abc");
    GException e("%s%d");  // the text is data, not a format
    EXPECT_STREQ(e.what(), "GExeption:error:%s%d");
    GException copy(e);
    EXPECT_STREQ(copy.what(), "GExeption:error:%s%d");

    EXPECT_STREQ(basalt::io::IOException().what(), "IOExeption:error:generic failure");
    // Texts belong to each object.
    basalt::io::IOException a("one");
    basalt::io::IOException b("two");
    EXPECT_STREQ(a.what(), "IOExeption:error:GExeption:error:one");
    EXPECT_STREQ(b.what(), "IOExeption:error:GExeption:error:two");
    EXPECT_STREQ(a.what(), "IOExeption:error:GExeption:error:one");

    try {
        throw basalt::io::IOException();
    } catch (const GException& g) {
        EXPECT_STREQ(g.what(), "IOExeption:error:generic failure");
    }
    try {
        throw GExceptionMutex();
    } catch (const std::exception& s) {
        EXPECT_STREQ(s.what(), "GExeption:error: generic failure!");
    }
}
