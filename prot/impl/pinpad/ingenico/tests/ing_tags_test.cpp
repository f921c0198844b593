// Transaction data of the Ingenico driver: the GETTAGS answer, the SETTAGS
// and TRANSACTIONDATA items in the receipt, the password dialog and the phone
// number; byte fixtures on the handlers, and one run against the scripted
// pin pad for the dispatch and the log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ing_drv_fixture.h"
#include "prot/base/PrDataTrack2.h"

namespace ingdrv {
namespace {

using prot::impl::pinpad::ingenico::CmdRespData;
using prot::impl::pinpad::ingenico::MsgIngFromPos;
using pvtest::IngScript;
namespace ing = prot::impl::pinpad::ingenico;

using Settings = std::vector<std::pair<std::string, std::string>>;

// Bytes of a hex text; blanks between the digits are ignored.
std::string unhex(const std::string& text) {
    // The digits are gathered first and paired afterwards, so a blank may stand anywhere: "5A 08"
    // and "5A08" give the same two bytes.
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits.push_back(c);
    std::string out;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The loop variable is unsigned so that a byte of 80 or more, such as a Cyrillic letter's,
    // does not turn into a negative index after the shift.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0F]);
    }
    return out;
}

std::string hex(const basalt::base::GCharBuffer& b) {
    return hex(std::string(reinterpret_cast<const char*>(b.getData()), static_cast<size_t>(b.getSize())));
}

// The driver on a session with the options of the settings, without a run:
// the handlers are called directly on a command built from its body.
class TagsEnv : public DrvEnv {
public:
    explicit TagsEnv(const Settings& settings = {}, int32_t oper = 1, int32_t protId = 1) {
        // Options go in before prepare, which sets up the session the driver works on.
        for (const auto& kv : settings)
            set(kv.first.c_str(), kv.second.c_str());
        prepare(IngScript{}, oper, "");
        // Another protocol variant needs a new request object. It starts without the values
        // prepare was given, so the register number and the operation are set again, and the
        // session has to hold the same object as the driver.
        if (protId != 1) {
            request = new prot::impl::ecr::EcrDataRequest(protId, 0);
            request->setReqEcrId(1);
            request->setReqType(oper);
            sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(request.get()));
        }
        drv->setRequest(request.get());
    }

    // A reference into the live request: a field changed through it is what the next handler call
    // sees.
    prot::impl::ecr::StEcrReqData& req() { return request->getRequestData(); }

    void command(const std::string& body) {
        // The simulator adds the framing and the driver's own message class parses it, so a
        // handler reads the command as it would from the wire. A handler must not be called before
        // a command is in place.
        const std::string f = pvtest::IngenicoSim::frame(body);
        drv->setLastCmd(GRefPtr<MsgIngFromPos>(new MsgIngFromPos(
            drv->getLogger(), reinterpret_cast<const unsigned char*>(f.data()), static_cast<int>(f.size()))));
    }
    // The GETTAGS answer: the data in hex, or "OK" / "ER".
    std::string getTags() {
        command("GETTAGS:");
        const CmdRespData r = drv->doCmdGetTags(CmdRespData(ing::enCmdRespOk, nullptr));
        return statusOrData(r);
    }
    // SETTAGS with the params given in hex; "OK" or "ER".
    std::string setTags(const std::string& paramsHex, const char* word = "SETTAGS:") {
        // The command word can be changed because TRANSACTIONDATA carries the same items and is
        // read by the same handler.
        command(std::string(word) + unhex(paramsHex));
        return statusOrData(drv->doCmdSetTags(CmdRespData(ing::enCmdRespOk, nullptr)));
    }
    static std::string statusOrData(const CmdRespData& r) {
        // Folds the three outcomes into one text: "OK" for no data, "ER" for a refusal, otherwise
        // the data in capital hex. This lets a table case state any of them in a single string.
        if (r.getStatus() == ing::enCmdRespOk)
            return "OK";
        if (r.getStatus() == ing::enCmdRespEr)
            return "ER";
        return hex(r.getData());
    }
};

// ---------------------------------------------------------------- GETTAGS

struct GetTagsCase {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    int32_t oper;
    // The register number picks the option "vantor.pinpad.tid.N". Registers 0 and 10 get no
    // terminal id even when an option looks fitting. An id of five characters is not sent; one of
    // six goes out with a closing zero byte, which makes the length 07.
    int32_t ecr;
    // Digits are packed two to a byte into six bytes, so "98760" goes out as 000000098760. An
    // empty amount adds no item, while "abc" is sent as zeros.
    const char* amount;
    // 0 means no receipt number. 258 is 0102 in hex and goes out low byte first, as 0201.
    int32_t receipt;
    // A refund's RRN is cut to 12 characters, trimmed at the end and padded with blanks on the
    // left. "12345678901 9" is cut to "12345678901 ", loses its last blank and gets one in front.
    // "ABC" is not a number and is not sent. Operation 71 takes letters too, but ten characters
    // are too few.
    const char* rrn;
    // The first character is dropped whatever it is, and at most 32 of the rest are sent: "#123"
    // becomes "123" with length 03.
    const char* orderId;
    // "vantor.pinpad.op.void" changes a cancel: without it a receipt number is sent alone, "rrn"
    // adds the RRN item behind it, and "any" sends neither. Operation 27 with "rrn" sends nothing.
    Settings settings;
    std::string want;  // hex of the answer, or "OK"
};

