// UTF-8 texts of the nlk messages in code page 1251: only well-formed UTF-8
// is decoded, each byte of an ill-formed sequence becomes "?", and so does a
// character that code page 1251 has no byte for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "prot/impl/pinpad/nlkbase/MsgNlkObj.h"
#include "testing/support/CaptureLogger.h"

namespace nlktest {
namespace {

using prot::impl::pinpad::nlkbase::nlkUtf8ToCp1251;

std::string toCp1251(const std::string& utf8) {
    return nlkUtf8ToCp1251(nullptr, utf8.data(), utf8.size());
}

TEST(NlkCp1251, IllFormedAndUnmappedSequencesBecomeQuestionMarks) {
    const struct {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"overlong three-byte NUL", "\xE0\x80\x80", "???"},
        {"overlong two-byte slash", "\xC0\xAF", "??"},
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF", "????"},
        {"surrogate U+D800", "\xED\xA0\x80", "???"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"lone continuation byte", "a\x80z", "a?z"},
        {"lead byte without its continuation", "\xD0" "A", "?A"},
        {"sequence cut at the end", "ok\xE2\x84", "ok??"},
        {"Privet", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"Yo, yo, numero sign", "\xD0\x81\xD1\x91\xE2\x84\x96", "\xA8\xB8\xB9"},
        {"euro sign", "\xE2\x82\xAC", "\x88"},
        {"no-break space", "\xC2\xA0", "\xA0"},
        {"U+0098, no character of the code page", "\xC2\x98", "?"},
        {"rupee sign, no byte in the code page", "\xE2\x82\xB9", "?"},
        {"U+10FFFF, no byte in the code page", "\xF4\x8F\xBF\xBF", "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pvtest::hexOf(c.out), pvtest::hexOf(toCp1251(c.in))) << c.what;
}

// The code point in a UTF-8 form of len bytes (overlong when len is more
// than it needs).
std::string encode(uint32_t cp, int len) {
    if (len == 1)
        return std::string(1, static_cast<char>(cp));
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    std::string out(static_cast<size_t>(len), '\0');
    for (int i = len - 1; i > 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    out[0] = static_cast<char>(lead[len] | cp);
    return out;
}

// Every Unicode scalar value gives one byte: itself below 0x80, else its
// code page 1251 byte or "?". Its overlong forms give a "?" for each byte.
// The empty place 0x98 never comes out.
TEST(NlkCp1251, EveryCodePointGivesOneByteAndNeverTheEmptyPlace) {
    int mapped = 0;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const int len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        const std::string out = toCp1251(encode(cp, len));
        ASSERT_EQ(1u, out.size()) << std::hex << cp;
        const unsigned char b = static_cast<unsigned char>(out[0]);
        if (cp < 0x80) {
            ASSERT_EQ(cp, b);
        } else {
            ASSERT_NE(0x98, b) << std::hex << cp;
            if (b != '?')
                ++mapped;
        }
        for (int longer = len + 1; longer <= 4; ++longer)
            ASSERT_EQ(std::string(static_cast<size_t>(longer), '?'), toCp1251(encode(cp, longer)))
                << std::hex << cp << " in " << longer << " bytes";
    }
    // Every byte from 0x80 up but the empty place.
    EXPECT_EQ(127, mapped);
}

} // namespace
} // namespace nlktest
