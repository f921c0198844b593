// Standard receipt image, narrowing and the retail edition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/config/AProperties.h"
#include "prot/base/AReceipt.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using prot::base::AReceipt;
using String = AReceipt::String;
using namespace prot::base;

namespace {

// Checks three texts made by a receipt: the image built from its parameters, an image broken to a
// narrower width, and the retail summary of a report printed by the pin pad. The tests set
// parameters or a ready image, call one building method and compare the image or the returned
// text. The result code has to be set before createRecImgDll, since it decides whether an image is
// built. The helpers count out the blanks, so the expected lines show how the width is shared
// between label and value.
std::string sp(int n)
{
    return std::string(static_cast<size_t>(n), ' ');
}

// A line of the image: blanks, text, blanks and the line feed.
std::string L(int before, const std::string& text, int after)
{
    return sp(before) + text + sp(after) + "\n";
}

// Splits at line feeds and keeps what follows the last one, so "a\n" gives "a" and an empty
// string. An image that ends in a line feed therefore has its last real line second from the end.
std::vector<std::string> lines(const std::string& img)
{
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        const size_t lf = img.find('\n', pos);
        if (lf == std::string::npos) {
            out.push_back(img.substr(pos));
            return out;
        }
        out.push_back(img.substr(pos, lf - pos));
        pos = lf + 1;
    }
}

class ReceiptImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto* props = basalt::utils::prop::getGlobalProperties())
            props->setProperty("log.type", "null");
        rec = GRefPtr<AReceipt>(new AReceipt());
    }
    // Fills in a paid purchase; the fee is left unset and prints as 0.00. Tests that need another
    // result or card write it over after this call, and loops call it again to undo the row
    // before.
    void fillPurchase()
    {
        rec->setParam(F_WIDTH, "37");
        rec->setParam(F_HDRL1, "ТЕСТ-МАГАЗИН");
        rec->setParam(F_TITLEFEE, "КОМИССИЯ БРОВА(АО):");
        rec->setParam(F_OPER, "ОПЛАТА");
        rec->setParam(F_TID, "12345678");
        rec->setParam(F_MID, "000000000012345");
        rec->setParam(F_ECRRNMB, "42");
        rec->setParam(F_PAN, "4111111111111111");
        rec->setParam(F_AMOUNT, "10050");
        rec->setParam(F_DATE, "1512");
        rec->setParam(F_TIME, "0930");
        rec->setParam(F_CURR, "643");
        rec->setParam(F_AUTHID, "A1B2C3");
        rec->setParam(F_RRN, "123456789012");
        rec->setParam(F_APPID, "A0000000031010");
        rec->setResultCode(0, nullptr);
    }
    std::string image() { return rec->getRecImage(); }
    GRefPtr<AReceipt> rec;
};

// Body lines shared by the brief and the full image, width 37.
const std::string kHeader = L(12, "ТЕСТ-МАГАЗИН", 13) + sp(37) + "\n" + "TID:" + sp(25) + "12345678\n" + "MID:" + sp(18) +
                            "000000000012345\n" + L(15, "ОПЛАТА", 16) + L(12, "ЧЕК(ККМ): 42", 13) +
                            L(7, "Карта: ************1111", 7);
// Each amount ends at column 37: 6 + 21 + 10 for the total and 19 + 10 + 8 for the fee. The amount
// 10050 is in hundredths, and currency 643 prints as РУБ.
const std::string kAmounts = "ИТОГО:" + sp(21) + "100.50 РУБ\n" + "КОМИССИЯ БРОВА(АО):" + sp(10) + "0.00 РУБ\n";
const std::string kDates =
    "ДАТА:1512" + sp(18) + "ВРЕМЯ:0930\n" + "КОД АВТ.:A1B2C3" + sp(6) + "RRN:123456789012\n" + L(9, "AID: A0000000031010", 9);
const std::string kBlank = sp(37) + "\n";
// An odd number of spare blanks puts the extra one on the right: 37 - 28 = 9 is split into 4 and
// 5.
const std::string kClient = L(4, "(клиент)--------------------", 5);
const std::string kCashier = L(4, "(кассир)--------------------", 5);
const std::string kThanks = L(15, "СПАСИБО", 15);