const std::string kRrn12 = "123456789012";
const std::string kTid = "T0480016";

std::vector<GetTagsCase> getTagsCases() {
    // Tag 1F03, length 0C for 12 characters, then the digits as text.
    const std::string rrnItem = "1F030C" + hex(kRrn12);
    // Static because the cases keep a bare pointer to its characters, which must stay valid after
    // this function returns.
    static const std::string sbpId = "ABCDEFGHIJKLMNOPQRST";
    // Several items are expected in a fixed order, since the comparison is made on the whole
    // answer: terminal id before amount, receipt number before RRN, and 1F8419 before 1F03.
    return {
        {"PurchaseWithTerminalId", 1, 3, "98760", 0, "", "", {{"vantor.pinpad.tid.3", kTid}},
         "9F1C09" + hex(kTid) + "00" + "9F0206000000098760"},
        {"LoadParamsWithoutTmsId", 35, 1, "", 0, "", "", {}, "1F1E00"},
        {"LoadSoftWithTmsId", 36, 3, "500", 0, "", "", {{"vantor.pinpad.tmsid", "TMS77"}, {"vantor.pinpad.tid.3", kTid}},
         "1F1E05" + hex("TMS77")},
        {"CancelWithReceiptNumber", 2, 1, "100", 258, kRrn12.c_str(), "", {}, "1F06020201"},
        {"CancelWithoutReceiptNumber", 2, 1, "100", 0, kRrn12.c_str(), "", {}, rrnItem},
        {"CancelByRrnOption", 2, 1, "100", 258, kRrn12.c_str(), "", {{"vantor.pinpad.op.void", "rrn"}},
         "1F06020201" + rrnItem},
        {"TechnicalCancelByRrnOption", 27, 1, "100", 258, kRrn12.c_str(), "", {{"vantor.pinpad.op.void", "rrn"}},
         "OK"},
        {"CancelAnyOption", 2, 1, "100", 258, kRrn12.c_str(), "", {{"vantor.pinpad.op.void", "any"}}, "OK"},
        {"TechnicalCancelWithoutReceiptNumber", 27, 1, "100", 0, kRrn12.c_str(), "", {}, "OK"},
        {"CompletionWithReceiptNumber", 10, 1, "100", 258, kRrn12.c_str(), "", {}, "1F06020201" + rrnItem},
        {"ReceiptCopy", 32, 1, "", 258, "", "", {}, "1F06020201"},
        {"RefundRrnWithBlanks", 3, 1, "100", 0, "  42", "", {}, "1F030C" + hex(std::string(10, ' ') + "42")},
        {"RefundRrnNotANumber", 3, 1, "100", 0, "ABC", "", {}, "OK"},
        // A blank at the end of the cut text moves to the front with the pad.
        {"RefundRrnCutBeforeABlank", 3, 1, "100", 0, "12345678901 9", "", {}, "1F030C" + hex(" 12345678901")},
        {"RefundRrnCutBeforeTwoBlanks", 3, 1, "100", 0, " 1234567890  99 ", "", {},
         "1F030C" + hex("  1234567890")},
        {"SbpRefundLongId", 71, 1, "100", 0, sbpId.c_str(), "", {}, "1F84190C" + hex(sbpId.substr(0, 12))},
        {"SbpRefundLongIdCastles", 71, 1, "100", 0, sbpId.c_str(), "", {{"vantor.pinpad.type", "castles"}},
         "1F84190C" + hex(sbpId.substr(0, 12)) + "1F030C" + hex(sbpId.substr(0, 12))},
        {"SbpRefundIdCutBeforeABlankCastles", 71, 1, "100", 0, "ABCDEFGHIJK LMN", "",
         {{"vantor.pinpad.type", "castles"}}, "1F84190C" + hex(" ABCDEFGHIJK") + "1F030C" + hex(" ABCDEFGHIJK")},
        {"SbpRefundTenCharacters", 71, 1, "100", 0, "ABCDEFGHIJ", "", {}, "OK"},
        {"SbpRefundVoidByPinPad", 71, 1, "100", 0, sbpId.c_str(), "", {{"vantor.pinpad.op.sbp.void", "pp"}}, "OK"},
        {"OrderId", 1, 1, "", 0, "", "#123", {}, "1F801E03" + hex("123")},
        {"OrderIdCutTo32", 1, 1, "", 0, "", "d1234567890123456789012345678901234567890", {},
         "1F801E20" + hex("12345678901234567890123456789012")},
        {"TwelveDigitAmount", 70, 1, "123456789012", 0, "", "", {}, "9F0206123456789012"},
        {"AmountNotANumber", 1, 1, "abc", 0, "", "", {}, "9F0206000000000000"},
        {"RegisterTenHasNoTerminalId", 1, 10, "", 0, "", "",
         {{"vantor.pinpad.tid.9", kTid}, {"vantor.pinpad.tid.0", kTid}}, "OK"},
        {"RegisterZeroHasNoTerminalId", 1, 0, "", 0, "", "", {{"vantor.pinpad.tid.0", kTid}}, "OK"},
        {"FiveCharacterTerminalId", 1, 2, "", 0, "", "", {{"vantor.pinpad.tid.2", "T0480"}}, "OK"},
        {"SixCharacterTerminalId", 1, 2, "", 0, "", "", {{"vantor.pinpad.tid.2", "T04800"}},
         "9F1C07" + hex("T04800") + "00"},
        {"OtherOperation", 4, 1, "100", 258, kRrn12.c_str(), "", {}, "OK"},
    };
}

