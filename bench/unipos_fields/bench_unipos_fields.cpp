// Parse a 40-field body of 2 KiB into a Unipos message's field list, write
// it back and frame it with its CRC, logging into a null logger.
#include <benchmark/benchmark.h>

#include <string>

#include "framework/config/AProperties.h"
#include "prot/impl/pinpad/unipos/MsgUniObj.h"

using namespace prot::impl::pinpad::unipos;

namespace {

std::string makeBody() {
    std::string body;
    for (int i = 0; i < 40; ++i) {
        const int n = 48;  // 40 records of 3 + 48 bytes: 2040 bytes
        body += static_cast<char>(100 + i);
        body += static_cast<char>(n & 0xFF);
        body += static_cast<char>(n >> 8);
        for (int k = 0; k < n; ++k)
            body += static_cast<char>('A' + (i + k) % 26);
    }
    return body;
}

void BM_ParseSerialiseFrame(benchmark::State& state) {
    if (basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties())
        props->setProperty("log.type", "null");
    const std::string body = makeBody();
    MsgUniObj msg(enMsgIdFData);
    for (auto _ : state) {
        const int rc = msg.getFields().parseUniBuf(body.data(), static_cast<int>(body.size()));
        benchmark::DoNotOptimize(rc);
        auto frame = msg.createMsgBufToSend();
        benchmark::DoNotOptimize(frame->getData());
        if (frame->getSize() != static_cast<int>(body.size()) + 5) {
            state.SkipWithError("the frame does not hold the body");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

BENCHMARK(BM_ParseSerialiseFrame)->Iterations(100000)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
