// Copies of a few bytes (a field value, a short text) without a library
// call: for runs of up to 32 bytes, the usual size of a message field, the
// call costs more than the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace basalt::base {

namespace shortcopy {

template <size_t N>
struct Run {
    unsigned char b[N];
};

// The first and the last N bytes of n (N <= n <= 2 N), both read before
// either is written.
template <size_t N>
inline void copyEnds(unsigned char* d, const unsigned char* s, size_t n) {
    Run<N> head;
    Run<N> tail;
    std::memcpy(&head, s, N);
    std::memcpy(&tail, s + n - N, N);
    std::memcpy(d, &head, N);
    std::memcpy(d + n - N, &tail, N);
}

} // namespace shortcopy

// Copies n bytes from from to to; every byte is read before the first is
// written, so the areas may overlap (as with memmove).
inline void copyShort(void* to, const void* from, size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    if (n > 32) {
        std::memmove(d, s, n);
    } else if (n >= 16) {
        shortcopy::copyEnds<16>(d, s, n);
    } else if (n >= 8) {
        shortcopy::copyEnds<8>(d, s, n);
    } else if (n >= 4) {
        shortcopy::copyEnds<4>(d, s, n);
    } else if (n > 0) {
        const unsigned char first = s[0];
        const unsigned char mid = s[n / 2];
        const unsigned char last = s[n - 1];
        d[0] = first;
        d[n / 2] = mid;
        d[n - 1] = last;
    }
}

} // namespace basalt::base
