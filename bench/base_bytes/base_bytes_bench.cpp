/*
 * Measures a CRC-16 and hex conversion in both directions, with two library routes for encoding
 * and two for decoding. All inputs come from one seeded generator, so the competing routes work on
 * the same 4096 bytes. The decoders get their text from toHexString before timing starts, so only
 * decoding is measured. Rates count the raw bytes and not the hex characters, which makes encoding
 * and decoding figures comparable.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "framework/base/GCharBuffer.h"
#include "framework/base/GNumUtils.h"
#include "framework/base/GStringUtils.h"

namespace {

// The fixed seed gives the same bytes on each call and in each run; every byte is the low 8 bits
// of one generator output.
std::vector<unsigned char> randomBytes(size_t n)
{
    std::mt19937 rng(42);
    std::vector<unsigned char> v(n);
    for (auto& b : v)
        b = static_cast<unsigned char>(rng());
    return v;
}

void BM_Crc16(benchmark::State& state)
{
    const auto data = randomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(basalt::utils::crc16MsbFirst(data.data(), static_cast<int>(data.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// The short input shows the cost per call, the 65536-byte one the rate over long data.
BENCHMARK(BM_Crc16)->Arg(256)->Arg(64 * 1024);

void BM_HexEncode(benchmark::State& state)
{
    auto data = randomBytes(4096);
    basalt::utils::CharBufferHelper view(data.data(), static_cast<int>(data.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(view.toHexString());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_HexEncode);

void BM_HexEncodeStringUtils(benchmark::State& state)
{
    const auto data = randomBytes(4096);
    for (auto _ : state)
        benchmark::DoNotOptimize(basalt::base::GStringUtils::bytesToString(data.data(), 4096));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_HexEncodeStringUtils);

void BM_HexDecode(benchmark::State& state)
{
    auto data = randomBytes(4096);
    basalt::utils::CharBufferHelper view(data.data(), static_cast<int>(data.size()));
    const auto text = view.toHexString();
    std::vector<unsigned char> out(4096);
    basalt::utils::CharBufferHelper target(out.data(), static_cast<int>(out.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(target.fromHexString(text.c_str(), nullptr));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_HexDecode);

void BM_HexStringToBytes(benchmark::State& state)
{
    auto data = randomBytes(4096);
    basalt::utils::CharBufferHelper view(data.data(), static_cast<int>(data.size()));
    const auto text = view.toHexString();
    std::vector<unsigned char> out(4096);
    for (auto _ : state) {
        // The limit is passed by address and could be changed by the call, so each pass sets it to
        // 4096 again.
        int limit = 4096;
        benchmark::DoNotOptimize(basalt::utils::hexStringToBytes(text, out.data(), &limit));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_HexStringToBytes);

} // namespace
