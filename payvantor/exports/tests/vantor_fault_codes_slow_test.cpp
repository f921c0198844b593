// The README's table of the codes a pin pad's faults end with, family by
// family: every cell is read from the README at test time and played against
// the family's simulator (or the stand-in KOLVA library) through the exports.
#include "vantor_peer_faults.h"

#include <fstream>
#include <map>
#include <sstream>

#include "testing/support/LoopbackPort.h"

namespace faultcodes {

using peerfaults::Library;
using peerfaults::kSessMs;

// The session's total of the rows whose own bound is shorter: a silent
// Unipos or nlk pin pad during an echo test is given up after 3 s.
constexpr int kLongSessMs = 8000;
using pvtest::faults::answerCode;

const char* const kFamilies[] = {"ingenico", "castles", "unipos", "nlk", "orvena", "yarus"};
const char* const kFaults[] = {"silent", "lost line", "wrong port"};

// The table's cells: fault -> family -> code. The table is the one whose
// header row begins "| fault |" and names the families in backticks.
std::map<std::string, std::map<std::string, int>> readmeFaultTable() {
    std::ifstream in(std::string(PV_SOURCE_DIR) + "/README.md");
    std::vector<std::string> columns;
    std::map<std::string, std::map<std::string, int>> table;
    std::string line;
    const auto cells = [](const std::string& row) {
        std::vector<std::string> out;
        std::stringstream ss(row);
        std::string cell;
        std::getline(ss, cell, '|');
        while (std::getline(ss, cell, '|')) {
            const size_t b = cell.find_first_not_of(' ');
            const size_t e = cell.find_last_not_of(' ');
            out.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
        }
        if (!out.empty() && out.back().empty())
            out.pop_back();
        return out;
    };
    while (std::getline(in, line)) {
        if (columns.empty()) {
            if (line.rfind("| fault |", 0) == 0)
                columns = cells(line);
            continue;
        }
        if (line.rfind("|", 0) != 0)
            break;
        const std::vector<std::string> row = cells(line);
        if (row.empty() || row[0].find("---") != std::string::npos)
            continue;
        for (size_t i = 1; i < row.size() && i < columns.size(); ++i) {
            std::string family = columns[i];
            family.erase(std::remove(family.begin(), family.end(), '`'), family.end());
            table[row[0]][family] = answerCode(row[i]);
        }
    }
    return table;
}

constexpr int kHoldMs = kLongSessMs + 3000;

// Starts the library without the operator dialog, with the session's total.
bool startLib(Library& lib, const std::string& lines, int totalMs) {
    return lib.startWith(lines + "ui.dlg.pinpad = 0\r\nprot.state.flag = 0\r\nprot.sess.tmout.total = " +
                         std::to_string(totalMs) + "\r\n");
}

struct Outcome {
    std::string answer;
    std::string log;
};

Outcome finish(Library& lib, int32_t protocol, const char* line) {
    Outcome out;
    out.answer = vaAuthRequest(lib.id(), protocol, line);
    lib.release();
    out.log = pvtest::exists(lib.work.at("payvantor.log")) ? pvtest::getFile(lib.work.at("payvantor.log")) : "";
    return out;
}

Outcome playIngenico(const std::string& fault, bool castles) {
    Library lib;
    pvtest::IngScript s;
    s.expect("1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b");
    if (fault == "silent")
        s.silent(kHoldMs);
    else
        s.close();
    pvtest::IngenicoSim sim(pvtest::IngenicoSim::Line::Tcp, s);
    EXPECT_TRUE(sim.ok());
    const uint16_t port = fault == "wrong port" ? pvtest::closedPort() : sim.port();
    EXPECT_TRUE(lib.start(std::string("vantor.pinpad.type = ") + (castles ? "castles" : "ipp320") + "\r\n" +
                          lib.tcpLine(port) +
                          "host.prot = alone\r\nvantor.pinpad.tmout.start = 1000\r\nvantor.pinpad.recv.tmout = 500\r\n"));
    Outcome out = finish(lib, 1, "1 10000 7");
    sim.stop();
    return out;
}

Outcome playUnipos(const std::string& fault) {
    Library lib;
    prot::impl::pinpad::PrPinpadFactory::setDriverClass<prot::impl::pinpad::unipos::ProtUniposMain>(
        prot::impl::pinpad::PrPinpadFactory::PROT_ID_UNIPOS);
    pvtest::UniScript s;
    // The silent row plays the echo test: its receive is given up after 3 s
    // (a purchase's after 45 s), with the same code.
    const bool echo = fault == "silent";
    if (echo)
        s.take({{25, "26"}});
    else
        s.take({{0, "10000"}, {26, "000000000007"}, {4, "643"}, {25, "1"}});
    if (fault == "silent")
        s.silent(kHoldMs);
    else
        s.close();
    pvtest::UniposSim sim(pvtest::UniposSim::Line::Tcp, s);
    EXPECT_TRUE(sim.ok());
    const uint16_t port = fault == "wrong port" ? pvtest::closedPort() : sim.port();
    EXPECT_TRUE(startLib(lib, "vantor.pinpad.type = unipos\r\n" + lib.tcpLine(port) +
                                  "vantor.pinpad.recv.tmout = 500\r\nvantor.pinpad.timeout = 500\r\n",
                         kLongSessMs));
    Outcome out = finish(lib, 15, echo ? "1 24 0 1" : "1 1 10000 7");
    sim.stop();
    return out;
}

Outcome playNlk(const std::string& fault) {
    Library lib;
    std::vector<pvtest::NlkSim::Step> s{pvtest::NlkSim::awaitFrame()};
    if (fault == "silent")
        s.push_back(pvtest::NlkSim::pause(kHoldMs));
    else
        s.push_back(pvtest::NlkSim::close());
    pvtest::NlkSim sim(pvtest::NlkSim::Link::Tcp, s);
    EXPECT_TRUE(sim.ok());
    const uint16_t port = fault == "wrong port" ? pvtest::closedPort() : sim.port();
    EXPECT_TRUE(startLib(lib, "vantor.pinpad.type = nlkbase\r\n" + lib.tcpLine(port) + "vantor.pinpad.recv.tmout = 500\r\n",
                         kLongSessMs));
    // The silent row plays the echo test, given up after 3 s (a purchase after 45 s).
    Outcome out = finish(lib, 15, fault == "silent" ? "1 24 0 1" : "1 1 10150 25");
    sim.stop();
    return out;
}

// The Orvena terminal's line is the library's: silent, its call does not
// return; a lost line, the call fails; a wrong port, the library is not there.
Outcome playOrvena(const std::string& fault) {
    Library lib;
    peerfaults::OrvenaStandin standin;
    EXPECT_TRUE(kolva_standin::writeScript(standin.dir.path, fault == "silent"
                                                                 ? "params=ResponseCode=00\nproc_hang=1\n"
                                                                 : "params=ResponseCode=00\nproc=-1\n"));
    EXPECT_TRUE(fault == "wrong port"
                    ? startLib(lib, standin.config(std::string(PV_TEST_LIB_DIR) + "/no_such_kolva.so"), kSessMs)
                    : startLib(lib, standin.config(), kSessMs));
    return finish(lib, 15, "1 1 101 25");
}

Outcome playYarus(const std::string& fault) {
    Library lib;
    pvtest::TcpPeer peer([&fault](pvtest::TcpPeer::Conn& c) {
        c.readSome(64, 1000);
        if (fault == "silent")
            c.readSome(64, kHoldMs);
        else
            c.close();
    });
    const uint16_t port = fault == "wrong port" ? pvtest::closedPort() : peer.port();
    EXPECT_TRUE(lib.start("vantor.pinpad.type = YarusP2100\r\nprot.pinpad.yarus.port = " + std::to_string(port) +
                          "\r\n"));
    return finish(lib, 15, "1 1 10000 25");
}

Outcome play(const std::string& family, const std::string& fault) {
    if (family == "ingenico" || family == "castles")
        return playIngenico(fault, family == "castles");
    if (family == "unipos")
        return playUnipos(fault);
    if (family == "nlk")
        return playNlk(fault);
    if (family == "orvena")
        return playOrvena(fault);
    return playYarus(fault);
}

TEST(FaultCodes, EveryFamilyEndsEveryFaultWithTheReadmeCode) {
    const auto table = readmeFaultTable();
    ASSERT_EQ(table.size(), std::size(kFaults)) << "the README has no table of the faults' codes";
    for (const char* fault : kFaults) {
        for (const char* family : kFamilies) {
            SCOPED_TRACE(std::string(family) + "/" + fault);
            ASSERT_TRUE(table.count(fault) && table.at(fault).count(family));
            const int expected = table.at(fault).at(family);
            ASSERT_GT(expected, 0);
            const auto t0 = std::chrono::steady_clock::now();
            const Outcome out = play(family, fault);
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
            EXPECT_EQ(answerCode(out.answer), expected) << out.answer;
            // Within the session's total, however the fault ends.
            EXPECT_LT(ms, kLongSessMs + pvtest::faults::kMarginMs) << out.answer;
            // The request's end names its code and its cause at level error.
            const size_t end = out.log.find("Request ended with code " + std::to_string(expected));
            ASSERT_NE(end, std::string::npos) << out.answer;
            const std::string endLine = out.log.substr(end, out.log.find('\n', end) - end);
            // The cause, where the table names one.
            const std::string row = std::string(family) + "/" + fault;
            std::string cause;
            if (row == "ingenico/silent" || row == "castles/silent")
                cause = "not received during nTimeout=1000";
            else if (row == "nlk/lost line")
                cause = "The line to the pin pad is lost";
            EXPECT_NE(endLine.find(cause), std::string::npos) << endLine;
            // A run without a dialog writes no other error line.
            EXPECT_EQ(out.log.find(",error,KScreenlet::uiOpen(),exit,false"), std::string::npos);
        }
    }
}

} // namespace faultcodes
