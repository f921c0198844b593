// The nlk and Orvena session: family receipts, time limit, error groups, the
// nlk status events, the result and the settlement files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/GStringUtils.h"
#include "framework/config/AProperties.h"
#include "payvantor/sess/EmvSessBase.h"
#include "prot/base/AProtObj.h"
#include "prot/base/EvProtIngStatus.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrEventNewRequest.h"
#include "prot/impl/pinpad/nlkbase/EvProtNlkStatus.h"
#include "prot/impl/pinpad/nlkbase/PrNlkReceipt.h"
#include "prot/impl/pinpad/orvena/PrOrvenaReceipt.h"
#include "testing/sess_runtime/CaptureLoggerFirst.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/sess_runtime/StRecLines.h"
#include "testing/support/TempFiles.h"

using basalt::base::GRefPtr;
using namespace prot::base;
using prot::impl::pinpad::nlkbase::EvProtNlkStatus;
using prot::impl::pinpad::nlkbase::PrNlkReceipt;
using prot::impl::pinpad::orvena::PrOrvenaReceipt;
using vantor::impl::emv::sess::EmvSessBase;

namespace {

// Gives each test its own directory, runtime double and initialised session of the nlkbase type.
// The properties are set before initInstance because the session takes its receipt class and the
// paths of its files from them there.
class BaseSess : public ::testing::Test {
protected:
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        rt.setProperty("basalt.cfg.filename", dir.at("payvantor.cfg").c_str());
        rt.setProperty("vantor.pinpad.type", "nlkbase");
        rt.setVersionDescription("2.1.0.7");
        s = new EmvSessBase(&rt);
        ASSERT_TRUE(s->initInstance());
    }
    // The variable belongs to the process and would outlast the test that set it.
    void TearDown() override { unsetenv("PV_DISPLAY_STUB_LOG"); }

    // Sends a request line to the session and then clears the receipt, so that codes and fields a
    // former request left there cannot pass for results of this one.
    void accept(int protId, const std::string& line) {
        GRefPtr<APrEvent> ev(new prot::impl::ecr::EcrEventNewRequest(protId, line.c_str()));
        s->acceptEvent(ev.get());
        receipt()->clearReceipt(nullptr);
    }
    AReceipt* receipt() const { return s->getSessReceipt(); }
    std::string rtLine() { return rt.getRtResultText(); }
    // Puts a result line with this code into the runtime double, so a test can tell whether the
    // session later keeps or replaces the runtime's code.
    void setRtCode(int code) { rt.setRtResultText(pvtest::SessRuntimeDouble::formatLine(code, nullptr).c_str()); }
    std::string trans() const { return pvtest::getFile(dir.at("trans.dat")); }
    bool transExists() const { return pvtest::exists(dir.at("trans.dat")); }
    // Fields 15 onward of the stored line, by receipt parameter.
    static std::string field(const std::string& line, int id) {
        // Commas alone separate the parts and line ends do not, so the lookup suits a file with a
        // single record. The tests that use it delete trans.dat first.
        std::vector<std::string> parts;
        std::stringstream in(line);
        std::string part;
        while (std::getline(in, part, ','))
            parts.push_back(part);
        // F_TID is part 0 and each further parameter lies at its distance from it. A line with too
        // few parts gives an empty string instead of a read past the end.
        const size_t at = static_cast<size_t>(id - F_TID);
        return at < parts.size() ? parts[at] : std::string();
    }

    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::TempDir dir{"pv_basesess"};
    pvtest::SessRuntimeDouble rt;
    // Declared last and so released first, while the runtime double it was built on and the
    // directory still exist.
    GRefPtr<EmvSessBase> s;
};

