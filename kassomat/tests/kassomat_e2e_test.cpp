// End to end: the kassomat program under a script, linked with the real
// payment library (type "nlkbase"), against the scripted nlk pin pad over
// loopback TCP.
#include <csignal>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kassomat/tests/ProgramRun.h"
#include "testing/nlk_sim/NlkLibraryConfig.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"

namespace {

using kastest::kIdleConfig;
using kastest::runProgram;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A script's text and the program's output are UTF-8; this file's narrow
// literals are cp1251.
std::string scriptUtf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

TEST(KassomatEndToEnd, ScriptedPurchaseThroughTheRealLibraryAndTheNlkPinpad)
{
    pvtest::TempDir dir("kassomat_e2e");
    pvtest::NlkSim sim(pvtest::NlkSim::Link::Tcp, pvtest::nlkPurchaseScript());
    // The program starts its sessions with "payvantor.cfg" of its current
    // directory.
    pvtest::putFile(dir.at("payvantor.cfg"), pvtest::nlkLibraryConfig(sim, dir.path));
    pvtest::putFile(dir.at("run.txt"),
                    "select 1013 01.ОПЛАТА\n"
                    "set 1010 10150\n"
                    "click 1012\n"
                    "print 1053\n"
                    "log\n"
                    "exit\n");
    const int rc = runProgram(dir, {std::string(PV_TEST_BIN_DIR) + "/kassomat", "--script", dir.at("run.txt")});
    const std::string out = pvtest::getFile(dir.at("out.txt"));
    EXPECT_EQ(rc, 0) << out;

    // The answer line is the first line printed.
    EXPECT_THAT(out, StartsWith("0 ")) << out;
    const std::vector<std::string> frames = sim.frames();
    ASSERT_EQ(frames.size(), 1u) << out;
    EXPECT_THAT(frames[0], HasSubstr("\"operation\":\"payment\""));
    EXPECT_THAT(frames[0], HasSubstr("\"amount\":\"101.50\""));
    // The slip in the output log, after the receipt's separator.
    const size_t separator = out.find("**********************");
    ASSERT_NE(separator, std::string::npos) << out;
    EXPECT_NE(out.find("LINE ONE", separator), std::string::npos) << out;
    EXPECT_NE(out.find("LINE THREE", separator), std::string::npos) << out;
    // "out.txt" is the program's output of what the library handed it.
    pvtest::scanRunFiles(dir.path, pvtest::testCardSecrets(), {"out.txt"});
}

// A script line that names a control the dialog lacks, or an item its list
// lacks, stops the script there with the file and line on standard error; a
// select that finds no item lists the items the list holds (here the nlk
// pin pad's operations).
TEST(KassomatScript, MissingControlOrItemStopsWithTheLine)
{
    struct Case {
        const char8_t* line;
        const char8_t* error;
    } const cases[] = {
        {u8"click 9999", u8"run.txt:2: click 9999: the dialog has no such control\n"},
        {u8"select 1013 99.NO SUCH", u8"run.txt:2: select 1013: no item \"99.NO SUCH\" in its list, which holds:\n"
                                     u8"  \"24.ПРОВ.СОЕДИН\"\n"
                                     u8"  \"01.ОПЛАТА\"\n"
                                     u8"  \"02.ОТМЕНА\"\n"
                                     u8"  \"03.ВОЗВРАТ\"\n"
                                     u8"  \"04.СВЕРКА\"\n"
                                     u8"  \"25.ОТКРЫТИЕ СМЕНЫ\"\n"
                                     u8"  \"05.ЗАГР.КЛЮЧЕЙ\"\n"},
        // Blanks before the name are no padding.
        {u8"select 1013  01.ОПЛАТА", nullptr},
    };
    for (const Case& c : cases) {
        pvtest::TempDir dir("kassomat_script");
        pvtest::putFile(dir.at("payvantor.cfg"), kIdleConfig);
        const std::string line = scriptUtf8(c.line);
        pvtest::putFile(dir.at("run.txt"), "print 1053\n" + line + "\nprint 1053\nexit\n");
        const int rc = runProgram(dir, {std::string(PV_TEST_BIN_DIR) + "/kassomat", "--script", "run.txt"});
        EXPECT_EQ(rc, 1) << line;
        const std::string err = pvtest::getFile(dir.at("err.txt"));
        if (c.error != nullptr)
            EXPECT_EQ(err, scriptUtf8(c.error));
        else
            EXPECT_THAT(err, StartsWith(scriptUtf8(u8"run.txt:2: select 1013: no item \" 01.ОПЛАТА\" in its list, "
                                                   u8"which holds:\n")));
        EXPECT_EQ(pvtest::getFile(dir.at("out.txt")), "\n") << line;  // nothing after the faulty line ran
    }
}

// A select takes the item with exactly its text, or else the one item that
// differs from it only by blanks at its end: the Ingenico list pads
// "02.ОТМЕНА" with seven blanks, the nlk list pads none.
TEST(KassomatScript, SelectTakesAnItemWithoutItsPadding)
{
    struct Case {
        const char* type;
        const char8_t* line;
        const char8_t* selected;
    } const cases[] = {
        {"ipp320", u8"select 1013 02.ОТМЕНА", u8"02.ОТМЕНА       "},
        {"ipp320", u8"select 1013 02.ОТМЕНА       ", u8"02.ОТМЕНА       "},
        {"ipp320", u8"select 1013 02.ОТМЕНА  ", u8"02.ОТМЕНА       "},
        {"nlkbase", u8"select 1013 02.ОТМЕНА   ", u8"02.ОТМЕНА"},
        {"ipp320", u8"select 1003 15(STANDART)", u8"15(STANDART)"},
    };
    for (const Case& c : cases) {
        pvtest::TempDir dir("kassomat_select");
        std::string cfg = kIdleConfig;
        cfg.replace(cfg.find("nlkbase"), 7, c.type);
        pvtest::putFile(dir.at("payvantor.cfg"), cfg);
        const std::string line = scriptUtf8(c.line);
        pvtest::putFile(dir.at("run.txt"), line + "\nprint " + line.substr(7, 4) + "\nexit\n");
        const int rc = runProgram(dir, {std::string(PV_TEST_BIN_DIR) + "/kassomat", "--script", "run.txt"});
        EXPECT_EQ(rc, 0) << line << "\n" << pvtest::getFile(dir.at("err.txt"));
        EXPECT_EQ(pvtest::getFile(dir.at("out.txt")), scriptUtf8(c.selected) + "\n") << line;
    }
}

// Help that was asked for is printed on standard output with exit status 0;
// a command line the program cannot take gets the usage on standard error
// and exit status 2. Neither starts anything.
TEST(KassomatCommandLine, HelpExitsZeroAndABadLineTwo)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } const cases[] = {
        {{"--help"}, 0},
        {{"-h", "--script", "run.txt"}, 0},
        {{"--script", "run.txt", "--bogus"}, 2},
        {{"--script"}, 2},
    };
    const std::string usage = "usage: kassomat [--help] [--script <file>] [--qr-any]\n";
    for (const Case& c : cases) {
        pvtest::TempDir dir("kassomat_cmdline");
        pvtest::putFile(dir.at("payvantor.cfg"), kIdleConfig);
        pvtest::putFile(dir.at("run.txt"), "click 1044\nexit\n");
        std::vector<std::string> argv{std::string(PV_TEST_BIN_DIR) + "/kassomat"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(runProgram(dir, argv), c.exitCode) << shown;
        EXPECT_EQ(pvtest::getFile(dir.at("out.txt")), c.exitCode == 0 ? usage : "") << shown;
        EXPECT_EQ(pvtest::getFile(dir.at("err.txt")), c.exitCode == 0 ? "" : usage) << shown;
        EXPECT_FALSE(pvtest::exists(dir.at("payvantor.log"))) << shown;
    }
}

