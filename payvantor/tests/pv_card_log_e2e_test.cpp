// A purchase whose pin pad sends the whole card data (number, track 2, PIN
// block, a status and a receipt line with the number): the caller gets what
// the pin pad printed, the library's log holds none of it in clear.
#include <gtest/gtest.h>

#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

const std::string kPan = "4000001234567899";
const std::string kTrackRest = "25121010000012345678";
const std::string kPinBlock = "0412AC89ABCDEF01";

std::string cardStatus() {
    return "{\"status\":\"waiting card " + kPan + "\",\"operation\":\"payment\"}";
}

std::string cardAnswer() {
    return "{\"operation\":\"payment\",\"responseCode\":0,\"authCode\":\"A1B2C3\",\"referenceNumber\":\"123456789012\","
           "\"maskedNumber\":\"" +
           kPan + "\",\"cardNumber\":\"" + kPan + "\",\"track2\":\"" + kPan + "=" + kTrackRest +
           "\",\"pinBlock\":\"" + kPinBlock +
           "\",\"tid\":\"10000001\",\"mid\":\"770000000001\","
           "\"slip\":\"CARD " +
           kPan + "\\\\r\\\\nAPPROVED\"}";
}

TEST_F(E2e, NlkPurchaseLeavesNoCardDataInTheLog) {
    NlkSim sim(NlkSim::Link::Tcp,
               {NlkSim::awaitFrame(), NlkSim::sendFrame(cardStatus()), NlkSim::sendFrame(cardAnswer())});
    ASSERT_GT(start(sim), 1);
    const std::string answer = text(vaAuthRequest(id, 15, "1 1 10150 25"));
    EXPECT_EQ("0 ", answer.substr(0, 2)) << answer;
    const std::string receipt = text(vaGetAuthReceipt(id));
    EXPECT_NE(std::string::npos, receipt.find("CARD " + kPan)) << receipt;
    const std::string result = text(vaGetAuthResult(id));
    EXPECT_NE(std::string::npos, result.find(",400000******7899,")) << result;

    const std::string log = logText();
    ASSERT_NE(std::string::npos, log.find("Received Json Msg = ")) << log;
    EXPECT_EQ(std::string::npos, log.find(kPan)) << log;
    EXPECT_EQ(std::string::npos, log.find(kTrackRest)) << log;
    EXPECT_EQ(std::string::npos, log.find(kPinBlock)) << log;
    // The lines are still written, with the data masked in them.
    EXPECT_NE(std::string::npos, log.find("key=status, value=waiting card 400000******7899")) << log;
    EXPECT_NE(std::string::npos, log.find("pinBlock = ****************")) << log;
    EXPECT_NE(std::string::npos, log.find("key=cardNumber, value=400000******7899")) << log;
    EXPECT_NE(std::string::npos, log.find("Line[000]=CARD 400000******7899")) << log;
    EXPECT_NE(std::string::npos, log.find("\"track2\":\"*************************************\"")) << log;
}

} // namespace
} // namespace e2e
