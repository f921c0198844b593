#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/GRuntimeInstanceSimple.h"
#include "framework/config/AProperties.h"
#include "framework/logger/LogManager.h"
#include "framework/logger/tests/logger_file_test_util.h"

using basalt::app::ARtInst;
using basalt::base::GRefPtr;
using basalt::impl::simple::app::GRuntimeInstanceSimple;

namespace {

// The registered runtime is created once while other threads create loggers:
// the runtime's constructor asks the logger factory under the registry's lock,
// so the two locks must be taken in one order.
TEST(RuntimeThreads, InstanceIsCreatedOnceWhileLoggersAreCreated) {
    logtest::TempDir dir;
    basalt::utils::prop::getGlobalProperties()->setProperty("log.type", "simple");
    basalt::utils::prop::getGlobalProperties()->setProperty("log.file.name", dir.at("rt.log"));
    std::atomic<bool> finished{false};
    // A lock-order fault would hang the threads: end the process instead.
    std::thread watchdog([&finished] {
        for (int i = 0; i < 6000 && !finished.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!finished.load()) {
            std::fprintf(stderr, "runtime and logger creation did not end\n");
            std::_Exit(1);
        }
    });
    constexpr int kThreads = 8;
    std::vector<ARtInst*> seen(kThreads, nullptr);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            if (t % 2 == 0) {
                GRefPtr<ARtInst> rt = GRuntimeInstanceSimple::getInstance();
                seen[t] = rt.get();
            } else {
                for (int i = 0; i < 20; ++i)
                    basalt::logger::getLogger(dir.at(std::string("l").append(std::to_string(t)).append("_").append(std::to_string(i))).c_str());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    finished.store(true);
    watchdog.join();
    for (int t = 0; t < kThreads; t += 2) {
        ASSERT_NE(seen[t], nullptr);
        EXPECT_EQ(seen[t], seen[0]);
    }
    EXPECT_EQ(GRuntimeInstanceSimple::getInstance().get(), seen[0]);
}

} // namespace
