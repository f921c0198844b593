// The Ingenico driver on a recording session against the scripted pin pad:
// short time-outs, the Ingenico receipt, a request and the link parameters of
// the simulator's TCP port or pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/impl/pinpad/ingenico/ProtIngReceipt.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

namespace ingdrv {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::pinpad::ingenico::ProtIngNIpp320;
using prot::impl::pinpad::ingenico::ProtIngReceipt;

struct ErrCall {
    int group;
    int code;
    std::string text;
};

struct StatusCall {
    int level;
    std::string text;
};

// A session that records what the driver reports and limits the operations
// as the payment session does.
class DrvSess : public pvtest::SessDouble {
public:
    explicit DrvSess(prot::sess::ISessRuntime* rt) : SessDouble(rt) {}

    bool isUnLimitedOper(int op) override {
        return m_bAllUnlimited || op == 4 || op == 28 || op == 29 || op == 31 || op == 35 || op == 36;
    }
    // Every operation without a time limit, as in the sessions that keep
    // the session object's answer.
    void setAllUnlimited(bool on) { m_bAllUnlimited = on; }
    int sessErrHandler(int group, int code, const char* text) override {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_errs.push_back({group, code, text != nullptr ? text : ""});
        }
        return SessDouble::sessErrHandler(group, code, text);
    }
    String setAsynchSessNewState(prot::base::EnPrefAsynState prefix, prot::base::EnIngProtLevel level,
                                 const char* text) override {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_status.push_back({static_cast<int>(level), text != nullptr ? text : ""});
        }
        return SessDouble::setAsynchSessNewState(prefix, level, text);
    }
    bool sessUiShowCancelButton() override {
        ++m_nCancelButton;
        return true;
    }
    void sessUiShowState(String& text, int flag) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_shown.emplace_back(text.c_str());
        (void)flag;
    }

    std::vector<ErrCall> errs() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_errs;
    }
    std::vector<StatusCall> statuses() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_status;
    }
    std::vector<std::string> shown() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_shown;
    }
    // Codes reported with a group (all groups with -1).
    std::vector<int> codes(int group = 901) {
        std::vector<int> out;
        for (const ErrCall& e : errs())
            if (group < 0 || e.group == group)
                out.push_back(e.code);
        return out;
    }
    int cancelButton() const { return m_nCancelButton; }

private:
    std::mutex m_lock;
    std::vector<ErrCall> m_errs;
    std::vector<StatusCall> m_status;
    std::vector<std::string> m_shown;
    int m_nCancelButton = 0;
    bool m_bAllUnlimited = false;
};

// The opening request of a purchase of 100.00.
inline std::string openBody(const std::string& code1 = "1", const std::string& code2 = "1",
                            const std::string& amount = "100.00") {
    return code1 + "\x1b" + code2 + "\x1b" + "643\x1b" + amount + "\x1b\x1b";
}

class DrvEnv {
public:
    using Line = pvtest::IngenicoSim::Line;

    explicit DrvEnv(Line line = Line::Tcp) : m_line(line) {
        log = pvtest::captureDefaultLogger();
        set("vantor.pinpad.tmout.start", "1500");
        set("vantor.pinpad.recv.tmout", "700");
        set("prot.sess.tmout.total", "20000");
        set("vantor.pinpad.resp", "0");
        set("ui.dlg.pinpad", "0");
        set("prot.state.flag", "0");
    }
    ~DrvEnv() {
        if (!drv.isNull())
            drv->disconnect();
        if (sim)
            sim->stop();
        if (!sess.isNull())
            sess->setSessReceipt(nullptr);
    }

    void set(const char* key, const char* value) { rt.setProperty(key, value); }

    // Session, options, receipt, request, link parameters of the simulator
    // (or of a port nobody listens at) and the driver's initInstance.
    void prepare(pvtest::IngScript script, int32_t oper = 1, const char* amount = "10000",
                 int32_t receiptNo = 7) {
        sim = std::make_unique<pvtest::IngenicoSim>(m_line, std::move(script));
        ASSERT_TRUE(sim->ok());
        if (m_line == Line::Pty)
            sim->start();
        sess = new DrvSess(&rt);
        GRefPtr<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
        opts->initInstance(rt.getRtProperties());
        sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
        receipt = new ProtIngReceipt(log.get());
        sess->setSessReceipt(receipt.get());
        request = new prot::impl::ecr::EcrDataRequest(1, 0);
        request->setReqEcrId(1);
        request->setReqType(oper);
        request->setAmount(amount);
        request->setReceiptId(receiptNo);
        sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(request.get()));
        if (m_line == Line::Tcp)
            params = new prot::impl::ecr::EcrDataParams("127.0.0.1", std::to_string(sim->port()).c_str(), 1500);
        else
            params = new prot::impl::ecr::EcrDataParams(sim->ptyPath().c_str(), 115200, 1500);
        sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
        drv = new ProtIngNIpp320(212);
        ASSERT_TRUE(drv->initInstance(sess.get()));
    }

    void run() { drv->execProtocol(); }

    std::string param(int id) { return receipt->getParam(id).c_str(); }
    bool logHas(const std::string& text) { return log->contains(text); }
    bool hasStatus(const std::string& text) {
        for (const StatusCall& s : sess->statuses())
            if (s.text == text)
                return true;
        return false;
    }
    int countStatus(const std::string& text) {
        int n = 0;
        for (const StatusCall& s : sess->statuses())
            n += s.text == text ? 1 : 0;
        return n;
    }

    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::SessRuntimeDouble rt;
    std::unique_ptr<pvtest::IngenicoSim> sim;
    GRefPtr<DrvSess> sess;
    GRefPtr<ProtIngReceipt> receipt;
    GRefPtr<prot::impl::ecr::EcrDataRequest> request;
    GRefPtr<prot::impl::ecr::EcrDataParams> params;
    GRefPtr<ProtIngNIpp320> drv;

private:
    Line m_line;
};

} // namespace ingdrv
