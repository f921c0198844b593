// Texts and bytes with the test card's data in the forms outside bytes bring
// it (pin pads' texts, tags of a chip card's data as text and as binary
// bytes, an ISO 8583 field, names of every kind), for the tests that pass
// them through every dump of the logs, and the reading of a dump's two
// columns back for the log scanner.
#pragma once

#include <string>
#include <vector>

#include "testing/support/TestCard.h"

namespace carddumptexts {

inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

inline std::vector<std::string> dumpTexts() {
    const std::string pinBlock = pvtest::kTestPinBlock;
    const std::string track2 = pvtest::kTestTrack2;
    std::vector<std::string> texts = pvtest::cardFormTexts();
    const std::vector<std::string> more = {
        "CARD " + std::string(pvtest::kTestPan) + " TRACK " + track2,
        "tags 57134000001234567899D29122010000073190468F",
        // Binary: the tags' values in BCD and the PIN data.
        bytes({0x02, 0x5A, 0x08, 0x40, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x99, 0x03}),
        bytes({0x57, 0x13, 0x40, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x99, 0xD2, 0x91, 0x22, 0x01, 0x00, 0x00, 0x07,
               0x31, 0x90, 0x46, 0x8F}),
        bytes({0x00, 0x9F, 0x6B, 0x13, 0x40, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x99, 0xD2, 0x91, 0x22, 0x01, 0x00,
               0x00, 0x07, 0x31, 0x90, 0x46, 0x8F}),
        bytes({0x99, 0x08, 0x5A, 0x3C, 0x9E, 0x71, 0xB2, 0xD4, 0xF0, 0x86}),
    };
    texts.insert(texts.end(), more.begin(), more.end());
    return texts;
}

inline bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

inline int hexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The bytes of the byte cells at the start of a dump row's hex column
// ("34,30,", "0x34,0x30,", "34 30 ** "), a hidden cell as '*'; `at` is
// where the cells start, and moves past them.
inline std::string cellBytes(const std::string& line, size_t& at) {
    std::string out;
    for (;;) {
        size_t p = at;
        if (line.compare(p, 2, "0x") == 0)
            p += 2;
        if (p + 3 > line.size())
            break;
        const char a = line[p], b = line[p + 1], sep = line[p + 2];
        if (sep != ',' && sep != ' ')
            break;
        if (a == '*' && b == '*')
            out += '*';
        else if (isHexDigit(a) && isHexDigit(b))
            out += static_cast<char>(hexValue(a) * 16 + hexValue(b));
        else
            break;
        at = p + 3;
    }
    return out;
}

// The bytes of one hex word ("34303030"), the rest of the line after it.
inline std::string hexWordBytes(const std::string& word) {
    std::string out;
    for (size_t p = 0; p + 1 < word.size() && isHexDigit(word[p]) && isHexDigit(word[p + 1]); p += 2)
        out += static_cast<char>(hexValue(word[p]) * 16 + hexValue(word[p + 1]));
    return out;
}

} // namespace carddumptexts
