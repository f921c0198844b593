// What the Ingenico driver's commands leave in a real daily-file log: card
// data that reaches a line is masked by the log's back end.
#include <gtest/gtest.h>

#include <string>

#include "ing_ops_fixture.h"
#include "testing/support/DefaultLogFile.h"
#include "testing/support/LogScanner.h"

namespace ingdrv {
namespace {

// A STATUS text with the card number in it is logged at debug by the
// status hand-over; the file gets it masked, and with the card's track 2
// (tag 57 packed) among the tags no card data at all.
TEST(IngLogMask, StatusTextAndTagsReachTheLogMasked) {
    pvtest::TempDir dir("pv_inglog");
    pvtest::DefaultLogFile logFile(dir.at("ing.log"));
    {
        OpsEnv env;
        env.prepareOps();
        EXPECT_EQ(env.cmd("STATUS:CARD 4000001234567899"), "OK");
        EXPECT_EQ(env.cmd("SETTAGS:" + std::string("\x57\x13\x40\x00\x00\x12\x34\x56\x78\x99\xD2\x91\x22\x01\x00\x00"
                                                    "\x07\x31\x90\x46\x8F",
                                                    21)),
                  "OK");
    }
    const std::string text = logFile.text();
    EXPECT_NE(text.find("sText=CARD 400000******7899"), std::string::npos);
    const std::vector<std::string> findings = pvtest::runFileFindings({logFile.path()});
    EXPECT_TRUE(findings.empty()) << findings.front();
}

} // namespace
} // namespace ingdrv
