// End to end: the console bridge with the real payment library beside it,
// type "nlkbase" on the scripted nlk pin pad over loopback TCP.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/pv_process.h"
#include "testing/nlk_sim/NlkLibraryConfig.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"
#include "testing/support/TestCard.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The bridge and the real library copied into dir, the configuration for
// the nlk pin pad sim beside them (the program hands the library
// "payvantor.cfg" of its own directory); the bridge run there with its
// arguments. The exit code, -1 when the program did not run.
int runBridgeBesideLibrary(const pvtest::TempDir& dir, const pvtest::NlkSim& sim,
                           const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    fs::copy_file(std::string(PV_TEST_BIN_DIR) + "/tillbridge", dir.at("tillbridge"));
    fs::copy_file(std::string(PV_TEST_LIB_DIR) + "/payvantor_tls.so", dir.at("payvantor_tls.so"));
    pvtest::putFile(dir.at("payvantor.cfg"), pvtest::nlkLibraryConfig(sim, dir.path));
    pvtest::CwdGuard cwd(dir.path);
    std::vector<std::string> argv{dir.at("tillbridge")};
    argv.insert(argv.end(), args.begin(), args.end());
    int error = 0;
    const long pid = pv::spawnProcess(argv, &error);
    EXPECT_GT(pid, 0) << error;
    int exitCode = -1;
    if (pid <= 0 || !pv::waitProcess(pid, &exitCode))
        return -1;
    return exitCode;
}

// The approved purchase with status frames between, whose texts carry the
// test card's data in every form a pin pad's text writes it in.
std::vector<pvtest::NlkSim::Step> purchaseWithCardTexts() {
    std::vector<pvtest::NlkSim::Step> script = pvtest::nlkPurchaseScript();
    std::vector<pvtest::NlkSim::Step> notes;
    for (const std::string& text : pvtest::cardFormTexts()) {
        std::string quoted;
        for (const char c : text)
            quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
        notes.push_back(pvtest::NlkSim::sendFrame("{\"status\":\"" + quoted + "\"}"));
    }
    script.insert(script.begin() + 2, notes.begin(), notes.end());
    return script;
}

// The synchronous run, and the asynchronous one polling the library's status.
class BridgeEndToEnd : public ::testing::TestWithParam<bool> {};

TEST_P(BridgeEndToEnd, PurchaseThroughTheRealLibraryAndTheNlkPinpad) {
    const bool async = GetParam();
    pvtest::TempDir dir("tillbridge_e2e");
    pvtest::NlkSim sim(pvtest::NlkSim::Link::Tcp, purchaseWithCardTexts());
    std::vector<std::string> args{"15", "98", "1", "10150"};
    if (async)
        args.push_back("-a");
    const int exitCode = runBridgeBesideLibrary(dir, sim, args);

    EXPECT_EQ(exitCode, 0) << pvtest::getFile(dir.at("tillbridge.log"));
    EXPECT_THAT(pvtest::getFile(dir.at("aresult.txt")), StartsWith(async ? "&0 " : "0 "));
    const std::vector<std::string> frames = sim.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_THAT(frames[0], HasSubstr("\"operation\":\"payment\""));
    EXPECT_THAT(frames[0], HasSubstr("\"amount\":\"101.50\""));
    // The library's slip ends its lines with CR LF; the text-mode write adds a
    // CR before each LF, as the Windows program's file gets it (a text-mode
    // read gives the library's text back).
    EXPECT_EQ(pvtest::getFile(dir.at("arecimg.txt")), "LINE ONE\r\r\nLINE TWO\r\r\nLINE THREE");
    // The library ran the nlk driver and logged its request.
    EXPECT_THAT(pvtest::getFile(dir.at("payvantor.log")), HasSubstr("vaAuthRequest"));
    pvtest::scanRunFiles(dir.path);
}

// A protocol id that the library does not read: the answer 985, which is
// also the exit code (its low byte, as the system keeps it), and nothing at
// the pin pad or in the transaction file.
TEST(BridgeEndToEndRefusal, UnsupportedProtocolIdReachesNoPinpad) {
    pvtest::TempDir dir("tillbridge_e2e_refused");
    pvtest::NlkSim sim(pvtest::NlkSim::Link::Tcp, pvtest::nlkPurchaseScript());
    const int exitCode = runBridgeBesideLibrary(dir, sim, {"7", "1", "1", "10000", "25"});

    EXPECT_EQ(exitCode, 985 & 0xFF) << pvtest::getFile(dir.at("tillbridge.log"));
    EXPECT_THAT(pvtest::getFile(dir.at("aresult.txt")), StartsWith("985 "));
    EXPECT_EQ(sim.connections(), 0);
    EXPECT_TRUE(sim.frames().empty());
    EXPECT_FALSE(pvtest::exists(dir.at("trans.dat")));
    pvtest::scanRunFiles(dir.path);
}

// Requests the library refuses: the same 985 as through the exports,
// synchronously and asynchronously, nothing at the pin pad, nothing recorded.
// Protocols 16 and 17 need their fifth value, the currency: the "0" sent in
// its place is none.
TEST_P(BridgeEndToEnd, RefusedRequestsReachNoPinpad) {
    const bool async = GetParam();
    const std::vector<std::vector<std::string>> rows = {{"16", "1", "1", "10000", "25"},
                                                        {"15", "1", "1", "+5", "25"}};
    for (std::vector<std::string> args : rows) {
        std::string shown;
        for (const std::string& a : args)
            shown += a + " ";
        if (async)
            args.insert(args.begin(), "-a");
        pvtest::TempDir dir("tillbridge_e2e_refused");
        pvtest::NlkSim sim(pvtest::NlkSim::Link::Tcp, pvtest::nlkPurchaseScript());
        const int exitCode = runBridgeBesideLibrary(dir, sim, args);
        EXPECT_EQ(exitCode, 985 & 0xFF) << shown << pvtest::getFile(dir.at("tillbridge.log"));
        EXPECT_THAT(pvtest::getFile(dir.at("aresult.txt")), StartsWith(async ? "&985 " : "985 ")) << shown;
        EXPECT_EQ(sim.connections(), 0) << shown;
        EXPECT_TRUE(sim.frames().empty()) << shown;
        EXPECT_FALSE(pvtest::exists(dir.at("trans.dat")) && !pvtest::getFile(dir.at("trans.dat")).empty()) << shown;
        pvtest::scanRunFiles(dir.path);
    }
}

INSTANTIATE_TEST_SUITE_P(SyncAndAsync, BridgeEndToEnd, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Async" : "Sync"; });

} // namespace
