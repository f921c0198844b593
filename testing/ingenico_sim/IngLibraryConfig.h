// The configuration file of the real payment library for a run against the
// scripted Ingenico pin pad: type "ipp320" on the simulator's line (TCP or
// pseudo-terminal), no pin-pad dialog, short time-outs, the library's data
// and log in the work directory. Written as "key = value" lines ended by
// CR LF; extra lines are appended as given.
#pragma once

#include <string>

#include "testing/ingenico_sim/IngenicoSim.h"

namespace pvtest {

inline std::string ingLibraryConfig(const IngenicoSim& sim, const std::string& workDir, const std::string& extra = "") {
    std::string text = "vantor.pinpad.type = ipp320\r\n";
    if (sim.line() == IngenicoSim::Line::Tcp) {
        text += "vantor.pinpad.line.type = ip\r\n"
                "vantor.pinpad.line.ip = 127.0.0.1\r\n"
                "vantor.pinpad.line.port = " +
                std::to_string(sim.port()) + "\r\n";
    } else {
        text += "vantor.pinpad.line.type = rs232\r\n"
                "vantor.pinpad.port = " +
                sim.ptyPath() + "\r\n";
    }
    text += "vantor.pinpad.tmout.start = 3000\r\n"
            "vantor.pinpad.recv.tmout = 1500\r\n"
            "prot.sess.tmout.total = 20000\r\n"
            "ui.dlg.pinpad = 0\r\n"
            "prot.state.flag = 0\r\n";
    text += "prot.db.dsn = " + workDir + "/\r\n";
    text += "log.file.name = " + workDir + "/payvantor.log\r\n";
    text += "log.level = debug\r\n";
    return text + extra;
}

}  // namespace pvtest
