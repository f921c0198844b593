// Formatting of the framework string against the zero-filled scratch-buffer
// form, and the lock and reference-count primitives.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "framework/base/GBaseObj.h"
#include "framework/base/GMutex.h"
#include "framework/base/string_new.h"

using namespace basalt::base;

namespace {

// The former way: a fresh zero-filled 165500-byte buffer for every call.
std::string scratchFormat(const char* fmt, ...) {
    char* buf = static_cast<char*>(std::calloc(165500, 1));
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, 165500, fmt, ap);
    va_end(ap);
    std::string r(buf);
    std::free(buf);
    return r;
}

void BM_FormatLogLine(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(string_new<char>::format("%06d,%06lX,%s,%s", 123, 0x1A2BL, "GThread::run", "enter"));
}
BENCHMARK(BM_FormatLogLine);

void BM_FormatZeroPadded(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(string_new<char>::format("%08s|%d.%d%C", "42", 4, 8, 'd'));
}
BENCHMARK(BM_FormatZeroPadded);

void BM_ScratchBufferLogLine(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(scratchFormat("%06d,%06lX,%s,%s", 123, 0x1A2BL, "GThread::run", "enter"));
}
BENCHMARK(BM_ScratchBufferLogLine);

void BM_RefPtrCopy(benchmark::State& st) {
    GRefPtr<GBaseObj> p(new GBaseObj);
    for (auto _ : st) {
        GRefPtr<GBaseObj> q(p);
        benchmark::DoNotOptimize(q.get());
    }
}
BENCHMARK(BM_RefPtrCopy);

void BM_NamedMutexLockUnlock(benchmark::State& st) {
    GMutex m("base_spine_bench");
    for (auto _ : st) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_NamedMutexLockUnlock);

void BM_CriticalSectionLockUnlock(benchmark::State& st) {
    GCriticalSection cs;
    for (auto _ : st) {
        cs.lock();
        cs.unlock();
    }
}
BENCHMARK(BM_CriticalSectionLockUnlock);

}  // namespace
