// A Unipos message for the cash register whose fourth part is the
// configured error text: a purchase in the loop protocol answers 241 after
// the request road's pause. Slow for that pause.
#include "vantor_auth_unipos_fixture.h"

#include <chrono>

using namespace unihost;

namespace {

TEST_F(UniHostExports, ConfiguredErrorTextAsksForASettlement) {
    UniScript s;
    s.take(purchaseRequest())
        .give(cashMsg("1", "A^B^C^D^E"))
        .take({{25, "52"}, {67, "0"}})
        .give(approvedResult())
        .expectEot();
    start(s, "vantor.pinpad.unipos.mode = undlgmsg_on\r\nvantor.pinpad.unipos.msg.err.1 = D\r\n");
    const auto t0 = std::chrono::steady_clock::now();
    const std::string answer = vaAuthRequest(id, 15, "1 1 10000 7");
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(answer.rfind("241 \"НЕОБХОДИМО ВЫПОЛНИТЬ СВЕРКУ ИТОГОВ\"", 0), 0u) << answer;
    EXPECT_GE(ms, 5000);
    expectScriptPlayed();
    // The message was shown as well.
    EXPECT_EQ(uiWith("STATE=D").size(), 1u);
}

} // namespace
