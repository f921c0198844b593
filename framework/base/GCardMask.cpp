#include "framework/base/GCardMask.h"

namespace basalt::base {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool passesLuhn(const char* digits, size_t n) {
    int sum = 0;
    bool twice = false;
    for (size_t i = n; i-- > 0;) {
        int d = digits[i] - '0';
        if (twice) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

// Keeps the first six and last four digits of [from, from + n).
void cutPan(char* data, size_t from, size_t n) {
    for (size_t i = from + 6; i + 4 < from + n; ++i)
        data[i] = '*';
}

} // namespace

void maskCardDataInPlace(char* data, size_t length) {
    if (data == nullptr)
        return;
    size_t i = 0;
    while (i < length) {
        if (!isDigit(data[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < length && isDigit(data[end]))
            ++end;
        const size_t n = end - i;
        const bool track2 = n >= 12 && n <= 19 && end + 1 < length && data[end] == '=' && isDigit(data[end + 1]);
        if (track2 || (n >= 13 && n <= 19 && passesLuhn(data + i, n)))
            cutPan(data, i, n);
        if (track2) {
            // Expiry, service code and discretionary data.
            end += 1;
            while (end < length && isDigit(data[end]))
                data[end++] = '*';
        }
        i = end;
    }
}

std::string maskCardData(std::string_view data) {
    std::string copy(data);
    maskCardDataInPlace(copy.data(), copy.size());
    return copy;
}

} // namespace basalt::base
