// host_sim: the host simulator as a program. It listens on 127.0.0.1,
// prints the port it took as its first line, and answers the requests of
// every connection until SIGINT or SIGTERM.
#include <signal.h>
#include <time.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/host_sim/HostSim.h"
#include "testing/support/TlsPeer.h"

#include <openssl/ssl.h>

namespace {

const char* const kUsage =
    "usage: host_sim [--framing raw|tms|iso] [--reply TEXT]... [--idle SECONDS]\n"
    "                [--tls CERT KEY CA]\n"
    "\n"
    "  --framing KIND  how a request is read: raw (what one read brings, the default),\n"
    "                  tms (4-byte header with a 10-bit length), iso (4 digits of length)\n"
    "  --reply TEXT    the answer to the next request, as it stands (\\xHH escapes allowed);\n"
    "                  once the replies run out every request is echoed\n"
    "  --idle SECONDS  stop after so long (default 0: never)\n"
    "  --tls CERT KEY CA  a TLS host (TLS 1.2): its certificate and unencrypted key\n"
    "                  (PEM files) and the CA the client's certificate must be signed by;\n"
    "                  each request is what one read brings (raw framing)\n"
    "\n"
    "Listens on 127.0.0.1 with a port the system chooses and prints that port as its\n"
    "first line. Each request read is printed on standard error: its length and its\n"
    "bytes in hex.\n";

// The handler can interrupt main at any instruction, so the flag has the one integer type the C
// standard lets a handler write; volatile makes the polling loop read it afresh on each pass.
volatile sig_atomic_t g_stop = 0;

// Sets the flag and nothing more, because printing or stopping threads is not allowed inside a
// signal handler; main does both after its loop.
void onSignal(int) {
    g_stop = 1;
}

// The text with "\xHH" escapes turned into bytes.
std::string unescape(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        // The order of the tests keeps the reads inside the text: p[3] is looked at only once p[2]
        // proved to be a hex digit, so the closing zero ends the check. An incomplete escape such
        // as "\x4" is copied as it stands.
        if (p[0] == '\\' && p[1] == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) &&
            std::isxdigit(static_cast<unsigned char>(p[3]))) {
            const char hex[3] = {p[2], p[3], '\0'};
            // "\x00" becomes a real zero byte in the string, which a command-line argument could
            // not carry itself.
            out += static_cast<char>(std::strtol(hex, nullptr, 16));
            // Skips three characters and the loop's ++p the fourth, so "\x41B" gives "A" and then
            // "B".
            p += 3;
        } else {
            out += *p;
        }
    }
    return out;
}

// "host_sim: request of N bytes: HEX" on standard error.
void report(const std::string& req) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(req.size() * 2);
    for (const char c : req) {
        // Without the cast a byte above 0x7F could be negative and index before the table; 0xE5
        // gives "e" and then "5".
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 0x0F];
    }
    std::fprintf(stderr, "host_sim: request of %zu bytes: %s\n", req.size(), hex.c_str());
}

// The requests of the TLS host and the replies still to give, shared by
// its connections.
struct TlsHostState {
    // Guards both containers while connections are served: serveTls changes them and main's loop
    // copies the requests. The replies are put in before the host starts, so that step takes no
    // lock.
    std::mutex lock;
    std::deque<std::string> replies;
    std::vector<std::string> requests;
};

// Each request read over TLS gets the next reply, or itself once they ran out.
void serveTls(pvtest::TlsPeer::Conn& conn, TlsHostState& st) {
    while (!conn.stopping() && !conn.clientClosed()) {
        const std::string req = conn.readSome(65536, 200);
        // An empty read is not a request: it goes back to the loop's test, which is where a stop
        // or a closed client ends the connection.
        if (req.empty())
            continue;
        std::string reply = req;
        {
            // Recording the request and taking its reply are one step, so connections served side
            // by side cannot take the same reply. The lock is released before the write, so a slow
            // client does not hold up the others or main.
            std::lock_guard<std::mutex> g(st.lock);
            st.requests.push_back(req);
            if (!st.replies.empty()) {
                reply = st.replies.front();
                st.replies.pop_front();
            }
        }
        // A failed write ends this connection only; the reply it took is not put back in the
        // queue.
        if (!conn.write(reply))
            return;
    }
}

} // namespace