class IngGetTags : public ::testing::TestWithParam<GetTagsCase> {};

TEST_P(IngGetTags, AnswerBytes) {
    const GetTagsCase& c = GetParam();
    TagsEnv env(c.settings, c.oper);
    // The fields are written straight into the request the driver already holds, so they have to
    // be in place before getTags runs the handler.
    env.req().nReqEcrId = c.ecr;
    env.req().sAmount = c.amount;
    env.req().nReceiptId = c.receipt;
    env.req().sRrn = c.rrn;
    env.req().sOrderId = c.orderId;
    EXPECT_EQ(env.getTags(), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, IngGetTags, ::testing::ValuesIn(getTagsCases()),
                         [](const ::testing::TestParamInfo<GetTagsCase>& info) { return info.param.name; });

// Requests of cash-register protocol variant 17: CD value and condition code.
TEST(IngGetTagsVariant17, CdValueAndConditionCode) {
    struct Case {
        const char* cd;
        const char* cond;
        // The whole answer in hex, or "OK" when the two fields lead to no item.
        std::string want;
    };
    // The letter, in either case, chooses the mark: C gives 1F68 and D gives 1F69. The digits
    // follow in 1F8170 as text, filled with zero bytes to 11: "150" takes 3 bytes and leaves 8,
    // written as 16 zeros. An unknown letter or a letter without digits sends nothing. The
    // condition code is two digits, so "5" is sent as "05".
    const std::vector<Case> cases = {
        {"c150", "", "1F680131" "1F81700B" + hex("150") + std::string(16, '0')},
        {"D7", "", "1F690131" "1F81700B" + hex("7") + std::string(20, '0')},
        {"X1", "", "OK"},
        {"C", "", "OK"},
        {"", "05", "14023035"},
        {"", "10", "14023130"},
        {"", "5", "14023035"},
        {"c150", "00", "1F680131" "1F81700B" + hex("150") + std::string(16, '0') + "14023030"},
    };
    for (const Case& c : cases) {
        TagsEnv env({}, 1, 17);
        env.req().sCDValue = c.cd;
        env.req().sCondCode = c.cond;
        EXPECT_EQ(env.getTags(), c.want) << c.cd << "/" << c.cond;
    }
    // The same fields on another variant add nothing.
    TagsEnv other({}, 1, 15);
    other.req().sCDValue = "c150";
    other.req().sCondCode = "05";
    EXPECT_EQ(other.getTags(), "OK");
}

TEST(IngGetTagsDispatch, AnswerIsDumpedAsGtAndSent) {
    DrvEnv env;
    env.set("vantor.pinpad.tid.1", kTid.c_str());
    IngScript s;
    // The opening request is accepted whatever it holds. The pin pad then asks for its tags and
    // expects exactly these bytes, so the answer is checked on the wire and not only at the
    // handler.
    s.expectAny().exchange("GETTAGS:9F02", unhex("9F1C09" + hex(kTid) + "00" + "9F0206000000010000"))
        .exchange("ENDTR", "OK");
    env.prepare(s, 1, "10000");
    env.run();
    // The script runs on the simulator's side, so its list of failures is complete only once it is
    // done.
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    // The text after the check is evaluated only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(env.sim->failures().empty()) << env.sim->failures().front();
    EXPECT_TRUE(env.logHas("GT:"));
    EXPECT_TRUE(env.logHas("[CMD_GT]"));
}

// ---------------------------------------------------------------- SETTAGS

struct SetTagsCase {
    const char* name;
    // Items written as tag, length and value; the blanks are for the reader and are removed by
    // unhex.
    std::string params;  // hex
    // Receipt parameter numbers with the text each must hold afterwards. "keep" is a marker: the
    // parameter is filled with it beforehand and has to come through unchanged.
    std::vector<std::pair<int, std::string>> want;
};

std::vector<SetTagsCase> setTagsCases() {
    // Numbers are turned into text on the way in. Amount 000000015000 loses its leading zeros.
    // Date 250714 becomes "1407", day before month. Receipt number 0201 is read low byte first and
    // gives 258. The MIFARE id 78563412 is turned round to 12345678 in hex, which is 305419896,
    // and both forms are stored.
    return {
        {"Amount", "9F02 06 000000015000", {{21, "15000"}}},
        {"PanTrailingF", "5A 08 400000123456789F", {{19, "400000123456789"}}},
        {"PanNibbleA", "5A 08 40000012345A7899", {{19, "40000012345*7899"}}},
        {"TransDate", "9A 03 250714", {{24, "1407"}, {36, "keep"}}},
        {"CommissionThenDiscount", "1F812A 06 000000001500 1F812B 06 000000002000", {{22, "D1500"}}},
        {"DiscountAlone", "1F812B 06 000000002000", {{22, "C2000"}}},
        {"ExpiryYearFirst", "5F24 03 251231", {{20, "2512"}}},
        {"ExpiryThenTrack2", "5F24 03 251231 57 0C 4000001234567899D2512101", {{20, "1225"}}},
        {"RrnWinsOverTransId", "1F03 0C " + hex("000111222333") + " 1F8419 0C " + hex("999888777666"),
         {{32, "000111222333"}}},
        {"TransIdAlone", "1F8419 06 " + hex("424242"), {{32, "424242"}}},
        {"RrnNotANumber", "1F03 03 " + hex("ABC"), {{32, "keep"}}},
        {"Rrn1F1C", "1F1C 04 " + hex("7777"), {{32, "7777"}}},
        {"AuthLabelTidMid", "89 06 " + hex("123456") + " 50 04 " + hex("VISA") + " 9F1C 08 " + hex("T0480016") +
                                " 1F38 05 " + hex("M0001"),
         {{31, "123456"}, {35, "VISA"}, {15, "T0480016"}, {16, "M0001"}}},
        {"TextStopsAtZero", "89 04 " + hex("12") + "0041", {{31, "12"}}},
        {"TmsIdAndTotals", "1F1E 04 " + hex("TMS1") + " 1F6C 06 000000020000 9F33 03 123456",
         {{15, "TMS1"}, {23, "20000"}, {34, "123456"}}},
        {"ReceiptNumberLittleEndian", "5F22 02 0201", {{26, "258"}}},
        {"ApplicationId", "4F 07 A0000000031010", {{33, "a0000000031010"}}},
        {"TransTime", "9F21 03 134507", {{25, "1345"}, {37, "keep"}}},
        {"CardholderNameGoesNowhere", "4F 07 A0000000031010 5F20 06 " + hex("IVANOV"), {{33, "a0000000031010"}}},
        {"OrderIdIntoCryptogram", "1F801E 03 " + hex("abc"), {{47, "abc"}}},
        {"MifareId", "1F831C 04 78563412", {{19, "\"305419896\" \"78563412\""}}},
        {"CutInsideAnItem", "9F02 06 000000015000 89 06 3132", {{21, "15000"}, {31, "keep"}}},
        {"Cryptogram16Bytes", "A1A1 10 " + std::string(32, 'A'), {{47, std::string(32, 'A')}}},
    };
}

class IngSetTags : public ::testing::TestWithParam<SetTagsCase> {};

TEST_P(IngSetTags, ReceiptParameters) {
    const SetTagsCase& c = GetParam();
    TagsEnv env;
    // The marker must be in place before the command runs, otherwise a parameter left alone could
    // not be told from one that was emptied.
    for (const auto& w : c.want)
        if (w.second == "keep")
            env.receipt->setParam(w.first, "keep");
    // The answer is OK even where a value is refused or the data ends inside an item. In
    // "CutInsideAnItem" the amount before the cut is stored, while the item that promises 6 bytes
    // and brings 2 is not.
    EXPECT_EQ(env.setTags(c.params), "OK");
    for (const auto& w : c.want)
        EXPECT_EQ(env.param(w.first), w.second) << "parameter " << w.first;
}

INSTANTIATE_TEST_SUITE_P(Cases, IngSetTags, ::testing::ValuesIn(setTagsCases()),
                         [](const ::testing::TestParamInfo<SetTagsCase>& info) { return info.param.name; });

TEST(IngSetTagsMore, Track2IntoSessionAndReceipt) {
    TagsEnv env;
    // Sixteen card digits, D, YYMM 2512, further digits, a final F.
    EXPECT_EQ(env.setTags("57 0F 4000001234567899D251210100000F"), "OK");
    // The smart pointer keeps the object alive while the raw pointer from the cast is used below.
    GRefPtr<GBaseObj> obj = env.sess->getSessData("PrDataTrack2");
    auto* track = dynamic_cast<prot::base::PrDataTrack2*>(obj.get());
    ASSERT_NE(track, nullptr);
    // The digit D becomes "=" and the final F, a filler for an odd number of digits, is dropped.
    EXPECT_EQ(std::string(track->getTrack().c_str()), "4000001234567899=251210100000");
    EXPECT_EQ(env.param(19), "4000001234567899");
    // Track 2 holds the expiry as year and month, 2512, and the receipt gets month and year.
    EXPECT_EQ(env.param(20), "1225");
    for (const std::string& line : env.log->texts()) {
        // The card number is looked for as text and in both hex dump styles, with blanks and with
        // commas, because each would give it away; the track's tail is looked for as well.
        EXPECT_EQ(line.find("4000001234567899"), std::string::npos) << line;
        EXPECT_EQ(line.find("40 00 00 12 34 56 78 99"), std::string::npos) << line;
        EXPECT_EQ(line.find("40,00,00,12,34,56,78,99"), std::string::npos) << line;
        EXPECT_EQ(line.find("2512101"), std::string::npos) << line;
    }
}

TEST(IngSetTagsMore, FeeMarkHoldsWithinOneCommandOnly) {
    TagsEnv env;
    // Inside one command 1F812A takes precedence over a later 1F812B, as the case
    // "CommissionThenDiscount" shows. The next command starts without that precedence, so its
    // 1F812B replaces the value.
    EXPECT_EQ(env.setTags("1F812A 06 000000001500"), "OK");
    EXPECT_EQ(env.param(22), "D1500");
    EXPECT_EQ(env.setTags("1F812B 06 000000002000", "TRANSACTIONDATA:"), "OK");
    EXPECT_EQ(env.param(22), "C2000");
}

TEST(IngSetTagsMore, CryptogramOf32BytesSetsTheMark) {
    TagsEnv env;
    const std::string value(64, 'C');
    // Length 20 in hex is 32 bytes, or 64 hex digits. That is the size that sets the mark; 16
    // bytes are stored as well but leave it unset.
    EXPECT_EQ(env.setTags("A1A1 20 " + value), "OK");
    EXPECT_EQ(env.param(47), value);
    EXPECT_TRUE(env.receipt->isCryptogramFull());

    // A new environment, so that the mark set above cannot carry over.
    TagsEnv half;
    EXPECT_EQ(half.setTags("A1A1 10 " + std::string(32, 'C')), "OK");
    EXPECT_FALSE(half.receipt->isCryptogramFull());
}

TEST(IngSetTagsMore, TvrIsCompletedWithZeroBytes) {
    TagsEnv env;
    // The field is five bytes long: three given bytes are followed by two zeros, and of six the
    // last is dropped. The second command also shows that nothing of the earlier value remains.
    EXPECT_EQ(env.setTags("95 03 112233"), "OK");
    EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(env.receipt->getTvr()), 5)), "1122330000");
    EXPECT_EQ(env.setTags("95 06 A1A2A3A4A5A6"), "OK");
    EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(env.receipt->getTvr()), 5)), "A1A2A3A4A5");
}

