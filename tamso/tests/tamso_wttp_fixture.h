// Link tests: a terminal-link simulator on a pseudo-terminal and the daily
// log in a temporary directory.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "tamso/tamsoecr.h"
#include "tamso/wttp.h"
#include "testing/tamso_link/terminal_link_sim.h"
#include "testing/support/TempFiles.h"

// Derived fixtures change timeoutSec_ in their constructors, which run before SetUp hands it to
// wttp_init.
class WttpTest : public ::testing::Test {
 protected:
  explicit WttpTest(bool rawLine = true) : sim_(rawLine) {}

  void SetUp() override {
    // mkdtemp overwrites the six X in place, so the template must be a writable string.
    std::string tmpl = pvtest::tempBase() + "/tamso_wttp_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    open_log((dir_ + "/ovma_").c_str(), 3);
    ASSERT_TRUE(sim_.ok());
    ASSERT_EQ(wttp_init(sim_.slavePath().c_str(), 115200, timeoutSec_), 1);
    sim_.start();
  }

  void TearDown() override {
    // The link is closed while the simulator still runs, and the log is closed last because
    // disconnecting writes a line to it.
    wttp_disconnect();
    sim_.stop();
    close_log();
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // rmdir removes only an empty directory, so the entries go first.
        if (n != "." && n != "..") unlink((dir_ + "/" + n).c_str());
      }
      closedir(d);
    }
    rmdir(dir_.c_str());
  }

  // Every log file of the test, concatenated.
  std::string logText() const {
    std::string all;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // The size test keeps size() - 4 from wrapping round on short names.
        if (n.size() > 4 && n.substr(n.size() - 4) == ".log") {
          std::ifstream f(dir_ + "/" + n, std::ios::binary);
          std::stringstream ss;
          ss << f.rdbuf();
          all += ss.str();
        }
      }
      closedir(d);
    }
    return all;
  }

  size_t count(const std::string& text, const std::string& what) const {
    size_t n = 0;
    // The search resumes one character on, so overlapping matches count: "aa" is found twice in
    // "aaa".
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }

  static std::string filled(size_t n) {
    std::string s(n, '\0');
    // The period of 26 does not divide 1024: the second data frame of a plain message starts with
    // 'k', so swapped frames show.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
  }

  static double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  int timeoutSec_ = 5;
  std::string dir_;
  tamsolink::TerminalLinkSim sim_;
};
