// A purchase against the terminal simulator over HTTP: XCHG alone (session
// kept), and with INIT and AUTH (session dropped before each purchase).
#include "tamsoecr.h"
#include "txml.h"

#include "tamso_keys.h"
#include "tamso_terminal_sim.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct Setup {
  tamsotest::TempDir dir;
  tamsosim::TerminalSim sim;
  Setup() {
    tamsotest::writeClientFiles(dir.path());
    const std::string cfg = dir.file("setup.txt");
    tamsotest::writeFile(cfg, "[Main]\nPathToTAMSOEcr=" + dir.path() + "\n[Terminal]\nType=TCP\nUrl=" +
                                  sim.url() + "\nTimeoutConn=2\nTimeoutResp=5\n[Log]\nLogLevel=0\n");
    if (KOLVA_Init(cfg.c_str()) != 0) abort();
    close_log();  // the log's cost is not measured
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

const char* const kPurchase =
    "MessageID=PUR\nECRnumber=1\nECRReceiptNumber=12\nTransactionAmount=100\nCurrency=643\n";

void purchase(benchmark::State& state) {
  int p = 0, r = 0;
  if (KOLVA_Proc(kPurchase, &p, &r) != 0) state.SkipWithError("purchase failed");
}

void BM_PurchaseXchgOnly(benchmark::State& state) {
  setup();
  int p = 0, r = 0;
  KOLVA_Proc(kPurchase, &p, &r);  // opens the session
  for (auto _ : state) purchase(state);
}
BENCHMARK(BM_PurchaseXchgOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PurchaseWithInitAndAuth(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    tamso_drop_session();
    purchase(state);
  }
}
BENCHMARK(BM_PurchaseWithInitAndAuth)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
