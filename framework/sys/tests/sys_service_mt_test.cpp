// The system service shared by threads: one instance, one writer per kind,
// the environment under its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/sys/IGSystem.h"

using basalt::sys::getSystem;

TEST(SysServiceMt, ThreadsRacingTheGetterShareOneInstance) {
    constexpr int kThreads = 16;
    std::vector<basalt::sys::AGSystem*> got(kThreads, nullptr);
    // The flag holds every thread back until all have been created, so the first calls of the
    // getter fall as close together as possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            // Each thread fills only its own slot, so the vector needs no lock; the joins make the
            // slots visible to the checks.
            got[i] = getSystem();
        });
    go = true;
    for (auto& t : threads)
        t.join();
    ASSERT_NE(got[0], nullptr);
    for (auto* p : got)
        EXPECT_EQ(p, got[0]);
}

TEST(SysServiceMt, FirstWriterRequestsCreateOneWriter) {
    auto* sys = getSystem();
    constexpr int kThreads = 8;
    std::vector<basalt::io::AWriter*> out(kThreads, nullptr), err(kThreads, nullptr);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            out[i] = sys->getOutWriter().get();
            err[i] = sys->getErrWriter().get();
            out[i]->writeLn("x");
        });
    go = true;
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(out[i], out[0]);
        EXPECT_EQ(err[i], err[0]);
    }
    // Output and error writers are separate objects, so a shared cache for both kinds would fail
    // here.
    EXPECT_NE(out[0], err[0]);
}

TEST(SysServiceMt, EnvironmentReadsAndWritesFromThreads) {
    auto* sys = getSystem();
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    // Threads only count failures; the single check comes after the joins.
    std::atomic<int> bad{0};
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // One variable per thread, such as PV_F05_MT_2 for i = 2. No other thread writes that
            // name, so each round must read back exactly what it has just put, while the
            // environment itself is shared.
            const std::string name = "PV_F05_MT_" + std::to_string(i);
            for (int r = 0; r < kRounds; ++r) {
                const std::string value = std::to_string(r);
                if (sys->putEnv((name + "=" + value).c_str()) != 0)
                    ++bad;
                if (sys->getEnv(name.c_str()) != value)
                    ++bad;
                // The results are dropped: these calls only run listing and time formatting
                // alongside the writes of the other threads.
                sys->getNextEnv(r == 0);
                sys->createSystemTime()->format(7);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}
