/*
 * Turns process ids, setting values and paths into the texts and numbers that the log back ends
 * use, keeping no state between calls.
 */
#include "framework/logger/LogFileUtil.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace basalt::logger {

using String = basalt::base::string_new<char>;

// Process 4660 (hex 1234) gives "Logger_001234"; a longer id widens the name, and 32 bytes hold
// even 16 hex digits.
String lineLockName() {
    char name[32];
    std::snprintf(name, sizeof name, "Logger_%06lX", static_cast<long>(getpid()));
    return String(name);
}

String formatSized(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    // The first pass uses up args, so the second needs this copy.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    String out;
    if (n < 0) {
        va_end(again);
        return out;
    }
    // At 255 characters the text still fits with its terminator; at 256 it is formatted again.
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        out.resize(static_cast<size_t>(n));
        // resize leaves room for the terminator behind size().
        std::vsnprintf(out.data(), static_cast<size_t>(n) + 1, format, again);
    }
    va_end(again);
    return out;
}

// Clamped as a long, before narrowing, so a huge value cannot wrap.
int32_t parseMaxLength(const char* value) {
    long n = std::atol(value != nullptr ? value : "");
    if (n > INT32_MAX)
        n = INT32_MAX;
    if (n < 3000)
        n = 3000;
    return static_cast<int32_t>(n);
}

// The match is exact, so "INFO" gives 8, like "off".
int32_t parseLevel(const char* value) {
    static const struct {
        const char* name;
        int32_t level;
    } kLevels[] = {{"off", 8},  {"fatal", 7}, {"error", 6}, {"warn", 5},
                   {"info", 4}, {"debug", 3}, {"trace", 2}, {"all", 1}};
    if (value == nullptr)
        return 8;
    for (const auto& entry : kLevels) {
        if (std::strcmp(value, entry.name) == 0)
            return entry.level;
    }
    return 8;
}

// "a/app.log.txt" becomes "a/app.log.1" with lastDot, otherwise "a/app.1". A last dot in the
// directory does not count: "logs.d/app" becomes "logs.d/app.1".
String rolloverName(const String& path, bool lastDot) {
    const size_t sep = path.find_last_of("/\\");
    const size_t nameStart = sep == String::npos ? 0 : sep + 1;
    const size_t dot = lastDot ? path.find_last_of('.') : path.find('.', nameStart);
    if (dot == String::npos || dot < nameStart)
        return String(path + ".1");
    return String(path.substr(0, dot) + ".1");
}

} // namespace basalt::logger
