// pinpad_sim: the scripted pin pad as a program. It listens on 127.0.0.1,
// prints the port it took as its first line, and plays its script to every
// connection (one connection per request) until SIGINT or SIGTERM.
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "testing/pinpad_script/PinpadScriptSim.h"

namespace {

const char* const kUsage =
    "usage: pinpad_sim [--script FILE] [--idle SECONDS]\n"
    "\n"
    "  --script FILE   the answer lines to play to each request, one a line (blank lines\n"
    "                  and lines starting with '#' are skipped; bytes are sent as they\n"
    "                  stand, so Russian texts must be cp1251); default: an approved\n"
    "                  purchase\n"
    "  --idle SECONDS  stop after so long without a connection (default 0: never)\n"
    "\n"
    "Listens on 127.0.0.1 with a port the system chooses, prints that port as its first\n"
    "line and runs until SIGINT or SIGTERM. Each request line it receives is printed\n"
    "on standard error.\n";

// An approved purchase: progress, the receipt lines, terminal id, amount and
// invoice number (those of the default request line of scripts/run.sh, so a
// later void of receipt 25 finds it), authorisation code, reference number
// and the approval.
std::vector<std::string> purchaseScript() {
    return {
        "STATUS 4 ВСТАВЬТЕ КАРТУ",
        "STATUS 6 ВВЕДИТЕ ПИН",
        "STATUS 12 СВЯЗЬ С БАНКОМ",
        "PRINT       ТЕСТОВЫЙ МАГАЗИН",
        "PRINT ТЕРМИНАЛ 20450001",
        "PRINT ОПЛАТА ПОКУПКИ",
        "PRINT КАРТА     400000******7899",
        "PRINT КОД АВТОРИЗАЦИИ 123456",
        "PRINT ОДОБРЕНО",
        "FIELD 15 20450001",
        "FIELD 21 10000",
        "FIELD 26 25",
        "FIELD 31 123456",
        "FIELD 32 000012345678",
        "RC 0",
        "END",
    };
}

bool readScript(const char* path, std::vector<std::string>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        out.push_back(line);
    }
    return true;
}

bool number(const char* text, long lo, long hi, long* out) {
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> script = purchaseScript();
    long idleSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--script" && i + 1 < argc) {
            script.clear();
            if (!readScript(argv[++i], script)) {
                std::fprintf(stderr, "pinpad_sim: cannot read the script %s\n", argv[i]);
                return 2;
            }
        } else if (a == "--idle" && i + 1 < argc && number(argv[i + 1], 0, 86400, &idleSeconds)) {
            ++i;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    // The stop signals are taken by the wait below, in this thread only.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    pvtest::PinpadScriptSim sim(script);
    if (sim.port() == 0) {
        std::fputs("pinpad_sim: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(sim.port()));
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    auto lastActivity = Clock::now();
    int connections = 0;
    size_t shown = 0;
    const char* why = "idle limit";
    for (;;) {
        timespec ts{0, 200 * 1000 * 1000};
        const int sig = sigtimedwait(&stops, nullptr, &ts);
        if (sig > 0) {
            why = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
            break;
        }
        const std::vector<std::string> requests = sim.requests();
        for (; shown < requests.size(); ++shown)
            std::fprintf(stderr, "pinpad_sim: %s\n", requests[shown].c_str());
        if (sim.connections() != connections) {
            connections = sim.connections();
            lastActivity = Clock::now();
        }
        if (idleSeconds > 0 && Clock::now() - lastActivity >= std::chrono::seconds(idleSeconds))
            break;
    }
    sim.stop();
    std::fprintf(stderr, "pinpad_sim: stopped (%s) after %d connection(s)\n", why, connections);
    return 0;
}
