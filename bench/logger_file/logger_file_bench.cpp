// Formatted lines through the shared logger into the daily file (flushed after
// each line, no fsync), from one thread and from eight. After every run the
// file is checked: every line whole and in the full form, line numbers
// consecutive (so none is lost or given twice), and each thread's lines all
// present, in its own order. Beside them, the baseline: the same line
// formatted with fprintf into a file of its own and flushed, one thread; the
// program ends with the logger's time per line over the baseline's.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "framework/config/AProperties.h"
#include "framework/logger/GLoggerSimple.h"

namespace {

using basalt::base::GRefPtr;
using basalt::logger::ALogger;

std::string g_dir;
std::string g_path;
GRefPtr<ALogger>* g_logger = nullptr;
std::atomic<int64_t> g_written{0};
std::atomic<int> g_threads{0};

void fail(const std::string& why) {
    std::fprintf(stderr, "logger_file check failed: %s\n", why.c_str());
    std::abort();
}

void setUp(const benchmark::State& state) {
    char tmpl[] = "/tmp/pv_logbench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        fail("mkdtemp");
    g_dir = tmpl;
    g_path = g_dir + "/bench.log";
    GRefPtr<basalt::utils::prop::AProperties> props = basalt::utils::prop::createProperties();
    props->setProperty("log.level", "debug");
    props->setProperty("log.file.length", "2000000000");
    g_logger = new GRefPtr<ALogger>(new basalt::impl::simple::logger::GLoggerSimple(3, g_path.c_str()));
    (*g_logger)->initInstance(props);
    g_written.store(0);
    g_threads.store(state.threads());
}

// "<digits>" at pos, up to the next non-digit; -1 when none.
long numberAt(const std::string& s, size_t pos, size_t* end) {
    long v = 0;
    size_t i = pos;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        v = v * 10 + (s[i++] - '0');
    *end = i;
    return i == pos ? -1 : v;
}

void check() {
    std::ifstream in(g_path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<long> next(static_cast<size_t>(g_threads.load()), 0);
    long previous = -1;
    int64_t body = 0;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos)
            fail("torn last line");
        const std::string line = bytes.substr(pos, end - pos);
        pos = end + 2;
        if (line == std::string(72, '=') || line == std::string(72, '-'))
            continue;
        size_t after = 0;
        const long number = numberAt(line, 0, &after);
        if (number < 0 || after != 6 || line[6] != ',')
            fail("no line number: " + line);
        if (previous >= 0 && number != (previous + 1) % 100000)
            fail("line number " + std::to_string(number) + " after " + std::to_string(previous));
        previous = number;
        const size_t text = line.find(",debug,t");
        if (text == std::string::npos)
            continue;  // a banner
        size_t dash = 0;
        const long thread = numberAt(line, text + 8, &dash);
        size_t stop = 0;
        const long index = numberAt(line, dash + 1, &stop);
        if (thread < 0 || thread >= static_cast<long>(next.size()) || line[dash] != '-' || index < 0)
            fail("bad text: " + line);
        if (index != next[static_cast<size_t>(thread)])
            fail("thread " + std::to_string(thread) + " line " + std::to_string(index) + " where " +
                 std::to_string(next[static_cast<size_t>(thread)]) + " was due");
        ++next[static_cast<size_t>(thread)];
        ++body;
    }
    if (body != g_written.load())
        fail(std::to_string(body) + " lines in the file, " + std::to_string(g_written.load()) + " written");
}

void tearDown(const benchmark::State&) {
    delete g_logger;  // the last reference: the stop banner closes the file
    g_logger = nullptr;
    check();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

void BM_DailyFileLines(benchmark::State& state) {
    ALogger* logger = g_logger->get();
    const int thread = state.thread_index();
    int64_t n = 0;
    for (auto _ : state) {
        logger->trace(3, "t%d-%ld session=%05d amount=%ld kop rrn=%s rc=%03d OK", thread, static_cast<long>(n),
                      static_cast<int>(n % 100000), 1234567L, "123456789012", 0);
        ++n;
    }
    g_written.fetch_add(n);
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_DailyFileLines)->Setup(setUp)->Teardown(tearDown)->Threads(1)->UseRealTime();
BENCHMARK(BM_DailyFileLines)->Setup(setUp)->Teardown(tearDown)->Threads(8)->UseRealTime();

// The same full line with fprintf and fflush: a stamp from the clock, the
// layout of the daily file, one write per line.
void BM_PeerFprintfFlush(benchmark::State& state) {
    char tmpl[] = "/tmp/pv_logbench_peer_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        fail("mkdtemp");
    const std::string dir = tmpl;
    FILE* f = std::fopen((dir + "/peer.log").c_str(), "ab");
    if (f == nullptr)
        fail("fopen");
    const unsigned long tid = static_cast<unsigned long>(::gettid());
    int64_t n = 0;
    for (auto _ : state) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        std::fprintf(f,
                     "%06d,%06lX,%02d%02d%02d,%02d:%02d:%02d-%03d,%s,"
                     "t%d-%ld session=%05d amount=%ld kop rrn=%s rc=%03d OK\r\n",
                     static_cast<int>(n % 1000000), tid, 14, 12, 26, 9, 5, 7, static_cast<int>(now.tv_nsec / 1000000),
                     "debug", 0, static_cast<long>(n), static_cast<int>(n % 100000), 1234567L, "123456789012", 0);
        std::fflush(f);
        ++n;
    }
    std::fclose(f);
    state.SetItemsProcessed(n);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_PeerFprintfFlush)->UseRealTime();

// Real time per iteration of each run, by its full name (the fastest of repeated runs).
class LineReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration)
                continue;
            const double ns = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
            auto it = m_ns.find(r.benchmark_name());
            if (it == m_ns.end() || ns < it->second)
                m_ns[r.benchmark_name()] = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double ns(const std::string& name) const {
        auto it = m_ns.find(name);
        return it != m_ns.end() ? it->second : -1.0;
    }

private:
    std::map<std::string, double> m_ns;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double logger = reporter.ns("BM_DailyFileLines/real_time/threads:1");
    const double peer = reporter.ns("BM_PeerFprintfFlush/real_time");
    if (logger > 0 && peer > 0)
        std::printf("ratio BM_DailyFileLines/threads:1 / BM_PeerFprintfFlush = %.2f (%.0f ns / %.0f ns); "
                    "the logger at %.2f of the baseline's speed\n",
                    logger / peer, logger, peer, peer / logger);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
