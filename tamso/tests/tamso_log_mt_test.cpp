// The log state is shared: one thread writes while another closes and reopens it.
#include "tlog.h"

#include "tamso_keys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Sets one thread writing numbered messages and text blocks while the test's own thread closes the
// log, reopens it under the other prefix and changes its level, 300 times over. Both day files are
// then read back and each line is checked for being whole. The fixed clock gives every message the
// same stamp, so a line can be compared exactly. Messages that find the log closed may be lost, so
// lines aren't counted.
void fixedClock(TlogTime* t) { *t = TlogTime{2024, 3, 7, 1, 2, 3, 4}; }

TEST(LogConcurrency, ReopenWhileAnotherThreadWrites) {
  tlog_set_clock(fixedClock);
  tamsotest::TempDir dir;
  std::string a = dir.file("a_"), b = dir.file("b_");
  open_log(a.c_str(), 2);

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 3000 && !stop.load(); ++i) {
      outlog(1, "exchange line %d", i);
      if (i % 50 == 0) out_txt(1, "block\r\n");
    }
  });
  for (int i = 0; i < 300; ++i) {
    close_log();
    open_log(i % 2 ? a.c_str() : b.c_str(), 2);
    // The level alternates between 1 and 2, so the writer's level 1 messages pass at either value.
    log_set_level(1 + i % 2);
  }
  stop = true;
  writer.join();
  close_log();
  tlog_set_clock(nullptr);

  // Every line is whole: a stamped message, a block header, its text or its end.
  auto whole = [](const std::string& l) {
    if (l == "block" || l == "---") return true;
    const std::string stamp = "01:02:03.004 [L01] ";
    if (l.compare(0, stamp.size(), stamp) != 0) return false;
    std::string rest = l.substr(stamp.size());
    // "block" with its CR LF is 7 bytes, hence the 7 in the header.
    if (rest == "text[7]:") return true;
    const std::string msg = "exchange line ";
    return rest.compare(0, msg.size(), msg) == 0 && rest.size() > msg.size() &&
           rest.find_first_not_of("0123456789", msg.size()) == std::string::npos;
  };
  for (const std::string& file : {a + "0307.log", b + "0307.log"}) {
    std::istringstream in(tamsotest::readFile(file));
    std::string l;
    while (std::getline(in, l)) {
      ASSERT_FALSE(l.empty());
      ASSERT_EQ(l.back(), '\r') << l;
      l.pop_back();
      if (l.empty()) continue;
      EXPECT_TRUE(whole(l)) << l;
    }
  }
}

}  // namespace
