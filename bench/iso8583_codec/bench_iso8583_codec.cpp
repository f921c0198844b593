// Build an ISO 8583 message through a protocol object that fills in the
// values, encode it, and parse the bytes into a new message; beside it the
// hand-written peer codec of the same wire form does the same work in the
// same program. Two messages: a type-9 message of 12 fields, and a 0200
// purchase of 14 fields (track 2 of 37 characters, an 8-byte PIN block and
// 48 bytes of chip data, both with zero bytes). At the end the ratios of
// library to peer are printed, with the library's build+parse rate.
// The process's default logger is registered and writes nothing (a null
// logger type would hand every new message a logger of its own).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/logger/LogManager.h"
#include "prot/impl/host/sv8583/ASv8583ProtObj.h"
#include "prot/impl/host/sv8583/Sv8583Msg.h"
#include "testing/host_sim/Iso8583Peer.h"
#include "testing/support/CaptureLogger.h"

using namespace prot::impl::host::sv8583;
using basalt::base::GRefPtr;

namespace {

struct Message {
    std::map<int32_t, std::string> values;  // field 1 is made by the encoder
    std::vector<int32_t> extra;             // fields added to a type-9 message
};

Message type9() {
    return {{{0, "0200"},
             {3, "000000"},
             {7, "1215113000"},
             {11, "000123"},
             {24, "200"},
             {41, "TERM0001"},
             {42, "MERCHANT0000001"},
             {44, "AB"},
             {48, "XYZ"},
             {49, "643"},
             {62, "R01"}},
            {42, 44, 48, 49, 62}};
}

Message purchase() {
    std::string pin("\x00\x12\x00\x9A\xBC\x00\xEF\x01", 8);
    std::string chip(48, '\0');
    for (size_t i = 0; i < chip.size(); ++i)
        chip[i] = static_cast<char>(i % 5 == 0 ? 0 : 0x80 + i);
    return {{{0, "0200"},
             {3, "000000"},
             {4, "000000010000"},
             {7, "1215113000"},
             {11, "000123"},
             {13, "1215"},
             {24, "200"},
             {35, "4000000000000002=25121010000012345678"},
             {41, "TERM0001"},
             {42, "MERCHANT0000001"},
             {49, "643"},
             {52, pin},
             {55, chip}},
            {4, 13, 35, 42, 49, 52, 55}};
}

// The values by field number, as the peer takes them.
class FillProt : public ASv8583ProtObj {
public:
    explicit FillProt(const Message& m) : ASv8583ProtObj(211) {
        for (const auto& [n, v] : m.values)
            m_values[n] = v;
    }
    bool execProtocol() override { return true; }
    bool updateMsgField(int32_t, Sv8582MsgField* field, bool, bool send) override {
        const int32_t n = field->getNumber();
        if (send && n >= 0 && n <= 64 && !m_values[n].empty())
            field->createFieldStr(std::string_view(m_values[n]));
        return true;
    }

private:
    std::string m_values[65];
};

// Registers a logger that keeps no line as the default logger.
void quietDefaultLogger() {
    basalt::logger::LogManager* manager = basalt::logger::getLogManager();
    const basalt::base::string_new<char> name = basalt::logger::buildLogFileName(nullptr);
    if (manager == nullptr || manager->find(name.c_str()) != nullptr)
        return;
    GRefPtr<pvtest::CaptureLogger> quiet = pvtest::makeCaptureLogger(name.c_str());
    quiet->impl()->setLevel(8);
    manager->add(GRefPtr<basalt::logger::ALogger>(quiet.get()));
}

void libraryRun(benchmark::State& state, const Message& m) {
    quietDefaultLogger();
    GRefPtr<FillProt> prot(new FillProt(m));
    const size_t fields = m.values.size() + 1;
    const int32_t last = m.values.rbegin()->first;
    for (auto _ : state) {
        GRefPtr<Sv8583Msg> out(new Sv8583Msg(9));
        for (int32_t n : m.extra)
            out->addNewField(n);
        out->msgUpdate(prot.get(), true);
        const basalt::base::GCharBuffer& bytes = out->getBuffer();

        GRefPtr<Sv8583Msg> in(new Sv8583Msg(0));
        const int32_t rc = in->parseNew(bytes.getData(), bytes.getSize());
        benchmark::DoNotOptimize(rc);
        Sv8582MsgField* f = in->findField(last);
        if (in->getFieldList().size() != fields || f == nullptr ||
            std::string_view(reinterpret_cast<const char*>(f->getValue().getData()),
                             static_cast<size_t>(f->getValue().getSize())) != m.values.at(last)) {
            state.SkipWithError("the parsed message does not hold the fields built");
            break;
        }
    }
}

void peerRun(benchmark::State& state, const Message& m) {
    pvtest::iso8583::Fields source;
    for (const auto& [n, v] : m.values)
        source.v[n] = v;
    const size_t fields = m.values.size() + 1;
    const int32_t last = m.values.rbegin()->first;
    for (auto _ : state) {
        // The values are taken in as the library's protocol object hands them over.
        pvtest::iso8583::Fields in;
        for (const auto& [n, v] : m.values)
            in.v[n] = source.v[n];
        unsigned char wire[2048];
        const int32_t size = pvtest::iso8583::encode(in, wire, sizeof wire);
        benchmark::DoNotOptimize(wire);
        pvtest::iso8583::Fields out;
        const bool ok = pvtest::iso8583::decode(wire, size, out);
        size_t found = 0;
        for (const std::string_view& v : out.v)
            found += v.empty() ? 0 : 1;
        if (!ok || found != fields || out.v[last] != m.values.at(last)) {
            state.SkipWithError("the peer's message does not hold the fields built");
            break;
        }
    }
}

void BM_LibraryType9(benchmark::State& state) {
    static const Message m = type9();
    libraryRun(state, m);
}
void BM_PeerType9(benchmark::State& state) {
    static const Message m = type9();
    peerRun(state, m);
}
void BM_LibraryPurchase(benchmark::State& state) {
    static const Message m = purchase();
    libraryRun(state, m);
}
void BM_PeerPurchase(benchmark::State& state) {
    static const Message m = purchase();
    peerRun(state, m);
}

BENCHMARK(BM_LibraryType9)->Iterations(100000)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PeerType9)->Iterations(1000000)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LibraryPurchase)->Iterations(100000)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PeerPurchase)->Iterations(1000000)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kNanosecond);

// The console report, keeping the median CPU time of every benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;  // in the report's unit (ns)
};

void printRatio(const RatioReporter& rep, const char* what, const char* lib, const char* peer) {
    auto l = rep.medians.find(lib);
    auto p = rep.medians.find(peer);
    if (l == rep.medians.end() || p == rep.medians.end() || p->second <= 0 || l->second <= 0)
        return;
    std::printf("%-9s library %8.1f ns, peer %6.1f ns: ratio %5.2f (goal <= 2), library %.2f M build+parse/s (goal >= 1)\n",
                what, l->second, p->second, l->second / p->second, 1000.0 / l->second);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    std::printf("\nmedian CPU time of one build+parse\n");
    printRatio(rep, "type 9", "BM_LibraryType9", "BM_PeerType9");
    printRatio(rep, "purchase", "BM_LibraryPurchase", "BM_PeerPurchase");
    return 0;
}
