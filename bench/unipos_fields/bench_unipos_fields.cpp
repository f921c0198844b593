// The Unipos field list, logging into a null logger: parse a 40-field body of
// 2 KiB into a message's field list, next to a hand-written peer that walks
// the same records (id, length low byte first, offset of the value) into a
// table of views; and parse, write back and frame the body with its CRC.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/config/AProperties.h"
#include "prot/impl/pinpad/unipos/MsgUniObj.h"
#include "bench/peer/PeerRatio.h"

using namespace prot::impl::pinpad::unipos;

namespace {

constexpr int kFields = 40;

std::string makeBody() {
    std::string body;
    for (int i = 0; i < kFields; ++i) {
        const int n = 48;  // 40 records of 3 + 48 bytes: 2040 bytes
        body += static_cast<char>(100 + i);
        body += static_cast<char>(n & 0xFF);
        body += static_cast<char>(n >> 8);
        for (int k = 0; k < n; ++k)
            body += static_cast<char>('A' + (i + k) % 26);
    }
    return body;
}

void nullLog() {
    if (basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties())
        props->setProperty("log.type", "null");
}

// Parses the body into the message's list; false when fields are missing.
bool parseInto(MsgUniObj& msg, const std::string& body) {
    const int rc = msg.getFields().parseUniBuf(body.data(), static_cast<int>(body.size()));
    benchmark::DoNotOptimize(rc);
    return msg.getFields().getCount() == kFields;
}

void BM_ParseFields(benchmark::State& state) {
    nullLog();
    const std::string body = makeBody();
    MsgUniObj msg(enMsgIdFData);
    for (auto _ : state) {
        if (!parseInto(msg, body)) {
            state.SkipWithError("the body did not give its fields");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

// The peer: the records' ids, value offsets and lengths in a table that
// keeps its room, each id once, the values left in the body.
struct PeerField {
    int32_t id;
    int32_t offset;
    int32_t length;
};

int peerWalk(const unsigned char* data, int length, std::vector<PeerField>& out, int16_t (&index)[256]) {
    for (const PeerField& f : out)
        index[f.id & 0xFF] = -1;
    out.clear();
    int pos = 0;
    while (length - pos >= 3) {
        const int32_t id = data[pos];
        const int32_t n = data[pos + 1] | (data[pos + 2] << 8);
        pos += 3;
        const int32_t take = n <= length - pos ? n : length - pos;
        if (index[id] < 0) {
            index[id] = static_cast<int16_t>(out.size());
            out.push_back(PeerField{id, pos, take});
        }
        pos += take;
    }
    return static_cast<int>(out.size());
}

void BM_PeerWalkFields(benchmark::State& state) {
    const std::string body = makeBody();
    std::vector<PeerField> fields;
    fields.reserve(64);
    int16_t index[256];
    for (int16_t& i : index)
        i = -1;
    for (auto _ : state) {
        const int count = peerWalk(reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(body.size()),
                                   fields, index);
        benchmark::DoNotOptimize(fields.data());
        if (count != kFields) {
            state.SkipWithError("the body did not give its fields");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

void BM_ParseSerialiseFrame(benchmark::State& state) {
    nullLog();
    const std::string body = makeBody();
    MsgUniObj msg(enMsgIdFData);
    for (auto _ : state) {
        const bool parsed = parseInto(msg, body);
        auto frame = msg.createMsgBufToSend();
        benchmark::DoNotOptimize(frame->getData());
        if (!parsed || frame->getSize() != static_cast<int>(body.size()) + 5) {
            state.SkipWithError("the frame does not hold the body");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

BENCHMARK(BM_ParseFields)->Iterations(200000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PeerWalkFields)->Iterations(200000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ParseSerialiseFrame)->Iterations(100000)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    return pvbench::runWithPeers(argc, argv, {{"BM_ParseFields", "BM_PeerWalkFields"}});
}