TEST_F(BaseSess, FamilyReceiptByPinPadTypeWithTheReceiptSettings) {
    rt.setProperty("vantor.rec.width", "32");
    rt.setProperty("vantor.rec.narrow", "30");
    rt.setProperty("vantor.rec.line.addlf", "0");
    rt.setProperty("vantor.rec.hdr.line.2", "ООО Ромашка");
    struct Case {
        const char* type;
        const char* receiptClass;
    };
    // A new session is made for each type, because the session's own receipt is created in
    // initInstance and a later change of the property does not alter it. The three receipt
    // settings above must hold for each class.
    for (const Case& c : {Case{"nlkbase", "PrNlkReceipt"}, Case{"orvena", "PrOrvenaReceipt"},
                          Case{"ipp320", "ProtIngReceipt"}, Case{"castles", "ProtIngReceipt"},
                          Case{"unipos", "ProtUniposReceipt"}}) {
        SCOPED_TRACE(c.type);
        rt.setProperty("vantor.pinpad.type", c.type);
        GRefPtr<EmvSessBase> other(new EmvSessBase(&rt));
        ASSERT_TRUE(other->initInstance());
        AReceipt* r = other->getSessReceipt();
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->getClassName(), c.receiptClass);
        // 950 is the code a receipt carries until a result is set; the result tests below rely on
        // it.
        EXPECT_EQ(r->getParam(F_RESCOD), "950");
        EXPECT_EQ(r->getParam(F_WIDTH), "32");
        EXPECT_EQ(r->getParam(F_HDRL2), "ООО Ромашка");
        EXPECT_EQ(r->getParam(F_ISORIG), "1");
        EXPECT_EQ(r->getParam(F_ISPINENTRYFROMIMG), "img_img");
        EXPECT_EQ(r->getNarrowWidth(), 30);
        EXPECT_FALSE(r->isAddLineFeed());
        ASSERT_NE(other->getProtOptions(), nullptr);
        EXPECT_EQ(other->getStRecFullFileName(), dir.at("trans.dat"));
    }
    // The family receipts are bound to the session and log through its logger.
    rt.setProperty("vantor.pinpad.type", "orvena");
    // The type is read at the time of the call: this session was initialised as nlkbase, yet it
    // now builds an Orvena receipt. The receipt it already holds stays an nlk one, as the checks
    // below show.
    GRefPtr<AReceipt> orvena = s->createSessReceiptNew(rt.getRtProperties());
    auto* o = dynamic_cast<PrOrvenaReceipt*>(orvena.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getSess(), s.get());
    EXPECT_EQ(o->getSessLogger(), static_cast<basalt::logger::ILogger*>(s->getLoggerPtr()));
    auto* nlk = dynamic_cast<PrNlkReceipt*>(receipt()->getInterface("PrNlkReceipt"));
    ASSERT_NE(nlk, nullptr);
    EXPECT_EQ(nlk->getSess(), s.get());
    // Unlike createSessReceiptNew, this call gives the nlk receipt even while the type property
    // says orvena.
    EXPECT_STREQ(s->createSessReceipt()->getClassName(), "PrNlkReceipt");

    EXPECT_STREQ(s->getClassName(), "EmvSessBase");
    // This session also answers to the Ingenico name with the same pointer, which the Castles
    // session does not do.
    EXPECT_EQ(s->getInterface("EmvSessBase"), s->getInterface("EmvSessIng"));
    EXPECT_NE(s->getInterface("AVantorSess"), nullptr);
    EXPECT_EQ(s->getTmOut(prot::sess::enSessTmOutSess, 0), EmvSessBase::SESS_TMOUT_INIT_MS);
    EXPECT_TRUE(s->isUnLimitedOper(1));
}

