/*
 * Concurrency tests that run several threads against one shared capture logger, or against the
 * process-wide line counter, and judge the result after the threads are joined. Each thread puts
 * its own number or a role word into its texts, so the captured lines can be traced back to their
 * writer. No order between threads is assumed: the checks look at blocks, counts or sorted lists.
 * Joining comes before reading, as the thread bodies hold references to locals of the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "framework/logger/ILogger.h"
#include "framework/logger/LogHelper.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using basalt::logger::ALogger;
using pvtest::CaptureLogger;

TEST(LoggerConcurrency, LinesOfOneCallStayTogether) {
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    constexpr int kThreads = 8;
    constexpr int kCalls = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int c = 0; c < kCalls; ++c)
                log->traceLines(3, "%d.%d:1\n%d.%d:2\n%d.%d:3\n%d.%d:4\n%d.%d:5", t, c, t, c, t, c, t, c, t, c);
        });
    }
    for (std::thread& th : threads)
        th.join();

    const std::vector<std::string> lines = log->texts();
    // 8 threads * 1000 calls * 5 lines = 40000. Stopping here on a mismatch also keeps the index i
    // + k below within the vector, since the size is then a multiple of 5.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kCalls * 5));
    std::vector<int> nextCall(kThreads, 0);
    for (size_t i = 0; i < lines.size(); i += 5) {
        int t = -1, c = -1, part = -1;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d.%d:%d", &t, &c, &part), 3) << lines[i];
        ASSERT_TRUE(t >= 0 && t < kThreads) << lines[i];
        // Each thread's calls arrive in order, each call's five lines in a row.
        ASSERT_EQ(c, nextCall[t]) << lines[i];
        ++nextCall[t];
        for (int k = 0; k < 5; ++k) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "%d.%d:%d", t, c, k + 1);
            ASSERT_EQ(lines[i + k], expected) << "at line " << i + k;
        }
    }
}

TEST(LoggerConcurrency, LineNumbersWrapWithoutDuplicates) {
    // The test does not depend on where the counter stands: 100000 consecutive draws must cover 0
    // to 99999 once from any start. If the first draw is 1, the last is 0. This holds only while
    // nothing else in the process draws numbers.
    ALogger::getNextLineNumber();
    constexpr int kThreads = 8;
    constexpr int kEach = 12500;  // 100000 numbers: every value once
    // Sized before the threads start, and thread t touches only got[t], so no lock is needed.
    std::vector<std::vector<int32_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&got, t] {
            got[t].reserve(kEach);
            for (int i = 0; i < kEach; ++i)
                got[t].push_back(ALogger::getNextLineNumber());
        });
    }
    for (std::thread& th : threads)
        th.join();
    std::vector<int> seen(100000, 0);
    for (const auto& values : got) {
        for (int32_t v : values) {
            // Checked before v is used as an index into seen.
            ASSERT_TRUE(v >= 0 && v < 100000) << v;
            ++seen[v];
        }
    }
    for (int v = 0; v < 100000; ++v)
        ASSERT_EQ(seen[v], 1) << "line number " << v;
}

TEST(LoggerConcurrency, MuteOfOneThreadLeavesOthersAlone) {
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    constexpr int kPasses = 500;
    std::atomic<bool> go{false};
    std::thread poller([&] {
        log->setThreadMute(100000);
        while (!go.load())
            std::this_thread::yield();
        for (int pass = 0; pass < kPasses; ++pass) {
            // Ends with the loop body, after both traces, and only then advances this thread's
            // idle counter. Pass 0 therefore still writes its level 3 line, while later passes are
            // muted.
            basalt::logger::UpdateIdleCounter idle(log.get());
            log->trace(3, "poll %d", pass);
            log->trace(6, "poll-error %d", pass);
        }
        log->clearThreadMute();
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&, w] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kPasses; ++i)
                log->trace(3, "work %d %d", w, i);
        });
    }
    go.store(true);
    poller.join();
    for (std::thread& th : workers)
        th.join();

    int polls = 0, pollErrors = 0, work = 0;
    for (const std::string& text : log->texts()) {
        if (text.rfind("poll-error ", 0) == 0)
            ++pollErrors;
        else if (text.rfind("poll ", 0) == 0)
            ++polls;
        else if (text.rfind("work ", 0) == 0)
            ++work;
    }
    EXPECT_EQ(polls, 1);  // only the first pass
    // Level 6 lines pass the mute, so all 500 arrive.
    EXPECT_EQ(pollErrors, kPasses);
    EXPECT_EQ(work, 3 * kPasses);
}

TEST(LoggerConcurrency, ScopeLinesOfManyThreadsArriveWhole) {
    // The scopes share one kept line buffer: each line must still be its own.
    GRefPtr<CaptureLogger> log = pvtest::makeCaptureLogger();
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            // Entry and exit lines are switched off, as they would add lines that the expected
            // list lacks.
            basalt::logger::LogHelper scope(log.get(), "mt", false, false);
            // The tail runs from 0 to 96 characters and drops back to none at c = 97, so a short
            // line following a long one would show leftover text. The letter differs by thread,
            // 'a' to 'h', which exposes mixed lines.
            for (int c = 0; c < kLines; ++c)
                scope.trace(4, "%d.%d:%s", t, c, std::string(static_cast<size_t>(c % 97), 'a' + t).c_str());
        });
    }
    for (std::thread& th : threads)
        th.join();
    std::vector<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int c = 0; c < kLines; ++c)
            expected.push_back("[mt]:" + std::to_string(t) + "." + std::to_string(c) + ":" +
                               std::string(static_cast<size_t>(c % 97), static_cast<char>('a' + t)));
    std::vector<std::string> got = log->texts();
    // Arrival order varies between runs, so both lists are sorted; the t.c prefix makes each line
    // unique, so a lost or doubled one still fails.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}
