// Parameter and software loading (35, 36) and the combined technical cancel
// (27) on the Ingenico and Castles types: the loop sends requests of its own
// (the terminal-management id first, the upload after), so the cash
// register's line is checked before them: a line the normal road refuses is
// answered with its code, and nothing reaches the pin pad or the
// transaction file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/ingenico_sim/IngLibraryConfig.h"
#include "vantor_driver_fixture.h"

namespace {

struct Row {
    int32_t protId;
    std::string line;
    bool parses = true;  // else answered as a line that does not parse
};

// Lines of 35, 36 and a combined 27 that the normal road refuses before the
// pin pad.
std::vector<Row> refusedLoadings() {
    const std::string track41 = "4000000000000002=" + std::string(24, '1');
    return {
        {15, "1 35 10000 4294967296"},
        {15, "1 36 0 99999999999999999999"},
        {15, "1 35 0 1 " + track41},
        {15, "1 36 0 1 " + track41},
        {15, "1 35 1000000000000 1"},
        {15, "99999999999 35 0 1"},
        {15, "1 35 1e5 1", false},
        {16, "1 35 10000 4294967296 643"},
        // The combined technical cancel's upload goes only after a cancel
        // that went.
        {15, "1 27 10000 4294967296"},
        {15, "1 27 1000000000000 25"},
        {17, "1 36 1e5 1 643", false},
    };
}

class LoadingRefused : public drivertest::DriverExports<::testing::TestWithParam<const char*>> {};

TEST_P(LoadingRefused, LineIsCheckedBeforeTheTerminalManagementId) {
    pvtest::IngenicoSim sim(pvtest::IngenicoSim::Line::Tcp);
    ASSERT_TRUE(sim.ok());
    std::string config =
        pvtest::ingLibraryConfig(sim, work.path, "host.prot = alone\r\nvantor.pinpad.op.techvoid = comb\r\n");
    config.replace(config.find("ipp320"), 6, GetParam());
    init(config);
    // The family's answer to a line that does not parse, as the normal road
    // gives it for a purchase.
    const std::string unparsed = vaAuthRequest(id, 15, "1 1 1e5 25");
    const std::string parseCode = unparsed.substr(0, unparsed.find(' '));
    EXPECT_NE(parseCode, "0");
    for (const Row& row : refusedLoadings()) {
        const std::string answer = vaAuthRequest(id, row.protId, row.line.c_str());
        const std::string code = row.parses ? "985" : parseCode;
        EXPECT_EQ(answer.rfind(code + " ", 0), 0u) << row.protId << " " << row.line << " -> " << answer;
        EXPECT_EQ(sim.connections(), 0) << row.line;
        EXPECT_EQ(sim.bytesReceived(), 0u) << row.line;
        EXPECT_FALSE(pvtest::exists(work.at("trans.dat"))) << row.line;
    }
    // The asynchronous road checks the same way: its final answer is the
    // refusal.
    for (const Row& row : refusedLoadings()) {
        ASSERT_STREQ(vaAuthRequestAsync(id, row.protId, row.line.c_str()), "530 START") << row.line;
        std::string status;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end && (status.empty() || status[0] != '&')) {
            status = vaGetOpStatus(id, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const std::string code = row.parses ? "985" : parseCode;
        EXPECT_EQ(status.rfind("&" + code + " ", 0), 0u) << row.protId << " " << row.line << " -> " << status;
        EXPECT_EQ(sim.connections(), 0) << row.line;
        EXPECT_FALSE(pvtest::exists(work.at("trans.dat"))) << row.line;
    }
}

INSTANTIATE_TEST_SUITE_P(IngenicoAndCastles, LoadingRefused, ::testing::Values("ipp320", "castles"));

} // namespace
