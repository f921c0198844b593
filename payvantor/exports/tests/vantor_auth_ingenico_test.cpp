// Requests through the exports with the Ingenico driver of the build in slot
// 212 against the scripted Ingenico pin pad, over TCP and over a
// pseudo-terminal: the answer line, the receipt image, the result and the
// statuses the session receives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "payvantor/include/payvantor.h"
#include "platform/pv_named_mutex.h"
#include "prot/base/AProtObj.h"
#include "prot/base/AState.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"
#include "vantor_instance_release.h"
#include "vantor_other_register.h"

namespace {

using Line = pvtest::IngenicoSim::Line;
using pvtest::IngScript;

std::string openBody() {
    return "1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b";
}

// The test card's track 2 as the pin pad reports it (tag 57, packed: D for
// "=", F to fill).
std::string track2Tag() {
    return std::string("\x57\x13\x40\x00\x00\x12\x34\x56\x78\x99\xD2\x91\x22\x01\x00\x00\x07\x31\x90\x46\x8F", 21);
}

IngScript purchase(const std::string& rc, bool withRc = true) {
    IngScript s;
    s.expect(openBody()).exchange("BEGINTR:", "OK");
    if (withRc)
        s.exchange("SETTAGS:" + track2Tag(), "OK")
            .exchange("STORERC:" + rc, "OK")
            .exchange("PRINT:SLIP-1", "OK")
            .exchange(std::string("PRINT:CARD ") + pvtest::kTestPan, "OK");
    else
        s.exchange("STATUS:ВСТАВЬТЕ КАРТУ", "OK");
    s.exchange("ENDTR", "OK");
    return s;
}

class IngExports : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override {
        cwd = std::make_unique<pvtest::CwdGuard>(work.path);
        setenv("VESPRAHOME", home.path.c_str(), 1);
    }
    void TearDown() override {
        authtest::releaseMainSession();
        if (sim)
            sim->stop();
        pvtest::scanRunFiles(work.path);
    }
    int32_t start(IngScript script, const std::string& extraCfg = "") {
        sim = std::make_unique<pvtest::IngenicoSim>(GetParam(), std::move(script));
        EXPECT_TRUE(sim->ok());
        if (GetParam() == Line::Pty)
            sim->start();
        std::string line = GetParam() == Line::Tcp
                               ? "vantor.pinpad.line.type = ip\r\nvantor.pinpad.line.ip = 127.0.0.1\r\n"
                                 "vantor.pinpad.line.port = " +
                                     std::to_string(sim->port()) + "\r\n"
                               : "vantor.pinpad.line.type = rs232\r\nvantor.pinpad.port = " + sim->ptyPath() + "\r\n";
        std::filesystem::create_directories(home.at("res"));
        pvtest::putFile(home.at("res/payvantor.cfg"),
                        "vantor.pinpad.type = ipp320\r\n" + line + extraCfg +
                            "vantor.pinpad.tmout.start = 3000\r\n"
                            "vantor.pinpad.recv.tmout = 1500\r\n"
                            "prot.sess.tmout.total = 20000\r\n"
                            "ui.dlg.pinpad = 0\r\n"
                            "prot.state.flag = 0\r\n"
                            "prot.db.dsn = " +
                            work.path + "/\r\nlog.file.name = " + work.at("payvantor.log") +
                            "\r\nlog.level = debug\r\n");
        const int32_t id = vaInitInstance(nullptr);
        EXPECT_GT(id, 1);
        return id;
    }
    std::string logText() { return pvtest::getFile(work.at("payvantor.log")); }

