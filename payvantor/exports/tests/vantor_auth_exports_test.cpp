// Requests through the exports against the scripted pin pad: the answer
// line, receipt and result, the void of a stored purchase, card data kept
// out of the log, the answer files, and the asynchronous start and polling.
#include "vantor_auth_fixture.h"

#include <cstring>

using namespace authtest;

namespace {

TEST_F(AuthExports, PurchaseGivesAnswerReceiptAndResult) {
    const int32_t id = start(purchaseScript());
    EXPECT_STREQ(vaAuthRequest(id, 15, "1 1 10000 25"), "0 \"OK\" ");
    ASSERT_EQ(sim->requests().size(), 1u);
    EXPECT_EQ(sim->requests()[0], "REQ 1 10000 25");
    EXPECT_STREQ(vaGetAuthReceipt(id), "ОПЛАТА\r\nОДОБРЕНО");
    // Any id gives the same texts.
    EXPECT_STREQ(vaGetAuthReceipt(0), "ОПЛАТА\r\nОДОБРЕНО");
    const char* result = vaGetAuthResult(id);
    const std::string kept = result;
    EXPECT_NE(kept.find(",123456,000012345678,"), std::string::npos) << kept;

    // vaGetAuthResult hands out its own copy: the next request leaves it.
    EXPECT_EQ(vaAuthRequestFl(id, 15, "1 1 500 26"), 0);
    EXPECT_EQ(std::string(result), kept);
    EXPECT_EQ(sim->requests().back(), "REQ 1 500 26");
    EXPECT_STREQ(vaGetInfo(id), "100000000999,000999,4000,");
}

TEST_F(AuthExports, VoidTakesTheStoredPurchaseAmount) {
    const int32_t id = start(purchaseScript());
    EXPECT_STREQ(vaAuthRequest(id, 15, "1 1 10000 25"), "0 \"OK\" ");
    vaAuthRequest(id, 15, "1 2 0 25");
    ASSERT_EQ(sim->requests().size(), 2u);
    EXPECT_EQ(sim->requests()[1], "REQ 2 10000 25");
}

TEST_F(AuthExports, CardReadAnswersTheNumberButTheLogHoldsNoCardData) {
    const int32_t id = start({"TRACK2 4000001234567899=30121010000000000000", "FIELD 19 4000001234567899",
                              "FIELD 20 3012", "RC 0", "END"});
    const std::string answer = vaAuthRequest(id, 15, "1 20 0 1");
    EXPECT_NE(answer.find("4000001234567899"), std::string::npos) << answer;
    vaGetAuthResult(id);
    vaGetAuthReceipt(id);
    const std::string all = logText();
    ASSERT_NE(all.find("FUNCTION vaAuthRequest()"), std::string::npos);
    EXPECT_EQ(all.find("4000001234567899"), std::string::npos);
    EXPECT_EQ(all.find("=30121010000000000000"), std::string::npos);
    EXPECT_EQ(all.find("30121010000000000000"), std::string::npos);
}

TEST_F(AuthExports, AnswerFilesHoldWhatTheExportsHandOut) {
    const int32_t id = start(purchaseScript(), "vantor.rec.path = " + work.path + "/\r\n");
    const std::string answer = vaAuthRequest(id, 15, "1 1 10000 25");
    EXPECT_EQ(pvtest::getFile(work.at("aresult.txt")), answer);
    EXPECT_EQ(pvtest::getFile(work.at("arecimg.txt")), vaGetAuthReceipt(id));
    EXPECT_EQ(pvtest::getFile(work.at("arecpar.txt")), vaGetAuthResult(id));

    // A path without its separator is a prefix, written only for a directory.
    set("vantor.rec.path", work.at("x"));
    EXPECT_EQ(std::string(vaAuthRequest(id, 15, "1 1 10000 26")), answer);
    EXPECT_FALSE(pvtest::exists(work.at("xaresult.txt")));
    std::filesystem::create_directory(work.at("x"));
    vaAuthRequest(id, 15, "1 1 10000 27");
    EXPECT_EQ(pvtest::getFile(work.at("xaresult.txt")), answer);

    // A missing directory: the old files are gone, no new ones, same answer.
    set("vantor.rec.path", work.at("gone/"));
    EXPECT_EQ(std::string(vaAuthRequest(id, 15, "1 1 10000 28")), answer);
    EXPECT_FALSE(pvtest::exists(work.at("gone")));
}

TEST_F(AuthExports, ReceiptShapingFollowsSettingsChangedAtRunTime) {
    const int32_t id = start({"PRINT A", "PRINT Б", "RC 0", "END"});
    vaAuthRequest(id, 15, "1 1 100 1");
    EXPECT_STREQ(vaGetAuthReceipt(id), "A\r\nБ");
    EXPECT_TRUE(vaUpdateInstance(0, "vantor.rec.line.eol=lf;vantor.rec.counter=2;vantor.resp.prefstr.len=3"));
    EXPECT_STREQ(vaGetAuthReceipt(id), "&009&A\nБ\n\n\nA\nБ");
    EXPECT_TRUE(vaUpdateInstance(0, "vantor.rec.counter=1;vantor.resp.prefstr.len=0;vantor.rec.conv.src=WINDOWS-1251"));
    EXPECT_STREQ(vaGetAuthReceipt(id), "A\n\xD0\x91");
}

TEST_F(AuthExports, AsynchronousRequestRefusesSessionZero) {
    const int32_t id = start(purchaseScript());
    EXPECT_STREQ(vaAuthRequestAsync(0, 15, "1 1 10000 25"), "&981 SYSTEM ERROR 1");
    EXPECT_FALSE(vantor::req::hasAuthThread());
    rt()->getAsynchStateAct()->clearStatusQueue();
    rt()->getAsynchStateAct()->setAsynchState(1, 4, "X", nullptr);
    EXPECT_STREQ(vaGetOpStatus(0, false), "&981 SYSTEM ERROR 1");
    EXPECT_STREQ(vaGetOpStatus(0, true), "&981 SYSTEM ERROR 1");
    // The status was not read: it is still there for a real poll.
    EXPECT_STREQ(vaGetOpStatus(id, false), "#04X");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sim->connections(), 0);
}

