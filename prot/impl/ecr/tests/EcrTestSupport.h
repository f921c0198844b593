// Shared bits of the cash-register request tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "framework/config/AProperties.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/PropertiesKept.h"

namespace ecrtest {

// Data objects take the default logger: make it a null logger so that the
// tests write no log file.
inline void quietDefaultLogger() {
    if (basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties()) {
        props->setProperty("log.type", "null");
    }
}

// Fixture of every test here: a quiet default logger, and the process-wide
// properties as the test found them once it is over.
class EcrTest : public ::testing::Test {
protected:
    void SetUp() override { quietDefaultLogger(); }

private:
    pvtest::PropertiesKept m_kept;
};

inline std::string hex(const std::string& s) {
    return pvtest::hexOf(s);
}

} // namespace ecrtest
