#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/config/AProperties.h"
#include "framework/logger/GLoggerSimple.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/tests/logger_file_test_util.h"

using basalt::base::GRefPtr;
using basalt::impl::simple::logger::GLoggerSimple;
using basalt::logger::ALogger;
using basalt::utils::prop::AProperties;

namespace {

GRefPtr<AProperties> debugLevel() {
    GRefPtr<AProperties> props = basalt::utils::prop::createProperties();
    props->setProperty("log.level", "debug");
    return props;
}

bool isBanner(const std::string& line) {
    return line == std::string(72, '=') || line == std::string(72, '-');
}

// The file's lines other than banner rows, each whole in the full form and
// numbered one after the line before it; fails at the first that is not.
::testing::AssertionResult numberedLines(const std::vector<std::string>& lines,
                                          std::vector<logtest::FullLine>* out) {
    int previous = -1;
    for (const std::string& line : lines) {
        if (isBanner(line))
            continue;
        logtest::FullLine f;
        if (!logtest::parseFullLine(line, &f))
            return ::testing::AssertionFailure() << "not a full line: " << line;
        if (previous >= 0 && f.number != (previous + 1) % 100000)
            return ::testing::AssertionFailure() << "number out of order: " << line;
        previous = f.number;
        out->push_back(f);
    }
    return ::testing::AssertionSuccess();
}

// Eight writers and one thread that re-initialises the back end all along:
// every line arrives whole, once, numbered in file order, inside one pair of
// banners.
TEST(LogFileThreads, LinesStayWholeWhileTheBackEndIsReinitialised) {
    logtest::TempDir dir;
    const std::string path = dir.at("mt.log");
    constexpr int kThreads = 8;
    constexpr int kLines = 1500;
    GRefPtr<AProperties> props = debugLevel();
    {
        GRefPtr<ALogger> logger(new GLoggerSimple(3, path.c_str()));
        logger->initInstance(props);
        std::atomic<bool> done{false};
        std::thread reinit([&] {
            for (int i = 0; i < 200 && !done.load(); ++i) {
                logger->initInstance(props);
                std::this_thread::yield();
            }
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&logger, t] {
                for (int i = 0; i < kLines; ++i)
                    logger->trace(3, "t%d-%d %s", t, i, "payload payload payload");
            });
        }
        for (auto& w : writers)
            w.join();
        done.store(true);
        reinit.join();
    }

    const std::vector<std::string> lines = logtest::crlfLines(logtest::getFile(path));
    std::vector<logtest::FullLine> full;
    ASSERT_TRUE(numberedLines(lines, &full));
    std::set<std::string> texts;
    int starts = 0, stops = 0;
    const auto banners = std::count_if(lines.begin(), lines.end(), isBanner);
    for (const logtest::FullLine& f : full) {
        if (f.text.rfind("=Start:/", 0) == 0)
            ++starts;
        else if (f.text == "=Stop://")
            ++stops;
        else
            EXPECT_TRUE(texts.insert(f.text).second) << "twice: " << f.text;
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(banners, 4);
    EXPECT_EQ(texts.size(), static_cast<size_t>(kThreads * kLines));
    EXPECT_EQ(lines.front(), std::string(72, '='));
    EXPECT_EQ(lines.back(), std::string(72, '-'));
}

// Writers inside scopes (their lines staged, flushed as the scopes end,
// the stage fills and the timer runs) and writers outside any scope (their
// lines at once, behind the staged ones): every line arrives whole, once,
// numbered in file order.
TEST(LogFileThreads, StagedAndDirectLinesKeepTheirOrder) {
    logtest::TempDir dir;
    const std::string path = dir.at("staged.log");
    constexpr int kThreads = 6;
    constexpr int kLines = 1200;
    GRefPtr<AProperties> props = debugLevel();
    {
        GRefPtr<ALogger> logger(new GLoggerSimple(3, path.c_str()));
        logger->initInstance(props);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&logger, t] {
                for (int i = 0; i < kLines;) {
                    if (t % 2 == 0) {
                        basalt::logger::LogHelper scope(logger.get(), "staged", false, false);
                        for (int k = 0; k < 100 && i < kLines; ++k, ++i)
                            scope.trace(3, "t%d-%d %s", t, i, "payload payload payload");
                        if (t == 0 && i % 400 == 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    } else {
                        logger->trace(3, "[direct]:t%d-%d %s", t, i, "payload payload payload");
                        ++i;
                    }
                }
            });
        }
        for (auto& w : writers)
            w.join();
    }

    std::vector<logtest::FullLine> full;
    ASSERT_TRUE(numberedLines(logtest::crlfLines(logtest::getFile(path)), &full));
    std::set<std::string> texts;
    for (const logtest::FullLine& f : full) {
        if (f.text[0] == '[') {
            EXPECT_TRUE(texts.insert(f.text).second) << "twice: " << f.text;
        }
    }
    EXPECT_EQ(texts.size(), static_cast<size_t>(kThreads * kLines));
}

} // namespace
