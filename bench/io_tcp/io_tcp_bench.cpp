// Loopback TCP through the client device: 1 KiB round trips and one-way throughput.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "framework/io/tcpip/DevTcpipCliImplNew.h"
#include "framework/io/tcpip/TcpSocketWrapper.h"
#include "framework/logger/GLoggerNull.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/TcpPeer.h"

using basalt::base::GRefPtr;
using basalt::impl::simple::io::tcpip::DevTcpipCliImplNew;
using basalt::impl::simple::io::tcpip::ISocketAL;
using basalt::impl::simple::io::tcpip::TcpSocketWrapper;
using basalt::io::ADevice;

namespace {

// The socket and the device write to the same logger. The result of ConnectN is not passed on, so
// a caller has to test isConnected before using the device.
GRefPtr<DevTcpipCliImplNew> connectTo(const pvtest::TcpPeer& peer, const ADevice::LoggerRef& log)
{
    GRefPtr<ISocketAL> sock(new TcpSocketWrapper(log));
    GRefPtr<DevTcpipCliImplNew> dev(new DevTcpipCliImplNew(sock, log));
    dev->ConnectN(peer.hostPort().c_str(), 2000);
    return dev;
}

// The body of both device round-trip benchmarks; they differ only in the logger they pass. The
// connection is made once, before the loop, so its cost is not in the figures.
void roundTrip(benchmark::State& state, const ADevice::LoggerRef& log)
{
    pvtest::TcpPeer::Options opts;
    opts.mode = pvtest::TcpPeer::Mode::Echo;
    opts.keepData = false;
    pvtest::TcpPeer peer(opts);
    GRefPtr<DevTcpipCliImplNew> dev = connectTo(peer, log);
    if (!dev->isConnected()) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<unsigned char> out(1024, 0x5A), in(1024);
    std::vector<double> times;
    // Room for every sample is taken up front, so push_back does not reallocate in the middle of
    // the measured loop.
    times.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (dev->Send(out.data(), 1024, 1000) != 1024) {
            state.SkipWithError("send failed");
            break;
        }
        int32_t got = 0;
        // TCP is a byte stream, so the echo may come in pieces: after 600 bytes the next call asks
        // for at most 424, to be stored at offset 600. A result of zero or less leaves only this
        // inner loop, and the check after it turns the short count into an error.
        while (got < 1024) {
            const int32_t n = dev->Recv(in.data() + got, 1024 - got, 1000);
            if (n <= 0)
                break;
            got += n;
        }
        if (got != 1024) {
            state.SkipWithError("receive failed");
            break;
        }
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    // The list is empty when the very first round trip failed, and indexing it would then be out
    // of range.
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        // The indexes are taken from the sorted list: 10000 samples give entry 5000 for the median
        // and entry 9900 for the 99th percentile. Both stay below the size, even for a single
        // sample.
        state.counters["median_us"] = times[times.size() / 2];
        state.counters["p99_us"] = times[times.size() * 99 / 100];
    }
    // Each round trip counts 1024 bytes out and 1024 bytes back.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}

// The same round trips from a minimal blocking client: a connected socket with
// TCP_NODELAY, one send and receives until the answer is complete.
void BM_RoundTrip1KBaseline(benchmark::State& state)
{
    pvtest::TcpPeer::Options opts;
    opts.mode = pvtest::TcpPeer::Mode::Echo;
    opts.keepData = false;
    pvtest::TcpPeer peer(opts);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(peer.port());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<unsigned char> out(1024, 0x5A), in(1024);
    std::vector<double> times;
    times.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The socket is blocking, and a short send is treated as a failure instead of being
        // continued. MSG_NOSIGNAL makes a connection closed by the peer show up as an error
        // result, where SIGPIPE would end the process.
        if (::send(fd, out.data(), 1024, MSG_NOSIGNAL) != 1024) {
            state.SkipWithError("send failed");
            break;
        }
        size_t got = 0;
        while (got < 1024) {
            const ssize_t n = ::recv(fd, in.data() + got, 1024 - got, 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got != 1024) {
            state.SkipWithError("receive failed");
            break;
        }
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    ::close(fd);
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        state.counters["median_us"] = times[times.size() / 2];
        state.counters["p99_us"] = times[times.size() * 99 / 100];
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}
// Much of a round trip is spent waiting for the peer, which CPU time would leave out, so the wall
// clock is used.
BENCHMARK(BM_RoundTrip1KBaseline)->Iterations(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Set against the baseline above, this shows what the device layer adds, since the peer options,
// block size and sample handling are the same.
void BM_RoundTrip1K(benchmark::State& state)
{
    ADevice::LoggerRef log(new basalt::logger::GLoggerNull());
    roundTrip(state, log);
}
BENCHMARK(BM_RoundTrip1K)->Iterations(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same with a logger whose back end keeps only errors: the cost of the
// device's trace lines that are formatted and then dropped.
void BM_RoundTrip1K_FilteredLog(benchmark::State& state)
{
    GRefPtr<pvtest::CaptureLogger> capture = pvtest::makeCaptureLogger();
    capture->impl()->setLevel(6);
    roundTrip(state, ADevice::LoggerRef(capture));
}
BENCHMARK(BM_RoundTrip1K_FilteredLog)->Iterations(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Measures sending until the peer has received everything, not just until the local send calls
// have returned. The argument is the size of one Send.
void BM_OneWay64M(benchmark::State& state)
{
    pvtest::TcpPeer::Options opts;
    opts.mode = pvtest::TcpPeer::Mode::Silent;
    opts.keepData = false;
    pvtest::TcpPeer peer(opts);
    ADevice::LoggerRef log(new basalt::logger::GLoggerNull());
    GRefPtr<DevTcpipCliImplNew> dev = connectTo(peer, log);
    if (!dev->isConnected()) {
        state.SkipWithError("connect failed");
        return;
    }
    const int32_t chunk = static_cast<int32_t>(state.range(0));
    const size_t total = 64u * 1024 * 1024;
    std::vector<unsigned char> data(static_cast<size_t>(chunk), 0xA5);
    // This grows over the whole run because the peer stays connected and its byte count is awaited
    // as a running total: 64 MiB after the first iteration, then 128 and 192.
    size_t target = 0;
    for (auto _ : state) {
        // The total has to be a multiple of the chunk, or the last send would go past it and the
        // target would no longer match. 64 KiB makes 1024 sends, 1 MiB makes 64.
        for (size_t sent = 0; sent < total; sent += static_cast<size_t>(chunk)) {
            if (dev->Send(data.data(), chunk, 1000) != chunk) {
                state.SkipWithError("send failed");
                return;
            }
        }
        target += total;
        // The wait is inside the timed part on purpose: without it, data still lying in socket
        // buffers would count as delivered.
        if (!peer.waitBytes(target, 30000)) {
            state.SkipWithError("peer did not receive everything");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}
BENCHMARK(BM_OneWay64M)->Arg(64 * 1024)->Arg(1024 * 1024)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