TEST_F(ReceiptImage, GoldenBriefImage)
{
    fillPurchase();
    rec->setParam(F_IMGBRIEF, "brief");
    // An image is already there, and building has to replace it, not add to it.
    rec->setRecImage(nullptr, "printed by the pin pad\n", false);
    ASSERT_TRUE(rec->createRecImgDll(nullptr));
    EXPECT_EQ(image(), kHeader + kAmounts + kDates + kBlank + kClient + kBlank + kCashier + kThanks);
}

TEST_F(ReceiptImage, GoldenFullImage)
{
    fillPurchase();
    rec->setParam(F_IMGBRIEF, "full");
    ASSERT_TRUE(rec->createRecImgDll(nullptr));
    // Same lines as the brief image with more room: one blank line after the header, one after the
    // amounts, and three instead of one before each signature.
    EXPECT_EQ(image(), kHeader + kBlank + kAmounts + kBlank + kDates + kBlank + kBlank + kBlank + kClient + kBlank +
                           kBlank + kBlank + kCashier + kThanks);
}

TEST_F(ReceiptImage, NarrowWidthsBecomeTwentyFour)
{
    for (const char* width : {"20", "", "abc"}) {
        GRefPtr<AReceipt> r(new AReceipt());
        r->setParam(F_WIDTH, width);
        r->setParam(F_TID, "12345678");
        r->setResultCode(0, nullptr);
        ASSERT_TRUE(r->createRecImgDll(nullptr));
        const std::vector<std::string> ls = lines(r->getRecImage());
        EXPECT_EQ(ls[0], sp(24)) << width;  // no header: the image starts with the blank line
        EXPECT_EQ(ls[1], "TID:" + sp(12) + "12345678") << width;
        EXPECT_EQ(ls.back(), "");
        // The line feed is cut off because lines() has removed it too. substr counts bytes, so 8 +
        // 7 + 9 = 24 holds with one byte for each Cyrillic letter.
        EXPECT_EQ(ls[ls.size() - 2], L(8, "СПАСИБО", 9).substr(0, 24));
    }
}

TEST_F(ReceiptImage, CardNumberMasking)
{
    struct Case {
        const char* pan;
        const char* shown;
    } cases[] = {
        {"987654321", "*****4321"},
        {"1234", "1234"},
        {"", ""},
    };
    for (const Case& c : cases) {
        fillPurchase();
        rec->setParam(F_PAN, c.pan);
        ASSERT_TRUE(rec->createRecImgDll(nullptr));
        const std::string shown = std::string("Карта: ") + c.shown;
        EXPECT_NE(image().find(shown), std::string::npos) << c.pan;
        // A number of up to four digits is shown whole, so the search for the full number makes
        // sense for longer ones alone.
        if (std::string(c.pan).size() > 4) {
            EXPECT_EQ(image().find(c.pan), std::string::npos) << c.pan;
        }
    }
}

TEST_F(ReceiptImage, NoImageForAFailedOrMissingResult)
{
    // 4294967296 is 2^32 and would become 0 if cut to 32 bits; "0x" would become 0 if read as far
    // as it goes. Both would then pass for a success, so they must be refused. The old image has
    // to go as well, or it could be taken for the receipt of this failed result.
    for (const char* code : {"005", "", "100", "4294967296", "0x"}) {
        fillPurchase();
        rec->setParam(F_RESCOD, code);
        rec->setRecImage(nullptr, "old image\n", false);
        EXPECT_FALSE(rec->createRecImgDll(nullptr)) << code;
        EXPECT_STREQ(rec->getRecImage(), "") << code;
    }
    fillPurchase();
    // -1 builds an image although it is not 0, so the test for a good result is wider than zero.
    rec->setParam(F_RESCOD, "-1");
    EXPECT_TRUE(rec->createRecImgDll(nullptr));
}

TEST_F(ReceiptImage, FeeAndUnknownCurrency)
{
    fillPurchase();
    rec->setParam(F_TRANSACTIONFEE, "250");
    rec->setParam(F_CURR, "999");
    rec->setParam(F_APPID, "");
    ASSERT_TRUE(rec->createRecImgDll(nullptr));
    // NDEF is one character longer than РУБ, so one blank fewer stands before the amount: 6 + 20 +
    // 11 = 37.
    EXPECT_NE(image().find("ИТОГО:" + sp(20) + "100.50 NDEF\n"), std::string::npos);
    EXPECT_NE(image().find("КОМИССИЯ БРОВА(АО):" + sp(9) + "2.50 NDEF\n"), std::string::npos);
    EXPECT_EQ(image().find("AID:"), std::string::npos);
}

