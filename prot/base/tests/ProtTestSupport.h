// Shared bits of the protocol base tests: a quiet default logger and a
// fresh configuration store.
#pragma once

#include <string>

#include "framework/config/AProperties.h"
#include "testing/support/CaptureLogger.h"

namespace prottest {

// The default logger that data objects take becomes a null logger, so the
// tests write no log file.
inline void quietDefaultLogger() {
    if (basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties())
        props->setProperty("log.type", "null");
}

inline std::string hex(const std::string& s) {
    return pvtest::hexOf(s);
}

} // namespace prottest
