// A process that ends with exit(0) without DestroyObject or KOLVA_Close ends
// cleanly: no use of destroyed state, no leak, the exchange thread stopped
// first (run as a separate program, under the sanitizers of this build).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Run {
  int status = -1;
  std::string out;
};

Run runHelper(const std::string& mode) {
  char tmpl[] = "/tmp/addin_exit_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string outFile = dir + "/out.txt";
  const std::string cmd = std::string("ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 ") +
                          PV_TEST_BIN_DIR + "/addin_exit_helper " + PV_TEST_LIB_DIR +
                          "/libTamsoecrAT.so " + PV_TEST_LIB_DIR + "/tamsoecr.so " + dir + " " +
                          mode + " > " + outFile + " 2>&1";
  Run r;
  r.status = std::system(cmd.c_str());
  std::ifstream f(outFile);
  std::stringstream ss;
  ss << f.rdbuf();
  r.out = ss.str();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return r;
}

void expectClean(const Run& r) {
  ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.out;
  EXPECT_NE(r.out.find("exiting"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Sanitizer"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("runtime error"), std::string::npos) << r.out;
}

TEST(AddinExit, ExitAfterAPurchaseWithoutDestroyObject) { expectClean(runHelper("plain")); }

TEST(AddinExit, ExitDuringAnExchangePass) {
  const auto t0 = std::chrono::steady_clock::now();
  expectClean(runHelper("pass"));
  // The pass gives up at the end of the process instead of waiting for its answer.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
}

}  // namespace
