// The Ingenico driver on a recording session against the scripted pin pad:
// short time-outs, the Ingenico receipt, a request and the link parameters of
// the simulator's TCP port or pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/impl/pinpad/ingenico/ProtIngReceipt.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/sess_runtime/DriverBench.h"

namespace ingdrv {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::pinpad::ingenico::ProtIngNIpp320;
using prot::impl::pinpad::ingenico::ProtIngReceipt;

using pvtest::ErrCall;
using pvtest::StatusCall;

// A session that records what the driver reports and limits the operations
// as the payment session does.
class DrvSess : public pvtest::RecordingSess {
public:
    explicit DrvSess(prot::sess::ISessRuntime* rt) : RecordingSess(rt) {}

    bool isUnLimitedOper(int op) override {
        return m_bAllUnlimited || op == 4 || op == 28 || op == 29 || op == 31 || op == 35 || op == 36;
    }
    // Every operation without a time limit, as in the sessions that keep
    // the session object's answer.
    void setAllUnlimited(bool on) { m_bAllUnlimited = on; }
    bool sessUiShowCancelButton() override {
        ++m_nCancelButton;
        return true;
    }

    // Codes reported with a group (all groups with -1).
    std::vector<int> codes(int group = 901) { return codesOf(group); }
    int cancelButton() const { return m_nCancelButton; }

private:
    int m_nCancelButton = 0;
    bool m_bAllUnlimited = false;
};

// The opening request of a purchase of 100.00.
inline std::string openBody(const std::string& code1 = "1", const std::string& code2 = "1",
                            const std::string& amount = "100.00") {
    return code1 + "\x1b" + code2 + "\x1b" + "643\x1b" + amount + "\x1b\x1b";
}

class DrvEnv : public pvtest::DriverBench<DrvSess, ProtIngReceipt> {
public:
    using Line = pvtest::IngenicoSim::Line;

    explicit DrvEnv(Line line = Line::Tcp) : m_line(line) {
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
    }

    // Session, options, receipt, request, link parameters of the simulator
    // and the driver's initInstance.
    void prepare(pvtest::IngScript script, int32_t oper = 1, const char* amount = "10000",
                 int32_t receiptNo = 7) {
        sim = std::make_unique<pvtest::IngenicoSim>(m_line, std::move(script));
        ASSERT_TRUE(sim->ok());
        if (m_line == Line::Pty)
            sim->start();
        newSession();
        takeOptions();
        putReceipt(new ProtIngReceipt(log.get()));
        putRequest(1, oper, amount, receiptNo);
        if (m_line == Line::Tcp)
            linkTcp(sim->port(), 1500);
        else
            linkSerial(sim->ptyPath(), 1500);
        drv = new ProtIngNIpp320(212);
        ASSERT_TRUE(drv->initInstance(sess.get()));
    }

    void run() { drv->execProtocol(); }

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

    std::unique_ptr<pvtest::IngenicoSim> sim;
    GRefPtr<ProtIngNIpp320> drv;

private:
    Line m_line;
};

} // namespace ingdrv