TEST(IngSetTagsMore, UnknownTagIsLoggedAndSkipped) {
    TagsEnv env;
    EXPECT_EQ(env.setTags("9F7F 01 00 9F02 06 000000000700"), "OK");
    EXPECT_TRUE(env.logHas("ProtIngNIpp320::doCmdSetTags(),Tag=9F7F, tag description not found!"));
    // The amount behind the unknown item is still read, because the item's length tells the parser
    // how far to skip.
    EXPECT_EQ(env.param(21), "700");
    // 0x99 carries the continuation bit: the parser reads a three-byte tag.
    EXPECT_EQ(env.setTags("9F99 01 00"), "OK");
    EXPECT_TRUE(env.logHas("ProtIngNIpp320::doCmdSetTags(),Tag=9F9901, tag description not found!"));
}

TEST(IngSetTagsMore, CardTypeFlags) {
    struct Case {
        int32_t oper;
        const char* type;
        bool card;
        bool qr;
    };
    // On a purchase the text decides: "UniQR" sets the QR flag, "card", "sbp" and "split" the card
    // flag, and anything else neither. Operation 70 counts as QR whatever the text, and a refund
    // sets neither flag.
    const std::vector<Case> cases = {
        {1, "UniQR", false, true}, {1, "card", true, false}, {1, "sbp", true, false}, {1, "split", true, false},
        {1, "other", false, false}, {70, "card", false, true}, {70, "other", false, true}, {70, "UniQR", false, true},
        {3, "card", false, false}, {3, "UniQR", false, false},
    };
    for (const Case& c : cases) {
        TagsEnv env({}, c.oper);
        const std::string t = c.type;
        // The length byte is made from the text's size, which is enough for these short words.
        EXPECT_EQ(env.setTags("1F26 " + hex(std::string(1, static_cast<char>(t.size()))) + hex(t)), "OK");
        EXPECT_EQ(env.param(27), t);
        EXPECT_EQ(env.receipt->isCardTypePurchase(), c.card) << c.oper << " " << t;
        EXPECT_EQ(env.receipt->isQrOperation(), c.qr) << c.oper << " " << t;
    }
}

