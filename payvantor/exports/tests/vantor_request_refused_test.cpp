// Requests the library cannot run, through the exports against every
// pin-pad family's simulator: a line that names no operation of the driver
// and an amount that is missing, zero or does not fit twelve digits are
// answered with their code, and the simulator's own record shows that no
// connection was made and no byte arrived. Beside them, requests that run:
// the simulator's script expects the very operation and amount sent, so a
// request that went out wrong fails its step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "payvantor/include/payvantor.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/impl/pinpad/nlkbase/PrNlkMain.h"
#include "testing/ingenico_sim/IngLibraryConfig.h"
#include "testing/nlk_sim/NlkLibraryConfig.h"
#include "vantor_auth_unipos_fixture.h"
#include "vantor_driver_fixture.h"
#include "testing/support/RefusedRequests.h"

namespace {

using prot::impl::pinpad::PrPinpadFactory;
using pvtest::RefusedRow;
using pvtest::refusedRows;

// Runs every refused row (and the family's own rows) on the started
// library; the simulator's record (connections, bytes) and the transaction
// file in work must stay empty.
void expectRefusedBeforeThePinPad(int32_t id, const pvtest::ScriptedPeer& sim, const std::string& parseCode,
                                  const pvtest::TempDir& work, std::vector<RefusedRow> more = {}) {
    std::vector<RefusedRow> rows = refusedRows(parseCode);
    rows.insert(rows.end(), more.begin(), more.end());
    for (const RefusedRow& row : rows) {
        // The line as failures show it: its first 40 bytes in hex.
        const std::string shown = pvtest::hexOf(row.line.substr(0, 40));
        const char* dots = row.line.size() > 40 ? "..." : "";
        const std::string answer = vaAuthRequest(id, 15, row.line.c_str());
        EXPECT_EQ(answer.rfind(row.code + " ", 0), 0u) << shown << dots << " -> " << answer;
        EXPECT_EQ(sim.connections(), 0) << shown << dots;
        EXPECT_EQ(sim.bytesReceived(), 0u) << shown << dots;
        EXPECT_EQ(pvtest::getFile(work.at("trans.dat")), "") << shown << dots;
    }
}

// One family's library in this process: its configuration under a fresh
// home, the real driver in its slot (put back after), the run's files
// scanned at the end.
class RefusedExports : public drivertest::DriverExports<> {};

// The opening request of the Ingenico driver: operation code (thousands,
// rest), currency, amount.
std::string ingOpening(const char* high, const char* low, const char* amount) {
    return std::string(high) + "\x1b" + low + "\x1b" "643\x1b" + amount + "\x1b\x1b";
}

pvtest::IngScript ingExpecting(const std::string& opening) {
    pvtest::IngScript s;
    s.expect(opening).exchange("BEGINTR:", "OK").exchange("ENDTR", "OK");
    return s;
}

TEST_F(RefusedExports, IngenicoAnswersBeforeThePinPadAndSendsWhatItRuns) {
    PrPinpadFactory::setDriverClass<prot::impl::pinpad::ingenico::ProtIngNIpp320>(PrPinpadFactory::PROT_ID_IPP320);
    pvtest::IngenicoSim sim(pvtest::IngenicoSim::Line::Tcp);
    ASSERT_TRUE(sim.ok());
    init(pvtest::ingLibraryConfig(sim, work.path, "host.prot = alone\r\n"));
    expectRefusedBeforeThePinPad(id, sim, "981", work);

    // Runs that reach the pin pad: each script expects its own opening.
    struct Run {
        const char* line;
        std::string opening;
    };
    const std::vector<Run> runs = {
        {"1 1 10000 25", ingOpening("1", "1", "100.00")},
        {"1 3 5000 26", ingOpening("1", "11", "50.00")},
        // Read whole, not as 32 bits: no longer taken for zero.
        {"1 1 4294967296 25", ingOpening("1", "1", "42949672.96")},
        {"1 1 999999999999 25", ingOpening("1", "1", "9999999999.99")},
        // Operations without an amount.
        {"1 24 0 1", ingOpening("9", "6", "0.00")},
        {"1 4 0 0", ingOpening("2", "1", "0.00")},
    };
    int played = 0;
    for (const Run& run : runs) {
        sim.setScript(ingExpecting(run.opening));
        vaAuthRequest(id, 15, run.line);
        ASSERT_TRUE(sim.waitFinished(++played, 30000)) << run.line;
        const std::vector<std::string> f = sim.failures();
        EXPECT_TRUE(f.empty()) << run.line << ": " << (f.empty() ? "" : f.front());
    }
}

// The Castles type runs on the Ingenico driver with a session of its own,
// which records and settles on its own path.
TEST_F(RefusedExports, CastlesAnswersBeforeThePinPadAndSendsWhatItRuns) {
    PrPinpadFactory::setDriverClass<prot::impl::pinpad::ingenico::ProtIngNIpp320>(PrPinpadFactory::PROT_ID_IPP320);
    pvtest::IngenicoSim sim(pvtest::IngenicoSim::Line::Tcp);
    ASSERT_TRUE(sim.ok());
    std::string config = pvtest::ingLibraryConfig(sim, work.path, "host.prot = alone\r\n");
    config.replace(config.find("ipp320"), 6, "castles");
    init(config);
    expectRefusedBeforeThePinPad(id, sim, "981", work);

    sim.setScript(ingExpecting(ingOpening("1", "1", "100.00")));
    vaAuthRequest(id, 15, "1 1 10000 25");
    ASSERT_TRUE(sim.waitFinished(1, 5000));
    const std::vector<std::string> f = sim.failures();
    EXPECT_TRUE(f.empty()) << (f.empty() ? "" : f.front());
}

TEST_F(RefusedExports, UniposAnswersBeforeThePinPadAndSendsWhatItRuns) {
    PrPinpadFactory::setDriverClass<prot::impl::pinpad::unipos::ProtUniposMain>(PrPinpadFactory::PROT_ID_UNIPOS);
    pvtest::UniposSim sim(pvtest::UniposSim::Line::Tcp);
    ASSERT_TRUE(sim.ok());
    init("vantor.pinpad.type = unipos\r\n" + pvtest::pinpadLineConfig(true, sim.port(), "") +
         "vantor.pinpad.recv.tmout = 300\r\nvantor.pinpad.timeout = 3000\r\nprot.sess.tmout.total = 20000\r\n"
         "ui.dlg.pinpad = 0\r\nprot.state.flag = 0\r\n" +
         pvtest::workDirConfig(work.path));
    expectRefusedBeforeThePinPad(id, sim, "981", work);
    // A cancel without an RRN finds no record of the refused requests and
    // goes as the cancel it is.
    {
        pvtest::UniScript s;
        s.take({{0, "10000"}, {4, "643"}, {25, "4"}}).give(unihost::approvedResult()).expectEot();
        sim.setScript(s);
        const std::string answer = vaAuthRequest(id, 15, "2 2 10000 25");
        EXPECT_EQ(answer.rfind("0 ", 0), 0u) << answer;
        ASSERT_TRUE(sim.waitFinished(1, 5000));
        const std::vector<std::string> f = sim.failures();
        EXPECT_TRUE(f.empty()) << (f.empty() ? "" : f.front());
        // The cancel that ran is the one record.
        const std::string trans = pvtest::getFile(work.at("trans.dat"));
        EXPECT_EQ(std::count(trans.begin(), trans.end(), '\n'), 1) << trans;
    }

    struct Run {
        const char* line;
        pvtest::UniFields request;
    };
    const std::vector<Run> runs = {
        {"1 1 10000 25", {{0, "10000"}, {26, "000000000025"}, {4, "643"}, {25, "1"}}},
        {"1 1 4294967296 25", {{0, "4294967296"}, {26, "000000000025"}, {4, "643"}, {25, "1"}}},
        // A completion and a technical cancel whose RRN has no record go as
        // themselves, never as a refund; a cancel still goes as a refund.
        {"1 10 10000 25 123456789012", {{0, "10000"}, {14, "123456789012"}, {25, "16"}}},
        {"1 27 10000 25 123456789012", {{0, "10000"}, {25, "53"}}},
        {"1 2 10000 25 987654321098", {{0, "10000"}, {25, "29"}}},
    };
    int played = 1;
    for (const Run& run : runs) {
        pvtest::UniScript s;
        s.take(run.request).give(unihost::approvedResult()).expectEot();
        sim.setScript(s);
        const std::string answer = vaAuthRequest(id, 15, run.line);
        EXPECT_EQ(answer.rfind("0 ", 0), 0u) << run.line << " -> " << answer;
        ASSERT_TRUE(sim.waitFinished(++played, 30000)) << run.line;
        const std::vector<std::string> f = sim.failures();
        EXPECT_TRUE(f.empty()) << run.line << ": " << (f.empty() ? "" : f.front());
    }
}

TEST_F(RefusedExports, NlkAnswersBeforeThePinPadAndSendsWhatItRuns) {
    PrPinpadFactory::setDriverClass<prot::impl::pinpad::nlkbase::PrNlkMain>(PrPinpadFactory::PROT_ID_NLK);
    pvtest::NlkSim sim(pvtest::NlkSim::Link::Tcp);
    ASSERT_TRUE(sim.ok());
    init(pvtest::nlkLibraryConfig(sim, work.path));
    // Operations of its table that it writes no message for.
    std::vector<RefusedRow> noMessage;
    for (int op : {5, 6, 9, 10, 20, 27, 32, 33, 34, 35, 70, 71, 73, 74, 75, 76})
        noMessage.push_back({"1 " + std::to_string(op) + " 10000 25 123456789012", "985"});
    expectRefusedBeforeThePinPad(id, sim, "985", work, noMessage);

    // The purchase goes out with its own operation and amount.
    sim.setScript(pvtest::nlkPurchaseScript());
    const std::string answer = vaAuthRequest(id, 15, "1 1 4294967296 25");
    EXPECT_EQ(answer.rfind("0 ", 0), 0u) << answer;
    ASSERT_TRUE(sim.waitFrames(1, 30000));
    const std::string request = sim.frames().front();
    EXPECT_NE(request.find("\"operation\":\"payment\""), std::string::npos) << request;
    EXPECT_NE(request.find("\"amount\":\"42949672.96\""), std::string::npos) << request;
}

}  // namespace
