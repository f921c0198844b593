// Card data through the exports: the asynchronous card read hands out the
// number and the receipt what the pin pad printed, the log masks both.
#include "vantor_auth_fixture.h"

using namespace authtest;

namespace {

const std::string kPan = "4000001234567899";

// Releases the instance it started, so the next test starts its own; the
// files of the run are scanned for card data after it.
class CardLog : public AuthExports {
protected:
    void TearDown() override {
        if (id > 1) {
            EXPECT_TRUE(vaReleaseInstance(id));
        }
        AuthExports::TearDown();
    }
    int32_t id = 0;
};

TEST_F(CardLog, AsynchronousCardReadLogsTheNumberMasked) {
    id = start({"TRACK2 " + kPan + "=30121010000000000000", "FIELD 19 " + kPan, "FIELD 20 3012",
                              "RC 0", "END"});
    EXPECT_STREQ(vaAuthRequestAsync(id, 15, "1 20 0 1"), "530 START");
    const std::string final = pollFinal(id);
    EXPECT_NE(final.find(kPan), std::string::npos) << final;
    EXPECT_EQ(std::string(vaGetOpStatus(id, false)), final);
    const std::string all = logText();
    ASSERT_NE(all.find("pszGetOPStatus=&"), std::string::npos) << all;
    EXPECT_EQ(all.find(kPan), std::string::npos) << all;
    EXPECT_EQ(all.find("30121010000000000000"), std::string::npos) << all;
    EXPECT_NE(all.find("st_sRet=&0 \"400000******7899\""), std::string::npos) << all;
    EXPECT_NE(all.find("pszGetOPStatus=&0 \"400000******7899\""), std::string::npos) << all;
    EXPECT_NE(all.find("[ASTATUS=&0 \"400000******7899\""), std::string::npos) << all;
}

TEST_F(CardLog, ReceiptKeepsWhatThePinPadPrintedAndTheLogMasksIt) {
    id = start({"PRINT CARD " + kPan, "PRINT ОДОБРЕНО", "RC 0", "END"});
    vaAuthRequest(id, 15, "1 1 100 1");
    EXPECT_EQ(std::string(vaGetAuthReceipt(id)), "CARD " + kPan + "\r\nОДОБРЕНО");
    const std::string all = logText();
    EXPECT_EQ(all.find(kPan), std::string::npos) << all;
    EXPECT_NE(all.find("CARD 400000******7899"), std::string::npos) << all;
}

// The pin pad's status texts and print lines carry the test card's data in
// every form a text writes it in: the log shows none of it (the scan of the
// run's files), the receipt handed out keeps what was printed.
TEST_F(CardLog, StatusAndPrintTextsInEveryFormLeaveNoCardDataInTheLog) {
    std::vector<std::string> script;
    for (const std::string& text : pvtest::cardFormTexts()) {
        script.push_back("STATUS 4 " + text);
        script.push_back("PRINT " + text);
    }
    script.insert(script.end(), {"RC 0", "END"});
    id = start(script);
    vaAuthRequest(id, 15, "1 1 100 1");
    EXPECT_NE(std::string(vaGetAuthReceipt(id)).find("PIN BLOCK = 5A 3C 9E 71 B2 D4 F0 86"), std::string::npos);
    const std::string all = logText();
    EXPECT_NE(all.find("PinBlock: **************** CVV2: ***"), std::string::npos) << all;
    EXPECT_NE(all.find("5A 08 40 00 00 ** ** ** 78 99"), std::string::npos) << all;
}

} // namespace