int main(int argc, char** argv) {
    pvtest::HostSim::Options opts;
    opts.echoAfter = true;
    long idle = 0;
    std::vector<std::string> tlsFiles;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Each option with values first checks that they are there. One that lacks them, such as a
        // closing "--reply", falls through to the last branch, which prints the usage and ends
        // with status 2.
        if (a == "--framing" && i + 1 < argc) {
            const std::string f = argv[++i];
            if (f == "raw")
                opts.framing = pvtest::HostSim::Framing::Raw;
            else if (f == "tms")
                opts.framing = pvtest::HostSim::Framing::Tms;
            else if (f == "iso")
                opts.framing = pvtest::HostSim::Framing::Iso;
            else {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else if (a == "--reply" && i + 1 < argc) {
            // Kept in the plain host's form even for a TLS run, since "--tls" may come later on
            // the command line; the TLS branch below takes the bytes out again.
            opts.replies.push_back(pvtest::HostSim::send(unescape(argv[++i])));
        } else if (a == "--tls" && i + 3 < argc) {
            tlsFiles = {argv[i + 1], argv[i + 2], argv[i + 3]};
            i += 3;
        } else if (a == "--idle" && i + 1 < argc) {
            // Text that is no number gives 0, which means no time limit.
            idle = std::strtol(argv[++i], nullptr, 10);
        } else {
            std::fputs(kUsage, a == "--help" ? stdout : stderr);
            return a == "--help" ? 0 : 2;
        }
    }
    // The handlers are in place before the port is printed, so a caller that has read the port can
    // stop the program by signal and still get the closing report.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::unique_ptr<pvtest::HostSim> sim;
    std::unique_ptr<pvtest::TlsPeer> tls;
    TlsHostState tlsState;
    uint16_t port = 0;
    // From here on exactly one of sim and tls is set, and the later code tells the two hosts apart
    // by testing the pointers. The framing option is not used for TLS.
    if (!tlsFiles.empty()) {
        for (const pvtest::HostSim::Reply& r : opts.replies)
            tlsState.replies.push_back(r.bytes);
        pvtest::TlsPeer::Options to;
        to.certFile = tlsFiles[0];
        to.keyFile = tlsFiles[1];
        to.caFile = tlsFiles[2];
        to.requireClientCert = true;
        to.minVersion = TLS1_2_VERSION;
        to.maxVersion = TLS1_2_VERSION;
        to.mode = pvtest::TlsPeer::Mode::Script;
        // The script holds tlsState by reference, and tlsState is destroyed before tls because it
        // is declared after it. The host therefore has to be stopped before main returns.
        to.script = [&tlsState](pvtest::TlsPeer::Conn& conn) { serveTls(conn, tlsState); };
        tls = std::make_unique<pvtest::TlsPeer>(to);
        if (!tls->start()) {
            std::fprintf(stderr, "host_sim: cannot serve TLS: %s\n", tls->error().c_str());
            return 1;
        }
        port = tls->port();
    } else {
        sim = std::make_unique<pvtest::HostSim>(opts);
        port = sim->port();
    }
    if (port == 0) {
        std::fputs("host_sim: cannot listen\n", stderr);
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(port));
    // Standard output into a pipe is buffered in full, so without the flush a program that started
    // this one would wait in vain for the port.
    std::fflush(stdout);
    const auto requests = [&]() -> std::vector<std::string> {
        if (sim)
            return sim->requests();
        std::lock_guard<std::mutex> g(tlsState.lock);
        return tlsState.requests;
    };
    size_t shown = 0;
    long waited = 0;
    // One pass sleeps 100 ms, so "--idle 3" allows 30 passes. The count runs from the start and a
    // request does not reset it.
    while (g_stop == 0 && (idle <= 0 || waited < idle * 10)) {
        const struct timespec step = {0, 100 * 1000 * 1000};
        nanosleep(&step, nullptr);
        ++waited;
        const std::vector<std::string> reqs = requests();
        for (; shown < reqs.size(); ++shown)
            report(reqs[shown]);
    }
    if (sim)
        sim->stop();
    if (tls) {
        std::fprintf(stderr, "host_sim: TLS handshakes: %d done, %d failed\n", tls->handshakesOk(),
                     tls->handshakesFailed());
        tls->stop();
    }
    // What arrived since the last look.
    const std::vector<std::string> reqs = requests();
    for (; shown < reqs.size(); ++shown)
        report(reqs[shown]);
    return 0;
}
