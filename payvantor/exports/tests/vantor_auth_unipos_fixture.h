// The exports with the Unipos driver of the build against the scripted
// Unipos pin pad; for the host relay also the loopback host simulator behind
// it and the display stub (with an answer script and a command log) as the
// operator display.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "payvantor/include/payvantor.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "testing/host_sim/HostSim.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"
#include "testing/unipos_sim/UniposSim.h"
#include "vantor_instance_release.h"

namespace unihost {

using pvtest::UniFields;
using pvtest::UniScript;

inline UniFields purchaseRequest() {
    return {{0, "10000"}, {26, "000000000007"}, {4, "643"}, {25, "1"}};
}

// The approval of the operation with the pin-pad code (field 25) given.
inline UniFields approvedResult(const std::string& op = "1") {
    return {{25, op},  {39, "1"}, {15, "00"}, {13, "123456"}, {10, pvtest::kTestPan}, {6, "20240115103000"},
            {90, "0xDF^^SLIP-1Z01~0x4F^^A0000000031010"}};
}

// A host command of the pin pad (field 25 "63") with its two modes.
inline UniFields hostCmd(const char* mode1, const char* mode2) {
    return {{25, "63"}, {64, mode1}, {65, mode2}};
}

inline UniFields with(UniFields f, int id, std::string value) {
    f.emplace_back(id, std::move(value));
    return f;
}

// A message for the cash register (field 25 "52"): its mode, its text and
// the seconds the operator has (none without secs).
inline UniFields cashMsg(const char* mode, const char* text, const char* secs = "3") {
    UniFields f{{25, "52"}, {64, mode}, {76, text}};
    if (secs != nullptr)
        f.emplace_back(57, secs);
    return f;
}

// A port nothing listens on.
inline uint16_t closedPort() {
    pvtest::HostSim::Options o;
    pvtest::HostSim gone(o);
    return gone.port();
}

// The library with the Unipos driver of the build in its slot; the runtime
// is released and the pin pad stopped after each test.
class UniposExportsBase : public ::testing::Test {
protected:
    void SetUp() override {
        cwd = std::make_unique<pvtest::CwdGuard>(work.path);
        setenv("VESPRAHOME", home.path.c_str(), 1);
        prot::impl::pinpad::PrPinpadFactory::setDriverClass<prot::impl::pinpad::unipos::ProtUniposMain>(
            prot::impl::pinpad::PrPinpadFactory::PROT_ID_UNIPOS);
    }
    void TearDown() override {
        if (id > 0)
            vaReleaseInstance(id);
        if (sim)
            sim->stop();
        pvtest::scanRunFiles(work.path);
    }
    // The line settings of the pin pad over TCP at the port.
    static std::string tcpLine(uint16_t port) {
        return "vantor.pinpad.line.type = ip\r\nvantor.pinpad.line.ip = 127.0.0.1\r\n"
               "vantor.pinpad.line.port = " +
               std::to_string(port) + "\r\n";
    }
    // Writes the configuration of a Unipos pin pad on the line (the extra
    // lines after the shared ones) and starts the library.
    int32_t init(const std::string& line, const std::string& extra) {
        std::filesystem::create_directories(home.at("res"));
        pvtest::putFile(home.at("res/payvantor.cfg"),
                        "vantor.pinpad.type = unipos\r\n" + line +
                            "vantor.pinpad.recv.tmout = 300\r\n"
                            "vantor.pinpad.timeout = 3000\r\n"
                            "prot.sess.tmout.total = 20000\r\n"
                            "prot.db.dsn = " +
                            work.path + "/\r\nlog.file.name = " + work.at("payvantor.log") +
                            "\r\nlog.level = debug\r\n" + extra);
        id = vaInitInstance(nullptr);
        EXPECT_GT(id, 1);
        return id;
    }
    std::string logText() { return pvtest::getFile(work.at("payvantor.log")); }

    int32_t id = 0;
    authtest::DriverSlotKept uniposSlot{prot::impl::pinpad::PrPinpadFactory::PROT_ID_UNIPOS};
    pvtest::TempDir home{"pv_uni_home"};
    pvtest::TempDir work{"pv_uni_work"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    std::unique_ptr<pvtest::UniposSim> sim;
};

// The same over TCP with the host simulator behind the pin pad and the
// display stub as the operator display.
class UniHostExports : public UniposExportsBase {
protected:
    void SetUp() override {
        UniposExportsBase::SetUp();
        pvtest::putFile(work.at("ui.script"), "# every command is answered RET=OK unless named here\n");
        setenv("PV_DISPLAY_STUB_SCRIPT", work.at("ui.script").c_str(), 1);
        setenv("PV_DISPLAY_STUB_LOG", work.at("ui.log").c_str(), 1);
    }
    void TearDown() override {
        UniposExportsBase::TearDown();
        unsetenv("PV_DISPLAY_STUB_SCRIPT");
        unsetenv("PV_DISPLAY_STUB_LOG");
    }
    // Starts the library with the pin pad playing the script.
    int32_t start(UniScript script, const std::string& extra = "") {
        sim = std::make_unique<pvtest::UniposSim>(pvtest::UniposSim::Line::Tcp, std::move(script));
        EXPECT_TRUE(sim->ok());
        return init(tcpLine(sim->port()), "host.timeout = 2000\r\nui.dlg.pinpad = 1\r\nui.dll.dop = " +
                                              std::string(PV_TEST_LIB_DIR) + "/display_stub.so\r\n" + extra);
    }
    void scriptDisplay(const std::string& lines) { pvtest::putFile(work.at("ui.script"), lines); }
    std::vector<std::string> uiCommands() { return pvtest::getLines(work.at("ui.log")); }
    // The display commands holding the text.
    std::vector<std::string> uiWith(const std::string& text) {
        std::vector<std::string> out;
        for (const std::string& c : uiCommands())
            if (c.find(text) != std::string::npos)
                out.push_back(c);
        return out;
    }
    void expectScriptPlayed(int ms = 5000) {
        ASSERT_TRUE(sim->waitScriptDone(ms));
        const std::vector<std::string> f = sim->failures();
        EXPECT_TRUE(f.empty()) << f.front();
    }
};

} // namespace unihost
