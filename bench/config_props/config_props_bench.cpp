// Reading settings from the process-wide store under its named lock.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/config/AProperties.h"

namespace {

using basalt::utils::prop::AProperties;
using String = basalt::base::string_new<char>;

constexpr int kKeys = 500;

// The process-wide store filled with 500 settings named like the real ones.
const std::vector<String>& filledKeys() {
    // A function-local static is initialised once, so the store is filled by whichever benchmark
    // asks first and the others reuse the same keys.
    static const std::vector<String> keys = [] {
        std::vector<String> k;
        AProperties* props = basalt::utils::prop::getGlobalProperties();
        for (int i = 0; i < kKeys; ++i) {
            // The index alone makes a key unique; the remainder spreads the keys over 37 sections.
            // Index 40 gives "vantor.section03.setting.040" with the value "value-316760".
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
// The fixed count reads each of the 500 keys 2000 times.
BENCHMARK(BM_GetProperty)->Iterations(1000000);

// Odd passes read a stored key, even ones "absent.key". As the key count is even, the stored keys
// read are those with an odd index. Building the absent name is part of the measured time.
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

// Same naming as in the process-wide store, so the figures differ by the store and its size, not
// by the form of the keys.
std::vector<String> keyNames(int count) {
    std::vector<String> k;
    for (int i = 0; i < count; ++i)
        k.push_back(String::format("vantor.section%02d.setting.%03d", i % 37, i));
    return k;
}

// A store of its own with 50 or 500 settings, read key after key.
void BM_GetPropertyOfKeys(benchmark::State& state) {
    const std::vector<String> keys = keyNames(static_cast<int>(state.range(0)));
    // A separate store, because the process-wide one may already hold the 500 settings of the
    // benchmarks above.
    basalt::base::GRefPtr<AProperties> props = basalt::utils::prop::createProperties();
    for (size_t i = 0; i < keys.size(); ++i)
        props->setProperty(keys[i], String::format("value-%d", static_cast<int>(i) * 7919));
    size_t i = 0;
    for (auto _ : state) {
        String value = props->getProperty(keys[i]);
        benchmark::DoNotOptimize(value);
        i = (i + 1) % keys.size();
    }
    state.SetItemsProcessed(state.iterations());
}
// Two sizes show how the cost of a read grows with the number of settings.
BENCHMARK(BM_GetPropertyOfKeys)->Arg(50)->Arg(500)->Iterations(1000000);

// The same reads from a hash map behind a mutex.
void BM_GetPropertyOfKeysBaseline(benchmark::State& state) {
    // Keys, values and reading order match the benchmark above, so the two can be compared size by
    // size.
    const std::vector<String> keys = keyNames(static_cast<int>(state.range(0)));
    std::unordered_map<std::string, std::string> map;
    std::mutex lock;
    for (size_t i = 0; i < keys.size(); ++i)
        map[keys[i]] = String::format("value-%d", static_cast<int>(i) * 7919);
    size_t i = 0;
    for (auto _ : state) {
        String value;
        {
            // The value is copied while the lock is held, as a reader sharing the map with writers
            // would have to do.
            std::lock_guard<std::mutex> guard(lock);
            const auto it = map.find(keys[i]);
            if (it != map.end())
                value = it->second;
        }
        benchmark::DoNotOptimize(value);
        i = (i + 1) % keys.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPropertyOfKeysBaseline)->Arg(50)->Arg(500)->Iterations(1000000);

}  // namespace
