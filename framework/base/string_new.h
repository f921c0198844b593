// Framework string: a standard narrow string with formatted construction and
// null-safe handling of C strings. Texts are byte strings (cp1251).
#pragma once

#include <cstdarg>
#include <string>

namespace basalt {
namespace base {

template <class T>
class string_new;

template <>
class string_new<char> : public std::string {
public:
    string_new() = default;
    string_new(const string_new&) = default;
    string_new(string_new&&) noexcept = default;
    string_new(const std::string& s, size_type pos = 0, size_type count = npos);
    string_new(std::string&& s) noexcept : std::string(std::move(s)) {}
    string_new(const char* s);
    string_new(const char* s, size_type count) : std::string(s ? s : "", s ? count : 0) {}
    string_new(size_type count, char c) : std::string(count, c) {}

    string_new& operator=(const string_new&) = default;
    string_new& operator=(string_new&&) noexcept = default;
    string_new& operator=(const std::string& s);
    string_new& operator=(const char* s);

    // Longest text a formatter returns; longer output is cut to it.
    static constexpr size_type kFormatMax = 165499;

    static string_new format(const char* fmt, ...);
    static string_new formatDop(const char* fmt, va_list args);
    // Appends what formatDop makes of fmt and args to out (at most kFormatMax
    // characters, cut at a zero byte; the error text for an unusable format).
    static void appendFormatDop(string_new& out, const char* fmt, va_list args);
    static int toInt(const string_new& s);
    static string_new setInt(int value);
};

}  // namespace base
}  // namespace basalt
