// Two 1C hosts with one library directory, each a process in mounts of its
// own, driving the add-in as the platform does: each host's library starts
// from the settings that host wrote, and two terminals serve both.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "addin/driver/SetupControl.h"
#include "addin_drv_fixture.h"
#include "testing/support/LogScanner.h"
#include "testing/support/OwnMounts.h"

#ifdef PV_HAVE_TAMSOSIM
#include "tamso_keys.h"
#include "tamso_terminal_sim.h"
#endif

namespace {

#ifdef PV_HAVE_TAMSOSIM
class AddinHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    mounts.home = ownHome.path;
    mounts.scratch = scratch.path;
    ASSERT_TRUE(pvtest::writeOwnMountFiles(mounts));
    tamsotest::writeClientFiles(tree.lib());
    tree.installLibrary("tamsoecr.so");
  }
  void TearDown() override { pvtest::scanRunFiles({tree.lib(), logA.path, logB.path}); }
  // A host's purchase through the add-in on the terminal at url: its pid.
  pid_t start(const std::string& url, const pvtest::TempDir& log, const std::string& receipt) {
    return pvtest::spawnInOwnMounts(
        mounts,
        {std::string(PV_TEST_BIN_DIR) + "/tamso_demo", "--addin", std::string(PV_TEST_LIB_DIR) + "/libTamsoecrAT.so",
         "--set", "PathToTAMSOEcr=" + tree.lib(), "--set", "Url=" + url, "--set", "TimeoutConn=2", "--set",
         "TimeoutResp=10", "--set", "LogLevel=2", "--set", "LogFileName=" + log.path, "--receipt", receipt},
        {}, log.at("out.txt"));
  }
  static std::string out(const pvtest::TempDir& log) { return pvtest::getFile(log.at("out.txt")); }
  // The purchases a terminal was asked for: their receipt numbers.
  static std::vector<std::string> purchases(tamsosim::TerminalDialogue& d) {
    std::vector<std::string> out;
    for (const auto& r : d.requests())
      if (r.type == "XCHG" && r.text(25) == "1") out.push_back(r.text(26));
    return out;
  }

  drvtest::TempTree tree;
  pvtest::TempDir logA{"addin_hosts_a"}, logB{"addin_hosts_b"};
  pvtest::TempDir ownHome{"addin_hosts_home"}, scratch{"addin_hosts_mounts"};
  pvtest::OwnMounts mounts;
  tamsosim::TerminalSim termA, termB;
};

// The second host comes while the first is between its write of the
// settings and its library's start (here: while the directory's lock is
// held): it writes only once that is over, and its purchase runs on its own
// terminal.
TEST_F(AddinHosts, ASecondHostWritesOnceTheFirstsLibraryHasStarted) {
  const std::string setup = tree.lib() + "/setup.txt";
  const std::string first = "[Main]\nPathToTAMSOEcr = \"" + tree.lib() + "\"\n[Terminal]\nUrl = \"" + termA.url() + "\"\n";
  drvtest::writeFile(setup, first);
  pid_t second = -1;
  {
    CSetupLock lock(tree.lib());
    ASSERT_TRUE(lock.Held());
    second = start(termB.url(), logB, "32");
    ASSERT_GT(second, 0);
    // The host has begun its Open ...
    const std::string log = drvtest::dayLog(logB.path + "/TAMSOEcr.1C_");
    ASSERT_TRUE(pvtest::waitUntil([&] { return pvtest::getFile(log).find("CTAMSOEcrControl::Open") != std::string::npos; },
                                  20000))
        << out(logB);
    // ... and leaves the settings as they are while the lock is held.
    EXPECT_FALSE(pvtest::waitUntil([&] { return drvtest::readFile(setup) != first; }, 1000));
  }
  const int rc = pvtest::reapWithin(second, 40000);
  if (rc == 77) GTEST_SKIP() << "no mount namespace of the test's own";
  EXPECT_EQ(rc, 0) << out(logB);
  EXPECT_NE(drvtest::readFile(setup).find(termB.url()), std::string::npos);
  EXPECT_EQ(purchases(termB.dialogue()), (std::vector<std::string>{"32"}));
  EXPECT_TRUE(purchases(termA.dialogue()).empty());
}

TEST_F(AddinHosts, TwoHostsWithTwoTerminalsBothWork) {
  const pid_t a = start(termA.url(), logA, "31");
  const pid_t b = start(termB.url(), logB, "32");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  const int rcA = pvtest::reapWithin(a, 40000);
  const int rcB = pvtest::reapWithin(b, 40000);
  if (rcA == 77 || rcB == 77) GTEST_SKIP() << "no mount namespace of the test's own";
  EXPECT_EQ(rcA, 0) << out(logA);
  EXPECT_EQ(rcB, 0) << out(logB);
  // Each purchase reached its host's own terminal.
  EXPECT_EQ(purchases(termA.dialogue()), (std::vector<std::string>{"31"}));
  EXPECT_EQ(purchases(termB.dialogue()), (std::vector<std::string>{"32"}));
}
#endif

}  // namespace
