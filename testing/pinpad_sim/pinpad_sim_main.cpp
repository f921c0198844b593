// pinpad_sim: the scripted pin pad as a program. It listens on 127.0.0.1,
// prints the port it took as its first line, and plays its script to every
// connection (one connection per request) until SIGINT or SIGTERM.
#include <cstdio>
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
    "on standard error.\n"
    "The exit status is 1 when a step of the script went wrong, otherwise 0.\n";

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

// The answer lines as they stand, not steps.
bool addLine(const pvtest::simprog::ScriptLine& l, std::vector<std::string>& out) {
    out.push_back(l.text);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using pvtest::PinpadScriptSim;
    return pvtest::simprog::run<PinpadScriptSim, std::vector<std::string>>(
        argc, argv,
        {"pinpad_sim", kUsage, purchaseScript(), addLine,
         [](const std::vector<std::string>& s) { return std::make_unique<PinpadScriptSim>(s); },
         [](const PinpadScriptSim& sim) { return sim.failures(); },
         [](const PinpadScriptSim& sim) { return sim.requests(); }, nullptr,
         [](const PinpadScriptSim& sim) { return sim.requests().size(); }});
}
