// The Castles session: error mapping and time limit, request intake, status
// events, the three Castles result commands, and one purchase through the
// session steps with the scripted driver in the Castles slot.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "payvantor/sess/CmdSessCastles.h"
#include "payvantor/sess/EmvSessCastles.h"
#include "payvantor/sess/tests/ing_fixture.h"
#include "prot/base/AProtObj.h"
#include "prot/base/EvProtIngStatus.h"
#include "prot/base/PrDataTrack1.h"
#include "prot/base/PrDataTrack2.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/pinpad/castles/EvProtNlkStatus.h"
#include "prot/impl/pinpad/castles/KPrDezoReceipt.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/impl/pinpad/unipos/EvProtUniStatus.h"
#include "testing/pinpad_script/PinpadScriptDriver.h"
#include "testing/pinpad_script/PinpadScriptSim.h"

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using namespace prot::base;
using prot::impl::pinpad::castles::KPrDezoReceipt;
using vantor::impl::emv::sess::EmvSessCastles;

namespace {

// Adds helpers that play a request without a driver: accept the line, fill the receipt as a driver
// would, then let setAuthResult do the work. The purchase and settlement helpers assert success
// themselves, so a failure shows at the step that caused it.
class CastlesSess : public pvtest::SessFixtureT<EmvSessCastles> {
protected:
    void setRtCode(int code) { rt.setRtResultText(pvtest::SessRuntimeDouble::formatLine(code, nullptr).c_str()); }
    ProtOptions* opts() { return s->getProtOptions(); }
    bool transExists() const { return pvtest::exists(dir.at("trans.dat")); }
    // A missing report reads as an empty string, so a test can ask before any settlement has run.
    std::string repSettl() const { return pvtest::exists(dir.at("repsettl.dat")) ? pvtest::getFile(dir.at("repsettl.dat")) : ""; }
    // One approved purchase stored in "trans.dat" (the receipt cleared
    // first, as the request export does for each request).
    void storePurchase(const char* receiptNo, const char* amount) {
        // The line is operation, amount and receipt number, for example "1 10000 25".
        accept(1, std::string("1 ") + amount + " " + receiptNo);
        receipt()->clearReceipt(nullptr);
        receipt()->setResultCode(0, nullptr);
        receipt()->setParam(F_AMOUNT, amount);
        // The stored record is later looked up by this number, so it has to match the one in the
        // request line.
        receipt()->setParam(F_ECRRNMB, receiptNo);
        receipt()->setParam(F_REQID, "1");
        // The runtime starts at 950, so any other code seen afterwards was put there by
        // setAuthResult.
        setRtCode(950);
        ASSERT_TRUE(s->setAuthResult());
    }
    // A settlement whose server answered the code.
    void settleOnce(const char* receiptNo, int code = 0) {
        accept(1, std::string("4 0 ") + receiptNo);
        // The timer must run from this request: a settlement whose time limit has passed writes
        // neither report nor amount.
        s->startSessTimer(100000);
        receipt()->clearReceipt(nullptr);
        // Decides what becomes of the records: 0 empties the journal, while the failure codes the
        // tests use leave it as it was.
        receipt()->setResultCode(code, nullptr);
        receipt()->setParam(F_REQID, "4");
        setRtCode(950);
        ASSERT_TRUE(s->setAuthResult());
    }
};

// Posts with false, so an event waits in the queue until the test calls update on the session.
// That way the test drives the session's own reading of the queue.
class OneEventSubject : public AProtObj {
public:
    OneEventSubject() : AProtObj(320) {}
    bool execProtocol() override { return true; }
    void queue(basalt::signals::GSubjEvent* ev) { postEvent(GRefPtr<basalt::signals::GSubjEvent>(ev), false); }
};

TEST_F(CastlesSess, ErrorGroupsInterfaceAndReceipt) {
    struct Case {
        int nErr, nErrExt, code;
    };
    // Group 901 alone reports its second number. The last row shows that even a second number
    // which is a result code itself, 985, becomes 981 in another group.
    const Case cases[] = {{905, 5, 981}, {905, 30, 981}, {901, 116, 116}, {903, 6, 981}, {906, 1, 981}, {902, 985, 981}};
    for (const Case& c : cases)
        EXPECT_EQ(s->sessErrHandler(c.nErr, c.nErrExt, nullptr), c.code) << c.nErr << "," << c.nErrExt;

    EXPECT_STREQ(s->getClassName(), "EmvSessCastles");
    EXPECT_EQ(s->getInterface("EmvSessCastles"), static_cast<basalt::signals::IGSubject*>(s.get()));
    // The session is built on EmvSessIng but does not answer to its name, so code that asks for an
    // Ingenico session by name does not get this one.
    EXPECT_EQ(s->getInterface("EmvSessIng"), nullptr);
    EXPECT_NE(s->getInterface("AVantorSess"), nullptr);
    EXPECT_EQ(s->getTmOut(prot::sess::enSessTmOutSess, 0), 500000);

    ASSERT_NE(dynamic_cast<KPrDezoReceipt*>(receipt()), nullptr);
    EXPECT_EQ(receipt()->getResultCode(), 950);
    // No width is configured in this fixture, so 37 is the default.
    EXPECT_EQ(receipt()->getParam(F_WIDTH), "37");
    EXPECT_NE(opts(), nullptr);
    EXPECT_NE(dynamic_cast<KPrDezoReceipt*>(s->createSessReceipt().get()), nullptr);
    EXPECT_TRUE(s->clearAuthResult());
}

TEST_F(CastlesSess, TimeLimitAppliesToEveryOperation) {
    // A limit of 1 ms against the sleep of 20 ms below makes both requests late.
    s->setTmOut(prot::sess::enSessTmOutSess, 1);
    // The settlement comes first in the list because it gets no exemption here: operation 4 ends
    // with 969 just as the purchase does.
    for (const char* line : {"4 0 25", "1 10000 26"}) {
        accept(1, line);
        setRtCode(950);
        // The number given here does not set the limit. The timer is started with 100000, and the
        // 1 ms from setTmOut still ends the request.
        s->startSessTimer(100000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(s->isContinue()) << line;
        EXPECT_EQ(rtLine(), "969 \"ОШИБКА ТАЙМАУТА\"") << line;
    }
    EXPECT_TRUE(log->contains("EmvSessCastles::isContinue,Error,TmOut"));

    s->setTmOut(prot::sess::enSessTmOutSess, 100000);
    accept(1, "1 10000 27");
    // The timer is started again for the new request, as the time already spent would otherwise
    // count against it.
    s->startSessTimer(100000);
    EXPECT_TRUE(s->isContinue());
}

TEST_F(CastlesSess, UnreadableLineGives985) {
    // The amount "15x0" is not a number, so the line cannot be read as a request.
    accept(1, "1 15x0 7");
    EXPECT_EQ(rt.getRtResultCode(), 985);
    // The refusal is kept as a state of its own, and isContinue answers false from it without any
    // time-out.
    EXPECT_TRUE(s->isRequestRefused());
    EXPECT_FALSE(s->isContinue());
    EXPECT_TRUE(log->contains("[ESC::acceptEvent]:Enter!"));
    EXPECT_FALSE(log->contains("EmvSessCastles::acceptEvent(),enter"));
}

TEST_F(CastlesSess, TakesCastlesStatusEventsOnly) {
    useStub();
    accept(1, "1 10000 25");
    ASSERT_TRUE(s->sessUiOpen(true, false));

    GRefPtr<OneEventSubject> subj(new OneEventSubject());
    // This class takes the status code before the image; the nlkbase class of the same name takes
    // them the other way round.
    subj->queue(new prot::impl::pinpad::castles::EvProtNlkStatus(320, "ВСТАВЬТЕ КАРТУ", 12, "IMG"));
    // The event was only queued, so this call is what makes the session read it.
    s->update(subj.get());
    EXPECT_EQ(s->getSessStateMsg(), "ВСТАВЬТЕ КАРТУ");
    EXPECT_EQ(s->getStatusCode(), 12);
    EXPECT_EQ(rt.getAsynchStateAct()->getRecImage(), "IMG");

    // The Unipos event of the same interface name and the Ingenico status
    // event change nothing.
    subj->queue(new prot::impl::pinpad::unipos::EvProtUniStatus(300, 7, "ВВЕДИТЕ ПИН", "OTHER"));
    s->update(subj.get());
    subj->queue(new EvProtIngStatus(300, "ЖДИТЕ"));
    s->update(subj.get());
    EXPECT_EQ(s->getSessStateMsg(), "ВСТАВЬТЕ КАРТУ");
    EXPECT_EQ(s->getStatusCode(), 12);
    EXPECT_EQ(rt.getAsynchStateAct()->getRecImage(), "IMG");

    const std::vector<std::string> cmds = uiCommands();
    // One command comes from opening the display and one from the Castles event. The two foreign
    // events must not send any.
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(param(cmds[1], "STATE"), "ВСТАВЬТЕ КАРТУ");
}

TEST_F(CastlesSess, ReceiptCodeIsAlwaysReported) {
    // 950 in the receipt becomes the runtime's result (the Unipos commands
    // would keep the runtime's code).
    accept(1, "1 10000 25");
    // An approval in the runtime, so that the 950 read below can only have come from the receipt.
    setRtCode(0);
    ASSERT_TRUE(s->setAuthResult());
    EXPECT_EQ(rt.getRtResultCode(), 950);

    accept(1, "1 10000 26");
    // The code is given as text here, and its leading zero is lost in the result: "051" is
    // reported as 51.
    receipt()->setResultCode("051", nullptr);
    setRtCode(950);
    ASSERT_TRUE(s->setAuthResult());
    EXPECT_EQ(rt.getRtResultCode(), 51);
    EXPECT_TRUE(log->contains("EmvSessCastles::setAuthResult(),exit,Ok!"));
    EXPECT_TRUE(log->contains(std::string(36, '-')));  // the receipt traced itself
}

TEST_F(CastlesSess, ApprovedPurchaseKeepsTheLineAndIsStored) {
    accept(1, "1 10000 25");
    receipt()->setResultCode(0, nullptr);
    receipt()->setParam(F_AMOUNT, "10000");
    // Present in the receipt but left out of the purchase's line; only the password entry below
    // reports it.
    receipt()->setParam(F_CRYPTOGRAM, "ABC");
    setRtCode(950);
    ASSERT_TRUE(s->setAuthResult());
    EXPECT_EQ(rtLine(), "0 \"OK\"");
    // Filled from the amount, as the test sets no total.
    EXPECT_EQ(receipt()->getParam(F_TOTAL), "10000");
    EXPECT_TRUE(transExists());

    // Password entry: the receipt's line and the cryptogram.
    accept(1, "43 0 26");
    setRtCode(950);
    ASSERT_TRUE(s->setAuthResult());
    EXPECT_EQ(rtLine(), "0 \"OK\" ABC");
}

TEST_F(CastlesSess, CardReadLines) {
    const char* kTrack1 = "B4111111111111111^IVANOV/IVAN^25121011000000000000";
    // The first two columns are the track options, followed by the track 2 text, whether track 1
    // is present, and the expected result line.
    struct Row {
        const char* rt1;
        const char* rt2;
        const char* track2;  // null: no track 2
        bool track1;
        const char* line;
    };
    // With the first option at 2 the line holds a card number, from track 2 if it has one
    // (4111...) and otherwise from the receipt (4000...). At 1 it holds the tracks themselves,
    // with an empty second part when track 1 is absent. At 0 both parts are empty. The configured
    // chip name appears where the second option is 1 and the track carries service code 201, and a
    // row without track 2 ends with 974.
    const Row rows[] = {
        {"2", "1", "4111111111111111=25122011000000000000", true, "0 \"4111111111111111\" \"\""},
        {"2", "0", "=25121011000000000000", false, "0 \"4000005555444433\" \"\""},
        {"1", "1", "4111111111111111=25122011000000000000", true, "0 \"CHIPCARD\" \"\""},
        {"1", "0", "4111111111111111=25121011000000000000", true,
         "0 \"4111111111111111=25121011000000000000\" \"B4111111111111111^IVANOV/IVAN^25121011000000000000\""},
        {"1", "0", "4111111111111111=25122011000000000000", false, "0 \"4111111111111111=25122011000000000000\" \"\""},
        {"0", "1", "4111111111111111=25121011000000000000", true, "0 \"\" \"\""},
        {"1", "1", nullptr, true, "974 \"\""},
    };
    for (const Row& r : rows) {
        accept(1, "20 0 1");
        receipt()->setResultCode(0, nullptr);
        // Differs from the number in the tracks, so the line shows which source was used.
        receipt()->setParam(F_PAN, "4000005555444433");
        opts()->m_sIsReadTrack1 = r.rt1;
        opts()->m_sIsReadTrack2Chip = r.rt2;
        opts()->m_sTrack2ChipName = "CHIPCARD";
        GRefPtr<PrDataTrack2> t2;
        if (r.track2 != nullptr) {
            t2 = new PrDataTrack2();
            t2->parse(r.track2);
        }
        GRefPtr<PrDataTrack1> t1;
        if (r.track1) {
            t1 = new PrDataTrack1();
            t1->parse(kTrack1);
        }
        // Both keys are written for each row, with an empty reference where the row has no track.
        // Otherwise the last row would find the track 2 of the row before and could not give 974.
        s->putSessData("PrDataTrack2", GRefPtr<GBaseObj>(t2.get()));
        s->putSessData("PrDataTrack1", GRefPtr<GBaseObj>(t1.get()));
        setRtCode(950);
        ASSERT_TRUE(s->setAuthResult());
        EXPECT_EQ(rtLine(), r.line) << r.rt1 << "/" << r.rt2 << " " << (r.track2 ? r.track2 : "-");
    }
    // A declined card read keeps the runtime's line.
    accept(1, "20 0 2");
    receipt()->setResultCode("005", nullptr);
    ASSERT_TRUE(s->setAuthResult());
    EXPECT_EQ(rt.getRtResultCode(), 5);
}

TEST_F(CastlesSess, TwoSettlementsLeaveTwoReports) {
    rt.setProperty("vantor.rec.orig", "0");
    // The session is initialised a second time so that it takes up the changed property.
    ASSERT_TRUE(s->initInstance());
    storePurchase("25", "10000");
    settleOnce("26");
    // The helper cleared the receipt and set no amount, so the 10000 must have been added up from
    // the stored purchase.
    EXPECT_EQ(receipt()->getParam(F_AMOUNT), "10000");
    // Kept to split the file later: the second settlement appends its report, and what follows
    // this length belongs to it.
    const std::string first = repSettl();
    ASSERT_FALSE(first.empty());
    // The report once, as the receipt's settlement image holds it.
    EXPECT_EQ(first, std::string(receipt()->getRecImage()));
    // A removed journal and an empty one both count as emptied.
    EXPECT_FALSE(transExists() && !pvtest::getFile(dir.at("trans.dat")).empty());

    // Had the first settlement left its record behind, the second would add up to 15000 instead of
    // 5000.
    storePurchase("27", "5000");
    settleOnce("28");
    const std::string both = repSettl();
    // The file must be at least as long as before, since substr throws when the start lies past
    // the end.
    const std::string second = both.substr(first.size());
    EXPECT_EQ(both.substr(0, first.size()), first);
    EXPECT_FALSE(second.empty());
    // Each report holds its records once: the second's own total only.
    EXPECT_EQ(receipt()->getParam(F_AMOUNT), "5000");
    EXPECT_EQ(second, std::string(receipt()->getRecImage()));
}

// A settlement the server declines, or that ends without its answer (the
// server silent, the line closed), writes its report but keeps the records:
// the cancel of a purchase still finds its record.
TEST_F(CastlesSess, SettlementThatFailsKeepsTheRecords) {
    rt.setProperty("vantor.rec.orig", "0");
    ASSERT_TRUE(s->initInstance());
    for (int code : {955, 968, 957}) {
        SCOPED_TRACE(code);
        // Each code starts with its own two purchases only, whatever the round before left in the
        // journal.
        std::remove(dir.at("trans.dat").c_str());
        storePurchase("25", "10000");
        storePurchase("26", "5000");
        // The whole file is kept and compared after the settlement, so a changed record would show
        // as well as a missing one.
        const std::string records = pvtest::getFile(dir.at("trans.dat"));
        settleOnce("27", code);
        EXPECT_EQ(rt.getRtResultCode(), code);
        EXPECT_EQ(pvtest::getFile(dir.at("trans.dat")), records);
        EXPECT_FALSE(repSettl().empty());
        // Operation 2 is the cancel of the purchase with receipt number 25. Its record has to be
        // found by that number after the failed settlement.
        accept(1, "2 10000 25");
        EXPECT_NE(s->getStReceiptNew(F_ECRRNMB, "25").get(), nullptr);
    }
    // The approved one empties them.
    settleOnce("28");
    EXPECT_FALSE(transExists() && !pvtest::getFile(dir.at("trans.dat")).empty());
}

TEST_F(CastlesSess, SettlementPastTheTimeLimitWritesNothing) {
    rt.setProperty("vantor.rec.orig", "0");
    ASSERT_TRUE(s->initInstance());
    storePurchase("25", "10000");
    const std::string trans = pvtest::getFile(dir.at("trans.dat"));

    // Set only after the purchase is stored, so that the short limit bears on the settlement
    // alone.
    s->setTmOut(prot::sess::enSessTmOutSess, 1);
    accept(1, "4 0 26");
    s->startSessTimer(100000);
    // The receipt says approved, so the elapsed time is the only reason left for nothing to be
    // written.
    receipt()->setResultCode(0, nullptr);
    receipt()->setParam(F_AMOUNT, "777");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s->setAuthResult();
    // The amount set above is still there: no total was worked out from the stored 10000.
    EXPECT_EQ(receipt()->getParam(F_AMOUNT), "777");
    EXPECT_FALSE(pvtest::exists(dir.at("repsettl.dat")));
    EXPECT_EQ(pvtest::getFile(dir.at("trans.dat")), trans);
}

TEST(CastlesCmd, NamesInterfacesAndCopies) {
    vantor::impl::emv::sess::CmdSessCastlesSetRespCode a;
    vantor::impl::emv::sess::CmdSessCastlesSetTr b;
    vantor::impl::emv::sess::CmdSessCastlesCrEcrRespData c;
    EXPECT_STREQ(a.getClassName(), "CmdSessCastlesSetRespCode");
    EXPECT_STREQ(b.getClassName(), "CmdSessCastlesSetTr");
    EXPECT_STREQ(c.getClassName(), "CmdSessCastlesCrEcrRespData");
    EXPECT_EQ(a.getInterface("CmdSessCastlesSetRespCode"), static_cast<basalt::base::IGUnk*>(&a));
    EXPECT_EQ(b.getInterface("ACmdObj"), static_cast<basalt::base::IGUnk*>(&b));
    // A Castles command does not answer to the name of its Ingenico counterpart, so the two cannot
    // be mixed up by interface name.
    EXPECT_EQ(c.getInterface("CmdSessIngSetTr"), nullptr);
    vantor::impl::emv::sess::CmdSessCastlesSetTr copy(b);
    // Copy construction and assignment are both run, and the logger has to come along with the
    // copy.
    copy = b;
    EXPECT_EQ(copy.getLogger(), b.getLogger());
    // Without a session to work on, the command reports failure and does not touch the pointer.
    EXPECT_FALSE(a.execute(nullptr));
}

// ---------------------------------------------------------------- one purchase through the steps

TEST_F(CastlesSess, PurchaseThroughTheStepsWithTheScriptedDriver) {
    using prot::impl::pinpad::PrPinpadFactory;
    // The slot belongs to the factory and not to this session, so the test hands it back at the
    // end.
    ASSERT_TRUE(PrPinpadFactory::setDriverClass<pvtest::PinpadScriptDriver>(PrPinpadFactory::PROT_ID_CASTLES));
    // The simulator plays the terminal: a status, result code 0, then numbered fields. The value
    // A1B2C3 is looked for in the stored record and the card number in the receipt image.
    pvtest::PinpadScriptSim sim({"STATUS 4 ПРЕДЪЯВИТЕ КАРТУ", "RC 0", "FIELD 21 10000", "FIELD 31 A1B2C3",
                                 "FIELD 19 4276123456789012", "END"});

    // The runtime's steps: request, parameters, driver, run, result.
    setRtCode(950);
    // This protocol's line has one more number in front. The operation, amount and receipt number
    // after it are what the driver must send on, as "REQ 1 10000 25".
    accept(15, "5 1 10000 25");
    ASSERT_NE(request(), nullptr);
    s->startSessTimer(100000);
    ASSERT_TRUE(s->isContinue());
    // The address has to be in the session before the driver runs, as it is the way to the
    // simulator's port.
    s->putSessData(prot::sess::SESS_KEY_ECR_PARAMS,
                   GRefPtr<GBaseObj>(new prot::impl::ecr::EcrDataParams("127.0.0.1", std::to_string(sim.port()).c_str(), 3000)));
    // isContinue is asked after each step, as the runtime does, so a time-out or refusal would
    // show at the step where it arose.
    ASSERT_TRUE(s->isContinue());
    PrPinpadFactory::ProtRef driver = PrPinpadFactory::getProtCastlesMain(s.get());
    ASSERT_FALSE(driver.isNull());
    ASSERT_TRUE(s->isContinue());
    driver->execProtocol();
    ASSERT_TRUE(s->isContinue());
    ASSERT_TRUE(s->setAuthResult());

    EXPECT_EQ(rtLine(), "0 \"OK\"");
    ASSERT_EQ(sim.requests().size(), 1u);
    EXPECT_EQ(sim.requests()[0], "REQ 1 10000 25");
    ASSERT_TRUE(transExists());
    const std::string trans = pvtest::getFile(dir.at("trans.dat"));
    EXPECT_NE(trans.find("A1B2C3"), std::string::npos) << trans;
    // One line end means one record, so the purchase was not stored twice.
    EXPECT_EQ(std::count(trans.begin(), trans.end(), '\n'), 1);
    // The receipt builds its image of the purchase.
    ASSERT_TRUE(receipt()->createRecImgDll(nullptr));
    // The image may show only the last four digits: 4276123456789012 becomes twelve asterisks and
    // 9012.
    EXPECT_NE(std::string(receipt()->getRecImage()).find("************9012"), std::string::npos);
    // An empty slot takes the scripted driver out again, so it does not serve the tests that run
    // later in this process.
    PrPinpadFactory::setDriverSlot(PrPinpadFactory::PROT_ID_CASTLES, nullptr);
}

} // namespace
