// Edge coverage for libFuzzer from GCC's -fsanitize-coverage=trace-pc: the
// objects compiled with it call __sanitizer_cov_trace_pc at every edge, which
// the link (--wrap) sends here; each caller address counts in one of the
// 8-bit counters registered with the fuzzer as one module. The comparisons
// (trace-cmp) go to the fuzzer's own hooks.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
extern "C" void __sanitizer_cov_pcs_init(const uintptr_t* start, const uintptr_t* stop);

namespace {

constexpr size_t kCounters = size_t(1) << 16;
alignas(64) uint8_t g_counters[kCounters];
// One {pc, flags} pair a counter: the counter's index stands for its pc.
uintptr_t g_pcs[2 * kCounters];

__attribute__((constructor)) void registerCounters() {
    for (size_t i = 0; i < kCounters; ++i)
        g_pcs[2 * i] = i + 1;
    __sanitizer_cov_8bit_counters_init(g_counters, g_counters + kCounters);
    __sanitizer_cov_pcs_init(g_pcs, g_pcs + 2 * kCounters);
}

} // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __wrap___sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    ++g_counters[(pc ^ (pc >> 16)) & (kCounters - 1)];
}

// GCC also traces floating-point comparisons, which libFuzzer does not take.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
