// The Ingenico receipt: the pin pad's image, the standard image at a
// settlement, the PIN-entry line and the recorded result codes.
#include <gtest/gtest.h>

#include <string>

#include "framework/config/AProperties.h"
#include "prot/impl/pinpad/ingenico/ProtIngReceipt.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/PropertiesKept.h"

using basalt::base::GRefPtr;
using prot::impl::pinpad::ingenico::ProtIngReceipt;
using namespace prot::base;

namespace {

// The tests share one receipt set up for a 37-character image, result code 950 and PIN-entry mode
// "img_img". They print lines into it, have the image built and compare the text, so a case that
// needs another mode must set it first.
class IngReceipt : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The property has to be set before the capture logger is made. This local pointer hides
        // the member of the same name, which already exists at this point because it is built with
        // the fixture.
        if (auto* props = basalt::utils::prop::getGlobalProperties())
            props->setProperty("log.type", "null");
        log = pvtest::makeCaptureLogger();
        rec = GRefPtr<ProtIngReceipt>(new ProtIngReceipt(log.get()));
        rec->setResultCode(950, nullptr);
        rec->setParam(F_WIDTH, "37");
        rec->setParam(F_ISPINENTRYFROMIMG, "img_img");
    }
    // The pin pad prints a purchase slip, one PRINT per line.
    void printSlip(const char* card, bool withAid = false)
    {
        // The true flag starts the image afresh: the loops below print slip after slip into one
        // receipt and expect to read back the latest alone.
        rec->appendRecImageLine("ОПЛАТА", true);
        rec->appendRecImageLine(card, false);
        rec->appendRecImageLine("Дата: 15.12.26 Время: 09:30", false);
        if (withAid)
            rec->appendRecImageLine("AID: A0000000043060", false);
        rec->appendRecImageLine("Сумма: 100.50 RUB", false);
    }
    static std::string slipWithPin(const char* card)
    {
        // Must stay in step with printSlip: the same lines, each closed by a line break, with the
        // PIN-entry line placed right after the date line.
        return std::string("ОПЛАТА\n") + card + "\nДата: 15.12.26 Время: 09:30\nВВЕДЕН ПИН\nСумма: 100.50 RUB\n";
    }
    std::string image() { return rec->getRecImage(); }
    // "log.type" goes back to what it was when the test ends.
    pvtest::PropertiesKept props;
    // Members are destroyed in reverse order, so the receipt goes first, then this reference to
    // its logger, and the property is restored last.
    GRefPtr<pvtest::CaptureLogger> log;
    GRefPtr<ProtIngReceipt> rec;
};

TEST_F(IngReceipt, OriginalImageIsHandedOutAsPrinted)
{
    rec->setParam(F_ISORIG, "1");
    rec->setParam(F_REQID, "4");
    rec->appendRecImageLine("СВЕРКА ИТОГОВ", true);
    rec->appendRecImageLine("ИТОГО: 0", false);
    EXPECT_TRUE(rec->createRecImgDll(log.get()));
    EXPECT_EQ(image(), "СВЕРКА ИТОГОВ\nИТОГО: 0\n");
    EXPECT_TRUE(log->contains("L=001,ИТОГО: 0"));  // the printed lines are traced
}

TEST_F(IngReceipt, StandardImageOrNoneByResultCode)
{
    rec->setParam(F_ISORIG, "0");
    rec->setParam(F_REQID, "4");
    rec->setParam(F_TID, "12345678");
    // This text is a marker: a built standard image must replace it, so it may not be found
    // afterwards.
    rec->appendRecImageLine("printed", true);
    rec->setResultCode(0, nullptr);
    EXPECT_TRUE(rec->createRecImgDll(nullptr));
    EXPECT_EQ(image().find("printed"), std::string::npos);
    // The line fills the width of 37 set in SetUp: 4 characters for "TID:", 25 blanks and 8 for
    // the id.
    EXPECT_NE(image().find("TID:" + std::string(25, ' ') + "12345678\n"), std::string::npos);
    EXPECT_NE(image().find("СПАСИБО"), std::string::npos);

    rec->appendRecImageLine("printed", true);
    // Code 51 is not a success, so the image comes out empty although the call itself still
    // returns true.
    rec->setResultCode(51, nullptr);
    EXPECT_TRUE(rec->createRecImgDll(nullptr));
    EXPECT_EQ(image(), "");
}

TEST_F(IngReceipt, PinEntryLineForTheTwoCardKinds)
{
    rec->setParam(F_ISORIG, "1");
    rec->setParam(F_REQID, "1");
    for (const char* card : {"Карта: CIRRUS/MAESTRO", "Карта: ЗОЛОТАЯ КОРОНА"}) {
        printSlip(card);
        EXPECT_TRUE(rec->createRecImgDll(nullptr));
        EXPECT_EQ(image(), slipWithPin(card)) << card;
    }
}

