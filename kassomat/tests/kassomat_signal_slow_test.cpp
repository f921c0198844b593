// Signals sent to the kassomat program in bursts: runs that take seconds.
#include <chrono>
#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kassomat/tests/ProgramRun.h"
#include "testing/support/PtyPeer.h"
#include "testing/support/TempFiles.h"

namespace {

using kastest::kIdleConfig;
using kastest::runProgram;
using kastest::startProgram;
using ::testing::HasSubstr;

// A burst of terminations ends the program once, as one does, every time:
// signals that come while its dialog is being destroyed, or after, touch
// nothing of it. The locks are released: after three runs another process
// takes them again (the lock files stay; the holds end with the process).
TEST(KassomatEndSignalBurst, EndsOnceWithStatus143AndReleasesTheLocks)
{
    pvtest::TempDir dir("kassomat_signal_burst");
    pvtest::putFile(dir.at("payvantor.cfg"), kIdleConfig);
    pvtest::putFile(dir.at("run.txt"), "click 1044\nlog\nwait 60000\nexit\n");
    pvtest::putFile(dir.at("again.txt"), "click 1044\nlog\nexit\n");
    // Terminations are sent until the program is gone (or a limit of its own).
    // Each run's output is waited for in a file of its own, which the
    // program's shell makes only once it has started: until then the file
    // is not there yet, and that is no error.
    const std::string shell = std::string(kastest::kOwnLockPlaceShell) +
        "for n in 1 2 3; do\n"
        "  rm -f run.out\n"
        "  \"$0\" --script run.txt > run.out 2>> err.txt &\n"
        "  k=$!\n"
        "  i=0\n"
        "  while ! grep -qs '^INFO:' run.out && kill -0 $k 2>/dev/null && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
        "  j=0\n"
        "  while [ $j -lt 200000 ] && kill -TERM $k 2>/dev/null; do j=$((j+1)); done\n"
        "  wait $k\n"
        "  echo $? >> rc.txt\n"
        "done\n"
        "\"$0\" --script again.txt > again.out 2>> err.txt\n"
        "echo $? > again.rc\n";
    const int rc = runProgram(dir, {"unshare", "-Urm", "sh", "-c", shell, std::string(PV_TEST_BIN_DIR) + "/kassomat"});
    if (rc == 77 || rc == 127 || rc == 1)
        GTEST_SKIP() << "no private mount namespace here (unshare answered " << rc << ")";
    ASSERT_EQ(rc, 0) << pvtest::getFile(dir.at("err.txt"));
    const std::string errors = pvtest::getFile(dir.at("err.txt"));
    EXPECT_EQ(pvtest::getFile(dir.at("rc.txt")), "143\n143\n143\n") << errors;
    EXPECT_EQ(pvtest::getFile(dir.at("again.rc")), "0\n") << errors;
    EXPECT_THAT(pvtest::getFile(dir.at("again.out")), HasSubstr("INFO:"));
    EXPECT_EQ(errors, "");
}

// A terminal that closes ends the program as a hang-up signal does: status
// 129, the session released and no lock left held: another process takes
// them after it.
TEST(KassomatTerminalHangUp, EndsAsAHangUpSignalAndLeavesNoLocks)
{
    pvtest::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.setSize(161, 52));
    pvtest::TempDir dir("kassomat_hangup");
    pvtest::putFile(dir.at("payvantor.cfg"), kIdleConfig);
    pvtest::putFile(dir.at("run.txt"), "click 1044\nlog\nwait 60000\nexit\n");
    pvtest::putFile(dir.at("again.txt"), "click 1044\nlog\nexit\n");
    const std::string shell = std::string(kastest::kOwnLockPlaceShell) +
        "UI_TTY=\"$1\" \"$0\" --script run.txt > run.out 2> run.err &\n"
        "k=$!\n"
        "i=0\n"
        "while ! grep -qs '^INFO:' run.out && kill -0 $k 2>/dev/null && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
        "ls /dev/shm > during.txt\n"
        "wait $k\n"
        "echo $? > rc.txt\n"
        "\"$0\" --script again.txt > again.out 2>> run.err\n"
        "echo $? > again.rc\n";
    const long pid = startProgram(
        dir, {"unshare", "-Urm", "sh", "-c", shell, std::string(PV_TEST_BIN_DIR) + "/kassomat", peer.slavePath()});
    ASSERT_GT(pid, 0);
    // The screen is read while the session is made; then the terminal closes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pvtest::exists(dir.at("during.txt")) && std::chrono::steady_clock::now() < deadline)
        peer.readQuiet(20, 100);
    peer.hangUp();
    int rc = -1;
    ASSERT_TRUE(pv::waitProcess(pid, &rc));
    if (rc == 77 || rc == 127 || rc == 1)
        GTEST_SKIP() << "no private mount namespace here (unshare answered " << rc << ")";
    ASSERT_EQ(rc, 0) << pvtest::getFile(dir.at("err.txt"));
    const std::string errors = pvtest::getFile(dir.at("run.err"));
    EXPECT_THAT(pvtest::getFile(dir.at("during.txt")), HasSubstr("pvlock."));
    EXPECT_EQ(pvtest::getFile(dir.at("rc.txt")), "129\n") << errors;
    EXPECT_EQ(pvtest::getFile(dir.at("again.rc")), "0\n") << errors;
    EXPECT_THAT(pvtest::getFile(dir.at("again.out")), HasSubstr("INFO:"));
    EXPECT_EQ(errors, "");
}

} // namespace
