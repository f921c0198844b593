/*
 * Starts eight threads that ask for the same log file name at one moment and for one private name
 * each, then compares the logger addresses and reads the shared file back. The temporary directory
 * and the log type are set before the first getLogger call, and the threads are joined before the
 * results are read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/config/AProperties.h"
#include "framework/logger/LogManager.h"
#include "framework/logger/tests/logger_file_test_util.h"

using basalt::base::GRefPtr;
using basalt::logger::ALogger;

namespace {

// Threads asking at once for one name get one logger, registered once; other
// names asked for meanwhile get loggers of their own.
TEST(LoggerFactoryThreads, OneNameGivesOneLoggerAcrossThreads) {
    logtest::TempDir dir;
    basalt::utils::prop::getGlobalProperties()->setProperty("log.type", "simple");
    constexpr int kThreads = 8;
    const std::string shared = dir.at("shared.log");
    std::vector<ALogger*> seen(kThreads, nullptr);
    std::vector<ALogger*> own(kThreads, nullptr);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // The threads spin until all eight have arrived, so that the lookups overlap.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            GRefPtr<ALogger> a = basalt::logger::getLogger(shared.c_str());
            GRefPtr<ALogger> b = basalt::logger::getLogger(dir.at("own" + std::to_string(t)).c_str());
            // Each thread writes only its own slot of a vector that is already full size, so no
            // lock is needed.
            seen[t] = a.get();
            own[t] = b.get();
            a->trace(3, "from %d", t);
        });
    }
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_NE(seen[t], nullptr);
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_NE(own[t], seen[0]);
        for (int u = 0; u < t; ++u)
            EXPECT_NE(own[t], own[u]);
    }
    EXPECT_EQ(basalt::logger::getLogManager()->find(shared.c_str()), seen[0]);
    // One logger, one start banner, every line.
    const auto lines = logtest::crlfLines(logtest::getFile(shared));
    EXPECT_EQ(lines.size(), 3u + kThreads);
}

} // namespace
