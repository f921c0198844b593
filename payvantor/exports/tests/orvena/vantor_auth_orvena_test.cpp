// Requests through the exports for the Orvena and Yarus pin-pad types: a
// purchase through the real Tamso client library against the terminal
// simulator, the self-test when no library is configured, and the Yarus
// session that ends every request before its link connects.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "payvantor/exports/tests/vantor_instance_release.h"
#include "payvantor/include/payvantor.h"
#include "prot/impl/pinpad/orvena/PrOrvenaTerm.h"
#include "tamso_keys.h"
#include "tamso_terminal_sim.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/LogScanner.h"
#include "testing/support/RefusedRequests.h"
#include "testing/support/TcpPeer.h"
#include "testing/support/TempFiles.h"
#include "testing/support/TestCard.h"
#include "sim_tool.h"

namespace {

using tamsosim::Field;

class OrvenaExports : public ::testing::Test {
protected:
    void SetUp() override {
        cwd = std::make_unique<pvtest::CwdGuard>(work.path);
        if (const char* was = std::getenv("VESPRAHOME"))
            homeBefore = was;
        setenv("VESPRAHOME", home.path.c_str(), 1);
    }
    // The main session is the process's: it closes, so that the next test
    // starts the library afresh.
    void TearDown() override {
        authtest::releaseMainSession();
        // A library call a test left held returns before the next test.
        kolva_standin::release(lib.path);
        EXPECT_TRUE(kolva_standin::waitUntil(
            [] { return !prot::impl::pinpad::orvena::PrOrvenaTerm::isEarlierCallRunning(); }, 5000));
        pvtest::scanRunFiles({work.path, lib.path});
        if (homeBefore)
            setenv("VESPRAHOME", homeBefore->c_str(), 1);
        else
            unsetenv("VESPRAHOME");
    }
    // Writes the configuration (the lines given after the common ones) and
    // starts the library; the main session id.
    int32_t start(const std::string& lines, int totalMs = 20000) {
        std::filesystem::create_directories(home.at("res"));
        pvtest::putFile(home.at("res/payvantor.cfg"),
                        lines +
                            "ui.dlg.pinpad = 0\r\n"
                            "prot.sess.tmout.total = " +
                            std::to_string(totalMs) +
                            "\r\n"
                            "prot.db.dsn = " +
                            work.path + "/\r\nlog.file.name = " + work.at("payvantor.log") +
                            "\r\nlog.level = debug\r\n");
        const int32_t id = vaInitInstance(nullptr);
        EXPECT_GT(id, 1);
        return id;
    }
    // Starts the library on the stand-in KOLVA library, which plays the
    // script; extra lines go after the library's.
    int32_t startStandIn(const std::string& script, const std::string& extra = "", int totalMs = 20000) {
        const std::string cfg = lib.at("orvena.cfg");
        pvtest::putFile(cfg, "x\n");
        EXPECT_TRUE(kolva_standin::writeScript(lib.path, script));
        return start("vantor.pinpad.type = orvena\r\nprot.pinpad.orvena.dll = " + std::string(PV_TEST_LIB_DIR) +
                         "/kolva_standin.so\r\nprot.pinpad.orvena.cfg = " + cfg + "\r\n" + extra,
                     totalMs);
    }
    std::string logText() { return pvtest::getFile(work.at("payvantor.log")); }
    // The Tamso client library's settings for the terminal simulator.
    std::string tamsoSetup() {
        tamsotest::writeClientFiles(lib.path);
        const std::string cfg = lib.at("setup.txt");
        pvtest::putFile(cfg, "[Main]\nPathToTAMSOEcr=" + lib.path + "\nRcpWidth=32\n[Terminal]\nType=TCP\nUrl=" +
                                 term.url() + "\nTimeoutConn=2\nTimeoutResp=5\n[Log]\nLogLevel=2\n");
        return cfg;
    }

