#include "framework/base/LogCodePage.h"

#include <cstdint>

namespace basalt::base {

namespace {

// Code page 1251 above 0x7F: the code point of each byte (0 where the code
// page has no character).
constexpr uint16_t CP1251_HIGH[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// The code page 1251 byte of a code point above 0x7F; 0 when it has none.
// Cyrillic A..ya sit in one run at 0xC0..0xFF; the rest come from the table,
// whose empty place (0x98) matches no code point.
unsigned char cp1251Of(uint32_t cp) {
    if (cp < 0x80)
        return 0;
    if (cp >= 0x0410 && cp <= 0x044F)
        return static_cast<unsigned char>(0xC0 + (cp - 0x0410));
    for (unsigned i = 0; i < 128; ++i)
        if (CP1251_HIGH[i] == cp)
            return static_cast<unsigned char>(0x80 + i);
    return 0;
}

// Length of the well-formed UTF-8 sequence that starts at text[0] (at most
// left bytes) and its code point; 0 for an ill-formed one: a lone or missing
// continuation byte, a cut sequence, an overlong form, a surrogate or a code
// point above U+10FFFF. The second byte's range rules out the last three.
size_t utf8Decode(const unsigned char* text, size_t left, uint32_t& cp) {
    const unsigned char c = text[0];
    size_t n = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0;  // below: overlong
        else if (c == 0xED)
            hi = 0x9F;  // above: surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;  // below: overlong
        else if (c == 0xF4)
            hi = 0x8F;  // above: past U+10FFFF
    } else {
        return 0;
    }
    if (n > left || text[1] < lo || text[1] > hi)
        return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (text[i] & 0x3F);
    }
    return n;
}

}  // namespace

std::string utf8ToCp1251(const char* text, size_t length) {
    if (text == nullptr)
        return std::string();
    // Never longer than the input: one byte for each character or bad byte.
    std::string out(length, '\0');
    char* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            ++i;
            continue;
        }
        uint32_t cp = 0;
        const size_t n = utf8Decode(p + i, length - i, cp);
        if (n == 0) {
            *o++ = '?';
            ++i;
            continue;
        }
        const unsigned char b = cp1251Of(cp);
        *o++ = b != 0 ? static_cast<char>(b) : '?';
        i += n;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

void keepCp1251InPlace(char* text, size_t length) {
    if (text == nullptr)
        return;
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) == 0x98)
            text[i] = '?';
    }
}

}  // namespace basalt::base