    pvtest::TempDir home{"pv_ing_home"};
    pvtest::TempDir work{"pv_ing_work"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    std::unique_ptr<pvtest::IngenicoSim> sim;
};

// A late PRINT, STORERC:00 and ENDTR just after the request (an earlier
// request's) approve nothing: the pin pad's own BEGINTR, STORERC:05 and
// ENDTR that follow are the answer.
TEST_P(IngExports, LateCommandsBeforeTheTransactionBeginsAreNoAnswer) {
    IngScript s;
    s.expect(openBody())
        .silent(300)
        .exchange("PRINT:OLD SLIP", "OK")
        .exchange("STORERC:00", "OK")
        .exchange("ENDTR", "OK")
        .exchange("BEGINTR:", "OK")
        .exchange("STORERC:05", "OK")
        .exchange("ENDTR", "OK");
    start(s);
    const std::string answer = vaAuthRequest(0, 1, "1 10000 7");
    EXPECT_EQ(answer.rfind("5 ", 0), 0u) << answer;
    ASSERT_TRUE(sim->waitScriptDone(30000));
    EXPECT_TRUE(sim->failures().empty()) << sim->failures().front();
    EXPECT_EQ(std::string(vaGetAuthReceipt(0)).find("OLD SLIP"), std::string::npos);
}

TEST_P(IngExports, ApprovedPurchase) {
    start(purchase("00"));
    EXPECT_STREQ(vaAuthRequest(0, 1, "1 10000 7"), "0 \"OK\" ");
    ASSERT_TRUE(sim->waitScriptDone(30000));
    EXPECT_TRUE(sim->failures().empty()) << sim->failures().front();
    EXPECT_NE(std::string(vaGetAuthReceipt(0)).find("SLIP-1"), std::string::npos);
    const std::string result = vaGetAuthResult(0);
    EXPECT_NE(result.find("000000000007"), std::string::npos) << result;
    EXPECT_NE(result.find("10000"), std::string::npos) << result;

    // The statuses reached the session in their order.
    const std::string log = logText();
    const std::vector<std::string> order = {"nLevel=18,sText=НАЧАЛО ТРАНЗАКЦИИ", "nLevel=20,sText=КОД ОТВЕТА=0",
                                            "nLevel=21,sText=СЛИП СФОРМИРОВАН",
                                            "nLevel=30,sText=ТРАНЗАКЦИЯ ЗАВЕРШЕНА"};
    size_t at = 0;
    for (const std::string& s : order) {
        const size_t found = log.find(s, at);
        EXPECT_NE(found, std::string::npos) << s;
        if (found != std::string::npos)
            at = found;
    }
}

// Requests in a row over the TCP line, where the script plays on every
// connection.
class IngExportsInRow : public IngExports {};

TEST_P(IngExportsInRow, StoppedProcessHoldingTheDriversLockNamesHoldsUpNoPurchase) {
    // Another register, stopped (Ctrl-Z, a debugger) while it holds locks of
    // the driver's and the state object's names machine-wide: the driver's
    // locks guard this process's own objects, so purchases in a row here run
    // as ever.
    const pid_t pid = authtest::startStoppedHolder(
        {prot::base::AProtObj::PROT_MUTEX_NAME, prot::base::AState::STATE_LOCK_NAME, prot::base::AState::FILE_LOCK_NAME});
    ASSERT_GT(pid, 0) << "the other register did not stop holding the names";
    const int32_t id = start(purchase("00"), "prot.state.flag = 1\r\n");
    auto purchases = std::async(std::launch::async, [&] {
        std::string out;
        for (int request = 0; request < 2; ++request) {
            out += vaAuthRequest(id, 1, "1 10000 7");
            out += sim->waitScriptDone(30000) ? "|" : "|not done|";
        }
        return out;
    });
    const bool done = purchases.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(done) << "a purchase waited for the stopped process";
    EXPECT_EQ(purchases.get(), "0 \"OK\" |0 \"OK\" |");
    EXPECT_TRUE(vaReleaseInstance(id));
}

TEST_P(IngExports, DeclinedPurchase) {
    start(purchase("05"));
    EXPECT_STREQ(vaAuthRequest(0, 1, "1 10000 7"), "5 \"ОШИБКА СИСТЕМЫ\"");
    EXPECT_EQ(logText().find("sText=КОД ОТВЕТА"), std::string::npos);
}

TEST_P(IngExports, EndWithoutResponseCode) {
    // Stand-alone: no host connection at the opening, whose failure would
    // record 999.
    start(purchase("", false), "host.prot = alone\r\n");
    EXPECT_STREQ(vaAuthRequest(0, 1, "1 10000 7"), "950 \"НЕТ КОД ОТВЕТА\"");
}

TEST_P(IngExports, StoredApprovalWithoutTheEndIsNoApproval) {
    // The pin pad stores 00 and prints, then the line ends before ENDTR: the
    // driver's failure is the answer, the pin pad's code stays in the line
    // and the log, the stored record is not an approval.
    IngScript s;
    s.expect(openBody()).exchange("BEGINTR:", "OK").exchange("STORERC:00", "OK").exchange("PRINT:SLIP-1", "OK").close();
    start(std::move(s));
    EXPECT_STREQ(vaAuthRequest(0, 1, "1 10000 7"), "996 \"НЕТ ОТВ.ОТ УСТР.:КОД ПИНПАДА=0\"");
    EXPECT_NE(logText().find("the pin pad's code 0 is no approval, nRc=996!"), std::string::npos);
    const std::string trans = pvtest::getFile(work.at("trans.dat"));
    EXPECT_NE(trans.find(",996,"), std::string::npos) << trans;
    EXPECT_NE(std::string(vaGetAuthResult(0)).find("996"), std::string::npos) << vaGetAuthResult(0);
}

TEST_P(IngExports, StoredCodeThatDoesNotFitIsNoApproval) {
    // 2^32 once read as 0 and approved.
    start(purchase("4294967296"));
    const std::string answer = vaAuthRequest(0, 1, "1 10000 7");
    EXPECT_EQ(answer.rfind("996 ", 0), 0u) << answer;
}

INSTANTIATE_TEST_SUITE_P(Lines, IngExportsInRow, ::testing::Values(Line::Tcp),
                         [](const ::testing::TestParamInfo<Line>&) { return "Tcp"; });

INSTANTIATE_TEST_SUITE_P(Lines, IngExports, ::testing::Values(Line::Tcp, Line::Pty),
                         [](const ::testing::TestParamInfo<Line>& info) {
                             return info.param == Line::Tcp ? "Tcp" : "Pty";
                         });

} // namespace
