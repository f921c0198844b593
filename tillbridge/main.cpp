// tillbridge: one payment request from the command line.
#include <cstdio>

#include "tillbridge/PosTerminal.h"
#include "tillbridge/TillLog.h"
#include "tillbridge/TillbridgeVersion.h"

using namespace tillbridge;

int main(int argc, char** argv) {
    int nRet = PosTerminal::CARD_ERR_SYSTEM;
    try {
        PosTerminal terminal;
        // Help that was asked for is all the program does; the answer files
        // of an earlier run go, as at the start of every run, so that none
        // of them reads as the answer of this command line.
        if (tillbridgeAsksHelp(argc, argv)) {
            if (terminal.InitInstance(terminal.exePathSource()))
                terminal.RemoveEcrFiles();
            std::fputs(kTillbridgeUsage, stdout);
            return 0;
        }
        TillbridgeVersion version;
        logLine(kBoth, "==================== START =====================");
        logLine(kBoth, "tillbridge %s", version.getTitle());
        logLine(kBoth, "%s", std::string(48, '-').c_str());
        nRet = terminal.ExecTransaction1(argc, argv);
    } catch (...) {
        nRet = PosTerminal::CARD_ERR_SYSTEM;
    }
    logLine(kBoth, "nRet = %d", nRet);
    logLine(kBoth, "==================== STOP ======================");
    return nRet;
}
