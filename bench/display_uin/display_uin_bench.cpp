// One SETPARAMS sent and its answer received through the exports of a loaded
// display plug-in (the dialog thread answers it at once).
#include <benchmark/benchmark.h>

#include <string>

#include "framework/ui/UinExports.h"
#include "platform/pv_dl.h"

namespace {

// Loads a plug-in by name from the bench library directory and looks up its four entry points. A
// pointer stays null when the library or the symbol is not found, so the user must check them all
// before a call.
struct Plugin {
    PFN_uinOpen open = nullptr;
    PFN_uinClose close = nullptr;
    PFN_uinSend send = nullptr;
    PFN_uinReceive receive = nullptr;

    explicit Plugin(const char* name)
    {
        std::string error;
        void* lib = pv::libOpen(std::string(PV_BENCH_LIB_DIR) + "/" + name + ".so", "", &error);
        if (!lib)
            return;
        open = reinterpret_cast<PFN_uinOpen>(pv::libSymbol(lib, "uinOpen"));
        close = reinterpret_cast<PFN_uinClose>(pv::libSymbol(lib, "uinClose"));
        send = reinterpret_cast<PFN_uinSend>(pv::libSymbol(lib, "uinSend"));
        receive = reinterpret_cast<PFN_uinReceive>(pv::libSymbol(lib, "uinReceive"));
    }
};

void BM_SendReceiveSetParams(benchmark::State& state, const char* name)
{
    Plugin p(name);
    // The open call comes last in the chain, so it runs only when all four pointers are there.
    if (!p.open || !p.close || !p.send || !p.receive || p.open(1, 0) != 1) {
        state.SkipWithError("plug-in not loaded");
        return;
    }
    const char* text = "SETPARAMS:TITLE=Sale%ECRID=98%RECID=12%AMOUNT=100.00%MSG=Insert card%TMOUT=30000";
    for (auto _ : state) {
        const int32_t id = p.send(text, 0);
        // The id from send asks for the answer to this very request, so a pass covers the full
        // round trip.
        const char* answer = p.receive(id, 5000);
        if (!answer) {
            // SkipWithError does not leave the loop by itself; after the break the plug-in is
            // still closed.
            state.SkipWithError("no answer");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
    p.close();
}

// Wall time is reported because the answer is made on another thread, and the CPU time of this one
// would leave out the wait.
BENCHMARK_CAPTURE(BM_SendReceiveSetParams, dialoglet, "dialoglet")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SendReceiveSetParams, screenlet11, "screenlet11")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
