// Requests through the exports with the Unipos driver of the build in slot
// 300 against the scripted Unipos pin pad, over TCP and over a
// pseudo-terminal: the answer line, the result, the receipt, the statuses
// and the operator's cancel file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/pv_clock.h"
#include "testing/support/CaptureLogger.h"
#include "vantor_auth_unipos_fixture.h"

namespace {

using UniLine = pvtest::UniposSim::Line;
using pvtest::UniFields;
using pvtest::UniScript;

UniFields request() {
    return {{0, "10000"}, {26, "000000000007"}, {4, "643"}, {25, "1"}};
}

UniFields approved() {
    return {{25, "1"},
            {39, "1"},
            {15, "00"},
            {13, "123456"},
            {10, pvtest::kTestPan},
            {6, "20240115103000"},
            {90, "0xDF^^SLIP-1Z01~0x4F^^A0000000031010"}};
}

class UniExports : public unihost::UniposExportsBase, public ::testing::WithParamInterface<UniLine> {
protected:
    int32_t start(UniScript script, const std::string& extra = "") {
        sim = std::make_unique<pvtest::UniposSim>(GetParam(), std::move(script));
        EXPECT_TRUE(sim->ok());
        if (GetParam() == UniLine::Pty)
            sim->start();
        const std::string line = GetParam() == UniLine::Tcp ? tcpLine(sim->port())
                                                         : "vantor.pinpad.line.type = rs232\r\nvantor.pinpad.port = " +
                                                               sim->ptyPath() + "\r\n";
        return init(line, "ui.dlg.pinpad = 0\r\n" + extra);
    }
};

// The receipt field carries, after the slip, the test card's data in every
// form a pin pad's text writes it in: the log shows none of it (the scan of
// the run's files).
TEST_P(UniExports, ApprovedPurchase) {
    UniFields fields = approved();
    std::string slip = "0xDF^^SLIP-1Z01~";
    for (const std::string& text : pvtest::cardFormTexts())
        slip += "0xDA^^" + text + "~";
    fields.back() = {90, slip + "0x4F^^A0000000031010"};
    UniScript s;
    s.take(request()).give(fields).expectEot();
    start(s);
    const std::string answer = vaAuthRequest(id, 1, "1 10000 7");
    EXPECT_EQ(answer.rfind("0 \"OK\"", 0), 0u) << answer;
    ASSERT_TRUE(sim->waitScriptDone(30000));
    const std::vector<std::string> f = sim->failures();
    EXPECT_TRUE(f.empty()) << f.front();
    const std::string receipt = vaGetAuthReceipt(id);
    // The pin pad's text "SLIP-1\r\n" as the receipt shaping hands it out.
    EXPECT_EQ(receipt.rfind("SLIP-1", 0), 0u) << pvtest::hexOf(receipt);
    const std::string result = vaGetAuthResult(id);
    for (const char* part : {"1501", "150124", "1030", "103000", "123456", "A0000000031010", "000000000007"})
        EXPECT_NE(result.find(part), std::string::npos) << part << " in " << result;

    const std::string log = logText();
    const std::vector<std::string> order = {"nLevel=18,sText=АВТОРИЗАЦИЯ", "nLevel=20,sText=КОД ОТВЕТА",
                                            "nLevel=30,sText=ТРАНЗАКЦИЯ ЗАВЕРШЕНА"};
    size_t at = 0;
    for (const std::string& st : order) {
        const size_t found = log.find(st, at);
        EXPECT_NE(found, std::string::npos) << st;
        if (found != std::string::npos)
            at = found;
    }
    // The last status is the end of the transaction.
    EXPECT_EQ(log.find("nLevel=", at + 1), std::string::npos);
}

TEST_P(UniExports, CancelFileEndsTheTransactionWithEot) {
    UniScript s;
    s.take(request()).expectEot(8000);
    start(s, "prot.ecr.dir = " + work.path + "/\r\nprot.ecr.fl.cancel = cancel.flg\r\n");
    std::thread canceller([this] {
        if (sim->waitItems(1, 30000))
            pvtest::putFile(work.at("cancel.flg"), "1");
    });
    const std::string answer = vaAuthRequest(id, 1, "1 10000 7");
    canceller.join();
    EXPECT_EQ(answer.rfind("977 \"ОТКАЗ ПОЛЬЗОВАТ\"", 0), 0u) << answer;
    ASSERT_TRUE(sim->waitScriptDone(30000));
    const std::vector<std::string> f = sim->failures();
    EXPECT_TRUE(f.empty()) << f.front();
}

TEST_P(UniExports, StatusThatDoesNotFitIsNoApproval) {
    // 2^32 + 1 once read as the approval status 1: a status that is no
    // small number makes the result unreadable.
    UniFields f = approved();
    f[1] = {39, "4294967297"};
    UniScript s;
    s.take(request()).give(f).expectEot();
    start(s);
    const std::string answer = vaAuthRequest(id, 1, "1 10000 7");
    EXPECT_EQ(answer.rfind("996 ", 0), 0u) << answer;
}

TEST_P(UniExports, ResultCutInsideItsFrameIsNoApproval) {
    // The result message is the end of a Unipos transaction: half of it is
    // no result.
    if (GetParam() == UniLine::Pty)
        GTEST_SKIP() << "a pseudo-terminal stays open after the script";
    UniScript s;
    s.take(request()).half(approved()).close();
    start(s, "prot.sess.tmout.total = 3000\r\nvantor.pinpad.recv.tmout = 500\r\n");
    const std::string answer = vaAuthRequest(id, 1, "1 10000 7");
    EXPECT_NE(answer.rfind("0 ", 0), 0u) << answer;
}

// A pin pad that hangs up at once: the driver stops the session on the
// broken line, which answers 969 at once, long before the total or the
// receive time-out; the log says the line failed, not that time ran out.
TEST_P(UniExports, PinPadThatHangsUpAtOnceIsNoTimeOut) {
    if (GetParam() == UniLine::Pty)
        GTEST_SKIP() << "a pseudo-terminal stays open after the script";
    UniScript s;
    s.close();
    start(s, "prot.sess.tmout.total = 60000\r\nvantor.pinpad.recv.tmout = 30000\r\n");
    const int64_t asked = pv::monotonicMillis();
    const std::string answer = vaAuthRequest(id, 1, "1 10000 7");
    EXPECT_LT(pv::monotonicMillis() - asked, 25000) << "the request waited on a closed line";
    EXPECT_EQ(answer.rfind("969 ", 0), 0u) << answer;
    const std::string log = logText();
    EXPECT_NE(log.find("the session was stopped: the pin pad's line failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("isContinue,Error,TmOut"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lines, UniExports, ::testing::Values(UniLine::Tcp, UniLine::Pty),
                         [](const ::testing::TestParamInfo<UniLine>& info) {
                             return info.param == UniLine::Tcp ? "Tcp" : "Pty";
                         });

} // namespace
