// The Unipos driver: an approved purchase through vaAuthRequest against the
// scripted Unipos pin pad on loopback (median and 99th percentile per
// request; the transaction's closing pause of 100 ms is part of it), and the
// receipt of a 60 KiB message in four SOH blocks by the driver's receiver
// (median per message), next to a hand-written client that takes the same
// blocks from the same peer and acknowledges each. The peer sends blocks
// framed once beforehand, each after the ACK of the one before. The library
// logs at level "error", as a till runs it.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "payvantor/include/payvantor.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "prot/impl/pinpad/unipos/ProtUniposReceipt.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/TcpPeer.h"
#include "testing/unipos_sim/UniposSim.h"
#include "bench/peer/PeerRatio.h"

namespace {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using pvtest::UniFields;
using pvtest::UniScript;
using prot::impl::pinpad::unipos::ProtUniposMain;

// Sets the driver against a scripted pin pad twice: as whole purchases through the exported
// interface, and as the bare receipt of one large message. The receive benchmark and its
// hand-written peer take their blocks from the same blockPeer script, so both face the same bytes
// and the same wait for an acknowledgement. Each loop keeps its own list of times in microseconds,
// which putMedians turns into counters, and gathers failures in a flag that is reported after the
// loop. The library instance for the purchases is created once and lives until the program ends.
UniFields approved() {
    return {{25, "1"},
            {39, "1"},
            {15, "00"},
            {13, "123456"},
            {10, "400000******7899"},
            {6, "20240115103000"},
            {90, "0xDF^^SLIP-1Z01~0x4F^^A0000000031010"}};
}

// Sorts the caller's list in place and converts microseconds to milliseconds; an empty list adds
// no counters. With 100 samples the indexes are 50 and 99, with 30 they are 15 and 29, so at these
// sizes the p99 value is the slowest sample.
void putMedians(benchmark::State& state, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["p50_ms"] = us[us.size() / 2] / 1000.0;
        state.counters["p99_ms"] = us[std::min(us.size() - 1, us.size() * 99 / 100)] / 1000.0;
    }
}

// The constructor's order matters: the simulator starts first because its port goes into the
// configuration file, and file, environment variable, working directory and driver class are all
// in place before the library is started.
struct Library {
    std::string dir;
    std::unique_ptr<pvtest::UniposSim> sim;
    int32_t id = 0;

