// Parse, then build, of one request line of each form, logging into a null
// logger (the request's own trace included).
#include <benchmark/benchmark.h>

#include <cstring>

#include "framework/config/AProperties.h"
#include "framework/logger/GLoggerNull.h"
#include "prot/impl/ecr/simple/EcrDataRequest15.h"
#include "prot/impl/ecr/simple/EcrDataRequest16.h"
#include "prot/impl/ecr/simple/EcrDataRequest17.h"
#include "prot/impl/ecr/simple/EcrDataRequestFull.h"
#include "prot/impl/ecr/simple/EcrDataRequestSimple.h"

using basalt::base::GRefPtr;
using prot::impl::ecr::EcrDataRequest;
using namespace prot::impl::ecr::simple;

namespace {

// Called at the start of each benchmark, before the request object exists, so the property is
// already set when that object is constructed. If there are no global properties, nothing is set
// and the benchmark still runs.
void quietDefaultLogger() {
    if (basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties()) {
        props->setProperty("log.type", "null");
    }
}

// Shared by all five benchmarks. One request object serves every iteration, so each parse works on
// an object that still holds the previous result, and getRequestString then builds the text from
// the fields just parsed.
void parseAndBuild(benchmark::State& state, EcrDataRequest& request, const char* line) {
    GRefPtr<basalt::logger::GLoggerNull> log(new basalt::logger::GLoggerNull());
    // Measured once, outside the loop, so the timing holds only the parse and the build.
    const int length = static_cast<int>(std::strlen(line));
    for (auto _ : state) {
        const bool ok = request.parse(line, length, log.get());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(request.getRequestString());
    }
    // A bad line is noticed only here, because the loop does not act on the result of parse. Every
    // iteration parses the same text, so the code left by the last one is taken for the whole run.
    if (request.getRetCode() != 0) {
        state.SkipWithError("the line did not parse");
    }
}

void BM_Simple(benchmark::State& state) {
    quietDefaultLogger();
    GRefPtr<EcrDataRequestSimple> r(new EcrDataRequestSimple(1));
    parseAndBuild(state, *r, "2 1500 7 805566778899");
}

void BM_Full(benchmark::State& state) {
    quietDefaultLogger();
    GRefPtr<EcrDataRequestFull> r(new EcrDataRequestFull());
    parseAndBuild(state, *r, "1 10000 25 4111111111111111=2512201123456789 9F3A5C7E1B2D4F60");
}

void BM_Prot15(benchmark::State& state) {
    quietDefaultLogger();
    GRefPtr<EcrDataRequest15> r(new EcrDataRequest15());
    parseAndBuild(state, *r, "5 74 10000 25 e5000 805566778899 b77");
}

void BM_Prot16(benchmark::State& state) {
    quietDefaultLogger();
    GRefPtr<EcrDataRequest16> r(new EcrDataRequest16());
    parseAndBuild(state, *r, "5 1 10000 25 643 4111111111111111=2512201123456789 9F3A5C7E1B2D4F60");
}

void BM_Prot17(benchmark::State& state) {
    quietDefaultLogger();
    GRefPtr<EcrDataRequest17> r(new EcrDataRequest17());
    parseAndBuild(state, *r, "5 2 10000 25 643 c01 805566778899 00");
}

} // namespace

BENCHMARK(BM_Simple);
BENCHMARK(BM_Full);
BENCHMARK(BM_Prot15);
BENCHMARK(BM_Prot16);
BENCHMARK(BM_Prot17);
