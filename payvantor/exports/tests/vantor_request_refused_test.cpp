// Requests the library cannot run, through the exports against every
// pin-pad family's simulator: a line that names no operation of the driver
// and an amount that is missing, zero or does not fit twelve digits are
// answered with their code, and the simulator's own record shows that no
// connection was made and no byte arrived. Beside them, requests that run:
// the simulator's script expects the very operation and amount sent, so a
// request that went out wrong fails its step.
#include <gtest/gtest.h>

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
#include "testing/support/RefusedRequests.h"

namespace {

using prot::impl::pinpad::PrPinpadFactory;
using pvtest::RefusedRow;
using pvtest::refusedRows;

// Runs every refused row on the started library; the simulator's record
// (connections, bytes) must stay empty.
void expectRefusedBeforeThePinPad(int32_t id, const pvtest::ScriptedPeer& sim, const std::string& parseCode) {
    for (const RefusedRow& row : refusedRows(parseCode)) {
        // The line as failures show it: its first 40 bytes in hex.
        const std::string shown = pvtest::hexOf(row.line.substr(0, 40));
        const char* more = row.line.size() > 40 ? "..." : "";
        const std::string answer = vaAuthRequest(id, 15, row.line.c_str());
        EXPECT_EQ(answer.rfind(row.code + " ", 0), 0u) << shown << more << " -> " << answer;
        EXPECT_EQ(sim.connections(), 0) << shown << more;
        EXPECT_EQ(sim.bytesReceived(), 0u) << shown << more;
    }
}

// One family's library in this process: its configuration under a fresh
// home, the real driver in its slot (put back after), the run's files
// scanned at the end.
class RefusedExports : public ::testing::Test {
protected:
    void SetUp() override {
        cwd = std::make_unique<pvtest::CwdGuard>(work.path);
        setenv("VESPRAHOME", home.path.c_str(), 1);
    }
    void TearDown() override {
        if (id > 0)
            vaReleaseInstance(id);
        pvtest::scanRunFiles(work.path);
    }
    void init(const std::string& config) {
        std::filesystem::create_directories(home.at("res"));
        pvtest::putFile(home.at("res/payvantor.cfg"), config);
        id = vaInitInstance(nullptr);
        ASSERT_GT(id, 1);
    }

    authtest::DriverSlotKept ingenicoSlot{PrPinpadFactory::PROT_ID_IPP320};
    authtest::DriverSlotKept uniposSlot{PrPinpadFactory::PROT_ID_UNIPOS};
    authtest::DriverSlotKept nlkSlot{PrPinpadFactory::PROT_ID_NLK};
    pvtest::TempDir home{"pv_refused_home"};
    pvtest::TempDir work{"pv_refused_work"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    int32_t id = 0;
};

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
    expectRefusedBeforeThePinPad(id, sim, "981");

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

TEST_F(RefusedExports, UniposAnswersBeforeThePinPadAndSendsWhatItRuns) {
    PrPinpadFactory::setDriverClass<prot::impl::pinpad::unipos::ProtUniposMain>(PrPinpadFactory::PROT_ID_UNIPOS);
    pvtest::UniposSim sim(pvtest::UniposSim::Line::Tcp);
    ASSERT_TRUE(sim.ok());
    init("vantor.pinpad.type = unipos\r\n" + pvtest::pinpadLineConfig(true, sim.port(), "") +
         "vantor.pinpad.recv.tmout = 300\r\nvantor.pinpad.timeout = 3000\r\nprot.sess.tmout.total = 20000\r\n"
         "ui.dlg.pinpad = 0\r\nprot.state.flag = 0\r\n" +
         pvtest::workDirConfig(work.path));
    expectRefusedBeforeThePinPad(id, sim, "981");

    struct Run {
        const char* line;
        pvtest::UniFields request;
    };
    const std::vector<Run> runs = {
        {"1 1 10000 25", {{0, "10000"}, {26, "000000000025"}, {4, "643"}, {25, "1"}}},
        {"1 1 4294967296 25", {{0, "4294967296"}, {26, "000000000025"}, {4, "643"}, {25, "1"}}},
    };
    int played = 0;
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
    expectRefusedBeforeThePinPad(id, sim, "985");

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
