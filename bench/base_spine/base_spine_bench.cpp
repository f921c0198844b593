// Formatting of the framework string against the zero-filled scratch-buffer
// form, and the lock and reference-count primitives.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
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

// A framework object made, taken into a counted pointer and dropped.
void BM_ObjectCreateDestroy(benchmark::State& st) {
    for (auto _ : st) {
        GRefPtr<GBaseObj> p(new GBaseObj);
        benchmark::DoNotOptimize(p.get());
    }
}
BENCHMARK(BM_ObjectCreateDestroy);

// A short byte buffer on the stack: no allocation, only the object's own cost.
void BM_LocalShortBuffer(benchmark::State& st) {
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : st) {
        GCharBuffer b(bytes, 8);
        benchmark::DoNotOptimize(b.getData());
    }
}
BENCHMARK(BM_LocalShortBuffer);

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
