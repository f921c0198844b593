// One library of the exports with a home and work directory of its own, for
// the tests of what the library takes from a pin pad's answers and keeps in
// its transaction records: the families' configuration lines, the answer
// codes, the records and the log of the run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "payvantor/exports/tests/vantor_test_library.h"
#include "payvantor/include/payvantor.h"
#include "testing/peer_faults/PeerFaults.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"

namespace answerstest {

// The session's total; the wait for one byte and for the pin pad's answers.
constexpr int kSessMs = 4000;
constexpr int kRecvMs = 700;

class Library : public vantortest::TestLibrary {
public:
    Library() : TestLibrary("pv_answers_home", "pv_answers_work") {}
    // What the run wrote is scanned once the instance is released.
    ~Library() {
        release();
        pvtest::scanRunFiles(work.path);
    }

    // Writes res/payvantor.cfg (the family's lines, then the shared ones)
    // and starts the library.
    bool start(const std::string& lines) {
        return startWith(lines + "ui.dlg.pinpad = 0\r\nprot.state.flag = 0\r\nprot.sess.tmout.total = " +
                         std::to_string(kSessMs) + "\r\nvantor.pinpad.recv.tmout = " + std::to_string(kRecvMs) +
                         "\r\n");
    }
    // The answer line's code.
    int request(int32_t protocol, const std::string& line) {
        const std::string answer = vaAuthRequest(id(), protocol, line.c_str());
        lastAnswer = answer;
        return pvtest::faults::answerCode(answer);
    }
    std::string trans() const { return pvtest::exists(work.at("trans.dat")) ? pvtest::getFile(work.at("trans.dat")) : ""; }
    std::vector<std::string> approved() const { return pvtest::faults::approvedRecords(work.at("trans.dat")); }
    std::string logText() const { return pvtest::getFile(work.at("payvantor.log")); }

    std::string lastAnswer;
};

} // namespace answerstest
