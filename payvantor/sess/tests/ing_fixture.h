// A configured Ingenico (or other family) session on the runtime double, with the display
// stub's command log at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "framework/config/AProperties.h"
#include "framework/ui/UiCmdBase.h"
#include "payvantor/sess/EmvSessIng.h"
#include "prot/impl/ecr/EcrEventNewRequest.h"
#include "prot/impl/pinpad/ingenico/ProtIngReceipt.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/TempFiles.h"

namespace pvtest {

// Sess: the session class under test (a family session built on EmvSessIng).
template <class Sess>
class SessFixtureT : public ::testing::Test {
protected:
    using EmvSessIng = vantor::impl::emv::sess::EmvSessIng;

    void SetUp() override {
        log = captureDefaultLogger();
        rt.setProperty("basalt.cfg.filename", dir.at("payvantor.cfg").c_str());
        rt.setVersionDescription("2.1.0.7");
        s = new Sess(&rt);
        ASSERT_TRUE(s->initInstance());
    }

    void accept(int protId, const std::string& line) {
        basalt::base::GRefPtr<prot::base::APrEvent> ev(new prot::impl::ecr::EcrEventNewRequest(protId, line.c_str()));
        s->acceptEvent(ev.get());
    }

    prot::base::AReceipt* receipt() const { return s->getSessReceipt(); }
    prot::impl::ecr::EcrDataRequest* request() const { return s->getRequestObj(); }
    std::string rtLine() { return rt.getRtResultText(); }

    // ---- display stub
    // Points the process-wide "ui.dll.dop" to the stub and its command log
    // and answer script into the temporary directory; call before sessUiOpen.
    void useStub(const std::string& script = std::string()) {
        basalt::utils::prop::getGlobalProperties()->setProperty("ui.dll.dop",
                                                                 std::string(PV_TEST_LIB_DIR "/display_stub.so"));
        setenv("PV_DISPLAY_STUB_LOG", dir.at("ui.log").c_str(), 1);
        if (!script.empty()) {
            putFile(dir.at("ui.script"), script);
            setenv("PV_DISPLAY_STUB_SCRIPT", dir.at("ui.script").c_str(), 1);
        }
    }
    // Every command the stub took, in order.
    std::vector<std::string> uiCommands() const {
        std::vector<std::string> out;
        std::istringstream in(getFile(dir.at("ui.log")));
        std::string line;
        while (std::getline(in, line))
            out.push_back(line);
        return out;
    }
    static std::string param(const std::string& command, const char* key) {
        basalt::ui::UiCmdBaseRequest cmd(command.c_str());
        return cmd.getParam(basalt::ui::UiCmdBase::getKeyDscr(key)->id);
    }
    static std::string name(const std::string& command) { return command.substr(0, command.find(':')); }

    basalt::base::GRefPtr<CaptureLogger> log;
    TempDir dir{"pv_ingsess"};
    SessRuntimeDouble rt;
    basalt::base::GRefPtr<Sess> s;
};

using IngSessFixture = SessFixtureT<vantor::impl::emv::sess::EmvSessIng>;

} // namespace pvtest
