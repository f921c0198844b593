// An approved Ingenico purchase through vaAuthRequest: the library's runtime
// and session, the Ingenico driver of slot 212 and the scripted Ingenico pin
// pad over loopback TCP (a new connection per request: the opening request,
// BEGINTR, STORERC:00, one PRINT and ENDTR, each answered OK). The
// configuration is the sample one with the simulator's port, as the main job
// of scripts/run.sh uses it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "payvantor/include/payvantor.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/support/TempFiles.h"

namespace {

using pvtest::IngScript;

IngScript purchase() {
    IngScript s;
    s.expect("1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b")
        .exchange("BEGINTR:", "OK")
        .exchange("STORERC:00", "OK")
        .exchange("PRINT:SLIP-1", "OK")
        .exchange("ENDTR", "OK");
    return s;
}

// The sample configuration with the given keys replaced (or added).
std::string config(const std::string& sample, const std::string& dir, uint16_t port) {
    const std::pair<std::string, std::string> keys[] = {
        {"vantor.pinpad.type", "ipp320"},
        {"vantor.pinpad.line.type", "ip"},
        {"vantor.pinpad.line.ip", "127.0.0.1"},
        {"vantor.pinpad.line.port", std::to_string(port)},
        {"prot.db.dsn", dir + "/"},
        {"log.file.name", dir + "/payvantor.log"},
    };
    std::istringstream in(sample);
    std::string out;
    std::string line;
    bool seen[sizeof(keys) / sizeof(keys[0])] = {};
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        for (size_t i = 0; i < sizeof(keys) / sizeof(keys[0]); ++i) {
            if (line.rfind(keys[i].first + " ", 0) == 0 || line.rfind(keys[i].first + "=", 0) == 0) {
                line = keys[i].first + " = " + keys[i].second;
                seen[i] = true;
            }
        }
        out += line + "\r\n";
    }
    for (size_t i = 0; i < sizeof(keys) / sizeof(keys[0]); ++i)
        if (!seen[i])
            out += keys[i].first + " = " + keys[i].second + "\r\n";
    return out;
}

void BM_IngenicoPurchase(benchmark::State& state) {
    // One directory, simulator and library instance for every repetition.
    static pvtest::TempDir dir("pv_ingbench");
    static pvtest::CwdGuard cwd(dir.path);
    static pvtest::IngenicoSim sim(pvtest::IngenicoSim::Line::Tcp, purchase());
    static int32_t id = 0;
    if (id == 0) {
        if (!sim.ok()) {
            state.SkipWithError("the simulator did not start");
            return;
        }
        std::filesystem::create_directories(dir.at("res"));
        const std::string sample = pvtest::getFile(std::string(PV_SOURCE_DIR) + "/payvantor/res/payvantor.cfg");
        pvtest::putFile(dir.at("res/payvantor.cfg"), config(sample, dir.path, sim.port()));
        setenv("VESPRAHOME", dir.path.c_str(), 1);
        id = vaInitInstance(nullptr);
    }
    if (id <= 1) {
        state.SkipWithError("the library did not start");
        return;
    }
    for (auto _ : state) {
        const char* answer = vaAuthRequest(id, 15, "1 1 10000 7");
        if (answer == nullptr || answer[0] != '0') {
            state.SkipWithError(answer != nullptr ? answer : "no answer");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}

BENCHMARK(BM_IngenicoPurchase)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(200)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

} // namespace
