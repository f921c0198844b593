// The request exports: one purchase through vaAuthRequest against the
// scripted pin pad on loopback (median and 99th percentile per request), and
// vaGetAuthReceipt of receipt images of 1 KiB to 250 KiB with the default
// shaping, each next to a plain string copy of the same bytes.
// The library logs to a file at level "error", as a till runs it.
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

#include "payvantor/app/VantorRtFactory.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "payvantor/include/payvantor.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "testing/pinpad_script/PinpadScriptDriver.h"
#include "testing/pinpad_script/PinpadScriptSim.h"
#include "bench/peer/PeerRatio.h"

namespace {

struct Library {
    std::string dir;
    std::unique_ptr<pvtest::PinpadScriptSim> sim;
    int32_t id = 0;

    Library() {
        char tmpl[] = "/tmp/pv_auth_bench.XXXXXX";
        dir = mkdtemp(tmpl);
        std::filesystem::create_directories(dir + "/res");
        sim = std::make_unique<pvtest::PinpadScriptSim>(std::vector<std::string>{
            "STATUS 4 ВСТАВЬТЕ КАРТУ", "PRINT ОПЛАТА ПОКУПКИ", "PRINT СУММА 100.00", "PRINT ОДОБРЕНО",
            "FIELD 21 10000", "FIELD 26 25", "FIELD 31 123456", "FIELD 32 000012345678", "RC 0", "END"});
        std::ofstream(dir + "/res/payvantor.cfg", std::ios::binary)
            << "vantor.pinpad.type = ipp320\r\nvantor.pinpad.line.type = ip\r\nvantor.pinpad.line.port = "
            << sim->port() << "\r\nprot.db.dsn = " << dir << "/\r\nlog.file.name = " << dir
            << "/payvantor.log\r\nlog.level = error\r\n";
        setenv("VESPRAHOME", dir.c_str(), 1);
        if (chdir(dir.c_str()) != 0)
            std::abort();
        prot::impl::pinpad::PrPinpadFactory::setDriverClass<pvtest::PinpadScriptDriver>(
            pvtest::PinpadScriptDriver::PROT_ID);
        id = vaInitInstance(nullptr);
    }
    ~Library() {
        vaReleaseInstance(id);
        sim.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Library& library() {
    static Library lib;
    return lib;
}

void BM_PurchaseVaAuthRequest(benchmark::State& state) {
    Library& lib = library();
    std::vector<double> us;
    bool ok = true;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const char* answer = vaAuthRequest(lib.id, 15, "1 1 10000 25");
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        ok = ok && answer[0] == '0';
        benchmark::DoNotOptimize(answer);
    }
    if (!ok)
        state.SkipWithError("a purchase was not approved");
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
}
BENCHMARK(BM_PurchaseVaAuthRequest)->Unit(benchmark::kMillisecond)->Iterations(300);

std::string receiptImage(size_t size) {
    std::string image;
    while (image.size() < size)
        image += "ОПЛАТА ПОКУПКИ          СУММА 100.00 РУБ\n";
    image.resize(size);
    return image;
}

// vaGetAuthReceipt of a receipt image of the given size with the default shaping.
void BM_GetAuthReceipt(benchmark::State& state, size_t size) {
    Library& lib = library();
    const std::string image = receiptImage(size);
    vantor::impl::VantorRtFactory::getRtEmv()->getAsynchStateAct()->setRecImage(image.c_str(), 1);
    size_t len = 0;
    for (auto _ : state) {
        const char* receipt = vaGetAuthReceipt(lib.id);
        benchmark::DoNotOptimize(receipt);
        len = std::char_traits<char>::length(receipt);
    }
    state.counters["bytes"] = static_cast<double>(len);
}
BENCHMARK_CAPTURE(BM_GetAuthReceipt, 1KiB, 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GetAuthReceipt, 4KiB, 4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GetAuthReceipt, 64KiB, 65536)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GetAuthReceipt, 250KiB, 256000)->Unit(benchmark::kMicrosecond);

// The peer: a copy of the same bytes into a string.
void BM_PeerStringCopy(benchmark::State& state, size_t size) {
    const std::string image = receiptImage(size);
    for (auto _ : state) {
        std::string copy(image);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK_CAPTURE(BM_PeerStringCopy, 1KiB, 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PeerStringCopy, 4KiB, 4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PeerStringCopy, 64KiB, 65536)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PeerStringCopy, 250KiB, 256000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return pvbench::runWithPeers(argc, argv,
                                 {{"BM_GetAuthReceipt/1KiB", "BM_PeerStringCopy/1KiB"},
                                  {"BM_GetAuthReceipt/4KiB", "BM_PeerStringCopy/4KiB"},
                                  {"BM_GetAuthReceipt/64KiB", "BM_PeerStringCopy/64KiB"},
                                  {"BM_GetAuthReceipt/250KiB", "BM_PeerStringCopy/250KiB"}});
}
