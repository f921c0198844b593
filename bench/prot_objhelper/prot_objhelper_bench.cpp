// CRC check of a 64 KiB frame by the receive helper (diagnostic CRCs and
// log lines included), against one plain CRC pass over the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "framework/base/GNumUtils.h"
#include "framework/config/AProperties.h"
#include "prot/base/AProtObj.h"
#include "prot/base/KPrObjHelper.h"

namespace {

// Measures what the receive helper adds to a CRC check. Both benchmarks fill a buffer through
// fillFrame, which appends the checksum to the data, and both report throughput over the same 64
// KiB, so their rates compare directly. The helper needs a protocol object to work for, which is
// why a minimal one is defined.
constexpr int kFrame = 64 * 1024;

class BenchProt : public prot::base::AProtObj {
public:
    BenchProt() : AProtObj(300) {}
    bool execProtocol() override { return true; }
};

void fillFrame(unsigned char* buf) {
    for (int i = 0; i < kFrame; ++i)
        buf[i] = static_cast<unsigned char>(i * 31 + 7);
    // The checksum goes behind the data low byte first: 0x1234 is stored as 34 12. The buffer
    // therefore needs room for kFrame + 2 bytes.
    const uint16_t crc = basalt::utils::crc16MsbFirst(buf, kFrame);
    buf[kFrame] = static_cast<unsigned char>(crc & 0xFF);
    buf[kFrame + 1] = static_cast<unsigned char>(crc >> 8);
}

void BM_IsMatchingChecksums64K(benchmark::State& state) {
    if (auto* props = basalt::utils::prop::getGlobalProperties())
        props->setProperty("log.type", "null");
    basalt::base::GRefPtr<BenchProt> prot(new BenchProt());
    prot::base::KPrObjHelper helper(prot.get(), 5000);
    // The frame is built in the helper's own receive buffer, so no copy enters the timing.
    unsigned char* buf = helper.getRecvBuf();
    fillFrame(buf);
    for (auto _ : state) {
        bool ok = helper.isMatchingChecksums(buf, kFrame, kFrame);
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("mismatch");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}
BENCHMARK(BM_IsMatchingChecksums64K)->Unit(benchmark::kMicrosecond);

void BM_PlainCrc64K(benchmark::State& state) {
    static unsigned char buf[kFrame + 2];
    fillFrame(buf);
    for (auto _ : state) {
        uint16_t crc = basalt::utils::crc16MsbFirst(buf, kFrame);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}
BENCHMARK(BM_PlainCrc64K)->Unit(benchmark::kMicrosecond);

} // namespace
