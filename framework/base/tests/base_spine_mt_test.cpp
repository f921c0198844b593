// Concurrency of the spine: registry creation, reference counts, locks.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/GBaseObj.h"
#include "framework/base/GMutex.h"
#include "framework/base/GObjManager.h"
#include "framework/base/GThread.h"

using namespace basalt::base;

namespace {

// Atomic because objects are made and deleted on several threads. A test resets the counters it
// checks, as they are shared by the whole process.
std::atomic<int> g_made{0};
std::atomic<int> g_deaths{0};

// A reference-counted object that counts its own constructions and deletions, so a duplicate or a
// missed delete becomes a number.
class Service : public GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "SpineService";
    Service() { ++g_made; }
    ~Service() override { ++g_deaths; }
    const char* getClassName() const override { return CLASS_NAME; }
};

// A starting line for threads, so they really race.
class Line {
public:
    explicit Line(int n) : m_left(n) {}
    // Each thread counts itself in and spins until the last has come. The count is not reset, so a
    // line serves once, and with fewer than n arrivals the others would spin forever.
    void arrive() {
        --m_left;
        while (m_left.load() > 0)
            std::this_thread::yield();
    }

private:
    std::atomic<int> m_left;
};

}  // namespace

// Sixteen threads ask the registry for one object at once: one registry,
// one object made, and it dies with the registry's release. 0 when every
// answer is right.
int sixteenThreadsCreateOneObject() {
    g_made = 0;
    g_deaths = 0;
    constexpr int kThreads = 16;
    Line line(kThreads);
    // Sized before the threads start. Each thread writes only its own element, so no lock is
    // needed, and the results are read after the joins.
    std::vector<GObjManager*> regs(kThreads);
    std::vector<GBaseObj*> objs(kThreads);
    std::vector<std::thread> ts;
    for (int i = 0; i < kThreads; ++i) {
        ts.emplace_back([&, i] {
            line.arrive();
            regs[i] = GObjManager::getInstance();
            objs[i] = regs[i] != nullptr ? regs[i]->getOrCreate(Service::CLASS_NAME, [] { return new Service; })
                                         : nullptr;
        });
    }
    for (auto& t : ts)
        t.join();
    // Each failure has its own number, which becomes the exit status: 1 for not exactly one
    // construction, 2 for differing answers, 3 for not exactly one deletion, 4 for a registry that
    // came back.
    if (g_made.load() != 1)
        return 1;
    for (int i = 0; i < kThreads; ++i) {
        if (regs[i] == nullptr || regs[i] != regs[0] || objs[i] != objs[0])
            return 2;
    }
    // The pointers in objs are raw and dangle from here on, so they are compared before the
    // release.
    GObjManager::releaseInstance();
    if (g_deaths.load() != 1)
        return 3;
    return GObjManager::getInstance() == nullptr ? 0 : 4;
}

// The release is final for the process, so the test runs in a process of
// its own (started afresh: this one keeps its registry for the other tests
// and for the test repeated).
TEST(SpineMt, SixteenThreadsCreateOneRegisteredObject) {
    // The flag is global to the test program, so the old style is saved here and put back for the
    // tests that follow.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(sixteenThreadsCreateOneObject()), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(SpineMt, ReferencesFromManyThreads) {
    g_deaths = 0;
    GRefPtr<Service> root(new Service);
    constexpr int kThreads = 8;
    Line line(kThreads);
    std::vector<std::thread> ts;
    for (int i = 0; i < kThreads; ++i) {
        ts.emplace_back([&] {
            line.arrive();
            for (int k = 0; k < 5000; ++k) {
                // Each round takes and drops the same number of references while root keeps its
                // own, so the count cannot reach 0. After 8 x 5000 rounds a lost update would
                // leave something other than 1.
                GRefPtr<Service> a(root);
                GRefPtr<Service> b;
                b = a;
                a.reset();
            }
        });
    }
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(root->getRefCount(), 1);
    EXPECT_EQ(g_deaths.load(), 0);
    // The last of several holders on different threads deletes it, once.
    std::vector<GRefPtr<Service>> holders(kThreads, root);
    // The eight copies exist before root lets go, so the object lives until the last thread resets
    // its holder.
    root.reset();
    ts.clear();
    for (int i = 0; i < kThreads; ++i)
        ts.emplace_back([&, i] { holders[i].reset(); });
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(g_deaths.load(), 1);
}

