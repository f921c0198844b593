// A session on the runtime double with protocol options from settings, the
// Ingenico receipt, a request and link parameters, and a minimal Ingenico
// link object bound to it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "framework/io/DevFactory.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/ingenico/AProtIngBase.h"
#include "prot/impl/pinpad/ingenico/ProtIngReceipt.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

namespace ingtest {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::pinpad::ingenico::AProtIngBase;
using prot::impl::pinpad::ingenico::ProtIngReceipt;

class TestIng : public AProtIngBase {
public:
    TestIng() : AProtIngBase(212) {}
    bool execProtocol() override { return true; }
    // The receive time-out logged last is one value for the process.
    static void setLastLoggedRecvTmOut(int32_t tmOutMs) { s_nLastRecvTmOut.store(tmOutMs); }
};

class IngEnv {
public:
    // Each test starts with the receive time-out unlogged, as a process
    // does, and leaves the value it found.
    IngEnv() : savedRecvTmOut(AProtIngBase::getLastLoggedRecvTmOut()) {
        log = pvtest::captureDefaultLogger();
        TestIng::setLastLoggedRecvTmOut(0);
    }
    ~IngEnv() {
        if (!ing.isNull())
            ing->disconnect();
        if (!sess.isNull())
            sess->setSessReceipt(nullptr);
        TestIng::setLastLoggedRecvTmOut(savedRecvTmOut);
    }

    void setOpt(const char* key, const char* value) { rt.setProperty(key, value); }

    // Session, options, receipt, request of the operation and link
    // parameters; then the link object's initInstance.
    bool start(int32_t oper = 1) {
        sess = new pvtest::SessDouble(&rt);
        GRefPtr<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
        opts->initInstance(rt.getRtProperties());
        sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
        receipt = new ProtIngReceipt(log.get());
        sess->setSessReceipt(receipt.get());
        request = new prot::impl::ecr::EcrDataRequest(1, 0);
        request->setReqType(oper);
        request->setAmount("10000");
        sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(request.get()));
        params = new prot::impl::ecr::EcrDataParams("127.0.0.1", "1", 1500);
        sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
        ing = new TestIng();
        const bool ok = ing->initInstance(sess.get());
        ing->setRequest(request.get());
        ing->setIngReceipt(receipt.get());
        return ok;
    }

    // A TCP device connected to 127.0.0.1:port, installed as the link.
    bool linkTcp(uint16_t port) {
        GRefPtr<basalt::io::IDevice> dev = basalt::io::createDevice(ing->getLogger(), basalt::io::enDevTypeTcpCli);
        if (dev.isNull() || !dev->ConnectN(("127.0.0.1:" + std::to_string(port)).c_str(), 2000))
            return false;
        ing->setDevice(dev);
        return true;
    }

    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::SessRuntimeDouble rt;
    GRefPtr<pvtest::SessDouble> sess;
    GRefPtr<ProtIngReceipt> receipt;
    GRefPtr<prot::impl::ecr::EcrDataRequest> request;
    GRefPtr<prot::impl::ecr::EcrDataParams> params;
    GRefPtr<TestIng> ing;
    int32_t savedRecvTmOut;
};

inline int64_t msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace ingtest
