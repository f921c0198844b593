// A session that records the driver's progress reports, and the real nlk
// driver run against the scripted pin pad.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "prot/impl/pinpad/nlkbase/PrNlkMain.h"
#include "prot/impl/pinpad/nlkbase/PrNlkReceipt.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/sess_runtime/DriverBench.h"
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

using RunSess = pvtest::RecordingSess;

class NlkRun : public ::testing::Test, public pvtest::DriverBench<RunSess, PrNlkReceipt> {
protected:
    void SetUp() override {
        cwd = std::make_unique<pvtest::CwdGuard>(dir.path);
        set("vantor.pinpad.type", "nlkbase");
        set("ui.dlg.pinpad", "0");
        set("prot.state.flag", "0");
        set("vantor.pinpad.recv.tmout", "1000");
        set("host.connect.timeout", "2000");
        resetRtLine();
        newSession();
        putRequest(15, 1, "10150", 42);
        putReceipt(new PrNlkReceipt(sess->getLoggerPtr(), sess.get()));
        receipt->clearReceipt(nullptr);
    }
    void TearDown() override {
        driver.reset();
        sess->setSessReceipt(nullptr);
    }
    void linkTcp(uint16_t port) { DriverBench::linkTcp(port, 3000); }
    void linkSerial(const std::string& path) { DriverBench::linkSerial(path, 3000); }
    void linkTo(NlkSim& sim) {
        if (sim.link() == NlkSim::Link::Tcp)
            linkTcp(sim.port());
        else
            linkSerial(sim.serialPath());
    }
    // A driver bound to the session, options taken from the properties as
    // they stand now.
    RunDriver* makeDriver() {
        takeOptions();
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

    pvtest::TempDir dir{"pv_nlkrun"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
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
