// Two processes append to one day's file at once (a register and the add-in
// of another one share the log directory): a text block, header, text and
// end, and a long line of one stay whole among the short lines of the other.
#include "tlog.h"

#include "tamso_keys.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

void procsClock(TlogTime* t) { *t = TlogTime{2024, 3, 7, 11, 12, 13, 140}; }

const char kStamp[] = "11:12:13.140 [L01] ";
const char kShort[] = "short line ";

// A text of exactly size bytes in CR LF lines, each naming its block, so that
// no two texts share a line.
std::string blockText(int round, size_t size) {
  std::string text;
  for (int n = 0; text.size() < size; ++n) {
    // "r<round> s<size> l<n> ", 'x' up to 60 bytes, CR LF.
    char line[64];
    std::memset(line, 'x', sizeof line);
    const int head = std::snprintf(line, sizeof line, "r%d s%zu l%d ", round, size, n);
    line[head] = 'x';
    line[60] = '\r';
    line[61] = '\n';
    text.append(line, 62);
  }
  text.resize(size);
  text[size - 2] = '\r';
  text[size - 1] = '\n';
  return text;
}

std::string longLine(int round) { return "long " + std::to_string(round) + " " + std::string(9000, 'y'); }

// Lines of the other process between from and to in the file.
int foreignLines(const std::string& file, size_t from, size_t to) {
  int n = 0;
  for (size_t at = file.find(kShort, from); at != std::string::npos && at < to;
       at = file.find(kShort, at + 1))
    ++n;
  return n;
}

class LogProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    tlog_set_clock(procsClock);
    prefix = dir.path() + "/ovma_";
    ASSERT_EQ(open_log(prefix.c_str(), 1), 1);
  }
  void TearDown() override {
    close_log();
    tlog_set_clock(nullptr);
  }

  // The other process: short lines until the pipe closes (at most a minute).
  [[noreturn]] static void shortLines(int ready, int done) {
    const char one = 1;
    if (write(ready, &one, 1) != 1) _exit(2);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
      outlog(1, "%s%d", kShort, i);
      if (i % 16 != 0) continue;
      pollfd p{done, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) break;
    }
    _exit(0);
  }

  tamsotest::TempDir dir;
  std::string prefix;
};

TEST_F(LogProcesses, BlockAndLongLineOfOneProcessStayWholeAmongAnothersLines) {
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    close(done[1]);
    shortLines(ready[1], done[0]);
  }
  close(ready[1]);
  close(done[0]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);

  const std::vector<size_t> sizes = {4200, 20000};
  const int rounds = 20;
  bool sideBySide = false;
  for (int r = 0; r < rounds; ++r) {
    for (size_t size : sizes) out_txt(1, blockText(r, size).c_str());
    outlog(1, "%s", longLine(r).c_str());
    if (r == 0) {
      // The rest once the other process has written after the first block
      // (a busy machine may let it run late); up to the test's own limit.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!sideBySide && std::chrono::steady_clock::now() < limit) {
        const std::string file = tamsotest::readFile(prefix + "0307.log");
        const size_t first = file.find(std::string(kStamp) + "text[");
        sideBySide = first != std::string::npos && foreignLines(file, first, file.size()) > 0;
        if (!sideBySide) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  close(done[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const std::string file = tamsotest::readFile(prefix + "0307.log");
  // The two really wrote side by side: the other's lines came between the
  // first block and the last.
  const size_t first = file.find(std::string(kStamp) + "text[");
  const size_t last = file.rfind(std::string(kStamp) + "text[");
  ASSERT_NE(first, std::string::npos);
  ASSERT_GT(foreignLines(file, first, last), 0);

  // Each block and long line as it was written, and no line of the other
  // process inside it.
  int broken = 0, foreign = 0;
  for (int r = 0; r < rounds; ++r) {
    for (size_t size : sizes) {
      SCOPED_TRACE("round " + std::to_string(r) + ", text of " + std::to_string(size));
      const std::string text = blockText(r, size);
      const std::string head = std::string(kStamp) + "text[" + std::to_string(size) + "]:\r\n";
      const size_t at = file.find(head + text.substr(0, 60));
      ASSERT_NE(at, std::string::npos);
      const size_t end = file.find("\r\n---\r\n", at);
      ASSERT_NE(end, std::string::npos);
      foreign += foreignLines(file, at, end);
      broken += file.compare(at, head.size() + text.size() + 5, head + text + "---\r\n") != 0;
    }
    SCOPED_TRACE("long line of round " + std::to_string(r));
    const std::string line = kStamp + longLine(r) + "\r\n";
    const size_t at = file.find(kStamp + longLine(r).substr(0, 40));
    ASSERT_NE(at, std::string::npos);
    foreign += foreignLines(file, at, file.find("\r\n", at));
    broken += file.compare(at, line.size(), line) != 0;
  }
  EXPECT_EQ(broken, 0) << "of " << rounds * 3 << " blocks and long lines";
  EXPECT_EQ(foreign, 0) << "lines of the other process inside them";

  // Every line of the other process is whole as well.
  for (size_t at = file.find(kShort); at != std::string::npos; at = file.find(kShort, at + 1)) {
    ASSERT_GE(at, sizeof kStamp - 1);
    ASSERT_EQ(file.compare(at - (sizeof kStamp - 1), sizeof kStamp - 1, kStamp), 0) << at;
    const size_t digits = at + sizeof kShort - 1;
    const size_t eol = file.find_first_not_of("0123456789", digits);
    ASSERT_GT(eol, digits);
    ASSERT_EQ(file.compare(eol, 2, "\r\n"), 0) << at;
  }
}

}  // namespace
