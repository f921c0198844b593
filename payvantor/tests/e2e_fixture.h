// The payment library as a cash register uses it: the shared library
// payvantor_tls linked in, started by vaInitInstance with a configuration
// file of the test's directory, requests through its exported functions, the
// nlk driver of the start-up slot against the scripted nlk pin pad.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "payvantor/include/payvantor.h"
#include "testing/nlk_sim/NlkLibraryConfig.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"

namespace e2e {

using pvtest::NlkSim;

// A text the library handed out, "" for none.
inline std::string text(const char* p) { return p != nullptr ? std::string(p) : std::string(); }

inline std::string purchaseAnswer() { return pvtest::nlkPurchaseAnswer(); }
inline const std::string kStatusWait = "{\"status\":\"wait card\",\"operation\":\"payment\"}";
inline const std::string kStatusOnline = "{\"status\":\"online\"}";

class E2e : public ::testing::Test {
protected:
    void SetUp() override { cwd = std::make_unique<pvtest::CwdGuard>(dir.path); }
    void TearDown() override {
        if (id > 1) {
            EXPECT_TRUE(vaReleaseInstance(id));
        }
        id = 0;
        pvtest::scanRunFiles(dir.path);
    }
    // Writes the configuration for the simulator's line (extra lines after the
    // defaults) and starts the library; the main session id.
    int32_t start(const NlkSim& sim, const std::string& extra = "") {
        pvtest::putFile(dir.at("payvantor.cfg"), pvtest::nlkLibraryConfig(sim, dir.path, extra));
        id = vaInitInstance(dir.at("payvantor.cfg").c_str());
        return id;
    }
    // The library's log as written so far.
    std::string logText() const { return pvtest::getFile(dir.at("payvantor.log")); }

    pvtest::TempDir dir{"pv_e2e"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    int32_t id = 0;
};

} // namespace e2e
