// The request exports: one purchase through vaAuthRequest with the Ingenico
// driver against the scripted Ingenico pin pad on loopback (median and 99th
// percentile per request) next to a minimal client playing the same frames,
// and vaGetAuthReceipt of receipt images of 1 KiB to 250 KiB with the default
// shaping, each next to a plain string copy of the same bytes. The library
// logs to a file at the sample configuration's level ("info"), or at
// PV_BENCH_LOG_LEVEL.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "payvantor/app/VantorRtFactory.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "payvantor/include/payvantor.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/support/TestCard.h"
#include "bench/peer/PeerRatio.h"

namespace {

// The purchase the scripted Ingenico pin pad plays on every connection: the
// opening request, the transaction's start, the card's track 2, the result
// code, two receipt lines and the end, each command answered "OK".
std::string openBody() {
    // The literal is split after each \x1b because a hex escape takes every hex digit that
    // follows, so "\x1b1" would be read as one escape. The amount must stay in step with the
    // request in BM_PurchaseVaAuthRequest, whose 10000 appears here as 100.00.
    return "1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b";
}

pvtest::IngScript purchaseScript() {
    pvtest::IngScript s;
    // The tag data holds zero bytes, so its string is built with an explicit length of 21; without
    // it the string would end after three bytes. The second byte, 0x13, counts the 19 bytes after
    // it, so a change to the data has to change both numbers.
    s.expect(openBody())
        .exchange("BEGINTR:", "OK")
        .exchange("SETTAGS:" + std::string("\x57\x13\x40\x00\x00\x12\x34\x56\x78\x99\xD2\x91\x22\x01\x00\x00"
                                           "\x07\x31\x90\x46\x8F",
                                           21),
                  "OK")
        .exchange("STORERC:00", "OK")
        .exchange("PRINT:SLIP-1", "OK")
        .exchange(std::string("PRINT:CARD ") + pvtest::kTestPan, "OK")
        .exchange("ENDTR", "OK");
    return s;
}

// The log level of the runs: PV_BENCH_LOG_LEVEL, else the sample
// configuration's.
std::string benchLogLevel() {
    // An empty variable counts as unset. The configuration and the closing summary each call this,
    // so they name the same level as long as the environment does not change in between.
    const char* level = std::getenv("PV_BENCH_LOG_LEVEL");
    return level != nullptr && *level != '\0' ? level : "info";
}

// The set-up shared by the benchmarks that call the library: a temporary directory with its
// configuration, the simulated pin pad and one library instance. The constructor's order matters,
// since the configuration needs the simulator's port and has to be on disk before vaInitInstance.
struct Library {
    std::string dir;
    std::unique_ptr<pvtest::IngenicoSim> sim;
    int32_t id = 0;

