// Parsing a 1.5 KB operation message with a slip, and building and framing a
// purchase request, as the nlk driver does for every transaction. The assign
// runs next to a bare RapidJSON parse of the same bytes.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <string>

#include "framework/base/GBaseObj.h"
#include "framework/config/AProperties.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/nlkbase/MsgNlkObj.h"
#include "bench/peer/PeerRatio.h"

using basalt::base::GRefPtr;
using prot::impl::pinpad::nlkbase::MsgNlkObj;

namespace {

// Times one message object in both directions: taking in a JSON answer and building an outgoing
// request. Both parse benchmarks get equal bytes from operationMessage, and main pairs them by
// name so that their time ratio is printed after the report; the build benchmark has no peer. Each
// library benchmark sets the global log type before it creates its objects, and nothing here sets
// it back, so it holds for the rest of the process. The message object is created once per run and
// refilled in every iteration, which keeps its construction out of the time.
void quietLogger() {
    if (auto* props = basalt::utils::prop::getGlobalProperties())
        props->setProperty("log.type", "null");
}

// An answer of the pin pad: the result members and a slip in UTF-8 whose
// lines are joined by the escaped "\r\n".
std::string operationMessage() {
    // The Cyrillic is spelled as hex escapes, so the bytes are UTF-8 whatever character set the
    // compiler assumes. A hex escape swallows every hex digit after it, so text that starts with
    // 0-9 or A-F must not follow one directly.
    const char* lines[] = {
        "\xD0\x9E\xD0\x9E\xD0\x9E \xC2\xAB\xD0\xA2\xD0\x95\xD0\xA1\xD0\xA2\xC2\xBB",  // ООО «ТЕСТ»
        "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0, \xD1\x83\xD0\xBB. \xD0\xA2\xD0\xB2\xD0\xB5\xD1\x80\xD1\x81"
        "\xD0\xBA\xD0\xB0\xD1\x8F, 1",
        "\xD0\x9E\xD0\x9F\xD0\x9B\xD0\x90\xD0\xA2\xD0\x90",  // ОПЛАТА
        "\xD0\xA2\xD0\xB5\xD1\x80\xD0\xBC\xD0\xB8\xD0\xBD\xD0\xB0\xD0\xBB: 12345678",
        "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0: VISA ************1111",
        "\xD0\xA1\xD0\xA3\xD0\x9C\xD0\x9C\xD0\x90: 101.50 \xD0\xA0\xD0\xA3\xD0\x91",
        "\xD0\x9A\xD0\xBE\xD0\xB4 \xD0\xB0\xD0\xB2\xD1\x82\xD0\xBE\xD1\x80\xD0\xB8\xD0\xB7\xD0\xB0\xD1\x86\xD0\xB8"
        "\xD0\xB8: A1B2C3",
        "RRN: 123456789012",
        "\xD0\x9E\xD0\x94\xD0\x9E\xD0\x91\xD0\xA0\xD0\x95\xD0\x9D\xD0\x9E",  // ОДОБРЕНО
    };
    std::string slip;
    // The size is checked only between whole passes. One pass adds 260 bytes (224 of text and 9
    // times 4 for the line ends), so the loop stops after five passes with a slip of 1300 bytes.
    while (slip.size() < 1100)
        for (const char* l : lines) {
            slip += l;
            // Four characters, backslash r backslash n, and not a raw CR LF: JSON forbids bare
            // control characters inside a string, and the parser would reject the document.
            slip += "\\r\\n";
        }
    return "{\"operation\":\"payment\",\"responseCode\":0,\"amount\":\"101.50\",\"authCode\":\"A1B2C3\","
           "\"referenceNumber\":\"123456789012\",\"maskedNumber\":\"411111******1111\",\"tid\":\"12345678\","
           "\"mid\":\"000000000012345\",\"transactionNumber\":\"000000000042\",\"aid\":\"A0000000031010\","
           "\"tsi\":\"E800\",\"tvr\":\"0000008000\",\"transactionTime\":\"2026-12-15 10:00:00\","
           "\"cardholderName\":\"IVANOV I\",\"slip\":\"" +
           slip + "\"}";
}

void BM_AssignOperationMessage(benchmark::State& state) {
    quietLogger();
    const std::string json = operationMessage();
    GRefPtr<MsgNlkObj> msg(new MsgNlkObj(0));
    for (auto _ : state) {
        msg->assignMsgPpEcr(reinterpret_cast<const unsigned char*>(json.data()), static_cast<int32_t>(json.size()));
        benchmark::DoNotOptimize(msg->getMsgKind());
    }
    state.counters["bytes"] = static_cast<double>(json.size());
}
BENCHMARK(BM_AssignOperationMessage)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The peer: the same bytes parsed by RapidJSON and nothing else.
void BM_PeerRapidJsonParse(benchmark::State& state) {
    const std::string json = operationMessage();
    for (auto _ : state) {
        // A new document in each iteration, so its set-up and release are part of the peer's time.
        // Parse with a pointer and a size copies the strings and leaves the source alone, so the
        // next iteration reads the same bytes.
        rapidjson::Document doc;
        doc.Parse(json.data(), json.size());
        benchmark::DoNotOptimize(doc.IsObject());
    }
    state.counters["bytes"] = static_cast<double>(json.size());
}
BENCHMARK(BM_PeerRapidJsonParse)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_BuildPurchase(benchmark::State& state) {
    quietLogger();
    GRefPtr<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
    opts->initInstance(basalt::utils::prop::getGlobalProperties());
    GRefPtr<prot::impl::ecr::EcrDataRequest> req(new prot::impl::ecr::EcrDataRequest(1, 0));
    req->setReqType(1);
    req->setAmount("10150");
    req->setReceiptId(42);
    GRefPtr<MsgNlkObj> msg(new MsgNlkObj(0));
    for (auto _ : state) {
        msg->createEcrRequest(req.get(), opts.get());
        benchmark::DoNotOptimize(msg->getMsgBuffer().getSize());
    }
}
BENCHMARK(BM_BuildPurchase)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The names must equal the benchmark function names, which is how the reporter files its
    // times. If either side did not run, for example because of a filter, the pair is passed over
    // without a ratio line.
    return pvbench::runWithPeers(argc, argv, {{"BM_AssignOperationMessage", "BM_PeerRapidJsonParse"}});
}
