// The Ingenico driver's cancel and operator commands through the exports:
// the cash register's cancel file and the cancelling status poll turn the
// pin pad's next PING into CANCEL, and the pin pad's menus and questions
// reach the operator display plug-in (the display stub with an answer
// script) and come back as the answers of MENU and YESNO.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "payvantor/include/payvantor.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"
#include "vantor_instance_release.h"

namespace {

using pvtest::IngScript;
using Clock = std::chrono::steady_clock;

// Drives the pin pad's PING, MENU and YESNO commands through the exported calls and checks what
// the library answers. A test builds a script that begins with the frame from opsOpenBody, or its
// own for a settlement, hands it to start and then runs a request. Cancels come from outside while
// the request is running, as a file in the ecr directory or a cancelling status poll, and show in
// the answer to the next PING. Menus and questions go to a display stub that withStub sets up
// through environment variables, which have to be in place before start.
std::string opsOpenBody() {
    return "1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b";
}

class IngOpsExports : public ::testing::Test {
protected:
    void SetUp() override {
        cwd = std::make_unique<pvtest::CwdGuard>(work.path);
        setenv("VESPRAHOME", home.path.c_str(), 1);
    }
    // The session is released while the simulator still runs, and the simulator is stopped after
    // that. sim is null if a test ended before start. The variables belong to the whole process,
    // so they are removed to keep the stub's script out of the next test. The scan comes last, but
    // before the members' destructors remove the directories.
    void TearDown() override {
        authtest::releaseMainSession();
        if (sim)
            sim->stop();
        unsetenv("PV_DISPLAY_STUB_SCRIPT");
        unsetenv("PV_DISPLAY_STUB_LOG");
        pvtest::scanRunFiles({work.path, ecr.path});
    }
    // The simulator comes first because its port goes into the configuration. The lines in extra
    // are appended after the others. The checks here are EXPECT, since a fatal gtest check cannot
    // be used in a function that returns a value.
    int32_t start(IngScript script, const std::string& extra = std::string()) {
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
                            "vantor.pinpad.tmout.start = 3000\r\n"
                            "vantor.pinpad.recv.tmout = 3000\r\n"
                            "prot.sess.tmout.total = 20000\r\n"
                            "prot.state.flag = 0\r\n"
                            "prot.ecr.dir = " +
                            ecr.path +
                            "/\r\n"
                            "prot.ecr.fl.cancel = cancel.flg\r\n"
                            "prot.db.dsn = " +
                            work.path + "/\r\nlog.file.name = " + work.at("payvantor.log") +
                            "\r\nlog.level = debug\r\n" + extra);
        const int32_t id = vaInitInstance(nullptr);
        EXPECT_GT(id, 1);
        return id;
    }
    // The display stub with an answer script, and its command log.
    std::string withStub(const std::string& script) {
        // Only prepares the stub: the returned lines take effect when they are passed to start as
        // extra. In start(s, withStub(...)) the argument is evaluated before the body, so the
        // variables are set before vaInitInstance.
        pvtest::putFile(work.at("ui.script"), script);
        setenv("PV_DISPLAY_STUB_SCRIPT", work.at("ui.script").c_str(), 1);
        setenv("PV_DISPLAY_STUB_LOG", work.at("ui.log").c_str(), 1);
        return "ui.dlg.pinpad = 1\r\nui.dll.dop = " + std::string(PV_TEST_LIB_DIR) + "/display_stub.so\r\n";
    }
    std::vector<std::string> uiCommands() { return pvtest::getLines(work.at("ui.log")); }
    std::string logText() { return pvtest::getFile(work.at("payvantor.log")); }
    std::string pollFinal(int32_t id, int limitMs = 15000) {
        // When the limit passes, the last status is returned as it is, so a comparison then fails
        // and shows where the operation stood. The polls pass false and therefore do not cancel
        // anything themselves.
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

    // A purchase in which the pin pad pings, pauses, pings again and ends;
    // the second PING must be answered as given.
    static IngScript pingTwice(const char* secondAnswer) {
        // The 1200 ms of silence leave time for a cancel between the two PINGs and stay below the
        // configured receive timeout of 3000 ms. No STORERC is sent, so such a purchase ends with
        // 950 whether it was cancelled or not.
        IngScript s;
        s.expect(opsOpenBody())
            .exchange("BEGINTR:", "OK")
            .exchange("PING:", "OK")
            .silent(1200)
            .exchange("PING:", secondAnswer)
            .exchange("ENDTR", "OK");
        return s;
    }

    // Members are destroyed in reverse order, so sim and cwd go before the directories they use.
    pvtest::TempDir home{"pv_ingops_home"};
    pvtest::TempDir work{"pv_ingops_work"};
    pvtest::TempDir ecr{"pv_ingops_ecr"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    std::unique_ptr<pvtest::IngenicoSim> sim;
};

// vaAuthRequest blocks until the purchase is over, so a second thread has to drop the file. It
// waits for three frames from the library: the opening request and the answers to BEGINTR and the
// first PING. The file thus falls into the pause, and the second PING must get CANCEL.
TEST_F(IngOpsExports, CancelFileDuringAPurchaseEndsItWithoutResponseCode) {
    start(pingTwice("CANCEL"));
    std::thread cashier([&] {
        if (sim->waitFrames(3, 30000))
            pvtest::putFile(ecr.at("cancel.flg"), "1");
    });
    const std::string answer = vaAuthRequest(0, 1, "1 10000 7");
    cashier.join();
    EXPECT_EQ(answer, "950 \"НЕТ КОД ОТВЕТА\"");
    ASSERT_TRUE(sim->waitScriptDone(30000));
    EXPECT_TRUE(sim->failures().empty()) << sim->failures().front();
    EXPECT_NE(logText().find("Send CANCEL(3)!"), std::string::npos);
}

// The counterpart to the test above: the answer is the same 950, so only the reply to the second
// PING and the log tell a cancelled purchase from this one.
TEST_F(IngOpsExports, PurchaseWithoutCancelPingsOk) {
    start(pingTwice("OK"));
    EXPECT_EQ(std::string(vaAuthRequest(0, 1, "1 10000 7")), "950 \"НЕТ КОД ОТВЕТА\"");
    ASSERT_TRUE(sim->waitScriptDone(30000));
    EXPECT_TRUE(sim->failures().empty()) << sim->failures().front();
    EXPECT_EQ(logText().find("Send CANCEL("), std::string::npos);
}

TEST_F(IngOpsExports, CancellingStatusPollDuringAnAsynchronousPurchase) {
    const int32_t id = start(pingTwice("CANCEL"), "prot.ecr.cancel.async = 1\r\n");
    ASSERT_STREQ(vaAuthRequestAsync(id, 1, "1 10000 7"), "530 START");
    ASSERT_TRUE(sim->waitFrames(3, 30000));
    // The true asks for the cancel. The final status is the text of the blocking call with '&' in
    // front.
    vaGetOpStatus(id, true);
    EXPECT_EQ(pollFinal(id), "&950 \"НЕТ КОД ОТВЕТА\"");
    ASSERT_TRUE(sim->waitScriptDone(30000));
    EXPECT_TRUE(sim->failures().empty()) << sim->failures().front();
}

TEST_F(IngOpsExports, PendingCancelDuringASettlementStillPingsOk) {
    IngScript s;
    // The request "4 0 7" opens with "2" and the amount "0.00". This script has no BEGINTR, so the
    // file is due after two frames, the opening and the first PING's answer.
    s.expect("2\x1b" "1\x1b" "643\x1b" "0.00\x1b\x1b")
        .exchange("PING:", "OK")
        .silent(1200)
        .exchange("PING:", "OK")
        .exchange("STORERC:00", "OK")
        .exchange("ENDTR", "OK");
    start(s);
    std::thread cashier([&] {
        if (sim->waitFrames(2, 30000))
            pvtest::putFile(ecr.at("cancel.flg"), "1");
    });
    vaAuthRequest(0, 1, "4 0 7");
    cashier.join();
    ASSERT_TRUE(sim->waitScriptDone(30000));
    EXPECT_TRUE(sim->failures().empty()) << sim->failures().front();
    // The cancel was seen, and not passed on.
    EXPECT_NE(logText().find("Operation completion file detected!"), std::string::npos);
    EXPECT_EQ(logText().find("Send CANCEL("), std::string::npos);
}

struct DialogCase {
    const char* script;  // the display stub's answers
    const char* command; // the pin pad's command
    const char* answer;  // what the pin pad must get
    const char* key;     // the display command's key
    // Becomes part of the gtest test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
};

// Uses WithParamInterface because IngOpsExports already brings in ::testing::Test, which
// TestWithParam would add a second time.
class IngOpsDialog : public IngOpsExports, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(IngOpsDialog, MenusAndQuestionsReachTheOperatorDisplay) {
    const DialogCase& c = GetParam();
    IngScript s;
    s.expect(opsOpenBody()).exchange("BEGINTR:", "OK").exchange(c.command, c.answer).exchange("ENDTR", "OK");
    start(s, withStub(c.script));
    vaAuthRequest(0, 1, "1 10000 7");
    ASSERT_TRUE(sim->waitScriptDone(30000));
    EXPECT_TRUE(sim->failures().empty()) << sim->failures().front();
    // The answer to the pin pad alone would not prove that the operator was asked, so the stub's
    // own log must hold the command as well.
    bool asked = false;
    for (const std::string& cmd : uiCommands())
        asked = asked || cmd.find(std::string(c.key) + "=") != std::string::npos;
    EXPECT_TRUE(asked) << c.key;
}

// A cancelled menu and a cancelled question differ: the menu answers "-1:" and the question "0:".
// A chosen item comes back by its number, so INLINE=3 gives "3:", and a confirmed question gives
// "1:".
INSTANTIATE_TEST_SUITE_P(
    Answers, IngOpsDialog,
    ::testing::Values(DialogCase{"MENU RET=OK%INLINE=3\n", "MENU:Покупка\rВозврат\rОтмена", "3:", "MENU", "MenuItem3"},
                      DialogCase{"MENU RET=ERR_CANCEL\n", "MENU:Покупка\rВозврат", "-1:", "MENU", "MenuCancelled"},
                      DialogCase{"YESNO RET=OK\n", "YESNO:Отменить?", "1:", "YESNO", "Yes"},
                      DialogCase{"YESNO RET=ERR_CANCEL\n", "YESNO:Отменить?", "0:", "YESNO", "No"}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

} // namespace