    std::optional<std::string> homeBefore;
    pvtest::TempDir home{"pv_orv_home"};
    pvtest::TempDir work{"pv_orv_work"};
    pvtest::TempDir lib{"pv_orv_lib"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    tamsosim::TerminalSim term;
};

// The receipt the terminal prints carries the test card's data in every
// form a text writes it in: the logs of both libraries show none of it (the
// scan of the run's files).
TEST_F(OrvenaExports, PurchaseThroughTheTamsoLibrary) {
    std::string slip = "=====\nABCDE  123.45\n";
    for (const std::string& text : pvtest::cardFormTexts())
        slip += text + "\n";
    term.dialogue().setXchgFields({{25, "int", "1"},
                                   {39, "str", "0"},
                                   {0, "int", "101"},
                                   {4, "int", "643"},
                                   {10, "str", pvtest::kTestPan},
                                   {13, "str", "A1B2C3"},
                                   {14, "str", "406712345678"},
                                   {27, "str", "T0000001"},
                                   {90, "b64", simtool::base64(slip)}});
    const std::string cfg = tamsoSetup();
    const int32_t id = start("vantor.pinpad.type = orvena\r\nprot.pinpad.orvena.dll = " + std::string(PV_TEST_LIB_DIR) +
                             "/tamsoecr.so\r\nprot.pinpad.orvena.cfg = " + cfg + "\r\n");
    const std::string answer = vaAuthRequest(id, 15, "1 1 101 25");
    EXPECT_EQ(0, answer.rfind("0 ", 0)) << answer;
    const std::string result = vaGetAuthResult(id);
    EXPECT_NE(std::string::npos, result.find("406712345678")) << result;
    const std::string receipt = vaGetAuthReceipt(id);
    EXPECT_NE(std::string::npos, receipt.find("ABCDE")) << receipt;
    EXPECT_NE(std::string::npos, receipt.find("PIN BLOCK = 5A 3C 9E 71 B2 D4 F0 86")) << receipt;
    EXPECT_NE(std::string::npos, logText().find("RRN = 406712345678"));
    EXPECT_EQ(std::string::npos, logText().find(pvtest::kTestPan));

    // A declined answer passes its code through.
    term.dialogue().setXchgFields({{25, "int", "1"}, {39, "str", "5"}});
    const std::string declined = vaAuthRequest(id, 15, "1 1 101 26");
    EXPECT_EQ(0, declined.rfind("5 ", 0)) << declined;
}

TEST_F(OrvenaExports, StandInLibraryCycleThroughTheExports) {
    const int32_t id =
        startStandIn("params=ResponseCode=05\nparams=RRN=000000000777\n", "vantor.pinpad.tid.0 = 12345678\r\n");
    const std::string answer = vaAuthRequest(id, 15, "1 1 101 25");
    EXPECT_EQ(0, answer.rfind("5 ", 0)) << answer;
    const auto calls = kolva_standin::readJournal(lib.path);
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ("KOLVA_Proc", calls[1].function);
    EXPECT_EQ("MessageID=PUR\nECRnumber=001\nECRReceiptNumber=000000000025\nTransactionAmount=101\nCurrency=643\n"
              "MerchantNo=12345678\n",
              calls[1].request);
    EXPECT_EQ("KOLVA_Close", calls[3].function);

    // The terminal did not approve: declined, though its response code reads 00.
    ASSERT_TRUE(kolva_standin::writeScript(lib.path, "params=Approve=N\nparams=ResponseCode=00\n"));
    const std::string declined = vaAuthRequest(id, 15, "1 1 101 26");
    EXPECT_EQ(0, declined.rfind("955 ", 0)) << declined;
}

// Requests the bridge cannot run end before the library is loaded: the
// stand-in's journal stays empty. A purchase and a settlement then reach it
// with their own message and amount.
TEST_F(OrvenaExports, RefusedRequestsNeverReachTheLibrary) {
    const int32_t id = startStandIn("params=ResponseCode=00\n", "vantor.pinpad.tid.0 = 12345678\r\n");
    for (const pvtest::RefusedRow& row : pvtest::refusedRows()) {
        const std::string answer = vaAuthRequest(id, row.protocol, row.line.c_str());
        EXPECT_EQ(answer.rfind(std::string(pvtest::kRefusedCode) + " ", 0), 0u)
            << row.protocol << ": " << pvtest::hexOf(row.line.substr(0, 40)) << (row.line.size() > 40 ? "..." : "")
            << " -> " << answer;
    }
    // Operations the bridge has no message for; a completion, a technical
    // cancel and the cancels other than 2 whose RRN has no record are
    // among them, never run as a refund.
    for (const char* line : {"1 6 0 25", "1 24 0 1", "1 43 100 25", "1 78 0 25", "1 9 10000 25",
                             "1 10 10000 25 123456789012", "1 27 10000 25 123456789012",
                             "1 59 10000 25 123456789012", "1 60 10000 25 123456789012"})
        EXPECT_EQ(std::string(vaAuthRequest(id, 15, line)).rfind("985 ", 0), 0u) << line;
    EXPECT_TRUE(kolva_standin::readJournal(lib.path).empty());
    EXPECT_EQ(pvtest::getFile(work.at("trans.dat")), "");

    EXPECT_EQ(std::string(vaAuthRequest(id, 15, "1 1 4294967296 25")).rfind("0 ", 0), 0u);
    EXPECT_EQ(std::string(vaAuthRequest(id, 15, "1 4 0 0")).rfind("0 ", 0), 0u);
    // A cancel whose RRN has no record still goes as a refund.
    EXPECT_EQ(std::string(vaAuthRequest(id, 15, "1 2 10000 26 123456789012")).rfind("0 ", 0), 0u);
    std::vector<std::string> requests;
    for (const kolva_standin::Call& call : kolva_standin::readJournal(lib.path))
        if (call.function == "KOLVA_Proc")
            requests.push_back(call.request);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], "MessageID=PUR\nECRnumber=001\nECRReceiptNumber=000000000025\nTransactionAmount=4294967296\n"
                           "Currency=643\nMerchantNo=12345678\n");
    EXPECT_EQ(requests[1], "MessageID=STL\nECRnumber=001\n");
    EXPECT_EQ(requests[2], "MessageID=REF\nECRnumber=001\nECRReceiptNumber=000000000026\nTransactionAmount=10000\n"
                           "Currency=643\nMerchantNo=12345678\n");
}

