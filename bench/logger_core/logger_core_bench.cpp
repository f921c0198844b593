// Costs of the base logger: a formatted line and a dump through a back end
// that drops its lines, and a trace of a muted thread.
#include <benchmark/benchmark.h>

#include "framework/logger/ILogger.h"
#include "framework/logger/LogHelper.h"

namespace {

using basalt::base::GRefPtr;

class DropImpl : public basalt::logger::ALoggerImpl {
public:
    DropImpl() : ALoggerImpl(3) {}
    bool initInstance(const GRefPtr<basalt::utils::prop::AProperties>&) override { return true; }
    void write(int, const char* text) override { benchmark::DoNotOptimize(text); }
};

class DropLogger : public basalt::logger::ALogger {
public:
    DropLogger() { setImpl(GRefPtr<basalt::logger::ALoggerImpl>(new DropImpl())); }
    void traceNumbered(const char*) override {}
};

void BM_FormattedLine(benchmark::State& state) {
    GRefPtr<DropLogger> log(new DropLogger());
    int n = 0;
    for (auto _ : state) {
        // 60 characters once formatted.
        log->trace(3, "Session %05d: amount=%ld kop, rrn=%s, rc=%03d OK", ++n % 100000, 1234567L,
                   "123456789012", 0);
    }
}
BENCHMARK(BM_FormattedLine);

void BM_Dump16(benchmark::State& state) {
    GRefPtr<DropLogger> log(new DropLogger());
    const unsigned char data[16] = {0x02, 0x00, 0x10, 'A', 'B', 'C', 0x80, 0x0A, '1', '2', '3', '4', '5', 0xFF, 0x03, 0x7E};
    for (auto _ : state)
        log->dump("RX:", data, 16, 0);
}
BENCHMARK(BM_Dump16);

void BM_MutedTrace(benchmark::State& state) {
    GRefPtr<DropLogger> log(new DropLogger());
    log->setThreadMute(100000);
    log->advanceIdleCounter();
    for (auto _ : state) {
        for (int i = 0; i < 1000000; ++i)
            log->trace(3, "muted line %d of %s", i, "poll");
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
    log->clearThreadMute();
}
BENCHMARK(BM_MutedTrace)->Unit(benchmark::kMillisecond);

void BM_MutedScopeTrace(benchmark::State& state) {
    GRefPtr<DropLogger> log(new DropLogger());
    log->setThreadMute(100000);
    log->advanceIdleCounter();
    basalt::logger::LogHelper scope(log.get(), "poll", false, false);
    for (auto _ : state)
        scope.trace(3, "muted line %d", 1);
    log->clearThreadMute();
}
BENCHMARK(BM_MutedScopeTrace);

} // namespace
