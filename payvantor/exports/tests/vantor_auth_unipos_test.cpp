// Requests of the Unipos and Yarus pin-pad types through the exports: the
// Unipos loop's refund sent as a void, and the Yarus session ending every
// request before a driver is made.
#include "vantor_auth_fixture.h"

#include "payvantor/base/AVantorSess.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/unipos/ProtUniposReceipt.h"

using namespace authtest;

namespace {

constexpr int32_t kUniposSlot = 300;

std::vector<std::string> approvedScript() {
    return {"STATUS 4 ВСТАВЬТЕ КАРТУ", "PRINT ВОЗВРАТ", "FIELD 31 123456", "RC 0", "END"};
}

class UniposExports : public AuthExports {
protected:
    void SetUp() override {
        AuthExports::SetUp();
        prot::impl::pinpad::PrPinpadFactory::setDriverClass<pvtest::PinpadScriptDriver>(kUniposSlot);
    }
    prot::impl::ecr::EcrDataRequest* mainRequest() {
        prot::sess::ASessObj* main = rt()->getMainSession();
        auto* vs = dynamic_cast<vantor::base::AVantorSess*>(main);
        return vs != nullptr ? vs->getRequestObj() : nullptr;
    }
};

TEST_F(UniposExports, RefundGoesToThePinPadAsAVoid) {
    const int32_t id = start(approvedScript(), "vantor.pinpad.op.refund_as_void = 1\r\n", "unipos");
    ASSERT_STREQ(rt()->getMainSession()->getClassName(), "EmvSessUnipos");
    ASSERT_NE(dynamic_cast<prot::impl::pinpad::unipos::ProtUniposReceipt*>(rt()->getMainSession()->getSessReceipt()),
              nullptr);
    const std::string answer = vaAuthRequest(id, 15, "1 3 5000 7 805566778899");
    EXPECT_EQ(answer.rfind("0 ", 0), 0u) << answer;
    ASSERT_EQ(sim->requests().size(), 1u);
    EXPECT_EQ(sim->requests()[0], "REQ 2 5000 7");
    ASSERT_NE(mainRequest(), nullptr);
    EXPECT_EQ(mainRequest()->getRrn(), "805566778899");
    EXPECT_EQ(mainRequest()->getReqEcrId(), 1);

    // Protocol 17 keeps its currency and CD value.
    vaAuthRequest(id, 17, "1 3 5000 8 643 c01 805566778899");
    ASSERT_EQ(sim->requests().size(), 2u);
    EXPECT_EQ(sim->requests()[1], "REQ 2 5000 8");
    ASSERT_NE(mainRequest(), nullptr);
    EXPECT_EQ(mainRequest()->getCurrency(), "643");
    EXPECT_EQ(mainRequest()->getCDValue(), "C01");
    EXPECT_EQ(mainRequest()->getRrn(), "805566778899");
    ASSERT_TRUE(vaReleaseInstance(id));
}

TEST_F(UniposExports, RefundStaysARefundUnlessConfigured) {
    const int32_t id = start(approvedScript(), "", "unipos");
    vaAuthRequest(id, 15, "1 3 5000 7 805566778899");
    ASSERT_EQ(sim->requests().size(), 1u);
    EXPECT_EQ(sim->requests()[0], "REQ 3 5000 7");
    ASSERT_TRUE(vaReleaseInstance(id));
}

TEST_F(UniposExports, YarusEndsEveryRequestBeforeAnyDriver) {
    const int32_t id = start(approvedScript(), "", "YarusP2100");
    ASSERT_STREQ(rt()->getMainSession()->getClassName(), "EmvSessYarus");
    // A protocol id without a request object, as the first request of the
    // session: the session's own refusal stands, the 985 of every family.
    EXPECT_EQ(std::string(vaAuthRequest(id, 13, "1 1 10000 25")).substr(0, 4), "985 ");
    EXPECT_STREQ(vaAuthRequest(id, 15, "1 1 10000 25"), "950 \"НЕТ КОД ОТВЕТА\"");
    EXPECT_TRUE(sim->requests().empty());
    ASSERT_TRUE(vaReleaseInstance(id));
}

} // namespace