// A library call that never returns, under an asynchronous request: the
// cancel returns, the request's final status comes within the session's
// total, and the release of the instance returns.
TEST_F(OrvenaExports, HeldLibraryCallHoldsNeitherTheCancelNorTheRelease) {
    using prot::impl::pinpad::orvena::PrOrvenaTerm;
    using Clock = std::chrono::steady_clock;
    // The session's total is the library's own, so it runs from the start of
    // the request: long enough for a loaded machine to bring the request into
    // the call before it runs out.
    constexpr int kTotalMs = 5000;
    const int32_t id = startStandIn("params=ResponseCode=00\nproc_hang=1\n", "", kTotalMs);
    const auto t0 = Clock::now();
    EXPECT_EQ(std::string(vaAuthRequestAsync(id, 15, "1 1 101 25")), "530 START");
    ASSERT_TRUE(kolva_standin::waitUntil([&] { return kolva_standin::callHeld(lib.path); }, kTotalMs));
    vaGetOpStatus(id, true);
    std::string status;
    kolva_standin::waitUntil(
        [&] {
            status = vaGetOpStatus(id, false);
            return !status.empty() && status[0] == '&';
        },
        kTotalMs + 30000);
    EXPECT_EQ(status.substr(0, 5), "&969 ") << status;
    EXPECT_TRUE(vaReleaseInstance(id));
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(kTotalMs + 10000));
    EXPECT_TRUE(PrOrvenaTerm::isEarlierCallRunning());
    ASSERT_TRUE(kolva_standin::release(lib.path));
    EXPECT_TRUE(kolva_standin::waitUntil([] { return !PrOrvenaTerm::isEarlierCallRunning(); }, 5000));
}

// While a given-up library call is still inside the library, a request is
// answered 941 ("library busy"): the terminal never saw it, so the
// transaction file keeps only the purchase it did see.
TEST_F(OrvenaExports, BusyLibraryAnswerIsNotRecorded) {
    using prot::impl::pinpad::orvena::PrOrvenaTerm;
    const int32_t id = startStandIn("params=ResponseCode=00\nproc_hang=1\n", "", 400);
    EXPECT_EQ(std::string(vaAuthRequest(id, 15, "1 1 101 25")).rfind("969 ", 0), 0u);
    ASSERT_TRUE(PrOrvenaTerm::isEarlierCallRunning());
    const std::string recorded = pvtest::getFile(work.at("trans.dat"));
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\n'), 1) << recorded;
    EXPECT_EQ(std::string(vaAuthRequest(id, 15, "1 1 101 26")).rfind("941 ", 0), 0u);
    EXPECT_EQ(std::string(vaAuthRequest(id, 15, "1 4 0 0")).rfind("941 ", 0), 0u);
    EXPECT_EQ(pvtest::getFile(work.at("trans.dat")), recorded);
    ASSERT_TRUE(kolva_standin::release(lib.path));
    EXPECT_TRUE(kolva_standin::waitUntil([] { return !PrOrvenaTerm::isEarlierCallRunning(); }, 5000));
}

