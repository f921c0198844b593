// The Unipos driver's whole run against the scripted pin pad: the approved
// purchase on both lines, the exchange loop's resend, wait and cancel, and
// the errors of the opening steps.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "prot/base/ReceiptFields.h"
#include "testing/support/RefusedRequests.h"
#include "testing/support/TcpPeer.h"
#include "unipos_drv_fixture.h"

namespace unidrv {
namespace {

using Kind = pvtest::UniItem::Kind;

// The purchase test compares this text with the driver's last status byte for byte, so it has to
// stay in the same encoding as the driver's own strings.
constexpr const char ST_END[] = "ТРАНЗАКЦИЯ ЗАВЕРШЕНА";

// The parameter selects the simulator's line, and DrvEnv turns it into either a TCP port or a
// pseudo-terminal path. The expectations in the tests don't depend on the line.
class UniposDriverLine : public ::testing::TestWithParam<Line> {};

TEST_P(UniposDriverLine, ApprovedPurchaseEndToEnd) {
    DrvEnv env(GetParam());
    env.prepare(approvedPurchase());
    env.run();
    // The simulator's records are complete only once the script has reached its end, so this wait
    // comes before any check that reads them.
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    env.expectNoFailures();
    // The request, the ACK of the result and the closing EOT.
    const std::vector<pvtest::UniItem> items = env.sim->items();
    // The exact count guards the indexing below, and it also fails the test if the driver repeats
    // the request or sends an extra ACK.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, Kind::Frame);
    EXPECT_EQ(items[1].kind, Kind::Ack);
    EXPECT_EQ(items[2].kind, Kind::Eot);
    EXPECT_EQ(env.sess->lastCode(), 0);
    // The result carries the two digits 00 in field 15, while the receipt holds three.
    EXPECT_EQ(env.param(prot::base::F_RESCOD), "000");
    // All four date and time values come from field 6 of the result: 20240115103000 gives day and
    // month 1501, then 150124 with the year, 1030, and 103000 with the seconds.
    EXPECT_EQ(env.param(prot::base::F_DATE), "1501");
    EXPECT_EQ(env.param(prot::base::F_DDDMMYY), "150124");
    EXPECT_EQ(env.param(prot::base::F_TIME), "1030");
    EXPECT_EQ(env.param(prot::base::F_DHHMMSS), "103000");
    EXPECT_EQ(env.param(prot::base::F_AUTHID), "123456");
    // Field 90 carries two parts separated by a tilde. The 0x4F part supplies this application id,
    // and the 0xDF part supplies the slip image checked below, which ends in a line break and no
    // longer has the trailing Z01.
    EXPECT_EQ(env.param(prot::base::F_APPID), "A0000000031010");
    // Receipt number 7 is padded with zeros to twelve digits, the same form the request carries in
    // field 26.
    EXPECT_EQ(env.param(prot::base::F_ECRRNMB), "000000000007");
    EXPECT_EQ(env.receipt->getPpImage(), "SLIP-1\r\n");

    std::vector<std::pair<int, std::string>> got;
    for (const StatusCall& s : env.sess->statuses())
        got.emplace_back(s.level, s.text);
    // Only the last five statuses and the very first one are fixed; whatever the driver reports in
    // between may change without breaking the test.
    const std::vector<std::pair<int, std::string>> tail = {
        {10, "КАРТА ОБНАРУЖЕНА 3"}, {10, "СОЕДИНЕНИЕ"}, {18, "АВТОРИЗАЦИЯ"}, {20, "КОД ОТВЕТА"}, {30, ST_END}};
    // This has to be an ASSERT: with fewer than five statuses, the iterator arithmetic on the next
    // line would start before the beginning of the vector.
    ASSERT_GE(got.size(), tail.size());
    const std::vector<std::pair<int, std::string>> last(got.end() - tail.size(), got.end());
    EXPECT_EQ(last, tail);
    const std::pair<int, std::string> first(0, "ОБРАБОТКА ЗАПРОСА");
    EXPECT_EQ(got.front(), first);
    EXPECT_EQ(env.param(prot::base::F_PAN), "400000******7899");
}

// The last argument names each instance. Test names must be unique, so a further Line value needs
// its own name here instead of falling into the Pty branch.
INSTANTIATE_TEST_SUITE_P(Lines, UniposDriverLine, ::testing::Values(Line::Tcp, Line::Pty),
                         [](const ::testing::TestParamInfo<Line>& info) {
                             return info.param == Line::Tcp ? "Tcp" : "Pty";
                         });

// A multi-block result without field 25 goes to the result handling: a
// status that approves nothing ends with its own code, an approval without
// the operation is no approval.
TEST_P(UniposDriverLine, MultiBlockResultWithoutTheOperation) {
    // No row has field 25. The last row has status 1 and host code 00 and still has to end with
    // 996, so the approval fields alone do not decide the outcome.
    const struct {
        const char* name;
        UniFields result;
        int code;
    } cases[] = {
        {"settlement required", {{39, "38"}, {90, "0xDF^^SLIP-1"}}, 241},
        {"status 35", {{39, "35"}, {13, "123456"}}, 232},
        {"an approval", {{39, "1"}, {15, "00"}, {13, "123456"}}, 996},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrvEnv env(GetParam());
        UniScript s;
        // The ACK is written out after blocks, whereas give already covers it: the approved
        // purchase records an ACK although its script names none.
        s.take(purchaseRequest()).blocks(c.result, 2).expectAck().expectEot();
        env.prepare(s);
        env.run();
        ASSERT_TRUE(env.sim->waitScriptDone(30000));
        env.expectNoFailures();
        EXPECT_EQ(env.sess->lastCode(), c.code);
    }
}

TEST(UniposDriver, NakAfterTheRequestSendsItAgainAfterAFlush) {
    DrvEnv env(Line::Pty);
    UniScript s;
    // The first request is taken with expect, which leaves the reply to the script, here a NAK.
    // The stray bytes after it would lie ahead of the answer to the second request if the driver
    // did not flush the line before resending.
    s.expect(purchaseRequest()).nak().raw("stale").take(purchaseRequest()).give(approvedResult()).expectEot();
    env.prepare(s);
    env.run();
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    env.expectNoFailures();
    EXPECT_EQ(env.sim->frames().size(), 2u);
    EXPECT_EQ(env.sess->lastCode(), 0);
    // Each exchange of the request on the serial line starts with a flush.
    const std::string log = env.log->joined();
    size_t flushes = 0;
    // Searching on from at + 1 steps past the current hit; restarting at the same position would
    // find it again forever.
    for (size_t at = log.find("[FLUSH"); at != std::string::npos; at = log.find("[FLUSH", at + 1))
        ++flushes;
    EXPECT_EQ(flushes, 2u);
}

TEST(UniposDriver, WaitCommandReceivesWithoutSending) {
    DrvEnv env;
    UniScript s;
    // Operation code 21 makes the driver keep receiving. The pause of 300 stays below the receive
    // time-out of 400 set by the fixture, and the single recorded frame shows that the request was
    // not repeated.
    s.take(purchaseRequest()).give({{25, "21"}}).silent(300).give(approvedResult()).expectEot();
    env.prepare(s);
    env.run();
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    env.expectNoFailures();
    EXPECT_EQ(env.sim->frames().size(), 1u);
    EXPECT_EQ(env.sess->getTmOut(prot::sess::enSessTmOutRecByteFromPP, 0), 47000);
    EXPECT_EQ(env.sess->lastCode(), 0);
}

TEST(UniposDriver, OwnCancelSendsEotInsteadOfTheRequest) {
    DrvEnv env;
    // The first EOT stands in place of the request, the second is the usual closing one.
    env.prepare(UniScript().expectEot().expectEot());
    // The cancel can be set only after prepare, which creates the driver.
    env.drv->setCancel(true);
    env.run();
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    env.expectNoFailures();
    EXPECT_TRUE(env.sim->frames().empty());
    EXPECT_TRUE(env.drv->isCancelSent());
    EXPECT_TRUE(env.logHas("The CANCEL signal has been transmitted to the device!"));
}

TEST(UniposDriver, HostAndDialogStepsAreAnswered) {
    // A connect command without an address is refused (result 1); the
    // dialog of the default mode shows nothing and is answered done (0).
    DrvEnv env;
    UniScript s;
    s.take(purchaseRequest())
        .give({{25, "63"}, {64, "1"}, {65, "16"}})
        .take({{25, "63"}, {65, "16"}, {67, "1"}})
        .give({{25, "52"}, {71, "Введите"}})
        .take({{25, "52"}, {67, "0"}})
        .give(approvedResult())
        .expectEot();
    env.prepare(s);
    env.run();
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    env.expectNoFailures();
    EXPECT_EQ(env.sess->lastCode(), 0);
}

TEST(UniposDriver, OtherPinPadTypeEndsBeforeAnyExchange) {
    DrvEnv env;
    // Options are taken over while the driver is bound, so this override of the fixture's type
    // must come before prepare.
    env.set("vantor.pinpad.type", "hypercom");
    env.prepare(approvedPurchase());
    env.run();
    EXPECT_TRUE(env.sess->hasErr(985, "PUV::doGetParams,Get pinpad type!"));
    EXPECT_EQ(env.sim->runs(), 0);
    EXPECT_TRUE(env.sim->items().empty());
}

TEST(UniposDriver, TcpPinPadOnAClosedPortGetsThreeAttempts) {
    DrvEnv env;
    env.set("host.connect.timeout", "100");
    uint16_t port = 0;
    {
        // The peer only reserves a free port number; it is destroyed at the end of the block, so
        // nothing listens there when the driver connects.
        pvtest::TcpPeer gone;
        port = gone.port();
    }
    // Binding directly, without prepare, creates no simulator, so env.sim is null in this test and
    // must not be used.
    env.bind(1, "10000", 7,
             GRefPtr<prot::impl::ecr::EcrDataParams>(
                 new prot::impl::ecr::EcrDataParams("127.0.0.1", std::to_string(port).c_str(), 1500)));
    env.run();
    // The configured time-out doubles with each attempt: 100, 200, 400. The missing entry for
    // index 3 proves that the driver stops after the third.
    EXPECT_TRUE(env.logHas("Connetion 0 timeout=100"));
    EXPECT_TRUE(env.logHas("Connetion 1 timeout=200"));
    EXPECT_TRUE(env.logHas("Connetion 2 timeout=400"));
    EXPECT_TRUE(env.logHas("Connetion error, i=2"));
    EXPECT_FALSE(env.logHas("Connetion 3"));
    EXPECT_TRUE(env.sess->hasErr(958, "Error,2,Connet to PP!"));
}

TEST(UniposDriver, SerialEchoTestWithTheKeySetFailsWithoutWarning) {
    DrvEnv env(Line::Pty);
    env.set("prot.sess.tmout.echotest", "5000");
    // With this option a purchase over an unreachable serial line shows the restart warning;
    // operation 24 must fail with the same 970 but show nothing.
    env.set("ui.dlg.pinpad", "1");
    env.bind(24, "0", 7,
             GRefPtr<prot::impl::ecr::EcrDataParams>(
                 new prot::impl::ecr::EcrDataParams("/nonexistent/ttyPV0", 115200, 1500)));
    env.run();
    EXPECT_TRUE(env.sess->hasErr(970, "Error,1,Connet to PP!"));
    EXPECT_TRUE(env.sess->shown().empty());
}

// A request the driver has no operation for, or a missing, zero or
// oversized amount where the operation carries one, ends before the link
// opens: 985 with the reason, and no later step puts another code over it.
TEST(UniposDriver, RequestsItCannotRunEndBeforeThePinPad) {
    // The limits are covered from both sides: "00" counts as zero, 1000000000000 has thirteen
    // digits, and the twenty nines exceed even an unsigned 64-bit integer.
    const std::vector<pvtest::DriverRefusal> rows = {
        {999, "10000", pvtest::kRefusedNoOper},
        {0, "10000", pvtest::kRefusedNoOper},
        {28, "0", pvtest::kRefusedNoOper},
        {1, "0", pvtest::kRefusedZeroAmount},
        {3, "", pvtest::kRefusedZeroAmount},
        {1, "1000000000000", pvtest::kRefusedBigAmount},
        // every operation that charges or pays out money needs its amount
        {7, "0", pvtest::kRefusedZeroAmount},
        {9, "", pvtest::kRefusedZeroAmount},
        {10, "0", pvtest::kRefusedZeroAmount},
        {14, "99999999999999999999", pvtest::kRefusedBigAmount},
        {70, "0", pvtest::kRefusedZeroAmount},
        {71, "00", pvtest::kRefusedZeroAmount},
        {73, "0", pvtest::kRefusedZeroAmount},
        {74, "", pvtest::kRefusedZeroAmount},
        // and every amount given must be one
        {24, "1000000000000", pvtest::kRefusedBigAmount},
        {51, "12a", pvtest::kRefusedBadAmount},
    };
    for (const pvtest::DriverRefusal& row : rows) {
        DrvEnv env;
        // The script is never played, because no connection is made, so this test must not wait
        // for it to finish.
        env.prepare(UniScript().expectEot(), row.op, row.amount);
        env.run();
        EXPECT_EQ(env.sim->connections(), 0) << row.op << " " << row.amount;
        EXPECT_TRUE(env.sess->hasErr(985, row.text)) << row.op << " " << row.amount;
        EXPECT_EQ(env.sess->lastCode(), 985) << row.op << " " << row.amount;
    }
}

TEST(UniposDriver, TerminalIdFromTheOptions) {
    // Option tid.0 wins whenever it is filled. If it is empty, the cash register's number selects
    // the option, so register 3 gets T3, while register 10 has no option and ends with an empty
    // id.
    const struct {
        const char* tid0;
        const char* tid3;
        int32_t ecr;
        const char* want;
    } cases[] = {{"T0", "T3", 3, "T0"}, {"", "T3", 3, "T3"}, {"", "T3", 10, ""}};
    for (const auto& c : cases) {
        DrvEnv env;
        env.set("vantor.pinpad.tid.0", c.tid0);
        env.set("vantor.pinpad.tid.3", c.tid3);
        env.prepare(UniScript());
        // The register number goes in after prepare, which creates the request, and before
        // doGetParams, which picks the id.
        env.request->setReqEcrId(c.ecr);
        ASSERT_TRUE(env.drv->doGetParams());
        EXPECT_EQ(env.request->getTrmId(), c.want) << c.ecr;
    }
}

TEST(UniposDriver, PreparationBindsTheHostLinkAndFillsTheReceipt) {
    const struct {
        int32_t oper;
        const char* cls;
    } cases[] = {{35, "PrHostTms"}, {28, "PrHostTms"}, {1, "ProtHostSv8583"}, {11, "ProtHostSv8583"}};
    for (const auto& c : cases) {
        DrvEnv env;
        // No connection is opened in this test, so the port number only has to be present.
        env.bind(c.oper, "10000", 7,
                 GRefPtr<prot::impl::ecr::EcrDataParams>(new prot::impl::ecr::EcrDataParams("127.0.0.1", "1", 1500)));
        ASSERT_TRUE(env.drv->doGetParams());
        // The host link is bound first; the driver has no operation 28 of its own.
        EXPECT_EQ(env.drv->doInitial(), c.oper != 28) << c.oper;
        // This holds for operation 28 too, although its doInitial has just returned false.
        ASSERT_FALSE(env.drv->getPrepHostLink().isNull());
        EXPECT_STREQ(env.drv->getPrepHostLink()->getClassName(), c.cls);
        EXPECT_FALSE(env.drv->getPrepHostLink()->isConnected());
        EXPECT_EQ(env.param(prot::base::F_CURR), "643");
        // Every case is bound with the amount 10000, so the 0 expected for operation 11 is put
        // there by the preparation. The fee is 0, which leaves the total equal to the amount.
        EXPECT_EQ(env.param(prot::base::F_ECRRNMB), "000000000007");
        // A balance request carries the amount 0.
        EXPECT_EQ(env.param(prot::base::F_AMOUNT), c.oper == 11 ? "0" : "10000");
        EXPECT_EQ(env.param(prot::base::F_TOTAL), c.oper == 11 ? "0" : "10000");
        EXPECT_EQ(env.param(prot::base::F_TRANSACTIONFEE), "0");
    }
}

} // namespace
} // namespace unidrv
