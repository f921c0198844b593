// The scripted driver, taken from the pin-pad factory's slot, against the
// scripted pin pad.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "prot/base/AReceipt.h"
#include "prot/base/EvProtCancel.h"
#include "prot/base/PrDataTrack2.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "testing/pinpad_script/PinpadScriptDriver.h"
#include "testing/pinpad_script/PinpadScriptSim.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::pinpad::PrPinpadFactory;
using pvtest::PinpadScriptDriver;
using pvtest::PinpadScriptSim;

namespace {

// Records what the driver reports through the error handler.
class ErrSess : public pvtest::SessDouble {
public:
    explicit ErrSess(prot::sess::ISessRuntime* rt) : SessDouble(rt) {}
    int sessErrHandler(int nErr, int nErrExt, const char* text) override {
        {
            std::lock_guard<std::mutex> g(lock);
            errors.emplace_back(nErr, nErrExt);
        }
        return SessDouble::sessErrHandler(nErr, nErrExt, text);
    }
    std::vector<std::pair<int, int>> getErrors() {
        std::lock_guard<std::mutex> g(lock);
        return errors;
    }

private:
    std::mutex lock;
    std::vector<std::pair<int, int>> errors;
};

class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        ASSERT_TRUE(PrPinpadFactory::setDriverClass<PinpadScriptDriver>(PinpadScriptDriver::PROT_ID));
        sess = new ErrSess(&rt);
        GRefPtr<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
        opts->initInstance(rt.getRtProperties());
        sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
        receipt = sess->createSessReceipt();
        sess->setSessReceipt(receipt.get());
        GRefPtr<prot::impl::ecr::EcrDataRequest> req(new prot::impl::ecr::EcrDataRequest(1, 0));
        req->setReqType(1);
        req->setAmount("12345");
        req->setReceiptId(7);
        sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(req.get()));
    }
    void TearDown() override {
        PrPinpadFactory::setDriverSlot(PinpadScriptDriver::PROT_ID, nullptr);
        sess->setSessReceipt(nullptr);
    }
    void link(uint16_t port, int32_t tmOutMsg = 3000) {
        GRefPtr<prot::impl::ecr::EcrDataParams> params(
            new prot::impl::ecr::EcrDataParams("127.0.0.1", std::to_string(port).c_str(), tmOutMsg));
        sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
    }
    PrPinpadFactory::ProtRef driver() {
        PrPinpadFactory::ProtRef d = PrPinpadFactory::getProtIngNIpp320(sess.get());
        EXPECT_FALSE(d.isNull());
        if (!d.isNull())
            EXPECT_EQ(d->getProtId(), 212);
        return d;
    }

    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::SessRuntimeDouble rt;
    GRefPtr<ErrSess> sess;
    GRefPtr<prot::base::AReceipt> receipt;
};

TEST_F(ScriptRun, AnswerLinesReachSessionReceiptAndDataMap) {
    PinpadScriptSim sim({"STATUS 4 ПРЕДЪЯВИТЕ КАРТУ", "PRINT first line", "PRINT second line", "RC 0",
                         "FIELD 31 123456", "TRACK2 4000001234567899=30121010000000000000", "TVR 0080008000",
                         "END"});
    link(sim.port());
    receipt->appendRecImageLine("old image", true);
    PrPinpadFactory::ProtRef d = driver();
    ASSERT_FALSE(d.isNull());
    EXPECT_TRUE(d->execProtocol());

    ASSERT_EQ(sim.requests().size(), 1u);
    EXPECT_EQ(sim.requests()[0], "REQ 1 12345 7");
    EXPECT_EQ(receipt->getParam(38), "000");
    EXPECT_EQ(receipt->getParam(31), "123456");
    EXPECT_EQ(std::string(receipt->getRecImage()), "first line\nsecond line\n");
    EXPECT_EQ(receipt->getPrintCount(), 2);
    EXPECT_TRUE(receipt->isEndTrFlag());
    EXPECT_EQ(receipt->getRetCodeCount(), 1);
    EXPECT_EQ(receipt->getRetCode(0), 0);
    const unsigned char tvr[5] = {0x00, 0x80, 0x00, 0x80, 0x00};
    EXPECT_EQ(0, memcmp(receipt->getTvr(), tvr, 5));
    EXPECT_EQ(rt.getAsynchStateAct()->getCurrentState(), "#04ПРЕДЪЯВИТЕ КАРТУ");
    auto* track = dynamic_cast<prot::base::PrDataTrack2*>(sess->getSessData("PrDataTrack2").get());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getPan(false), "4000001234567899");
    EXPECT_TRUE(sess->getErrors().empty());
    // The track never reaches the log.
    EXPECT_FALSE(log->contains("4000001234567899=3012"));
}

