// An approved Ingenico purchase through vaAuthRequest: the library's runtime
// and session, the Ingenico driver of slot 212 and the scripted Ingenico pin
// pad over loopback TCP (a new connection per request: the opening request,
// BEGINTR, STORERC:00, one PRINT and ENDTR, each answered OK). The
// configuration is the sample one with the simulator's port, as the main job
// of scripts/run.sh uses it. Beside it, the baseline: a minimal client that
// plays the same frames against the same script (connect, the opening
// request, an OK for each command until ENDTR, close).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "payvantor/include/payvantor.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/support/TempFiles.h"

namespace {

using pvtest::IngScript;

const char kOpening[] = "1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b";

IngScript purchase() {
    IngScript s;
    s.expect(kOpening)
        .exchange("BEGINTR:", "OK")
        .exchange("STORERC:00", "OK")
        .exchange("PRINT:SLIP-1", "OK")
        .exchange("ENDTR", "OK");
    return s;
}

// The sample configuration with the given keys replaced (or added).
std::string config(const std::string& sample, const std::string& dir, uint16_t port) {
    const std::pair<std::string, std::string> keys[] = {
        {"vantor.pinpad.type", "ipp320"},
        {"vantor.pinpad.line.type", "ip"},
        {"vantor.pinpad.line.ip", "127.0.0.1"},
        {"vantor.pinpad.line.port", std::to_string(port)},
        {"prot.db.dsn", dir + "/"},
        {"log.file.name", dir + "/payvantor.log"},
    };
    std::istringstream in(sample);
    std::string out;
    std::string line;
    bool seen[sizeof(keys) / sizeof(keys[0])] = {};
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        for (size_t i = 0; i < sizeof(keys) / sizeof(keys[0]); ++i) {
            if (line.rfind(keys[i].first + " ", 0) == 0 || line.rfind(keys[i].first + "=", 0) == 0) {
                line = keys[i].first + " = " + keys[i].second;
                seen[i] = true;
            }
        }
        out += line + "\r\n";
    }
    for (size_t i = 0; i < sizeof(keys) / sizeof(keys[0]); ++i)
        if (!seen[i])
            out += keys[i].first + " = " + keys[i].second + "\r\n";
    return out;
}

void BM_IngenicoPurchase(benchmark::State& state) {
    // One directory, simulator and library instance for every repetition.
    static pvtest::TempDir dir("pv_ingbench");
    static pvtest::CwdGuard cwd(dir.path);
    static pvtest::IngenicoSim sim(pvtest::IngenicoSim::Line::Tcp, purchase());
    static int32_t id = 0;
    if (id == 0) {
        if (!sim.ok()) {
            state.SkipWithError("the simulator did not start");
            return;
        }
        std::filesystem::create_directories(dir.at("res"));
        const std::string sample = pvtest::getFile(std::string(PV_SOURCE_DIR) + "/payvantor/res/payvantor.cfg");
        pvtest::putFile(dir.at("res/payvantor.cfg"), config(sample, dir.path, sim.port()));
        setenv("VESPRAHOME", dir.path.c_str(), 1);
        id = vaInitInstance(nullptr);
    }
    if (id <= 1) {
        state.SkipWithError("the library did not start");
        return;
    }
    for (auto _ : state) {
        const char* answer = vaAuthRequest(id, 15, "1 1 10000 7");
        if (answer == nullptr || answer[0] != '0') {
            state.SkipWithError(answer != nullptr ? answer : "no answer");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}

// Reads n bytes within the wait; false when they did not come.
bool readExact(int fd, char* buf, size_t n, int waitMs) {
    size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return false;
        const ssize_t r = ::recv(fd, buf + got, n - got, 0);
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t r = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        sent += static_cast<size_t>(r);
    }
    return true;
}

// One purchase as the minimal client plays it; false when a frame did not
// come whole.
bool minimalPurchase(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
              sendAll(fd, pvtest::IngenicoSim::frame(kOpening));
    while (ok) {
        char head[3];
        ok = readExact(fd, head, sizeof(head), 5000);
        if (!ok)
            break;
        const size_t len = (static_cast<size_t>(static_cast<unsigned char>(head[1])) << 8) |
                           static_cast<unsigned char>(head[2]);
        std::string body(len, '\0');
        ok = readExact(fd, body.data(), len, 5000) && sendAll(fd, pvtest::IngenicoSim::frame("OK"));
        if (body == "ENDTR")
            break;
    }
    ::close(fd);
    return ok;
}

void BM_MinimalClientPurchase(benchmark::State& state) {
    static pvtest::IngenicoSim sim(pvtest::IngenicoSim::Line::Tcp, purchase());
    if (!sim.ok()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    for (auto _ : state) {
        if (!minimalPurchase(sim.port())) {
            state.SkipWithError("the purchase's frames did not come whole");
            break;
        }
    }
}

BENCHMARK(BM_IngenicoPurchase)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(200)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_MinimalClientPurchase)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(200)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

} // namespace
