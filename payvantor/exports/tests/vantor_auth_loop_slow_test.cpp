// The request road by pin-pad type: the Ingenico loop (terminal-management
// id before a loading, the echo test without dialog, the combined technical
// cancel) and the protocols it leaves alone.
#include "vantor_auth_fixture.h"

#include "payvantor/req/VantorReqRoad.h"

using namespace authtest;

namespace {

long msSince(Clock::time_point t0) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

TEST_F(AuthExports, SoftwareLoadAsksTheTerminalIdFirstThenPauses) {
    const int32_t id = start(purchaseScript());
    const auto t0 = Clock::now();
    const std::string answer = vaAuthRequest(id, 16, "98 36 0 1");
    EXPECT_GE(msSince(t0), 3000);
    ASSERT_EQ(sim->requests().size(), 2u);
    EXPECT_EQ(sim->requests()[0], "REQ 39 0 1");
    EXPECT_EQ(sim->requests()[1], "REQ 36 0 1");
    EXPECT_EQ(answer.substr(0, 2), "0 ");
}

TEST_F(AuthExports, FailedTerminalIdRequestIsAnsweredAlone) {
    const int32_t id = start({"RC 5", "END"});
    const auto t0 = Clock::now();
    const std::string answer = vaAuthRequest(id, 15, "98 35 0 1");
    EXPECT_LT(msSince(t0), 3000);
    ASSERT_EQ(sim->requests().size(), 1u);
    EXPECT_EQ(sim->requests()[0], "REQ 39 0 1");
    EXPECT_NE(vantor::req::answerCode(answer.c_str()), 0) << answer;
    // Under another protocol the loading runs as a plain request.
    vaAuthRequest(id, 1, "36 0 1");
    ASSERT_EQ(sim->requests().size(), 2u);
    EXPECT_EQ(sim->requests()[1], "REQ 36 0 1");
}

TEST_F(AuthExports, EchoTestRunsWithoutDialog) {
    const int32_t id = start(purchaseScript());
    vaAuthRequest(id, 15, "1 1 100 1");
    EXPECT_EQ(rt()->getMainSession()->getDlgEnabled(), 1);
    vaAuthRequest(id, 15, "1 24 0 1");
    EXPECT_EQ(rt()->getMainSession()->getDlgEnabled(), 0);
    EXPECT_EQ(sim->requests().back(), "REQ 24 0 1");
}

TEST_F(AuthExports, CombinedTechnicalCancelUploadsOnASecondSessionAndAnswersTheCancel) {
    const int32_t id = start(purchaseScript(), "vantor.pinpad.op.techvoid = comb\r\n");
    // The upload's pin pad answers otherwise than the technical cancel's.
    std::atomic<bool> stop{false};
    std::thread swap([&] {
        while (!stop.load() && sim->requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sim->setScript({"RC 5", "END"});
    });
    const std::string answer = vaAuthRequest(id, 15, "1 27 0 1");
    stop.store(true);
    swap.join();
    ASSERT_EQ(sim->requests().size(), 2u);
    EXPECT_EQ(sim->requests()[0], "REQ 27 0 1");
    EXPECT_EQ(sim->requests()[1], "REQ 40 0 1");
    EXPECT_EQ(vantor::req::answerCode(answer.c_str()), 0) << answer;
    EXPECT_EQ(answer.substr(0, 2), "0 ");
    EXPECT_EQ(vaGetLastError(0), 0);
    EXPECT_STREQ(vaGetAuthReceipt(id), "ОПЛАТА\r\nОДОБРЕНО");
    // The second session is closed again.
    EXPECT_EQ(rt()->getDispatcher()->getSessCount(), 1);

    // Protocol 1's "1 27 5" is a purchase of 27, not a technical cancel.
    vaAuthRequest(id, 1, "1 27 5");
    ASSERT_EQ(sim->requests().size(), 3u);
    EXPECT_EQ(sim->requests()[2], "REQ 1 27 5");
}

// The Unipos branch, with the scripted driver in the Unipos slot.
class UniposRoad : public AuthExports {
protected:
    int32_t startUnipos(const std::vector<std::string>& script, const std::string& extra) {
        prot::impl::pinpad::PrPinpadFactory::setDriverClass<pvtest::PinpadScriptDriver>(
            prot::impl::pinpad::PrPinpadFactory::PROT_ID_UNIPOS);
        const int32_t id = start(script, "vantor.pinpad.type = unipos\r\n" + extra);
        set("vantor.pinpad.type", "unipos");
        return id;
    }
};

TEST_F(UniposRoad, RefundGoesToThePinPadAsVoid) {
    const int32_t id = startUnipos({"RC 241", "END"}, "vantor.pinpad.op.refund_as_void = 1\r\n");
    const auto t0 = Clock::now();
    const std::string answer = vaAuthRequest(id, 15, "1 3 10000 25");
    ASSERT_EQ(sim->requests().size(), 1u);
    // Only the operation changes: amount and receipt number stay.
    EXPECT_EQ(sim->requests()[0], "REQ 2 10000 25");
    // A 241 answer to the rewritten request is returned without settlement.
    EXPECT_LT(msSince(t0), 5000);
    EXPECT_EQ(vantor::req::answerCode(answer.c_str()), 241) << answer;
}

TEST_F(UniposRoad, SettlementRequiredRunsOneSettlementAndKeepsTheAnswer) {
    const int32_t id = startUnipos({"RC 241", "END"},
                                   "vantor.pinpad.unipos.autosettl = 1\r\n"
                                   "vantor.pinpad.unipos.msg.err.1 = SETTLEMENT NEEDED\r\n");
    const auto t0 = Clock::now();
    const std::string answer = vaAuthRequest(id, 15, "7 1 10000 25");
    EXPECT_GE(msSince(t0), 5000);
    ASSERT_EQ(sim->requests().size(), 2u);
    EXPECT_EQ(sim->requests()[0], "REQ 1 10000 25");
    // The settlement line carries amount 5 and receipt number 5; read as a
    // settlement its receipt number becomes 0, so the pin pad gets amount 5
    // and receipt 0.
    EXPECT_NE(logText().find("Settlement required: 7 4 5 5"), std::string::npos);
    EXPECT_EQ(sim->requests()[1], "REQ 4 5 0");
    EXPECT_EQ(vantor::req::answerCode(answer.c_str()), 241) << answer;
    EXPECT_NE(std::string(vaGetAuthResult(id)).find(",241,SETTLEMENT-NEEDED,"), std::string::npos) << vaGetAuthResult(id);
}

} // namespace
