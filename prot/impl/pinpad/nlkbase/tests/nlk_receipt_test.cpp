// The nlk receipt: the pin pad's own text against the library's image, the
// PIN-entry and fee lines, card labels and the settlement report lines.
#include <gtest/gtest.h>

#include <string>

#include "nlk_fixture.h"
#include "prot/base/ReceiptFields.h"

namespace nlktest {
namespace {

using namespace prot::base;

// Pins down how the receipt keeps two texts apart: the image read by getRecImage() and the pin
// pad's text read by getPpImage(). A test sets parameters, loads one or both texts, runs one
// operation and compares the texts, the return value or the log. Some operations write both texts,
// some just one, so many tests also check the text that should stay as it was. The receipt keeps
// its state between calls, so a test with several cases sets its inputs again before each.
class NlkReceipt : public NlkFixture {
protected:
    // Returns a copy, so a text taken before a second operation can still be compared with the
    // result after it.
    std::string image() { return receipt->getRecImage(); }
    std::string pp() { return receipt->getPpImage(); }
};

TEST_F(NlkReceipt, PinPadTextBecomesTheImage) {
    const std::string text = "ОПЛАТА\nСУММА: 101.50\nОДОБРЕНО\n";
    receipt->setPpImage(text.c_str(), false);
    EXPECT_EQ(text, image());
    EXPECT_EQ(text, pp());
    log->clear();
    receipt->traceReceipt(log.get());
    const std::string all = log->joined();
    EXPECT_NE(std::string::npos, all.find("-----Origin Image-----"));
    EXPECT_NE(std::string::npos, all.find("L=000,ОПЛАТА"));
    EXPECT_NE(std::string::npos, all.find("L=002,ОДОБРЕНО"));
    // Trace lines count from 000, and the line feed that ends the text must not produce an empty
    // fourth line.
    EXPECT_EQ(std::string::npos, all.find("L=003"));
    EXPECT_EQ(std::string::npos, all.find("-----Ingenico Image-----"));

    // Append mode adds the new text to both.
    receipt->setPpImage("ЕЩЕ\n", true);
    EXPECT_EQ(text + "ЕЩЕ\n", pp());
    EXPECT_EQ(text + "ЕЩЕ\n", image());

    receipt->clearReceipt(log.get());
    EXPECT_EQ("", pp());
    EXPECT_EQ("", image());
}

TEST_F(NlkReceipt, LinesGoToThePinPadTextOnly) {
    receipt->setRecImage(nullptr, "IMAGE\n", false);
    // The flag true starts the pin pad text afresh and false adds to it. The return value is the
    // whole text so far, not just the new line.
    EXPECT_EQ("===================\n", receipt->appendRecImageLine("===================", true));
    EXPECT_EQ("===================\nref\n", receipt->appendRecImageLine("ref", false));
    EXPECT_EQ("IMAGE\n", image());
    log->clear();
    receipt->setRecImage(nullptr, "", false);
    receipt->traceReceipt(log.get());
    EXPECT_TRUE(log->contains("-----Ingenico Image-----"));
    EXPECT_TRUE(log->contains("L=001,ref"));
    receipt->setAddLineFeed(false);
    // With the line feed switched off, "x" comes back bare, and the flag true has dropped the two
    // lines before it.
    EXPECT_EQ("x", receipt->appendRecImageLine("x", true));
}

TEST_F(NlkReceipt, OriginalOrLibraryImage) {
    receipt->setRecImage(nullptr, "OLD\n", false);
    receipt->setParam(F_ISORIG, "1");
    ASSERT_TRUE(receipt->createRecImgDll(log.get()));
    EXPECT_EQ("", image());  // the pin pad's text, even empty
    receipt->appendRecImageLine("PIN PAD", true);
    ASSERT_TRUE(receipt->createRecImgDll(log.get()));
    EXPECT_EQ("PIN PAD\n", image());

    // "0": the library's standard image, as the receipt base builds it.
    GRefPtr<AReceipt> plain(new AReceipt());
    // Both receipts get the same parameters, so the base class output serves as the expected value
    // and no receipt layout is spelled out here.
    for (AReceipt* r : {static_cast<AReceipt*>(receipt.get()), plain.get()}) {
        r->setParam(F_ISORIG, "0");
        r->setParam(F_WIDTH, "32");
        r->setParam(F_AMOUNT, "10150");
        r->setParam(F_REQID, "3");
        r->setParam(F_OPER, "ВОЗВРАТ");
        r->setResultCode(0, "");
        // Emptied so that the comparison sees only what createRecImgDll() builds, not the "PIN
        // PAD" text left from above.
        r->setRecImage(nullptr, "", false);
    }
    ASSERT_TRUE(receipt->createRecImgDll(log.get()));
    plain->createRecImgDll(log.get());
    // Without this check two empty images would compare equal and the test would pass with nothing
    // built.
    EXPECT_FALSE(image().empty());
    EXPECT_EQ(std::string(plain->getRecImage()), image());
}

TEST_F(NlkReceipt, CancelledAndOfflineLookAtThePinPadText) {
    // Both phrases stand in the image alone, so a check that read the wrong text would answer true
    // here.
    receipt->setRecImage(nullptr, "ОПЕРАЦИЯ ОТМЕНЕНА\nОДОБРЕНО ОФФЛАЙН\n", false);
    EXPECT_FALSE(receipt->isCancelledImage());
    EXPECT_FALSE(receipt->isOfflineImage());
    receipt->appendRecImageLine("ОПЕРАЦИЯ ОТМЕНЕНА", true);
    EXPECT_TRUE(receipt->isCancelledImage());
    receipt->appendRecImageLine("ОДОБРЕНО ОФФЛАЙН", true);
    receipt->setParam(F_ENCODERECIMG, "oem");
    EXPECT_TRUE(receipt->isOfflineImage());
}

// The line goes in directly below the date line, for the CIRRUS/MAESTRO and ЗОЛОТАЯ КОРОНА cards.
// A PIN line already printed, an AID line, request 3, another card or a date without a line feed
// after it each leave the image as it was.
TEST_F(NlkReceipt, PinEntryLine) {
    const std::string base = "ОПЛАТА\nКарта: CIRRUS/MAESTRO\nДата: 15.12.26 10:00\nСУММА: 1.00\n";
    const std::string withPin = "ОПЛАТА\nКарта: CIRRUS/MAESTRO\nДата: 15.12.26 10:00\nВВЕДЕН ПИН\nСУММА: 1.00\n";
    struct Case {
        const char* name;
        std::string img;
        const char* reqId;
        std::string expected;
    };
    const std::string crown = "Карта: ЗОЛОТАЯ КОРОНА\nДата: x\n";
    for (const Case& c : {
             Case{"maestro", base, "1", withPin},
             Case{"crown", crown, "1", "Карта: ЗОЛОТАЯ КОРОНА\nДата: x\nВВЕДЕН ПИН\n"},
             Case{"latin PIN printed", base + "ВВЕДЕН PIN\n", "1", base + "ВВЕДЕН PIN\n"},
             Case{"AID line", base + "AID: A0000000043060\n", "1", base + "AID: A0000000043060\n"},
             Case{"refund", base, "3", base},
             Case{"no line feed after the date", "Карта: CIRRUS/MAESTRO\nДата: x", "1",
                  "Карта: CIRRUS/MAESTRO\nДата: x"},
             Case{"other card", "Карта: VISA\nДата: x\n", "1", "Карта: VISA\nДата: x\n"},
         }) {
        SCOPED_TRACE(c.name);
        // With "img_img" the line is inserted; with "img", tried after the loop, the same image
        // stays unchanged.
        receipt->setParam(F_ISPINENTRYFROMIMG, "img_img");
        receipt->setParam(F_REQID, c.reqId);
        receipt->setRecImage(nullptr, c.img.c_str(), false);
        receipt->insertPinEntryToRecImage(log.get());
        EXPECT_EQ(c.expected, image());
    }
    receipt->setParam(F_ISPINENTRYFROMIMG, "img");
    receipt->setParam(F_REQID, "1");
    receipt->setRecImage(nullptr, base.c_str(), false);
    // True does not mean that a line was inserted: the image is still the base text. The empty
    // image below is what gives false.
    EXPECT_TRUE(receipt->insertPinEntryToRecImage(log.get()));
    EXPECT_EQ(base, image());
    receipt->setRecImage(nullptr, "", false);
    EXPECT_FALSE(receipt->insertPinEntryToRecImage(log.get()));
}

TEST_F(NlkReceipt, CardLabels) {
    // An entry holds an application id, a card name and a label, split by commas. Either the id or
    // the name is enough for a match.
    rt.setProperty("vantor.card.id.0", "A0000000031010, VISA ,Виза");
    rt.setProperty("vantor.card.id.4", "A0000000041010,MC,МастерКард");
    rt.setProperty("vantor.card.id.7", "B000,MAESTRO,Маэстро");
    makeOptions();
    struct Case {
        const char* name;
        const char* appId;
        const char* isName;
        const char* label;
    };
    // In "last match wins" the id matches entry 0 and the name matches entry 7, so Маэстро
    // replaces Виза. An empty name also counts as a match and wipes both labels.
    for (const Case& c : {
             Case{"by application id", "A0000000031010", "XX", "Виза"},
             Case{"by card name", "F000", "MC", "МастерКард"},
             Case{"last match wins", "A0000000031010", "MAESTRO", "Маэстро"},
             Case{"empty name meets the default entries", "F000", "", ""},
         }) {
        SCOPED_TRACE(c.name);
        receipt->setParam(F_APPID, c.appId);
        receipt->setParam(F_ISNAME, c.isName);
        receipt->setParam(F_APPLAB, "before");
        // The labels are replaced as a side effect of this call, so it must run before the two
        // parameters are read back.
        const std::string params = receipt->getReceiptParams(log.get());
        EXPECT_EQ(c.label, receipt->getParam(F_ISNAME));
        EXPECT_EQ(c.label, receipt->getParam(F_APPLAB));
        EXPECT_FALSE(params.empty());
    }
    // Without a match nothing changes.
    receipt->setParam(F_APPID, "F000");
    receipt->setParam(F_ISNAME, "AMEX");
    receipt->setParam(F_APPLAB, "keep");
    receipt->getReceiptParams(log.get());
    EXPECT_EQ("AMEX", receipt->getParam(F_ISNAME));
    EXPECT_EQ("keep", receipt->getParam(F_APPLAB));
}

TEST_F(NlkReceipt, WithoutOptionsTheLabelsAreSkipped) {
    GRefPtr<PrNlkReceipt> alone(new PrNlkReceipt(nullptr));
    // With options present an empty name would clear F_APPLAB, as in CardLabels; here "keep" has
    // to survive.
    alone->setParam(F_ISNAME, "");
    alone->setParam(F_APPLAB, "keep");
    EXPECT_FALSE(alone->getReceiptParams(nullptr).empty());
    EXPECT_EQ("keep", alone->getParam(F_APPLAB));
}

TEST_F(NlkReceipt, FeeLineUnderTheAmount) {
    receipt->setParam(F_WIDTH, "32");
    receipt->setParam(F_TITLEFEE, "КОМИССИЯ:");
    // The fee is given in hundredths: "150" is printed as 1.50.
    receipt->setParam(F_TRANSACTIONFEE, "150");
    receipt->setParam(F_REQID, "1");
    receipt->setRecImage(nullptr, "ОПЛАТА\nСУММА: 101.50 РУБ\nИТОГО\n", false);
    ASSERT_TRUE(receipt->insertFeeToRecImage());
    const std::string img = image();
    const size_t a = img.find("СУММА: 101.50 РУБ\n");
    ASSERT_NE(std::string::npos, a);
    const size_t start = a + std::string("СУММА: 101.50 РУБ\n").size();
    const size_t end = img.find('\n', start);
    const std::string line = img.substr(start, end - start);
    // The size is in bytes, with one byte for each Cyrillic letter: 9 for the title, 8 for "1.50
    // РУБ" and 20 between them. The line is thus five longer than F_WIDTH.
    EXPECT_EQ(37u, line.size()) << line;
    EXPECT_EQ(0u, line.find("КОМИССИЯ:"));
    EXPECT_EQ(line.size() - 8, line.rfind("1.50 РУБ"));
    EXPECT_EQ("ИТОГО\n", img.substr(end + 1));
    // setRecImage() filled only the image, so the insertion itself must have copied the finished
    // text to the pin pad's text.
    EXPECT_EQ(img, pp());
    // Once present it is not added again.
    ASSERT_TRUE(receipt->insertFeeToRecImage());
    EXPECT_EQ(img, image());

    receipt->setRecImage(nullptr, "БЕЗ СУММЫ\n", false);
    // An image without an amount line is left alone and still gives true; request 4 and an empty
    // image give false.
    EXPECT_TRUE(receipt->insertFeeToRecImage());
    EXPECT_EQ("БЕЗ СУММЫ\n", image());
    receipt->setParam(F_REQID, "4");
    receipt->setRecImage(nullptr, "СУММА: 1\n", false);
    EXPECT_FALSE(receipt->insertFeeToRecImage());
    receipt->setParam(F_REQID, "1");
    receipt->setRecImage(nullptr, "", false);
    EXPECT_FALSE(receipt->insertFeeToRecImage());
}

TEST_F(NlkReceipt, SettlementReportLeavesOutTheFullReport) {
    std::string last;
    bool first = true;
    // "ПОЛНЫЙ ОТЧЕТ" starts a skipped part that takes in the heading itself and "b". "Общий итог:"
    // ends it and is kept, as is "c" after it.
    for (const char* line : {"СВЕРКА ИТОГОВ", "a", "ПОЛНЫЙ ОТЧЕТ", "b", "Общий итог:", "c"}) {
        last = receipt->appendSettlRepLine(line, first);
        first = false;
    }
    EXPECT_EQ("СВЕРКА ИТОГОВ\na\nОбщий итог:\nc\n", last);
    EXPECT_EQ(PrNlkReceipt::REP_STATE_TOTAL, receipt->getReportState());
    EXPECT_EQ("", image());
}

TEST_F(NlkReceipt, ReportImageAndSmallOperations) {
    receipt->setRecImage(nullptr, "R1\nR2\n", false);
    log->clear();
    EXPECT_EQ("R1\nR2\n", receipt->createReportSettl(log.get()));
    EXPECT_EQ("R1\nR2\n", image());
    EXPECT_TRUE(log->contains("PrNlkReceipt::createReportSettl"));
    EXPECT_TRUE(log->contains("R2"));
    EXPECT_TRUE(receipt->createSettlImage(log.get()));
    EXPECT_TRUE(receipt->adjustParams(log.get()));
    EXPECT_EQ(0, receipt->reservedHook(5));

    EXPECT_EQ(996, receipt->getLastRetCode());
    receipt->pushRetCode(0);
    EXPECT_EQ(0, receipt->getLastRetCode());
    receipt->pushRetCode(-1);
    // A last code of -1 reads as 996, the same answer as before the first push.
    EXPECT_EQ(996, receipt->getLastRetCode());
    // Success is not just 0: these other codes count as well.
    for (int c : {0, 3, 20, 959})
        EXPECT_TRUE(PrNlkReceipt::isCodeSuccessful(c));
    EXPECT_FALSE(PrNlkReceipt::isCodeSuccessful(1));

    EXPECT_EQ(receipt.get(), dynamic_cast<PrNlkReceipt*>(receipt->getInterface("PrNlkReceipt")));
    EXPECT_NE(nullptr, receipt->getInterface("AReceipt"));
    GRefPtr<AReceipt> plain(new AReceipt());
    EXPECT_EQ(nullptr, plain->getInterface("PrNlkReceipt"));
    EXPECT_EQ(sess->getLoggerPtr(), receipt->getSessLogger());
}

// Counts the settlement-image step, whose nlk form changes nothing.
class SettlStepReceipt : public PrNlkReceipt {
public:
    using PrNlkReceipt::PrNlkReceipt;
    bool createSettlImage(ILogger* logger) override {
        // Counts first, then hands on to the real step, so the receipt behaves as it would without
        // the counter.
        ++settlSteps;
        return PrNlkReceipt::createSettlImage(logger);
    }
    int settlSteps = 0;
};

TEST_F(NlkReceipt, SettlementRequestRunsTheSettlementStep) {
    GRefPtr<SettlStepReceipt> r(new SettlStepReceipt(sess->getLoggerPtr(), sess.get()));
    // "4" and "04" must both be taken as the settlement request; "1" is the control that must not
    // run the step.
    for (const char* reqId : {"1", "4", "04"}) {
        SCOPED_TRACE(reqId);
        // One receipt serves all three requests, so the count starts again for each.
        r->settlSteps = 0;
        r->setParam(F_ISORIG, "1");
        r->setParam(F_REQID, reqId);
        r->appendRecImageLine("СВЕРКА ИТОГОВ", true);
        EXPECT_TRUE(r->createRecImgDll(log.get()));
        // The image is still the pin pad's text after the settlement step has run, since F_ISORIG
        // is "1".
        EXPECT_EQ("СВЕРКА ИТОГОВ\n", std::string(r->getRecImage()));
        EXPECT_EQ(std::string(reqId) == "1" ? 0 : 1, r->settlSteps);
    }
}

} // namespace
} // namespace nlktest
