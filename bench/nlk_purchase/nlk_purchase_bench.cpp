// A whole nlk purchase through the request export's body: the runtime, its
// session, the nlk driver of slot 330 and the scripted nlk pin pad over
// loopback TCP (a new connection per request, two status frames and the
// operation answer). The run's own 100 ms pause after the transaction is
// part of every request.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "framework/config/AProperties.h"
#include "payvantor/app/VantorRtFactory.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "payvantor/req/VantorAuthApi.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/TempFiles.h"

namespace {

const std::string kAnswer =
    "{\"operation\":\"payment\",\"responseCode\":0,\"authCode\":\"A1B2C3\",\"referenceNumber\":\"123456789012\","
    "\"maskedNumber\":\"411111******1111\",\"tid\":\"10000001\",\"mid\":\"770000000001\","
    "\"slip\":\"LINE ONE\\\\r\\\\nLINE TWO\\\\r\\\\nLINE THREE\"}";

void BM_NlkPurchase(benchmark::State& state) {
    basalt::base::GRefPtr<pvtest::CaptureLogger> log = pvtest::captureDefaultLogger();
    log->impl()->setLevel(8);
    // One directory, simulator and runtime for every repetition.
    static pvtest::TempDir dir("pv_nlkbench");
    static pvtest::CwdGuard cwd(dir.path);
    static pvtest::NlkSim sim(pvtest::NlkSim::Link::Tcp,
                              {pvtest::NlkSim::awaitFrame(), pvtest::NlkSim::sendFrame("{\"status\":\"wait card\"}"),
                               pvtest::NlkSim::sendFrame("{\"status\":\"online\"}"),
                               pvtest::NlkSim::sendFrame(kAnswer)});
    basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
    props->setProperty("prot.db.dsn", dir.path + "/");
    props->setProperty("log.level", "0");
    props->setProperty("vantor.pinpad.type", "nlkbase");
    props->setProperty("ui.dlg.pinpad", "0");
    props->setProperty("ui.dll.dop", "");
    props->setProperty("prot.state.flag", "0");
    props->setProperty("vantor.pinpad.line.type", "ip");
    props->setProperty("vantor.pinpad.line.ip", "127.0.0.1");
    props->setProperty("vantor.pinpad.line.port", std::to_string(sim.port()));
    vantor::impl::emv::app::VantorRtInstEmv* rt = vantor::impl::VantorRtFactory::getRtEmv();
    static int32_t id = 0;
    if (id == 0 && rt != nullptr)
        id = rt->initRtInstance();
    if (id <= 1) {
        state.SkipWithError("the runtime did not start");
        return;
    }
    for (auto _ : state) {
        const char* answer = vantor::req::exportAuthRequest(id, 15, "1 1 10150 25");
        if (answer == nullptr || answer[0] != '0') {
            state.SkipWithError(answer != nullptr ? answer : "no answer");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}

BENCHMARK(BM_NlkPurchase)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
