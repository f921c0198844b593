// One request through the scripted pin pad: connect over loopback TCP, send
// the request line, apply the answer and close. The baseline is a bare TCP
// connect, one line out and one line back, against the same simulator.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "prot/base/AReceipt.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "testing/pinpad_script/PinpadScriptDriver.h"
#include "testing/pinpad_script/PinpadScriptSim.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;

namespace {

// Compares a full driver request with the bare socket traffic beneath it. The first benchmark
// fills a session double with options, receipt, request and connection parameters, and only then
// initialises the driver from it; every iteration is one execProtocol call. The second uses plain
// sockets and a simulator whose script is just END. Both connect anew each time, so connection
// set-up counts on both sides.
void BM_ScriptedRequest(benchmark::State& state) {
    GRefPtr<pvtest::CaptureLogger> log = pvtest::captureDefaultLogger();
    log->impl()->setLevel(8);
    pvtest::SessRuntimeDouble rt;
    GRefPtr<pvtest::SessDouble> sess(new pvtest::SessDouble(&rt));
    GRefPtr<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
    opts->initInstance(rt.getRtProperties());
    sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
    GRefPtr<prot::base::AReceipt> receipt = sess->createSessReceipt();
    sess->setSessReceipt(receipt.get());
    GRefPtr<prot::impl::ecr::EcrDataRequest> req(new prot::impl::ecr::EcrDataRequest(1, 0));
    req->setReqType(1);
    req->setAmount("10000");
    req->setReceiptId(1);
    sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(req.get()));

    // The simulator has to exist before the connection parameters, because they take their port
    // from it.
    pvtest::PinpadScriptSim sim({"STATUS 4 ПРЕДЪЯВИТЕ КАРТУ", "PRINT line", "RC 0", "FIELD 31 123456", "END"});
    GRefPtr<prot::impl::ecr::EcrDataParams> params(
        new prot::impl::ecr::EcrDataParams("127.0.0.1", std::to_string(sim.port()).c_str(), 3000));
    sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));

    GRefPtr<pvtest::PinpadScriptDriver> driver(new pvtest::PinpadScriptDriver());
    driver->initInstance(sess.get());
    for (auto _ : state) {
        // A range-based benchmark loop does not end by itself after SkipWithError, hence the
        // break.
        if (!driver->execProtocol()) {
            state.SkipWithError("request failed");
            break;
        }
    }
    // Detached while both objects still exist: locals are destroyed in reverse order, so this
    // function's hold on the receipt goes before its hold on the session.
    sess->setSessReceipt(nullptr);
}
BENCHMARK(BM_ScriptedRequest)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BareTcpLine(benchmark::State& state) {
    pvtest::PinpadScriptSim sim({"END"});
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(sim.port());
    const std::string line = "REQ 1 10000 1\n";
    for (auto _ : state) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        // The tests run left to right, so nothing is sent on a failed connection, and a short send
        // counts as a failure too. MSG_NOSIGNAL turns a closed peer into an error return where
        // SIGPIPE would end the process.
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
            if (fd >= 0)
                close(fd);
            state.SkipWithError("link failed");
            break;
        }
        char buf[16];
        ssize_t got = 0;
        // TCP may deliver the answer in pieces, so reading goes on until four bytes are in: END
        // and one more. Each call asks for no more than the room left in the buffer.
        while (got < 4) {
            const ssize_t n = recv(fd, buf + got, sizeof(buf) - got, 0);
            if (n <= 0)
                break;
            got += n;
        }
        close(fd);
    }
}
BENCHMARK(BM_BareTcpLine)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
