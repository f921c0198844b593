/*
 * Walks a run of hex characters once from left to right, two characters a byte, and records where
 * each item stands. The items inside a template are read by the same loop, without recursion: a
 * stack of end positions bounds them. The first bad byte, length or overrun ends the walk with
 * false, and items then still holds what was read before it.
 */
#include "framework/base/cardmask/TlvChain.h"

#include "framework/base/cardmask/CardDigits.h"

namespace basalt::base::cardmask {

bool readTlvChain(const char* run, size_t n, std::vector<TlvItem>& items) {
    items.clear();
    if (n < 6 || n % 2 != 0)
        return false;
    auto byteAt = [&](size_t p) {
        const int h = hexDigitValue(run[p]), l = hexDigitValue(run[p + 1]);
        return h < 0 || l < 0 ? -1 : h * 16 + l;
    };
    // Where the values of the templates read into end: an item may not
    // reach past its template's end.
    // Templates read into, eight deep at most.
    size_t ends[9] = {n};
    size_t depth = 1;
    for (size_t p = 0; p < n;) {
        // Nested templates may end at the same place, so this leaves all of them at once; the
        // run's own end stays at the bottom.
        while (p == ends[depth - 1] && depth > 1)
            --depth;
        const size_t limit = ends[depth - 1];
        const size_t at = p;
        int b = byteAt(p);
        if (b < 0)
            return false;
        unsigned tag = static_cast<unsigned>(b);
        const bool constructed = (b & 0x20) != 0;
        p += 2;
        if ((b & 0x1F) == 0x1F) {
            for (int more = 0;; ++more) {
                // A 00 after the first tag byte is refused like a non-hex one.
                if (more == 2 || p + 2 > limit || (b = byteAt(p)) <= 0)
                    return false;
                tag = tag << 8 | static_cast<unsigned>(b);
                p += 2;
                if ((b & 0x80) == 0)
                    break;
            }
        }
        if (p + 2 > limit || (b = byteAt(p)) < 0)
            return false;
        p += 2;
        size_t declared = static_cast<size_t>(b);
        if (b == 0x81 || b == 0x82) {
            declared = 0;
            // 82 01 00 gives 1 * 256 + 0 = 256 bytes, so 512 characters.
            for (int k = b - 0x80; k > 0; --k, p += 2) {
                const int v = p + 2 <= limit ? byteAt(p) : -1;
                if (v < 0)
                    return false;
                declared = declared * 256 + static_cast<size_t>(v);
            }
        } else if (b > 0x7F) {
            // 80, BER's indefinite length, and 83 upwards end here.
            return false;
        }
        const size_t end = p + 2 * declared;
        if (end > limit)
            return false;
        items.push_back({tag, at, p, end, constructed});
        if (constructed && declared > 0) {
            if (depth == sizeof ends / sizeof ends[0])
                return false;
            ends[depth++] = end;
            // p stays at the value's start, so the next pass reads the template's first item.
            continue;
        }
        p = end;
    }
    return !items.empty();
}

} // namespace basalt::base::cardmask
