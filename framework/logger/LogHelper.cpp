/*
 * Marks the start and end of a scope in the log and puts the scope's bracketed name before the
 * lines traced in between. A trace method first asks isMuted, then builds its text and hands it to
 * the logger as finished text. The printf-style ones build it in one shared buffer, held through a
 * lease until the logger returns. Exceptions in tracing are swallowed, so logging does not disturb
 * the code being logged. The dump methods only forward to the logger.
 */
#include "framework/logger/LogHelper.h"

#include "framework/base/GKeptText.h"
#include "framework/logger/GLoggerNull.h"

namespace basalt::logger {

using String = basalt::base::string_new<char>;

// A null logger is replaced by a GLoggerNull that this object owns. If creating it throws,
// m_logger stays null, which is why the other methods still test for that.
LogHelper::LogHelper(ILogger* logger, const char* scopeName, bool logEntry, bool logExit)
    : m_ownNull(nullptr), m_logger(logger), m_logExit(logExit), m_error(0), m_base(nullptr) {
    try {
        if (m_logger == nullptr) {
            m_ownNull = new GLoggerNull();
            m_logger = m_ownNull;
        }
        // Stays null when the logger is not an ALogger; isMuted and traceEachLine then take their
        // general path.
        m_base = dynamic_cast<ALogger*>(m_logger);
        m_scope = "[";
        m_scope += scopeName ? scopeName : "";
        m_scope += "]";
        if (logEntry)
            m_logger->trace(3, "%s:Enter!", m_scope.c_str());
    } catch (...) {
    }
}

// An error outranks the plain exit line and is reported even when logExit is false. With no error
// and logExit false, nothing is written.
LogHelper::~LogHelper() {
    try {
        if (m_logger != nullptr && m_error != 0)
            m_logger->trace(3, "%s:LHp,Exit,Error=%d,!", m_scope.c_str(), m_error);
        else if (m_logger != nullptr && m_logExit)
            m_logger->trace(3, "%s:LHp,Exit,Ok!", m_scope.c_str());
    } catch (...) {
    }
    // Deleted last, as m_logger may point to this object during the exit trace.
    delete m_ownNull;
}

// Asked before any formatting, so a muted line costs little. A logger without an ALogger base
// cannot be asked and counts as not muted.
bool LogHelper::isMuted(int level) const {
    return m_logger == nullptr || (m_base != nullptr && !m_base->isWritten(level));
}

namespace {

// The line buffer of the scope loggers, kept for its room: no allocation per
// line, and a long line is formatted in one pass into memory already in use.
basalt::base::GKeptText g_line;

} // namespace

// The assign drops whatever text the kept buffer still holds. Scope "Load" with format "n=%d" and
// 2 gives "[Load]:n=2".
void LogHelper::compose(String& line, const char* format, va_list args) const {
    line.assign(m_scope);
    line += ':';
    String::appendFormatDop(line, format, args);
}

void LogHelper::trace(int level, const char* format, ...) {
    if (isMuted(level))
        return;
    va_list args;
    va_start(args, format);
    try {
        basalt::base::GKeptText::Lease lease(g_line);
        String& line = lease.text();
        compose(line, format, args);
        // The error goes before the scope: with m_error 5 the line reads "LHp,Error=5,[Load]:n=2".
        // It is added before the cut, so the limit covers it too.
        if (m_error != 0)
            line.insert(0, String::format("LHp,Error=%d,", m_error));
        // Cut here to what the logger's formatter keeps: it then takes the
        // line as it stands.
        if (line.size() > String::kFormatMax)
            line.resize(String::kFormatMax);
        // Passed as an argument, not as the format, so a percent sign in the finished text is not
        // interpreted again.
        m_logger->trace(level, "%s", line.c_str());
    } catch (...) {
    }
    // Placed after the catch so that it runs whether or not the formatting threw.
    va_end(args);
}

// Unlike trace, adds no error prefix and does not cut the text here.
void LogHelper::traceLines(int level, const char* format, ...) {
    if (isMuted(level))
        return;
    va_list args;
    va_start(args, format);
    try {
        basalt::base::GKeptText::Lease lease(g_line);
        String& line = lease.text();
        compose(line, format, args);
        m_logger->traceLines(level, "%s", line.c_str());
    } catch (...) {
    }
    va_end(args);
}

void LogHelper::traceEachLine(int level, std::string_view text) {
    if (isMuted(level))
        return;
    try {
        String prefix = m_error != 0 ? String::format("LHp,Error=%d,", m_error) : String();
        prefix += m_scope;
        prefix += ':';
        // An ALogger takes the prefix and the whole text in one call. For others, each piece gets
        // its own copy of the prefix, and both together are cut to kFormatMax.
        if (m_base != nullptr) {
            m_base->traceEachLine(level, prefix, text);
            return;
        }
        forEachLine(text, [&](std::string_view piece) {
            String line = prefix;
            line.append(piece.data(), piece.size());
            if (line.size() > String::kFormatMax)
                line.resize(String::kFormatMax);
            m_logger->trace(level, "%s", line.c_str());
        });
    } catch (...) {
    }
}

// The scope name is already in the text when the logger's masking call receives it; m_error is not
// added.
void LogHelper::traceMasked(int level, const char* format, ...) {
    if (isMuted(level))
        return;
    va_list args;
    va_start(args, format);
    try {
        basalt::base::GKeptText::Lease lease(g_line);
        String& line = lease.text();
        compose(line, format, args);
        m_logger->traceMasked(level, "%s", line.c_str());
    } catch (...) {
    }
    va_end(args);
}

// Neither the scope name nor m_error is added, so the title alone has to tell the reader where the
// data belongs.
void LogHelper::dump(const char* title, const void* data, int length, int reserved) {
    if (m_logger != nullptr)
        m_logger->dump(title, data, length, reserved);
}

void LogHelper::dumpCArray(const char* title, const void* data, int length, int reserved) {
    if (m_logger != nullptr)
        m_logger->dumpCArray(title, data, length, reserved);
}

void LogHelper::dumpMasked(const char* title, const void* data, int length, int reserved) {
    if (m_logger != nullptr)
        m_logger->dumpMasked(title, data, length, reserved);
}

void LogHelper::dumpLevel(int level, const char* title, const void* data, int length, int reserved) {
    if (m_logger != nullptr)
        m_logger->dumpLevel(level, title, data, length, reserved);
}

void LogHelper::dumpText(int level, const char* title, const void* data, int length, int reserved) {
    if (m_logger != nullptr)
        m_logger->dumpText(level, title, data, length, reserved);
}

void LogHelper::dumpCArrayLevel(int level, const char* title, const void* data, int length, int reserved) {
    if (m_logger != nullptr)
        m_logger->dumpCArrayLevel(level, title, data, length, reserved);
}

void LogHelper::dumpMaskedLevel(int level, const char* title, const void* data, int length, int reserved) {
    if (m_logger != nullptr)
        m_logger->dumpMaskedLevel(level, title, data, length, reserved);
}

void LogHelper::dumpMaskedRange(int level, const char* title, const void* data, int length, const char* suffix,
                                int head, int tail) {
    if (m_logger != nullptr)
        m_logger->dumpMaskedRange(level, title, data, length, suffix, head, tail);
}

void LogHelper::traceNumbered(const char* fileName) {
    if (m_logger != nullptr)
        m_logger->traceNumbered(fileName);
}

// Advancing in the destructor covers every way out of the scope, early returns and exceptions
// included. The catch matters because an exception leaving a destructor would end the process.
UpdateIdleCounter::~UpdateIdleCounter() {
    try {
        if (m_logger != nullptr)
            m_logger->advanceIdleCounter();
    } catch (...) {
    }
}

} // namespace basalt::logger
