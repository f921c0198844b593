// One terminal-management relay of a 1 KiB block to the loopback host
// simulator, which echoes it as its answer: frame and write the block, read
// the 4-byte header and the body, store the answer. The link stays
// connected; each iteration is one relay. Logging goes to a null logger.
#include <benchmark/benchmark.h>

#include <string>

#include "framework/config/AProperties.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/impl/host/tms/PrHostTms.h"
#include "prot/sess/ASessObj.h"
#include "testing/host_sim/HostSim.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::host::tms::PrHostTms;
using prot::impl::host::tms::PrHostTmsDataReq;

static void BM_TmsRelay1KiB(benchmark::State& state) {
    if (basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties())
        props->setProperty("log.type", "null");
    pvtest::HostSim::Options ho;
    ho.framing = pvtest::HostSim::Framing::Tms;
    ho.echoAfter = true;
    pvtest::HostSim host(ho);

    pvtest::SessRuntimeDouble rt;
    GRefPtr<pvtest::SessDouble> sess(new pvtest::SessDouble(&rt));
    GRefPtr<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
    opts->initInstance(rt.getRtProperties());
    sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
    GRefPtr<prot::impl::host::svhyper::ProtHyperHostParams> params(new prot::impl::host::svhyper::ProtHyperHostParams());
    params->setAddress("127.0.0.1", host.port());
    params->setTmOut(2000);
    sess->putSessData(prot::sess::SESS_KEY_HOST_PARAMS, GRefPtr<GBaseObj>(params.get()));

    GRefPtr<PrHostTms> link(new PrHostTms());
    if (!link->initInstance(sess.get()) || !link->connect(params->getAddress(), 2000)) {
        state.SkipWithError("no connection to the host simulator");
        return;
    }
    std::string body(1020, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('A' + i % 26);
    const std::string block = pvtest::HostSim::tmsFrame(body);  // 1024 bytes
    GRefPtr<PrHostTmsDataReq> req(new PrHostTmsDataReq(block.data(), static_cast<int32_t>(block.size())));
    sess->putSessData(PrHostTmsDataReq::CLASS_NAME, GRefPtr<GBaseObj>(req.get()));

    for (auto _ : state) {
        link->execProtocol();
        if (req->getRespData()->getBuffer().getSize() != static_cast<int>(block.size())) {
            state.SkipWithError("relay without its answer");
            break;
        }
        req->setRespBuf(nullptr, 0);
    }
    link->disconnect();
    host.stop();
}
BENCHMARK(BM_TmsRelay1KiB)->Iterations(10000)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