TEST(IngSetTagsMore, FlagsOfTheReceipt) {
    TagsEnv env;
    EXPECT_EQ(env.setTags("1F60 01 01 1F61 01 00 1F63 01 00 1F0F 01 05"), "OK");
    EXPECT_EQ(env.receipt->getOnlineMode(), 1);  // purchase with value 0
    EXPECT_EQ(env.receipt->getEmvDataCode(), 5);
    EXPECT_EQ(env.receipt->getProcFlags(), 0);   // flag 0 only
    // The same receipt takes a second command: the flags and the mode follow the newest values and
    // are not held at the first ones.
    EXPECT_EQ(env.setTags("1F61 01 01 1F63 01 01"), "OK");
    EXPECT_EQ(env.receipt->getProcFlags(), 2);
    EXPECT_EQ(env.receipt->getOnlineMode(), 2);

    TagsEnv refund({}, 3);
    // A value of 0 in 1F63 gives mode 1 on a purchase but 2 on a refund, so the operation matters
    // as well as the item.
    EXPECT_EQ(refund.setTags("1F63 01 00"), "OK");
    EXPECT_EQ(refund.receipt->getOnlineMode(), 2);
}

TEST(IngSetTagsMore, TerminalIdKeptForTheTmsIdRequest) {
    TagsEnv env({}, 39);
    // Both items aim at parameter 15. For operation 39 the id from 1F1E has to stay, even though
    // 9F1C comes later in the data.
    EXPECT_EQ(env.setTags("1F1E 04 " + hex("TMS9") + " 9F1C 08 " + hex("T0480016")), "OK");
    EXPECT_EQ(env.param(15), "TMS9");
}

