// The process-wide runtime with its configuration set directly in the
// process-wide properties, a capture of the default log and a working
// directory of its own. Each test gets a runtime of its own and leaves the
// properties as it found them, as if it ran in a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "framework/base/GObjManager.h"
#include "framework/config/AProperties.h"
#include "payvantor/app/VantorRtFactory.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/PropertiesKept.h"
#include "testing/support/TempFiles.h"

namespace rttest {

using vantor::impl::VantorRtFactory;
using vantor::impl::emv::app::VantorRtInstEmv;

class RtFixture : public ::testing::Test {
protected:
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        cwd = std::make_unique<pvtest::CwdGuard>(dir.path);
        set("prot.db.dsn", dir.path + "/");
        // A runtime another test left behind goes first.
        if (basalt::base::GBaseObj* left = basalt::base::GObjManager::getInstance()->getObject(VantorRtInstEmv::CLASS_NAME))
            basalt::base::GObjManager::getInstance()->removeObject(left);
        rt = VantorRtFactory::getRtEmv();
        ASSERT_NE(rt, nullptr);
    }
    // The main session closes and the runtime leaves the registry: the next
    // test's runtime starts afresh.
    void TearDown() override {
        if (rt == nullptr)
            return;
        if (prot::sess::ASessObj* main = rt->getMainSession())
            rt->releaseRtInstance(main->getSessId());
        basalt::base::GObjManager::getInstance()->removeObject(rt);
        rt = nullptr;
    }
    void set(const char* key, const std::string& value) {
        basalt::utils::prop::getGlobalProperties()->setProperty(key, value);
    }
    // Opens the main session for the configured type; its id.
    int32_t openMain(const char* posType) {
        set("vantor.pinpad.type", posType);
        return rt->initRtInstance();
    }
    std::string line() { return rt->getRtResultText(); }

    pvtest::PropertiesKept props;
    pvtest::TempDir dir{"pv_rt"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    basalt::base::GRefPtr<pvtest::CaptureLogger> log;
    VantorRtInstEmv* rt = nullptr;
};

} // namespace rttest