TEST_F(BaseSess, TimeLimitAndErrorGroups) {
    accept(1, "1 10000 25");
    s->setTmOut(prot::sess::enSessTmOutSess, 40);
    s->startSessTimer(40);
    EXPECT_TRUE(s->isContinue());
    // Twice the limit of 40 ms, so the second isContinue is surely late. It then both answers
    // false and leaves 969 as the runtime's result.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_FALSE(s->isContinue());
    EXPECT_TRUE(log->contains("EmvSessBase::isContinue,Error,TmOut"));
    EXPECT_EQ(rt.getRtResultCode(), 969);
    // Without a time-out the limit is two minutes; the settlement has none
    // of its own.
    s->setTmOut(prot::sess::enSessTmOutSess, 0);
    accept(1, "4 0 1");
    EXPECT_TRUE(s->isContinue());

    struct Case {
        int group;
        int code;
        const char* text;
        int result;
        const char* line;
    };
    // Only group 901 passes its second number through, so 116 stays 116 and 0 stays 0. Groups 902,
    // 903 and 906 become 981 whatever the second number is, and a given text is appended to the
    // system error text after a colon.
    for (const Case& c : {Case{902, 5, "t", 981, "981 \"СИСТЕМНАЯ ОШИБКА:t\""}, Case{901, 116, nullptr, 116, nullptr},
                          Case{903, 5, nullptr, 981, nullptr}, Case{906, 9, nullptr, 981, nullptr},
                          Case{901, 0, nullptr, 0, nullptr}}) {
        // Names the row in a failure message by one number: group 902 with code 5 shows as 902005.
        SCOPED_TRACE(c.group * 1000 + c.code);
        EXPECT_EQ(s->sessErrHandler(c.group, c.code, c.text), c.result);
        EXPECT_EQ(rt.getRtResultCode(), c.result);
        // A row with a null line checks the code alone.
        if (c.line != nullptr) {
            EXPECT_EQ(rtLine(), c.line);
        }
    }
    // A refused request runs no further step: no request object, or a line
    // that does not parse (which is stored all the same).
    for (const auto& [protId, line] : {std::pair<int, const char*>{3, "1 100 1"}, {1, "1 15x0 7"}}) {
        SCOPED_TRACE(line);
        // Starting from 0 makes sure that the 985 below comes from this refusal and not from the
        // row before.
        setRtCode(0);
        accept(protId, line);
        EXPECT_EQ(rt.getRtResultCode(), 985);
        EXPECT_FALSE(s->isContinue());
    }
    // The unparsed line ran last, so the object found here is the one it left behind.
    ASSERT_NE(s->getRequestObj(), nullptr);
    EXPECT_TRUE(log->contains("[ESD::acceptEvent]:Enter!"));
    EXPECT_FALSE(log->contains("EmvSessBase::acceptEvent(),enter"));
    setRtCode(0);
    // A refusal does not stick to the session: the next readable request leaves the runtime's 0
    // alone and lets the steps go on.
    accept(1, "1 10000 25");
    EXPECT_EQ(rt.getRtResultCode(), 0);
    EXPECT_TRUE(s->isContinue());
}

// An event source only. Its execProtocol does no work; the test posts the events by hand and the
// attached session receives them.
class BaseStatusProt : public AProtObj {
public:
    BaseStatusProt() : AProtObj(330) {}
    bool execProtocol() override { return true; }
};

TEST_F(BaseSess, NlkStatusEventReachesStatusImageAndDisplay) {
    // The library path and the log variable must both be set before sessUiOpen, which loads the
    // stub. The property is process-wide, so the test clears it again at its end.
    basalt::utils::prop::getGlobalProperties()->setProperty("ui.dll.dop",
                                                             std::string(PV_TEST_LIB_DIR) + "/display_stub.so");
    setenv("PV_DISPLAY_STUB_LOG", dir.at("ui.log").c_str(), 1);
    accept(1, "1 10000 25");
    ASSERT_TRUE(s->sessUiOpen(true, false));
    GRefPtr<BaseStatusProt> prot(new BaseStatusProt());
    // Without this attachment the posted events would not reach the session.
    ASSERT_TRUE(prot->attach(s.get()));

    // With true the event is delivered within the call, so the checks can follow without an update
    // of their own. One event feeds three places: the text becomes the state message, the receipt
    // text the image, and the number the status code.
    prot->postEvent(GRefPtr<basalt::signals::GSubjEvent>(new EvProtNlkStatus(330, "ВСТАВЬТЕ КАРТУ", "ЧЕК 1\n", 7)),
                    true);
    EXPECT_EQ(s->getSessStateMsg(), "ВСТАВЬТЕ КАРТУ");
    EXPECT_EQ(rt.getAsynchStateAct()->getRecImage(), "ЧЕК 1\n");
    EXPECT_EQ(s->getStatusCode(), 7);

    prot->postEvent(GRefPtr<basalt::signals::GSubjEvent>(new EvProtNlkStatus(330, "ВВЕДИТЕ ПИН", nullptr, 8)), true);
    EXPECT_EQ(s->getSessStateMsg(), "ВВЕДИТЕ ПИН");
    EXPECT_EQ(rt.getAsynchStateAct()->getRecImage(), "ЧЕК 1\n");  // an empty receipt text keeps it
    EXPECT_EQ(s->getStatusCode(), 8);

    // The protocol objects' own status events are not this session's.
    prot->sendToSubjNewState(5, "ДРУГОЕ", "ЧЕК 2\n");
    EXPECT_EQ(s->getSessStateMsg(), "ВВЕДИТЕ ПИН");
    EXPECT_EQ(s->getStatusCode(), 8);
    // The session is taken off the list before the protocol object goes out of scope.
    prot->detach(s.get());

    std::vector<std::string> cmds;
    std::istringstream in(pvtest::getFile(dir.at("ui.log")));
    for (std::string line; std::getline(in, line);)
        cmds.push_back(line);
    // One command comes from opening the display and one from each nlk event. The foreign status
    // event must not add a fourth.
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[1], "SETPARAMS:STATE=ВСТАВЬТЕ КАРТУ");
    EXPECT_EQ(cmds[2], "SETPARAMS:STATE=ВВЕДИТЕ ПИН");
    s->sessUiClose();
    basalt::utils::prop::getGlobalProperties()->setProperty("ui.dll.dop", "");
}

