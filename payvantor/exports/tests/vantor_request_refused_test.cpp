// Requests the library cannot run, through the exports against every
// pin-pad family's simulator: a line that names no operation of the driver
// and an amount that is missing, zero or does not fit twelve digits are
// answered with their code, and the simulator's own record shows that no
// connection was made and no byte arrived. Beside them, requests that run:
// the simulator's script expects the very operation and amount sent, so a
// request that went out wrong fails its step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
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

// The final status of a request on the asynchronous road (up to the test's
// limit).
std::string runAsync(int32_t id, int32_t protocol, const std::string& line) {
    const std::string started = vaAuthRequestAsync(id, protocol, line.c_str());
    if (started.rfind("&", 0) == 0)
        return started;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string status;
    while (std::chrono::steady_clock::now() < end) {
        status = vaGetOpStatus(id, false);
        if (!status.empty() && status[0] == '&')
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return started + " / " + status;
}

// Runs every refused row (and the family's own rows) on the started
// library, synchronously and on the asynchronous road; the simulator's
// record (connections, bytes) and the transaction file in work must stay
// empty.
void expectRefusedBeforeThePinPad(int32_t id, const pvtest::ScriptedPeer& sim, const pvtest::TempDir& work,
                                  std::vector<RefusedRow> more = {}) {
    std::vector<RefusedRow> rows = refusedRows();
    rows.insert(rows.end(), more.begin(), more.end());
    const std::string refused = std::string(pvtest::kRefusedCode) + " ";
    for (const RefusedRow& row : rows) {
        // The line as failures show it: its protocol and first 40 bytes in hex.
        const std::string shown = std::to_string(row.protocol) + ": " + pvtest::hexOf(row.line.substr(0, 40)) +
                                  (row.line.size() > 40 ? "..." : "");
        const std::string answer = vaAuthRequest(id, row.protocol, row.line.c_str());
        EXPECT_EQ(answer.rfind(refused, 0), 0u) << shown << " -> " << answer;
        EXPECT_EQ(std::string(runAsync(id, row.protocol, row.line)).rfind("&" + refused, 0), 0u) << shown;
        EXPECT_EQ(sim.connections(), 0) << shown;
        EXPECT_EQ(sim.bytesReceived(), 0u) << shown;
        EXPECT_EQ(pvtest::getFile(work.at("trans.dat")), "") << shown;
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
    expectRefusedBeforeThePinPad(id, sim, work);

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
    expectRefusedBeforeThePinPad(id, sim, work);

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
    expectRefusedBeforeThePinPad(id, sim, work);
    // A cancel without an RRN finds no record of the refused requests and
    // goes as the cancel it is.
    {
        pvtest::UniScript s;
        s.take({{0, "10000"}, {4, "643"}, {25, "4"}}).give(unihost::approvedResult("4")).expectEot();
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

    // A marker's text of 300 characters: a QR text for field 86, a hash of
    // hex digits for field 70.
    std::string qr;
    std::string hash;
    std::string hashBytes;
    for (int i = 0; i < 300; ++i) {
        qr += static_cast<char>('A' + i % 26);
        hash += "0123456789ABCDEF"[i % 16];
    }
    for (size_t i = 0; i < hash.size(); i += 2)
        hashBytes += static_cast<char>(std::stoi(hash.substr(i, 2), nullptr, 16));
    const std::string basket(400, '7');
    struct Run {
        std::string line;
        pvtest::UniFields request;
        int32_t protocol = 15;
    };
    const std::vector<Run> runs = {
        {"1 1 10000 25", {{0, "10000"}, {26, "000000000025"}, {4, "643"}, {25, "1"}}},
        {"1 3 10000 25 q" + hash + " 123456789012", {{0, "10000"}, {4, "643"}, {14, "123456789012"}, {70, hashBytes}, {25, "29"}}},
        {"1 10 10000 25 q" + qr + " 123456789012",
         {{86, std::string("\xF6\x82\x01\x30\xD1\x82\x01\x2C") + qr}, {0, "10000"}, {14, "123456789012"}, {25, "16"}}},
        {"1 73 10000 25 e5000 b" + basket, {{0, "10000"}, {1, "5000"}, {70, basket}, {25, "1"}}},
        // The full form keeps the receipt number's last seven digits, of a
        // number of any length.
        {"1 10000 123456789012", {{0, "10000"}, {26, "000006789012"}, {25, "1"}}, 12},
        {"1 1 10000 25 840", {{0, "10000"}, {4, "840"}, {25, "1"}}, 16},
        // Every code of three digits goes out as typed, whether the currency
        // table has a row for it or not (the register's currency box).
        {"1 1 10000 25 986", {{0, "10000"}, {4, "986"}, {25, "1"}}, 17},
        {"1 1 10000 25 356", {{0, "10000"}, {4, "356"}, {25, "1"}}, 17},
        {"1 1 10000 25 156", {{0, "10000"}, {4, "156"}, {25, "1"}}, 16},
        {"1 1 10000 25 710", {{0, "10000"}, {4, "710"}, {25, "1"}}, 17},
        {"1 1 10000 25 933", {{0, "10000"}, {4, "933"}, {25, "1"}}, 16},
        {"1 1 10000 25 398", {{0, "10000"}, {4, "398"}, {25, "1"}}, 17},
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
        s.take(run.request).give(unihost::approvedResult(run.request.back().second)).expectEot();
        sim.setScript(s);
        const std::string shown = run.line.substr(0, 40);
        const std::string answer = vaAuthRequest(id, run.protocol, run.line.c_str());
        EXPECT_EQ(answer.rfind("0 ", 0), 0u) << shown << " -> " << answer;
        ASSERT_TRUE(sim.waitFinished(++played, 30000)) << shown;
        const std::vector<std::string> f = sim.failures();
        EXPECT_TRUE(f.empty()) << shown << ": " << (f.empty() ? "" : f.front());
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
        noMessage.push_back({"1 " + std::to_string(op) + " 10000 25 123456789012"});
    expectRefusedBeforeThePinPad(id, sim, work, noMessage);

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
