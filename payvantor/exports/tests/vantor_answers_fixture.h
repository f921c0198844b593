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

#include "payvantor/include/payvantor.h"
#include "testing/peer_faults/PeerFaults.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"

namespace answerstest {

// The session's total; the wait for one byte and for the pin pad's answers.
constexpr int kSessMs = 4000;
constexpr int kRecvMs = 700;

class Library {
public:
    Library() : m_cwd(work.path) { setenv("VESPRAHOME", home.path.c_str(), 1); }
    ~Library() {
        if (m_id > 0)
            vaReleaseInstance(m_id);
        pvtest::scanRunFiles(work.path);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Writes res/payvantor.cfg (the family's lines, then the shared ones)
    // and starts the library.
    bool start(const std::string& lines) {
        std::filesystem::create_directories(home.at("res"));
        pvtest::putFile(home.at("res/payvantor.cfg"),
                        lines + "ui.dlg.pinpad = 0\r\nprot.state.flag = 0\r\nprot.sess.tmout.total = " +
                            std::to_string(kSessMs) + "\r\nvantor.pinpad.recv.tmout = " + std::to_string(kRecvMs) +
                            "\r\nprot.db.dsn = " + work.path + "/\r\nlog.file.name = " + work.at("payvantor.log") +
                            "\r\nlog.level = debug\r\n");
        m_id = vaInitInstance(nullptr);
        return m_id > 1;
    }
    // The answer line's code.
    int request(int32_t protocol, const std::string& line) {
        const std::string answer = vaAuthRequest(m_id, protocol, line.c_str());
        lastAnswer = answer;
        return pvtest::faults::answerCode(answer);
    }
    static std::string tcpLine(uint16_t port) {
        return "vantor.pinpad.line.type = ip\r\nvantor.pinpad.line.ip = 127.0.0.1\r\nvantor.pinpad.line.port = " +
               std::to_string(port) + "\r\n";
    }
    std::string trans() const { return pvtest::exists(work.at("trans.dat")) ? pvtest::getFile(work.at("trans.dat")) : ""; }
    std::vector<std::string> approved() const { return pvtest::faults::approvedRecords(work.at("trans.dat")); }
    std::string logText() const { return pvtest::getFile(work.at("payvantor.log")); }

    pvtest::TempDir home{"pv_answers_home"};
    pvtest::TempDir work{"pv_answers_work"};
    std::string lastAnswer;

private:
    pvtest::CwdGuard m_cwd;
    int32_t m_id = 0;
};

} // namespace answerstest
