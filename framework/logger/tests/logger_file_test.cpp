/*
 * Drives the logger and its two back ends against real files in a temporary directory and judges
 * them by the bytes they leave there. Most tests build a property store, hand it to a logger
 * through the fixture, trace a few lines and split the file at its CR LF ends. When the logger is
 * released matters: dropping the last reference appends a three-row stop banner, so tests either
 * read while it is open or allow for those rows. Other tests put obstacles in the way, such as a
 * foreign lock, a FIFO, a killed writer or another user's file, and some fork a child for that.
 * The later ones cover card-data masking, rollover and the numbered listing of a file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "framework/base/GThread.h"
#include "framework/config/AProperties.h"
#include "framework/logger/GLoggerImplCons.h"
#include "framework/logger/GLoggerImplFlDaily.h"
#include "framework/logger/GLoggerSimple.h"
#include "framework/logger/LogFileWriter.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/tests/logger_file_test_util.h"
#include "platform/pv_append.h"
#include "platform/pv_fs.h"
#include "platform/pv_named_mutex.h"
#include "testing/support/PropertiesKept.h"

using basalt::base::GRefPtr;
using basalt::impl::simple::logger::GLoggerImplCons;
using basalt::impl::simple::logger::GLoggerImplFlDaily;
using basalt::impl::simple::logger::GLoggerSimple;
using basalt::logger::ALogger;
using basalt::utils::prop::AProperties;
using logtest::crlfLines;
using logtest::getFile;
using logtest::putFile;

namespace {

using Keys = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

using logtest::kDashes;
using logtest::kEquals;

// Gives each test its own directory and a default log path in it, so files left by one test cannot
// change the line counts of another.
class LogFile : public ::testing::Test {
protected:
    // Must stay declared before path: members are initialised in declaration order, and path is
    // built from this one.
    logtest::TempDir dir;
    std::string path = dir.at("Pay.log");

    // An empty map gives a store with no keys, so every setting falls back to its default. That is
    // not the same as the null store some tests pass, which initInstance refuses.
    GRefPtr<AProperties> store(const Keys& keys) {
        GRefPtr<AProperties> props = basalt::utils::prop::createProperties();
        for (const auto& kv : keys)
            props->setProperty(kv.first, kv.second);
        return props;
    }

    // The result of initInstance is not checked here, so a test can also get a logger whose file
    // cannot be opened. The caller's scope decides when the last reference goes and with it when
    // the stop banner is written. Kind 3, the default, writes its lines to the file; kind 2 is
    // used below for the back end that leaves its file empty.
    GRefPtr<ALogger> make(const Keys& keys, const std::string& file, int kind = 3) {
        GRefPtr<ALogger> logger(new GLoggerSimple(kind, file.c_str()));
        logger->initInstance(store(keys));
        return logger;
    }

    // The lines between the start banner and the end of the file.
    Lines body(const std::string& file) {
        Lines all = crlfLines(getFile(file));
        // The size is tested first because rows 0 and 2 are read next. Only a complete start
        // banner is cut; a file that begins otherwise comes back whole, and a stop banner at the
        // end stays in, so callers must expect its three rows once the logger is gone.
        if (all.size() >= 3 && all[0] == kEquals && all[2] == kDashes)
            all.erase(all.begin(), all.begin() + 3);
        return all;
    }
};

// Traces one line at each level from 1 to 7 and compares the labels that reach the file. With
// "warn", levels 1 to 4 are dropped and 5, 6 and 7 give "-warn,error,fatal". Values are matched by
// exact case, so "Warn" counts as unknown and writes nothing.
TEST_F(LogFile, LevelKeySelectsTheLinesWritten) {
    const struct {
        const char* value;
        std::string labels;  // labels written for levels 1..7, joined
    } cases[] = {
        {"warn", "-warn,error,fatal"},
        {"all", "--all,trace,debug,-info,-warn,error,fatal"},
        {"debug", "debug,-info,-warn,error,fatal"},
        {"fatal", "fatal"},
        {"off", ""},
        {"Warn", ""},  // misspelt: switched off
    };
    for (const auto& c : cases) {
        const std::string file = dir.at(std::string("lv_") + c.value + ".log");
        {
            // The enclosing block releases the logger before the file is read, which is why the
            // loop below has to stop at the closing banner.
            GRefPtr<ALogger> logger = make({{"log.level", c.value}}, file);
            for (int level = 1; level <= 7; ++level)
                logger->trace(level, "L%d", level);
        }
        std::string labels;
        for (const std::string& line : body(file)) {
            if (line == kEquals)
                break;  // the stop banner
            logtest::FullLine f;
            ASSERT_TRUE(logtest::parseFullLine(line, &f)) << c.value << ": " << line;
            // Ties the label to the level that was traced: the text "L5" loses its first
            // character, 5 is looked up, and the line must carry the label of level 5, "-warn".
            EXPECT_EQ(f.label, ALogger::getLevelLabel(std::stoi(f.text.substr(1)))) << line;
            labels += (labels.empty() ? "" : ",") + f.label;
        }
        EXPECT_EQ(labels, c.labels) << c.value;
    }
}

TEST_F(LogFile, FullLineCarriesNumberThreadDateTimeLabelAndText) {
    // The clock is read on both sides of the trace, so the date check still holds when midnight
    // falls between the two readings.
    std::time_t before = std::time(nullptr);
    GRefPtr<ALogger> logger = make({{"log.level", "warn"}}, path);
    logger->trace(5, "x=%d,%s", 7, "text");
    std::time_t after = std::time(nullptr);

    const std::string bytes = getFile(path);
    // Without this guard a shorter file would make size() - 2 wrap round to a huge offset and
    // substr would throw.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    const Lines lines = crlfLines(bytes);
    // Three rows of the start banner and the traced line; the logger is still open, so no stop
    // banner follows.
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;

    logtest::FullLine banner, f;
    ASSERT_TRUE(logtest::parseFullLine(lines[1], &banner)) << lines[1];
    ASSERT_TRUE(logtest::parseFullLine(lines[3], &f)) << lines[3];
    // Line numbers run on from the banner's own line and wrap at five digits: after 99999 comes 0.
    EXPECT_EQ(f.number, (banner.number + 1) % 100000);
    char tid[32];
    // At least six upper-case hexadecimal digits, padded with zeros: a thread id of 0x1A2B is
    // expected as "001A2B".
    std::snprintf(tid, sizeof tid, "%06lX", static_cast<unsigned long>(basalt::base::getCurrentThreadId()));
    EXPECT_EQ(f.thread, tid);
    bool dateMatches = false;
    for (std::time_t t : {before, after}) {
        std::tm tm{};
        localtime_r(&t, &tm);
        // tm_mon counts from 0 and tm_year from 1900, while the line holds a month from 1 and a
        // two-digit year: a tm_year of 126 is compared as 26.
        dateMatches = dateMatches || (f.day == tm.tm_mday && f.month == tm.tm_mon + 1 && f.year == tm.tm_year % 100);
    }
    EXPECT_TRUE(dateMatches) << lines[3];
    EXPECT_LT(f.hour, 24);
    EXPECT_LT(f.minute, 60);
    // Allows 60, which a leap second can give.
    EXPECT_LT(f.second, 61);
    EXPECT_EQ(f.label, "-warn");
    EXPECT_EQ(f.text, "x=7,text");
}

// Only the exact value "brief" shortens the line. Another case or an unknown word falls back to
// the full layout rather than switching the log off, unlike the level key.
TEST_F(LogFile, FormKeySelectsBriefOrFullLines) {
    const struct {
        const char* value;
        bool brief;
    } cases[] = {{"brief", true}, {"full", false}, {"Brief", false}, {"short", false}};
    for (const auto& c : cases) {
        const std::string file = dir.at(std::string("form_") + c.value + ".log");
        GRefPtr<ALogger> logger = make({{"log.form", c.value}}, file);
        logger->trace(3, "text");
        const Lines lines = body(file);
        // The logger is still alive here, so the body is the traced line alone.
        ASSERT_EQ(lines.size(), 1u) << c.value;
        logtest::FullLine f;
        std::string label, text;
        if (c.brief) {
            ASSERT_TRUE(logtest::parseBriefLine(lines[0], &label, &text)) << lines[0];
            EXPECT_EQ(label + "," + text, "debug,text");
        } else {
            ASSERT_TRUE(logtest::parseFullLine(lines[0], &f)) << lines[0];
            EXPECT_EQ(f.label + "," + f.text, "debug,text");
        }
    }
}

// Counts rows to show that the banners come once per run and not once per initialisation: 3 for
// the start plus 1 line make 4 while the logger is open, and 3 more at its release make 7.
TEST_F(LogFile, RunIsFramedByOneStartAndOneStopBanner) {
    // Must come before the version is set below, so that the store it puts back is the one without
    // this change.
    pvtest::PropertiesKept kept;
    basalt::utils::prop::getGlobalProperties()->setProperty("basalt.app.version", "2.0.1");
    {
        GRefPtr<ALogger> logger = make({}, path);
        // A second initialisation reads the keys again; the banner stays single.
        logger->initInstance(store({{"log.level", "info"}}));
        // The second store raised the threshold to "info", which is level 4, so this line at level
        // 3 is dropped and the next one is kept.
        logger->trace(3, "dropped");
        logger->trace(4, "kept");
        const Lines lines = crlfLines(getFile(path));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], kEquals);
        logtest::FullLine start;
        ASSERT_TRUE(logtest::parseFullLine(lines[1], &start)) << lines[1];
        EXPECT_EQ(start.label + "," + start.text, "--all,=Start:/2.0.1/");
        EXPECT_EQ(lines[2], kDashes);
        EXPECT_EQ(logtest::textOf(lines[3]), "kept");
    }
    // The last reference is gone: the stop banner closes the run.
    const Lines lines = crlfLines(getFile(path));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4], kEquals);
    logtest::FullLine stop;
    ASSERT_TRUE(logtest::parseFullLine(lines[5], &stop)) << lines[5];
    // The stop banner leaves the place between the slashes empty, where the start banner names the
    // version.
    EXPECT_EQ(stop.label + "," + stop.text, "--all,=Stop://");
    EXPECT_EQ(lines[6], kDashes);
}

// The process-wide store without "basalt.app.version" (only an absent key
// gives the default) while the test runs; put back as it was after it.
class LogFileWithoutVersion : public LogFile {
protected:
    // Copies the keys to keep into a side store, then empties the global one and fills it again,
    // so the walk with getNextKey never runs over a store that is being changed. Passing true
    // starts the walk, false goes on from the last key, and an empty key ends it.
    void SetUp() override {
        AProperties* global = basalt::utils::prop::getGlobalProperties();
        GRefPtr<AProperties> rest = basalt::utils::prop::createProperties();
        for (AProperties::String key = global->getNextKey(true); !key.empty(); key = global->getNextKey(false)) {
            if (key != "basalt.app.version")
                rest->setProperty(key, global->getProperty(key));
        }
        global->clear();
        global->copyFrom(rest.get());
    }
    // As a member it is built before SetUp runs and so sees the store with the version still in
    // it; it is destroyed after the test body has ended.
    pvtest::PropertiesKept kept;
};

TEST_F(LogFileWithoutVersion, StartBannerWithoutVersionNamesTheDefault) {
    // Checks the precondition: the fallback value comes back only when the key is absent, so a
    // version that was still set would end the test here.
    ASSERT_EQ(basalt::utils::prop::getGlobalProperties()->getProperty("basalt.app.version", "<absent>"), "<absent>");
    {
        GRefPtr<ALogger> logger = make({}, path);
    }
    // Searching for the comma before the label and the CR LF after the text pins the whole end of
    // the line, not just the version.
    EXPECT_NE(getFile(path).find(",--all,=Start:/App.Ver.NotDef/\r\n"), std::string::npos);
}

// The limit has a floor of 3000 and a ceiling of INT32_MAX. So 100 and 2999 are raised to 3000,
// 50000 is taken as it is, text that is no number ends at the floor, and 99999999999 is clamped
// rather than wrapped.
TEST_F(LogFile, MaximumLengthFollowsTheLengthKey) {
    const struct {
        const char* value;
        int32_t expected;
    } cases[] = {{"100", 3000}, {"2999", 3000}, {"3000", 3000}, {"50000", 50000}, {"abc", 3000},
                 {"99999999999", INT32_MAX}};
    for (const auto& c : cases) {
        GRefPtr<GLoggerImplFlDaily> impl(new GLoggerImplFlDaily(dir.at("len.log").c_str(), 1));
        EXPECT_EQ(impl->getMaxLength(), GLoggerImplFlDaily::DEFAULT_MAX_LENGTH);
        ASSERT_TRUE(impl->initInstance(store({{"log.file.length", c.value}})));
        EXPECT_EQ(impl->getMaxLength(), c.expected) << c.value;
    }
    GRefPtr<GLoggerImplFlDaily> impl(new GLoggerImplFlDaily(dir.at("len.log").c_str(), 1));
    // A store without the key gives 1000000000, not the floor that a bad value gets.
    ASSERT_TRUE(impl->initInstance(store({})));
    EXPECT_EQ(impl->getMaxLength(), 1000000000);
}

// Pins the edge of the limit: the key's 100 is raised to 3000, a file of exactly 3000 bytes still
// takes the next line, and one of 3001 is renamed first. The rename replaces an earlier file of
// the same name.
TEST_F(LogFile, FileOverTheLimitMovesAsideBeforeTheNextLine) {
    // Closed after every line, so the test can set the file's size between lines.
    const struct {
        size_t size;
        bool rolled;
    } cases[] = {{3000, false}, {3001, true}};
    for (const auto& c : cases) {
        const std::string file = dir.at("roll" + std::to_string(c.size) + ".log");
        const std::string prev = dir.at("roll" + std::to_string(c.size) + ".1");
        GRefPtr<ALogger> logger = make({{"log.file.length", "100"}, {"log.mode", "each"}}, file);
        putFile(prev, "older file");
        // Two characters fewer than the wanted size, as the CR LF makes up the rest: 2999 + 2
        // gives 3001 bytes.
        const std::string filler = std::string(c.size - 2, 'x') + "\r\n";
        // Overwrites the start banner that the logger has already written, so the size is exactly
        // the one in the table.
        putFile(file, filler);
        logger->trace(3, "next");
        if (c.rolled) {
            EXPECT_EQ(getFile(prev), filler);
            const Lines lines = crlfLines(getFile(file));
            // One line only: a rollover in the middle of a run does not repeat the start banner in
            // the new file.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(logtest::textOf(lines[0]), "next");
        } else {
            EXPECT_EQ(getFile(prev), "older file");
            EXPECT_EQ(getFile(file).substr(0, c.size), filler);
            EXPECT_EQ(logtest::textOf(crlfLines(getFile(file).substr(c.size)).at(0)), "next");
        }
    }
}

// The size is checked before a line is written, not after. The line that takes the file past 3000
// bytes therefore stays in it, and only the following trace moves the file aside.
TEST_F(LogFile, OpenFileRollsOverWhenItGrowsPastTheLimit) {
    GRefPtr<ALogger> logger = make({{"log.file.length", "100"}}, path);
    const std::string prev = dir.at("Pay.1");
    std::string before;
    // The bound of 1000 ends the loop should the file never grow; the assertion after it then
    // fails instead of the test hanging.
    for (int i = 0; i < 1000 && getFile(path).size() <= 3000; ++i) {
        logger->trace(3, "line %04d ..........................................", i);
        before = getFile(path);
    }
    ASSERT_GT(before.size(), 3000u);
    // Already past the limit, yet not moved: nothing happens until the next line comes.
    EXPECT_FALSE(logtest::exists(prev));
    logger->trace(3, "first of the new file");
    EXPECT_EQ(getFile(prev), before);
    const Lines lines = crlfLines(getFile(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(logtest::textOf(lines[0]), "first of the new file");
}

TEST_F(LogFile, OpenFileShrunkFromOutsideIsNotRolledOver) {
    GRefPtr<ALogger> logger = make({{"log.file.length", "100"}}, path);
    int i = 0;
    // Stops less than one line beyond 2000 bytes, so the limit of 3000 is not yet reached when the
    // file is cut.
    for (; i < 1000 && getFile(path).size() <= 2000; ++i)
        logger->trace(3, "line %04d ..........................................", i);
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    // What this back end wrote passes the limit; the file itself does not.
    const int more = 30;
    for (int k = 0; k < more; ++k)
        logger->trace(3, "after %02d ..........................................", k);
    EXPECT_FALSE(logtest::exists(dir.at("Pay.1")));
    const Lines lines = crlfLines(getFile(path));
    // All of the later lines are in the file under its own name, which would not hold if a
    // rollover had taken some of them away.
    ASSERT_EQ(lines.size(), static_cast<size_t>(more));
    EXPECT_EQ(logtest::textOf(lines.back()).substr(0, 8), "after 29");
}

// What another writer adds to the open file is seen: the name is looked at
// (and the file measured) after at most 64 KiB this back end writes, so it
// is moved aside within that.
TEST_F(LogFile, OpenFileGrownByAnotherWriterRollsOver) {
    GRefPtr<ALogger> logger = make({{"log.file.length", "200000"}}, path);
    logger->trace(3, "first");
    // These 250002 bytes pass the limit of 200000 at once, but they do not go through this logger,
    // whose own count stays small.
    ASSERT_TRUE(pv::appendWholeToFile(path, std::string(250000, 'o') + "\r\n").written);
    const std::string text(100, 'l');
    size_t written = 0;
    // Writes until the rollover shows, with twice the looking interval as a bound so that a logger
    // that never looks ends the loop too.
    while (!logtest::exists(dir.at("Pay.1")) && written < 2 * basalt::logger::LogFileWriter::LOOK_EVERY_BYTES) {
        logger->trace(3, "%s", text.c_str());
        // The 42 allows for what a line carries besides its 100 characters of text. At 142 a line,
        // 65536 bytes are reached after about 462 lines.
        written += text.size() + 42;
    }
    EXPECT_TRUE(logtest::exists(dir.at("Pay.1")));
    // The extra 1000 covers the last line and the difference between the estimated and the real
    // length of a line.
    EXPECT_LE(written, static_cast<size_t>(basalt::logger::LogFileWriter::LOOK_EVERY_BYTES) + 1000);
    // The loop ends with the trace that moved the file aside, so the new file holds hardly more
    // than that line.
    EXPECT_LT(getFile(path).size(), 3000u);
}

// Where the roll-overs' turn cannot be had (what stands at its lock file is
// no lock file), the file is not moved aside: it grows past its limit, which
// is said once on the standard error. Once the turn can be had again, the
// file rolls over.
TEST_F(LogFile, FileWithoutATurnGrowsPastItsLimitAndSaysSoOnce) {
    // The lock's name is derived from the log's path, so the test can block exactly the lock that
    // this file's rollovers use.
    const std::string turn = basalt::logger::LogFileWriter::turnNameOf(path);
    ASSERT_FALSE(turn.empty());
    const std::string lockFile = pv::namedMutexPath(turn.c_str());
    ::mkdir(pv::namedMutexDir().c_str(), 0700);
    // An earlier directory of the same inode left its lock file there.
    ::unlink(lockFile.c_str());
    // A directory stands where the lock file belongs, and the entry put into it next keeps a plain
    // rmdir from clearing it away until the test does so itself.
    ASSERT_EQ(::mkdir(lockFile.c_str(), 0700), 0);
    putFile(lockFile + "/kept", "");
    const std::string rolled = dir.at("Pay.1");
    // Capturing starts before the logger is made, so that a message from its initialisation would
    // be counted too.
    testing::internal::CaptureStderr();
    GRefPtr<ALogger> logger = make({{"log.file.length", "100"}}, path);
    for (int i = 0; i < 200; ++i)
        logger->trace(3, "line %04d ..........................................", i);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(logtest::exists(rolled));
    // The 200 lines take the file past twice its limit of 3000, so it was over the limit for many
    // lines without being moved.
    EXPECT_GT(getFile(path).size(), 6000u);
    // The reason in the brackets is left open: the message is compared only up to the bracket and
    // from its closing one on.
    const std::string head = "basalt: log file " + path + " not rolled over: no turn can be had (";
    const std::string tail = "); it grows past its limit\n";
    EXPECT_EQ(said.substr(0, head.size()), head) << said;
    EXPECT_EQ(said.size() > tail.size() ? said.substr(said.size() - tail.size()) : said, tail);
    // A single line feed shows that the message came once, although a large part of the 200 lines
    // was written over the limit.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);

    ::unlink((lockFile + "/kept").c_str());
    ASSERT_EQ(::rmdir(lockFile.c_str()), 0);
    // The rollover need not come with the very next line, so lines go on until it does; the
    // deadline ends the loop if it never comes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!logtest::exists(rolled) && std::chrono::steady_clock::now() < until) {
        logger->trace(3, "after the turn came back");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(logtest::exists(rolled));
    EXPECT_LT(getFile(path).size(), 3000u);
}

// Both back ends replace an ending with ".1" but cut at different dots. The daily one drops only
// the last ending, so "a.b.log" becomes "a.b.1", while the console one cuts at the first dot of
// the file name and gives "a.1". Dots in a directory name do not count, and a name without an
// ending just gets ".1" added.
TEST_F(LogFile, NextNamesOfBothBackEnds) {
    // The back ends end with a stop line in their file: the relative name
    // lands in the test's directory.
    pvtest::CwdGuard cwd{dir.path};
    const struct {
        const char* name;
        const char* daily;
        const char* console;
    } cases[] = {
        {"/logs/pay.log", "/logs/pay.1", "/logs/pay.1"},
        {"/my.dir/pay.log", "/my.dir/pay.1", "/my.dir/pay.1"},
        {"/logs/a.b.log", "/logs/a.b.1", "/logs/a.1"},
        {"/my.dir/pay", "/my.dir/pay.1", "/my.dir/pay.1"},
        {"pay", "pay.1", "pay.1"},
    };
    for (const auto& c : cases) {
        GRefPtr<GLoggerImplFlDaily> daily(new GLoggerImplFlDaily(c.name, 1));
        GRefPtr<GLoggerImplCons> console(new GLoggerImplCons(c.name));
        EXPECT_EQ(daily->getNextLogFlName(), c.daily) << c.name;
        EXPECT_EQ(console->getNextLogFlName(), c.console) << c.name;
    }
}

TEST_F(LogFile, OtherModeClosesTheFileAfterEachLine) {
    GRefPtr<ALogger> logger = make({{"log.mode", "dscr"}, {"log.name.mode", "mmdd"}}, path);
    logger->trace(3, "one");
    // Removing the name tells the two modes apart: a logger that still held the old descriptor
    // would write "two" into the unlinked file, and nothing would stand at the path.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    logger->trace(3, "two");
    const Lines lines = crlfLines(getFile(path));
    // The file was made anew for this line and gets no second start banner.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(logtest::textOf(lines[0]), "two");

    GRefPtr<GLoggerImplFlDaily> impl(new GLoggerImplFlDaily(dir.at("m.log").c_str(), 1));
    ASSERT_TRUE(impl->initInstance(store({{"log.mode", "dscr"}, {"log.name.mode", "mmdd"}})));
    EXPECT_EQ(impl->getMode(), GLoggerImplFlDaily::MODE_MMDD);
    // Initialising again with an empty store goes back to the default mode; nothing of the earlier
    // keys stays in force.
    ASSERT_TRUE(impl->initInstance(store({})));
    EXPECT_EQ(impl->getMode(), GLoggerImplFlDaily::MODE_KEEP_OPEN);
}

// A line that cannot be written is dropped, not stored for later, and so is the start banner: once
// the directory exists, "written" is the only line in the file. The logger does try to open the
// file again for later lines.
TEST_F(LogFile, UnopenableFileLosesTheLineAndTriesAgain) {
    const std::string sub = dir.at("later");
    const std::string file = sub + "/pay.log";
    GRefPtr<ALogger> logger = make({}, file);
    logger->trace(6, "lost");
    EXPECT_FALSE(logtest::exists(file));
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    logger->trace(6, "written");
    const Lines lines = crlfLines(getFile(file));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(logtest::textOf(lines[0]), "written");
}

// What stands at the name and is no file the log may use switches the log
// off as before, and is told once on the standard error: the file and why.
// Nothing of it is touched. So is a name where no file can be made.
TEST_F(LogFile, RefusedFileIsToldOnceOnStandardError) {
    // The symbolic link below points here. Its content is compared at the end to show that nothing
    // was written through the link.
    const std::string target = dir.at("target");
    putFile(target, "kept");
    struct Case {
        std::string file;
        const char* why;
        bool needsRoot;
    };
    const Case cases[] = {
        {dir.at("fifo.log"), "not a regular file", false},
        {dir.at("dir.log"), "a directory", false},
        {dir.at("link.log"), "a symbolic link", false},
        {dir.at("theirs.log"), "another user's file", true},
        {dir.at("missing/pay.log"), "not creatable (No such file or directory)", false},
        {"/dev/null/pay.log", "not creatable (Not a directory)", false},
        {"/proc/pay.log", "not creatable (No such file or directory)", false},
        {"/proc", "a directory", false},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;  // another user's file needs root to make
        SCOPED_TRACE(c.file);
        const std::string& file = c.file;
        // Makes what each name needs; the remaining cases get nothing, because their point is that
        // no file can be made there or, for "/proc", that a directory is already present. A plain
        // blocking open of the FIFO for writing would hang, since it has no reader.
        if (file == dir.at("fifo.log"))
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else if (file == dir.at("dir.log"))
            ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
        else if (file == dir.at("link.log"))
            ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
        else if (file == dir.at("theirs.log")) {
            putFile(file, "theirs");
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
        // Zeroed, like its counterpart below, so that for a name where nothing stands the
        // comparisons of mode, owner and size hold as 0 against 0. lstat looks at the link itself
        // and not at its target.
        struct stat was {};
        const bool stands = ::lstat(file.c_str(), &was) == 0;
        // Each mode gets a new logger and so its own message. Three lines and the release of the
        // logger must not repeat it, also in the mode that closes the file after every line.
        for (const char* mode : {"nodscr", "dscr"}) {
            testing::internal::CaptureStderr();
            {
                GRefPtr<ALogger> logger = make({{"log.mode", mode}}, file);
                for (int i = 0; i < 3; ++i)
                    logger->trace(6, "line %d", i);
            }
            // Read after the block has released the logger, so anything said while the last lines
            // are attempted is part of the comparison.
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "basalt: log file " + file + " not used: it is " + c.why + "\n")
                << mode;
        }
        struct stat is {};
        // A name that was free must still be free: refusing a file must not leave a new one
        // behind.
        ASSERT_EQ(::lstat(file.c_str(), &is) == 0, stands);
        EXPECT_EQ(is.st_mode, was.st_mode);
        EXPECT_EQ(is.st_uid, was.st_uid);
        EXPECT_EQ(is.st_size, was.st_size);
    }
    EXPECT_EQ(getFile(target), "kept");
}

// A writer that is not root: another user's file that the system refuses to
// open (mode 0600) is told as another user's file, and a name in a directory
// it may not write as one where no file can be made, once each.
TEST_F(LogFile, RefusalsOfTheSystemAreTold) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's file and a writer of a third user need root to make";
    // Others may enter and read the directory but not write in it, so the third user reaches both
    // names and still cannot create the new one.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    const std::string theirs = dir.at("theirs.log");
    putFile(theirs, "theirs");
    ASSERT_EQ(::chmod(theirs.c_str(), 0600), 0);
    const struct {
        std::string file;
        const char* why;
    } cases[] = {
        {theirs, "another user's file"},
        {dir.at("new.log"), "not creatable (Permission denied)"},
    };
    // The writer runs from a copy in the test's own directory: the build
    // tree may lie where the third user cannot reach (a checkout in root's
    // home, mode 0700).
    const std::string helper = dir.at("logger_file_writer_helper");
    // With an error code the copy reports a failure through the assertion below, with its message,
    // instead of throwing.
    std::error_code copied;
    std::filesystem::copy_file(std::string(PV_TEST_BIN_DIR) + "/logger_file_writer_helper", helper, copied);
    ASSERT_FALSE(copied) << copied.message();
    ASSERT_EQ(::chmod(helper.c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        int err[2];
        // Close-on-exec closes both pipe ends when the helper starts. The copy that dup2 puts on
        // descriptor 2 does not carry the flag, so the helper's standard error still leads into
        // the pipe.
        ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Two lines and the last one, as nobody.
            const int in = ::open("/dev/zero", O_RDONLY);
            const int out = ::open("/dev/null", O_WRONLY);
            // Each step before the helper runs has its own exit status, 20, 21 or 22, so a failure
            // names its place. _exit leaves without running the exit handlers the child inherited
            // from the test process.
            if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err[1], 2) < 0)
                ::_exit(20);
            // The group has to change first: once the user id is no longer root's, setgid to
            // another group would be refused.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(21);
            ::execl(helper.c_str(), helper.c_str(), c.file.c_str(), "0", "2", "3000", "nodscr",
                    static_cast<char*>(nullptr));
            ::_exit(22);
        }
        ::close(err[1]);
        std::string said;
        char buffer[256];
        // Reading ends when no write end is left open, which is why the parent has closed its own
        // just before. Emptying the pipe before waitpid also keeps a child with much to say from
        // blocking on a full pipe while the parent waits for it.
        for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<size_t>(n));
        ::close(err[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(said, "basalt: log file " + c.file + " not used: it is " + c.why + "\n");
    }
    EXPECT_EQ(getFile(theirs), "theirs");
    EXPECT_FALSE(logtest::exists(dir.at("new.log")));
}

// Two things make initInstance fail here: an empty file name, even with a store, and a null store,
// even with a name. After the second the back end still writes, from level 1 on, and its start
// banner stays pending, so the file holds the one line alone.
TEST_F(LogFile, BackEndWithoutSettingsWritesEveryLevelAndNoBanner) {
    GRefPtr<GLoggerImplFlDaily> unnamed(new GLoggerImplFlDaily("", 1));
    EXPECT_FALSE(unnamed->initInstance(store({})));
    GRefPtr<GLoggerImplFlDaily> impl(new GLoggerImplFlDaily(path.c_str(), 1));
    EXPECT_FALSE(impl->initInstance(GRefPtr<AProperties>()));
    EXPECT_TRUE(impl->isBannerPending());
    impl->write(1, "level one");
    const Lines lines = crlfLines(getFile(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(logtest::labelOf(lines[0]), "--all");
    EXPECT_EQ(logtest::textOf(lines[0]), "level one");
}

// 300004 characters must come out as one line; the end mark would be missing if the text were cut
// at some buffer's size.
TEST_F(LogFile, LongTextIsWrittenWhole) {
    GRefPtr<GLoggerImplFlDaily> impl(new GLoggerImplFlDaily(path.c_str(), 1));
    const std::string text(300000, 'a');
    impl->write(3, (text + "|end").c_str());
    const Lines lines = crlfLines(getFile(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(logtest::textOf(lines[0]), text + "|end");
}

TEST_F(LogFile, TenMegabytesOfLinesAreKeptWhole) {
    GRefPtr<GLoggerImplFlDaily> impl(new GLoggerImplFlDaily(path.c_str(), 1));
    // About 10 MB, each line of 100 KB.
    const std::string text(100000, 'm');
    // The index in front of each text makes a lost or swapped line show. All 100 lines are looked
    // for in the one file, so no rollover may happen on the way.
    for (int i = 0; i < 100; ++i)
        impl->write(3, (std::to_string(i) + ":" + text).c_str());
    const Lines lines = crlfLines(getFile(path));
    ASSERT_EQ(lines.size(), 100u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(logtest::textOf(lines[i]), std::to_string(i) + ":" + text) << i;
}

// A line is in the file as soon as the call that logged it returns, inside
// a function scope as outside, in both modes, while the logger stays open.
TEST_F(LogFile, LineIsInTheFileWhenItsTraceReturns) {
    for (const char* mode : {"nodscr", "dscr"}) {
        const std::string file = dir.at(std::string("now_") + mode + ".log");
        GRefPtr<ALogger> logger = make({{"log.mode", mode}}, file);
        // The helper uses the logger's plain pointer. It is declared after the logger and
        // therefore destroyed before it.
        basalt::logger::LogHelper outer(logger.get(), "outer", true, true);
        {
            // Built with both flags false, this scope adds no lines of its own, whereas the outer
            // one writes "Enter!". That gives the 3 lines counted below: "Enter!", the scoped line
            // and the one outside.
            basalt::logger::LogHelper inner(logger.get(), "inner", false, false);
            inner.trace(3, "in a scope");
            const Lines now = body(file);
            ASSERT_FALSE(now.empty()) << mode;
            EXPECT_EQ(logtest::textOf(now.back()), "[inner]:in a scope") << mode;
        }
        logger->trace(3, "outside");
        const Lines lines = body(file);
        ASSERT_EQ(lines.size(), 3u) << mode;
        EXPECT_EQ(logtest::textOf(lines[0]), "[outer]:Enter!");
        EXPECT_EQ(logtest::textOf(lines[2]), "outside");
    }
}

// A writer killed right after its lines (no exit handler runs) leaves every
// one of them in the file, whole.
TEST_F(LogFile, WriterKilledRightAfterItsLinesLosesNone) {
    const int kLines = 5000;
    // The logger is made in the child only, so the parent holds no reference to it and writes
    // nothing to the file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        GRefPtr<ALogger> logger = make({}, path);
        basalt::logger::LogHelper scope(logger.get(), "dies", false, false);
        for (int i = 0; i < kLines; ++i)
            scope.trace(3, "line %d .........................", i);
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // SIGKILL cannot be caught, so neither a destructor nor a final flush runs in the child. What
    // is in the file was put there by the trace calls themselves.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    // The log file is made for its owner alone; the mask takes the file type off the mode.
    EXPECT_EQ(pvtest::modeOf(path) & 0777u, 0600u);
    const Lines lines = body(path);
    // No stop banner is added to the count, since the logger was never released.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(logtest::textOf(lines[i]), "[dies]:line " + std::to_string(i) + " .........................") << i;
}

// The objects of /dev/shm that this process holds (mapped or open), each
// once, the files of named locks left out: exactly what this process made
// or opened there, whatever other programs make beside it.
std::set<std::string> heldShmObjects() {
    const std::string shm = "/dev/shm";
    // Called with a null name it gives the leading part that the lock files' paths share, which is
    // used to leave them out.
    const std::string lockPrefix = pv::namedMutexPath(nullptr);
    std::set<std::string> out;
    // Linux adds " (deleted)" to the name of an unlinked file that is still held. Cutting it off
    // gives "/dev/shm/x" in both states, so one object is not taken for two, and the set merges a
    // mapping with an open descriptor of the same object.
    auto keep = [&](std::string path) {
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        if (path.compare(0, shm.size() + 1, shm + "/") == 0 && path.compare(0, lockPrefix.size(), lockPrefix) != 0)
            out.insert(path);
    };
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // In a row of the maps file the path comes last, after the first blank followed by a
        // slash; rows without one are anonymous or special mappings and are passed over.
        const size_t at = line.find(" /");
        if (at != std::string::npos)
            keep(line.substr(at + 1));
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        // A descriptor can be gone by the time its link is read, as with one opened for the walk
        // itself; such an entry is skipped instead of failing the test.
        std::error_code linkError;
        const std::filesystem::path target = std::filesystem::read_symlink(e.path(), linkError);
        if (!linkError)
            keep(target.string());
    }
    return out;
}

TEST_F(LogFile, NothingOfTheLogGoesToSharedMemory) {
    const std::set<std::string> before = heldShmObjects();
    {
        GRefPtr<ALogger> logger = make({}, path);
        basalt::logger::LogHelper scope(logger.get(), "request", true, true);
        scope.trace(4, "a line");
        scope.traceEachLine(4, "receipt line 1\nreceipt line 2\n");
        // Checked while the logger and the scope are both alive, as an object used only in between
        // would no longer show after the block.
        EXPECT_EQ(heldShmObjects(), before);
    }
    EXPECT_EQ(heldShmObjects(), before);
    // The scope's two own lines, "a line", the two receipt lines and the three rows of the stop
    // banner make 8.
    EXPECT_EQ(body(path).size(), 8u);
}

// Every line the daily file gets passes the card-data mask, whatever wrote
// it and at what level; texts without card data arrive as they were given.
TEST_F(LogFile, EveryLineReachesTheFileWithItsCardDataMasked) {
    const struct {
        const char* text;
        // Card numbers keep their first six and last four digits, so 4000001234567899 becomes
        // 400000******7899, with one star for each hidden character; named secrets are starred
        // throughout. The id 4000001234567890 stays as it is: its Luhn sum is 51, whereas the
        // number ending in 899 gives 60, a multiple of 10. In the texts, the literal is split
        // before "CVV2" because the C would otherwise be read as part of the \x1b escape.
        const char* written;
    } cases[] = {
        {"AProtObj::sendToSubjNewState,nLevel=10,sText=CARD 4000001234567899",
         "AProtObj::sendToSubjNewState,nLevel=10,sText=CARD 400000******7899"},
        {"4000001234567899 first", "400000******7899 first"},
        {"emv57=4000001234567899D29122010000073190468F", "emv57=400000******7899D********************F"},
        {"%B4000001234567899^NAME/TEST^29122010000073190468?", "%B400000******7899^*********^********************?"},
        {"t2=4000001234567899=29122010000073190468", "t2=400000******7899=********************"},
        {"rrn=123456789012 id=4000001234567890 at 20261215223029006",
         "rrn=123456789012 id=4000001234567890 at 20261215223029006"},
        // A pin pad's own texts with named secrets in them.
        {"STATUS\x1b" "PINBLOCK=04FD08DF6573A323\x1b" "CVV2=739\x1bOK", "STATUS\x1b" "PINBLOCK=****************\x1b" "CVV2=***\x1bOK"},
        {"sStaticRet:RC=00;PinBlock = 5AD5CCECE9494E5E;Track2=4000001234567899=2512101",
         "sStaticRet:RC=00;PinBlock = ****************;Track2=************************"},
    };
    // Both layouts are tried, to show that the choice of layout does not let a line past the mask.
    for (const char* form : {"full", "brief"}) {
        const std::string file = dir.at(std::string("mask_") + form + ".log");
        {
            GRefPtr<ALogger> logger = make({{"log.level", "debug"}, {"log.form", form}}, file);
            // The text goes in as an argument and not as the format, so the percent sign of a "%B"
            // track is not taken for a conversion.
            for (const auto& c : cases)
                logger->trace(3, "%s", c.text);
            basalt::logger::LogHelper scope(logger.get(), "s", false, false);
            scope.traceEachLine(4, "SLIP\nCARD 4000001234567899\n");
            logger->traceLines(3, "a\n%s", "4000001234567899D2912201000F");
            logger->dump("RX:", "4000001234567899", 16, 0);
        }
        Lines texts;
        for (const std::string& line : body(file)) {
            std::string label, text;
            if (std::string(form) == "brief" && logtest::parseBriefLine(line, &label, &text))
                texts.push_back(text);
            else if (std::string(form) == "full")
                texts.push_back(logtest::textOf(line));
        }
        // The five extra lines are two from traceEachLine, two from traceLines and one dump row.
        // More may follow from the stop banner, so the count is only a lower bound.
        ASSERT_GE(texts.size(), std::size(cases) + 5) << form;
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(texts[i], cases[i].written) << form;
        // Index of the first line after the table: k is "SLIP", k + 1 the card line, k + 2 "a", k
        // + 3 the track and k + 4 the dump. In the dump, 34 and five times 30 are "400000", 2A is
        // a star, and 37,38,39,39 are "7899".
        const size_t k = std::size(cases);
        EXPECT_EQ(texts[k + 1], "[s]:CARD 400000******7899") << form;
        EXPECT_EQ(texts[k + 3], "400000******7899D**********F") << form;
        // A dump row: both columns drawn from the masked bytes.
        EXPECT_EQ(texts[k + 4], "RX:34,30,30,30,30,30,2A,2A,2A,2A,2A,2A,37,38,39,39," + std::string(3, ' ') +
                                    " : 400000******7899")
            << form;
        // Searches the raw bytes as well, so a secret in a row that the parsing above passed over
        // would still be found.
        const std::string bytes = getFile(file);
        EXPECT_EQ(bytes.find("4000001234567899"), std::string::npos) << form;
        EXPECT_EQ(bytes.find("0000073190468"), std::string::npos) << form;
        for (const char* secret : {"04FD08DF6573A323", "5AD5CCECE9494E5E", "CVV2=739", "2512101"})
            EXPECT_EQ(bytes.find(secret), std::string::npos) << form << " " << secret;
        // The short secrets in what each line carries after its stamp (a
        // stamp's milliseconds may read "739"); a line of another layout
        // is searched whole.
        for (const std::string& line : body(file)) {
            std::string label, text = line;
            if (std::string(form) == "full" && !logtest::textOf(line).empty())
                text = logtest::textOf(line);
            else if (std::string(form) == "brief")
                logtest::parseBriefLine(line, &label, &text);
            for (const char* secret : {"739", "2512101"})
                EXPECT_EQ(text.find(secret), std::string::npos) << form << " " << secret << " in " << line;
        }
    }
}

// The console back end masks its lines (the layout write() hands to the
// console writer) as the file does.
TEST_F(LogFile, ConsoleBackEndMasksItsLines) {
    GRefPtr<GLoggerImplCons> impl(new GLoggerImplCons(dir.at("cons.log").c_str()));
    ASSERT_TRUE(impl->initInstance(store({{"log.append.cons", "on"}})));
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"sText=CARD 4000001234567899 rrn=123456789012", "sText=CARD 400000******7899 rrn=123456789012"},
        {"emv57=4000001234567899D29122010000073190468F", "emv57=400000******7899D********************F"},
        {"%B4000001234567899^NAME/TEST^2912201?", "%B400000******7899^*********^*******?"},
    };
    for (const auto& c : cases) {
        // formatLine returns the finished line, so the test can check it without catching what
        // goes to the console.
        const std::string line = impl->formatLine(3, c.text);
        const size_t at = line.find(",debug,");
        ASSERT_NE(at, std::string::npos) << line;
        // Skips the 7 characters of ",debug," to get to the text; level 3 carries the label
        // "debug".
        EXPECT_EQ(line.substr(at + 7), c.written);
    }
}

// Two back ends on one file both append to it: each line is in the file
// when it is written.
TEST_F(LogFile, SecondWriterOfOneFileAppends) {
    {
        GRefPtr<GLoggerImplFlDaily> first(new GLoggerImplFlDaily(path.c_str(), 1));
        GRefPtr<GLoggerImplFlDaily> second(new GLoggerImplFlDaily(path.c_str(), 1));
        first->write(3, "first 1");
        second->write(3, "second 1");
        first->write(3, "first 2");
        second->write(3, "second 2");
        EXPECT_NE(getFile(path).find("first 2"), std::string::npos);
    }
    std::vector<std::string> texts;
    // Leaves out the rows of equals signs and dashes. The stop lines stay, because they begin with
    // their number.
    for (const std::string& line : crlfLines(pvtest::getFile(path)))
        if (!line.empty() && line[0] != '=' && line[0] != '-')
            texts.push_back(logtest::textOf(line));
    // Only the set of lines is compared, not their order. The stop texts come first after sorting,
    // as '=' is below the letters in ASCII.
    std::sort(texts.begin(), texts.end());
    const std::vector<std::string> expected = {"=Stop://", "=Stop://", "first 1", "first 2", "second 1", "second 2"};
    EXPECT_EQ(texts, expected);
}

// A line that a full disk cut is ended before the next writer's first line,
// never cut: every byte of the file stays, and each later line is whole.
TEST_F(LogFile, TornLastLineIsEndedBeforeTheFirstLine) {
    // Has no line end, like a line whose writing broke off in the middle.
    const std::string torn = "000160,00====";
    pvtest::putFile(path, "whole line\r\n" + torn);
    {
        GRefPtr<GLoggerImplFlDaily> writer(new GLoggerImplFlDaily(path.c_str(), 1));
        writer->write(3, "next line");
    }
    const std::string text = pvtest::getFile(path);
    // rfind with position 0 can only match at the very start, so this asks whether the file still
    // begins with the old bytes followed by the added CR LF.
    ASSERT_EQ(text.rfind("whole line\r\n" + torn + "\r\n", 0), 0u) << text;
    const Lines lines = crlfLines(text);
    ASSERT_GE(lines.size(), 3u);
    bool found = false;
    for (size_t i = 2; i < lines.size(); ++i)
        found = found || (lines[i].find("next line") != std::string::npos && lines[i].find(torn) == std::string::npos);
    EXPECT_TRUE(found) << text;
}

TEST_F(LogFile, ConsoleBackEndCreatesAndRollsItsFileButLeavesItEmpty) {
    const std::string file = dir.at("con.a.log");
    const std::string rolled = dir.at("con.1");
    {
        // Kind 2 opens and rolls over a file like the other kind, but its lines do not go there.
        GRefPtr<ALogger> logger = make({{"log.file.length", "100"}}, file, 2);
        logger->trace(6, "not written");
        EXPECT_TRUE(logtest::exists(file));
        EXPECT_EQ(getFile(file), "");
        // One byte over the floor of 3000 that the key's 100 is raised to, so the next trace moves
        // the file to "con.1".
        putFile(file, std::string(3001, 'x'));
        logger->trace(6, "rolls");
        EXPECT_EQ(getFile(rolled), std::string(3001, 'x'));
        EXPECT_EQ(getFile(file), "");
    }
    // Released by now, and still empty: the stop banner does not go into this file either.
    EXPECT_EQ(getFile(file), "");
    GRefPtr<GLoggerImplCons> impl(new GLoggerImplCons(""));
    // The back end was built with an empty name and takes it from "log.file.name". Without a level
    // key it ends up at level 1, the lowest.
    ASSERT_TRUE(impl->initInstance(store({{"log.file.name", file}, {"log.append.cons", "on"}})));
    EXPECT_EQ(impl->getName(), file);
    EXPECT_TRUE(impl->hasConsoleWriter());
    EXPECT_EQ(impl->getLevel(), 1);
    // Without a name it takes "basalt.log", in the working directory.
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The directory is changed for the whole process and set back below. The checks in between are
    // EXPECTs, which do not leave the test; a failing ASSERT would return and skip the way back.
    std::filesystem::current_path(dir.path);
    {
        GRefPtr<GLoggerImplCons> unnamed(new GLoggerImplCons(""));
        EXPECT_TRUE(unnamed->initInstance(store({})));
        EXPECT_EQ(unnamed->getName(), "basalt.log");
        // A null store is refused even though the same object was initialised successfully just
        // before.
        EXPECT_FALSE(unnamed->initInstance(GRefPtr<AProperties>()));
    }
    std::filesystem::current_path(cwd);
    EXPECT_EQ(getFile(dir.at("basalt.log")), "");
}

// Adds a round trip for the numbered listing: bytes go into one file, a logger lists that file
// into another, and the listed texts come back.
class NumberedListing : public LogFile {
protected:
    // The texts the listing of a file with these bytes writes.
    Lines listing(const std::string& bytes) {
        const std::string listed = dir.at("listed.txt");
        // Removed before each use, as one test calls this several times and lines left from an
        // earlier call would be mixed in.
        const std::string log = dir.at("listing.log");
        ::unlink(log.c_str());
        putFile(listed, bytes);
        {
            GRefPtr<ALogger> logger = make({}, log);
            logger->traceNumbered(listed.c_str());
        }
        Lines texts;
        for (const std::string& line : body(log)) {
            // Listed lines carry the label "debug", which sets them apart from the rows of the
            // stop banner that follows them once the logger is gone.
            if (logtest::labelOf(line) == "debug")
                texts.push_back(logtest::textOf(line));
        }
        return texts;
    }
};

TEST_F(NumberedListing, LinesAreNumberedFromZero) {
    // An empty line is listed with a substitute text and still takes a number. The last line
    // counts even without a line end, and an empty file gives no lines.
    EXPECT_EQ(listing("a\r\n\r\nb\r\n"), (Lines{"line(00)=[a]", "line(01)=[Empty Line!!!]", "line(02)=[b]"}));
    EXPECT_EQ(listing("last without end"), (Lines{"line(00)=[last without end]"}));
    EXPECT_EQ(listing(""), Lines{});
}

TEST_F(NumberedListing, BareLineFeedStaysInTheText) {
    const std::string log = dir.at("listing.log");
    // Called for the file it leaves behind, not for its result: the bare line feed ends a piece
    // but stays in its text, so the raw bytes are searched for it below.
    listing("c\nd\r\n");
    const std::string raw = getFile(log);
    EXPECT_NE(raw.find(",debug,line(00)=[c\n]\r\n"), std::string::npos);
    EXPECT_NE(raw.find(",debug,line(01)=[d]\r\n"), std::string::npos);
}

TEST_F(NumberedListing, LongLineArrivesInPieces) {
    const std::string longLine(1500, 'q');
    const Lines texts = listing(longLine + "\r\n");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "line(00)=[" + std::string(1023, 'q') + "]");
    EXPECT_EQ(texts[1], "line(01)=[" + std::string(477, 'q') + "]");
}

TEST_F(NumberedListing, MissingFileOrDirectoryWritesNothing) {
    GRefPtr<ALogger> logger = make({}, path);
    logger->traceNumbered(dir.at("missing.txt").c_str());
    logger->traceNumbered(dir.path.c_str());
    logger->traceNumbered(nullptr);
    // A missing file, a directory and a null name each leave the log as it was, without an error
    // line. The logger is still open, so the body is empty.
    EXPECT_EQ(body(path), Lines{});
}

TEST_F(NumberedListing, ListingTheLogItselfEnds) {
    GRefPtr<ALogger> logger = make({}, path);
    for (int i = 0; i < 5; ++i)
        logger->trace(3, "entry %d", i);
    const size_t before = crlfLines(getFile(path)).size();
    logger->traceNumbered(path.c_str());
    // Three banner rows and five entries make 8 lines, and listing them adds 8 more, for 16 in
    // all. The lines the listing itself appends are not listed again; otherwise it would keep
    // feeding on its own output.
    EXPECT_EQ(crlfLines(getFile(path)).size(), 2 * before);
}

} // namespace
