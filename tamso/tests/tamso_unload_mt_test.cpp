// The end of a process that loaded the built library with dlopen and ran a
// purchase against the terminal simulator (scheme "PCH", so the exchange
// thread runs): the library closed and unloaded, unloaded while still open,
// or kept loaded up to the exit. Each runs in a child process, which must end
// with status 0 and without a sanitizer report: nothing of the library may
// run after its unload, and what it holds goes before the process's own
// clean-up.
#include "tamso_keys.h"
#include "tamso_loaded_lib.h"
#include "tamso_terminal_sim.h"

#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// The library's day files in dir, one after the other.
std::string logText(const std::string& dir) {
  std::string text;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("ovma_", 0) == 0) text += tamsotest::readFile(e.path().string());
  }
  return text;
}

enum class Ending {
  CloseUnloadExit,  // KOLVA_Close, dlclose, exit
  UnloadExit,       // dlclose with the log open and the exchange thread waiting
  Exit,             // exit with the library loaded and open
};

// One purchase through the loaded library, then the ending; exits the process
// (a status other than 0 tells the step that failed).
[[noreturn]] void purchaseAndEnd(Ending ending) {
  {
    tamsotest::TempDir dir;
    // A step that fails ends the process at once, without the key files.
    auto fail = [&dir](int code) { pvtest::removeDirAndExit(dir.path(), code); };
    tamsotest::writeClientFiles(dir.path());
    tamsosim::TerminalSim sim;
    const std::string cfg = dir.file("setup.txt");
    tamsotest::writeFile(cfg, tamsotest::pchSetup(dir.path(), sim.url(), "[Log]\nLogLevel=3\n"));
    tamsotest::LoadedLibrary lib;
    if (!lib.handle) fail(3);
    if (!lib.ok()) fail(4);
    if (lib.init(cfg.c_str(), 0, 0) != 0) fail(5);
    const char* rq = "MessageID=PUR\nECRnumber=1\nTransactionAmount=100\nCurrency=643\n";
    int paramsLen = 0, receiptLen = 0;
    if (lib.proc(rq, &paramsLen, &receiptLen) != 0 || paramsLen < 1 || receiptLen < 1) fail(6);
    std::vector<char> params(static_cast<size_t>(paramsLen)), receipt(static_cast<size_t>(receiptLen));
    if (lib.getRsp(params.data(), receipt.data()) != 0) fail(7);
    if (std::string(params.data()).find("ResponseCode=00\n") == std::string::npos) fail(8);
    // The exchange thread's first pass is over; it waits for the next one.
    if (!sim.dialogue().waitCount(4, 10000)) fail(9);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (ending == Ending::CloseUnloadExit && lib.close() != 0) fail(10);
    if (ending == Ending::Exit) {
      lib.keep();
    } else {
      if (lib.unload() != 0 || tamsotest::LoadedLibrary::loaded()) fail(11);
      // The exchange thread was stopped before the library went.
      if (logText(dir.path()).find("tamso_exchange end") == std::string::npos) fail(12);
    }
    sim.stop();
    for (const std::string& f : pvtest::runFileFindings({dir.path()})) {
      fprintf(stderr, "%s\n", f.c_str());
      fail(13);
    }
  }
  std::exit(0);
}

class TamsoUnload : public ::testing::TestWithParam<Ending> {};

TEST_P(TamsoUnload, ProcessEndsCleanly) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(purchaseAndEnd(GetParam()), ::testing::ExitedWithCode(0),
              ::testing::Not(::testing::HasSubstr("Sanitizer")));
  GTEST_FLAG_SET(death_test_style, style);
}

INSTANTIATE_TEST_SUITE_P(Endings, TamsoUnload,
                         ::testing::Values(Ending::CloseUnloadExit, Ending::UnloadExit, Ending::Exit),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           switch (info.param) {
                             case Ending::CloseUnloadExit: return std::string("CloseUnloadExit");
                             case Ending::UnloadExit: return std::string("UnloadExit");
                             case Ending::Exit: return std::string("Exit");
                           }
                           return std::string("Unknown");
                         });

}  // namespace
