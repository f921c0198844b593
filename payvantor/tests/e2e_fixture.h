// The payment library as a cash register uses it: configuration in the
// process-wide properties, the runtime started, requests through the bodies
// of the exported functions (vaAuthRequest, vaAuthRequestAsync,
// vaGetOpStatus, vaGetAuthResult, vaGetAuthReceipt), the nlk driver of the
// start-up slot against the scripted nlk pin pad.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/config/AProperties.h"
#include "payvantor/app/VantorRtFactory.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "payvantor/req/VantorAuthApi.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/TempFiles.h"

namespace e2e {

using pvtest::NlkSim;

inline std::string vaAuthRequest(int32_t id, int32_t prot, const char* line) {
    return vantor::req::exportAuthRequest(id, prot, line);
}
inline std::string vaAuthRequestAsync(int32_t id, int32_t prot, const char* line) {
    return vantor::req::exportAuthRequestAsync(id, prot, line);
}
inline std::string vaGetOpStatus(int32_t id, bool cancel) {
    return vantor::req::exportGetOpStatus(id, cancel);
}
inline std::string vaGetAuthResult(int32_t id) {
    return vantor::req::exportGetAuthResult(id);
}
inline std::string vaGetAuthReceipt(int32_t id) {
    return vantor::req::exportGetAuthReceipt(id);
}

// A purchase answer with a three-line slip joined by the escaped "\r\n".
inline std::string purchaseAnswer() {
    return "{\"operation\":\"payment\",\"responseCode\":0,\"authCode\":\"A1B2C3\",\"referenceNumber\":\"123456789012\","
           "\"maskedNumber\":\"411111******1111\",\"tid\":\"10000001\",\"mid\":\"770000000001\","
           "\"slip\":\"LINE ONE\\\\r\\\\nLINE TWO\\\\r\\\\nLINE THREE\"}";
}
inline const std::string kStatusWait = "{\"status\":\"wait card\",\"operation\":\"payment\"}";
inline const std::string kStatusOnline = "{\"status\":\"online\"}";

class E2e : public ::testing::Test {
protected:
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        cwd = std::make_unique<pvtest::CwdGuard>(dir.path);
        set("prot.db.dsn", dir.path + "/");
        set("vantor.pinpad.type", "nlkbase");
        set("ui.dlg.pinpad", "0");
        set("ui.dll.dop", "");
        set("prot.state.flag", "0");
        set("vantor.pinpad.recv.tmout", "1000");
        set("host.connect.timeout", "2000");
        set("prot.ecr.cancel.async", "1");
        rt = vantor::impl::VantorRtFactory::getRtEmv();
        ASSERT_NE(rt, nullptr);
    }
    void set(const char* key, const std::string& value) {
        basalt::utils::prop::getGlobalProperties()->setProperty(key, value);
    }
    void linkTo(const NlkSim& sim) {
        if (sim.link() == NlkSim::Link::Tcp) {
            set("vantor.pinpad.line.type", "ip");
            set("vantor.pinpad.line.ip", "127.0.0.1");
            set("vantor.pinpad.line.port", std::to_string(sim.port()));
        } else {
            set("vantor.pinpad.line.type", "rs232");
            set("vantor.pinpad.port", sim.serialPath());
        }
    }
    // Starts the runtime and its main session; the session id.
    int32_t start() { return rt->initRtInstance(); }

    pvtest::TempDir dir{"pv_e2e"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    basalt::base::GRefPtr<pvtest::CaptureLogger> log;
    vantor::impl::emv::app::VantorRtInstEmv* rt = nullptr;
};

} // namespace e2e
