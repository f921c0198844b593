// The configuration file of the real payment library for a run against the
// scripted nlk pin pad: type "nlkbase" on the simulator's line (TCP or
// pseudo-terminal), no pin-pad dialog, short time-outs, the library's data
// and log in the work directory. Written as "key = value" lines ended by
// CR LF; extra lines are appended as given.
#pragma once

#include <string>
#include <vector>

#include "testing/nlk_sim/NlkSim.h"
#include "testing/support/LibraryConfig.h"
#include "testing/support/TestCard.h"

namespace pvtest {

inline std::string nlkLibraryConfig(const NlkSim& sim, const std::string& workDir, const std::string& extra = "") {
    std::string text =
        "vantor.pinpad.type = nlkbase\r\n"
        "ui.dlg.pinpad = 0\r\n"
        "prot.state.flag = 0\r\n"
        "vantor.pinpad.recv.tmout = 1000\r\n"
        "host.connect.timeout = 2000\r\n"
        "prot.ecr.cancel.async = 1\r\n";
    const bool tcp = sim.link() == NlkSim::Link::Tcp;
    text += pinpadLineConfig(tcp, tcp ? sim.port() : 0, tcp ? "" : sim.serialPath());
    text += workDirConfig(workDir);
    return text + extra;
}

// The approved purchase as the simulator answers it: two status frames, then
// the operation with code 0, the test card's number, track 2 and PIN block
// among its members (under names of every kind, as chip tags in byte cells
// and as a host message's field 52), and a three-line slip joined by the
// escaped "\r\n".
inline std::string nlkPurchaseAnswer() {
    return "{\"operation\":\"payment\",\"responseCode\":0,\"authCode\":\"A1B2C3\",\"referenceNumber\":\"123456789012\","
           "\"maskedNumber\":\"411111******1111\",\"tid\":\"10000001\",\"mid\":\"770000000001\","
           "\"cardNumber\":\"" + std::string(kTestPan) + "\",\"track2\":\"" + kTestTrack2 +
           "\",\"pinBlock\":\"" + kTestPinBlock + "\",\"encPinBlock\":\"" + kTestPinBlock +
           "\",\"PIN BLOCK\":\"" + kTestPinBlock + "\",\"track_2\":\"" + kTestTrack2 + "\","
           "\"chipTags\":\"9F 6B 13 40 00 00 12 34 56 78 99 D2 91 22 01 00 00 07 31 90 46 8F 99 08 5A 3C 9E 71 B2 D4 F0 86\","
           "\"hostTrace\":\"F52=" + kTestPinBlock + " DE 52: " + kTestPinBlock + " 5A084000001234567899\","
           "\"slip\":\"LINE ONE\\\\r\\\\nLINE TWO\\\\r\\\\nLINE THREE\"}";
}
inline std::vector<NlkSim::Step> nlkPurchaseScript() {
    return {NlkSim::awaitFrame(), NlkSim::sendFrame("{\"status\":\"wait card\",\"operation\":\"payment\"}"),
            NlkSim::sendFrame("{\"status\":\"online\"}"), NlkSim::sendFrame(nlkPurchaseAnswer())};
}

}  // namespace pvtest
