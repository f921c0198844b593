// What the families' fuzz targets share: the strict readings of plain forms
// (digits, a number of them, currencies that name one currency) and the
// report of an input that was approved while it should not have been.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace ppfuzz {

inline bool allDigits(const std::string& s) {
    if (s.empty())
        return false;
    for (unsigned char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Decimal digits (nMin..nMax of them) as a number; nothing otherwise.
inline std::optional<uint64_t> digitsNumber(const std::string& s, size_t nMin = 1, size_t nMax = 18) {
    if (s.size() < nMin || s.size() > nMax || !allDigits(s))
        return std::nullopt;
    uint64_t n = 0;
    for (unsigned char c : s)
        n = n * 10 + (c - '0');
    return n;
}

// Two currency codes that name one currency: equal, or 643 and 810.
inline bool sameCurrency(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    return (a == "643" && b == "810") || (a == "810" && b == "643");
}

// A request's recorded value against the one the answer gave: the same
// number where both are numbers, otherwise the same text.
inline bool sameRecorded(const std::string& recorded, const std::string& answered) {
    const auto a = digitsNumber(recorded, 1, 19);
    const auto b = digitsNumber(answered, 1, 19);
    if (a && b)
        return *a == *b;
    return recorded == answered;
}

// The text is one of the names.
template <size_t N>
inline bool oneOf(const std::string& s, const char* const (&names)[N]) {
    for (const char* name : names) {
        if (s == name)
            return true;
    }
    return false;
}

// The input approved although the strict reading says why it is no plain
// approval of the request, or its record differs from what it answered.
[[noreturn]] inline void approvedWrongly(const char* family, const std::string& why) {
    std::fprintf(stderr, "%s: approved, but %s\n", family, why.c_str());
    std::abort();
}

} // namespace ppfuzz
