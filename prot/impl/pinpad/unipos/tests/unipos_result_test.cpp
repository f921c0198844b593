// The Unipos result handling: the pin pad's result message turned into the
// request's result, the receipt parameters and the receipt text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "prot/base/ProtCodes.h"
#include "prot/base/ReceiptFields.h"
#include "unipos_drv_fixture.h"

namespace unidrv {
namespace {

using prot::impl::pinpad::unipos::MsgUniObj;
using pvtest::UniposSim;
using namespace prot::base;

// Sets one driver up for one operation, so a test can feed it pin pad results and read back what
// the session and the receipt got. A null mode leaves the option unset; a given one is stored
// before bind and doGetParams run.
struct ResultEnv : DrvEnv {
    explicit ResultEnv(int32_t oper, const char* mode = nullptr) {
        if (mode != nullptr)
            set("vantor.card.rd.mode", mode);
        bind(oper, "10000", 7,
             GRefPtr<prot::impl::ecr::EcrDataParams>(new prot::impl::ecr::EcrDataParams("127.0.0.1", "1", 1500)));
        EXPECT_TRUE(drv->doGetParams());
    }
    // Packs the fields into a message body and has MsgUniObj parse it again, so each case passes
    // through the real parser before doResultHndl sees it. The length is passed along with the
    // data, so binary field values need no terminator.
    void handle(const UniFields& fields) {
        GRefPtr<MsgUniObj> msg(new MsgUniObj());
        const std::string body = UniposSim::body(fields);
        msg->assignMsgPpEcr(body.data(), static_cast<int>(body.size()), false);
        drv->doResultHndl(msg.get());
    }
    // Gives the text of the newest error report, or an empty string when there was none, so an
    // empty answer alone does not tell the two apart.
    std::string lastText() {
        const std::vector<ErrCall> e = sess->errs();
        return e.empty() ? std::string() : e.back().text;
    }
};

// The host code in field 15 counts only beside status 16: status 1 with host code 05 still gives
// 0, while status 16 with 05 gives 5. A decline with host code 00 must not pass as approved and
// gives 966. Status 0 depends on the operation: 965 for operation 1, but 0 for operation 51.
TEST(UniposResult, StatusAndHostCodeGiveTheResult) {
    const struct {
        int32_t oper;
        const char* status;
        const char* rc;
        int code;
    } cases[] = {
        {1, "1", "05", 0},   {1, "16", "05", 5},  {1, "16", "00", 966}, {1, "0", nullptr, 965},
        {51, "0", nullptr, 0}, {1, "34", nullptr, 900}, {1, "53", nullptr, 212}, {1, "77", nullptr, 981},
        {1, "16", "X5", 957},
        // A status that is not a small number of digits makes the result
        // unreadable: 2^32 + 1 is not the approval 1; a host code of 2^32 is
        // not 0.
        {1, "4294967297", nullptr, 996}, {1, "+1", nullptr, 996}, {1, "1x", nullptr, 996},
        {1, "16", "4294967296", 957}, {1, "16", "-5", 957},
    };
    for (const auto& c : cases) {
        // A new environment for each case, because a code such as 241 stays in force for the
        // results that follow it.
        ResultEnv env(c.oper);
        UniFields f = {{25, "1"}, {39, c.status}};
        // A null host code leaves field 15 out of the message altogether instead of sending it
        // empty.
        if (c.rc != nullptr)
            f.push_back({15, c.rc});
        env.handle(f);
        EXPECT_EQ(env.sess->lastCode(), c.code) << c.oper << " " << c.status;
        char want[8];
        // The receipt parameter holds the code padded to three digits, so 0 is expected as 000 and
        // 5 as 005.
        std::snprintf(want, sizeof want, "%03d", c.code);
        EXPECT_EQ(env.param(F_RESCODTBX), want);
    }
}

TEST(UniposResult, DeclineCarriesTheReceiptTextAndLogsTheStatus) {
    ResultEnv env(1);
    // The host code picks the reported text, while the raw status 16 goes only to the log line
    // checked below.
    env.handle({{39, "16"}, {15, "05"}});
    EXPECT_EQ(env.sess->lastCode(), 5);
    EXPECT_EQ(env.lastText(), getRespCodeText(5));
    EXPECT_TRUE(env.logHas("Error,Transaction failed=16 enFldStVal16Decline!"));

    // With no host code text to show, the report is built from the status number and the name of
    // its table row.
    ResultEnv zero(1);
    zero.handle({{39, "0"}});
    EXPECT_EQ(zero.lastText(), "0 enFldStVal00Any");

    // Without field 39 the status is taken as -1, the value of the not-defined row, and ends with
    // 981 just as the unlisted status 77 does.
    ResultEnv none(1);
    none.handle({{25, "1"}});
    EXPECT_EQ(none.sess->lastCode(), 981);
    EXPECT_EQ(none.lastText(), "-1 enFldStValNotDef");
}

// A result that does not name the operation sent (no field 25, as a
// multi-block result has none, or 25 = 41) ends with the code its status
// maps to when that code approves nothing; an approval must name it.
TEST(UniposResult, ResultWithoutTheOperationEndsWithItsStatusCode) {
    const struct {
        const char* name;
        UniFields fields;
        int code;
    } cases[] = {
        {"the plain approval", {{25, "1"}, {39, "1"}, {15, "00"}}, 0},
        {"status 35 without field 25", {{39, "35"}}, 232},
        {"status 38 without field 25", {{39, "38"}}, 241},
        {"a decline without field 25", {{39, "16"}, {15, "05"}}, 5},
        {"no status and no field 25", {{13, "123456"}}, 981},
        {"25 = 41 without a status", {{25, "41"}}, 981},
        {"25 = 41 with status 35", {{25, "41"}, {39, "35"}}, 232},
        {"an approval without field 25", {{39, "1"}, {15, "00"}}, 996},
        {"an approval naming 41", {{25, "41"}, {39, "1"}, {15, "00"}}, 996},
        {"an approval naming a refund", {{25, "3"}, {39, "1"}, {15, "00"}}, 996},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResultEnv env(1);
        // Set by hand, since the test goes straight to the result. It is the code field 25 has to
        // repeat for an approval: 25 = 1 gives 0, while 25 = 3 or no field 25 gives 996.
        env.drv->setSentOpCode(1);
        env.handle(c.fields);
        EXPECT_EQ(env.sess->lastCode(), c.code);
        char want[8];
        std::snprintf(want, sizeof want, "%03d", c.code);
        EXPECT_EQ(env.param(F_RESCODTBX), want);
    }
}

TEST(UniposResult, SettlementRequiredIsKeptByLaterResults) {
    ResultEnv env(1);
    env.handle({{39, "38"}});
    EXPECT_EQ(env.sess->lastCode(), 241);
    // The count is taken after the first report, so the check below shows that the second result
    // adds none, besides leaving 241 in the receipt parameter.
    const size_t reports = env.sess->errs().size();
    env.handle({{39, "1"}, {15, "00"}});
    EXPECT_EQ(env.sess->errs().size(), reports);
    EXPECT_EQ(env.param(F_RESCODTBX), "241");
}

// Operation 78 is judged by field 67 and needs no status in field 39. An answer of 0 succeeds and
// hands over the text of field 76; 2 has no meaning of its own here and falls to 950.
TEST(UniposResult, DataEntryResult) {
    const struct {
        const char* r;
        int code;
        const char* text;
    } cases[] = {{"3", 220, "Отказ от ввода номера телефона!"}, {"1", 411, "Истек таймаут!"}, {"2", 950, "Error not def!"}};
    for (const auto& c : cases) {
        ResultEnv env(78);
        env.handle({{67, c.r}, {76, "79001234567"}});
        EXPECT_EQ(env.sess->lastCode(), c.code);
        EXPECT_EQ(env.lastText(), c.text);
    }
    ResultEnv ok(78);
    ok.handle({{67, "0"}, {76, "79001234567"}});
    EXPECT_EQ(ok.sess->lastCode(), 0);
    EXPECT_EQ(ok.param(F_CRYPTOGRAM), "79001234567");
}

TEST(UniposResult, Field86GivesCardAndCryptogramInSimpleMode) {
    // The tag bytes and the values are separate literals because a hex escape takes in every hex
    // digit after it: the 4 of 400000 or the A of ABCD would otherwise become part of the length
    // byte. The items add up to 8 + 6 + 6 = 20 bytes, which is the length written after EE.
    const std::string ee = std::string("\xD3\x06", 2) + "400000" + std::string("\xD1\x04", 2) + "7777" +
                           std::string("\xD2\x04", 2) + "ABCD";
    const std::string f86 = std::string("\xEE", 1) + static_cast<char>(ee.size()) + ee;
    ResultEnv env(1, "simple");
    env.handle({{39, "1"}, {15, "00"}, {86, f86}});
    // The six digits of D3 and the four of D1 are joined by six asterisks.
    EXPECT_EQ(env.param(F_PAN), "400000******7777");
    EXPECT_EQ(env.param(F_CRYPTOGRAM), "ABCD");

    // Without D1 and D3 the card number stays as it was.
    const std::string only = std::string("\xEE\x06\xD2\x04", 4) + "WXYZ";
    ResultEnv partial(1, "simple");
    partial.handle({{39, "1"}, {86, only}});
    EXPECT_EQ(partial.param(F_PAN), "");
    EXPECT_EQ(partial.param(F_CRYPTOGRAM), "WXYZ");

    // In the default mode the card number goes to parameter 47.
    ResultEnv es(1);
    // Field 10 ends in 1234 and field 86 in 7777, so the expected value shows which of them was
    // used; the ABCD of D2 is not taken in this mode.
    es.handle({{39, "1"}, {10, "400000******1234"}, {86, f86}});
    EXPECT_EQ(es.param(F_CRYPTOGRAM), "400000******1234");
}

TEST(UniposResult, PrintDataBuildsTheReceiptText) {
    ResultEnv env(1);
    // Items are parted by a tilde, and tag and value by two carets. DF and DA become receipt
    // lines, with the closing Z01 cut off; 4F and DE fill parameters, DE two of them; the unknown
    // tag 99 is dropped.
    env.handle({{39, "1"}, {90, "0xDF^^LINE1Z01~0xDA^^LINE2~0x4F^^A0000000031010~0xDE^^VISA~0x99^^skip"}});
    EXPECT_EQ(env.receipt->getPpImage(), "LINE1\r\nLINE2\r\n");
    EXPECT_EQ(env.param(F_APPID), "A0000000031010");
    EXPECT_EQ(env.param(F_ISNAME), "VISA");
    EXPECT_EQ(env.param(F_APPLAB), "VISA");
}

TEST(UniposResult, OperationSpecificCryptogram) {
    // Field 70 is read by operation: for 9 its bytes are written as hex, so 01 AB becomes the text
    // 01AB, while for 70 it is kept as text and also serves as the RRN.
    ResultEnv pre(9);
    pre.handle({{39, "1"}, {70, std::string("\x01\xAB", 2)}});
    EXPECT_EQ(pre.param(F_CRYPTOGRAM), "01AB");

    ResultEnv qr(70);
    qr.handle({{39, "1"}, {70, "QRID-42"}});
    EXPECT_EQ(qr.param(F_CRYPTOGRAM), "QRID-42");
    EXPECT_EQ(qr.param(F_RRN), "QRID-42");
    EXPECT_TRUE(qr.receipt->isQrOperation());
}

TEST(UniposResult, ShortDateSetsNoDateParameters) {
    ResultEnv env(1);
    // Field 6 has seven characters, too few for a date. Only the date and time are left out; the
    // other fields are still taken, and the amount of 5000 also becomes the total.
    env.handle({{39, "1"}, {6, "2024011"}, {0, "5000"}, {27, "T1"}, {28, "M1"}, {14, "RRN1"}});
    EXPECT_EQ(env.param(F_DATE), "");
    EXPECT_EQ(env.param(F_TIME), "");
    EXPECT_EQ(env.param(F_AMOUNT), "5000");
    EXPECT_EQ(env.param(F_TOTAL), "5000");
    EXPECT_EQ(env.param(F_TID), "T1");
    EXPECT_EQ(env.param(F_MID), "M1");
    EXPECT_EQ(env.param(F_RRN), "RRN1");
    EXPECT_EQ(env.param(F_ECRID), "001");
}

TEST(UniposResult, RestartWarningIsSkippedWithTheDialogOff) {
    // No option is set here, so the test depends on the fixture leaving the dialog off.
    ResultEnv env(1);
    EXPECT_FALSE(env.drv->devRestart());
    EXPECT_TRUE(env.sess->shown().empty());
}

} // namespace
} // namespace unidrv