TEST_F(ReceiptImage, NarrowingBreaksLongLines)
{
    const std::string longLine = std::string(10, 'a') + " " + std::string(19, 'b');  // 30 characters
    rec->setRecImage(nullptr, (longLine + "\n" + std::string(37, '-') + "\n").c_str(), false);
    const std::string out = rec->narrowRecImg(nullptr, nullptr, 20);
    // The line of 30 is broken at its blank, which is dropped. The rule of 37 dashes is cut to 19,
    // one less than the width, and does not run on to a second line.
    EXPECT_EQ(out, std::string(10, 'a') + "\n" + std::string(19, 'b') + "\n" + std::string(19, '-') + "\n" + "\n");

    // A final line feed adds one empty line; an unterminated line stays one line.
    rec->setRecImage(nullptr, "abc\n", false);
    EXPECT_EQ(rec->narrowRecImg(nullptr, nullptr, 20), "abc\n\n");
    rec->setRecImage(nullptr, "  abc  ", false);
    EXPECT_EQ(rec->narrowRecImg(nullptr, nullptr, 20), "abc\n");

    // No blank among the first 20 characters: broken hard, nothing twice.
    rec->setRecImage(nullptr, std::string(30, 'x').c_str(), false);
    EXPECT_EQ(rec->narrowRecImg(nullptr, nullptr, 20), std::string(20, 'x') + "\n" + std::string(10, 'x') + "\n");

    // A width below 20 counts as 20; the second part is not broken again.
    rec->setRecImage(nullptr, ("aaaa " + std::string(40, 'c')).c_str(), false);
    // The blank at place 5 is the last one among the first 20, so the 40 letters move on as one
    // piece, longer than the width.
    EXPECT_EQ(rec->narrowRecImg(nullptr, nullptr, 5), "aaaa\n" + std::string(40, 'c') + "\n");

    // Exactly the width is broken at its last blank; one shorter stays whole.
    rec->setRecImage(nullptr, (std::string(9, 'd') + " " + std::string(10, 'e') + "\n" + std::string(9, 'f') + " " +
                               std::string(9, 'g'))
                                  .c_str(),
                     false);
    // 9 + 1 + 10 = 20 reaches the width and is broken; 9 + 1 + 9 = 19 does not.
    EXPECT_EQ(rec->narrowRecImg(nullptr, nullptr, 20), std::string(9, 'd') + "\n" + std::string(10, 'e') + "\n" +
                                                           std::string(9, 'f') + " " + std::string(9, 'g') + "\n");
    // The receipt image itself is left alone.
    EXPECT_NE(std::string(rec->getRecImage()).find(std::string(9, 'd') + " "), std::string::npos);
}

// A full report printed by the pin pad, line ends given.
std::string fullReport(const char* eol)
{
    // The rows above the currency are kept as they are, those of the two operations are turned
    // into totals, and the row after the closing one must not show up in the summary.
    const char* rows[] = {" ПАО БАНК",        "ПОЛНЫЙ ОТЧЕТ",     "",       "Терминал: 12345678",
                          "Валюта: RUB",      "ОПЛАТА",           "Всего операций: 3", "На сумму: 1500.50",
                          "ВОЗВРАТ",          "Всего операций: 1", "На сумму: 200.00",  "ОТЧЕТ ЗАКОНЧЕН",
                          "после конца"};
    std::string out;
    for (const char* r : rows)
        out += std::string(r) + eol;
    return out;
}

TEST_F(ReceiptImage, RetailEditionSummaryForBothLineEnds)
{
    // The kept head ends in CR LF whatever the input had, the summary rows in LF. The discount row
    // has no source in the report and reads 0.00.
    const std::string expected = " ПАО БАНК\r\nПОЛНЫЙ ОТЧЕТ\r\n\r\nТерминал: 12345678\r\n" + std::string(37, '-') + "\n" +
                                 "Валюта:" + sp(27) + "Руб\n" + "Оплата\n" + "Всего операций" + sp(22) + "3\n" +
                                 "На сумму" + sp(22) + "1500.50\n" + "Скидка" + sp(27) + "0.00\n" + "Возврат\n" +
                                 "Всего операций" + sp(22) + "1\n" + "На сумму" + sp(23) + "200.00\n" + "\r\n\r\n";
    for (const char* eol : {"\r\n", "\n"}) {
        GRefPtr<AReceipt> r(new AReceipt());
        r->setParam(F_WIDTH, "37");
        r->setRecImage(nullptr, fullReport(eol).c_str(), false);
        EXPECT_EQ(r->createRecImageRovesta(nullptr, 4), "");
        EXPECT_EQ(std::string(r->getRecImage()), expected) << (eol[0] == '\r' ? "CR LF" : "LF");
        EXPECT_EQ(r->getParam(F_REQID), "4");
    }
}

