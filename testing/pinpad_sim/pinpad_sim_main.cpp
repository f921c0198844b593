// pinpad_sim: the scripted pin pad as a program. It listens on 127.0.0.1,
// prints the port it took as its first line, and plays its script to every
// connection (one connection per request) until SIGINT or SIGTERM.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/pinpad_script/PinpadScriptSim.h"
#include "testing/support/SimProgram.h"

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

} // namespace

int main(int argc, char** argv) {
    namespace sp = pvtest::simprog;
    sp::Options opts;
    opts.name = "pinpad_sim";
    opts.usage = kUsage;
    const int rc = sp::parseOptions(argc, argv, opts);
    if (rc >= 0)
        return rc;
    // Answer lines as they stand, not steps.
    std::vector<std::string> script = purchaseScript();
    if (opts.haveScript) {
        script.clear();
        if (!readScript(opts.script.c_str(), script)) {
            std::fprintf(stderr, "pinpad_sim: cannot read the script %s\n", opts.script.c_str());
            return 2;
        }
    }

    sp::blockStopSignals();
    pvtest::PinpadScriptSim sim(script);
    if (sim.port() == 0) {
        std::fputs("pinpad_sim: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    size_t shown = 0;
    int connections = 0;
    return sp::serve(opts, std::to_string(sim.port()),
                     {[&] { return static_cast<size_t>(sim.connections()); },
                      [&] { sp::reportNew(opts.name, sim.requests(), &shown); },
                      [&] {
                          connections = sim.connections();
                          sim.stop();
                      },
                      [&] { return std::to_string(connections) + " connection(s)"; }});
}
