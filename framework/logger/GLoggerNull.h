/*
 * Lets code log through the usual ILogger interface while nothing is written. The overrides put
 * empty bodies in place of the formatting, masking and dumping of ALogger; operations not
 * overridden here, such as dumpText and traceSplit, still run the base code, and isWritten is
 * false as long as no back end is attached.
 */
#pragma once

#include "framework/logger/ILogger.h"

namespace basalt::logger {

// The logger that writes nothing; it never has a back end.
class GLoggerNull : public ALogger {
public:
    static constexpr const char CLASS_NAME[] = "GLoggerNull";

    GLoggerNull();
    ~GLoggerNull() override;
    const char* getClassName() const override;

    // True whatever props holds, a null reference included.
    bool initInstance(const basalt::base::GRefPtr<basalt::utils::prop::AProperties>& props) override;

    void trace(int level, const char* format, ...) override;
    void traceLines(int level, const char* format, ...) override;
    void traceMasked(int level, const char* format, ...) override;
    void dump(const char* title, const void* data, int length, int reserved) override;
    void dumpCArray(const char* title, const void* data, int length, int reserved) override;
    void dumpMasked(const char* title, const void* data, int length, int reserved) override;
    void dumpLevel(int level, const char* title, const void* data, int length, int reserved) override;
    void dumpLine(int level, const char* title, const void* data, int length, int reserved) override;
    void dumpCArrayLevel(int level, const char* title, const void* data, int length, int reserved) override;
    void dumpMaskedLevel(int level, const char* title, const void* data, int length, int reserved) override;
    void dumpMaskedRange(int level, const char* title, const void* data, int length, const char* suffix,
                         int head, int tail) override;
    // ALogger leaves this one pure virtual, so without an override the class could not be
    // instantiated.
    void traceNumbered(const char* fileName) override;
};

} // namespace basalt::logger