    Library() {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X characters.
        char tmpl[] = "/tmp/pv_unipos_bench.XXXXXX";
        dir = mkdtemp(tmpl);
        std::filesystem::create_directories(dir + "/res");
        UniScript s;
        s.expect({{25, "1"}}).ack().give(approved()).expectEot();
        sim = std::make_unique<pvtest::UniposSim>(pvtest::UniposSim::Line::Tcp, s);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before vaInitInstance runs.
        std::ofstream(dir + "/res/payvantor.cfg", std::ios::binary)
            << "vantor.pinpad.type = unipos\r\nvantor.pinpad.line.type = ip\r\nvantor.pinpad.line.ip = "
               "127.0.0.1\r\nvantor.pinpad.line.port = "
            << sim->port() << "\r\nui.dlg.pinpad = 0\r\nprot.db.dsn = " << dir << "/\r\nlog.file.name = " << dir
            << "/payvantor.log\r\nlog.level = error\r\n";
        setenv("VESPRAHOME", dir.c_str(), 1);
        if (chdir(dir.c_str()) != 0)
            std::abort();
        prot::impl::pinpad::PrPinpadFactory::setDriverClass<ProtUniposMain>(
            prot::impl::pinpad::PrPinpadFactory::PROT_ID_UNIPOS);
        id = vaInitInstance(nullptr);
    }
    // The library is released while its simulator still exists, and the directory goes last. The
    // error_code form of remove_all reports a failed removal without throwing, which matters in a
    // destructor.
    ~Library() {
        vaReleaseInstance(id);
        sim.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_UniposPurchaseVaAuthRequest(benchmark::State& state) {
    static Library lib;
    std::vector<double> us;
    bool ok = true;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const char* answer = vaAuthRequest(lib.id, 1, "1 10000 7");
        // The elapsed time is worked out before push_back runs, so growth of the list is not in
        // the sample.
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        ok = ok && answer[0] == '0';
        benchmark::DoNotOptimize(answer);
    }
    if (!ok)
        state.SkipWithError("a purchase was not approved");
    putMedians(state, us);
}
BENCHMARK(BM_UniposPurchaseVaAuthRequest)->Unit(benchmark::kMillisecond)->Iterations(100);

// Field 90 is six characters of prefix and 61440 of filling, 61446 in all, the size the driver
// benchmark checks for. Change both together.
const UniFields& bigMessage() {
    static const UniFields msg = {{25, "1"}, {39, "1"}, {90, "0xDF^^" + std::string(60 * 1024, 'R')}};
    return msg;
}

// The blocks of the message, framed once.
const std::vector<std::string>& bigBlocks() {
    // Built on the first call and kept. Initialisation of a local static is thread-safe in C++, so
    // it does not matter whether the serving or the receiving side asks first.
    static const std::vector<std::string> blocks =
        pvtest::UniposSim::blockFrames(pvtest::UniposSim::body(bigMessage()), 4);
    return blocks;
}

// Serves each connection the blocks, each after the ACK of the one before.
std::unique_ptr<pvtest::TcpPeer> blockPeer() {
    pvtest::TcpPeer::Options o;
    o.mode = pvtest::TcpPeer::Mode::Script;
    o.keepData = false;
    o.script = [](pvtest::TcpPeer::Conn& c) {
        for (const std::string& b : bigBlocks()) {
            // Anything but a single ACK byte within the wait ends the script, and the client then
            // gets no further blocks.
            if (!c.write(b) || c.readExact(1, 2000) != "\x06")
                return;
        }
        c.readSome(1, 2000);  // the client's closing
    };
    return std::make_unique<pvtest::TcpPeer>(o);
}

// The driver bound to a session and connected anew for each message.
void BM_UniposReceive60KiBMultiBlock(benchmark::State& state) {
    GRefPtr<pvtest::CaptureLogger> log = pvtest::captureDefaultLogger();
    log->impl()->setLevel(6);
    std::unique_ptr<pvtest::TcpPeer> peer = blockPeer();
    pvtest::SessRuntimeDouble rt;
    rt.setProperty("vantor.pinpad.type", "unipos");
    GRefPtr<pvtest::SessDouble> sess(new pvtest::SessDouble(&rt));
    GRefPtr<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
    opts->initInstance(rt.getRtProperties());
    sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
    GRefPtr<prot::impl::pinpad::unipos::ProtUniposReceipt> receipt(
        new prot::impl::pinpad::unipos::ProtUniposReceipt(log.get(), sess.get()));
    sess->setSessReceipt(receipt.get());
    GRefPtr<prot::impl::ecr::EcrDataRequest> request(new prot::impl::ecr::EcrDataRequest(1, 0));
    request->setReqType(1);
    sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(request.get()));
    GRefPtr<prot::impl::ecr::EcrDataParams> params(
        new prot::impl::ecr::EcrDataParams("127.0.0.1", std::to_string(peer->port()).c_str(), 1500));
    sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
    GRefPtr<ProtUniposMain> drv(new ProtUniposMain(300));
    drv->initInstance(sess.get());
    // The parameters are fetched by this call first; getDevParams then hands out the address that
    // every connect below uses.
    drv->doGetParams();
    GRefPtr<prot::base::APrAddr> addr = drv->getDevParams();