TEST_F(IngReceipt, PinEntryLineLeftOut)
{
    rec->setParam(F_ISORIG, "1");
    struct Case {
        const char* what;
        const char* oper;
        const char* mode;
        const char* card;
        bool aid;
        // The result expected from calling insertPinEntryToRecImage directly. It can be true while
        // the image stays as it was, so true does not mean that a line was added.
        bool eligible;
    } cases[] = {
        {"with AID", "1", "img_img", "Карта: CIRRUS/MAESTRO", true, false},
        {"refund", "3", "img_img", "Карта: CIRRUS/MAESTRO", false, false},
        {"img_off", "1", "img_off", "Карта: CIRRUS/MAESTRO", false, true},
        {"tag_img", "1", "tag_img", "Карта: CIRRUS/MAESTRO", false, true},
        {"other card", "1", "img_img", "Карта: VISA", false, true},
        {"lower case", "1", "img_img", "карта: cirrus/maestro", false, true},
    };
    for (const Case& c : cases) {
        rec->setParam(F_REQID, c.oper);
        rec->setParam(F_ISPINENTRYFROMIMG, c.mode);
        printSlip(c.card, c.aid);
        // Taken after printing and before building, so both comparisons below show that neither
        // call touched the slip.
        const std::string before = image();
        EXPECT_TRUE(rec->createRecImgDll(nullptr));
        EXPECT_EQ(image(), before) << c.what;
        EXPECT_EQ(rec->insertPinEntryToRecImage(nullptr), c.eligible) << c.what;
        EXPECT_EQ(image(), before) << c.what;
    }

    // Already printed, or no "Дата:" line: nothing added.
    rec->setParam(F_REQID, "1");
    rec->setParam(F_ISPINENTRYFROMIMG, "img_img");
    // The slip carries the mark with "PIN" in Latin letters, while the inserted line uses Cyrillic
    // ones; this spelling counts as already printed too.
    rec->setRecImage(nullptr, "Карта: CIRRUS/MAESTRO\nДата: 1\nВВЕДЕН PIN\n", false);
    EXPECT_TRUE(rec->insertPinEntryToRecImage(nullptr));
    EXPECT_EQ(image(), "Карта: CIRRUS/MAESTRO\nДата: 1\nВВЕДЕН PIN\n");
    // Here the date text is present but has no line break after it, and nothing is inserted.
    rec->setRecImage(nullptr, "Карта: CIRRUS/MAESTRO\nДата: 1", false);
    EXPECT_TRUE(rec->insertPinEntryToRecImage(nullptr));
    EXPECT_EQ(image(), "Карта: CIRRUS/MAESTRO\nДата: 1");
    rec->setRecImage(nullptr, "", false);
    EXPECT_FALSE(rec->insertPinEntryToRecImage(nullptr));
}

TEST_F(IngReceipt, LastResultCode)
{
    // 996 is the answer while no code has been pushed.
    EXPECT_EQ(rec->getLastRetCode(), 996);
    rec->pushRetCode(0);
    rec->pushRetCode(51);
    EXPECT_EQ(rec->getLastRetCode(), 51);
    // With 0 and 51 already pushed, these eight make ten codes, and the tenth can still be read
    // back.
    for (int i = 2; i < 10; ++i)
        rec->pushRetCode(i);
    EXPECT_EQ(rec->getLastRetCode(), 9);
    // The eleventh push raises the count to 11, but the last code then reads as 996, not 20.
    rec->pushRetCode(20);
    EXPECT_EQ(rec->getRetCodeCount(), 11);
    EXPECT_EQ(rec->getLastRetCode(), 996);
    // Clearing drops the pushed codes but keeps the result code and the width that SetUp gave.
    rec->clearReceipt(nullptr);
    EXPECT_EQ(rec->getLastRetCode(), 996);
    EXPECT_EQ(rec->getParam(F_RESCODTBX), "950");
    EXPECT_EQ(rec->getParam(F_WIDTH), "37");

    for (int code : {0, 3, 20, 959})
        EXPECT_TRUE(ProtIngReceipt::isCodeSuccessful(code)) << code;
    for (int code : {1, 5, 950, 996, -1})
        EXPECT_FALSE(ProtIngReceipt::isCodeSuccessful(code)) << code;
}

TEST_F(IngReceipt, CancelledAndOfflineImages)
{
    EXPECT_FALSE(rec->isCancelledImage());
    EXPECT_FALSE(rec->isOfflineImage());
    rec->appendRecImageLine("ОПЕРАЦИЯ ОТМЕНЕНА", true);
    EXPECT_TRUE(rec->isCancelledImage());
    EXPECT_FALSE(rec->isOfflineImage());
    rec->appendRecImageLine("ОДОБРЕНО ОФФЛАЙН", true);
    // The encoding changes after the line was stored, and the phrase has to be recognised under
    // both settings.
    rec->setParam(F_ENCODERECIMG, "oem");
    EXPECT_TRUE(rec->isOfflineImage());
    rec->setParam(F_ENCODERECIMG, "ansi");
    EXPECT_TRUE(rec->isOfflineImage());
}

TEST_F(IngReceipt, FamilyHooksAndInterfaces)
{
    EXPECT_TRUE(rec->adjustParams(nullptr));
    EXPECT_TRUE(rec->createSettlImage(nullptr));
    EXPECT_EQ(rec->reservedHook(5), 0);
    EXPECT_STREQ(rec->getClassName(), "ProtIngReceipt");
    // The cast makes both sides the same base pointer type, so that addresses can be compared.
    EXPECT_EQ(rec->getInterface("ProtIngReceipt"), static_cast<basalt::base::IGUnk*>(rec.get()));
    EXPECT_NE(rec->getInterface("AReceipt"), nullptr);
    EXPECT_EQ(rec->getInterface("EcrReceiptMem"), nullptr);
    EXPECT_EQ(rec->getSessLogger(), log.get());
}

} // namespace
