/*
 * Runs the pin pad driver against a scripted pin pad and checks what the session, the receipt and
 * the log recorded. An IngScript plays the pin pad's side: it names the opening request it
 * expects, then the commands to send and the answer due to each. DrvEnv::prepare reads the
 * options, creates the request and initialises the driver, so options have to be set before it and
 * the request changed after it. run() then carries out the whole protocol, and the checks read the
 * results left in the environment. Error codes come from the session, numbered parameters from the
 * receipt, and deviations from the script from the simulator's failure list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ing_drv_fixture.h"
#include "platform/pv_clock.h"
#include "testing/support/RefusedRequests.h"

namespace ingdrv {
namespace {

using Line = pvtest::IngenicoSim::Line;
using pvtest::IngScript;

// These texts are compared whole with what the driver reports, so a change of wording in the
// driver has to be made here too.
constexpr const char ST_BEGIN[] = "НАЧАЛО ТРАНЗАКЦИИ";
constexpr const char ST_RC0[] = "КОД ОТВЕТА=0";
constexpr const char ST_SLIP[] = "СЛИП СФОРМИРОВАН";
constexpr const char ST_END[] = "ТРАНЗАКЦИЯ ЗАВЕРШЕНА";

// The shortest full purchase: the opening request, then start, response code, one slip and end.
// The code is pasted in as text, so "05" reaches the driver with its leading zero.
IngScript purchase(const std::string& rc = "00") {
    IngScript s;
    s.expect(openBody())
        .exchange("BEGINTR:", "OK")
        .exchange("STORERC:" + rc, "OK")
        .exchange("PRINT:SLIP-1", "OK")
        .exchange("ENDTR", "OK");
    return s;
}

// The parameter is the kind of line, so the same purchase runs once over TCP and once over a
// pseudo-terminal and must give the same results on both.
class IngDriverLine : public ::testing::TestWithParam<Line> {};

TEST_P(IngDriverLine, ApprovedPurchaseEndToEnd) {
    DrvEnv env(GetParam());
    env.prepare(purchase());
    env.run();
    // The driver can return before the simulator has read and checked the last answer, so its
    // results are looked at only once the script is done.
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(env.sim->failures().empty()) << env.sim->failures().front();
    // The opening request and one OK for each of the four commands make five frames.
    EXPECT_EQ(env.sim->frameCount(), 5u);
    // With -1 the codes of all groups are collected, so this rules out a report under any group,
    // not just 901.
    EXPECT_TRUE(env.sess->codes(-1).empty());
    // The receipt number 7 from prepare(), padded with zeros to twelve digits.
    EXPECT_EQ(env.param(18), "000000000007");
    // The receipt keeps the amount as the request gave it, 10000, while the opening request
    // carries the same sum as 100.00.
    EXPECT_EQ(env.param(21), "10000");
    EXPECT_EQ(env.param(29), "000");
    EXPECT_EQ(env.param(38), "000");
    EXPECT_EQ(env.param(46), "1");
    EXPECT_EQ(env.param(17), "001");
    EXPECT_NE(std::string(env.receipt->getRecImage()).find("SLIP-1"), std::string::npos);
    EXPECT_EQ(env.drv->getPrintCount(), 1);

    std::vector<std::pair<int, std::string>> got;
    for (const StatusCall& s : env.sess->statuses())
        got.emplace_back(s.level, s.text);
    // The whole list is compared in order, so a status that is missing, repeated or reported at
    // another level fails the test.
    const std::vector<std::pair<int, std::string>> want = {{18, ST_BEGIN}, {20, ST_RC0}, {21, ST_SLIP}, {30, ST_END}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(env.logHas("********[Connecting to the POS]"));
    EXPECT_TRUE(env.logHas("********[The following commands from POS]"));
}

// A line that dies after the first command (the pin pad's end closed) ends
// the purchase with 996 at once, and the log says the line was lost, not
// that a wait ran out.
TEST(IngDriver, LineLostAfterTheFirstCommandGives996AndSaysSo) {
    DrvEnv env(Line::Tcp);
    // This wait is longer than the 15000 ms allowed below. A driver that missed the closed line
    // and sat the time-out through would therefore fail the check of the elapsed time.
    env.set("vantor.pinpad.recv.tmout", "20000");
    IngScript s;
    s.expect(openBody()).exchange("BEGINTR:", "OK").close();
    env.prepare(s);
    const int64_t start = pv::monotonicMillis();
    env.run();
    EXPECT_LT(pv::monotonicMillis() - start, 15000) << "the driver waited on a lost line";
    EXPECT_EQ(env.sess->codes(), std::vector<int>{996});
    EXPECT_TRUE(env.logHas("The line to the pin pad is lost")) << env.log->joined();
    EXPECT_FALSE(env.logHas("was not received during nTimeout"));
}

INSTANTIATE_TEST_SUITE_P(Lines, IngDriverLine, ::testing::Values(Line::Tcp, Line::Pty),
                         [](const ::testing::TestParamInfo<Line>& info) {
                             return info.param == Line::Tcp ? "Tcp" : "Pty";
                         });

TEST(IngDriver, DeclinedPurchaseReportsTheMappedCodeWithoutStatus) {
    DrvEnv env;
    env.prepare(purchase("05"));
    env.run();
    EXPECT_TRUE(env.sim->failures().empty());
    // 5 maps to itself; the receipt carries it, the session learns no code
    // from the loop (ENDTR after a PRINT at level 21).
    EXPECT_EQ(env.param(29), "005");
    EXPECT_FALSE(env.hasStatus(ST_RC0));
    // Searches for the part that the text has for every code, so a status for 5 would be found as
    // well as one for 0.
    for (const StatusCall& s : env.sess->statuses())
        EXPECT_EQ(s.text.find("КОД ОТВЕТА"), std::string::npos) << s.text;
}

TEST(IngDriver, EndWithoutStoreRcLeavesTheReceiptWithoutCode) {
    DrvEnv env;
    // Stand-alone: no host connection at the opening, whose failure would
    // record 999.
    env.set("host.prot", "alone");
    IngScript s;
    // STORERC is left out on purpose: the transaction starts and ends normally, but no response
    // code ever arrives.
    s.expect(openBody()).exchange("BEGINTR:", "OK").exchange("STATUS:ВСТАВЬТЕ КАРТУ", "OK").exchange("ENDTR", "OK");
    env.prepare(s);
    env.run();
    EXPECT_TRUE(env.sim->failures().empty());
    // The receipt keeps the code of its clearing (950), which the end of
    // the transaction reports.
    EXPECT_EQ(env.param(29), "950");
    EXPECT_EQ(env.sess->codes(), std::vector<int>{950});
}

TEST(IngDriver, ClosedPortGives970) {
    DrvEnv env;
    env.prepare(IngScript{});
    const uint16_t port = env.sim->port();
    // The simulator is stopped only after prepare() has put its port into the link parameters, so
    // the driver tries a port on which nothing listens any more.
    env.sim->stop();
    (void)port;
    env.run();
    EXPECT_EQ(env.sess->codes(), std::vector<int>{970});
}

TEST(IngDriver, EchoTestWithoutFirstCommandGives968WithoutRestart) {
    DrvEnv env;
    IngScript s;
    // The silence of 2500 ms outlasts the 1500 ms start time-out that DrvEnv sets; the log line
    // checked below names the same 1500.
    s.expectAny().silent(2500);
    env.prepare(s, 24);
    env.run();
    EXPECT_EQ(env.sess->codes(), std::vector<int>{968});
    EXPECT_TRUE(env.sess->shown().empty());
    EXPECT_TRUE(env.logHas("Warning!The message was not received during nTimeout=1500!"));
}

// One PING is enough to count as a first command. The silence after it therefore ends in 996,
// where silence from the start gives 968.
TEST(IngDriver, PurchaseSilentAfterFirstCommandGives996) {
    DrvEnv env;
    IngScript s;
    s.expect(openBody()).exchange("PING:", "OK").silent(2000);
    env.prepare(s);
    env.run();
    EXPECT_EQ(env.sess->codes(), std::vector<int>{996});
    EXPECT_TRUE(env.logHas("===[3]Response error!==="));
    EXPECT_EQ(env.sess->cancelButton(), 1);
}

TEST(IngDriver, SettlementSilentDuringPrintReports969AndKeepsWaiting) {
    DrvEnv env;
    IngScript s;
    // After the print the pin pad is silent for 1000 ms, longer than the 700 ms receive time-out.
    // The driver must answer with ER and read on, or the closing ENDTR would never be taken.
    s.expectAny().exchange("PRINT:ИТОГИ", "OK").silent(1000).expect("ER").exchange("ENDTR", "OK");
    env.prepare(s, 4, "0");
    env.run();
    EXPECT_TRUE(env.sim->failures().empty());
    const std::vector<int> codes = env.sess->codes();
    // The loop below would pass on an empty list, so at least one report is required first. How
    // many there are is left open.
    ASSERT_FALSE(codes.empty());
    for (int c : codes)
        EXPECT_EQ(c, 969);
    EXPECT_TRUE(env.logHas("===[2]Timeout overflow 1!==="));
    EXPECT_GE(env.sess->cancelButton(), 1);
    // The pin pad's ENDTR ended the wait.
    EXPECT_TRUE(env.hasStatus(ST_END));
}

// The echo test's own option of 8000 takes the place of the 1500 ms start and 20000 ms session
// limits from DrvEnv.
TEST(IngDriver, EchoTestTimeOutLimitsReadsAndSession) {
    DrvEnv env;
    env.set("prot.sess.tmout.echotest", "8000");
    IngScript s;
    s.expectAny().exchange("PING:", "OK").exchange("ENDTR", "OK");
    env.prepare(s, 24);
    env.run();
    EXPECT_TRUE(env.sim->failures().empty());
    EXPECT_TRUE(env.logHas("Pinpad read timeout (nTimeout=8000)"));
    const uint32_t left = env.sess->getSessTmLeft();
    // With the general limit of 20000 still in force, far more than 8000 ms would be left here.
    // The lower bound shows that the session had not been charged 2000 ms or more.
    EXPECT_LE(left, 8000u);
    EXPECT_GT(left, 6000u);
}

// A request the driver has no operation for, or a missing, zero or
// oversized amount where the operation carries one, is reported as 985 and
// never reaches the pin pad (the link is not even opened).
TEST(IngDriver, RequestsItCannotRunEndBeforeThePinPad) {
    // "000" counts as zero just as "0" does. 1000000000000 has thirteen digits and is the first
    // amount too large, since 999999999999 still goes out in OperationsOfItsOwnTableRun. In the
    // last row the amount is zero too, but the unknown operation is what gets reported.
    const std::vector<pvtest::DriverRefusal> rows = {
        {1, "0", pvtest::kRefusedZeroAmount},
        {1, "", pvtest::kRefusedZeroAmount},
        {2, "000", pvtest::kRefusedZeroAmount},
        {3, "1000000000000", pvtest::kRefusedBigAmount},
        {37, "99999999999999999999", pvtest::kRefusedBigAmount},
        {0, "10000", pvtest::kRefusedNoOper},
        {-1, "10000", pvtest::kRefusedNoOper},
        {99, "10000", pvtest::kRefusedNoOper},
        // Operations the cash register has that this driver has not.
        {22, "10000", pvtest::kRefusedNoOper},
        {21, "0", pvtest::kRefusedNoOper},
    };
    for (const pvtest::DriverRefusal& row : rows) {
        DrvEnv env;
        IngScript s;
        // The script could serve a complete run, so a driver that did connect would show up in the
        // connection count and not as a failed link.
        s.expectAny().exchange("ENDTR", "OK");
        env.prepare(s, row.op, row.amount);
        env.run();
        const std::vector<ErrCall> errs = env.sess->errs();
        ASSERT_FALSE(errs.empty()) << row.op << " " << row.amount;
        // Only the last report is checked; earlier ones are allowed.
        EXPECT_EQ(errs.back().group, 901) << row.op << " " << row.amount;
        EXPECT_EQ(errs.back().code, 985) << row.op << " " << row.amount;
        EXPECT_EQ(errs.back().text, row.text) << row.op << " " << row.amount;
        EXPECT_EQ(env.sim->connections(), 0) << row.op << " " << row.amount;
    }
}

// The operations without a row in the operation-name table (password and
// data entry) and those without an amount go out; an amount over 32 bits goes
// out whole.
TEST(IngDriver, OperationsOfItsOwnTableRun) {
    struct Row {
        int32_t op;
        const char* amount;
        std::string opening;
    };
    // 4294967296 is 2 to the power of 32 and would become 0 if it were cut to 32 bits; it must
    // arrive as 42949672.96. The rows without an amount field pass "0" and must not be refused for
    // it.
    const std::vector<Row> rows = {
        // These three carry no amount field.
        {43, "0", openBody("9", "34", "")},
        {78, "0", openBody("9", "36", "")},
        {6, "0", openBody("2", "0", "")},
        {1, "4294967296", openBody("1", "1", "42949672.96")},
        {1, "999999999999", openBody("1", "1", "9999999999.99")},
    };
    for (const Row& row : rows) {
        DrvEnv env;
        IngScript s;
        s.expect(row.opening).exchange("ENDTR", "OK");
        env.prepare(s, row.op, row.amount);
        env.run();
        const std::vector<std::string> f = env.sim->failures();
        EXPECT_TRUE(f.empty()) << row.op << ": " << (f.empty() ? "" : f.front());
        EXPECT_EQ(env.sim->connections(), 1) << row.op;
    }
}

// The 5000 in the request is replaced by 0 both there and in the receipt, and this must not be
// reported as an error of group 906.
TEST(IngDriver, BalanceSendsAmountZeroUnreported) {
    DrvEnv env;
    IngScript s;
    s.expectPrefix("1\x1b").exchange("ENDTR", "OK");
    env.prepare(s, 11, "5000");
    env.run();
    EXPECT_TRUE(env.sim->failures().empty());
    EXPECT_EQ(env.param(21), "0");
    EXPECT_EQ(env.request->getAmount(), "0");
    for (const ErrCall& e : env.sess->errs())
        EXPECT_NE(e.group, 906);
}

// The old form of card reading changes only what goes over the line: the opening starts with the
// codes 9 and 3, while the receipt still records operation 20.
TEST(IngDriver, OldCardReadSends9003AndKeepsOperation20) {
    DrvEnv env;
    env.set("vantor.pinpad.read.rt2.old", "1");
    IngScript s;
    // The literal is split because the 3 is a hex digit and would otherwise become part of the
    // escape before it.
    s.expectPrefix("9\x1b" "3\x1b").exchange("ENDTR", "OK");
    env.prepare(s, 20, "0");
    env.run();
    EXPECT_TRUE(env.sim->failures().empty()) << env.sim->failures().front();
    EXPECT_EQ(env.param(46), "20");
}

TEST(IngDriver, InfoOpDetAndEnglishEnd) {
    DrvEnv env;
    env.set("prot.async.msg.angl", "1");
    IngScript s;
    // OPDET is answered with 1 and not with OK.
    s.expectAny().exchange("INFO:x", "OK").exchange("OPDET:anything", "1").exchange("ENDTR", "OK");
    env.prepare(s);
    env.run();
    EXPECT_TRUE(env.sim->failures().empty()) << env.sim->failures().front();
    EXPECT_TRUE(env.hasStatus("THE TRANSACTION IS COMPLETED"));
    EXPECT_FALSE(env.hasStatus(ST_END));
}

// RcCase keeps only a pointer, so the text needs an owner that lives as long as the program. The
// string has to stand above the pointer, because globals of one file are initialised in the order
// of their definition.
const std::string kThousandDigitsText(1000, '9');
const char* const kThousandDigits = kThousandDigitsText.c_str();

// One STORERC and its results. params is the text after the colon, recorded the number the receipt
// stores, and handed the mapped three-digit code in parameters 29 and 38. For example, "1" is
// recorded as 1 but handed on as "003". status tells whether the response code is announced.
struct RcCase {
    const char* name;
    const char* posType;
    const char* params;
    int recorded;
    const char* handed;
    bool status;
};

class IngStoreRc : public ::testing::TestWithParam<RcCase> {};

TEST_P(IngStoreRc, RecordsMapsAndHandsOn) {
    const RcCase& c = GetParam();
    DrvEnv env;
    env.set("vantor.pinpad.type", c.posType);
    IngScript s;
    // The pin pad takes the request (BEGINTR) before its code counts.
    s.expectAny().exchange("BEGINTR:", "OK").exchange(std::string("STORERC:") + c.params, "OK").exchange("ENDTR", "OK");
    env.prepare(s);
    env.run();
    EXPECT_TRUE(env.sim->failures().empty());
    EXPECT_EQ(env.receipt->getRetCode(0), c.recorded);
    EXPECT_EQ(env.param(29), c.handed);
    EXPECT_EQ(env.param(38), c.handed);
    bool any = false;
    for (const StatusCall& st : env.sess->statuses())
        any = any || st.text.find("КОД ОТВЕТА") != std::string::npos;
    EXPECT_EQ(any, c.status);
    // A code that is not announced must still move the progress on, to level 19 at least.
    if (!c.status) {
        EXPECT_GE(env.drv->getProgLevel(), 19);
    }
}

// Text that is not wholly a non-negative number within 32 bits is recorded as 996. That matters
// most for 4294967296, which cut to 32 bits would read as 0 and pass for an approval. The two rows
// with 992 show that the mapping depends on the pin pad type: 220 for castles, 225 for ipp320.
INSTANTIATE_TEST_SUITE_P(Codes, IngStoreRc,
                         ::testing::Values(RcCase{"Approved", "ipp320", "00", 0, "000", true},
                                           RcCase{"OneMapsToThree", "ipp320", "1", 1, "003", false},
                                           RcCase{"Castles992", "castles", "992", 992, "220", false},
                                           RcCase{"Ipp320992", "ipp320", "992", 992, "225", false},
                                           RcCase{"NotANumber", "ipp320", "abc", 996, "996", false},
                                           RcCase{"SignOnly", "ipp320", " -", 996, "996", false},
                                           RcCase{"Beyond32Bits", "ipp320", "4294967296", 996, "996", false},
                                           RcCase{"ThousandDigits", "ipp320", kThousandDigits, 996, "996", false},
                                           RcCase{"Negative", "ipp320", "-5", 996, "996", false},
                                           RcCase{"TrailingGarbage", "ipp320", "00X", 996, "996", false}),
                         [](const ::testing::TestParamInfo<RcCase>& info) { return info.param.name; });

// All eleven commands are answered with OK, but only ten are announced as code 0. After the
// eleventh the last code reads as 996, although the pin pad sent 00.
TEST(IngDriver, EleventhStoreRcReadsAsNoCode) {
    DrvEnv env;
    IngScript s;
    s.expectAny().exchange("BEGINTR:", "OK");
    for (int i = 0; i < 11; ++i)
        s.exchange("STORERC:00", "OK");
    s.exchange("ENDTR", "OK");
    env.prepare(s);
    env.run();
    EXPECT_TRUE(env.sim->failures().empty());
    EXPECT_EQ(env.countStatus(ST_RC0), 10);
    EXPECT_EQ(env.receipt->getLastRetCode(), 996);
}

// Each PRINT adds its text and a line end to the same image and raises both counters, but only one
// slip status is reported for the three.
TEST(IngDriver, ThreePrintsMakeOneImageAndOneAnnouncement) {
    DrvEnv env;
    IngScript s;
    s.expectAny().exchange("PRINT:A", "OK").exchange("PRINT:B", "OK").exchange("PRINT:C", "OK").exchange("ENDTR",
                                                                                                        "OK");
    env.prepare(s);
    env.run();
    EXPECT_TRUE(env.sim->failures().empty());
    EXPECT_EQ(std::string(env.receipt->getRecImage()), "A\nB\nC\n");
    EXPECT_EQ(env.countStatus(ST_SLIP), 1);
    EXPECT_EQ(env.drv->getPrintCount(), 3);
    EXPECT_EQ(env.receipt->getPrintCount(), 3);
}

TEST(IngDriver, SettlementErrorCodeWritesTheErrorBlock) {
    DrvEnv env;
    env.prepare(IngScript{}, 4, "0");
    // The protocol is not run in this test, so the request is handed to the driver directly;
    // setRespCode then works on it as a settlement.
    env.drv->setRequest(env.request.get());
    env.receipt->addStatusText("НЕТ СВЯЗИ");
    env.receipt->addStatusText("ПОВТОРИТЕ");
    env.drv->setRespCode(5);
    // In a settlement the 5 is written as 996, unlike the declined purchase, which keeps 005. The
    // collected status texts stand between the two rules in the order they were added.
    EXPECT_EQ(std::string(env.receipt->getRecImage()),
              "==== Error 996 ====\nНЕТ СВЯЗИ\nПОВТОРИТЕ\n==================\n");
    EXPECT_EQ(env.param(29), "996");
    EXPECT_EQ(env.param(38), "996");
    EXPECT_TRUE(env.sess->errs().empty());
}

TEST(IngDriver, LogHoldsNoCardOrSecretData) {
    DrvEnv env;
    IngScript s;
    s.expectAny()
        .exchange("TRANSACTIONDATA:SECRETDATA", "OK")
        .exchange("PASSRES:PW12345", "OK")
        .exchange("PHONENUMBER:+79161234567", "OK")
        .exchange("ENDTR", "OK");
    env.prepare(s, 1);
    // Set after prepare(), which creates the request, and before run(), which sends it.
    env.request->setTrack2("4000001234567899=25121010000012345678");
    env.run();
    EXPECT_TRUE(env.sim->failures().empty());
    // The opening request carried track 2 to the pin pad.
    ASSERT_FALSE(env.sim->frames().empty());
    EXPECT_NE(env.sim->frames()[0].find("4000001234567899="), std::string::npos);
    for (const std::string& line : env.log->texts()) {
        // The socket's own traffic dump is the device layer's (masked for
        // card numbers); the driver's lines are what is checked here.
        if (line.rfind("Sock", 0) == 0)
            continue;
        EXPECT_EQ(line.find("4000001234567899"), std::string::npos) << line;
        EXPECT_EQ(line.find("=2512101"), std::string::npos) << line;
        EXPECT_EQ(line.find("SECRETDATA"), std::string::npos) << line;
        EXPECT_EQ(line.find("PW12345"), std::string::npos) << line;
        // Searched without the leading +79, so the number is found in whatever form its prefix is
        // written. The last four digits may appear, as the check after the loop shows.
        EXPECT_EQ(line.find("9161234567"), std::string::npos) << line;
    }
    EXPECT_TRUE(env.logHas("---PHONENUMBER: 4567"));
}

TEST(IngDriver, StepNamesAndDispatchIds) {
    using prot::impl::pinpad::ingenico::getIngStateName;
    EXPECT_STREQ(getIngStateName(3)->pszNameEn, "Connecting to the POS");
    EXPECT_STREQ(getIngStateName(21)->pszNameRu, "Завершение по ошибке");
    // A number outside the table gives an entry with id 0 and not a null pointer, so callers can
    // read the result without a check. Step 21 still has its own name, while 22 and -1 do not.
    EXPECT_EQ(getIngStateName(22)->nId, 0);
    EXPECT_EQ(getIngStateName(-1)->nId, 0);

    DrvEnv env;
    IngScript s;
    s.expectAny().exchange("PING:", "OK").exchange("PING:", "OK").exchange("ENDTR", "OK");
    env.prepare(s);
    env.run();
    EXPECT_EQ(env.drv->getCmdIdPrev(), 2);  // before ENDTR: two PINGs
    EXPECT_EQ(env.drv->getCmdIdAct(), 7);
}

} // namespace
} // namespace ingdrv
