// The concrete logger with a daily-file or console back end.
#pragma once

#include <cstdint>

#include "framework/logger/ILogger.h"

namespace basalt::impl::simple::logger {

class GLoggerSimple : public basalt::logger::ALogger {
public:
    static constexpr const char CLASS_NAME[] = "GLoggerSimple";

    // Kinds of back end.
    static constexpr int32_t KIND_CONSOLE = 2;
    static constexpr int32_t KIND_DAILY_FILE = 3;

    // kind 2: console back end; 3, 6 and 7: daily-file back end (mode 1);
    // any other kind: console back end. name: the log file path.
    GLoggerSimple(int32_t kind, const char* name);
    ~GLoggerSimple() override;
    const char* getClassName() const override;

    // Logs the lines of a text file at level 3, numbered from 0.
    void traceNumbered(const char* fileName) override;
};

} // namespace basalt::impl::simple::logger