// A cancel by an RRN on record: the library's answer carries no receipt
// number, the record keeps the purchase's own, and the cancel goes with it.
TEST_F(OrvenaExports, CancelByRrnOnRecordTakesTheReceiptNumberOfThePurchase) {
    const int32_t id = startStandIn("params=ResponseCode=00\nparams=RRN=123456789012\n",
                                    "vantor.pinpad.tid.0 = 12345678\r\n");
    EXPECT_EQ(std::string(vaAuthRequest(id, 15, "1 1 10000 25")).rfind("0 ", 0), 0u);
    EXPECT_EQ(std::string(vaAuthRequest(id, 15, "1 2 10000 26 123456789012")).rfind("0 ", 0), 0u);
    std::vector<std::string> requests;
    for (const kolva_standin::Call& call : kolva_standin::readJournal(lib.path))
        if (call.function == "KOLVA_Proc")
            requests.push_back(call.request);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], "MessageID=VOI\nECRnumber=001\nECRReceiptNumber=000000000025\nTransactionAmount=10000\n"
                           "Currency=643\nMerchantNo=12345678\nTrxID=123456789012\n");
}

TEST_F(OrvenaExports, WithoutALibraryTheSelfTestRuns) {
    pvtest::putFile(work.at("data_xml"), "<root><item>1</item></root>");
    const int32_t id = start("vantor.pinpad.type = orvena\r\n");
    EXPECT_STREQ("981 \"СИСТЕМНАЯ ОШИБКА:Error! The parameter prot.pinpad.orvena.dll is not defined!\"",
                 vaAuthRequest(id, 15, "1 1 101 25"));
    EXPECT_NE(std::string::npos, logText().find("PrOrvenaMain::doOrvenaTest01"));
}

TEST_F(OrvenaExports, YarusSessionEndsBeforeTheLinkConnects) {
    pvtest::TcpPeer peer(pvtest::TcpPeer::Mode::Silent);
    const int32_t id = start("vantor.pinpad.type = YarusP2100\r\nprot.pinpad.yarus.port = " +
                             std::to_string(peer.port()) + "\r\n");
    // The request carries the test card's track 2 and PIN block (protocol
    // 16): the session logs the request, the scan of the files follows.
    const std::string line = std::string("1 1 10000 25 643 ") + pvtest::kTestTrack2 + " " + pvtest::kTestPinBlock;
    EXPECT_STREQ(vaAuthRequest(id, 16, line.c_str()), "950 \"НЕТ КОД ОТВЕТА\"");
    EXPECT_NE(logText().find("EmvSessYarus"), std::string::npos);
    EXPECT_FALSE(peer.waitConnections(1, 300));
    // Nothing reached the pin pad: nothing is recorded.
    EXPECT_EQ(pvtest::getFile(work.at("trans.dat")), "");
}

// The Yarus session refuses what every family refuses with the same 985: a
// line that does not read, a piece that does not fit, an operation the link
// has no command for, a money operation without an amount; a protocol id
// the library does not have is refused so too.
TEST_F(OrvenaExports, YarusRefusesWhatEveryFamilyRefuses) {
    pvtest::TcpPeer peer(pvtest::TcpPeer::Mode::Silent);
    const int32_t id = start("vantor.pinpad.type = YarusP2100\r\nprot.pinpad.yarus.port = " +
                             std::to_string(peer.port()) + "\r\n");
    std::vector<pvtest::RefusedRow> rows = pvtest::refusedRows();
    rows.push_back({"1 3 10000 26"});  // no command of the link
    rows.push_back({"1 1 10000 25", 7});
    for (const pvtest::RefusedRow& row : rows) {
        const std::string answer = vaAuthRequest(id, row.protocol, row.line.c_str());
        EXPECT_EQ(answer.rfind(std::string(pvtest::kRefusedCode) + " ", 0), 0u)
            << row.protocol << ": " << pvtest::hexOf(row.line.substr(0, 40)) << " -> " << answer;
    }
    EXPECT_STREQ(vaAuthRequest(id, 15, "1 4 0 0"), "950 \"НЕТ КОД ОТВЕТА\"");
    EXPECT_FALSE(peer.waitConnections(1, 300));
    EXPECT_EQ(pvtest::getFile(work.at("trans.dat")), "");
}

} // namespace
