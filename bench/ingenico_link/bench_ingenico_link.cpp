// The Ingenico link's message work per frame, logging into a null logger:
// parse received command frames of mixed words (a new command object per
// frame, as the reader makes one, its params a view into the frame), and set and frame the answer (one answer
// object reused, as the main loop keeps one). Each run is 10^6 frames. The
// parse runs next to a hand-written peer: the same checks and the same word
// table, the parameters as a view into the frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/config/AProperties.h"
#include "framework/logger/GLoggerNull.h"
#include "prot/impl/pinpad/ingenico/MsgIngFromPos.h"
#include "prot/impl/pinpad/ingenico/MsgIngToPos.h"
#include "bench/peer/PeerRatio.h"

using namespace prot::impl::pinpad::ingenico;
using basalt::base::GRefPtr;

namespace {

std::string frameOf(const std::string& body) {
    std::string f(3, '\0');
    f[0] = '\x01';
    f[1] = static_cast<char>((body.size() >> 8) & 0xFF);
    f[2] = static_cast<char>(body.size() & 0xFF);
    return f + body;
}

GRefPtr<basalt::logger::ALogger> nullLogger() {
    if (basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties())
        props->setProperty("log.type", "null");
    return GRefPtr<basalt::logger::ALogger>(new basalt::logger::GLoggerNull());
}

// Early, middle and late words of the command table, with and without params.
std::vector<std::string> mixedFrames() {
    const std::string E = "\x1B";
    const std::string bodies[] = {
        "PING:",
        "STATUS:10" + E + "INSERT CARD",
        "GETTAGS:9F02" + E + "5F2A" + E + "1F8104",
        std::string("SETTAGS:\x9F\x02\x06\x00\x00\x00\x01\x00\x00\x5F\x2A\x02\x06\x43", 22),
        "PRINT:" + std::string(40, 'P'),
        "WRITE:" + std::string(200, '\x30'),
        "READ:4:2000",
        "ENDTR",
        "MF:DETECTED",
        "TRANSACTIONDATA:1",
        "PHONENUMBER:",
        "OK",
    };
    std::vector<std::string> frames;
    for (const std::string& b : bodies)
        frames.push_back(frameOf(b));
    return frames;
}

void BM_ParseCommandFrames(benchmark::State& state) {
    GRefPtr<basalt::logger::ALogger> log = nullLogger();
    const std::vector<std::string> frames = mixedFrames();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& f = frames[i];
        i = i + 1 == frames.size() ? 0 : i + 1;
        GRefPtr<MsgIngFromPos> cmd(new MsgIngFromPos(
            log, IngBytesView{reinterpret_cast<const unsigned char*>(f.data()), static_cast<int>(f.size())}));
        if (cmd->isParseError()) {
            state.SkipWithError("a frame did not parse");
            break;
        }
        benchmark::DoNotOptimize(cmd->getCmdId());
    }
}

// The peer's parse: SOH, more than two bytes, the body up to its first zero,
// the first word of the table it begins with; the params stay in the frame.
struct PeerCommand {
    const IngCommandRow* row = nullptr;
    std::string_view params;
};

PeerCommand peerParse(const unsigned char* bytes, int length) {
    PeerCommand cmd;
    if (bytes == nullptr || length <= 2 || bytes[0] != MsgIngObj::SOH)
        return cmd;
    const unsigned char* body = bytes + MsgIngObj::HEADER_LEN;
    const int avail = length - MsgIngObj::HEADER_LEN;
    const void* zero = avail > 0 ? std::memchr(body, 0, static_cast<size_t>(avail)) : nullptr;
    const int textLen = zero != nullptr ? static_cast<int>(static_cast<const unsigned char*>(zero) - body) : avail;
    for (int id = 0; id < ING_CMD_COUNT; ++id) {
        const IngCommandRow* row = findIngCommandRow(id);
        if (row->nWordLen <= textLen && std::memcmp(body, row->pszWord, static_cast<size_t>(row->nWordLen)) == 0) {
            cmd.row = row;
            const int from = MsgIngObj::HEADER_LEN + row->nWordLen;
            if (from < length)
                cmd.params = std::string_view(reinterpret_cast<const char*>(bytes + from),
                                              static_cast<size_t>(length - from));
            return cmd;
        }
    }
    return cmd;
}

void BM_PeerParseCommandFrames(benchmark::State& state) {
    const std::vector<std::string> frames = mixedFrames();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& f = frames[i];
        i = i + 1 == frames.size() ? 0 : i + 1;
        const PeerCommand cmd =
            peerParse(reinterpret_cast<const unsigned char*>(f.data()), static_cast<int>(f.size()));
        if (cmd.row == nullptr) {
            state.SkipWithError("a frame did not parse");
            break;
        }
        benchmark::DoNotOptimize(cmd.row->nId);
        benchmark::DoNotOptimize(cmd.params.data());
    }
}

void BM_BuildAnswerFrames(benchmark::State& state) {
    GRefPtr<basalt::logger::ALogger> log = nullLogger();
    GRefPtr<MsgIngToPos> answer(new MsgIngToPos(log));
    const std::string data = "2:" + std::string(38, 'D');
    const CmdRespData outcomes[] = {
        CmdRespData(enCmdRespOk, nullptr, 0),
        CmdRespData(enCmdRespEr, nullptr, 0),
        CmdRespData(enCmdRespData, data.data(), static_cast<int>(data.size())),
    };
    size_t i = 0;
    for (auto _ : state) {
        answer->setResp(outcomes[i]);
        i = i == 2 ? 0 : i + 1;
        if (!answer->createBufferToSend()) {
            state.SkipWithError("an answer was not framed");
            break;
        }
        benchmark::DoNotOptimize(answer->getFrame().getData());
    }
}

BENCHMARK(BM_ParseCommandFrames)->Iterations(1000000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PeerParseCommandFrames)->Iterations(1000000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BuildAnswerFrames)->Iterations(1000000)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    return pvbench::runWithPeers(argc, argv, {{"BM_ParseCommandFrames", "BM_PeerParseCommandFrames"}});
}
