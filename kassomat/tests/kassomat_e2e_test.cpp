// End to end: the kassomat program under a script, linked with the real
// payment library (type "nlkbase"), against the scripted nlk pin pad over
// loopback TCP.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/pv_process.h"
#include "testing/nlk_sim/NlkLibraryConfig.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the program in dir with its standard output in "out.txt" and its
// standard error in "err.txt"; the exit code.
int runProgram(const pvtest::TempDir& dir, const std::vector<std::string>& argv)
{
    pvtest::CwdGuard cwd(dir.path);
    const std::string out = dir.at("out.txt");
    const std::string err = dir.at("err.txt");
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved = dup(1);
    const int savedErr = dup(2);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fdErr, 2);
    close(fd);
    close(fdErr);
    int error = 0;
    const long pid = pv::spawnProcess(argv, &error);
    dup2(saved, 1);
    dup2(savedErr, 2);
    close(saved);
    close(savedErr);
    int exitCode = -1;
    EXPECT_GT(pid, 0) << error;
    if (pid > 0) {
        EXPECT_TRUE(pv::waitProcess(pid, &exitCode));
    }
    return exitCode;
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

// A payment library configuration that needs no peer until a request runs.
const char* const kIdleConfig = "vantor.pinpad.type = nlkbase\n"
                                "vantor.pinpad.line.type = ip\n"
                                "vantor.pinpad.line.ip = 127.0.0.1\n"
                                "vantor.pinpad.line.port = 1\n"
                                "log.file.name = payvantor.log\n";

// A script line that names a control the dialog lacks, or an item its list
// lacks, stops the script there with the file and line on standard error.
TEST(KassomatScript, MissingControlOrItemStopsWithTheLine)
{
    struct Case {
        const char* line;
        const char* error;
    } const cases[] = {
        {"click 9999", "run.txt:2: click 9999: the dialog has no such control\n"},
        {"select 1013 99.NO SUCH", "run.txt:2: select 1013: no item \"99.NO SUCH\" in its list\n"},
    };
    for (const Case& c : cases) {
        pvtest::TempDir dir("kassomat_script");
        pvtest::putFile(dir.at("payvantor.cfg"), kIdleConfig);
        pvtest::putFile(dir.at("run.txt"), std::string("print 1053\n") + c.line + "\nprint 1053\nexit\n");
        const int rc = runProgram(dir, {std::string(PV_TEST_BIN_DIR) + "/kassomat", "--script", "run.txt"});
        EXPECT_EQ(rc, 1) << c.line;
        EXPECT_EQ(pvtest::getFile(dir.at("err.txt")), c.error);
        EXPECT_EQ(pvtest::getFile(dir.at("out.txt")), "\n") << c.line;  // nothing after the faulty line ran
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
    const std::string shell =
        "mount -t tmpfs none /dev/shm || exit 77\n"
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
