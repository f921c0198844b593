// The library's exports in this process with the scripted pin pad: a home
// directory with "res/payvantor.cfg" (ipp320, or the type given, over IP at
// the simulator's port), the scripted driver in slot 212, a capture of the log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/config/AProperties.h"
#include "payvantor/app/VantorRtFactory.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "payvantor/include/payvantor.h"
#include "payvantor/req/AuthThread.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "testing/pinpad_script/PinpadScriptDriver.h"
#include "testing/pinpad_script/PinpadScriptSim.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"
#include "vantor_instance_release.h"

namespace authtest {

using Clock = std::chrono::steady_clock;

// An approved purchase as the simulator program plays it, with the test
// card's track 2.
inline std::vector<std::string> purchaseScript() {
    return {"STATUS 4 ВСТАВЬТЕ КАРТУ", std::string("TRACK2 ") + pvtest::kTestTrack2, "PRINT ОПЛАТА",
            "PRINT ОДОБРЕНО", "FIELD 31 123456",
            "FIELD 32 000012345678", "FIELD 21 10000", "FIELD 26 25", "RC 0", "END"};
}

// The same purchase, which keeps the pin pad busy until the test lets it go
// on (sim->release()): however slow the machine, other calls meet it running.
inline std::vector<std::string> heldPurchase() {
    std::vector<std::string> s = purchaseScript();
    s.insert(s.begin() + 1, "HOLD");
    return s;
}

class AuthExports : public ::testing::Test {
protected:
    void SetUp() override {
        cwd = std::make_unique<pvtest::CwdGuard>(work.path);
        prot::impl::pinpad::PrPinpadFactory::setDriverClass<pvtest::PinpadScriptDriver>(
            pvtest::PinpadScriptDriver::PROT_ID);
        setenv("VESPRAHOME", home.path.c_str(), 1);
    }
    // No card data in what the run wrote.
    void TearDown() override {
        releaseMainSession();
        pvtest::scanRunFiles(work.path);
    }
    // Writes the configuration (the extra lines after the defaults) and starts
    // the library; the main session id.
    int32_t start(const std::vector<std::string>& script, const std::string& extra = "",
                  const std::string& type = "ipp320") {
        sim = std::make_unique<pvtest::PinpadScriptSim>(script);
        std::filesystem::create_directories(home.at("res"));
        pvtest::putFile(home.at("res/payvantor.cfg"),
                        "vantor.pinpad.type = " + type +
                            "\r\n"
                        "vantor.pinpad.line.type = ip\r\n"
                        "vantor.pinpad.line.ip = 127.0.0.1\r\n"
                        "vantor.pinpad.line.port = " +
                            std::to_string(sim->port()) +
                            "\r\n"
                            "vantor.pinpad.timeout = 5000\r\n"
                            "prot.db.dsn = " +
                            work.path + "/\r\nlog.file.name = " + work.at("payvantor.log") +
                            "\r\nlog.level = debug\r\n" + extra);
        const int32_t id = vaInitInstance(nullptr);
        EXPECT_GT(id, 1);
        return id;
    }
    // The library's log file as written so far.
    std::string logText() { return pvtest::getFile(work.at("payvantor.log")); }
    vantor::impl::emv::app::VantorRtInstEmv* rt() { return vantor::impl::VantorRtFactory::getRtEmv(); }
    void set(const char* key, const std::string& value) { rt()->getProperties()->setProperty(key, value); }
    // Polls until a text starting with '&' comes (or the test's limit passes).
    std::string pollFinal(int32_t id, int limitMs = 30000) {
        const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
        std::string st;
        while (Clock::now() < end) {
            st = vaGetOpStatus(id, false);
            if (!st.empty() && st[0] == '&')
                return st;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return st;
    }
    // Waits until the simulator has n requests (up to the test's limit).
    bool waitRequests(size_t n, int limitMs = 30000) {
        const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
        while (Clock::now() < end) {
            if (sim->requests().size() >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    DriverSlotKept ingenicoSlot{prot::impl::pinpad::PrPinpadFactory::PROT_ID_IPP320};
    DriverSlotKept uniposSlot{prot::impl::pinpad::PrPinpadFactory::PROT_ID_UNIPOS};
    pvtest::TempDir home{"pv_auth_home"};
    pvtest::TempDir work{"pv_auth_work"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    std::unique_ptr<pvtest::PinpadScriptSim> sim;
};

} // namespace authtest
