// Build a type-9 ISO 8583 message of 12 fields through a protocol object
// that fills in the values, encode it, and parse the bytes into a new
// message. The process's default logger is registered and writes nothing
// (a null logger type would hand every new message a logger of its own).
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "framework/logger/LogManager.h"
#include "prot/impl/host/sv8583/ASv8583ProtObj.h"
#include "prot/impl/host/sv8583/Sv8583Msg.h"
#include "testing/support/CaptureLogger.h"

using namespace prot::impl::host::sv8583;
using basalt::base::GRefPtr;

namespace {

class FillProt : public ASv8583ProtObj {
public:
    FillProt() : ASv8583ProtObj(211) {
        m_values = {{0, "0200"},         {3, "000000"}, {7, "1215113000"},      {11, "000123"},
                    {24, "200"},         {41, "TERM0001"}, {42, "MERCHANT0000001"}, {44, "AB"},
                    {48, "XYZ"},         {49, "643"},   {62, "R01"}};
    }
    bool execProtocol() override { return true; }
    bool updateMsgField(int32_t, Sv8582MsgField* field, bool, bool send) override {
        if (send) {
            auto it = m_values.find(field->getNumber());
            if (it != m_values.end())
                field->createFieldStr(it->second.c_str());
        }
        return true;
    }

private:
    std::map<int32_t, std::string> m_values;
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

// The fields a type-9 message gets beyond its seven, in ascending order.
constexpr int32_t kExtra[] = {42, 44, 48, 49, 62};

void BM_BuildAndParseType9(benchmark::State& state) {
    quietDefaultLogger();
    GRefPtr<FillProt> prot(new FillProt());
    for (auto _ : state) {
        GRefPtr<Sv8583Msg> out(new Sv8583Msg(9));
        for (int32_t n : kExtra)
            out->addNewField(n);
        out->msgUpdate(prot.get(), true);
        const basalt::base::GCharBuffer& bytes = out->getBuffer();

        GRefPtr<Sv8583Msg> in(new Sv8583Msg(0));
        const int32_t rc = in->parseNew(bytes.getData(), bytes.getSize());
        benchmark::DoNotOptimize(rc);
        if (in->getFieldList().size() != 12 || in->findField(62) == nullptr) {
            state.SkipWithError("the parsed message does not hold the 12 fields");
            break;
        }
    }
}

BENCHMARK(BM_BuildAndParseType9)->Iterations(100000)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace
