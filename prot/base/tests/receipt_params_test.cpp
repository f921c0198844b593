// Receipt parameters, result codes, flags and the result-parameter text.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <string>

#include "framework/base/GStringUtils.h"
#include "framework/config/AProperties.h"
#include "prot/base/AReceipt.h"
#include "prot/base/ProtCodes.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using prot::base::AReceipt;
using String = AReceipt::String;
using namespace prot::base;

namespace {

// Checks a receipt's numbered parameters and the texts derived from them: the result line, the
// flags, the masked values, the result messages and the trace. Tests store values with setParam or
// a setter, call the deriving method and compare its text, in places with the stored value too,
// since masking is to change the output and not the store. Building the result line also writes
// the flags parameter. clearReceipt prepares for a new request: it drops what the last one left
// and keeps the settings.
class ReceiptParams : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto* props = basalt::utils::prop::getGlobalProperties())
            props->setProperty("log.type", "null");
        rec = GRefPtr<AReceipt>(new AReceipt());
    }
    std::string params() { return rec->getReceiptParams(nullptr); }
    // Each value is followed by a comma, the last one too, so the number of commas is the number
    // of values.
    int countValues(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), ',')); }
    // The n-th value (1-based) of a result-parameter text.
    std::string value(const std::string& s, int n)
    {
        // Skips n - 1 commas. n must not go beyond the text: a comma that is not found gives npos,
        // and npos + 1 is 0, so the search would start again at the front.
        size_t pos = 0;
        for (int i = 1; i < n; ++i)
            pos = s.find(',', pos) + 1;
        // GCC 12 gives the inlined search a bound of SIZE_MAX (a compiler fault).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
        return s.substr(pos, s.find(',', pos) - pos);
#pragma GCC diagnostic pop
    }
    GRefPtr<AReceipt> rec;
};

TEST_F(ReceiptParams, GoldenTextWithTidAmountAndCodes)
{
    rec->setParam(F_TID, "123456789");
    rec->setParam(F_AMOUNT, "10050");
    rec->setParam(F_RESCOD, "005");
    rec->setParam(F_RESCODTBX, "005");
    const std::string p = params();
    // A value's place is its id minus F_TID plus 1: the amount is 7th, the two codes are 15th and
    // 24th, the flags 29th. The nine characters of the Tid are cut to the last eight.
    EXPECT_EQ(p, "23456789,,,,,,10050,,,,,,,,005,,,,,,,,,005,,,,,\\x80\\x80\\x80,,,,,");
    EXPECT_EQ(countValues(p), 33);
    EXPECT_EQ(rec->getParam(F_FLAGSRES), "\\x80\\x80\\x80");
}

TEST_F(ReceiptParams, ValueCleanUpAndMasking)
{
    rec->setParam(F_PAN, "4111111111111111");
    // A comma inside a value would shift the values after it, so it becomes a dash, as a blank
    // does. Dashes at the ends of a value are cut, which turns "-x-" below into "x".
    rec->setParam(F_MID, "a b,c");
    rec->setParam(F_ECRID, "-x-");
    rec->setParam(F_EXPDATE, "2512");
    rec->setParam(F_TRANSACTIONFEE, "100");
    const std::string p = params();
    EXPECT_EQ(value(p, 1), "00000000");  // empty Tid
    EXPECT_EQ(value(p, 2), "a-b-c");
    EXPECT_EQ(value(p, 3), "x");
    EXPECT_EQ(value(p, 5), "411111******1111");
    EXPECT_EQ(value(p, 6), "");  // expiry date left out
    EXPECT_EQ(value(p, 8), "");  // fee left out
    EXPECT_EQ(p.find(' '), std::string::npos);

    // A free text with line ends and a zero byte stays within its value, in
    // either form, so that the text stays one record line.
    rec->setParam(F_VISUALHOSTRES, std::string("one\r\ntwo\nthr\0ee", 15));
    // The line end characters and the zero byte become one dash each, hence two after "one". The
    // explicit length 15 above keeps the part after the zero byte, which a plain literal would
    // lose.
    for (const char* form : {"0", "1"}) {
        rec->setParam(13, form);
        const std::string q = params();
        EXPECT_EQ(value(q, F_VISUALHOSTRES - F_TID + 1), "one--two-thr-ee") << form;
        EXPECT_EQ(q.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << form;
    }
}

TEST_F(ReceiptParams, TrimmedFormCutsToMaximumLengths)
{
    rec->setParam(F_ISTRIMPARAMS, "1");
    rec->setParam(F_AUTHID, "ABCDEFG");
    rec->setParam(F_AMOUNT, "1234567890123456");
    rec->setParam(F_EXPDATE, "251299");
    rec->setParam(F_ECAMOUNT, "500");
    const std::string p = params();
    // One value more than in the full form: F_ECAMOUNT comes last.
    EXPECT_EQ(countValues(p), 34);
    EXPECT_EQ(value(p, 17), "ABCDEF");
    EXPECT_EQ(value(p, 7), "1234567890123456");
    // The full form leaves this value empty; here it appears, cut from six digits to four.
    EXPECT_EQ(value(p, 6), "2512");
    EXPECT_EQ(value(p, 34), "500");
    EXPECT_EQ(value(p, 29), "\\x80\\x80\\x80");
}

TEST_F(ReceiptParams, ClearReceiptResetsTheRequestState)
{
    // Each setting gets a text of its own, so a lost one and a swapped one would both show.
    for (int id = F_WIDTH; id <= F_ISTRIMPARAMS; ++id)
        rec->setParam(id, String::format("cfg%d", id));
    for (int id = F_OPER; id <= F_ECAMOUNT; ++id)
        rec->setParam(id, "x");
    rec->appendRecImageLine("line", false);
    rec->setProcFlag0(true);
    rec->setProcFlag1(true);
    rec->setQrOperation(true);
    rec->setCardTypePurchase(true);
    rec->setOnlineMode(1);
    rec->setEmvDataCode(7);
    rec->setEndTrFlag(true);
    rec->setCryptogramFull(true);
    rec->setPrintCount(3);
    rec->pushRetCode(5);
    const unsigned char tvr[5] = {1, 2, 3, 4, 5};
    rec->setTvr(nullptr, tvr, 5);
    rec->addStatusText("ВСТАВЬТЕ КАРТУ");

    rec->clearReceipt(nullptr);

    // After a clear the codes say 950, no response code, so a request that breaks off is not taken
    // for a success.
    EXPECT_EQ(rec->getParam(F_RESCOD), "950");
    EXPECT_EQ(rec->getParam(F_RESCODTBX), "950");
    EXPECT_EQ(rec->getParam(F_VRESCODTBX), "НЕТ КОД ОТВЕТА");
    EXPECT_EQ(rec->getResultCode(), 950);
    for (int id = F_WIDTH; id <= F_ISTRIMPARAMS; ++id)
        EXPECT_EQ(rec->getParam(id), String::format("cfg%d", id)) << id;
    for (int id = F_OPER; id <= F_ECAMOUNT; ++id) {
        if (id != F_RESCOD && id != F_RESCODTBX && id != F_VRESCODTBX) {
            EXPECT_EQ(rec->getParam(id), "") << id;
        }
    }
    EXPECT_STREQ(rec->getRecImage(), "");
    EXPECT_EQ(rec->getProcFlags(), 0);
    EXPECT_FALSE(rec->isQrOperation());
    EXPECT_FALSE(rec->isCardTypePurchase());
    EXPECT_EQ(rec->getOnlineMode(), 0);
    EXPECT_EQ(rec->getEmvDataCode(), 0);
    EXPECT_FALSE(rec->isEndTrFlag());
    EXPECT_FALSE(rec->isCryptogramFull());
    EXPECT_EQ(rec->getPrintCount(), 0);
    EXPECT_EQ(rec->getRetCodeCount(), 0);
    EXPECT_TRUE(rec->getStatusTexts().empty());
    // The explicit length compares all five bytes; a plain string would end at the first zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec->getTvr()), 5), std::string(5, '\0'));
    // The flags parameter was empty just above, as clearing does not build it. Building it now
    // shows that the values behind it are back at zero.
    rec->createFlagsRes(nullptr);
    EXPECT_EQ(rec->getParam(F_FLAGSRES), "\\x80\\x80\\x80");

    // A code given to clearReceipt is stored with three digits, 5 as "005", and the text given
    // with it takes the place of the code's usual one.
    rec->clearReceipt(nullptr, 5, "СВОЙ ТЕКСТ");
    EXPECT_EQ(rec->getParam(F_RESCOD), "005");
    EXPECT_EQ(rec->getParam(F_VRESCODTBX), "СВОЙ ТЕКСТ");
}

TEST_F(ReceiptParams, SetParamAndFullCryptogram)
{
    // Exactly 64 characters set the mark; one fewer or one more does not.
    for (size_t len : {63u, 65u}) {
        rec->setParam(F_CRYPTOGRAM, String(len, 'A'));
        EXPECT_FALSE(rec->isCryptogramFull()) << len;
    }
    rec->setParam(F_CRYPTOGRAM, String(64, 'A'));
    EXPECT_TRUE(rec->isCryptogramFull());
    // Any id is accepted; one never written reads as empty.
    rec->setParam(1000, "far");
    EXPECT_EQ(rec->getParam(1000), "far");
    EXPECT_EQ(rec->getParam(-3), "");
    EXPECT_STREQ(AReceipt::getParamName(F_TID), "Tid");
    EXPECT_STREQ(AReceipt::getParamName(F_MAX), "Max");
}

TEST_F(ReceiptParams, SetParamsFromTextStopsAtTheTrailingComma)
{
    rec->setParam(F_PAN, "keep");
    // The comma after "d" ends the text and does not open a fifth value, so F_PAN keeps what it
    // had. The empty third value still holds its place, which puts "d" in the fourth.
    EXPECT_TRUE(rec->setParamsFromText("a,b,,d,"));
    EXPECT_EQ(rec->getParam(F_TID), "a");
    EXPECT_EQ(rec->getParam(F_MID), "b");
    EXPECT_EQ(rec->getParam(F_ECRID), "");
    EXPECT_EQ(rec->getParam(F_ECRRNMB), "d");
    EXPECT_EQ(rec->getParam(F_PAN), "keep");
    EXPECT_FALSE(rec->setParamsFromText(nullptr));

    // A whole result-parameter text reads back into the same places.
    GRefPtr<AReceipt> src(new AReceipt());
    src->setParam(F_TID, "12345678");
    src->setParam(F_AMOUNT, "10050");
    src->setParam(F_REQID, "1");
    src->setParam(F_RESCODTBX, "000");
    rec->setParamsFromText(src->getReceiptParams(nullptr).c_str());
    EXPECT_EQ(rec->getParam(F_AMOUNT), "10050");
    EXPECT_EQ(rec->getParam(F_REQID), "1");
    EXPECT_EQ(rec->getParam(F_RESCODTBX), "000");
    // The full form ends before F_ECAMOUNT, so reading it back leaves that parameter alone.
    EXPECT_EQ(rec->getParam(F_ECAMOUNT), "");
}

TEST_F(ReceiptParams, PushedResultCodes)
{
    for (int i = 0; i < 11; ++i)
        rec->pushRetCode(100 + i);
    // The counter goes on to 11 although ten codes can be read back, so it is no bound for the
    // index of getRetCode.
    EXPECT_EQ(rec->getRetCodeCount(), 11);
    EXPECT_EQ(rec->getRetCode(0), 100);
    EXPECT_EQ(rec->getRetCode(9), 109);
    EXPECT_EQ(rec->getRetCode(10), -1);
    EXPECT_EQ(rec->getRetCode(-1), -1);
}

TEST_F(ReceiptParams, ResultCodesReadOnlyWholeNumbers)
{
    // A stored parameter read as a number is its whole number, or 0 when it
    // is none (never a part of it); the pin pad's code in parameter 29 that
    // is no whole number is an answer error, an empty one "no code yet".
    struct Row {
        const char* text;
        int32_t result;    // getResultCode (parameter 38)
        int32_t resCode;   // getResCodeNumber (parameter 29)
    };
    // Declared before rows, which hold a pointer into it and must not outlive it.
    const std::string longDigits(1000, '9');
    // Blanks around a number are allowed, a plus sign is not. 4294967296 is 2^32, which is 0 if
    // cut to 32 bits. getResultCode gives 0 for it as for other unreadable text, so a 0 from there
    // does not prove that a zero was stored; the 957 from getResCodeNumber does tell unreadable
    // text from a zero.
    const Row rows[] = {{"", 0, 0},           {"000", 0, 0},          {" 005 ", 5, 5},    {"-1", -1, -1},
                        {"-957", -957, -957}, {"4294967296", 0, 957}, {"0x", 0, 957},     {"12abc", 0, 957},
                        {"+5", 0, 957},       {"no", 0, 957},         {longDigits.c_str(), 0, 957}};
    for (const Row& r : rows) {
        rec->setParam(F_RESCODTBX, r.text);
        rec->setParam(F_RESCOD, r.text);
        EXPECT_EQ(rec->getResultCode(), r.result) << r.text;
        EXPECT_EQ(rec->getResCodeNumber(), r.resCode) << r.text;
    }
    // The text of a code set as text that is no number is not the text of 0.
    rec->setResultCode("4294967296", nullptr);
    EXPECT_NE(rec->getParam(F_VRESCODTBX), String(getRespCodeText(0)));
}

// A setting that is no number reads as 0: "vantor.rec.params.trim" "no" keeps
// the full form, and the result line of an unreadable parameter 38 is that of 0.
TEST_F(ReceiptParams, SettingsAndStoredCodesThatAreNoNumberReadAsZero)
{
    auto log = pvtest::makeCaptureLogger();
    for (const char* trim : {"no", "", "0"}) {
        rec->setParam(F_ISTRIMPARAMS, trim);
        rec->setParam(F_ECAMOUNT, "500");
        const std::string p = rec->getReceiptParams(log.get());
        EXPECT_EQ(countValues(p), 33) << trim;
        EXPECT_EQ(p.find("500"), std::string::npos) << trim << ": " << p;
        EXPECT_TRUE(log->contains("nIsTrim=0!")) << trim;
        log->clear();
    }
    rec->setParam(F_ISTRIMPARAMS, "yes ");
    EXPECT_EQ(countValues(rec->getReceiptParams(nullptr)), 33);
    rec->setParam(F_ISTRIMPARAMS, "2");
    EXPECT_EQ(countValues(rec->getReceiptParams(nullptr)), 34);

    for (const char* code : {"", "abc", "12abc", "4294967296"}) {
        rec->setParam(F_RESCODTBX, code);
        // Code 0 makes the method look at the stored parameter; the 950 below is used in its
        // place.
        EXPECT_EQ(rec->getResultText(nullptr, 0), "0 \"OK\"") << code;
        // A code given is used as it is.
        EXPECT_EQ(rec->getResultText(nullptr, 950), "950 \"НЕТ КОД ОТВЕТА\"") << code;
    }
    rec->setParam(F_RESCODTBX, "-5");
    EXPECT_EQ(rec->getResultText(nullptr, 0), "-5 \"DESCR.NOT AVAILABLE!\"");
}

// Parameter 47 in the result parameters: cut to six and four digits only when
// the card mask takes it for a card number; payment ids and the values that a
// void sends back to the pin pad pass whole.
TEST_F(ReceiptParams, CryptogramIsCutOnlyWhenItIsACardNumber)
{
    const struct {
        const char* value;
        const char* shown;
    } rows[] = {
        {"4000001234567899", "400000******7899"},        // 16 digits, Luhn
        {"9643000012345678901", "964300*********8901"},  // 19 digits, Luhn
        {"4000001234567890", "4000001234567890"},        // 16 digits, no Luhn
        {"1234567890123456789", "1234567890123456789"},  // 19 digits, no Luhn
        {"1234567890123", "1234567890123"},              // 13 digits, no Luhn
        {"123456789012", "123456789012"},                // too short for a card
        {"A4000001234567899", "A4000001234567899"},      // not digits only
    };
    for (const char* trim : {"0", "1"}) {
        rec->setParam(F_ISTRIMPARAMS, trim);
        for (const auto& r : rows) {
            rec->setParam(F_CRYPTOGRAM, r.value);
            // Place 33 is the last value of the full form. A cut number keeps its length: 6
            // digits, 9 stars and 4 digits for one of 19.
            EXPECT_EQ(value(params(), 33), r.shown) << r.value << " trim " << trim;
            // The cut is made in the text sent out; the stored value stays whole, because a void
            // has to send it back unchanged.
            EXPECT_EQ(rec->getParam(F_CRYPTOGRAM), r.value);
        }
    }
}

TEST_F(ReceiptParams, TransactionEnd)
{
    EXPECT_FALSE(rec->isTrEnded());
    rec->setParam(F_REQID, "5");
    EXPECT_TRUE(rec->isTrEnded());
    // A request id with no result code pushed counts as ended. A pushed code takes that back, and
    // from then on the end flag is needed.
    rec->pushRetCode(0);
    EXPECT_FALSE(rec->isTrEnded());
    rec->setEndTrFlag(true);
    EXPECT_TRUE(rec->isTrEnded());
}

TEST_F(ReceiptParams, FlagsText)
{
    struct Case {
        int emv;
        int online;
        bool proc0, proc1, qr, cardType;
        const char* expected;
    };
    // The first byte is 0x80 plus the low four bits of the EMV code, so 0x1F gives 0x8F. The
    // second is 0x81 for online mode 1 and 0x80 for 0 and 2. In the third, proc1 alone adds 1,
    // both proc flags add 2, and proc0 alone adds nothing; both together with the QR mark give 7,
    // and the card type mark on top of these gives 8.
    const Case cases[] = {
        {0, 0, false, false, false, false, "\\x80\\x80\\x80"},
        {0, 1, true, true, false, false, "\\x80\\x81\\x82"},
        {0, 2, false, true, false, false, "\\x80\\x80\\x81"},
        {0, 0, true, false, false, false, "\\x80\\x80\\x80"},
        {0x1F, 0, true, true, true, false, "\\x8F\\x80\\x87"},
        {3, 0, true, true, true, true, "\\x83\\x80\\x88"},
    };
    for (const Case& c : cases) {
        GRefPtr<AReceipt> r(new AReceipt());
        r->setEmvDataCode(c.emv);
        r->setOnlineMode(c.online);
        r->setProcFlag0(c.proc0);
        r->setProcFlag1(c.proc1);
        r->setQrOperation(c.qr);
        r->setCardTypePurchase(c.cardType);
        EXPECT_TRUE(r->createFlagsRes(nullptr));
        EXPECT_EQ(r->getParam(F_FLAGSRES), c.expected);
    }
}

TEST_F(ReceiptParams, TvrTakesAtMostFiveBytes)
{
    const unsigned char three[3] = {0xA1, 0xB2, 0xC3};
    // A short value is filled up with zeros to five bytes, a long one is cut to its first five.
    rec->setTvr(nullptr, three, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec->getTvr()), 5), std::string("\xA1\xB2\xC3\0\0", 5));
    const unsigned char seven[7] = {1, 2, 3, 4, 5, 6, 7};
    rec->setTvr(nullptr, seven, 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec->getTvr()), 5), std::string("\1\2\3\4\5", 5));
    // A null pointer changes nothing, so the fifth byte of the value before is still there; the
    // negative length after it clears all five.
    rec->setTvr(nullptr, nullptr, 5);
    EXPECT_EQ(rec->getTvr()[4], 5);
    rec->setTvr(nullptr, seven, -2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec->getTvr()), 5), std::string(5, '\0'));
}

TEST_F(ReceiptParams, MaskedPan)
{
    // The mask has one star for each hidden digit and one more: 16 digits give 13 stars and four
    // digits, 17 characters in all. A number shorter than four gets a blank in front instead.
    struct Case {
        const char* pan;
        const char* masked;
    } cases[] = {
        {"4111111111111111", "*************1111"},
        {"9876", "*9876"},
        {"987", " 987"},
        {"", " "},
    };
    for (const Case& c : cases) {
        rec->setParam(F_PAN, c.pan);
        EXPECT_EQ(rec->getParam(F_PAN, true), c.masked) << c.pan;
        EXPECT_EQ(rec->getParam(F_PAN, false), c.pan);
    }
    rec->setParam(F_TID, "12345678");
    EXPECT_EQ(rec->getParam(F_TID, true), "12345678");
}

TEST_F(ReceiptParams, ResultTextAndConfigurationTests)
{
    rec->setResultCode(0, nullptr);
    EXPECT_EQ(rec->getParam(F_VRESCODTBX), "OK");
    EXPECT_EQ(rec->getResultText(nullptr, 0), "0 \"OK\"");
    EXPECT_EQ(rec->getResultText(nullptr, 950), "950 \"НЕТ КОД ОТВЕТА\"");
    // The setting for the image's encoding applies to the result text too: from here on it comes
    // in the DOS code page.
    rec->setParam(F_ENCODERECIMG, "oem");
    EXPECT_TRUE(rec->isEncodeRecImgOem());
    EXPECT_EQ(rec->getResultText(nullptr, 950),
              basalt::base::GStringUtils::winToDos("950 \"НЕТ КОД ОТВЕТА\""));

    EXPECT_FALSE(rec->isImgBrief());
    rec->setParam(F_IMGBRIEF, "brief");
    EXPECT_TRUE(rec->isImgBrief());
    rec->setParam(F_SETTLAMOUNT, "orig");
    EXPECT_TRUE(rec->isSettlAmountOrig());
    rec->setParam(F_AUTHID, "   ");
    EXPECT_FALSE(rec->hasAuthId());
    rec->setParam(F_AUTHID, " 12 ");
    EXPECT_TRUE(rec->hasAuthId());
    EXPECT_FALSE(rec->adjustParams(nullptr));
    EXPECT_EQ(rec->setEditionFlag(1), 1);
    EXPECT_EQ(rec->getEditionFlag(), 1);
}

