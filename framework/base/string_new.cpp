#include "framework/base/string_new.h"

#include <cstdlib>
#include <cstring>

#include "platform/pv_printf.h"

namespace basalt {
namespace base {

static const char kFormatError[] = "Warning!!! format() error!";
static const char kFormatDopError[] = "Warning!!! formatDop(), error!";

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
    try {
        if (fmt == nullptr)
            return string_new(kFormatDopError);
        string_new out;
        va_list ap;
        va_copy(ap, args);
        long n = pv::vformatCompat(out, kFormatMax, fmt, ap);
        va_end(ap);
        if (n < 0)
            return string_new(kFormatDopError);
        if (n == 0)
            out.clear();
        // The text ends at its first zero byte.
        size_type z = out.find('\0');
        if (z != npos)
            out.resize(z);
        return out;
    } catch (...) {
    }
    try {
        return string_new(kFormatDopError);
    } catch (...) {
        return string_new();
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
