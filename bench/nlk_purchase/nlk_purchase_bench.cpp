// A whole nlk purchase through the payment library's exported vaAuthRequest:
// the shared library linked in, started once with a configuration file for
// the scripted nlk pin pad over loopback TCP (a new connection per request,
// two status frames and the operation answer). The run's own 100 ms pause
// after the transaction is part of every request.
#include <benchmark/benchmark.h>

#include <string>

#include "payvantor/include/payvantor.h"
#include "testing/nlk_sim/NlkLibraryConfig.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/support/TempFiles.h"

namespace {

void BM_NlkPurchase(benchmark::State& state) {
    // One directory, simulator and library start for every repetition.
    static pvtest::TempDir dir("pv_nlkbench");
    static pvtest::CwdGuard cwd(dir.path);
    static pvtest::NlkSim sim(pvtest::NlkSim::Link::Tcp, pvtest::nlkPurchaseScript());
    static int32_t id = 0;
    if (id == 0) {
        // The benchmark measures the run, not the writing of its log.
        std::string cfg = pvtest::nlkLibraryConfig(sim, dir.path);
        const std::string debug = "log.level = debug";
        cfg.replace(cfg.find(debug), debug.size(), "log.level = off");
        pvtest::putFile(dir.at("payvantor.cfg"), cfg);
        id = vaInitInstance(dir.at("payvantor.cfg").c_str());
    }
    if (id <= 1) {
        state.SkipWithError("the library did not start");
        return;
    }
    for (auto _ : state) {
        const char* answer = vaAuthRequest(id, 15, "1 1 10150 25");
        if (answer == nullptr || answer[0] != '0') {
            state.SkipWithError(answer != nullptr ? answer : "no answer");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}

BENCHMARK(BM_NlkPurchase)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
