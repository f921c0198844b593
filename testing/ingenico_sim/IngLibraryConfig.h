// The configuration file of the real payment library for a run against the
// scripted Ingenico pin pad: type "ipp320" on the simulator's line (TCP or
// pseudo-terminal), no pin-pad dialog, short time-outs, the library's data
// and log in the work directory. Written as "key = value" lines ended by
// CR LF; extra lines are appended as given.
#pragma once

#include <string>

#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/support/LibraryConfig.h"

namespace pvtest {

inline std::string ingLibraryConfig(const IngenicoSim& sim, const std::string& workDir, const std::string& extra = "") {
    const bool tcp = sim.line() == IngenicoSim::Line::Tcp;
    return "vantor.pinpad.type = ipp320\r\n" + pinpadLineConfig(tcp, tcp ? sim.port() : 0, tcp ? "" : sim.ptyPath()) +
           "vantor.pinpad.tmout.start = 3000\r\n"
           "vantor.pinpad.recv.tmout = 1500\r\n"
           "prot.sess.tmout.total = 20000\r\n"
           "ui.dlg.pinpad = 0\r\n"
           "prot.state.flag = 0\r\n" +
           workDirConfig(workDir) + extra;
}

}  // namespace pvtest
