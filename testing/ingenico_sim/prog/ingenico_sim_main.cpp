// ingenico_sim: the scripted Ingenico pin pad as a program. It listens on
// 127.0.0.1, prints the port it took as its first line, and plays its script
// to every connection (one connection per request) until SIGINT or SIGTERM.
// With --pty it serves a pseudo-terminal instead, as a pin pad on a serial
// line does.
#include <cstdio>
#include <string>

#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/support/SimProgram.h"

namespace {

const char* const kUsage =
    "usage: ingenico_sim [--script FILE]... [--otherwise FILE] [--idle SECONDS] [--pty]\n"
    "\n"
    "  --script FILE   the steps to play to each connection, one a line: \"expect BODY\",\n"
    "                  \"prefix TEXT\", \"any\", \"send BODY\", \"exchange BODY ANSWER\" (separated by\n"
    "                  a tab), \"silent MS\", \"close\"; \\xHH in a body stands for that byte, and\n"
    "                  bytes are sent as they stand (Russian texts must be cp1251); blank lines\n"
    "                  and lines starting with '#' are skipped; default: an approved purchase\n"
    "  --idle SECONDS  stop after so long without a connection (default 0: never)\n"
    "  --pty           serve a pseudo-terminal (a serial line) instead of TCP: the first\n"
    "                  line is the path of its end for the library (a link named ttyPV0), and\n"
    "                  the script plays each time the library sends while no run plays; a\n"
    "                  run ends 0.3 s after its last step once nothing more comes\n"
    "\n"
    "Listens on 127.0.0.1 with a port the system chooses (with --pty: serves the\n"
    "pseudo-terminal), prints that port (the terminal's path) as its first\n"
    "line and runs until SIGINT or SIGTERM. The number of frames each connection sent\n"
    "and every step that failed are printed on standard error.\n"
    "The exit status is 1 when a step of the script went wrong, otherwise 0.\n";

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

// One step of a script line; false when the line is not a step.
bool addStep(const pvtest::simprog::ScriptLine& l, pvtest::IngScript& out) {
    const std::string& rest = l.rest;
    long ms = 0;
    if (l.word == "expect") {
        out.expect(rest);
    } else if (l.word == "prefix") {
        out.expectPrefix(rest);
    } else if (l.word == "any") {
        out.expectAny();
    } else if (l.word == "send") {
        out.send(rest);
    } else if (l.word == "exchange" && rest.find('\t') != std::string::npos) {
        out.exchange(rest.substr(0, rest.find('\t')), rest.substr(rest.find('\t') + 1));
    } else if (l.word == "silent" && pvtest::simprog::number(rest, 0, 9999999, &ms)) {
        out.silent(static_cast<int>(ms));
    } else if (l.word == "close") {
        out.close();
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using pvtest::IngenicoSim;
    return pvtest::simprog::run<IngenicoSim, pvtest::IngScript>(
        argc, argv,
        {"ingenico_sim", kUsage, purchaseScript(), addStep,
         [](const pvtest::IngScript& s) { return std::make_unique<IngenicoSim>(IngenicoSim::Line::Tcp, s); },
         [](const IngenicoSim& sim) { return sim.failures(); }, nullptr, "frame(s)",
         [](const IngenicoSim& sim) { return sim.frameCount(); },
         [](const pvtest::IngScript& s) { return std::make_unique<IngenicoSim>(IngenicoSim::Line::PtyServed, s); },
         true});
}