TEST(IngSetTagsMore, TimeSyncOffWritesTheCurrentDateAndTime) {
    TagsEnv env(Settings{{"vantor.pinpad.tymesync", "0"}});
    // With the option at "0" parameters 24 and 25 still come from the pin pad, but 36 and 37 are
    // filled from the clock; without the option the same items leave 36 and 37 alone.
    EXPECT_EQ(env.setTags("9A 03 250714 9F21 03 134507"), "OK");
    EXPECT_EQ(env.param(24), "1407");
    EXPECT_EQ(env.param(25), "1345");
    for (int id : {36, 37}) {
        const std::string v = env.param(id);
        // The clock's value cannot be known in advance, so the form is checked: six digits each.
        EXPECT_EQ(v.size(), 6u) << id;
        EXPECT_EQ(v.find_first_not_of("0123456789"), std::string::npos) << v;
    }
    // Proves that the date did not come from the item, whose value is fixed in the past.
    EXPECT_NE(env.param(36), "250714");
}

TEST(IngSetTagsMore, CastlesFallbackPutsTheRrnIntoParameter47) {
    // The same items go to both environments, so the pin pad type is the only difference.
    // Parameter 32 gets the RRN in the ordinary way, and the copy in 47 is extra.
    const std::string items = "1F26 04 " + hex("card") + " 1F03 0C " + hex(kRrn12);
    TagsEnv castles(Settings{{"vantor.pinpad.type", "castles"}});
    EXPECT_EQ(castles.setTags(items), "OK");
    EXPECT_EQ(castles.param(47), kRrn12);
    EXPECT_EQ(castles.param(32), kRrn12);

    TagsEnv ipp;
    EXPECT_EQ(ipp.setTags(items), "OK");
    EXPECT_EQ(ipp.param(47), "");
}

TEST(IngSetTagsMore, CardDataNeverReachesTheLogInClear) {
    TagsEnv env;
    EXPECT_EQ(env.setTags("5A 08 4000001234567899 5F20 06 " + hex("IVANOV") + " 5F24 03 251231 1F70 06 " +
                          hex("B40000") + " 1F5D 03 " + hex("987")),
              "OK");
    // The receipt still gets the full number; masking applies to the log alone.
    EXPECT_EQ(env.param(19), "4000001234567899");
    const std::string all = env.log->joined();
    // Shows that the item was logged at all. Without this the searches for missing text would also
    // pass on an empty log.
    EXPECT_NE(all.find("BerTid:=5A!"), std::string::npos);
    EXPECT_EQ(all.find("4000001234567899"), std::string::npos);
    EXPECT_EQ(all.find("40 00 00 12 34 56 78 99"), std::string::npos);
    EXPECT_EQ(all.find("40,00,00,12,34,56,78,99"), std::string::npos);
    EXPECT_EQ(all.find("IVANOV"), std::string::npos);
    EXPECT_EQ(all.find("49 56 41 4E 4F 56"), std::string::npos);
    EXPECT_EQ(all.find("49,56,41,4E,4F,56"), std::string::npos);
    EXPECT_EQ(all.find("25 12 31"), std::string::npos);
    EXPECT_EQ(all.find("25,12,31"), std::string::npos);
    // The value of 1F5D, "987", as it would look in a hex dump.
    EXPECT_EQ(all.find("39 38 37"), std::string::npos);
    EXPECT_EQ(all.find("39,38,37"), std::string::npos);
    EXPECT_NE(all.find("EXPDATA:****"), std::string::npos);
}