    std::vector<double> us;
    bool ok = true;
    for (auto _ : state) {
        // The script serves the message once per connection, so each iteration needs a new one.
        // The clock starts after connect, which leaves connection set-up out of the manual time.
        // This call also runs in the first iteration, before any connect.
        drv->disconnect();
        ok = ok && drv->connect(addr.get(), 0);
        const auto t0 = std::chrono::steady_clock::now();
        auto item = drv->recvMPack(0, 1500);
        const double t = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        us.push_back(t);
        // SetIterationTime takes seconds, while the list holds microseconds.
        state.SetIterationTime(t / 1e6);
        ok = ok && !item.isNull() && item->getFldStr(90).size() == 6 + 60 * 1024;
    }
    drv->disconnect();
    sess->setSessReceipt(nullptr);
    if (!ok)
        state.SkipWithError("a message was not received whole");
    putMedians(state, us);
}
BENCHMARK(BM_UniposReceive60KiBMultiBlock)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// The peer's receive: each block read whole by its stated length, its
// payload kept, an ACK sent; the message is the payloads joined.
bool peerReceive(int fd, std::string& payload) {
    payload.clear();
    std::string frame;
    for (size_t i = 0; i < bigBlocks().size(); ++i) {
        frame.clear();
        // Three bytes are enough to learn the length: one leading byte and two of length, low byte
        // first. The target then becomes 3 + length + 2, so length bytes 00 3C, which is 15360,
        // give 15365.
        size_t want = 3;
        char buf[65536];
        while (frame.size() < want) {
            // Asks for no more than the current block still lacks, and no more than the buffer
            // holds; the largest stated length, 65535, makes a frame of 65540 bytes, more than one
            // call can take.
            const ssize_t n = ::recv(fd, buf, sizeof buf < want - frame.size() ? sizeof buf : want - frame.size(), 0);
            if (n <= 0)
                return false;
            frame.append(buf, static_cast<size_t>(n));
            if (frame.size() >= 3)
                want = 3 + (static_cast<unsigned char>(frame[1]) | (static_cast<unsigned char>(frame[2]) << 8)) + 2;
        }
        // A second length, also low byte first, tells how many bytes to pass over before the
        // payload. With a block length of 100 and h = 10, want is 105 and the payload is 88 bytes
        // from offset 15, leaving the last two bytes out.
        const size_t h = static_cast<unsigned char>(frame[3]) | (static_cast<unsigned char>(frame[4]) << 8);
        payload.append(frame, 5 + h, want - 2 - 5 - h);
        if (::send(fd, "\x06", 1, MSG_NOSIGNAL) != 1)
            return false;
    }
    return true;
}

void BM_PeerReceive60KiBMultiBlock(benchmark::State& state) {
    std::unique_ptr<pvtest::TcpPeer> peer = blockPeer();
    std::vector<double> us;
    bool ok = true;
    std::string payload;
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(peer->port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // After a failure the short-circuit skips connecting and receiving in all later
        // iterations; their times are still listed, but the run is marked as failed below.
        ok = ok && fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        const auto t0 = std::chrono::steady_clock::now();
        ok = ok && peerReceive(fd, payload);
        const double t = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        us.push_back(t);
        state.SetIterationTime(t / 1e6);
        // The joined payloads are the whole message body, field headers included, so the size is
        // checked against the body and not against field 90 alone.
        ok = ok && payload.size() == pvtest::UniposSim::body(bigMessage()).size();
        if (fd >= 0)
            ::close(fd);
    }
    if (!ok)
        state.SkipWithError("a message was not received whole");
    putMedians(state, us);
}
BENCHMARK(BM_PeerReceive60KiBMultiBlock)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    // The ratio uses the reporter's CPU times per iteration, not the manual times set in the
    // loops, so it also covers work done outside the clock, such as connecting. Neither benchmark
    // asks for repetitions, so there is no median and the single run counts.
    return pvbench::runWithPeers(argc, argv,
                                 {{"BM_UniposReceive60KiBMultiBlock", "BM_PeerReceive60KiBMultiBlock"}});
}