TEST_F(ScriptRun, StoppedSimulatorIsALinkFailure) {
    PinpadScriptSim sim({"END"});
    const uint16_t port = sim.port();
    sim.stop();
    link(port);
    PrPinpadFactory::ProtRef d = driver();
    ASSERT_FALSE(d.isNull());
    EXPECT_FALSE(d->execProtocol());
    ASSERT_EQ(sess->getErrors().size(), 1u);
    EXPECT_EQ(sess->getErrors()[0], std::make_pair(905, 5));
}

TEST_F(ScriptRun, PinPadThatHangsUpOrFallsSilentIsALinkFailure) {
    for (const char* last : {"CLOSE", "SILENT"}) {
        PinpadScriptSim sim(std::string(last) == "CLOSE"
                                ? std::vector<std::string>{"STATUS 4 ПРЕДЪЯВИТЕ КАРТУ"}
                                : std::vector<std::string>{"STATUS 4 ПРЕДЪЯВИТЕ КАРТУ", "WAIT 1500", "END"});
        link(sim.port(), 300);
        PrPinpadFactory::ProtRef d = driver();
        ASSERT_FALSE(d.isNull());
        EXPECT_FALSE(d->execProtocol()) << last;
        ASSERT_FALSE(sess->getErrors().empty()) << last;
        EXPECT_EQ(sess->getErrors().back(), std::make_pair(905, 5)) << last;
        EXPECT_FALSE(receipt->isEndTrFlag()) << last;
    }
}

TEST_F(ScriptRun, CancelEventMakesTheDriverSendCancel) {
    PinpadScriptSim sim({"STATUS 4 ПРЕДЪЯВИТЕ КАРТУ", "WAITCANCEL", "RC 2", "END"});
    link(sim.port(), 5000);
    PrPinpadFactory::ProtRef d = driver();
    ASSERT_FALSE(d.isNull());
    auto run = std::async(std::launch::async, [&] { return d->execProtocol(); });
    // The status line comes after the request: the pin pad now waits.
    for (int i = 0; i < 300 && rt.getAsynchStateAct()->getCurrentState() != "#04ПРЕДЪЯВИТЕ КАРТУ"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sim.requests().size(), 1u);
    EXPECT_FALSE(sim.cancelSeen());
    sess->postEvent(GRefPtr<basalt::signals::GSubjEvent>(new prot::base::EvProtCancel(sess->getSessId())), true);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(run.get());
    EXPECT_TRUE(sim.cancelSeen());
    EXPECT_EQ(receipt->getParam(38), "002");
    EXPECT_TRUE(d->isCancelSent());
}

TEST_F(ScriptRun, NoExchangeParametersIsALinkFailure) {
    PrPinpadFactory::ProtRef d = driver();
    ASSERT_FALSE(d.isNull());
    EXPECT_FALSE(d->execProtocol());
    ASSERT_EQ(sess->getErrors().size(), 1u);
    EXPECT_EQ(sess->getErrors()[0], std::make_pair(905, 5));
}

} // namespace
