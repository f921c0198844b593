// castles_sim: the local pin-pad server of the Castles driver as a program.
// It listens on 127.0.0.1, prints the port it took as its first line, reads
// the request frame of every connection and plays its script, until SIGINT
// or SIGTERM.
#include <cstdio>
#include <string>
#include <vector>

#include "testing/castles_sim/CastlesSim.h"
#include "testing/support/SimProgram.h"

namespace {

namespace sp = pvtest::simprog;
using pvtest::CastlesSim;

// The ranges named here repeat what other code fixes: parameters 15 to 48 match the 34 slots built
// in approvedAnswer(), and the step words match the branches of addStep(). Change them together.
const char* const kUsage =
    "usage: castles_sim [--script FILE] [--idle SECONDS]\n"
    "\n"
    "  --script FILE   the steps to play after each request frame, one a line:\n"
    "                  \"frame BLOCK<TAB>BODY\" (a server frame: block 1 and up are journal\n"
    "                  blocks, block 0 the final answer, whose body is the values of receipt\n"
    "                  parameters 15 to 48 separated by commas), \"raw BYTES\" (sent as they\n"
    "                  stand), \"silent MS\", \"close\"; \\xHH stands for that byte (Russian\n"
    "                  texts must be cp1251); blank lines and lines starting with '#' are\n"
    "                  skipped; default: two journal blocks and an approval\n"
    "  --idle SECONDS  stop after so long without a connection (default 0: never)\n"
    "\n"
    "Listens on 127.0.0.1 with a port the system chooses, prints that port as its first\n"
    "line and runs until SIGINT or SIGTERM. Each request frame is printed on standard\n"
    "error; the connection is closed after the last step.\n"
    "The exit status is 1 when a step of the script went wrong, otherwise 0.\n";

// The final answer: receipt parameters 15 to 48, with terminal, merchant,
// card number, amount, authorisation code and the result code "000" with
// its text.
std::string approvedAnswer() {
    // Slot i holds parameter i + 15, so 34 slots cover 15 to 48; parameter 39, for instance, is
    // v[24]. Slots left unset stay empty but keep their place in the list.
    std::vector<std::string> v(34);
    v[15 - 15] = "20450001";
    v[16 - 15] = "7701234";
    v[19 - 15] = "400000******7899";
    // Agrees with the 100.00 shown in the second default journal block in main().
    v[21 - 15] = "10000";
    v[31 - 15] = "123456";
    v[38 - 15] = "000";
    v[39 - 15] = "ОДОБРЕНО";
    std::string out;
    // A comma goes before every value but the first, empty ones included, giving 33 commas;
    // dropping the empty ones would shift the later parameters.
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? "," : "") + v[i];
    return out;
}

// Turns one script line into a step. It appends to out only when the whole line is valid; an
// unknown word or a bad argument returns false and leaves out as it was.
bool addStep(const sp::ScriptLine& l, std::vector<CastlesSim::Step>& out) {
    long n = 0;
    if (l.word == "frame") {
        const size_t tab = l.rest.find('\t');
        // The upper bound keeps the block within the four digits buildFrame() writes. Only the
        // first tab separates, so the body may hold further tabs or be empty: "1<TAB>AB" gives
        // block 1 with body "AB".
        if (tab == std::string::npos || !sp::number(l.rest.substr(0, tab), 0, 9999, &n))
            return false;
        out.push_back(CastlesSim::frame(static_cast<int>(n), l.rest.substr(tab + 1)));
    } else if (l.word == "raw") {
        out.push_back(CastlesSim::raw(l.rest));
    } else if (l.word == "silent" && sp::number(l.rest, 0, 9999999, &n)) {
        // A bad number fails this condition, falls past the "close" test and ends in the final
        // false.
        out.push_back(CastlesSim::pause(static_cast<int>(n)));
    } else if (l.word == "close" && l.rest.empty()) {
        out.push_back(CastlesSim::close());
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // The default script ends with block 0, the final answer. The last callback counts recorded
    // requests, and a connection that sent nothing still adds an empty one.
    return sp::run<CastlesSim, std::vector<CastlesSim::Step>>(
        argc, argv,
        {"castles_sim", kUsage,
         {CastlesSim::frame(1, "ОПЛАТА ПОКУПКИ"), CastlesSim::frame(2, "СУММА 100.00"),
          CastlesSim::frame(0, approvedAnswer())},
         addStep, [](const std::vector<CastlesSim::Step>& s) { return std::make_unique<CastlesSim>(s); },
         [](const CastlesSim& sim) { return sim.failures(); },
         [](const CastlesSim& sim) { return sim.requests(); }, nullptr,
         [](const CastlesSim& sim) { return sim.requests().size(); }});
}
