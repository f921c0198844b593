// A purchase through the exports with the Ingenico driver of the build whose
// pin pad takes the opening request and then stays silent: the answer is 968
// and the operator display (the display stub, in script mode) is asked to
// show the restart warning. The warning stays for a while, so the test is
// slow.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "payvantor/include/payvantor.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"
#include "vantor_instance_release.h"

namespace {

class IngExportsSlow : public ::testing::Test {
protected:
    void SetUp() override {
        cwd = std::make_unique<pvtest::CwdGuard>(work.path);
        setenv("VESPRAHOME", home.path.c_str(), 1);
        pvtest::putFile(work.at("ui.script"), "# the state display is answered from here\nSTATE RET=OK\n");
        setenv("PV_DISPLAY_STUB_SCRIPT", work.at("ui.script").c_str(), 1);
        setenv("PV_DISPLAY_STUB_LOG", work.at("ui.log").c_str(), 1);
    }
    void TearDown() override {
        authtest::releaseMainSession();
        if (sim)
            sim->stop();
        unsetenv("PV_DISPLAY_STUB_SCRIPT");
        unsetenv("PV_DISPLAY_STUB_LOG");
        pvtest::scanRunFiles(work.path);
    }
    int32_t start(pvtest::IngScript script) {
        sim = std::make_unique<pvtest::IngenicoSim>(pvtest::IngenicoSim::Line::Tcp, std::move(script));
        EXPECT_TRUE(sim->ok());
        std::filesystem::create_directories(home.at("res"));
        pvtest::putFile(home.at("res/payvantor.cfg"),
                        "vantor.pinpad.type = ipp320\r\n"
                        // Stand-alone: no host connection at the opening.
                        "host.prot = alone\r\n"
                        "vantor.pinpad.line.type = ip\r\nvantor.pinpad.line.ip = 127.0.0.1\r\n"
                        "vantor.pinpad.line.port = " +
                            std::to_string(sim->port()) +
                            "\r\n"
                            "vantor.pinpad.tmout.start = 1000\r\n"
                            "vantor.pinpad.recv.tmout = 1000\r\n"
                            "prot.sess.tmout.total = 30000\r\n"
                            "ui.dlg.pinpad = 1\r\n"
                            "ui.dll.dop = " +
                            std::string(PV_TEST_LIB_DIR) +
                            "/display_stub.so\r\n"
                            "prot.state.flag = 0\r\n"
                            "prot.db.dsn = " +
                            work.path + "/\r\nlog.file.name = " + work.at("payvantor.log") +
                            "\r\nlog.level = debug\r\n");
        const int32_t id = vaInitInstance(nullptr);
        EXPECT_GT(id, 1);
        return id;
    }

    pvtest::TempDir home{"pv_ing_slow_home"};
    pvtest::TempDir work{"pv_ing_slow_work"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    std::unique_ptr<pvtest::IngenicoSim> sim;
};

TEST_F(IngExportsSlow, NoFirstCommandGives968AndTheRestartWarning) {
    pvtest::IngScript s;
    s.expectAny().silent(8000);
    start(s);
    const std::string answer = vaAuthRequest(0, 1, "1 10000 7");
    EXPECT_EQ(answer.substr(0, 4), "968 ") << answer;
    EXPECT_EQ(sim->frameCount(), 1u);

    // The warning reached the display as the state to show, with its time.
    const std::string ui = pvtest::getFile(work.at("ui.log"));
    const size_t at = ui.find("Пинпад не отвечает!");
    ASSERT_NE(at, std::string::npos) << ui;
    EXPECT_NE(ui.find("Перегрузите пинпад!", at), std::string::npos);
    const size_t cmd = ui.rfind("SETPARAMS:", at);
    ASSERT_NE(cmd, std::string::npos) << ui;
    EXPECT_NE(ui.find("TMOUT", cmd), std::string::npos) << ui.substr(cmd);
}

} // namespace
