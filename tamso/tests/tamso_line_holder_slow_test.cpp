// One holder of the terminal's serial line among the processes: two callers
// of the client library side by side, each a process in mounts of its own,
// on one terminal behind a slow line, and on two terminals.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tamso_keys.h"
#include "tamso_terminal_sim.h"
#include "terminal_link_sim.h"
#include "testing/support/LogScanner.h"
#include "testing/support/OwnMounts.h"
#include "testing/support/TempFiles.h"

namespace {

std::string fileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The library's day logs in a directory, joined.
std::string dayLogs(const std::string& dir) {
  std::string all;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.rfind("ovma_", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".log")
        all += fileText(dir + "/" + n);
    }
    closedir(d);
  }
  return all;
}

// A terminal behind its own pseudo-terminal line.
struct Terminal {
  Terminal() {
    link.setHandler(tamsosim::linkHandler(dialogue));
    link.start();
  }
  ~Terminal() { link.stop(); }
  tamsosim::TerminalDialogue dialogue;
  tamsolink::TerminalLinkSim link;
};

// True when no message of the library began on the line before the one
// before it had ended: the frames of each message come in one run.
bool oneExchangeAtATime(const std::vector<tamsolink::Frame>& frames) {
  std::set<std::array<uint8_t, 16>> done;
  bool any = false;
  std::array<uint8_t, 16> current{};
  for (const tamsolink::Frame& f : frames) {
    if (!f.fromLibrary || f.type != 0x02) continue;
    if (any && f.guid == current) continue;
    if (done.count(f.guid) != 0) return false;
    if (any) done.insert(current);
    current = f.guid;
    any = true;
  }
  return true;
}

class LineHolder : public ::testing::Test {
 protected:
  void SetUp() override {
    mounts.home = home.path();
    mounts.scratch = scratch.path();
    ASSERT_TRUE(pvtest::writeOwnMountFiles(mounts));
  }
  void TearDown() override { pvtest::scanRunFiles({a.path(), b.path()}); }

  // A caller's directory: the client's key files and settings naming the line.
  static void prepare(const tamsotest::TempDir& dir, const std::string& line) {
    tamsotest::writeClientFiles(dir.path());
    tamsotest::writeFile(dir.file("setup.txt"),
                         "[Main]\nPathToTAMSOEcr=" + dir.path() + "\n[Terminal]\nType=COM\nUrl=" + line +
                             "\nTimeoutResp=10\n[Log]\nLogLevel=3\n");
  }
  // A purchase of a caller, a process of its own: its pid (-1: not started).
  pid_t start(const tamsotest::TempDir& dir, const std::string& receipt) {
    return pvtest::spawnInOwnMounts(
        mounts,
        {std::string(PV_TEST_BIN_DIR) + "/tamso_demo", "--kolva", "--lib", std::string(PV_TEST_LIB_DIR) + "/tamsoecr.so",
         "--setup", dir.file("setup.txt"), "--receipt", receipt},
        {}, dir.file("out.txt"));
  }

  tamsotest::TempDir home, scratch, a, b;
  pvtest::OwnMounts mounts;
};

TEST_F(LineHolder, ASecondCallerOnTheLineSendsNothingAndIsToldSo) {
  Terminal t;
  ASSERT_TRUE(t.link.ok());
  // A slow line: the answer to the purchase takes its time.
  tamsosim::Action slow;
  slow.delayMs = 1500;
  t.dialogue.push("XCHG", slow);
  prepare(a, t.link.slavePath());
  prepare(b, t.link.slavePath());

  const pid_t first = start(a, "11");
  ASSERT_GT(first, 0);
  // The first caller's purchase is on the line: the second starts now.
  ASSERT_TRUE(t.dialogue.waitArrived(3, 20000)) << fileText(a.file("out.txt"));
  const pid_t second = start(b, "12");
  ASSERT_GT(second, 0);
  const int secondRc = pvtest::reapWithin(second, 30000);
  const int firstRc = pvtest::reapWithin(first, 30000);
  if (firstRc == 77 || secondRc == 77) GTEST_SKIP() << "no mount namespace of the test's own";

  // The terminal approved the first caller's purchase, and so was it told.
  EXPECT_EQ(firstRc, 0) << fileText(a.file("out.txt"));
  // The second was told its purchase failed: nothing of it reached the terminal.
  EXPECT_EQ(secondRc, 2) << fileText(b.file("out.txt"));
  EXPECT_NE(fileText(b.file("out.txt")).find("KOLVA_Proc(PUR 10000 kopecks) = 2"), std::string::npos)
      << fileText(b.file("out.txt"));
  EXPECT_NE(dayLogs(b.path()).find("serial port " + t.link.slavePath() + " is held by another process"),
            std::string::npos);
  EXPECT_EQ(t.dialogue.types(), (std::vector<std::string>{"INIT", "AUTH", "XCHG"}));
  EXPECT_TRUE(oneExchangeAtATime(t.link.frames()));

  // Once the first caller has ended, the line is the second's.
  const pid_t again = start(b, "12");
  ASSERT_GT(again, 0);
  EXPECT_EQ(pvtest::reapWithin(again, 30000), 0) << fileText(b.file("out.txt"));
  EXPECT_EQ(t.dialogue.count(), 6u);
  EXPECT_TRUE(oneExchangeAtATime(t.link.frames()));
}

TEST_F(LineHolder, TwoTerminalsServeTwoCallersAtOnce) {
  Terminal t1, t2;
  ASSERT_TRUE(t1.link.ok());
  ASSERT_TRUE(t2.link.ok());
  tamsosim::Action slow;
  slow.delayMs = 1500;
  t1.dialogue.push("XCHG", slow);
  t2.dialogue.push("XCHG", slow);
  prepare(a, t1.link.slavePath());
  prepare(b, t2.link.slavePath());
  const pid_t first = start(a, "21");
  const pid_t second = start(b, "22");
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  // Both purchases are on their lines at once.
  EXPECT_TRUE(t1.dialogue.waitArrived(3, 20000));
  EXPECT_TRUE(t2.dialogue.waitArrived(3, 20000));
  const int firstRc = pvtest::reapWithin(first, 30000);
  const int secondRc = pvtest::reapWithin(second, 30000);
  if (firstRc == 77 || secondRc == 77) GTEST_SKIP() << "no mount namespace of the test's own";
  EXPECT_EQ(firstRc, 0) << fileText(a.file("out.txt"));
  EXPECT_EQ(secondRc, 0) << fileText(b.file("out.txt"));
  EXPECT_EQ(t1.dialogue.count(), 3u);
  EXPECT_EQ(t2.dialogue.count(), 3u);
}

}  // namespace
