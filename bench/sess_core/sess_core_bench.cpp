// Session core: finding the last of 10000 stored receipts, and one status
// set plus get of the asynchronous status.
#include <benchmark/benchmark.h>

#include <string>

#include "prot/base/GAsynchState.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/sess_runtime/StRecLines.h"
#include "testing/support/TempFiles.h"

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using namespace prot::base;

namespace {

// Times two session operations that share no state: looking up a stored receipt by one field, and
// setting and reading back a status. The lookup needs its storage file written and the options,
// which name directory and file, put into the session before the first call. The file is removed
// from neither loop nor timing concerns: it is written once, ahead of the loop.
void BM_StReceiptNewLastOf10000(benchmark::State& state) {
    pvtest::TempDir dir{"pv_bench_trans"};
    std::string all;
    // The records differ only in F_ECRRNMB, which counts from 1 to 10000, so the value searched
    // for below matches the last line and no other.
    for (int i = 1; i <= 10000; ++i) {
        const std::string n = std::to_string(i);
        all += pvtest::makeStRecLine({{F_TID, "00000042"}, {F_MID, "000000000123"}, {F_ECRRNMB, n},
                                      {F_PAN, "400000******4433"}, {F_AMOUNT, "10000"}, {F_TOTAL, "10000"},
                                      {F_DATE, "151226"}, {F_TIME, "093000"}, {F_RESCOD, "000"},
                                      {F_AUTHID, "123456"}, {F_RRN, "123456789012"}, {F_RESCODTBX, "0"},
                                      {F_REQID, "1"}}) +
               "\r\n";
    }
    pvtest::putFile(dir.at("trans.dat"), all);
    pvtest::SessRuntimeDouble rt;
    GRefPtr<pvtest::SessDouble> s(new pvtest::SessDouble(&rt));
    GRefPtr<ProtOptions> opts(new ProtOptions());
    opts->m_sDbDsn = dir.path + "/";
    opts->m_sFlNameTrStorage = "trans.dat";
    s->putSessData("ProtOptions", GRefPtr<GBaseObj>(opts.get()));
    for (auto _ : state) {
        GRefPtr<AReceipt> r = s->getStReceiptNew(F_ECRRNMB, "10000");
        if (r.get() == nullptr)
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(r.get());
    }
}
BENCHMARK(BM_StReceiptNewLastOf10000)->Unit(benchmark::kMillisecond);

void BM_StatusSetAndGet(benchmark::State& state) {
    GAsynchState st;
    int i = 0;
    const char* texts[2] = {"ПРЕДЪЯВИТЕ КАРТУ", "ВВЕДИТЕ ПИН"};
    for (auto _ : state) {
        // The lowest bit of the counter picks the text, 0, 1, 0, 1, so each call sets a text
        // different from the one before.
        st.setAsynchState(1, 4, texts[i++ & 1], nullptr);
        benchmark::DoNotOptimize(st.getAsynchState());
    }
}
BENCHMARK(BM_StatusSetAndGet);

} // namespace