TEST_F(ReceiptImage, RetailEditionCountsEveryLineOfAState)
{
    // Lines after "Всего операций:" add their third piece until a keyword
    // changes the state; CR-only line ends with an empty stretch.
    rec->setParam(F_WIDTH, "37");
    // 2 and 4 add up to 6 across the empty stretch. The last row has a third piece as well, but it
    // follows the sum row, so the count of returns stays 1.
    rec->setRecImage(nullptr,
                     "Валюта: RUB\rОплата\rВсего операций: 2\r\rкарты МИР 4\rНа сумму: 10.25\r"
                     "ВОЗВРАТ\rвсего операций: 1\rНа сумму: 5.5\rхвост 9 9\r",
                     false);
    ASSERT_TRUE(rec->createRovestaRepFull(nullptr));
    const std::string img = rec->getRecImage();
    EXPECT_EQ(img.rfind(std::string(37, '-'), 0), 0u);  // nothing kept after the currency
    EXPECT_NE(img.find("Всего операций" + sp(22) + "6\n"), std::string::npos);
    EXPECT_NE(img.find("На сумму" + sp(24) + "10.25\n"), std::string::npos);
    EXPECT_NE(img.find("Всего операций" + sp(22) + "1\n"), std::string::npos);
    EXPECT_NE(img.find("На сумму" + sp(25) + "5.50\n"), std::string::npos);
}

TEST_F(ReceiptImage, RetailEditionCountsOnlyWholeCounts)
{
    // A count with a sign, other bytes or beyond 32 bits adds nothing.
    rec->setParam(F_WIDTH, "37");
    // 4294967297 would add 1 if cut to 32 bits, and "2x" would add 2 if read in part; the count
    // has to stay 3. The returns have a single count, too large to take, which leaves 0.
    rec->setRecImage(nullptr,
                     "Валюта: RUB\rОплата\rВсего операций: 3\rкарты МИР -5\rкарты ВИЗА 4294967297\rкарты X 2x\r"
                     "На сумму: 10.25\rВОЗВРАТ\rВсего операций: 99999999999\rНа сумму: 5.5\r",
                     false);
    ASSERT_TRUE(rec->createRovestaRepFull(nullptr));
    const std::string img = rec->getRecImage();
    EXPECT_NE(img.find("Всего операций" + sp(22) + "3\n"), std::string::npos) << img;
    EXPECT_NE(img.find("Всего операций" + sp(22) + "0\n"), std::string::npos) << img;
}

TEST_F(ReceiptImage, RetailEditionRenamesCancels)
{
    // The match is by exact letters: the word in capitals and the one with a leading capital are
    // replaced, the lower-case one is not. Operation 1 changes words in place and makes no
    // summary.
    const std::string before = "ОТМЕНА\nОтмена покупки\nотмена\nОПЛАТА\n";
    rec->setRecImage(nullptr, before.c_str(), false);
    EXPECT_EQ(rec->createRecImageRovesta(nullptr, 1), "");
    EXPECT_STREQ(rec->getRecImage(), "Возврат\nВозврат покупки\nотмена\nОПЛАТА\n");
    EXPECT_EQ(rec->getParam(F_REQID), "1");

    // Reports 33 and 34 are summarised as well.
    for (int oper : {33, 34}) {
        GRefPtr<AReceipt> r(new AReceipt());
        r->setParam(F_WIDTH, "37");
        r->setRecImage(nullptr, fullReport("\r\n").c_str(), false);
        r->createRecImageRovesta(nullptr, oper);
        // fullReport has no such row, so finding it proves that the summary was made.
        EXPECT_NE(std::string(r->getRecImage()).find("Скидка"), std::string::npos) << oper;
    }
}

} // namespace
