// The Unipos driver: an approved purchase through vaAuthRequest against the
// scripted Unipos pin pad on loopback (median and 99th percentile per
// request; the transaction's closing pause of 100 ms is part of it), and the
// receipt of a 60 KiB multi-block message by the driver's receiver (median
// per message). The library logs at level "error", as a till runs it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "payvantor/include/payvantor.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "prot/impl/pinpad/unipos/ProtUniposReceipt.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/unipos_sim/UniposSim.h"

namespace {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using pvtest::UniFields;
using pvtest::UniScript;
using prot::impl::pinpad::unipos::ProtUniposMain;

UniFields approved() {
    return {{25, "1"},
            {39, "1"},
            {15, "00"},
            {13, "123456"},
            {10, "400000******7899"},
            {6, "20240115103000"},
            {90, "0xDF^^SLIP-1Z01~0x4F^^A0000000031010"}};
}

void putMedians(benchmark::State& state, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["p50_ms"] = us[us.size() / 2] / 1000.0;
        state.counters["p99_ms"] = us[std::min(us.size() - 1, us.size() * 99 / 100)] / 1000.0;
    }
}

struct Library {
    std::string dir;
    std::unique_ptr<pvtest::UniposSim> sim;
    int32_t id = 0;

    Library() {
        char tmpl[] = "/tmp/pv_unipos_bench.XXXXXX";
        dir = mkdtemp(tmpl);
        std::filesystem::create_directories(dir + "/res");
        UniScript s;
        s.expect({{25, "1"}}).ack().give(approved()).expectEot();
        sim = std::make_unique<pvtest::UniposSim>(pvtest::UniposSim::Line::Tcp, s);
        std::ofstream(dir + "/res/payvantor.cfg", std::ios::binary)
            << "vantor.pinpad.type = unipos\r\nvantor.pinpad.line.type = ip\r\nvantor.pinpad.line.ip = "
               "127.0.0.1\r\nvantor.pinpad.line.port = "
            << sim->port() << "\r\nui.dlg.pinpad = 0\r\nprot.db.dsn = " << dir << "/\r\nlog.file.name = " << dir
            << "/payvantor.log\r\nlog.level = error\r\n";
        setenv("VESPRAHOME", dir.c_str(), 1);
        if (chdir(dir.c_str()) != 0)
            std::abort();
        prot::impl::pinpad::PrPinpadFactory::setDriverClass<ProtUniposMain>(
            prot::impl::pinpad::PrPinpadFactory::PROT_ID_UNIPOS);
        id = vaInitInstance(nullptr);
    }
    ~Library() {
        vaReleaseInstance(id);
        sim.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_UniposPurchaseVaAuthRequest(benchmark::State& state) {
    static Library lib;
    std::vector<double> us;
    bool ok = true;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const char* answer = vaAuthRequest(lib.id, 1, "1 10000 7");
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        ok = ok && answer[0] == '0';
        benchmark::DoNotOptimize(answer);
    }
    if (!ok)
        state.SkipWithError("a purchase was not approved");
    putMedians(state, us);
}
BENCHMARK(BM_UniposPurchaseVaAuthRequest)->Unit(benchmark::kMillisecond)->Iterations(100);

// The driver bound to a session and connected anew for each message.
void BM_UniposReceive60KiBMultiBlock(benchmark::State& state) {
    GRefPtr<pvtest::CaptureLogger> log = pvtest::captureDefaultLogger();
    log->impl()->setLevel(6);
    const UniFields msg = {{25, "1"}, {39, "1"}, {90, "0xDF^^" + std::string(60 * 1024, 'R')}};
    UniScript s;
    s.blocks(msg, 4);
    pvtest::UniposSim sim(pvtest::UniposSim::Line::Tcp, s);
    pvtest::SessRuntimeDouble rt;
    rt.setProperty("vantor.pinpad.type", "unipos");
    GRefPtr<pvtest::SessDouble> sess(new pvtest::SessDouble(&rt));
    GRefPtr<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
    opts->initInstance(rt.getRtProperties());
    sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
    GRefPtr<prot::impl::pinpad::unipos::ProtUniposReceipt> receipt(
        new prot::impl::pinpad::unipos::ProtUniposReceipt(log.get(), sess.get()));
    sess->setSessReceipt(receipt.get());
    GRefPtr<prot::impl::ecr::EcrDataRequest> request(new prot::impl::ecr::EcrDataRequest(1, 0));
    request->setReqType(1);
    sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(request.get()));
    GRefPtr<prot::impl::ecr::EcrDataParams> params(
        new prot::impl::ecr::EcrDataParams("127.0.0.1", std::to_string(sim.port()).c_str(), 1500));
    sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
    GRefPtr<ProtUniposMain> drv(new ProtUniposMain(300));
    drv->initInstance(sess.get());
    drv->doGetParams();
    GRefPtr<prot::base::APrAddr> addr = drv->getDevParams();

    std::vector<double> us;
    bool ok = true;
    for (auto _ : state) {
        drv->disconnect();
        ok = ok && drv->connect(addr.get(), 0);
        const auto t0 = std::chrono::steady_clock::now();
        auto item = drv->recvMPack(0, 1500);
        const double t = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        us.push_back(t);
        state.SetIterationTime(t / 1e6);
        ok = ok && !item.isNull() && item->getFldStr(90).size() == 6 + 60 * 1024;
    }
    drv->disconnect();
    sess->setSessReceipt(nullptr);
    if (!ok)
        state.SkipWithError("a message was not received whole");
    putMedians(state, us);
}
BENCHMARK(BM_UniposReceive60KiBMultiBlock)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

} // namespace
