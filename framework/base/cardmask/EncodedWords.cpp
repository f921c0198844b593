// Card data in an encoding of its text: the hex of its bytes or Base64.
#include "framework/base/cardmask/MaskRules.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace basalt::base::cardmask {

namespace {

struct Base64Values {
    signed char of[256];
    constexpr Base64Values() : of() {
        for (int c = 0; c < 256; ++c)
            of[c] = -1;
        for (int c = 0; c < 26; ++c) {
            of['A' + c] = static_cast<signed char>(c);
            of['a' + c] = static_cast<signed char>(26 + c);
        }
        for (int c = 0; c < 10; ++c)
            of['0' + c] = static_cast<signed char>(52 + c);
        of[static_cast<unsigned char>('+')] = 62;
        of[static_cast<unsigned char>('/')] = 63;
    }
};

constexpr Base64Values kBase64;

} // namespace

int base64Value(char c) {
    return kBase64.of[static_cast<unsigned char>(c)];
}

namespace {

// The word [from, to) of Base64 characters (16 or more), as the hex of a
// text or as Base64.
void maskEncodedWord(char* data, size_t from, size_t to, bool hex) {
    if (hex && (to - from) % 2 == 0)
        hideTagsInHexWord(data, from, to);
    if (hex && to - from >= 2 * kCardDigits && !(tBytesMasked && tEncodedDepth == 1)) {
        size_t digits = 0;
        for (size_t p = from; p + 1 < to; p += 2)
            digits += data[p] == '3' && isDigit(data[p + 1]) ? 1 : 0;
        if (digits >= kCardDigits) {
            std::string decoded;
            for (size_t p = from; p + 1 < to; p += 2)
                decoded += static_cast<char>(hexValue(data[p]) * 16 + hexValue(data[p + 1]));
            maskDecoded(decoded, [&](size_t k) { data[from + 2 * k] = data[from + 2 * k + 1] = '*'; });
            return;
        }
    }
    // Three bytes of digits open their four characters with "M", "N" or "O"
    // (0x30 to 0x39 shifted by two): a word of twelve digits' Base64 has
    // three such groups at least, most words none.
    size_t digitGroups = 0;
    for (size_t p = from; p < to; p += 4)
        digitGroups += data[p] == 'M' || data[p] == 'N' || data[p] == 'O' ? 1 : 0;
    if (digitGroups < 3)
        return;
    // Most words decode to no digits: counted before anything is kept.
    unsigned bits = 0;
    int have = 0;
    size_t digits = 0;
    for (size_t p = from; p < to; ++p) {
        bits = bits << 6 | static_cast<unsigned>(base64Value(data[p]));
        have += 6;
        if (have >= 8) {
            have -= 8;
            digits += isDigit(static_cast<char>((bits >> have) & 0xFF)) ? 1 : 0;
        }
    }
    if (digits < kCardDigits)
        return;
    std::string decoded;
    bits = 0;
    have = 0;
    for (size_t p = from; p < to; ++p) {
        bits = bits << 6 | static_cast<unsigned>(base64Value(data[p]));
        have += 6;
        if (have >= 8) {
            have -= 8;
            decoded += static_cast<char>((bits >> have) & 0xFF);
        }
    }
    maskDecoded(decoded, [&](size_t k) {
        // The characters that hold bits 8k to 8k + 7.
        for (size_t c = 8 * k / 6; c <= (8 * k + 7) / 6 && from + c < to; ++c)
            data[from + c] = '*';
    });
}

// The word of Base64 characters that data[p] stands in, masked when it is
// a long one (maskEncodedWord); its end.
size_t maskEncodedWordAround(char* data, size_t p, size_t length) {
    size_t from = p;
    while (from > 0 && base64Value(data[from - 1]) >= 0)
        --from;
    size_t to = from;
    bool hex = true;
    while (to < length && base64Value(data[to]) >= 0)
        hex = isHexWordChar(data[to++]) && hex;
    if (to - from >= 16)
        maskEncodedWord(data, from, to, hex);
    return to;
}

} // namespace

// Words of 16 Base64 characters or more: from the runs in `map`, or, in a
// text not mapped, by the eight of them each holds that start at a multiple
// of eight, so most lines are passed over sixteen bytes a step.
void maskEncodedWords(char* data, size_t length, const LineMap& map) {
    size_t i = 0;
    if (map.words != 0) {
        // Each word from a run of sixteen the first walk found in it, as the
        // text holds it now.
        for (size_t p = nextBit(map.longWord, map.words, 0); p != SIZE_MAX; p = nextBit(map.longWord, map.words, i))
            i = base64Value(data[p]) < 0 ? p + 1 : maskEncodedWordAround(data, p, length);
        return;
    }
#if defined(__SSE2__)
    const __m128i capA = _mm_set1_epi8('A'), smallA = _mm_set1_epi8('a'), zero = _mm_set1_epi8('0');
    const __m128i letters = _mm_set1_epi8(25), digits = _mm_set1_epi8(9);
    const __m128i plus = _mm_set1_epi8('+'), slash = _mm_set1_epi8('/');
    auto within = [](__m128i v, __m128i base, __m128i span) {
        const __m128i d = _mm_sub_epi8(v, base);
        return _mm_cmpeq_epi8(_mm_min_epu8(d, span), d);
    };
    while (i + 16 <= length) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i in = _mm_or_si128(_mm_or_si128(within(raw, capA, letters), within(raw, smallA, letters)),
                                        _mm_or_si128(within(raw, zero, digits),
                                                     _mm_or_si128(_mm_cmpeq_epi8(raw, plus), _mm_cmpeq_epi8(raw, slash))));
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(in));
        if ((m & 0xFF) != 0xFF && (m & 0xFF00) != 0xFF00) {
            i += 16;
            continue;
        }
        // A long word here: found at once, and the scan goes on after it.
        i = maskEncodedWordAround(data, i + ((m & 0xFF) == 0xFF ? 0 : 8), length);
    }
#endif
    // The rest a byte a step: a word the steps above stopped inside of is
    // read whole.
    while (i < length)
        i = base64Value(data[i]) < 0 ? i + 1 : maskEncodedWordAround(data, i, length);
}

} // namespace basalt::base::cardmask