TEST_F(BaseSess, PurchasesApprovedOrDeclinedAreStoredWithTheirTotal) {
    struct Case {
        const char* name;
        int recCode;  // 950: the code only in the runtime
        int rtCode;
        int result;
    };
    // The receipt's code wins unless it is still 950. A receipt code of 5 over a runtime 0 gives
    // 5, and a receipt at 950 with a runtime 5 also gives 5. In each row the receipt and the
    // runtime must end with the same code.
    for (const Case& c : {Case{"approved in the receipt", 0, 0, 0}, Case{"declined in the receipt", 5, 0, 5},
                          Case{"declined by the runtime", 950, 5, 5}}) {
        SCOPED_TRACE(c.name);
        // Each row must leave exactly one record, since field reads the file as a single line.
        std::remove(dir.at("trans.dat").c_str());
        accept(1, "1 10050 25");
        setRtCode(c.rtCode);
        receipt()->setResultCode(c.recCode, nullptr);
        receipt()->setParam(F_AMOUNT, "10050");
        receipt()->setParam(F_RRN, "000000000047");
        ASSERT_TRUE(s->setAuthResult());
        EXPECT_EQ(rt.getRtResultCode(), c.result);
        EXPECT_EQ(receipt()->getResultCode(), c.result);
        // The test sets no total, so setAuthResult has to fill it from the amount, 10050.
        EXPECT_EQ(receipt()->getParam(F_TOTAL), "10050");
        ASSERT_TRUE(transExists());
        EXPECT_EQ(field(trans(), F_AMOUNT), "10050");
        EXPECT_EQ(field(trans(), F_TOTAL), "10050");
        EXPECT_EQ(field(trans(), F_RRN), "000000000047");
    }
    // A total of its own stays.
    std::remove(dir.at("trans.dat").c_str());
    // accept clears the receipt, so the total filled in for the last row is gone before a
    // different one is set.
    accept(1, "1 10050 26");
    receipt()->setResultCode(0, nullptr);
    receipt()->setParam(F_AMOUNT, "10050");
    // Differs from the amount of 10050 on purpose: a total overwritten with the amount would show
    // in the stored record.
    receipt()->setParam(F_TOTAL, "10000");
    s->setAuthResult();
    EXPECT_EQ(field(trans(), F_TOTAL), "10000");
}

TEST_F(BaseSess, DataReturningOperationsGetTheReceiptLine) {
    // These operations answer the request with data, so an approved one reports more than a code
    // and leaves no record in trans.dat.
    for (int op : {43, 78, 20}) {
        SCOPED_TRACE(op);
        accept(1, std::to_string(op) + " 0 25");
        setRtCode(0);
        receipt()->setResultCode(0, nullptr);
        receipt()->setParam(F_CRYPTOGRAM, "a@b.ru");
        s->setAuthResult();
        // The expected line is the receipt's own result text, a space, and the value put into
        // F_CRYPTOGRAM.
        EXPECT_EQ(rtLine(), receipt()->getResultText(nullptr, 0) + " a@b.ru");
        EXPECT_FALSE(transExists());
    }
    // A declined one keeps the runtime's line.
    accept(1, "43 0 26");
    receipt()->setResultCode(5, nullptr);
    s->setAuthResult();
    EXPECT_EQ(rt.getRtResultCode(), 5);
    EXPECT_EQ(rtLine().find(" a@b.ru"), std::string::npos);
}