TEST_F(ReceiptParams, ImageAccessAndTracing)
{
    auto log = pvtest::makeCaptureLogger();
    EXPECT_EQ(rec->appendRecImageLine("one", false), "one\n");
    EXPECT_EQ(rec->appendRecImageLine("two", false), "one\ntwo\n");
    EXPECT_EQ(rec->appendRecImageLine("new", true), "new\n");
    rec->setAddLineFeed(false);
    EXPECT_EQ(rec->appendRecImageLine("x", false), "new\nx");
    rec->setRecImage(nullptr, "a\nb\n", false);
    // Here true adds to the image, whereas in appendRecImageLine above it starts a new one.
    rec->setRecImage(nullptr, "c\n", true);
    EXPECT_STREQ(rec->getRecImage(), "a\nb\nc\n");

    EXPECT_EQ(rec->getTracedRecImage(log.get()), "a\nb\nc\n");
    EXPECT_TRUE(log->contains("L=000,a"));
    EXPECT_TRUE(log->contains("L=002,c"));
    log->clear();
    rec->getTracedRecImage(log.get());
    EXPECT_FALSE(log->contains("L=000,a"));  // traced once

    rec->setParam(F_PAN, "4111111111111111");
    rec->setParam(F_TID, "12345678");
    rec->trace(log.get());
    EXPECT_TRUE(log->contains("enId=         Tid,12345678"));
    EXPECT_TRUE(log->contains("*************1111"));
    EXPECT_FALSE(log->contains("4111111111111111"));
    EXPECT_TRUE(log->contains("AReceipt::trace(),exit"));

    // Parameter 47 can carry a card number: starred in the trace.
    log->clear();
    rec->setParam(F_CRYPTOGRAM, "4000001234567899");
    rec->trace(log.get());
    EXPECT_FALSE(log->contains("4000001234567899")) << log->joined();
    EXPECT_TRUE(log->contains("enId=  Cryptogram,****************")) << log->joined();
    // The mask flag of getParam stars F_PAN but leaves this parameter whole, so code that prints
    // it has to hide it by other means, as trace does.
    EXPECT_EQ(rec->getParam(F_CRYPTOGRAM, true), "4000001234567899");

    // In the result parameters (and the transaction record) a card number in
    // 47 is cut as parameter 19 is; any other value stays as it is.
    EXPECT_THAT(params(), ::testing::HasSubstr(",400000******7899,"));
    EXPECT_THAT(params(), ::testing::Not(::testing::HasSubstr("4000001234567899")));
    rec->setParam(F_CRYPTOGRAM, "9F2608A1B2C3D4E5F60718");
    // A value of 22 characters with letters among them is no card number, so it passes uncut.
    EXPECT_THAT(params(), ::testing::HasSubstr(",9F2608A1B2C3D4E5F60718,"));
}

TEST_F(ReceiptParams, StatusTextsAndHooks)
{
    rec->addStatusText("ВСТАВЬТЕ КАРТУ");
    rec->addStatusText("ВВЕДИТЕ ПИН");
    ASSERT_EQ(rec->getStatusTexts().size(), 2u);
    EXPECT_EQ(rec->getStatusTexts()[1], "ВВЕДИТЕ ПИН");
    EXPECT_TRUE(rec->reservedCheck1(0));
    EXPECT_TRUE(rec->reservedCheck2(0));
    EXPECT_FALSE(rec->createSettlImage(nullptr));
    EXPECT_EQ(rec->getSettlImage(nullptr), "");
    EXPECT_FALSE(rec->isCancelledImage());
    EXPECT_FALSE(rec->isOfflineImage());
    EXPECT_NE(rec->getInterface("AReceipt"), nullptr);
    EXPECT_NE(rec->getInterface("APrData"), nullptr);
    // The object answers to its own class name and to APrData. A plain AReceipt is no
    // ProtIngReceipt, so asking for that gives null, and a caller has to test the pointer.
    EXPECT_EQ(rec->getInterface("ProtIngReceipt"), nullptr);
}

} // namespace
