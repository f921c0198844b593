#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "payvantor/sess/EmvSessIng.h"
#include "payvantor/sess/tests/ing_fixture.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/simple/EcrDataRequestSimple.h"

using basalt::base::GRefPtr;
using namespace prot::base;
using prot::impl::ecr::EcrDataRequest;
using vantor::impl::emv::sess::EmvSessIng;

namespace {

class IngSess : public pvtest::IngSessFixture {};

TEST_F(IngSess, ErrorGroupsMapToResultCodes) {
    struct Row {
        int group, detail, code;
    };
    const Row rows[] = {{905, 30, 977}, {905, 27, 977}, {905, 4, 981},  {905, 5, 967},  {905, 6, 968},
                        {905, 7, 969},  {905, 9, 985},  {905, 10, 983}, {905, 21, 970}, {905, 22, 978},
                        {905, 29, 996}, {905, 31, 993}, {903, 6, 958},  {903, 5, 981},  {901, 116, 116},
                        {902, 3, 981},  {904, 0, 981},  {999, 6, 981},  {906, 9, 0}};
    for (const Row& r : rows) {
        rt.clearCalls();
        EXPECT_EQ(s->sessErrHandler(r.group, r.detail, nullptr), r.code) << r.group << "," << r.detail;
        ASSERT_EQ(rt.calls().size(), 1u);
        EXPECT_EQ(rt.calls()[0].code, r.code);
        EXPECT_FALSE(rt.calls()[0].initial);
    }
    s->sessErrHandler(906, 9, "Error! Amount = 0!");
    EXPECT_EQ(rtLine(), "0 \"OK:Error! Amount = 0!\"");
}

TEST_F(IngSess, InitMakesTheIngenicoReceiptWithItsSettingsAndTheOptions) {
    rt.setProperty("vantor.rec.width", "40");
    rt.setProperty("vantor.rec.line.addlf", "0");
    rt.setProperty("vantor.rec.narrow", "30");
    rt.setProperty("vantor.rec.hdr.line.2", "ООО Ромашка");
    rt.setProperty("prot.state.flname", "/var/tmp/st.dat");
    GRefPtr<EmvSessIng> other(new EmvSessIng(&rt));
    ASSERT_TRUE(other->initInstance());
    AReceipt* r = other->getSessReceipt();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->getClassName(), "ProtIngReceipt");
    EXPECT_EQ(r->getResultCode(), 950);
    EXPECT_EQ(r->getParam(F_WIDTH), "40");
    EXPECT_EQ(r->getParam(F_HDRL2), "ООО Ромашка");
    EXPECT_EQ(r->getParam(F_TITLEFEE), "КОМИССИЯ БРОВА(АО):");
    EXPECT_EQ(r->getParam(F_SETTLAMOUNT), "calc");
    EXPECT_EQ(r->getNarrowWidth(), 30);
    EXPECT_FALSE(r->isAddLineFeed());
    ProtOptions* opts = other->getProtOptions();
    ASSERT_NE(opts, nullptr);
    // Without a directory the transaction files lie beside the configuration.
    EXPECT_EQ(opts->m_sDbDsn, dir.path + "/");
    EXPECT_EQ(other->getStRecFullFileName(), dir.at("trans.dat"));
    EXPECT_EQ(opts->m_sTmOutTotalSession, "130000");
    EXPECT_EQ(rt.getRtProperties()->getProperty("prot.state.flname"), "/var/tmp/st.dat");

    // A bare state-file name is put beside the configuration.
    EXPECT_EQ(s->getSessReceipt()->getParam(F_WIDTH), "37");
    EXPECT_TRUE(s->getSessReceipt()->isAddLineFeed());
    pvtest::SessRuntimeDouble rt2;
    rt2.setProperty("basalt.cfg.filename", dir.at("payvantor.cfg").c_str());
    GRefPtr<EmvSessIng> third(new EmvSessIng(&rt2));
    ASSERT_TRUE(third->initInstance());
    EXPECT_EQ(rt2.getRtProperties()->getProperty("prot.state.flname"), dir.at("astate.dat"));
    EXPECT_STREQ(third->createSessReceipt()->getClassName(), "ProtIngReceipt");
}

TEST_F(IngSess, InterfaceAndExemptOperations) {
    EXPECT_STREQ(s->getClassName(), "EmvSessIng");
    EXPECT_NE(s->getInterface("EmvSessIng"), nullptr);
    EXPECT_NE(s->getInterface("AVantorSess"), nullptr);
    EXPECT_EQ(s->getInterface("EmvSessBase"), nullptr);
    for (int op = 0; op < 80; ++op) {
        const bool exempt = op == 4 || op == 28 || op == 29 || op == 31 || op == 35 || op == 36;
        EXPECT_EQ(s->isUnLimitedOper(op), exempt) << op;
    }
    EXPECT_TRUE(s->clearAuthResult());
}