TEST(IngSetTagsMore, ReceiptFormedAnnouncedOnce) {
    TagsEnv env;
    env.command("PRINT:SLIP");
    env.drv->doCmdPrint(CmdRespData(ing::enCmdRespOk, nullptr));
    // The first PRINT announced; a later SETTAGS finds state 21.
    EXPECT_EQ(env.countStatus("СЛИП СФОРМИРОВАН"), 1);
    EXPECT_EQ(env.setTags("9F02 06 000000015000"), "OK");
    EXPECT_EQ(env.countStatus("СЛИП СФОРМИРОВАН"), 1);

    // A print count without the announcement: SETTAGS makes it with the image.
    TagsEnv late;
    late.command("PRINT:SLIP");
    late.drv->doCmdPrint(CmdRespData(ing::enCmdRespOk, nullptr));
    // Putting the state back to 0 makes the receipt look unannounced although a print was counted.
    // The SETTAGS below then announces it again, which makes two, and moves the state to 21.
    late.drv->getState()->setState(0);
    EXPECT_EQ(late.setTags("9F02 06 000000015000"), "OK");
    EXPECT_EQ(late.countStatus("СЛИП СФОРМИРОВАН"), 2);
    EXPECT_EQ(late.drv->getState()->getStateAct(), 21);
}

// ------------------------------------------------ password dialog, phone

const char kSalt[] = "5E3B9D07C1A48F62";

TEST(IngPassword, DialogParametersEndedByEsc) {
    TagsEnv env;
    // A reference into the request the driver holds, so the later changes to the title and the
    // other fields need no new setRequest.
    auto& dp = env.req().dlgParams;
    dp.m_sPwdTitle = "ВВОД ПАРОЛЯ:";
    dp.m_sPwdFormat = "N";
    dp.m_sHashAlgorithm = "SHA256";
    dp.m_sSalt1 = kSalt;
    dp.m_sPwdLenMin = "4";
    dp.m_sPwdLenMax = "8";
    env.command("PASSRQ:");
    CmdRespData r = env.drv->doCmdDlgParams(CmdRespData(ing::enCmdRespOk, nullptr));
    ASSERT_EQ(r.getStatus(), ing::enCmdRespData);
    const std::string body(reinterpret_cast<const char*>(r.getData().getData()),
                           static_cast<size_t>(r.getData().getSize()));
    // Every field is closed by ESC, the last one included. The literals are split after each \x1b
    // because a hex escape takes in all hex digits that follow, and "\x1b4" would be read as one
    // character.
    EXPECT_EQ(body, std::string("ВВОД ПАРОЛЯ:\x1b" "N\x1b" "SHA256\x1b") + kSalt + "\x1b" "4\x1b" "8\x1b");
    EXPECT_TRUE(env.logHas("m_sHashAlgorithm=SHA256"));
    EXPECT_TRUE(env.logHas("m_sPwdLenMax=8"));

    // A short title brings the salt into the first bytes of the answer: it
    // is set without the dump of its data.
    dp.m_sPwdTitle = "T";
    r = env.drv->doCmdDlgParams(CmdRespData(ing::enCmdRespOk, nullptr));
    env.drv->getAnswer()->setResp(r);
    // Keeping the data out of the log must not shorten it: the answer still holds as many bytes as
    // the handler returned.
    EXPECT_EQ(env.drv->getAnswer()->getParams().getSize(), r.getData().getSize());
    for (const std::string& line : env.log->texts()) {
        EXPECT_EQ(line.find(kSalt), std::string::npos) << line;
        // The first four characters of the salt as a hex dump would show them; the comma style and
        // the plain text follow.
        EXPECT_EQ(line.find("35 45 33 42"), std::string::npos) << line;
        EXPECT_EQ(line.find("35,45,33,42"), std::string::npos) << line;
        EXPECT_EQ(line.find("5E3B"), std::string::npos) << line;
    }

    // Goes over the fields by address to empty all six. An empty field still sends its ESC, so the
    // pin pad can count six fields in every answer.
    for (auto* field : {&dp.m_sPwdTitle, &dp.m_sPwdFormat, &dp.m_sHashAlgorithm, &dp.m_sSalt1, &dp.m_sPwdLenMin,
                        &dp.m_sPwdLenMax})
        field->clear();
    r = env.drv->doCmdDlgParams(CmdRespData(ing::enCmdRespOk, nullptr));
    ASSERT_EQ(r.getStatus(), ing::enCmdRespData);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.getData().getData()),
                          static_cast<size_t>(r.getData().getSize())),
              std::string(6, '\x1b'));
}

