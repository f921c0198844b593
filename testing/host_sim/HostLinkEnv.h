// A session for the host links' tests: a capture logger, the runtime double
// with its settings, the protocol options and the host parameters of a
// loopback host.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "prot/base/ProtOptions.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/sess/ASessObj.h"
#include "testing/host_sim/HostSim.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

namespace pvtest {

class HostLinkEnv {
public:
    HostLinkEnv() {
        log = captureDefaultLogger();
        log->clear();
    }
    ~HostLinkEnv() {
        if (!sess.isNull())
            sess->setSessReceipt(nullptr);
    }

    void set(const char* key, const char* value) { rt.setProperty(key, value); }

    // The session with options read from the settings (the host kind text
    // replaced when one is given) and host parameters of 127.0.0.1:port.
    void prepare(uint16_t port, const char* posMode = nullptr, int32_t hostTmOutMs = 1000) {
        sess = new SessDouble(&rt);
        opts = new prot::base::ProtOptions();
        opts->initInstance(rt.getRtProperties());
        if (posMode != nullptr)
            opts->m_sPosMode = posMode;
        sess->putSessData(prot::sess::SESS_KEY_OPTIONS, basalt::base::GRefPtr<basalt::base::GBaseObj>(opts.get()));
        host = new prot::impl::host::svhyper::ProtHyperHostParams();
        host->setAddress("127.0.0.1", port);
        host->setTmOut(hostTmOutMs);
        sess->putSessData(prot::sess::SESS_KEY_HOST_PARAMS,
                          basalt::base::GRefPtr<basalt::base::GBaseObj>(host.get()));
    }

    bool logHas(const std::string& text) const { return log->contains(text); }

    basalt::base::GRefPtr<CaptureLogger> log;
    SessRuntimeDouble rt;
    basalt::base::GRefPtr<SessDouble> sess;
    basalt::base::GRefPtr<prot::base::ProtOptions> opts;
    basalt::base::GRefPtr<prot::impl::host::svhyper::ProtHyperHostParams> host;
};

} // namespace pvtest
