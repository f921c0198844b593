// A session that records the driver's progress reports, and the real nlk
// driver run against the scripted pin pad.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/nlkbase/PrNlkMain.h"
#include "prot/impl/pinpad/nlkbase/PrNlkReceipt.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/TempFiles.h"

namespace nlkrun {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::ecr::EcrDataParams;
using prot::impl::ecr::EcrDataRequest;
using prot::impl::pinpad::nlkbase::MsgNlkObj;
using prot::impl::pinpad::nlkbase::PrNlkMain;
using prot::impl::pinpad::nlkbase::PrNlkReceipt;
using pvtest::NlkSim;
using String = basalt::base::string_new<char>;
using Level = std::pair<int, std::string>;

// The driver with its incoming message open to the tests.
class RunDriver : public PrNlkMain {
public:
    void setMsgIn(MsgNlkObj* msg) { m_pMsgIn = msg; }
};

class RunSess : public pvtest::SessDouble {
public:
    explicit RunSess(prot::sess::ISessRuntime* rt) : SessDouble(rt) {}
    String setAsynchSessNewState(prot::base::EnPrefAsynState prefix, prot::base::EnIngProtLevel level,
                                 const char* text) override {
        {
            std::lock_guard<std::mutex> g(lock);
            levels.emplace_back(static_cast<int>(level), text != nullptr ? text : "");
        }
        return SessDouble::setAsynchSessNewState(prefix, level, text);
    }
    std::vector<Level> reported() {
        std::lock_guard<std::mutex> g(lock);
        return levels;
    }
    std::mutex lock;
    std::vector<Level> levels;
};

class NlkRun : public ::testing::Test {
protected:
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        cwd = std::make_unique<pvtest::CwdGuard>(dir.path);
        rt.setProperty("vantor.pinpad.type", "nlkbase");
        rt.setProperty("ui.dlg.pinpad", "0");
        rt.setProperty("prot.state.flag", "0");
        rt.setProperty("vantor.pinpad.recv.tmout", "1000");
        rt.setProperty("host.connect.timeout", "2000");
        // During a request the runtime's line holds its reset value 950.
        rt.setRtResultText(pvtest::SessRuntimeDouble::formatLine(950, nullptr).c_str());
        sess = new RunSess(&rt);
        request = new EcrDataRequest(15, 0);
        request->setReqEcrId(1);
        request->setReqType(1);
        request->setAmount("10150");
        request->setReceiptId(42);
        sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(request.get()));
        receipt = new PrNlkReceipt(sess->getLoggerPtr(), sess.get());
        sess->setSessReceipt(receipt.get());
        receipt->clearReceipt(nullptr);
    }
    void TearDown() override {
        driver.reset();
        sess->setSessReceipt(nullptr);
    }
    void linkTcp(uint16_t port) {
        GRefPtr<EcrDataParams> params(new EcrDataParams("127.0.0.1", std::to_string(port).c_str(), 3000));
        sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
    }
    void linkSerial(const std::string& path) {
        GRefPtr<EcrDataParams> params(new EcrDataParams(path.c_str(), 115200, 3000));
        sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
    }
    void linkTo(NlkSim& sim) {
        if (sim.link() == NlkSim::Link::Tcp)
            linkTcp(sim.port());
        else
            linkSerial(sim.serialPath());
    }
    // A driver bound to the session, options taken from the properties as
    // they stand now.
    RunDriver* makeDriver() {
        opts = new prot::base::ProtOptions();
        opts->initInstance(rt.getRtProperties());
        sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
        driver = new RunDriver();
        driver->initInstance(sess.get());
        return driver.get();
    }
    // One whole run.
    RunDriver* run() {
        RunDriver* d = makeDriver();
        d->execProtocol();
        return d;
    }
    std::string param(int32_t id) { return receipt->getParam(id); }
    std::string code() { return param(prot::base::F_RESCOD); }
    std::string text() { return param(prot::base::F_VRESCODTBX); }

    pvtest::TempDir dir{"pv_nlkrun"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::SessRuntimeDouble rt;
    GRefPtr<RunSess> sess;
    GRefPtr<EcrDataRequest> request;
    GRefPtr<PrNlkReceipt> receipt;
    GRefPtr<prot::base::ProtOptions> opts;
    GRefPtr<RunDriver> driver;
};

// An operation answer of a purchase with a three-line slip.
inline std::string purchaseAnswer(const std::string& responseCode = "0") {
    return "{\"operation\":\"payment\",\"responseCode\":" + responseCode +
           ",\"authCode\":\"A1B2C3\",\"referenceNumber\":\"123456789012\",\"maskedNumber\":\"411111******1111\","
           "\"tid\":\"10000001\",\"mid\":\"770000000001\",\"slip\":\"LINE ONE\\\\r\\\\nLINE TWO\\\\r\\\\nLINE THREE\"}";
}

inline const std::string kStatusWait = "{\"status\":\"wait card\",\"operation\":\"payment\"}";
inline const std::string kStatusOnline = "{\"status\":\"online\"}";

} // namespace nlkrun