TEST_F(IngSess, RequestLineIsReadFromItsFirst512Characters) {
    // Receipt number 25 ends at character 512; the RRN after it is not read.
    std::string line = "2 10000 ";
    line += std::string(512 - line.size() - 2, '0') + "25 ";
    line += std::string(600 - line.size(), '9');
    ASSERT_EQ(line.size(), 600u);
    {
        GRefPtr<EcrDataRequest> whole(new prot::impl::ecr::simple::EcrDataRequestSimple(1));
        whole->parse(line.c_str(), 600, nullptr);
        ASSERT_FALSE(whole->getRrn().empty());  // the whole line reads otherwise
    }
    accept(1, line);
    ASSERT_NE(request(), nullptr);
    EXPECT_EQ(request()->getReqType(), 2);
    EXPECT_EQ(request()->getReceiptId(), 25);
    EXPECT_EQ(request()->getRrn(), "");
    EXPECT_TRUE(rt.calls().empty());
    EXPECT_FALSE(s->isRequestRefused());
    s->startSessTimer(100000);
    EXPECT_TRUE(s->isContinue());
    EXPECT_TRUE(log->contains("EmvSessIng::acceptEvent(),enter"));
    EXPECT_TRUE(log->contains("EmvSessIng::acceptEvent(),exit"));

    // Where character 512 ends inside a piece, that piece would go out cut,
    // as another number: the request is refused.
    accept(1, line.substr(0, 512) + "9" + line.substr(513));
    EXPECT_TRUE(s->isRequestRefused());
    ASSERT_EQ(rt.calls().size(), 1u);
    EXPECT_EQ(rt.calls()[0].code, 985);
}

TEST_F(IngSess, ProtocolWithoutRequestObjectGives985AndKeepsThePreviousRequest) {
    accept(1, "1 10000 25");
    EcrDataRequest* previous = request();
    ASSERT_NE(previous, nullptr);
    log->clear();
    accept(3, "1 10000 26");
    EXPECT_EQ(request(), previous);
    EXPECT_EQ(rtLine(), "985 \"ОШИБКА ВВОДА НОМЕРА ТЕЛ.\"");
    EXPECT_FALSE(log->contains("EmvSessIng::acceptEvent(),exit"));
    // No driver runs for it, and the 985 stands.
    s->startSessTimer(100000);
    EXPECT_FALSE(s->isContinue());
    EXPECT_EQ(rt.getRtResultCode(), 985);
    // The next good request runs again.
    accept(1, "1 10000 27");
    EXPECT_TRUE(s->isContinue());
}

// A line that does not read is a request that cannot run, answered as every
// family answers one: 985, never the 981 of a failure inside the library.
TEST_F(IngSess, UnreadableLineGives985IsStoredAndStops) {
    accept(1, "1 15x0 7");
    ASSERT_NE(request(), nullptr);
    EXPECT_EQ(rt.getRtResultCode(), 985);
    ASSERT_EQ(rt.calls().size(), 1u);
    EXPECT_EQ(rt.calls()[0].code, 985);
    EXPECT_TRUE(s->isRequestRefused());
    EXPECT_TRUE(request()->isRefusedBeforePinPad());
    s->startSessTimer(100000);
    EXPECT_FALSE(s->isContinue());
    EXPECT_EQ(rt.getRtResultCode(), 985);
}

// A line that reads but carries a piece no driver can send is refused by the
// session itself, with the reason, before any step runs.
TEST_F(IngSess, PieceThatCannotGoOutIsRefusedBeforeAnyStep) {
    for (const char* line : {"+25 1 10000 25 643", "1 1 10000 25 9a9", "1 2 10000 25 643 12345\x01" "6789"}) {
        accept(16, line);
        ASSERT_NE(request(), nullptr) << line;
        EXPECT_EQ(rt.getRtResultCode(), 985) << line;
        EXPECT_TRUE(s->isRequestRefused()) << line;
        EXPECT_TRUE(request()->isRefusedBeforePinPad()) << line;
    }
    // A line cut inside a piece at the length read.
    accept(15, "1 73 10000 25 e5000 b" + std::string(600, '7'));
    EXPECT_TRUE(s->isRequestRefused());
    accept(15, "1 1 10000 25" + std::string(600, ' '));
    EXPECT_FALSE(s->isRequestRefused());
    accept(16, "1 1 10000 25 840");
    EXPECT_FALSE(s->isRequestRefused());
    // A code of three digits the currency table lacks is still a currency.
    accept(16, "1 1 10000 25 986");
    EXPECT_FALSE(s->isRequestRefused());
    EXPECT_EQ(request()->getCurrency(), "986");
}

TEST_F(IngSess, TimeUsedUpStopsAllButTheExemptOperations) {
    accept(1, "4 0 1");
    s->startSessTimer(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(s->isContinue());
    EXPECT_TRUE(rt.calls().empty());

    accept(1, "1 10000 2");
    // Never started counts as used up too.
    EXPECT_FALSE(s->isContinue());
    EXPECT_EQ(rtLine(), "969 \"ОШИБКА ТАЙМАУТА\"");
    EXPECT_TRUE(log->contains("EmvSessIng::isContinue,Error,TmOut"));

    s->startSessTimer(100000);
    EXPECT_TRUE(s->isContinue());
}

} // namespace
