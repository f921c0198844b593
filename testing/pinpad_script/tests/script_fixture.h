// A session whose error reports are recorded, with options, receipt and a
// request, and the scripted driver taken from the factory slot of id 212.
#pragma once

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

namespace scripttest {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::pinpad::PrPinpadFactory;
using pvtest::PinpadScriptDriver;
using pvtest::PinpadScriptSim;

// Records what the driver reports through the error handler.
class ErrSess : public pvtest::SessDouble {
public:
    explicit ErrSess(prot::sess::ISessRuntime* rt) : SessDouble(rt) {}
    // The lock covers only the recording and is free again before the base handler runs; the mutex
    // is not recursive, so a call back into getErrors() from there would otherwise block.
    int sessErrHandler(int nErr, int nErrExt, const char* text) override {
        {
            std::lock_guard<std::mutex> g(lock);
            errors.emplace_back(nErr, nErrExt);
        }
        return SessDouble::sessErrHandler(nErr, nErrExt, text);
    }
    // Gives a copy, so a test can go through it while another thread still reports.
    std::vector<std::pair<int, int>> getErrors() {
        std::lock_guard<std::mutex> g(lock);
        return errors;
    }

private:
    std::mutex lock;
    std::vector<std::pair<int, int>> errors;
};

// Each test gets its own runtime, session, receipt and request. The link is left to the test,
// because one case needs a session without it; call link() before execProtocol(), which reads the
// parameters from the session.
class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first so that objects made below find the capture logger already registered and do
        // not set up the default file logger instead.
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
        // The slot belongs to the factory class and not to this fixture, so the driver would stay
        // registered for later tests if it were not emptied here.
        PrPinpadFactory::setDriverSlot(PinpadScriptDriver::PROT_ID, nullptr);
        // Members are destroyed in reverse order, the receipt before the session; the session is
        // parted from the receipt while both still exist.
        sess->setSessReceipt(nullptr);
    }
    // The time-out is in milliseconds and bounds the driver's wait for an answer; a test of a
    // silent pin pad passes a small one to fail soon.
    void link(uint16_t port, int32_t tmOutMsg = 3000) {
        GRefPtr<prot::impl::ecr::EcrDataParams> params(
            new prot::impl::ecr::EcrDataParams("127.0.0.1", std::to_string(port).c_str(), tmOutMsg));
        sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
    }
    PrPinpadFactory::ProtRef driver() {
        PrPinpadFactory::ProtRef d = PrPinpadFactory::getProtIngNIpp320(sess.get());
        // Not an ASSERT, since those work only in functions that return void. The caller may
        // therefore get a null reference and has to check it before use.
        EXPECT_FALSE(d.isNull());
        if (!d.isNull()) {
            EXPECT_EQ(d->getProtId(), 212);
        }
        return d;
    }

    GRefPtr<pvtest::CaptureLogger> log;
    // Declared before the session, which is built with its address, so that it is destroyed after
    // the fixture's reference to the session.
    pvtest::SessRuntimeDouble rt;
    GRefPtr<ErrSess> sess;
    GRefPtr<prot::base::AReceipt> receipt;
};

} // namespace scripttest