TEST_F(AuthExports, AsynchronousRequestIsPolledToTheSynchronousAnswer) {
    const int32_t id = start(purchaseScript(), "vantor.rec.path = " + work.path + "/\r\n");
    const std::string syncAnswer = vaAuthRequest(id, 15, "1 1 10000 25");
    std::filesystem::remove(work.at("aresult.txt"));

    // The pin pad holds its answer until the first status has been read.
    std::vector<std::string> script = purchaseScript();
    script.insert(script.begin(), "HOLD");
    sim->setScript(script);
    EXPECT_STREQ(vaAuthRequestAsync(id, 15, "1 1 10000 26"), "530 START");
    ASSERT_TRUE(sim->waitHeld(30000));
    EXPECT_STREQ(vaGetOpStatus(id, false), "#00ОБРАБОТКА ЗАПРОСА");
    sim->release();
    const std::string final = pollFinal(id);
    EXPECT_EQ(final, "&" + syncAnswer);
    EXPECT_STREQ(vaGetAuthReceipt(id), "ОПЛАТА\r\nОДОБРЕНО");
    EXPECT_FALSE(pvtest::exists(work.at("aresult.txt")));
    // The final status stays.
    EXPECT_EQ(std::string(vaGetOpStatus(id, false)), final);
}

// Without the main session its id is one no session carries: refused as 0
// is, with no request thread.
TEST_F(AuthExports, WithoutMainSessionTheRequestIsRefusedAtOnce) {
    const int32_t id = start(purchaseScript());
    ASSERT_TRUE(vaReleaseInstance(id));
    EXPECT_STREQ(vaAuthRequestAsync(id, 15, "1 1 100 1"), "&981 SYSTEM ERROR 1");
    EXPECT_FALSE(vantor::req::hasAuthThread());
    EXPECT_STREQ(vaAuthRequest(id, 15, "1 1 100 1"), "981 \"\"");
    EXPECT_EQ(sim->connections(), 0);
}

TEST_F(AuthExports, LongStatusIsCutTo255) {
    const std::string text(300, 'Z');
    // The pin pad holds its answer until the status has been read.
    const int32_t id = start({"STATUS 4 " + text, "HOLD", "RC 0", "END"});
    EXPECT_STREQ(vaAuthRequestAsync(id, 15, "1 1 100 1"), "530 START");
    std::string seen;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end && seen.find('Z') == std::string::npos)
        seen = vaGetOpStatus(id, false);
    sim->release();
    EXPECT_EQ(seen.size(), 255u);
    EXPECT_EQ(seen, ("#04" + text).substr(0, 255));
    pollFinal(id);
}

} // namespace
