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

#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "prot/impl/pinpad/unipos/ProtUniposReceipt.h"
#include "testing/sess_runtime/DriverBench.h"
#include "testing/unipos_sim/UniposSim.h"

namespace unidrv {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::pinpad::unipos::ProtUniposMain;
using prot::impl::pinpad::unipos::ProtUniposReceipt;
using pvtest::UniFields;
using pvtest::UniScript;
using Line = pvtest::UniposSim::Line;

using pvtest::ErrCall;
using pvtest::StatusCall;

class DrvSess : public pvtest::RecordingSess {
public:
    explicit DrvSess(prot::sess::ISessRuntime* rt) : RecordingSess(rt) {}

    // With the switch on, asking whether to continue throws.
    bool isContinue() override {
        if (m_bThrowOnContinue.load())
            throw std::runtime_error("isContinue");
        if (m_bTimerBound.load() && getSessTmLeft() == 0)
            return false;
        return RecordingSess::isContinue();
    }
    void throwOnContinue(bool on) { m_bThrowOnContinue.store(on); }
    // With the switch on, the session goes on only while its timer runs:
    // its total bounds every operation.
    void boundByTimer(bool on) { m_bTimerBound.store(on); }
    // With either switch on, the session's total bounds every operation.
    bool isUnLimitedOper(int oper) override {
        return !m_bOpersLimited.load() && !m_bTimerBound.load() && RecordingSess::isUnLimitedOper(oper);
    }
    void limitOpers(bool on) { m_bOpersLimited.store(on); }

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
    std::vector<int> codes() { return codesOf(-1); }

private:
    std::atomic<bool> m_bThrowOnContinue{false};
    std::atomic<bool> m_bTimerBound{false};
    std::atomic<bool> m_bOpersLimited{false};
    std::mutex m_lock;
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

class DrvEnv : public pvtest::DriverBench<DrvSess, ProtUniposReceipt> {
public:
    explicit DrvEnv(Line line = Line::Tcp) : m_line(line) {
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
    }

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
        newSession();
        takeOptions();
        putReceipt(new ProtUniposReceipt(log.get(), sess.get()));
        putRequest(1, oper, amount, receiptNo);
        request->setCurrency("643");
        putLink(link);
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

    std::unique_ptr<pvtest::UniposSim> sim;
    GRefPtr<ProtUniposMain> drv;
    // The session's host parameters, when a test sets them before prepare.
    GRefPtr<prot::impl::host::svhyper::ProtHyperHostParams> hostParams;

private:
    Line m_line;
};

} // namespace unidrv
