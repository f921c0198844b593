// A session with options, an nlk receipt and a request, and a driver whose
// run does nothing, for the link and message tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/nlkbase/PrNlkMain.h"
#include "prot/impl/pinpad/nlkbase/PrNlkReceipt.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

namespace nlktest {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::ecr::EcrDataParams;
using prot::impl::ecr::EcrDataRequest;
using prot::impl::pinpad::nlkbase::MsgNlkObj;
using prot::impl::pinpad::nlkbase::PrNlkMain;
using prot::impl::pinpad::nlkbase::PrNlkReceipt;
using pvtest::NlkSim;
using String = basalt::base::string_new<char>;
using Clock = std::chrono::steady_clock;

// The driver with a run that does nothing: the tests call its link layer.
// Its initialisation answers as the link layer's does (the driver's own
// answers false in every case).
class LinkDriver : public PrNlkMain {
public:
    bool initInstance(prot::sess::ASessObj* sess) override {
        return prot::impl::pinpad::nlkbase::APrNlkBase::initInstance(sess);
    }
    bool execProtocol() override { return false; }
};

// Records what the link shows on the operator display.
class UiSess : public pvtest::SessDouble {
public:
    explicit UiSess(prot::sess::ISessRuntime* rt) : SessDouble(rt) {}
    bool sessUiShow(bool show) override {
        std::lock_guard<std::mutex> g(lock);
        shows.push_back(show);
        return true;
    }
    void sessUiShowState(String& text, int ms) override {
        std::lock_guard<std::mutex> g(lock);
        states.emplace_back(text, ms);
    }
    std::mutex lock;
    std::vector<bool> shows;
    std::vector<std::pair<std::string, int>> states;
};

class NlkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        sess = new UiSess(&rt);
        request = new EcrDataRequest(1, 0);
        request->setReqType(1);
        request->setAmount("10150");
        request->setReceiptId(42);
        sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(request.get()));
        receipt = new PrNlkReceipt(sess->getLoggerPtr(), sess.get());
        sess->setSessReceipt(receipt.get());
        receipt->clearReceipt(nullptr);  // as the session does before a request: 950
    }
    void TearDown() override {
        driver.reset();
        sess->setSessReceipt(nullptr);
    }
    // Options from the runtime's properties as they stand now.
    void makeOptions() {
        opts = new prot::base::ProtOptions();
        opts->initInstance(rt.getRtProperties());
        sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
    }
    void linkTcp(uint16_t port) {
        GRefPtr<EcrDataParams> params(new EcrDataParams("127.0.0.1", std::to_string(port).c_str(), 3000));
        sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
    }
    void linkSerial(const std::string& path) {
        GRefPtr<EcrDataParams> params(new EcrDataParams(path.c_str(), 115200, 3000));
        sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
    }
    // A driver bound to the session (options made first when there are none).
    LinkDriver* makeDriver() {
        if (opts.isNull())
            makeOptions();
        driver = new LinkDriver();
        EXPECT_TRUE(driver->initInstance(sess.get()));
        return driver.get();
    }
    // A driver connected to the link of the session.
    LinkDriver* connected() {
        LinkDriver* d = makeDriver();
        GRefPtr<prot::base::APrAddr> addr = d->getPpNlkAddress();
        EXPECT_FALSE(addr.isNull());
        EXPECT_TRUE(d->doProtNlkBaseConnect(addr.get()));
        return d;
    }

    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::SessRuntimeDouble rt;
    GRefPtr<UiSess> sess;
    GRefPtr<EcrDataRequest> request;
    GRefPtr<PrNlkReceipt> receipt;
    GRefPtr<prot::base::ProtOptions> opts;
    GRefPtr<LinkDriver> driver;
};

inline long msSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

} // namespace nlktest
