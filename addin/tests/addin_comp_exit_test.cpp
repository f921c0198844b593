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
#include "testing/support/TempFiles.h"

namespace {

struct HelperRun {
  int status = -1;
  std::string out;
  long long endMs = 0;  // monotonic time when the process had ended
};

HelperRun runHelper(const std::string& mode) {
  std::string tmpl = pvtest::tempBase() + "/addin_exit_XXXXXX";
  const std::string dir = mkdtemp(tmpl.data());
  const std::string outFile = dir + "/out.txt";
  // The leak check does not follow __tls_get_addr: at the end of a process
  // that unloaded a library with thread-local data this compiler's runtime
  // now and then read a stale entry of it and failed the process.
  const std::string cmd = std::string("ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0 ") +
                          PV_TEST_BIN_DIR + "/addin_exit_helper " + PV_TEST_LIB_DIR +
                          "/libTamsoecrAT.so " + PV_TEST_LIB_DIR + "/tamsoecr.so " + dir + " " +
                          mode + " > " + outFile + " 2>&1";
  HelperRun r;
  r.status = std::system(cmd.c_str());
  r.endMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  std::ifstream f(outFile);
  std::stringstream ss;
  ss << f.rdbuf();
  r.out = ss.str();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return r;
}

void expectClean(const HelperRun& r) {
  ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.out;
  EXPECT_NE(r.out.find("exiting"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Sanitizer"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("runtime error"), std::string::npos) << r.out;
}

TEST(AddinExit, ExitAfterAPurchaseWithoutDestroyObject) { expectClean(runHelper("plain")); }

TEST(AddinExit, ExitDuringAnExchangePass) {
  const HelperRun r = runHelper("pass");
  expectClean(r);
  // The pass gives up at the end of the process instead of waiting 30 s for its answer
  // (the bound leaves room for a loaded machine).
  const size_t at = r.out.find("exiting ");
  ASSERT_NE(at, std::string::npos);
  const long long exitMs = std::atoll(r.out.c_str() + at + 8);
  EXPECT_LT(r.endMs - exitMs, 10000) << r.out;
}

}  // namespace
