// The terminal-management id request and the load that a request of
// protocol 15 runs after it (a pause of seconds between the two), played
// through the exports against the scripted Ingenico pin pad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "valid_flows_ing.h"

namespace validflowsingslow {
namespace {

using answerstest::Library;
using pvtest::IngScript;
using pvtest::IngenicoSim;
using namespace validflowsing;

class IngValidLoads : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ok());
        ASSERT_TRUE(lib.start(std::string("vantor.pinpad.type = ") + GetParam() + "\r\n" + Library::tcpLine(sim.port()) +
                              "host.prot = alone\r\nvantor.pinpad.resp = 0\r\nvantor.pinpad.tmout.start = 3000\r\n"
                              "vantor.pinpad.tid.1 = T0480016\r\n"));
    }
    void TearDown() override { sim.stop(); }

    IngenicoSim sim{IngenicoSim::Line::Tcp};
    Library lib;
};

// The terminal-management id (operation 39) answered with the pin pad's own
// terminal id and its terminal-management id; a load of protocol 15 asks
// for the id first, then runs and hands the pin pad that id.
TEST_P(IngValidLoads, TerminalManagementIdAndTheLoadAfterIt) {
    const std::string idRequest = openingOf(39);
    // The stand-alone mode's software load.
    const std::string load = std::string("2\x1b" "12\x1b");
    IngScript s;
    // One script for both connections: the id request, then the load.
    s.expectIf([=](const std::string& body) { return body.rfind(idRequest, 0) == 0 || body.rfind(load, 0) == 0; },
               "the id request or the load")
        .send("GETTAGS:")
        .expectAny()
        .exchange("SETTAGS:" + item("1F1E", "TMS9") + item("9F1C", "T0999999"), "OK")
        .exchange("PRINT:TMS", "OK")
        .exchange("STORERC:00", "OK")
        .exchange("ENDTR", "OK");
    sim.setScript(s);
    const size_t before = sim.frameCount();
    EXPECT_EQ(lib.request(15, "1 36 0 1"), 0) << lib.lastAnswer;
    EXPECT_TRUE(sim.waitScriptDone(10000));
    EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
    // The id request, then the load, whose GETTAGS is answered with the id.
    const std::vector<std::string> frames = sim.frames();
    std::vector<std::string> openings;
    bool idSent = false;
    for (size_t i = before; i < frames.size(); ++i) {
        if (frames[i].rfind(idRequest, 0) == 0 || frames[i].rfind(load, 0) == 0)
            openings.push_back(frames[i].substr(0, frames[i].rfind(load, 0) == 0 ? load.size() : idRequest.size()));
        if (!openings.empty() && openings.back() == load && frames[i].find(item("1F1E", "TMS9")) != std::string::npos)
            idSent = true;
    }
    ASSERT_EQ(openings.size(), 2u);
    EXPECT_EQ(openings[0], idRequest);
    EXPECT_EQ(openings[1], load);
    EXPECT_TRUE(idSent);
}

INSTANTIATE_TEST_SUITE_P(PinPadTypes, IngValidLoads, ::testing::Values("ipp320", "castles"));

} // namespace
} // namespace validflowsingslow
