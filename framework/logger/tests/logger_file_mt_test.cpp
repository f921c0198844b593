#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/config/AProperties.h"
#include "framework/logger/GLoggerImplFlDaily.h"
#include "framework/logger/GLoggerSimple.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/tests/logger_file_test_util.h"

using basalt::base::GRefPtr;
using basalt::impl::simple::logger::GLoggerImplFlDaily;
using basalt::impl::simple::logger::GLoggerSimple;
using basalt::logger::ALogger;
using basalt::utils::prop::AProperties;

namespace {

GRefPtr<AProperties> debugLevel() {
    GRefPtr<AProperties> props = basalt::utils::prop::createProperties();
    props->setProperty("log.level", "debug");
    return props;
}

// The text of receipt r: "r<r> line <k>" for each of its lines.
std::string receipt(int r, int count) {
    std::string text;
    for (int k = 0; k < count; ++k)
        text.append("r").append(std::to_string(r)).append(" line ").append(std::to_string(k)).append(
            " .............................\n");
    return text;
}

// Each receipt's lines (the texts that begin with the prefix) stand in the
// texts one after the other, receipt after receipt.
::testing::AssertionResult receiptsStandTogether(const std::vector<std::string>& texts, const std::string& prefix,
                                                  int receipts, int count) {
    int r = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].compare(0, prefix.size(), prefix) != 0)
            continue;
        if (r >= receipts)
            return ::testing::AssertionFailure() << "a line too many: " << texts[i];
        for (int k = 0; k < count; ++k, ++i) {
            const std::string want = prefix + "r" + std::to_string(r) + " line " + std::to_string(k) +
                                     " .............................";
            if (i >= texts.size() || texts[i] != want)
                return ::testing::AssertionFailure()
                       << "receipt " << r << " line " << k << ": " << (i < texts.size() ? texts[i] : "<end>");
        }
        --i;
        ++r;
    }
    if (r != receipts)
        return ::testing::AssertionFailure() << r << " receipts of " << receipts;
    return ::testing::AssertionSuccess();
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

// Writers inside scopes and outside, and one that logs receipts (many
// lines in one trace): every line arrives whole, once, numbered in file
// order; each thread's lines come in its own order, and a receipt's lines
// stand together.
TEST(LogFileThreads, LinesOfManyThreadsArriveWholeNumberedInOrder) {
    logtest::TempDir dir;
    const std::string path = dir.at("threads.log");
    constexpr int kThreads = 6;
    constexpr int kLines = 1200;
    constexpr int kReceipts = 100;
    constexpr int kReceiptLines = 30;
    GRefPtr<AProperties> props = debugLevel();
    {
        GRefPtr<ALogger> logger(new GLoggerSimple(3, path.c_str()));
        logger->initInstance(props);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&logger, t] {
                for (int i = 0; i < kLines;) {
                    if (t % 2 == 0) {
                        basalt::logger::LogHelper scope(logger.get(), "scoped", false, false);
                        for (int k = 0; k < 100 && i < kLines; ++k, ++i)
                            scope.trace(3, "t%d-%d %s", t, i, "payload payload payload");
                    } else {
                        logger->trace(3, "[direct]:t%d-%d %s", t, i, "payload payload payload");
                        ++i;
                    }
                }
            });
        }
        writers.emplace_back([&logger] {
            for (int r = 0; r < kReceipts; ++r)
                logger->traceEachLine(4, "[rcpt]:", receipt(r, kReceiptLines));
        });
        for (auto& w : writers)
            w.join();
    }

    const std::vector<std::string> lines = logtest::crlfLines(logtest::getFile(path));
    std::vector<logtest::FullLine> full;
    ASSERT_TRUE(numberedLines(lines, &full));
    std::vector<int> next(kThreads, 0);
    std::vector<std::string> texts;
    for (const logtest::FullLine& f : full) {
        texts.push_back(f.text);
        int t = -1, i = -1;
        if (std::sscanf(f.text.c_str(), "[%*[a-z]]:t%d-%d", &t, &i) == 2) {
            ASSERT_TRUE(t >= 0 && t < kThreads) << f.text;
            EXPECT_EQ(i, next[t]) << f.text;
            next[t] = i + 1;
        }
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
    EXPECT_TRUE(receiptsStandTogether(texts, "[rcpt]:", kReceipts, kReceiptLines));
}

// A receipt is one write: another writer of the file, which takes no lock
// of this process (here a second back end on the same file, written from a
// thread of its own), puts no line between its lines.
TEST(LogFileThreads, ReceiptIsOneWriteThatNoOtherWriterSplits) {
    logtest::TempDir dir;
    const std::string path = dir.at("receipts.log");
    constexpr int kReceipts = 150;
    constexpr int kReceiptLines = 40;
    {
        GRefPtr<ALogger> logger(new GLoggerSimple(3, path.c_str()));
        logger->initInstance(debugLevel());
        GRefPtr<GLoggerImplFlDaily> other(new GLoggerImplFlDaily(path.c_str(), 1));
        std::atomic<bool> done{false};
        std::thread otherWriter([&] {
            for (int i = 0; !done.load() && i < 1000000; ++i)
                other->write(3, "other writer's line");
        });
        for (int r = 0; r < kReceipts; ++r)
            logger->traceEachLine(4, "[rcpt]:", receipt(r, kReceiptLines));
        done.store(true);
        otherWriter.join();
    }
    std::vector<std::string> texts;
    for (const std::string& line : logtest::crlfLines(logtest::getFile(path))) {
        if (!isBanner(line))
            texts.push_back(logtest::textOf(line));
    }
    EXPECT_TRUE(receiptsStandTogether(texts, "[rcpt]:", kReceipts, kReceiptLines));
}

} // namespace
