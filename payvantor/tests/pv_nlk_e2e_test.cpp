// Nlk payments end to end: a purchase over TCP and over a pseudo-terminal,
// the answer line, the result parameters and the receipt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "prot/base/AReceipt.h"
#include "prot/sess/ASessObj.h"

namespace e2e {
namespace {

// The field of a receipt parameter in the result-parameter text, which
// lists the parameters from the terminal id (15) on.
std::string resultField(const std::string& result, int paramId) {
    const int n = paramId - 15;
    std::vector<std::string> fields;
    size_t from = 0;
    while (true) {
        const size_t at = result.find(',', from);
        fields.push_back(result.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            break;
        from = at + 1;
    }
    return n < static_cast<int>(fields.size()) ? fields[n] : std::string("<none>");
}

class E2eLinks : public E2e, public ::testing::WithParamInterface<NlkSim::Link> {};

TEST_P(E2eLinks, PurchaseOfProtocol15) {
    NlkSim sim(GetParam(), {NlkSim::awaitFrame(), NlkSim::sendFrame(kStatusWait), NlkSim::sendFrame(kStatusOnline),
                            NlkSim::sendFrame(purchaseAnswer())});
    linkTo(sim);
    const int32_t id = start();
    ASSERT_GT(id, 1);
    const std::string answer = vaAuthRequest(id, 15, "1 1 10150 25");
    EXPECT_EQ("0 ", answer.substr(0, 2)) << answer;
    const std::vector<std::string> frames = sim.frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_NE(std::string::npos, frames[0].find("\"operation\":\"payment\"")) << frames[0];
    EXPECT_NE(std::string::npos, frames[0].find("\"amount\":\"101.50\"")) << frames[0];
    const std::string result = vaGetAuthResult(id);
    EXPECT_EQ("10000001", resultField(result, 15)) << result;
    EXPECT_EQ("411111******1111", resultField(result, 19)) << result;
    EXPECT_EQ("123456789012", resultField(result, 32)) << result;
    const std::string receipt = vaGetAuthReceipt(id);
    // The image holds each line with its CR LF; the handed-out receipt ends
    // without the last line end.
    ASSERT_NE(nullptr, rt->getMainSession()->getSessReceipt());
    EXPECT_EQ("LINE ONE\r\nLINE TWO\r\nLINE THREE\r\n",
              std::string(rt->getMainSession()->getSessReceipt()->getRecImage()));
    EXPECT_NE(std::string::npos, receipt.find("LINE ONE\r\nLINE TWO\r\nLINE THREE")) << receipt;
    // No display plug-in is configured: the run goes on without a dialog.
    EXPECT_TRUE(log->contains("We work without dialogue!"));
}

INSTANTIATE_TEST_SUITE_P(TcpAndSerial, E2eLinks, ::testing::Values(NlkSim::Link::Tcp, NlkSim::Link::Pty),
                         [](const auto& info) { return info.param == NlkSim::Link::Tcp ? "Tcp" : "Pty"; });

} // namespace
} // namespace e2e
