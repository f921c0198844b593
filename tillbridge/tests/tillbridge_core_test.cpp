// The bridge's pieces in process: version, argument folding, log roll-over
// and the asynchronous poll's time limit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/support/TempFiles.h"
#include "testing/vantor_standin/vantor_standin_ctl.h"
#include "tillbridge/PosTerminal.h"
#include "tillbridge/TillLog.h"
#include "tillbridge/TillbridgeVersion.h"

namespace {

using namespace tillbridge;

TEST(TillbridgeVersionTest, PackedPartsAndTexts) {
    TillbridgeVersion v;
    EXPECT_EQ(v.getVersion(), 67174402);
    EXPECT_EQ(v.getVersionPart(1), 4);
    EXPECT_EQ(v.getVersionPart(2), 1);
    EXPECT_EQ(v.getVersionPart(4), 2);
    // 0 and 5 lie just outside the valid range; without the range check they would shift by 32 and
    // by -8, both undefined.
    EXPECT_EQ(v.getVersionPart(0), 0);
    EXPECT_EQ(v.getVersionPart(5), 0);
    EXPECT_STREQ(v.getVersionText(), "4.1.0.2b");
    EXPECT_STREQ(v.getTitle(), "tillbridge ver.4.1.0.2b");
    EXPECT_STREQ(v.getDescription(), "tillbridge ver.4.1.0.2b");
}

TEST(TillbridgeArgTest, FoldsLatinAndCp1251CapitalsOnly) {
    EXPECT_EQ(tillbridgeLowerArg("-ASYNC"), "-async");
    // These bytes are not valid UTF-8, so they are expected to be folded as cp1251 just as they
    // stand: C0 and DF each gain 0x20.
    EXPECT_EQ(tillbridgeLowerArg("\xC0\xDF\xA8"), "\xE0\xFF\xA8");  // А, Я lower; Ё stays
    // UTF-8 "ПРИВЕТ" arrives as cp1251 and is lower-cased there.
    EXPECT_EQ(tillbridgeLowerArg("\xD0\x9F\xD0\xA0\xD0\x98"), "\xEF\xF0\xE8");
}

class LogTest : public ::testing::Test {
protected:
    // The log's name is relative, so the working directory decides where it lands. dir stays
    // declared before cwd, which is built from its path and destroyed first.
    pvtest::TempDir dir{"tillbridge_log"};
    pvtest::CwdGuard cwd{dir.path};
    // The limit is one static value for the whole process; left changed, it would reach the tests
    // that run after.
    void TearDown() override { setLogLimit(60000000); }
};

TEST_F(LogTest, RollsOverOnlyPastTheLimit) {
    setLogLimit(10);
    pvtest::putFile("tillbridge.log", std::string(10, 'x'));
    logLine(kLogFile, "a");
    EXPECT_FALSE(pvtest::exists("tillbridge.1"));  // exactly at the limit stays
    // 11 > 10 moves the file. The size is checked before the line is written, so "b" opens the new
    // log and the text "older" is lost.
    pvtest::putFile("tillbridge.log", std::string(11, 'x'));
    pvtest::putFile("tillbridge.1", "older");
    logLine(kLogFile, "b");
    EXPECT_EQ(pvtest::getFile("tillbridge.1"), std::string(11, 'x'));
    EXPECT_THAT(pvtest::getFile("tillbridge.log"), ::testing::EndsWith(">b\r\n"));
}

TEST_F(LogTest, ZeroLimitStartsAFileForEveryLine) {
    setLogLimit(0);
    // No log exists yet, so nothing moves here; the second call finds a file larger than 0 bytes
    // and moves it.
    logLine(kLogFile, "one");
    logLine(kLogFile, "two");
    EXPECT_THAT(pvtest::getFile("tillbridge.1"), ::testing::EndsWith(">one\r\n"));
    EXPECT_THAT(pvtest::getFile("tillbridge.log"), ::testing::EndsWith(">two\r\n"));
}

TEST_F(LogTest, LongMessagesAreCutAt511AndPercentSignsKept) {
    logLine(kLogFile, "%s", std::string(600, 'm').c_str());
    logLine(kLogFile, "%s", "100% %s");
    const std::string log = pvtest::getFile("tillbridge.log");
    const size_t gt = log.find('>');
    // The first ">" closes the time stamp and the first CR ends the line, so this is exactly the
    // first message. With its 21-character stamp and the terminator it takes 533 of the line
    // buffer's 600 bytes.
    EXPECT_EQ(log.substr(gt + 1, log.find('\r') - gt - 1), std::string(511, 'm'));
    EXPECT_THAT(log, ::testing::HasSubstr(">100% %s\r\n"));
}

// What the library hands out (answer, parameters, receipt) reaches the log
// with its card data masked, a number cut at 511 characters included.
TEST_F(LogTest, CardDataIsMaskedInTheLog) {
    logLine(kLogFile, "\n%s", "CARD 4000001234567899\r\nAPPROVED");
    logLine(kLogFile, "m_cPpResponce=%s", "&0 4000001234567899 3012");
    // Masking comes before the cut: 500 + 16 characters are cut to 511, which leaves 11 of the
    // masked number, six digits and five stars. Cutting first would leave the masking only a
    // fragment of the number to recognise.
    logLine(kLogFile, "%s%s", std::string(500, 'x').c_str(), "4000001234567899");
    logLine(kLogFile, "T2=%s", "4000001234567899=25121010000012345678");
    const std::string log = pvtest::getFile("tillbridge.log");
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("4000001234567899")));
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("25121010000012345678")));
    // The message's own CR LF gains one more CR from the text-mode write.
    EXPECT_THAT(log, ::testing::HasSubstr("\nCARD 400000******7899\r\r\nAPPROVED"));
    EXPECT_THAT(log, ::testing::HasSubstr(">m_cPpResponce=&0 400000******7899 3012\r\n"));
    EXPECT_THAT(log, ::testing::HasSubstr(std::string(500, 'x') + "400000*****\r\n"));
}