    Library() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/pv_auth_bench.XXXXXX";
        dir = mkdtemp(tmpl);
        std::filesystem::create_directories(dir + "/res");
        sim = std::make_unique<pvtest::IngenicoSim>(pvtest::IngenicoSim::Line::Tcp, purchaseScript());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the library starts.
        std::ofstream(dir + "/res/payvantor.cfg", std::ios::binary)
            << "vantor.pinpad.type = ipp320\r\nvantor.pinpad.line.type = ip\r\nvantor.pinpad.line.ip = "
               "127.0.0.1\r\nvantor.pinpad.line.port = "
            << sim->port() << "\r\nui.dlg.pinpad = 0\r\nprot.state.flag = 0\r\nprot.db.dsn = " << dir
            << "/\r\nlog.file.name = " << dir << "/payvantor.log\r\nlog.level = " << benchLogLevel() << "\r\n";
        // The last argument replaces a value inherited from the caller's environment.
        setenv("VESPRAHOME", dir.c_str(), 1);
        if (chdir(dir.c_str()) != 0)
            std::abort();
        id = vaInitInstance(nullptr);
    }
    ~Library() {
        // The instance goes first, while its pin pad still exists, and the directory last, because
        // the log file lies in it. The error_code overload keeps a failed removal from throwing
        // out of the destructor.
        vaReleaseInstance(id);
        sim.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Library& library() {
    // Built on the first call and destroyed at program exit, so a run filtered down to the string
    // copies starts neither simulator nor library.
    static Library lib;
    return lib;
}

struct Percentiles {
    // A value of -1 means not measured; main tests for it before printing the summary.
    double p50 = -1, p99 = -1;
};
Percentiles g_library, g_client;

void putPercentiles(benchmark::State& state, std::vector<double>& us, Percentiles* out) {
    std::sort(us.begin(), us.end());
    if (us.empty())
        return;
    // Percentiles are picked by index from the sorted samples without interpolation: 300 samples
    // give us[150] for p50 and us[297] for p99.
    out->p50 = us[us.size() / 2];
    out->p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["p50_us"] = out->p50;
    state.counters["p99_us"] = out->p99;
}

void BM_PurchaseVaAuthRequest(benchmark::State& state) {
    Library& lib = library();
    std::vector<double> us;
    bool ok = true;
    for (auto _ : state) {
        // Only the request itself is sampled. The benchmark's own time per iteration also contains
        // the wait for the simulator below, so the counters are the figures to compare.
        const auto t0 = std::chrono::steady_clock::now();
        const char* answer = vaAuthRequest(lib.id, 1, "1 10000 7");
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        // One refused purchase marks the whole run, but the loop goes on and the error is raised
        // after it.
        ok = ok && answer[0] == '0';
        benchmark::DoNotOptimize(answer);
        // Lets the simulator finish this connection's script before the next purchase connects.
        lib.sim->waitScriptDone(3000);
    }
    if (!ok)
        state.SkipWithError("a purchase was not approved");
    putPercentiles(state, us, &g_library);
}
// The fixed count gives this benchmark and its peer equally many samples, so their percentiles
// come from the same ranks.
BENCHMARK(BM_PurchaseVaAuthRequest)->Unit(benchmark::kMillisecond)->Iterations(300);

// recv may deliver fewer bytes than asked for, so this loops until n are in. End of stream, an
// error or a timeout gives false; n of 0 succeeds without reading.
bool readAll(int fd, char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The minimal client: connects, sends the opening request and answers every
// command of the pin pad "OK" until ENDTR, the frames the library sends.
bool peerPurchase(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // After five seconds without data recv fails, so a silent simulator cannot hang the benchmark.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const int one = 1;
    // Sends small frames at once; Nagle's algorithm could hold them back and distort the latency.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const std::string open = pvtest::IngenicoSim::frame(openBody());
    const std::string answer = pvtest::IngenicoSim::frame("OK");
    ok = ok && ::send(fd, open.data(), open.size(), 0) == static_cast<ssize_t>(open.size());
    while (ok) {
        char head[3];
        if (!readAll(fd, head, 3))
            break;
        // The last two header bytes are the body length, high byte first: 0x00 0x05 gives 5, the
        // size of "ENDTR". The unsigned casts keep bytes from 0x80 up from turning negative.
        std::string body(static_cast<size_t>((static_cast<unsigned char>(head[1]) << 8) | static_cast<unsigned char>(head[2])), '\0');
        ok = readAll(fd, body.data(), body.size()) &&
             ::send(fd, answer.data(), answer.size(), 0) == static_cast<ssize_t>(answer.size());
        // Tested after the send, so ENDTR is answered too before the connection closes.
        if (body == "ENDTR")
            break;
    }
    ::close(fd);
    return ok;
}

void BM_PeerPurchaseClient(benchmark::State& state) {
    Library& lib = library();
    std::vector<double> us;
    bool ok = true;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The call stands left of &&, so a purchase still runs, and is timed, after an earlier one
        // has failed.
        ok = peerPurchase(lib.sim->port()) && ok;
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        lib.sim->waitScriptDone(3000);
    }
    if (!ok)
        state.SkipWithError("the client's purchase did not run through");
    putPercentiles(state, us, &g_client);
}
BENCHMARK(BM_PeerPurchaseClient)->Unit(benchmark::kMillisecond)->Iterations(300);

std::string receiptImage(size_t size) {
    std::string image;
    while (image.size() < size)
        image += "ОПЛАТА ПОКУПКИ          СУММА 100.00 РУБ\n";
    // Whole lines are appended until the size is reached, then the surplus is cut, so the image
    // has exactly size bytes.
    image.resize(size);
    return image;
}

// vaGetAuthReceipt of a receipt image of the given size with the default shaping.
void BM_GetAuthReceipt(benchmark::State& state, size_t size) {
    Library& lib = library();
    const std::string image = receiptImage(size);
    // Set once, outside the timed loop, and only after library() has made the instance.
    vantor::impl::VantorRtFactory::getRtEmv()->getAsynchStateAct()->setRecImage(image.c_str(), 1);
    size_t len = 0;
    for (auto _ : state) {
        const char* receipt = vaGetAuthReceipt(lib.id);
        benchmark::DoNotOptimize(receipt);
        // Finding the length scans the whole receipt inside the timed loop, so that scan is part
        // of the measured time. The counter shows the length of the returned receipt, which need
        // not equal the image's.
        len = std::char_traits<char>::length(receipt);
    }
    state.counters["bytes"] = static_cast<double>(len);
}
// The second argument becomes the part of the name after the slash, and main pairs the benchmarks
// by these names, so a renamed case has to be renamed there as well.
BENCHMARK_CAPTURE(BM_GetAuthReceipt, 1KiB, 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GetAuthReceipt, 4KiB, 4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GetAuthReceipt, 64KiB, 65536)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GetAuthReceipt, 250KiB, 256000)->Unit(benchmark::kMicrosecond);

// The peer: a copy of the same bytes into a string.
void BM_PeerStringCopy(benchmark::State& state, size_t size) {
    const std::string image = receiptImage(size);
    for (auto _ : state) {
        // Each pass builds and frees a new string, so allocation is measured along with the copy.
        std::string copy(image);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK_CAPTURE(BM_PeerStringCopy, 1KiB, 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PeerStringCopy, 4KiB, 4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PeerStringCopy, 64KiB, 65536)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PeerStringCopy, 250KiB, 256000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    const int rc = pvbench::runWithPeers(argc, argv,
                                 {{"BM_PurchaseVaAuthRequest", "BM_PeerPurchaseClient"},
                                  {"BM_GetAuthReceipt/1KiB", "BM_PeerStringCopy/1KiB"},
                                  {"BM_GetAuthReceipt/4KiB", "BM_PeerStringCopy/4KiB"},
                                  {"BM_GetAuthReceipt/64KiB", "BM_PeerStringCopy/64KiB"},
                                  {"BM_GetAuthReceipt/250KiB", "BM_PeerStringCopy/250KiB"}});
    // Both purchase benchmarks must have run; a filter that drops one leaves its -1. The overhead
    // is the difference between two percentiles, not a percentile of differences between single
    // purchases.
    if (g_library.p50 >= 0 && g_client.p50 >= 0)
        std::printf("purchase at level %s: library p50 %.0f us, p99 %.0f us; client p50 %.0f us, p99 %.0f us; "
                    "overhead p50 %.0f us, p99 %.0f us\n",
                    benchLogLevel().c_str(), g_library.p50, g_library.p99, g_client.p50, g_client.p99,
                    g_library.p50 - g_client.p50, g_library.p99 - g_client.p99);
    return rc;
}