TEST(IngPassword, ResultAndPhoneNumberIntoParameter47) {
    TagsEnv env;
    // The usual shape of a result is salt, "$" and 64 hex digits, but the handler does not insist
    // on it: the text without "$" below is stored too.
    const std::string result = std::string(kSalt) + "$" + std::string(64, 'f');
    env.command("PASSRES:" + result);
    EXPECT_EQ(env.drv->doCmdPassResult(CmdRespData(ing::enCmdRespOk, nullptr)).getStatus(), ing::enCmdRespOk);
    EXPECT_EQ(env.param(47), result);

    env.command("PASSRES:nodollar");
    EXPECT_EQ(env.drv->doCmdPassResult(CmdRespData(ing::enCmdRespOk, nullptr)).getStatus(), ing::enCmdRespOk);
    EXPECT_EQ(env.param(47), "nodollar");

    env.command("PHONENUMBER:79161234567");
    EXPECT_EQ(env.drv->doCmdPhoneNumber(CmdRespData(ing::enCmdRespOk, nullptr)).getStatus(), ing::enCmdRespOk);
    EXPECT_EQ(env.param(47), "79161234567");
    // The log shows the last four of the eleven digits, with a star for each of the other seven,
    // while parameter 47 holds the number in full.
    EXPECT_TRUE(env.logHas("PhoneNumber(str):*******4567"));

    // An empty result overwrites the parameter, so the phone number stored before does not remain
    // and pass for a password result.
    env.command("PASSRES:");
    env.drv->doCmdPassResult(CmdRespData(ing::enCmdRespOk, nullptr));
    EXPECT_EQ(env.param(47), "");
}

// A run against the scripted pin pad: the answers on the wire, and a log
// (the socket's lines included) that holds none of the secret payloads.
TEST(IngPassword, RunLogHoldsNoSaltResultPhoneOrCardData) {
    DrvEnv env;
    const std::string result = std::string(kSalt) + "$" + std::string(64, 'e');
    // The last item is put together from two parts: unhex supplies tag 89 and length 06, and the
    // six characters follow as plain text.
    const std::string tlv = unhex("5A 08 4000001234567899 57 0C 4000001234567899D2512101 89 06") + "123456";
    IngScript s;
    // After the opening request the commands must come in this order, each with the exact answer
    // given here; ENDTR closes the run.
    s.expectAny()
        .exchange("PASSRQ:", std::string("ВВОД ПАРОЛЯ:\x1b" "1\x1b" "2\x1b") + kSalt + "\x1b" "4\x1b" "8\x1b")
        .exchange("PASSRES:" + result, "OK")
        .exchange("TRANSACTIONDATA:" + tlv, "OK")
        .exchange("PHONENUMBER:79161234567", "OK")
        .exchange("ENDTR", "OK");
    env.prepare(s, 43);
    // The dialog values are filled in after prepare has made the request and before run, since
    // PASSRQ is answered from them during the exchange.
    auto& dp = env.request->getRequestData().dlgParams;
    dp.m_sPwdTitle = "ВВОД ПАРОЛЯ:";
    dp.m_sPwdFormat = "1";
    dp.m_sHashAlgorithm = "2";
    dp.m_sSalt1 = kSalt;
    dp.m_sPwdLenMin = "4";
    dp.m_sPwdLenMax = "8";
    env.run();
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    EXPECT_TRUE(env.sim->failures().empty()) << env.sim->failures().front();
    EXPECT_EQ(env.param(31), "123456");
    // PASSRES and PHONENUMBER both write parameter 47, and the phone number came later.
    EXPECT_EQ(env.param(47), "79161234567");
    // The first eight characters are enough, because a dump that cuts or wraps its lines might not
    // show the whole salt in one piece.
    const std::string saltHex = pvtest::hexOf(std::string(kSalt).substr(0, 8));
    for (const std::string& line : env.log->texts()) {
        EXPECT_EQ(line.find(kSalt), std::string::npos) << line;
        EXPECT_EQ(line.find("5E3B9D07"), std::string::npos) << line;
        EXPECT_EQ(line.find(saltHex), std::string::npos) << line;
        // The dumps with commas are searched by the opening bytes of the salt, a run of the
        // result's repeated letter, and the first digits of the phone number.
        EXPECT_EQ(line.find("35,45,33,42,39,44"), std::string::npos) << line;
        EXPECT_EQ(line.find("65,65,65,65,65,65"), std::string::npos) << line;
        EXPECT_EQ(line.find("37,39,31,36,31,32,33"), std::string::npos) << line;
        EXPECT_EQ(line.find("eeeeeeee"), std::string::npos) << line;
        EXPECT_EQ(line.find("7916123"), std::string::npos) << line;
        EXPECT_EQ(line.find("4000001234567899"), std::string::npos) << line;
        EXPECT_EQ(line.find("40 00 00 12 34 56 78 99"), std::string::npos) << line;
        EXPECT_EQ(line.find("40,00,00,12,34,56,78,99"), std::string::npos) << line;
        EXPECT_EQ(line.find("=2512101"), std::string::npos) << line;
    }
}

} // namespace
} // namespace ingdrv