// A hang-up or a termination ends the program as its exit button does: the
// session is released and the library lets its locks go. The
// program runs in a mount namespace of its own with a /dev/shm of its own,
// so the listing holds only the names this run made.
class KassomatEndSignal : public ::testing::TestWithParam<int> {};

TEST_P(KassomatEndSignal, ReleasesTheLibraryAndLeavesNoLocks)
{
    const int sig = GetParam();
    pvtest::TempDir dir("kassomat_signal");
    pvtest::putFile(dir.at("payvantor.cfg"), kIdleConfig);
    // The session is made (the library's locks with it), then the script waits.
    pvtest::putFile(dir.at("run.txt"), "click 1044\nlog\nwait 60000\nexit\n");
    const std::string shell = std::string(kastest::kOwnLockPlaceShell) +
        "\"$0\" --script run.txt > out.txt 2> err.txt &\n"
        "k=$!\n"
        "i=0\n"
        "while ! grep -q '^INFO:' out.txt && kill -0 $k 2>/dev/null && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
        "ls /dev/shm > during.txt\n"
        "kill -" + std::to_string(sig) + " $k\n"
        "wait $k\n"
        "echo $? > rc.txt\n"
        "ls /dev/shm > after.txt\n";
    const int rc = runProgram(dir, {"unshare", "-Urm", "sh", "-c", shell, std::string(PV_TEST_BIN_DIR) + "/kassomat"});
    if (rc == 77 || rc == 127 || rc == 1)
        GTEST_SKIP() << "no private mount namespace here (unshare answered " << rc << ")";
    ASSERT_EQ(rc, 0) << pvtest::getFile(dir.at("err.txt"));
    // The lock files stay for good (the kernel lets their locks go); nothing
    // else is left.
    EXPECT_THAT(pvtest::getFile(dir.at("during.txt")), HasSubstr("pvlock."));
    EXPECT_EQ(pvtest::getFile(dir.at("rc.txt")), std::to_string(128 + sig) + "\n") << pvtest::getFile(dir.at("err.txt"));
    EXPECT_EQ(pvtest::getFile(dir.at("after.txt")), pvtest::getFile(dir.at("during.txt")));
    // The library's stop banner: it was unloaded, not killed with the process.
    EXPECT_THAT(pvtest::getFile(dir.at("payvantor.log")), HasSubstr("=Stop:"));
}

INSTANTIATE_TEST_SUITE_P(HangUpAndTerm, KassomatEndSignal, ::testing::Values(SIGHUP, SIGTERM),
                         [](const auto& info) { return info.param == SIGHUP ? "Hup" : "Term"; });

} // namespace
