// The Orvena receipt: the nlk receipt under its own name, the receipt text
// passing parseOrvenaReceipt, the session's logger.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/nlkbase/PrNlkReceipt.h"
#include "prot/impl/pinpad/orvena/PrOrvenaReceipt.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

namespace {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::pinpad::nlkbase::PrNlkReceipt;
using prot::impl::pinpad::orvena::PrOrvenaReceipt;
using namespace prot::base;

class OrvenaReceipt : public ::testing::Test {
protected:
    // The logger is captured before the session is made, and the receipt is made after the session
    // because it takes a pointer to it.
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        sess = new pvtest::SessDouble(&rt);
        receipt = new PrOrvenaReceipt(sess.get());
        sess->setSessReceipt(receipt.get());
        receipt->clearReceipt(nullptr);
    }
    // The session lets go of the receipt, which was built with a pointer to that session.
    void TearDown() override { sess->setSessReceipt(nullptr); }
    // The options are read from the runtime's properties at this moment, so a test sets its
    // properties first and calls this afterwards.
    void makeOptions() {
        GRefPtr<ProtOptions> opts(new ProtOptions());
        opts->initInstance(rt.getRtProperties());
        sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
    }
    // A snapshot of the fields 1 to F_MAX - 1, taken before and after a step to show that it
    // changed none of them.
    std::vector<std::string> params() {
        std::vector<std::string> all;
        for (int i = 1; i < F_MAX; ++i)
            all.push_back(receipt->getParam(i));
        return all;
    }

    GRefPtr<pvtest::CaptureLogger> log;
    // Declared before the session, which is built with its address: the members go in reverse
    // order, so the session's reference is dropped first.
    pvtest::SessRuntimeDouble rt;
    GRefPtr<pvtest::SessDouble> sess;
    GRefPtr<PrOrvenaReceipt> receipt;
};

TEST_F(OrvenaReceipt, NameInterfaceAndLogger) {
    EXPECT_STREQ("PrOrvenaReceipt", receipt->getClassName());
    // The interface is handed out as an IGUnk pointer, so the receipt is cast to the same base
    // before the addresses are compared.
    EXPECT_EQ(static_cast<basalt::base::IGUnk*>(receipt.get()), receipt->getInterface("PrOrvenaReceipt"));
    // The nlk driver binds no Orvena receipt.
    EXPECT_EQ(nullptr, receipt->getInterface("PrNlkReceipt"));
    ASSERT_NE(nullptr, sess->getLoggerPtr());
    EXPECT_EQ(static_cast<basalt::logger::ILogger*>(sess->getLoggerPtr()), receipt->getSessLogger());

    // The second form takes the session first and the logger second.
    GRefPtr<pvtest::CaptureLogger> other = pvtest::makeCaptureLogger("other.log");
    GRefPtr<PrOrvenaReceipt> given(new PrOrvenaReceipt(sess.get(), other.get()));
    // The logger given to the constructor wins over the session's own.
    EXPECT_EQ(static_cast<basalt::logger::ILogger*>(other.get()), given->getSessLogger());
    EXPECT_EQ(sess.get(), given->getSess());
    GRefPtr<PrOrvenaReceipt> alone(new PrOrvenaReceipt(nullptr));
    EXPECT_EQ(nullptr, alone->getSessLogger());
    alone->setPpImage("x\r\n", false);  // no session, no logger: no fault
    EXPECT_EQ("x\r\n", std::string(alone->getRecImage()));
}

TEST_F(OrvenaReceipt, ReceiptTextPassesTheParserAndBecomesTheImage) {
    receipt->setParam(F_AMOUNT, "100");
    receipt->setParam(F_ISNAME, "VISA");
    const std::vector<std::string> before = params();
    // Cleared so that the count below sees only the lines of the one setPpImage call.
    log->clear();

    receipt->setPpImage("L1\r\nL2\r\n", false);
    EXPECT_EQ("L1\r\nL2\r\n", receipt->getPpImage());
    EXPECT_EQ("L1\r\nL2\r\n", std::string(receipt->getRecImage()));
    // The parser reads the text without taking any field from it: amount and card name stand as
    // they were set.
    EXPECT_EQ(before, params());
    int scopeLines = 0;
    // The comparison adds 1 for each log text that holds the name, however often it occurs in that
    // text.
    for (const std::string& t : log->texts())
        scopeLines += t.find("PrOrvenaReceipt::parseOrvenaReceipt") != std::string::npos;
    EXPECT_EQ(2, scopeLines) << log->joined();  // its entry and its exit

    // Append mode appends the new text to both.
    receipt->setPpImage("L3\r\n", true);
    EXPECT_EQ("L1\r\nL2\r\nL3\r\n", receipt->getPpImage());
    EXPECT_EQ("L1\r\nL2\r\nL3\r\n", std::string(receipt->getRecImage()));
    // Called directly, the parser answers false even for a text that says the payment was
    // approved.
    EXPECT_FALSE(receipt->parseOrvenaReceipt("ОДОБРЕНО\r\n"));
}

TEST_F(OrvenaReceipt, SharedBehaviourUnderItsOwnName) {
    rt.setProperty("vantor.card.id.2", "A0000000031010,VISA,Виза");
    // Has to follow setProperty, or the card row would be missing from the options.
    makeOptions();
    receipt->setParam(F_APPID, "F000");
    receipt->setParam(F_ISNAME, "VISA");
    // The id F000 differs from the row's A0000000031010, while VISA equals its second column. Both
    // name fields end with the third column.
    receipt->getReceiptParams(log.get());
    EXPECT_EQ("Виза", receipt->getParam(F_ISNAME));
    EXPECT_EQ("Виза", receipt->getParam(F_APPLAB));

    log->clear();
    receipt->setParam(F_REQID, "1");
    receipt->setParam(F_ISPINENTRYFROMIMG, "img_img");
    receipt->setRecImage(nullptr, "Карта: CIRRUS/MAESTRO\nДата: 15.12.26\nСУММА: 1.00\n", false);
    // The new line goes in after the date line and before the amount line; the other lines keep
    // their order.
    EXPECT_TRUE(receipt->insertPinEntryToRecImage(log.get()));
    EXPECT_EQ("Карта: CIRRUS/MAESTRO\nДата: 15.12.26\nВВЕДЕН ПИН\nСУММА: 1.00\n", std::string(receipt->getRecImage()));
    receipt->createReportSettl(log.get());
    EXPECT_TRUE(log->contains("PrOrvenaReceipt::createReportSettl"));
    // The inherited code logs under the object's own class name, so no line may carry the base's.
    EXPECT_FALSE(log->contains("PrNlkReceipt::"));

    // Clearing empties the pin-pad text and keeps the settings.
    receipt->appendRecImageLine("===================", true);
    receipt->clearReceipt(log.get());
    EXPECT_EQ("", receipt->getPpImage());
    EXPECT_EQ("img_img", receipt->getParam(F_ISPINENTRYFROMIMG));
}

} // namespace
