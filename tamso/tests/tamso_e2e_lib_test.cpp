// The built library as callers load it: load, initialise (scheme "PCH", so
// the exchange thread runs), one purchase, close, unload; three times in one
// process.
#include "tamso_keys.h"
#include "tamso_loaded_lib.h"
#include "tamso_terminal_sim.h"

#include "testing/support/LogScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(TamsoLibrary, ThreeLoadUseUnloadCycles) {
  tamsotest::TempDir dir;
  tamsotest::writeClientFiles(dir.path());
  tamsosim::TerminalSim sim;
  const std::string cfg = dir.file("setup.txt");
  tamsotest::writeFile(cfg, tamsotest::pchSetup(dir.path(), sim.url()));
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    sim.dialogue().clear();
    {
      tamsotest::LoadedLibrary lib;
      ASSERT_TRUE(lib.ok()) << dlerror();
      ASSERT_EQ(lib.init(cfg.c_str(), 0, 0), 0);
      const char* rq = "MessageID=PUR\nECRnumber=1\nTransactionAmount=100\nCurrency=643\n";
      int paramsLen = 0, receiptLen = 0;
      ASSERT_EQ(lib.proc(rq, &paramsLen, &receiptLen), 0);
      std::vector<char> params(static_cast<size_t>(paramsLen)), receipt(static_cast<size_t>(receiptLen));
      EXPECT_EQ(lib.getRsp(params.data(), receipt.data()), 0);
      EXPECT_NE(std::string(params.data()).find("ResponseCode=00\n"), std::string::npos);
      // The exchange thread's first pass (INIT and AUTH come from whichever is first).
      EXPECT_TRUE(sim.dialogue().waitCount(4, 10000));
      EXPECT_EQ(lib.close(), 0);
    }
    auto types = sim.dialogue().types();
    EXPECT_EQ(std::count(types.begin(), types.end(), "XCHG"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "GETDATAEXCHANGE"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "INIT"), 1);
    for (const auto& r : sim.dialogue().requests()) EXPECT_TRUE(r.signOk) << r.type;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(sim.dialogue().count(), 4u);
  pvtest::scanRunFiles(dir.path());
}

}  // namespace