TEST_F(BaseSess, SettlementWritesItsFilesAndEmptiesTheJournal) {
    for (const char* mode : {"calc", "orig"}) {
        SCOPED_TRACE(mode);
        // Two stored purchases with totals of 10000 and 5050 are the journal this settlement works
        // on. The file is written anew for each mode because the settlement before has removed it.
        pvtest::putFile(dir.at("trans.dat"),
                        pvtest::makeStRecLine({{F_RESCODTBX, "000"}, {F_REQID, "1"}, {F_AMOUNT, "10000"},
                                               {F_TOTAL, "10000"}}) +
                            "\r\n" +
                            pvtest::makeStRecLine({{F_RESCODTBX, "000"}, {F_REQID, "1"}, {F_AMOUNT, "5050"},
                                                   {F_TOTAL, "5050"}}) +
                            "\r\n");
        // Removes the report of the former mode, so the text found below was written in this
        // round.
        std::remove(s->getDbRepSettlFullFileName().c_str());
        accept(1, "4 0 1");
        receipt()->setParam(F_SETTLAMOUNT, mode);
        receipt()->setResultCode(0, nullptr);
        receipt()->setParam(F_AMOUNT, "777");
        // The cast holds because SetUp configures nlkbase, whose receipt class is PrNlkReceipt.
        static_cast<PrNlkReceipt*>(receipt())->setPpImage("СВЕРКА ИТОГОВ\nИТОГО: 150.50\n", false);
        ASSERT_TRUE(s->setAuthResult());
        EXPECT_EQ(rt.getRtResultCode(), 0);
        // In calc mode the sum of the stored totals, 10000 + 5050 = 15050, replaces the 777 set
        // above. In orig mode the 777 stays.
        EXPECT_EQ(receipt()->getParam(F_AMOUNT), std::string(mode) == "orig" ? "777" : "15050");
        // The journal is gone in both modes, so the choice of amount has no bearing on whether it
        // is emptied.
        EXPECT_FALSE(transExists());
        EXPECT_TRUE(pvtest::exists(dir.at("repsettl.dat")));
        EXPECT_NE(pvtest::getFile(s->getDbRepSettlFullFileName()).find("СВЕРКА ИТОГОВ"), std::string::npos);
    }
}

TEST_F(BaseSess, SettlementImageInTheConfiguredCodePage) {
    accept(1, "4 0 1");
    const std::string report = "СВЕРКА ИТОГОВ\nИТОГО: 150.50\n";
    static_cast<PrNlkReceipt*>(receipt())->setPpImage(report.c_str(), false);
    for (const char* code : {"ansi", "oem"}) {
        SCOPED_TRACE(code);
        // Without the removal the file could still hold the text of the other code page.
        std::remove(dir.at("repsettl.dat").c_str());
        receipt()->setParam(F_ENCODERECIMG, code);
        ASSERT_TRUE(s->getSettlReceiptImage());
        // The report is given in the Windows code page. The ansi setting leaves it as it is and
        // oem passes it through winToDos; the image and the file must both hold the same converted
        // bytes.
        const std::string expected =
            std::string(code) == "oem" ? std::string(basalt::base::GStringUtils::winToDos(report.c_str())) : report;
        EXPECT_EQ(rt.getAsynchStateAct()->getRecImage(), expected);
        EXPECT_EQ(pvtest::getFile(dir.at("repsettl.dat")), expected);
    }
    // Shows that the conversion changes this text at all; otherwise the two rows of the loop could
    // not be told apart.
    EXPECT_NE(std::string(basalt::base::GStringUtils::winToDos(report.c_str())), report);
    EXPECT_NE(pvtest::getFile(s->getDbRepSettlFullFileName()).find(report), std::string::npos);

    // A directory that cannot take the report file: false.
    rt.setProperty("basalt.cfg.filename", (dir.path + "/none/payvantor.cfg").c_str());
    rt.setProperty("prot.db.dsn", "");
    GRefPtr<EmvSessBase> other(new EmvSessBase(&rt));
    // A missing directory does not hinder the start of the session. It shows only when the report
    // has to be written.
    ASSERT_TRUE(other->initInstance());
    EXPECT_FALSE(other->getSettlReceiptImage());
}

} // namespace
