// Costs of the base logger: a formatted line and a dump through a back end
// that drops its lines, and a trace of a muted thread; and the card-data mask
// the file back ends run on every line, over a line without card data and
// over one with a card number.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "framework/base/GCardMask.h"
#include "framework/logger/ILogger.h"
#include "framework/logger/LogHelper.h"

namespace {

using basalt::base::GRefPtr;

class DropImpl : public basalt::logger::ALoggerImpl {
public:
    DropImpl() : ALoggerImpl(3) {}
    bool initInstance(const GRefPtr<basalt::utils::prop::AProperties>&) override { return true; }
    void write(int, const char* text) override { benchmark::DoNotOptimize(text); }
};

// A back end that filters by level as the file back end does, set to keep
// only errors.
class ErrorsOnlyImpl : public basalt::logger::ALoggerImpl {
public:
    ErrorsOnlyImpl() : ALoggerImpl(3)
    {
        setFiltersByLevel(true);
        setLevel(6);
    }
    bool initInstance(const GRefPtr<basalt::utils::prop::AProperties>&) override { return true; }
    void write(int level, const char* text) override
    {
        if (level >= getLevel())
            benchmark::DoNotOptimize(text);
    }
};

class DropLogger : public basalt::logger::ALogger {
public:
    DropLogger() { setImpl(GRefPtr<basalt::logger::ALoggerImpl>(new DropImpl())); }
    explicit DropLogger(basalt::logger::ALoggerImpl* impl) { setImpl(GRefPtr<basalt::logger::ALoggerImpl>(impl)); }
    void traceNumbered(const char*) override {}
};

void BM_FormattedLine(benchmark::State& state) {
    GRefPtr<DropLogger> log(new DropLogger());
    int n = 0;
    for (auto _ : state) {
        // 60 characters once formatted.
        log->trace(3, "Session %05d: amount=%ld kop, rrn=%s, rc=%03d OK", ++n % 100000, 1234567L,
                   "123456789012", 0);
    }
}
BENCHMARK(BM_FormattedLine);

void BM_Dump16(benchmark::State& state) {
    GRefPtr<DropLogger> log(new DropLogger());
    const unsigned char data[16] = {0x02, 0x00, 0x10, 'A', 'B', 'C', 0x80, 0x0A, '1', '2', '3', '4', '5', 0xFF, 0x03, 0x7E};
    for (auto _ : state)
        log->dump("RX:", data, 16, 0);
}
BENCHMARK(BM_Dump16);

void BM_MutedTrace(benchmark::State& state) {
    GRefPtr<DropLogger> log(new DropLogger());
    log->setThreadMute(100000);
    log->advanceIdleCounter();
    for (auto _ : state) {
        for (int i = 0; i < 1000000; ++i)
            log->trace(3, "muted line %d of %s", i, "poll");
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
    log->clearThreadMute();
}
BENCHMARK(BM_MutedTrace)->Unit(benchmark::kMillisecond);

// A debug line below the back end's level (errors only), one call per
// iteration; the baseline is the same line from a muted thread.
void BM_BelowLevelTrace(benchmark::State& state) {
    GRefPtr<DropLogger> log(new DropLogger(new ErrorsOnlyImpl()));
    int i = 0;
    for (auto _ : state)
        log->trace(3, "below level line %d of %s", ++i, "poll");
}
BENCHMARK(BM_BelowLevelTrace);

void BM_BelowLevelTraceBaseline(benchmark::State& state) {
    GRefPtr<DropLogger> log(new DropLogger());
    log->setThreadMute(100000);
    log->advanceIdleCounter();
    int i = 0;
    for (auto _ : state)
        log->trace(3, "below level line %d of %s", ++i, "poll");
    log->clearThreadMute();
}
BENCHMARK(BM_BelowLevelTraceBaseline);

void BM_MutedScopeTrace(benchmark::State& state) {
    GRefPtr<DropLogger> log(new DropLogger());
    log->setThreadMute(100000);
    log->advanceIdleCounter();
    basalt::logger::LogHelper scope(log.get(), "poll", false, false);
    for (auto _ : state)
        scope.trace(3, "muted line %d", 1);
    log->clearThreadMute();
}
BENCHMARK(BM_MutedScopeTrace);

// The mask over the text of a line as the file back end writes it.
void BM_CardMaskOfALine(benchmark::State& state, const char* text) {
    const std::string line = text;
    std::string copy;
    for (auto _ : state) {
        copy.assign(line);
        basalt::base::maskCardDataInPlace(copy.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK_CAPTURE(BM_CardMaskOfALine, plain, "[PNB::sendNlkMsgToPp]:Session 00042: amount=1234567 kop, rc=000 OK");
BENCHMARK_CAPTURE(BM_CardMaskOfALine, digits, "[PNB::sendNlkMsgToPp]:Session 00042: amount=1234567 kop, rrn=123456789012");
BENCHMARK_CAPTURE(BM_CardMaskOfALine, card, "AProtObj::sendToSubjNewState,nLevel=10,sText=CARD 4000001234567899");

// A line of 120 bytes with no card data, as the logs write most of theirs:
// names and values after "=" and ":", an element, blanks after words.
constexpr char kLine120[] = "10:20:30.400 [PNB::sendNlkMsgToPp]:Session 00042: amount=1234567 kop, "
                            "rc=000 <Status>OK</Status> RecvTrackTimeout=30 end";
static_assert(sizeof kLine120 - 1 == 120);
BENCHMARK_CAPTURE(BM_CardMaskOfALine, line120, kLine120);
BENCHMARK_CAPTURE(BM_CardMaskOfALine, forms, "PinBlock: 7C1E4A90D3B8F265 CVV2: 456 <Cvv2>456</Cvv2> "
                                             "{\"cvc\":\"456\"} PIN 5A3C9E71B2D4F086 57 13 55 55 55 55 55 55 44 44 D2 51");

// A line of 2 KB with several named values: a pin pad's answer with its
// receipt text written out in one trace, a dozen fields by name among the
// receipt's words, amounts, dates and numbers, two of them card data.
std::string line2K() {
    std::string line = "10:20:30.400 [ProtIngNIpp320::doCmdMenu]:Answer: Amount=1234567 Currency: 643 "
                       "RecvTrackTimeout=30 PinBlockLen=16 CvvRequired=1 TID=10000001;MID=123456789012345 "
                       "ResponseCode=000 PinBlock=7C1E4A90D3B8F265 CVV2: 456 <RRN>123456789012</RRN> Receipt: ";
    static const char* const receipt[] = {"SHOP 12 TERMINAL 10000001 ", "PURCHASE 07.03.2024 10:20 ",
                                          "CARD VISA ************7899 ", "AMOUNT 12345.67 RUB ",
                                          "AUTH CODE A1B2C3 APPROVED ", "THANK YOU FOR YOUR PURCHASE "};
    for (size_t k = 0; line.size() < 2048; ++k)
        line += receipt[k % (sizeof receipt / sizeof receipt[0])];
    line.resize(2048);
    return line;
}

void BM_CardMaskOfA2KLine(benchmark::State& state) {
    const std::string line = line2K();
    std::string copy;
    for (auto _ : state) {
        copy.assign(line);
        basalt::base::maskCardDataInPlace(copy.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CardMaskOfA2KLine);

// What the mask of a line is measured against, in the same run: the copy
// and a plain walk over its bytes, one byte a step (not vectorised), that
// counts the signs a named value follows.
__attribute__((optimize("no-tree-vectorize"))) size_t signsOf(const char* text, size_t length) {
    size_t signs = 0;
    for (size_t i = 0; i < length; ++i)
        signs += text[i] == '=' || text[i] == ':' ? 1 : 0;
    return signs;
}

void BM_PlainByteWalkOfALine(benchmark::State& state) {
    const std::string line = kLine120;
    std::string copy;
    for (auto _ : state) {
        copy.assign(line);
        benchmark::DoNotOptimize(signsOf(copy.data(), copy.size()));
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_PlainByteWalkOfALine);

void BM_PlainByteWalkOfA2KLine(benchmark::State& state) {
    const std::string line = line2K();
    std::string copy;
    for (auto _ : state) {
        copy.assign(line);
        benchmark::DoNotOptimize(signsOf(copy.data(), copy.size()));
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_PlainByteWalkOfA2KLine);

// The same count as the compiler makes of it, sixteen bytes and more a step.
void BM_VectorisedByteWalkOfALine(benchmark::State& state) {
    const std::string line = kLine120;
    std::string copy;
    for (auto _ : state) {
        copy.assign(line);
        size_t signs = 0;
        for (const char c : copy)
            signs += c == '=' || c == ':' ? 1 : 0;
        benchmark::DoNotOptimize(signs);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_VectorisedByteWalkOfALine);

// The baseline the mask's cost is read against: the copy and a plain loop
// that counts the digits of the line, one byte a step.
__attribute__((optimize("no-tree-vectorize"))) size_t digitsOf(const char* text, size_t length) {
    size_t digits = 0;
    for (size_t i = 0; i < length; ++i)
        digits += static_cast<unsigned char>(text[i] - '0') < 10 ? 1 : 0;
    return digits;
}

void BM_DigitCountOfALine(benchmark::State& state, const std::string& line) {
    std::string copy;
    for (auto _ : state) {
        copy.assign(line);
        benchmark::DoNotOptimize(digitsOf(copy.data(), copy.size()));
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK_CAPTURE(BM_DigitCountOfALine, line120, std::string(kLine120));
BENCHMARK_CAPTURE(BM_DigitCountOfALine, line2K, line2K());

// The thread's processor time in nanoseconds: on a loaded machine the wall
// clock counts the time other programs ran.
double threadNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// The mask and its baseline side by side, over the texts a log is made of
// and long texts a peer may send: each iteration times both over the same
// rounds; "mask/plain" is the median of the iterations' ratios of their
// processor times (other programs on the machine move single rounds, not the
// middle of them), "mask ns" the median time of one mask.

// A receipt line of 120 bytes: a terminal number, an amount, a 12-digit RRN.
std::string receiptLine() {
    std::string line = "10:20:30.400 [PrUnipos::onResult]:TERMINAL 10000001 PURCHASE AMOUNT 1234.56 RUB "
                       "RRN 412345678901 AUTH A1B2C3 OK";
    line.resize(120, ' ');
    return line;
}

// Named values as a pin pad's or host's answer writes them, to 2 KB: amount,
// RRN, STAN, TID, MID, authorisation code, dates, a GUID; no card data.
std::string namedValues2K() {
    static const char* const values[] = {
        "Amount=000000123456 ", "RRN: 412345678901 ", "STAN=000123 ", "<TID>10000001</TID> ",
        "MID=123456789012345 ", "AuthCode: A1B2C3 ", "TrxDate=20240307 ", "TrxTime: 102030 ",
        "\"rrn\":\"412345678902\", ", "Guid={3F2504E0-4F89-11D3-9A0C-0305E82C3301} ", "Currency=643 ",
        "ResponseCode: 00 ", "ExpiresAt=2024-03-07T10:20:30 ", "BatchNo=0042 ", "ReceiptNo: 000017 ",
    };
    std::string line;
    for (size_t k = 0; line.size() < 2048; ++k)
        line += values[k % (sizeof values / sizeof values[0])];
    line.resize(2048);
    return line;
}

// The same with card data in the forms a log carries it in: escaped JSON,
// character references, URL escapes, numbers in groups, tracks, tags, the
// PIN data by its field in several notations.
std::string namedValuesWithCards2K() {
    static const char* const values[] = {
        "{\"iso\":\"<field id=\\\"52\\\" value=\\\"7C1E4A90D3B8F265\\\"/>\"} ", "Amount=000000123456 ",
        "PinBlock&#61;7C1E4A90D3B8F265 ", "RRN: 412345678901 ", "track2=4000001234567899%3D29121015827364519283 ",
        "card=4000+0012+3456+7899 ", "Card 4000_0012_3456_7899 ", "exp 3103 4000 0012 3456 7899 ",
        "T2 4000001234567899|29121015827364519283 ", "9F 20 0A 29 12 10 15 82 73 64 51 92 83 ",
        "052: 7C1E4A90D3B8F265 ", "F52 len=16 val=7C1E4A90D3B8F265 ", "T99 L08 V7C1E4A90D3B8F265 ",
        "<TID>10000001</TID> 4000001234567899 ", "MID=123456789012345 ", "STAN=000123 ",
    };
    std::string line;
    for (size_t k = 0; line.size() < 2048; ++k)
        line += values[k % (sizeof values / sizeof values[0])];
    line.resize(2048);
    return line;
}

// 128 KB of random byte cells ("3F A0 17 ...") and of random printable text.
std::string randomCells128K() {
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    uint32_t x = 20240307;
    while (text.size() < 128 * 1024) {
        x = x * 1664525u + 1013904223u;
        text += hex[(x >> 24) & 15];
        text += hex[(x >> 16) & 15];
        text += ' ';
    }
    text.resize(128 * 1024);
    return text;
}

std::string randomText128K() {
    std::string text;
    uint32_t x = 20240308;
    while (text.size() < 128 * 1024) {
        x = x * 1664525u + 1013904223u;
        text += static_cast<char>(32 + (x >> 24) % 95);
    }
    return text;
}

void BM_MaskBesideThePlainWalk(benchmark::State& state, const std::string& line) {
    std::string copy;
    const int kRounds = line.size() > 100000 ? 1 : line.size() > 1000 ? 100 : 1000;
    std::vector<double> ratios, times;
    for (auto _ : state) {
        const double t0 = threadNs();
        for (int r = 0; r < kRounds; ++r) {
            copy.assign(line);
            benchmark::DoNotOptimize(digitsOf(copy.data(), copy.size()));
            benchmark::DoNotOptimize(copy.data());
        }
        const double t1 = threadNs();
        for (int r = 0; r < kRounds; ++r) {
            copy.assign(line);
            basalt::base::maskCardDataInPlace(copy.data(), copy.size());
            benchmark::DoNotOptimize(copy.data());
        }
        const double t2 = threadNs();
        if (t1 > t0)
            ratios.push_back((t2 - t1) / (t1 - t0));
        times.push_back((t2 - t1) / kRounds);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(times.begin(), times.end());
    state.counters["mask/plain"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["mask ns"] = times.empty() ? 0 : times[times.size() / 2];
}
BENCHMARK_CAPTURE(BM_MaskBesideThePlainWalk, line120, std::string(kLine120));
BENCHMARK_CAPTURE(BM_MaskBesideThePlainWalk, line2K, line2K());
BENCHMARK_CAPTURE(BM_MaskBesideThePlainWalk, receipt120, receiptLine());
BENCHMARK_CAPTURE(BM_MaskBesideThePlainWalk, named2K, namedValues2K());
BENCHMARK_CAPTURE(BM_MaskBesideThePlainWalk, named2KCards, namedValuesWithCards2K());
BENCHMARK_CAPTURE(BM_MaskBesideThePlainWalk, cells128K, randomCells128K())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MaskBesideThePlainWalk, text128K, randomText128K())->Unit(benchmark::kMillisecond);

} // namespace
