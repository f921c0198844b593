// Reading settings from the process-wide store under its named lock.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "framework/config/AProperties.h"

namespace {

using basalt::utils::prop::AProperties;
using String = basalt::base::string_new<char>;

constexpr int kKeys = 500;

// The process-wide store filled with 500 settings named like the real ones.
const std::vector<String>& filledKeys() {
    static const std::vector<String> keys = [] {
        std::vector<String> k;
        AProperties* props = basalt::utils::prop::getGlobalProperties();
        for (int i = 0; i < kKeys; ++i) {
            k.push_back(String::format("vantor.section%02d.setting.%03d", i % 37, i));
            props->setProperty(k.back(), String::format("value-%d", i * 7919));
        }
        return k;
    }();
    return keys;
}

void BM_GetProperty(benchmark::State& state) {
    const std::vector<String>& keys = filledKeys();
    AProperties* props = basalt::utils::prop::getGlobalProperties();
    size_t i = 0;
    for (auto _ : state) {
        String value = props->getProperty(keys[i]);
        benchmark::DoNotOptimize(value);
        i = (i + 1) % keys.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetProperty)->Iterations(1000000);

void BM_GetPropertyDefault(benchmark::State& state) {
    const std::vector<String>& keys = filledKeys();
    AProperties* props = basalt::utils::prop::getGlobalProperties();
    const String fallback("none");
    size_t i = 0;
    for (auto _ : state) {
        // Every second key is absent, so the default is answered half the time.
        String value = props->getProperty(i % 2 ? keys[i % keys.size()] : String("absent.key"), fallback);
        benchmark::DoNotOptimize(value);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPropertyDefault)->Iterations(1000000);

}  // namespace
