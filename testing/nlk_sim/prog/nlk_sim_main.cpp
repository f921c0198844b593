// nlk_sim: the scripted nlk pin pad as a program. It listens on 127.0.0.1,
// prints the port it took as its first line, and plays its script to every
// connection (one connection per request) until SIGINT or SIGTERM.
// With --pty it serves a pseudo-terminal instead, as a pin pad on a serial
// line does.
#include <cstdio>
#include <string>
#include <vector>

#include "testing/nlk_sim/NlkLibraryConfig.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/support/SimProgram.h"

namespace {

namespace sp = pvtest::simprog;
using pvtest::NlkSim;

const char* const kUsage =
    "usage: nlk_sim [--script FILE]... [--otherwise FILE] [--idle SECONDS] [--pty]\n"
    "\n"
    "  --script FILE   the steps to play to each connection, one a line: \"any\" (read one\n"
    "                  frame), \"expect TEXT...\" (read one frame holding each text; texts\n"
    "                  separated by tabs), \"send BODY\" (a frame \"Content-Length:<n>\\n\" and the JSON\n"
    "                  body), \"raw BYTES\" (sent as they stand), \"silent MS\", \"close\";\n"
    "                  \\xHH stands for that byte; blank lines and lines starting with '#'\n"
    "                  are skipped; default: an approved purchase\n"
    "  --idle SECONDS  stop after so long without a connection (default 0: never)\n"
    "  --pty           serve a pseudo-terminal (a serial line) instead of TCP: the first\n"
    "                  line is the path of its end for the library (a link named ttyPV0), and\n"
    "                  the script plays each time the library sends while no run plays; a\n"
    "                  run ends 0.3 s after its last step once nothing more comes\n"
    "\n"
    "Listens on 127.0.0.1 with a port the system chooses (with --pty: serves the\n"
    "pseudo-terminal), prints that port (the terminal's path) as its first\n"
    "line and runs until SIGINT or SIGTERM. The body of every frame received is printed\n"
    "on standard error.\n"
    "The exit status is 1 when a step of the script went wrong, otherwise 0.\n";

bool addStep(const sp::ScriptLine& l, std::vector<NlkSim::Step>& out) {
    long ms = 0;
    if (l.word == "any" && l.rest.empty())
        out.push_back(NlkSim::awaitFrame());
    else if (l.word == "expect" && !l.rest.empty())
        out.push_back(NlkSim::expectFrame(sp::splitTabs(l.rest)));
    else if (l.word == "send")
        out.push_back(NlkSim::sendFrame(l.rest));
    else if (l.word == "raw")
        out.push_back(NlkSim::send(l.rest));
    else if (l.word == "silent" && sp::number(l.rest, 0, 9999999, &ms))
        out.push_back(NlkSim::pause(static_cast<int>(ms)));
    else if (l.word == "close" && l.rest.empty())
        out.push_back(NlkSim::close());
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // The default: two status frames, then the approved payment.
    return sp::run<NlkSim, std::vector<NlkSim::Step>>(
        argc, argv,
        {"nlk_sim", kUsage, pvtest::nlkPurchaseScript(), addStep,
         [](const std::vector<NlkSim::Step>& s) { return std::make_unique<NlkSim>(NlkSim::Link::Tcp, s); },
         [](const NlkSim& sim) { return sim.failures(); }, [](const NlkSim& sim) { return sim.frames(); },
         "frame(s)",
         [](const NlkSim& sim) { return sim.frames().size(); },
         [](const std::vector<NlkSim::Step>& s) { return std::make_unique<NlkSim>(NlkSim::Link::PtyServed, s); },
         true});
}
