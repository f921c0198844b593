// A session that records the driver's progress reports, a stand-in KOLVA
// library with its script and journal in a temporary directory, and the
// Orvena drivers bound to the session.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "prot/impl/pinpad/orvena/PrOrvenaDll.h"
#include "prot/impl/pinpad/orvena/PrOrvenaMain.h"
#include "prot/impl/pinpad/orvena/PrOrvenaReceipt.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"
#include "testing/sess_runtime/DriverBench.h"
#include "testing/support/TempFiles.h"

namespace orvenatest {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::ecr::EcrDataParams;
using prot::impl::ecr::EcrDataRequest;
using prot::impl::pinpad::orvena::PrOrvenaDll;
using prot::impl::pinpad::orvena::PrOrvenaMain;
using prot::impl::pinpad::orvena::PrOrvenaReceipt;
using prot::impl::pinpad::orvena::PrOrvenaTerm;
using String = basalt::base::string_new<char>;
using Level = std::pair<int, std::string>;

inline std::string standinPath(const char* name = "kolva_standin") {
    return std::string(PV_TEST_LIB_DIR) + "/" + name + ".so";
}

// True while the process has a file of that path mapped.
inline bool isMapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // A maps line carries the path after its address columns, so only its end is compared. The
        // size test comes first because the unsigned subtraction would wrap round on a line
        // shorter than the path.
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    }
    return false;
}

using RunSess = pvtest::RecordingSess;

class OrvenaRun : public ::testing::Test, public pvtest::DriverBench<RunSess, PrOrvenaReceipt> {
protected:
    // The working directory moves into the temporary one before any file is written, and the
    // receipt comes last because its constructor takes the session that newSession makes.
    void SetUp() override {
        cwd = std::make_unique<pvtest::CwdGuard>(dir.path);
        cfgPath = dir.at("orvena.cfg");
        pvtest::putFile(cfgPath, "terminal settings\n");
        set("vantor.pinpad.type", "orvena");
        set("ui.dlg.pinpad", "0");
        set("prot.pinpad.orvena.dll", standinPath().c_str());
        set("prot.pinpad.orvena.cfg", cfgPath.c_str());
        resetRtLine();
        newSession();
        putRequest(15, 1, "101", 25);
        request->setCurrency("643");
        request->setTrmId("T");
        linkTcp(1, 3000);
        putReceipt(new PrOrvenaReceipt(sess.get()));
        receipt->clearReceipt(nullptr);
    }
    void TearDown() override {
        // A library call a test left held returns, so that the next test
        // finds the library free.
        kolva_standin::release(dir.path);
        // An expectation rather than an assertion, so that the rest of the teardown still runs
        // when the call does not end within the five seconds.
        EXPECT_TRUE(kolva_standin::waitUntil([] { return !PrOrvenaTerm::isEarlierCallRunning(); }, 5000));
        bridge.reset();
        selfTest.reset();
        sess->setSessReceipt(nullptr);
    }
    // The assertion returns from this helper only: after a failed write the test is marked failed
    // but its body goes on.
    void script(const std::string& text) { ASSERT_TRUE(kolva_standin::writeScript(dir.path, text)); }
    std::vector<kolva_standin::Call> journal() { return kolva_standin::readJournal(dir.path); }
    // Keeps the journal's order, so a test can compare the whole sequence of library calls at
    // once.
    std::vector<std::string> functions() {
        std::vector<std::string> names;
        for (const auto& c : journal())
            names.push_back(c.function);
        return names;
    }
    // The options are taken anew here, so a property set in the test body before this call counts.
    // The returned pointer is borrowed from the member, which drops the previous bridge.
    PrOrvenaDll* makeBridge() {
        takeOptions();
        bridge = new PrOrvenaDll();
        bridge->initInstance(sess.get());
        return bridge.get();
    }
    PrOrvenaDll* run() {
        PrOrvenaDll* b = makeBridge();
        b->execProtocol();
        return b;
    }

    // Declared before the guard: members are destroyed in reverse order, so the guard goes before
    // the directory does.
    pvtest::TempDir dir{"pv_orvena"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    std::string cfgPath;
    GRefPtr<PrOrvenaDll> bridge;
    GRefPtr<PrOrvenaMain> selfTest;
};

// The text for the request SetUp builds: receipt number 25 padded to twelve digits, amount 101,
// currency 643 and terminal id T.
inline const std::string kPurchaseText =
    "MessageID=PUR\nECRnumber=001\nECRReceiptNumber=000000000025\nTransactionAmount=101\nCurrency=643\nMerchantNo=T\n";

} // namespace orvenatest
