// Makes the capture logger the program's default logger before its first test
// runs. A data object made without a logger makes the process's default file
// logger when none is registered yet, and the log manager keeps the first
// logger of a name: every capture a later test took would then go unread.
// Include this header in one test file of a program whose tests read the
// default logger's lines.
#pragma once

#include <gtest/gtest.h>

#include "testing/sess_runtime/SessRuntimeDouble.h"

namespace pvtest {

class CaptureLoggerFirst : public ::testing::Environment {
public:
    void SetUp() override { captureDefaultLogger(); }
};

inline ::testing::Environment* const kCaptureLoggerFirst =
    ::testing::AddGlobalTestEnvironment(new CaptureLoggerFirst);

} // namespace pvtest
