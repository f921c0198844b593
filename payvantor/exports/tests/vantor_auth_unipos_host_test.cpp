// A purchase through the exports whose Unipos pin pad names its host and
// relays a block through the library, and the pin pad's messages for the
// cash register as the operator display receives them.
#include "vantor_auth_unipos_fixture.h"

#include "testing/support/CaptureLogger.h"

using namespace unihost;

namespace {

// "host.adr" "pp": the pin pad's connect command names the host (the
// configured port has no listener), the block reaches the host unchanged and
// the host's answer comes back to the pin pad.
TEST_F(UniHostExports, PinPadAddressedPurchaseRelaysTheHostTraffic) {
    pvtest::HostSim::Options ho;
    const std::string reply("HOST\x00\x01\xFF reply", 14);
    ho.replies = {pvtest::HostSim::send(reply)};
    pvtest::HostSim host(ho);
    const std::string block("\x00\x12" "0200\x00\xFF=card", 14);
    UniScript s;
    s.take(purchaseRequest())
        .give(with(hostCmd("1", "16"), 70, "127.0.0.1;" + std::to_string(host.port())))
        .take({{25, "63"}, {67, "0"}})
        .give(with(hostCmd("0", "17"), 70, block))
        .take({{25, "63"}, {67, "0"}})
        .give(hostCmd("1", "17"))
        .take({{25, "63"}, {67, "0"}, {70, reply}})
        .give(hostCmd("0", "16"))
        .take({{25, "63"}, {67, "0"}})
        .give(approvedResult())
        .expectEot();
    start(s, "host.adr = pp\r\nhost.ip = 127.0.0.1\r\nhost.port = " + std::to_string(closedPort()) + "\r\n");
    EXPECT_STREQ(vaAuthRequest(id, 1, "1 10000 7"), "0 \"OK\"");
    expectScriptPlayed();
    ASSERT_TRUE(host.waitRequests(1, 30000));
    EXPECT_EQ(pvtest::hexOf(host.requests()[0]), pvtest::hexOf(block));
    EXPECT_EQ(host.connections(), 1);
    EXPECT_NE(logText().find("Host address from the pin pad: 127.0.0.1:" + std::to_string(host.port())),
              std::string::npos);
}

// ---------------------------------------------------------------- dialogs

struct UniDialogCase {
    const char* name;
    const char* mode;  // "vantor.pinpad.unipos.mode", or none
    UniFields msg;
    const char* shownState;  // the state text the display must get, or none
    bool asked;              // a YESNO question reaches the display
};

class UniHostDialog : public UniHostExports, public ::testing::WithParamInterface<UniDialogCase> {};

// Whatever the display shows or the operator answers, the pin pad's message
// is answered 0 and the purchase goes on to its result.
TEST_P(UniHostDialog, MessagesReachTheDisplayByMode) {
    const UniDialogCase& c = GetParam();
    // The operator says no to any question.
    scriptDisplay("YESNO RET=ERR_CANCEL\n");
    UniScript s;
    s.take(purchaseRequest()).give(c.msg).take({{25, "52"}, {67, "0"}}).give(approvedResult()).expectEot();
    start(s, c.mode != nullptr ? std::string("vantor.pinpad.unipos.mode = ") + c.mode + "\r\n" : std::string());
    EXPECT_STREQ(vaAuthRequest(id, 1, "1 10000 7"), "0 \"OK\"");
    expectScriptPlayed();

    const std::vector<std::string> shown = uiWith("STATE=ЧЕТВЁРТАЯ");
    if (c.shownState != nullptr) {
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind("SETPARAMS:", 0), 0u) << shown[0];
        EXPECT_NE(shown[0].find(std::string("STATE=") + c.shownState), std::string::npos) << shown[0];
    } else {
        EXPECT_TRUE(shown.empty()) << shown.front();
    }
    const std::vector<std::string> asked = uiWith("YESNO=");
    if (c.asked) {
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].rfind("GETPARAMS:", 0), 0u) << asked[0];
        EXPECT_NE(asked[0].find("YESNO=Продолжить?"), std::string::npos) << asked[0];
    } else {
        EXPECT_TRUE(asked.empty()) << asked.front();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UniHostDialog,
    ::testing::Values(
        UniDialogCase{"OffByDefault", nullptr, cashMsg("1", "А^Б^В^ЧЕТВЁРТАЯ^Д"), nullptr, false},
        UniDialogCase{"InfoMessageShown", "undlgmsg_on", cashMsg("1", "А^Б^В^ЧЕТВЁРТАЯ^Д"), "ЧЕТВЁРТАЯ", false},
        UniDialogCase{"ConfirmationNotShown", "undlgmsg_on", cashMsg("2", "А^Б^В^ЧЕТВЁРТАЯ^Д"), nullptr, false},
        UniDialogCase{"QuestionAskedAndAnsweredZero", "undlg_on", cashMsg("2", "Продолжить?", "3"), nullptr, true}),
    [](const ::testing::TestParamInfo<UniDialogCase>& info) { return std::string(info.param.name); });

} // namespace
