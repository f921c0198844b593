// A main for benchmark programs that time a library path next to a
// hand-written peer doing the same work: after the usual report it prints,
// for each named pair, the library's time per iteration over the peer's.
// Repeated runs are compared by their medians; times are CPU times, which a
// loaded machine disturbs less than wall times.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pvbench {

class PairReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            const std::string& name = r.run_name.function_name;
            const double seconds = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median")
                    m_median[name] = seconds;
                continue;
            }
            auto it = m_best.find(name);
            if (it == m_best.end() || seconds < it->second)
                m_best[name] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of the named benchmark; negative when it did not run.
    double seconds(const std::string& name) const {
        auto m = m_median.find(name);
        if (m != m_median.end())
            return m->second;
        auto b = m_best.find(name);
        return b != m_best.end() ? b->second : -1.0;
    }

private:
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_best;
};

// Pairs of (library benchmark, peer benchmark).
using Pairs = std::vector<std::pair<std::string, std::string>>;

inline int runWithPeers(int argc, char** argv, const Pairs& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& p : pairs) {
        const double lib = reporter.seconds(p.first);
        const double peer = reporter.seconds(p.second);
        if (lib < 0 || peer <= 0)
            continue;
        std::printf("ratio %s / %s = %.2f (%.0f ns / %.0f ns)\n", p.first.c_str(), p.second.c_str(), lib / peer,
                    lib * 1e9, peer * 1e9);
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}

} // namespace pvbench
