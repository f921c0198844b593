#pragma once

#include <cstdint>
#include <string_view>

#include "framework/base/string_new.h"
#include "framework/logger/ILogger.h"

namespace basalt::logger {

class GLoggerNull;

// Scope logger: names a method, writes its entry line, prefixes every message
// with "[name]:" and writes an exit line reporting success or the error code
// set with setError. Lives on the caller's stack; used by one thread.
class LogHelper {
public:
    // A null logger is no error: the scope then writes nothing.
    LogHelper(ILogger* logger, const char* scopeName, bool logEntry = true, bool logExit = true);
    virtual ~LogHelper();
    LogHelper(const LogHelper&) = delete;
    LogHelper& operator=(const LogHelper&) = delete;

    // Whether a line of the level reaches the logger's back end.
    bool writes(int level) const { return !isMuted(level); }
    void setError(int code) { m_error = code; }
    int getError() const { return m_error; }
    ILogger* getLogger() const { return m_logger; }
    const basalt::base::string_new<char>& getScope() const { return m_scope; }

    void trace(int level, const char* format, ...);
    void traceLines(int level, const char* format, ...);
    // One scope line for each piece of the text up to a line feed (a last
    // piece without one too); the text is no format.
    void traceEachLine(int level, std::string_view text);
    void traceMasked(int level, const char* format, ...);

    void dump(const char* title, const void* data, int length, int reserved);
    void dumpCArray(const char* title, const void* data, int length, int reserved);
    void dumpMasked(const char* title, const void* data, int length, int reserved);
    void dumpLevel(int level, const char* title, const void* data, int length, int reserved);
    void dumpText(int level, const char* title, const void* data, int length, int reserved);
    void dumpCArrayLevel(int level, const char* title, const void* data, int length, int reserved);
    void dumpMaskedLevel(int level, const char* title, const void* data, int length, int reserved);
    void dumpMaskedRange(int level, const char* title, const void* data, int length, const char* suffix,
                         int head, int tail);
    void traceNumbered(const char* fileName);

private:
    bool isMuted(int level) const;
    // The scope's line, made in line.
    void compose(basalt::base::string_new<char>& line, const char* format, va_list args) const;

    GLoggerNull* m_ownNull;
    ILogger* m_logger;
    bool m_logExit;
    int32_t m_error;
    basalt::base::string_new<char> m_scope;
    // The logger's base part when it has one: lets a muted line skip formatting.
    ALogger* m_base;
};

// Scope object that advances the calling thread's idle counter when it ends
// (one per pass of an idle-poll loop).
class UpdateIdleCounter {
public:
    explicit UpdateIdleCounter(ALogger* logger) : m_logger(logger) {}
    virtual ~UpdateIdleCounter();
    UpdateIdleCounter(const UpdateIdleCounter&) = delete;
    UpdateIdleCounter& operator=(const UpdateIdleCounter&) = delete;

private:
    ALogger* m_logger;
};

} // namespace basalt::logger
