// The runtime instance: result lines, the request road over the session
// steps, the terminal information, the start and stop of the main session.
#include <gtest/gtest.h>

#include <atomic>

#include "framework/base/GObjManager.h"
#include "payvantor/app/tests/rt_fixture.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "testing/pinpad_script/PinpadScriptDriver.h"
#include "testing/pinpad_script/PinpadScriptSim.h"

namespace rttest {
namespace {

using prot::impl::pinpad::PrPinpadFactory;

TEST_F(RtFixture, ResultLinesAndTheOneRegisteredRuntime) {
    struct Case {
        int code;
        const char* detail;
        const char* line;
    } cases[] = {
        {956, "Error load cfg!", "956 \"ОШИБКА КОНФ.:Error load cfg!\""},
        {998, nullptr, "998 \"ТЕРМ.НЕТ В СИСТЕМЕ\""},
        {7777, nullptr, "7777 \"DESCR.NOT AVAILABLE!\""},
        {981, "", "981 \"СИСТЕМНАЯ ОШИБКА\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rt->runtimeErrorHandler(c.code, c.detail, false), c.code);
        EXPECT_EQ(line(), c.line);
        EXPECT_EQ(rt->getRtResultCode(), c.code);
    }
    EXPECT_EQ(VantorRtFactory::getRtEmv(), rt);
    EXPECT_EQ(basalt::base::GObjManager::getInstance()->getObject("VantorRtInstEmv"), rt);
    EXPECT_STREQ(rt->getClassName(), "VantorRtInstEmv");
    EXPECT_EQ(rt->executeApp(), -1);
    // The factory put the TLS markers into the properties.
    const std::string m1 = basalt::utils::prop::getGlobalProperties()->getProperty("ssl.index1");
    EXPECT_EQ(m1.size(), 38u);
    EXPECT_EQ(m1.front(), '{');
    EXPECT_NE(m1, std::string(basalt::utils::prop::getGlobalProperties()->getProperty("ssl.index2")));
}

TEST_F(RtFixture, ANewRuntimeHoldsCodeZero) {
    EXPECT_EQ(rt->getRtResultCode(), 0);
    EXPECT_EQ(line(), "0 \"Без ошибок!\"");
}

TEST_F(RtFixture, RequestsThatNeverReachTheSteps) {
    const int32_t id = openMain("emul");
    ASSERT_GT(id, 1);
    // Empty text.
    EXPECT_STREQ(rt->authRequest(0, 1, "", true), "985 \"ОШИБКА ВВОДА НОМЕРА ТЕЛ.\"");
    EXPECT_STREQ(rt->authRequest(0, 1, nullptr, true), "985 \"ОШИБКА ВВОДА НОМЕРА ТЕЛ.\"");
    // CR LF passes the empty check and reaches the session as "": a type that
    // runs no pin pad still answers 998, as for every line it is given.
    log->clear();
    EXPECT_STREQ(rt->authRequest(0, 1, "\r\n", true), "998 \"ТЕРМ.НЕТ В СИСТЕМЕ\"");
    bool emptyRequest = false;
    for (const std::string& t : log->texts())
        emptyRequest = emptyRequest || (t.size() >= 14 && t.compare(t.size() - 14, 14, "###pstRequest:") == 0);
    EXPECT_TRUE(emptyRequest) << log->joined();
    EXPECT_STREQ(rt->authRequest(0, 15, "1 1 10x00 25", true), "998 \"ТЕРМ.НЕТ В СИСТЕМЕ\"");
    // Types that cannot run: 998 and no link parameters.
    for (const char* type : {"emul", "verifone", "ipp3200"}) {
        set("vantor.pinpad.type", type);
        rt->getMainSession()->putSessData("EcrDataParams", basalt::base::GRefPtr<basalt::base::GBaseObj>());
        // The session copies the type into its options when it takes the request.
        auto* opts = rt->getMainSession()->getProtOptions();
        ASSERT_NE(opts, nullptr);
        opts->m_sPosType = type;
        EXPECT_STREQ(rt->authRequest(id, 1, "1 10000 25", true), "998 \"ТЕРМ.НЕТ В СИСТЕМЕ\"") << type;
        // The result parameters tell the same code (places 15 and 24), not
        // the reset code 950 of the request.
        const std::string params = rt->getAuthResult(id).c_str();
        EXPECT_NE(params.find(",998,"), std::string::npos) << type << ": " << params;
        EXPECT_EQ(params.find("950"), std::string::npos) << type << ": " << params;
        EXPECT_TRUE(rt->getMainSession()->getSessData("EcrDataParams").isNull()) << type;
        EXPECT_TRUE(log->contains("VantorRtInstEmv::authRequest,Unknown POS type!"));
    }
    // An id that no session carries.
    EXPECT_STREQ(rt->authRequest(12345, 1, "1 10000 25", true), "981 \"\"");
    EXPECT_EQ(rt->getRtResultCode(), 981);
}

// A protocol object that records that it was made and run.
std::atomic<int> g_made{0};
std::atomic<int> g_runs{0};
class CountingDriver : public pvtest::PinpadScriptDriver {
public:
    explicit CountingDriver(int32_t id) : PinpadScriptDriver(id) { ++g_made; }
    bool execProtocol() override {
        ++g_runs;
        return false;
    }
};

TEST_F(RtFixture, TypesWithoutDriverSkipTheRunAndAnswerTheSessionResult) {
    // Every slot filled: no type below may reach one.
    for (int32_t pid : {212, 223, 300, 320, 330, 340, 341})
        PrPinpadFactory::setDriverClass<CountingDriver>(pid);
    const int32_t id = openMain("hypercom");
    ASSERT_GT(id, 1);
    for (const char* type : {"hypercom", "nlkvip"}) {
        rt->getMainSession()->getProtOptions()->m_sPosType = type;
        set("vantor.pinpad.type", type);
        EXPECT_STREQ(rt->authRequest(id, 1, "1 10000 25", true), "950 \"НЕТ КОД ОТВЕТА\"") << type;
    }
    EXPECT_EQ(g_made.load(), 0);
    EXPECT_EQ(g_runs.load(), 0);
    // A type whose slot is empty: the same.
    PrPinpadFactory::setDriverSlot(212, nullptr);
    rt->getMainSession()->getProtOptions()->m_sPosType = "ipp320";
    set("vantor.pinpad.type", "ipp320");
    EXPECT_STREQ(rt->authRequest(id, 1, "1 10000 25", true), "950 \"НЕТ КОД ОТВЕТА\"");
    EXPECT_EQ(g_runs.load(), 0);
    for (int32_t pid : {223, 300, 320, 330, 340, 341})
        PrPinpadFactory::setDriverSlot(pid, nullptr);
}

TEST_F(RtFixture, PurchaseThroughTheSessionStepsAndTheScriptedPinPad) {
    ASSERT_TRUE(PrPinpadFactory::setDriverClass<pvtest::PinpadScriptDriver>(212));
    pvtest::PinpadScriptSim sim({"STATUS 4 ПРЕДЪЯВИТЕ КАРТУ", "PRINT ОПЛАТА", "PRINT СУММА 100.00", "RC 0",
                                 "FIELD 31 A1B2C3", "END"});
    set("vantor.pinpad.line.type", "ip");
    set("vantor.pinpad.line.ip", "127.0.0.1");
    set("vantor.pinpad.line.port", std::to_string(sim.port()));
    const int32_t id = openMain("ipp320");
    ASSERT_GT(id, 1);
    const std::string trans = dir.at("trans.dat");
    const size_t linesBefore = pvtest::exists(trans) ? std::count(pvtest::getFile(trans).begin(),
                                                                   pvtest::getFile(trans).end(), '\n')
                                                     : 0;
    const std::string answer = rt->authRequest(id, 15, "5 1 10000 25", true);
    EXPECT_EQ(answer.substr(0, 7), "0 \"OK\" ") << answer;
    ASSERT_EQ(sim.requests().size(), 1u);
    EXPECT_EQ(sim.requests()[0], "REQ 1 10000 25");
    EXPECT_FALSE(rt->getMainSession()->getSessData("EcrDataParams").isNull());
    const std::string image = rt->getAuthReceipt(id);
    EXPECT_NE(image.find("ОПЛАТА"), std::string::npos) << image;
    EXPECT_NE(image.find("СУММА 100.00"), std::string::npos) << image;
    EXPECT_NE(std::string(rt->getAuthResult(id)).find("A1B2C3"), std::string::npos) << rt->getAuthResult(id);
    ASSERT_TRUE(pvtest::exists(trans));
    const std::string after = pvtest::getFile(trans);
    EXPECT_EQ(static_cast<size_t>(std::count(after.begin(), after.end(), '\n')), linesBefore + 1);
    PrPinpadFactory::setDriverSlot(212, nullptr);
}

TEST_F(RtFixture, TerminalInformation) {
    const int32_t id = openMain("ipp320");
    ASSERT_GT(id, 1);
    set("vantor.pinpad.tid.0", "20450001");
    set("vantor.pinpad.tid.1", " 20450002 ");
    // The properties store trims blanks at both ends of a value.
    EXPECT_STREQ(rt->getInfo(id), "100000000999,#20450001#20450002,4000,");
    // The first value that is not a number ends the list.
    set("vantor.pinpad.tid.1", "2045x");
    set("vantor.pinpad.tid.2", "20450003");
    EXPECT_STREQ(rt->getInfo(0), "100000000999,#20450001,4000,");
    set("vantor.pinpad.tid.0", "");
    EXPECT_STREQ(rt->getInfo(0), "100000000999,000999,4000,");
    // A short TMS id gives what it has.
    set("vantor.pinpad.1s.tmsid", "12345");
    EXPECT_STREQ(rt->getInfo(0), "12345,,4000,");
    set("vantor.pinpad.1s.tmsid", "1234567");
    set("vantor.pinpad.1s.standart", "5000");
    EXPECT_STREQ(rt->getInfo(0), "1234567,7,5000,");
    // No session under the id: the previous text.
    EXPECT_STREQ(rt->getInfo(999), "1234567,7,5000,");
}

TEST(RtTid, TerminalIdValues) {
    for (const char* ok : {"20450001", " 20450002 ", "   ", "7"})
        EXPECT_TRUE(VantorRtInstEmv::isTidText(ok)) << ok;
    for (const char* bad : {"", "2045 0001", "x1", "1x", "\t1"})
        EXPECT_FALSE(VantorRtInstEmv::isTidText(bad)) << bad;
}

TEST_F(RtFixture, CodeAndSettingQueries) {
    for (int code : {0, 3, 20, 959})
        EXPECT_TRUE(rt->isCodeSucessfull(code)) << code;
    for (int code : {950, 1, -1, 981})
        EXPECT_FALSE(rt->isCodeSucessfull(code)) << code;
    EXPECT_FALSE(rt->isTestSpace(0));  // no session yet
    const int32_t id = openMain("ipp320");
    EXPECT_FALSE(rt->isTestSpace(id));
    EXPECT_FALSE(rt->isAuthorizationSupport(id));
    set("host.test.space", "1");
    set("vantor.pinpad.auth", "1");
    EXPECT_TRUE(rt->isTestSpace(id));
    EXPECT_TRUE(rt->isAuthorizationSupport(0));
    EXPECT_FALSE(rt->isTestSpace(id + 1000));
}

TEST_F(RtFixture, StartAndStopOfTheMainSession) {
    const int32_t id = openMain("ipp320");
    ASSERT_GT(id, 1);
    prot::sess::ASessObj* main = rt->getMainSession();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getSessId(), id);
    EXPECT_STREQ(main->getClassName(), "EmvSessIng");
    // A second start leaves everything as it was.
    EXPECT_EQ(rt->initRtInstance(), 1);
    EXPECT_EQ(rt->getMainSession(), main);
    // Id 0 finds the main session and refuses it.
    EXPECT_FALSE(rt->closeMainSession(0));
    EXPECT_EQ(rt->getRtResultCode(), 975);
    EXPECT_FALSE(rt->closeSessionById(id + 1000));
    EXPECT_EQ(rt->getRtResultCode(), 975);
    // A wrong-id release leaves the main session open; the next start
    // cannot open another one.
    EXPECT_FALSE(rt->releaseRtInstance(id + 1));
    EXPECT_EQ(rt->getMainSession(), main);
    EXPECT_EQ(rt->initRtInstance(), 1);
    EXPECT_EQ(rt->getRtResultCode(), 976);
    // The right id still closes it (the refused release marked nothing).
    EXPECT_TRUE(rt->releaseRtInstance(id));
    EXPECT_EQ(rt->getMainSession(), nullptr);
    EXPECT_TRUE(rt->releaseRtInstance(id));  // released already
    const int32_t id2 = rt->initRtInstance();
    EXPECT_GT(id2, id);
    EXPECT_NE(rt->getMainSession(), nullptr);
    EXPECT_TRUE(rt->releaseRtInstance(id2));
}

TEST_F(RtFixture, FurtherSessionsBesideTheMainOne) {
    const int32_t id = openMain("ipp320");
    basalt::base::GRefPtr<prot::sess::ASessObj> extra = rt->createNewSession(false);
    ASSERT_FALSE(extra.isNull());
    EXPECT_EQ(rt->getSession(extra->getSessId()), extra.get());
    EXPECT_EQ(rt->getMainSession()->getSessId(), id);
    EXPECT_TRUE(rt->closeSessionById(extra->getSessId()));
    EXPECT_EQ(rt->getSession(extra->getSessId()), nullptr);
    EXPECT_FALSE(rt->closeSessionById(extra->getSessId()));
}

TEST_F(RtFixture, AnswerLineIsCutToItsBuffer) {
    openMain("ipp320");
    const std::string detail(400, 'x');
    rt->runtimeErrorHandler(981, detail.c_str(), false);
    const std::string answer = rt->getRtResultStr(0, false);
    EXPECT_EQ(answer.size(), 264u);
    EXPECT_EQ(answer.substr(0, 5), "981 \"");
}

} // namespace
} // namespace rttest
