// The Unipos driver on a recording session against the scripted Unipos pin
// pad: short time-outs, the Unipos receipt, a request and the link
// parameters of the simulator's TCP port or pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "prot/impl/pinpad/unipos/ProtUniposReceipt.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/unipos_sim/UniposSim.h"

namespace unidrv {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::pinpad::unipos::ProtUniposMain;
using prot::impl::pinpad::unipos::ProtUniposReceipt;
using pvtest::UniFields;
using pvtest::UniScript;
using Line = pvtest::UniposSim::Line;

struct ErrCall {
    int group;
    int code;
    std::string text;
};

struct StatusCall {
    int level;
    std::string text;
};

class DrvSess : public pvtest::SessDouble {
public:
    explicit DrvSess(prot::sess::ISessRuntime* rt) : SessDouble(rt) {}

    // With the switch on, asking whether to continue throws.
    bool isContinue() override {
        if (m_bThrowOnContinue.load())
            throw std::runtime_error("isContinue");
        return SessDouble::isContinue();
    }
    void throwOnContinue(bool on) { m_bThrowOnContinue.store(on); }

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
    void sessUiShowState(String& text, int flag) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_shown.emplace_back(text.c_str());
        m_shownFlags.push_back(flag);
    }
    int sessUiYesNo(String text, int timeoutMs) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_asked.push_back({timeoutMs, text.c_str()});
        return m_yesNoAnswer;
    }
    void setYesNoAnswer(int answer) {
        std::lock_guard<std::mutex> g(m_lock);
        m_yesNoAnswer = answer;
    }
    // The yes/no questions: time-out and text.
    std::vector<StatusCall> asked() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_asked;
    }
    std::vector<int> shownFlags() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_shownFlags;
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
    std::vector<int> codes() {
        std::vector<int> out;
        for (const ErrCall& e : errs())
            out.push_back(e.code);
        return out;
    }
    bool hasErr(int code, const std::string& text) {
        for (const ErrCall& e : errs())
            if (e.code == code && e.text == text)
                return true;
        return false;
    }
    // The code of the last report (-1 without one).
    int lastCode() {
        const std::vector<ErrCall> e = errs();
        return e.empty() ? -1 : e.back().code;
    }

private:
    std::atomic<bool> m_bThrowOnContinue{false};
    std::mutex m_lock;
    std::vector<ErrCall> m_errs;
    std::vector<StatusCall> m_status;
    std::vector<std::string> m_shown;
    std::vector<int> m_shownFlags;
    std::vector<StatusCall> m_asked;
    int m_yesNoAnswer = 1;
};

// The request of a purchase of 100.00, receipt 7, as the simulator gets it.
inline UniFields purchaseRequest() {
    return {{0, "10000"}, {26, "000000000007"}, {4, "643"}, {25, "1"}};
}

// The approved result of a purchase.
inline UniFields approvedResult() {
    return {{25, "1"},
            {39, "1"},
            {15, "00"},
            {13, "123456"},
            {10, "400000******7899"},
            {6, "20240115103000"},
            {90, "0xDF^^SLIP-1Z01~0x4F^^A0000000031010"}};
}

inline UniScript approvedPurchase() {
    UniScript s;
    s.take(purchaseRequest()).give(approvedResult()).expectEot();
    return s;
}

class DrvEnv {
public:
    explicit DrvEnv(Line line = Line::Tcp) : m_line(line) {
        log = pvtest::captureDefaultLogger();
        set("vantor.pinpad.type", "unipos");
        set("vantor.pinpad.recv.tmout", "400");
        set("vantor.pinpad.timeout", "1500");
        set("prot.sess.tmout.total", "20000");
        set("host.connect.timeout", "1000");
        set("ui.dlg.pinpad", "0");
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

    // The simulator with the script, the session, the options, the receipt,
    // the request and the link parameters, and the bound driver.
    void prepare(UniScript script, int32_t oper = 1, const char* amount = "10000", int32_t receiptNo = 7) {
        sim = std::make_unique<pvtest::UniposSim>(m_line, std::move(script));
        ASSERT_TRUE(sim->ok());
        if (m_line == Line::Pty)
            sim->start();
        bind(oper, amount, receiptNo,
             m_line == Line::Tcp ? GRefPtr<prot::impl::ecr::EcrDataParams>(new prot::impl::ecr::EcrDataParams(
                                       "127.0.0.1", std::to_string(sim->port()).c_str(), 1500))
                                 : GRefPtr<prot::impl::ecr::EcrDataParams>(
                                       new prot::impl::ecr::EcrDataParams(sim->ptyPath().c_str(), 115200, 1500)));
    }

    void bind(int32_t oper, const char* amount, int32_t receiptNo, GRefPtr<prot::impl::ecr::EcrDataParams> link) {
        sess = new DrvSess(&rt);
        GRefPtr<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
        opts->initInstance(rt.getRtProperties());
        sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
        receipt = new ProtUniposReceipt(log.get(), sess.get());
        sess->setSessReceipt(receipt.get());
        request = new prot::impl::ecr::EcrDataRequest(1, 0);
        request->setReqEcrId(1);
        request->setReqType(oper);
        request->setAmount(amount);
        request->setCurrency("643");
        request->setReceiptId(receiptNo);
        sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(request.get()));
        params = link;
        if (!params.isNull())
            sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
        if (!hostParams.isNull())
            sess->putSessData(prot::sess::SESS_KEY_HOST_PARAMS, GRefPtr<GBaseObj>(hostParams.get()));
        drv = new ProtUniposMain(300);
        ASSERT_TRUE(drv->initInstance(sess.get()));
    }

    // Parameters and the link only, for the receiver's tests.
    bool open() {
        if (!drv->doGetParams())
            return false;
        GRefPtr<prot::base::APrAddr> addr = drv->getDevParams();
        return !addr.isNull() && drv->connect(addr.get(), 0);
    }

    void run() { drv->execProtocol(); }

    std::string param(int id) { return receipt->getParam(id).c_str(); }
    bool logHas(const std::string& text) { return log->contains(text); }
    size_t count(pvtest::UniItem::Kind kind) {
        size_t n = 0;
        for (const pvtest::UniItem& i : sim->items())
            n += i.kind == kind ? 1 : 0;
        return n;
    }
    void expectNoFailures() {
        const std::vector<std::string> f = sim->failures();
        EXPECT_TRUE(f.empty()) << f.front();
    }

    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::SessRuntimeDouble rt;
    std::unique_ptr<pvtest::UniposSim> sim;
    GRefPtr<DrvSess> sess;
    GRefPtr<ProtUniposReceipt> receipt;
    GRefPtr<prot::impl::ecr::EcrDataRequest> request;
    GRefPtr<prot::impl::ecr::EcrDataParams> params;
    GRefPtr<ProtUniposMain> drv;
    // The session's host parameters, when a test sets them before prepare.
    GRefPtr<prot::impl::host::svhyper::ProtHyperHostParams> hostParams;

private:
    Line m_line;
};

} // namespace unidrv
