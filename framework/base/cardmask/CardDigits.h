// What a run of digits is, by its digits alone: whether it passes the Luhn
// check, whether it reads as a date and time.
#pragma once

#include <cstddef>

namespace basalt::base::cardmask {

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a hex character, or -1.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    const char l = static_cast<char>(c | 0x20);
    return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

inline bool passesLuhn(const char* digits, size_t n) {
    int sum = 0;
    bool twice = false;
    for (size_t i = n; i-- > 0;) {
        int d = digits[i] - '0';
        if (twice && (d *= 2) > 9)
            d -= 9;
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

// A run that reads as a date and time "yyyyMMddHHmmss", milliseconds after
// it or not: no card number has this form (none of 14 or 17 digits starts
// with 19 or 20), so a stamp is never taken for one.
inline bool isDateTime(const char* d, size_t n) {
    auto two = [](const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); };
    const bool century = (d[0] == '1' && d[1] == '9') || (d[0] == '2' && d[1] == '0');
    if ((n != 14 && n != 17) || !century)
        return false;
    const int month = two(d + 4), day = two(d + 6);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && two(d + 8) <= 23 && two(d + 10) <= 59 &&
           two(d + 12) <= 60;
}

} // namespace basalt::base::cardmask
