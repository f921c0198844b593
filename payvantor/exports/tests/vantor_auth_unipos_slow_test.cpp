// The Unipos loop after answer code 241 (settlement required): the answer
// comes back after the pause, one settlement runs when configured, and the
// result then reports 241 with the configured text.
#include "vantor_auth_fixture.h"

using namespace authtest;

namespace {

constexpr int32_t kUniposSlot = 300;

TEST_F(AuthExports, UniposSettlementRequiredRunsOneSettlement) {
    prot::impl::pinpad::PrPinpadFactory::setDriverClass<pvtest::PinpadScriptDriver>(kUniposSlot);
    const int32_t id = start({"RC 241", "END"},
                             "vantor.pinpad.unipos.autosettl = 1\r\n"
                             "vantor.pinpad.unipos.msg.err.1 = НУЖНА СВЕРКА ИТОГОВ\r\n",
                             "unipos");
    const auto t0 = Clock::now();
    const std::string answer = vaAuthRequest(id, 15, "1 1 10000 25");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_EQ(answer.rfind("241 ", 0), 0u) << answer;
    EXPECT_GE(ms, 5000);
    ASSERT_EQ(sim->requests().size(), 2u);
    EXPECT_EQ(sim->requests()[0], "REQ 1 10000 25");
    EXPECT_EQ(sim->requests()[1].rfind("REQ 4 5 ", 0), 0u) << sim->requests()[1];
    EXPECT_NE(logText().find("Settlement required: 1 4 5 5"), std::string::npos);
    const std::string result = vaGetAuthResult(id);
    EXPECT_NE(result.find("241"), std::string::npos) << result;
    // Blanks of a parameter are written as dashes.
    EXPECT_NE(result.find(",241,НУЖНА-СВЕРКА-ИТОГОВ,"), std::string::npos) << result;
    ASSERT_TRUE(vaReleaseInstance(id));
}

} // namespace
