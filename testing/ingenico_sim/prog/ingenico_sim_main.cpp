// ingenico_sim: the scripted Ingenico pin pad as a program. It listens on
// 127.0.0.1, prints the port it took as its first line, and plays its script
// to every connection (one connection per request) until SIGINT or SIGTERM.
#include <signal.h>
#include <time.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "testing/ingenico_sim/IngenicoSim.h"

namespace {

const char* const kUsage =
    "usage: ingenico_sim [--script FILE] [--idle SECONDS]\n"
    "\n"
    "  --script FILE   the steps to play to each connection, one a line: \"expect BODY\",\n"
    "                  \"prefix TEXT\", \"any\", \"send BODY\", \"exchange BODY ANSWER\" (separated by\n"
    "                  a tab), \"silent MS\", \"close\"; \\xHH in a body stands for that byte, and\n"
    "                  bytes are sent as they stand (Russian texts must be cp1251); blank lines\n"
    "                  and lines starting with '#' are skipped; default: an approved purchase\n"
    "  --idle SECONDS  stop after so long without a connection (default 0: never)\n"
    "\n"
    "Listens on 127.0.0.1 with a port the system chooses, prints that port as its first\n"
    "line and runs until SIGINT or SIGTERM. The number of frames each connection sent\n"
    "and every step that failed are printed on standard error.\n";

// An approved purchase: any opening request, the start of the transaction,
// a status, the approval code, the receipt lines and the end, each command
// answered "OK".
pvtest::IngScript purchaseScript() {
    pvtest::IngScript s;
    s.expectAny()
        .exchange("BEGINTR:", "OK")
        .exchange("STATUS:ВСТАВЬТЕ КАРТУ", "OK")
        .exchange("STORERC:00", "OK")
        .exchange("PRINT:      ТЕСТОВЫЙ МАГАЗИН", "OK")
        .exchange("PRINT:ТЕРМИНАЛ 20450001", "OK")
        .exchange("PRINT:ОПЛАТА ПОКУПКИ", "OK")
        .exchange("PRINT:СУММА 100.00", "OK")
        .exchange("PRINT:ОДОБРЕНО", "OK")
        .exchange("ENDTR", "OK");
    return s;
}

// "\xHH" stands for the byte HH; everything else as it stands.
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool readScript(const char* path, pvtest::IngScript& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the script";
        return false;
    }
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t blank = line.find(' ');
        const std::string word = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? std::string() : unescape(line.substr(blank + 1));
        if (word == "expect") {
            out.expect(rest);
        } else if (word == "prefix") {
            out.expectPrefix(rest);
        } else if (word == "any") {
            out.expectAny();
        } else if (word == "send") {
            out.send(rest);
        } else if (word == "exchange" && rest.find('\t') != std::string::npos) {
            out.exchange(rest.substr(0, rest.find('\t')), rest.substr(rest.find('\t') + 1));
        } else if (word == "silent" && !rest.empty() && std::strspn(rest.c_str(), "0123456789") == rest.size() &&
                   rest.size() <= 7) {
            out.silent(std::atoi(rest.c_str()));
        } else if (word == "close") {
            out.close();
        } else {
            error = "line " + std::to_string(no) + ": not a step";
            return false;
        }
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
    pvtest::IngScript script = purchaseScript();
    long idleSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--script" && i + 1 < argc) {
            script = pvtest::IngScript();
            std::string error;
            if (!readScript(argv[++i], script, error)) {
                std::fprintf(stderr, "ingenico_sim: %s: %s\n", argv[i], error.c_str());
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

    pvtest::IngenicoSim sim(pvtest::IngenicoSim::Line::Tcp, script);
    if (!sim.ok() || sim.port() == 0) {
        std::fputs("ingenico_sim: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(sim.port()));
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    auto lastActivity = Clock::now();
    int connections = 0;
    size_t frames = 0;
    size_t failures = 0;
    const char* why = "idle limit";
    for (;;) {
        timespec ts{0, 200 * 1000 * 1000};
        const int sig = sigtimedwait(&stops, nullptr, &ts);
        if (sig > 0) {
            why = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
            break;
        }
        const std::vector<std::string> failed = sim.failures();
        for (; failures < failed.size(); ++failures)
            std::fprintf(stderr, "ingenico_sim: %s\n", failed[failures].c_str());
        const size_t count = sim.frameCount();
        if (sim.runs() != connections || count != frames) {
            connections = sim.runs();
            frames = count;
            lastActivity = Clock::now();
        }
        if (idleSeconds > 0 && Clock::now() - lastActivity >= std::chrono::seconds(idleSeconds))
            break;
    }
    sim.stop();
    // What happened since the last look counts too.
    const std::vector<std::string> failed = sim.failures();
    for (; failures < failed.size(); ++failures)
        std::fprintf(stderr, "ingenico_sim: %s\n", failed[failures].c_str());
    std::fprintf(stderr, "ingenico_sim: stopped (%s) after %d connection(s), %zu frame(s) received\n", why,
                 sim.runs(), sim.frameCount());
    return 0;
}
