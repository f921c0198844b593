// A session that records the driver's progress reports, a stand-in KOLVA
// library with its script and journal in a temporary directory, and the
// Orvena drivers bound to the session.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/orvena/PrOrvenaDll.h"
#include "prot/impl/pinpad/orvena/PrOrvenaMain.h"
#include "prot/impl/pinpad/orvena/PrOrvenaReceipt.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/TempFiles.h"

namespace orvenatest {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::ecr::EcrDataParams;
using prot::impl::ecr::EcrDataRequest;
using prot::impl::pinpad::orvena::PrOrvenaDll;
using prot::impl::pinpad::orvena::PrOrvenaMain;
using prot::impl::pinpad::orvena::PrOrvenaReceipt;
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
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    }
    return false;
}

class RunSess : public pvtest::SessDouble {
public:
    explicit RunSess(prot::sess::ISessRuntime* rt) : SessDouble(rt) {}
    String setAsynchSessNewState(prot::base::EnPrefAsynState prefix, prot::base::EnIngProtLevel level,
                                 const char* text) override {
        {
            std::lock_guard<std::mutex> g(lock);
            levels.emplace_back(static_cast<int>(level), text != nullptr ? text : "");
        }
        return SessDouble::setAsynchSessNewState(prefix, level, text);
    }
    std::vector<Level> reported() {
        std::lock_guard<std::mutex> g(lock);
        return levels;
    }
    std::mutex lock;
    std::vector<Level> levels;
};

class OrvenaRun : public ::testing::Test {
protected:
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        cwd = std::make_unique<pvtest::CwdGuard>(dir.path);
        cfgPath = dir.at("orvena.cfg");
        pvtest::putFile(cfgPath, "terminal settings\n");
        rt.setProperty("vantor.pinpad.type", "orvena");
        rt.setProperty("ui.dlg.pinpad", "0");
        rt.setProperty("prot.pinpad.orvena.dll", standinPath().c_str());
        rt.setProperty("prot.pinpad.orvena.cfg", cfgPath.c_str());
        // During a request the runtime's line holds its reset value 950.
        rt.setRtResultText(pvtest::SessRuntimeDouble::formatLine(950, nullptr).c_str());
        sess = new RunSess(&rt);
        request = new EcrDataRequest(15, 0);
        request->setReqEcrId(1);
        request->setReqType(1);
        request->setAmount("101");
        request->setReceiptId(25);
        request->setCurrency("643");
        request->setTrmId("T");
        sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(request.get()));
        GRefPtr<EcrDataParams> params(new EcrDataParams("127.0.0.1", "1", 3000));
        sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
        receipt = new PrOrvenaReceipt(sess.get());
        sess->setSessReceipt(receipt.get());
        receipt->clearReceipt(nullptr);
    }
    void TearDown() override {
        bridge.reset();
        selfTest.reset();
        sess->setSessReceipt(nullptr);
    }
    void script(const std::string& text) { ASSERT_TRUE(kolva_standin::writeScript(dir.path, text)); }
    std::vector<kolva_standin::Call> journal() { return kolva_standin::readJournal(dir.path); }
    std::vector<std::string> functions() {
        std::vector<std::string> names;
        for (const auto& c : journal())
            names.push_back(c.function);
        return names;
    }
    void takeOptions() {
        opts = new prot::base::ProtOptions();
        opts->initInstance(rt.getRtProperties());
        sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
    }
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
    std::string param(int32_t id) { return receipt->getParam(id); }
    std::string code() { return param(prot::base::F_RESCOD); }
    std::string text() { return param(prot::base::F_VRESCODTBX); }

    pvtest::TempDir dir{"pv_orvena"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    std::string cfgPath;
    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::SessRuntimeDouble rt;
    GRefPtr<RunSess> sess;
    GRefPtr<EcrDataRequest> request;
    GRefPtr<PrOrvenaReceipt> receipt;
    GRefPtr<prot::base::ProtOptions> opts;
    GRefPtr<PrOrvenaDll> bridge;
    GRefPtr<PrOrvenaMain> selfTest;
};

inline const std::string kPurchaseText =
    "MessageID=PUR\nECRnumber=001\nECRReceiptNumber=000000000025\nTransactionAmount=101\nCurrency=643\nMerchantNo=T\n";

} // namespace orvenatest
