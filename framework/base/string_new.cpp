/*
 * Builds strings from C text, parts of other strings, integers and printf formats, turning null
 * pointers and failures into a usable text. format() gathers its arguments for formatDop(), which
 * hands an empty string to appendFormatDop(), where the formatting is done. Callers of format()
 * and setInt() see no exception: they get an error text, or an empty string if even that cannot be
 * built.
 */
#include "framework/base/string_new.h"

#include <cstdlib>
#include <cstring>

#include "platform/pv_printf.h"

namespace basalt {
namespace base {

static const char kFormatError[] = "Warning!!! format() error!";
static const char kFormatDopError[] = "Warning!!! formatDop(), error!";

// A start past the end is pulled back to the size, since std::string throws out_of_range there:
// "abc" from 5 becomes "abc" from 3 and gives an empty string.
string_new<char>::string_new(const std::string& s, size_type pos, size_type count)
    : std::string(s, pos > s.size() ? s.size() : pos, count) {}

string_new<char>::string_new(const char* s) : std::string(s ? s : "") {}

string_new<char>& string_new<char>::operator=(const std::string& s) {
    std::string::operator=(s);
    return *this;
}

string_new<char>& string_new<char>::operator=(const char* s) {
    if (s == nullptr)
        clear();
    else
        std::string::assign(s);
    return *this;
}

string_new<char> string_new<char>::format(const char* fmt, ...) {
    try {
        va_list ap;
        va_start(ap, fmt);
        string_new r = formatDop(fmt, ap);
        va_end(ap);
        return r;
    } catch (...) {
    }
    try {
        return string_new(kFormatError);
    } catch (...) {
        return string_new();
    }
}

string_new<char> string_new<char>::formatDop(const char* fmt, va_list args) {
    string_new out;
    appendFormatDop(out, fmt, args);
    return out;
}

void string_new<char>::appendFormatDop(string_new& out, const char* fmt, va_list args) {
    // Marks where this call's text begins, so that a failure cuts back to it and the text already
    // in out survives.
    const size_type base = out.size();
    try {
        if (fmt == nullptr) {
            out += kFormatDopError;
            return;
        }
        va_list ap;
        va_copy(ap, args);
        if (fmt[0] == '%' && fmt[1] == 's' && fmt[2] == '\0') {
            // A text passed through (every logger line is): copied, not formatted.
            const char* s = va_arg(ap, const char*);
            va_end(ap);
            if (s == nullptr)
                s = "(null)";
            out.append(s, strnlen(s, kFormatMax));
            return;
        }
        long n = pv::vformatCompat(out, kFormatMax, fmt, ap);
        va_end(ap);
        if (n < 0) {
            out.resize(base);
            out += kFormatDopError;
            return;
        }
        // The text ends at its first zero byte.
        size_type z = out.find('\0', base);
        // The search began at base: with base 3 and "ab", a zero byte and "cd" appended, z is 5
        // and the last three bytes go.
        if (z != npos)
            out.resize(z);
        return;
    } catch (...) {
    }
    try {
        out.resize(base < out.size() ? base : out.size());
        out += kFormatDopError;
    } catch (...) {
    }
}

int string_new<char>::toInt(const string_new& s) {
    try {
        return std::atoi(s.c_str());
    } catch (...) {
        return 0;
    }
}

string_new<char> string_new<char>::setInt(int value) {
    try {
        return string_new(std::to_string(value));
    } catch (...) {
    }
    try {
        return string_new("setInt() error!");
    } catch (...) {
        return string_new();
    }
}

}  // namespace base
}  // namespace basalt
