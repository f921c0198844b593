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

} // namespace
