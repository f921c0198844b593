// The classes of characters the card mask reads text by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/base/cardmask/CardDigits.h"

namespace basalt::base::cardmask {

// A character of a hex word: a digit or a letter A to F in either case.
inline bool isHexLetter(char c) {
    return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A table of character classes, a set of bits a byte, built from the
// characters each class holds.
struct CharClasses {
    unsigned char of[256] = {};
    constexpr void add(const char* chars, unsigned char bits) {
        for (; *chars != 0; ++chars)
            of[static_cast<unsigned char>(*chars)] |= bits;
    }
    constexpr void addDigits(unsigned char bits) { add("0123456789", bits); }
    constexpr void addHexLetters(unsigned char bits) { add("abcdefABCDEF", bits); }
    constexpr void addLetters(unsigned char bits) {
        add("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", bits);
    }
};

// Each character's hex value, 16 for one of no hex word: looked up without
// a branch, as runs of hex are walked character by character.
struct HexValues {
    unsigned char of[256];
    constexpr HexValues() : of() {
        for (int c = 0; c < 256; ++c)
            of[c] = 16;
        for (int c = 0; c < 10; ++c)
            of['0' + c] = static_cast<unsigned char>(c);
        for (int c = 0; c < 6; ++c)
            of['a' + c] = of['A' + c] = static_cast<unsigned char>(10 + c);
    }
};

constexpr HexValues kHexValues;

inline bool isHexWordChar(char c) {
    return kHexValues.of[static_cast<unsigned char>(c)] < 16;
}

// The value of a character of a hex word.
inline int hexValue(char c) {
    return kHexValues.of[static_cast<unsigned char>(c)];
}

#if defined(__SSE2__)
// A bit for each of the sixteen characters at `at` that is a hex word's.
inline unsigned hexCharsAt(const char* data, size_t at) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i d = _mm_sub_epi8(raw, _mm_set1_epi8('0'));
    const __m128i l = _mm_sub_epi8(_mm_or_si128(raw, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i hex = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d),
                                     _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l));
    return static_cast<unsigned>(_mm_movemask_epi8(hex));
}
#endif

// The end of the hex word at `at` (digits and letters A to F).
inline size_t hexWordEnd(const char* data, size_t at, size_t length) {
#if defined(__SSE2__)
    // Sixteen characters a step: a long word is walked whole by several passes.
    for (; at + 16 <= length; at += 16) {
        const unsigned m = hexCharsAt(data, at);
        if (m != 0xFFFF)
            return at + static_cast<size_t>(__builtin_ctz(~m));
    }
#endif
    while (at < length && isHexWordChar(data[at]))
        ++at;
    return at;
}

// The n bytes that the hex characters hex[0, 2n) stand for, into out; the
// count of them that are ASCII digits.
inline size_t bytesOfHex(const char* hex, size_t n, char* out) {
    size_t j = 0, digits = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step: a character's value by its class, two joined.
    auto nibbles = [](__m128i raw) {
        const __m128i letter = _mm_cmpgt_epi8(raw, _mm_set1_epi8('9'));
        const __m128i d = _mm_sub_epi8(raw, _mm_set1_epi8('0'));
        const __m128i l = _mm_sub_epi8(_mm_or_si128(raw, _mm_set1_epi8(0x20)), _mm_set1_epi8('a' - 10));
        const __m128i v = _mm_or_si128(_mm_and_si128(letter, l), _mm_andnot_si128(letter, d));
        return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), 4), _mm_srli_epi16(v, 8));
    };
    for (; j + 16 <= n; j += 16) {
        const __m128i b = _mm_packus_epi16(nibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hex + 2 * j))),
                                           nibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hex + 2 * j + 16))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), b);
        const __m128i d = _mm_sub_epi8(b, _mm_set1_epi8('0'));
        const __m128i ones = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d), _mm_set1_epi8(1));
        const __m128i sums = _mm_sad_epu8(ones, _mm_setzero_si128());
        digits += static_cast<size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    }
#endif
    for (; j < n; ++j) {
        const int b = hexValue(hex[2 * j]) * 16 + hexValue(hex[2 * j + 1]);
        out[j] = static_cast<char>(b);
        digits += static_cast<unsigned>(b - '0') <= 9 ? 1 : 0;
    }
    return digits;
}

// Byte cells from `at` on: two hex characters each, apart by one blank
// ("7C 1E 4A 90"); their end (that of the last cell), and their count; no
// more than `most` of them are read.
inline size_t hexCellsEnd(const char* data, size_t at, size_t length, size_t& count, size_t most = SIZE_MAX) {
    count = 0;
    size_t end = at;
    size_t p = at;
#if defined(__SSE2__)
    // Five cells a step while a block holds nothing else ("7C 1E 4A 90 D3 ").
    for (; count + 5 <= most && p + 16 <= length; p += 15) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
        const unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_set1_epi8(' '))));
        if ((hexCharsAt(data, p) & 0x7FFF) != 0x36DB || (blanks & 0x7FFF) != 0x4924)
            break;
        count += 5;
        end = p + 14;
    }
#endif
    for (; count < most && p + 2 <= length && isHexWordChar(data[p]) && isHexWordChar(data[p + 1]) &&
           (p + 2 == length || !isHexWordChar(data[p + 2]));) {
        ++count;
        end = p + 2;
        if (p + 3 >= length || data[p + 2] != ' ')
            break;
        p += 3;
    }
    return end;
}

inline int twoDigits(const char* d) {
    return (d[0] - '0') * 10 + (d[1] - '0');
}

inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

inline bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}

inline bool isHexChar(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The digits from i on become '*'; the end of the run.
inline size_t starDigits(char* data, size_t i, size_t length) {
    while (i < length && isDigit(data[i]))
        data[i++] = '*';
    return i;
}

// The end of the run of digits from i on: sixteen bytes a step where the
// processor has the instructions for it.
inline size_t digitRunEnd(const char* data, size_t i, size_t length) {
#if defined(__SSE2__)
    for (; i + 16 <= length; i += 16) {
        const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), _mm_set1_epi8('0'));
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(9)), v)));
        if (m != 0xFFFF)
            return i + static_cast<size_t>(__builtin_ctz(~m));
    }
#endif
    while (i < length && isDigit(data[i]))
        ++i;
    return i;
}

// How many digits stand from i on.
inline size_t digitsFrom(const char* data, size_t i, size_t length) {
    return digitRunEnd(data, i, length) - i;
}

inline bool isLetter(char c) {
    return isUpper(c) || isLower(c);
}

} // namespace basalt::base::cardmask