TEST_F(LogTest, LogAndAnswerFilesArePrivateAndNeverWrittenThroughALink) {
    // Under this mask a plain create would give 0644, so the 0600 below must come from how the
    // files are opened. The mask belongs to the process and is put back afterwards.
    const mode_t mask = umask(022);
    logLine(kLogFile, "one");
    EXPECT_TRUE(writeTextFile("aresult.txt", "0 OK\n", false));
    umask(mask);
    EXPECT_EQ(pvtest::modeOf("tillbridge.log"), 0600u);
    EXPECT_EQ(pvtest::modeOf("aresult.txt"), 0600u);

    pvtest::TempDir other{"tillbridge_other"};
    for (const char* name : {"tillbridge.log", "aresult.txt"}) {
        // The name has to be free, since symlink fails on an existing one.
        std::remove(name);
        pvtest::putFile(other.at(name), "kept");
        ASSERT_EQ(::symlink(other.at(name).c_str(), name), 0);
    }
    // logLine returns nothing, so for the log only the untouched link target shows that the write
    // was refused.
    logLine(kLogFile, "two");
    EXPECT_FALSE(writeTextFile("aresult.txt", "0 OK\n", false));
    for (const char* name : {"tillbridge.log", "aresult.txt"})
        EXPECT_EQ(pvtest::getFile(other.at(name)), "kept") << name;
}

// The asynchronous run against the stand-in, with the poll's clock in hand.
class AsyncPollTest : public ::testing::Test {
protected:
    pvtest::TempDir dir{"tillbridge_async"};
    pvtest::CwdGuard cwd{dir.path};
    PosTerminal terminal;
    long now = 1000;

    void SetUp() override {
        terminal.m_sFullDllName = std::string(PV_TEST_LIB_DIR) + "/vantor_standin.so";
        ASSERT_TRUE(terminal.GetDllApi());
        // Each reading moves the time on by 2 seconds, so the test's time depends on how often the
        // poll asks, not on the real clock.
        terminal.clock = [this] { return static_cast<time_t>(now += 2); };
        ASSERT_NE(terminal.m_api.vaInitInstance(dir.at("payvantor.cfg").c_str()), 0);
    }
};

TEST_F(AsyncPollTest, CancelFlagOnEveryPollAfterTwentySeconds) {
    std::string text;
    // Twenty waiting answers and the final one make 21 fetches: one before the poll, then polls 1
    // to 20.
    for (int i = 0; i < 20; ++i)
        text += "status=#00WAIT\n";
    text += "status=&0 DONE\n";
    vantor_standin::writeScript(dir.path, text);
    EXPECT_EQ(terminal.DoRequestAsynch(7, 15, "1 1 100 0 0 "), "&0 DONE");

    // Clock: start at 1002, poll k at 1002 + 2k; past 20 s from poll 11 on.
    std::vector<int> flags;
    for (const auto& c : vantor_standin::readJournal(dir.path))
        if (c.function == "vaGetOpStatus")
            flags.push_back(std::stoi(c.args.at(1)));
    // Asserted, not just expected, because flags[0] is read next.
    ASSERT_EQ(flags.size(), 21u);
    EXPECT_EQ(flags[0], 0);  // the first fetch before the poll
    // Poll 10 reads 1022, exactly 20 seconds after the start, and still sends 0; poll 11 reads
    // 1024 and sends 1, as does each later poll up to the final status.
    for (size_t poll = 1; poll < flags.size(); ++poll)
        EXPECT_EQ(flags[poll], poll >= 11 ? 1 : 0) << "poll " << poll;
}

}  // namespace