TEST(SpineMt, TwoMutexesOfOneNameExcludeEachOther) {
    // The process id keeps simultaneous runs of this test from locking each other out.
    const std::string name = "spine_mt_" + std::to_string(getpid());
    GMutex first(name.c_str());
    GMutex second(name.c_str());
    ASSERT_EQ(first.lock(), 0u);
    std::atomic<uint32_t> quick{1}, slow{1};
    std::atomic<long long> waitedMs{0};
    // The attempt needs a second thread: the mutex is re-entrant, so this thread would simply get
    // it again through the other object.
    std::thread other([&] {
        quick = second.lock(0);
        auto t0 = std::chrono::steady_clock::now();
        slow = second.lock(60);
        waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                       .count();
    });
    other.join();
    EXPECT_EQ(quick.load(), 0x102u);
    EXPECT_EQ(slow.load(), 0x102u);
    // Slightly under the 60 ms asked for, to allow for rounding.
    EXPECT_GE(waitedMs.load(), 55);
    first.unlock();

    // Many threads, each through its own object of the name, guard one counter;
    // each takes it once more through a shared object of the name (re-entry).
    for (const GMutex::Scope scope : {GMutex::Scope::System, GMutex::Scope::Process}) {
        GMutex shared(name.c_str(), scope);
        long counter = 0;
        constexpr int kThreads = 6;
        std::vector<std::thread> ts;
        for (int i = 0; i < kThreads; ++i) {
            ts.emplace_back([&] {
                GMutex mine(name.c_str(), scope);
                for (int k = 0; k < 500; ++k) {
                    GSynchAutoLock l(mine);
                    GSynchAutoLock again(shared);
                    // Read and write are separate steps on a plain long, so two threads inside at
                    // once could lose an increment and miss 6 x 500 = 3000.
                    long v = counter;
                    counter = v + 1;
                }
            });
        }
        for (auto& t : ts)
            t.join();
        EXPECT_EQ(counter, kThreads * 500);
    }
}

TEST(SpineMt, TimedLockGetsTheMutexWhenReleased) {
    GMutex m(nullptr);
    ASSERT_EQ(m.lock(), 0u);
    std::atomic<uint32_t> got{1};
    std::thread waiter([&] {
        got = m.lock(3000);
        // Unlocked only when obtained, since an exception that leaves a thread's function ends the
        // whole program.
        if (got == 0)
            m.unlock();
    });
    // Gives the waiter time to block first. If it is late, it finds the mutex free and the test
    // still passes.
    sleepMs(30);
    m.unlock();
    waiter.join();
    EXPECT_EQ(got.load(), 0u);
}

TEST(SpineMt, CriticalSectionsAndOwnLocks) {
    GRefPtr<Service> obj(new Service);
    GCriticalSection cs;
    long a = 0, b = 0;
    std::vector<std::thread> ts;
    for (int i = 0; i < 6; ++i) {
        ts.emplace_back([&] {
            for (int k = 0; k < 1000; ++k) {
                {
                    // The inner braces release the object's lock before the critical section is
                    // entered, so the two are not nested and each guards its own counter.
                    GSynchronized s(obj.get());
                    ++a;
                }
                GSynchAutoLock l(cs);
                ++b;
            }
        });
    }
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(a, 6000);
    EXPECT_EQ(b, 6000);
}

namespace {
// Adds one to a sum it does not own; the sum must outlive the thread.
class Counter : public GThread {
public:
    explicit Counter(std::atomic<int>* sum) : m_sum(sum) {}
    void run() override { m_sum->fetch_add(1); }

private:
    std::atomic<int>* m_sum;
};
}  // namespace

TEST(SpineMt, ManyThreadsStartAndJoin) {
    std::atomic<int> sum{0};
    std::vector<GRefPtr<Counter>> ts;
    for (int i = 0; i < 32; ++i)
        ts.emplace_back(new Counter(&sum));
    // All are started before the first join, so they can overlap. State and sum are checked only
    // after joining, when run has finished.
    for (auto& t : ts)
        t->start();
    for (auto& t : ts) {
        t->join();
        EXPECT_EQ(t->getState(), 3);
    }
    EXPECT_EQ(sum.load(), 32);
}
