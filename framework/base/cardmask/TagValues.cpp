// Card data under its EMV tag, as byte cells or as one hex word of tag,
// length and value.
#include "framework/base/cardmask/MaskRules.h"
#include "framework/base/cardmask/TlvChain.h"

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

// The card data an EMV tag holds: the card number (5A), track 2 (57, and
// its equivalent 9F6B), track 1 (56), the PIN data (99).
enum class TagData { None, Pan, Track2, Track1, PinData, Discretionary };

TagData tagDataOfTag(unsigned tag) {
    switch (tag) {
        case 0x5A:
            return TagData::Pan;
        case 0x57: case 0x9F6B:
            return TagData::Track2;
        case 0x56:
            return TagData::Track1;
        case 0x99:
            return TagData::PinData;
        case 0x9F1F: case 0x9F20:
            return TagData::Discretionary;
        default:
            return TagData::None;
    }
}

// The card data of the tag that starts with the bytes b0, b1, and the tag's
// length in bytes.
TagData tagDataOf(int b0, int b1, size_t& tagBytes) {
    tagBytes = b0 == 0x9F && (b1 == 0x6B || b1 == 0x1F || b1 == 0x20) ? 2 : 1;
    return tagDataOfTag(tagBytes == 2 ? static_cast<unsigned>(b0 << 8 | b1) : static_cast<unsigned>(b0));
}

// Half-bytes of a tag's value to hide, [from, to).
struct NibbleCut {
    size_t from, to;
};

// The half-bytes to hide of the value under a card-data tag, by the tag's
// rules, when the value has the shape of that data: its declared length
// (bytes), the half-bytes there are of it (`nibbles`) and each one's value
// (`nibble`, 0 to 15). A card number (BCD, 12 to 19 digits and a pad "F")
// keeps its first six and last four digits; track 2 (the number, "D", 4
// digits or more, a pad "F") that too, and the digits after its "D" are
// hidden; track 1 ("B" and a digit, in ASCII) and the PIN data are hidden
// whole. The count of cuts; 0 when the value has no such shape.
template <class Nibble>
size_t tagCuts(TagData kind, size_t declared, size_t nibbles, Nibble nibble, NibbleCut* cuts) {
    switch (kind) {
        case TagData::Pan:
        case TagData::Track2: {
            const bool pan = kind == TagData::Pan;
            if (declared < (pan ? 6 : 8) || declared > (pan ? 10 : 19))
                return 0;
            size_t digits = 0;
            while (digits < nibbles && nibble(digits) < 10)
                ++digits;
            if (nibbles < 2 * declared && nibbles > 6) {
                // A value that the bytes cut off (a dump of a piece): a
                // number so far, for a track its "D" and digits after it,
                // hidden from its seventh digit on.
                size_t rest = digits;
                if (!pan && rest < nibbles && rest >= 12 && nibble(rest) == 0xD)
                    for (++rest; rest < nibbles && nibble(rest) < 10;)
                        ++rest;
                if (rest == nibbles && digits <= 19) {
                    cuts[0] = {6, nibbles};
                    return 1;
                }
            }
            if (digits < 12 || digits > 19)
                return 0;
            size_t rest = digits, dataFrom = 0;
            if (!pan) {
                if (rest >= nibbles || nibble(rest) != 0xD)
                    return 0;
                dataFrom = ++rest;
                while (rest < nibbles && nibble(rest) < 10)
                    ++rest;
                if (rest - dataFrom < 4)
                    return 0;
            }
            const size_t dataEnd = rest;
            while (rest < nibbles && nibble(rest) == 0xF)
                ++rest;
            if (rest < nibbles)
                return 0;
            cuts[0] = {6, digits - 4};
            if (pan)
                return 1;
            cuts[1] = {dataFrom, dataEnd};
            return 2;
        }
        case TagData::Track1: {
            if (declared < 13 || declared > 79 || nibbles < 4)
                return 0;
            const int first = nibble(0) * 16 + nibble(1), second = nibble(2) * 16 + nibble(3);
            const bool opens = (first == 'B' && second >= '0' && second <= '9') || (first == '%' && second == 'B');
            if (!opens)
                return 0;
            cuts[0] = {0, nibbles};
            return 1;
        }
        case TagData::PinData:
            if (declared < 4 || declared > 16 || nibbles < 2)
                return 0;
            cuts[0] = {0, nibbles};
            return 1;
        case TagData::Discretionary: {
            // The discretionary data of a track: digits (BCD, or the ASCII of
            // digits), a pad "F" after them.
            if (declared < 2 || declared > 64 || nibbles < 4)
                return 0;
            size_t k = 0;
            while (k < nibbles && nibble(k) < 10)
                ++k;
            while (k < nibbles && nibble(k) == 0xF)
                ++k;
            if (k < nibbles)
                return 0;
            cuts[0] = {0, nibbles};
            return 1;
        }
        default:
            return 0;
    }
}

int hexNibble(char c) {
    return isHexWordChar(c) ? hexValue(c) : 16;
}

} // namespace

// Card data in an encoding of its text: the hex of its bytes ("Track2=3B3430
// ..."), Base64 ("Track2=OzQwMDAw...", "CardNumber=NDAw...=="), URL escapes
// ("track2=4000001234567899%3D2912..."). The text they stand for is masked as
// any text; each character that stands for a byte the mask changed is
// starred. Encodings are read two deep (a hex of a Base64 text).
thread_local int tEncodedDepth = 0;

// Set while the joined hex of byte cells is masked whose bytes were masked
// as a text already: its hex word is not read as a text again.
thread_local bool tBytesMasked = false;

namespace {

// A BER-TLV item at byte p of n bytes (byteAt gives each byte): its tag,
// the size of its tag and length, and its declared length.
struct TagItem {
    unsigned tag = 0;
    size_t header = 0, declared = 0;
};

template <class Byte>
bool readItem(Byte byteAt, size_t p, size_t n, TagItem& item) {
    if (p + 2 > n)
        return false;
    size_t q = p;
    unsigned tag = static_cast<unsigned>(byteAt(q++));
    if ((tag & 0x1F) == 0x1F) {
        // Subsequent bytes while bit 8 is set; EMV tags have two bytes at most.
        if (q >= n)
            return false;
        const unsigned b = static_cast<unsigned>(byteAt(q++));
        if ((b & 0x80) != 0 || b == 0)
            return false;
        tag = tag << 8 | b;
    }
    if (q >= n)
        return false;
    size_t declared = static_cast<size_t>(byteAt(q++));
    if (declared == 0x81) {
        if (q >= n)
            return false;
        declared = static_cast<size_t>(byteAt(q++));
    } else if (declared > 0x7F) {
        return false;
    }
    item = {tag, q - p, declared};
    return true;
}

// Whether the tag is one of the EMV data elements or templates, as the
// items of a chip card's data are.
constexpr bool isEmvTag(unsigned tag) {
    if (tag > 0xFF) {
        const unsigned first = tag >> 8;
        return first == 0x5F || first == 0x9F || first == 0xBF || first == 0xDF || first == 0xFF;
    }
    switch (tag) {
        case 0x42: case 0x4F: case 0x50: case 0x56: case 0x57: case 0x5A: case 0x61: case 0x6F: case 0x70:
        case 0x71: case 0x72: case 0x73: case 0x77: case 0x82: case 0x84: case 0x86: case 0x87: case 0x88:
        case 0x89: case 0x8A: case 0x8C: case 0x8D: case 0x8E: case 0x8F: case 0x90: case 0x91: case 0x92:
        case 0x93: case 0x94: case 0x95: case 0x97: case 0x98: case 0x99: case 0x9A: case 0x9B: case 0x9C:
        case 0x9D: case 0xA5: case 0xE1:
            return true;
        default:
            return false;
    }
}

// A byte that ends or opens a field of a frame or a text (a control byte
// of a frame, a sign, a tag's bracket, a blank): an item of chip data may
// stand after it and before the next one.
bool isFieldEdge(int b) {
    switch (b) {
        case 0x00: case 0x02: case 0x03: case 0x1C: case 0x1D: case 0x1E: case 0x1F: case '>': case '<': case '=':
        case ':': case '|': case ';': case ',': case ' ': case '\t': case '\r': case '\n': case '"':
            return true;
        default:
            return false;
    }
}

bool isTemplate(unsigned tag) {
    return ((tag > 0xFF ? tag >> 8 : tag) & 0x20) != 0;
}

// The first bytes of the tags of card data (5A, 57, 56, 99, 9F..).
struct OpensCardTag {
    bool of[256];
    constexpr OpensCardTag() : of() {
        for (int b : {0x5A, 0x57, 0x56, 0x99, 0x9F})
            of[b] = true;
    }
};

constexpr OpensCardTag kOpensCardTag;

// The first of bytes[p, n) that opens the tag of card data, or n.
size_t nextCardTagByte(const unsigned char* bytes, size_t p, size_t n) {
#if defined(__SSE2__)
    // Sixteen bytes a step: few bytes of a long dump open such a tag.
    for (; p + 16 <= n; p += 16) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(raw, _mm_set1_epi8(0x5A)), _mm_cmpeq_epi8(raw, _mm_set1_epi8(0x57))),
            _mm_or_si128(_mm_cmpeq_epi8(raw, _mm_set1_epi8(0x56)),
                         _mm_or_si128(_mm_cmpeq_epi8(raw, _mm_set1_epi8(static_cast<char>(0x99))),
                                      _mm_cmpeq_epi8(raw, _mm_set1_epi8(static_cast<char>(0x9F))))));
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (m != 0)
            return p + static_cast<size_t>(__builtin_ctz(m));
    }
#endif
    while (p < n && !kOpensCardTag.of[bytes[p]])
        ++p;
    return p;
}

// Whether the two hex characters are the first byte of a card-data tag.
bool opensTagInHex(char c, char next) {
    next = static_cast<char>(next | 0x20);
    return c == '5' ? next == 'a' || next == '7' || next == '6' : c == '9' && (next == '9' || next == 'f');
}

#if defined(__SSE2__)
// A bit for each of the sixteen places at `p` of a hex word where two
// characters are the first byte of a card-data tag (the word goes on a
// character after them).
unsigned tagOpeningsAt(const char* data, size_t p) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
    const __m128i next =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + 1)), _mm_set1_epi8(0x20));
    const __m128i afterFive = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('a')),
                                                        _mm_cmpeq_epi8(next, _mm_set1_epi8('7'))),
                                           _mm_cmpeq_epi8(next, _mm_set1_epi8('6')));
    const __m128i afterNine =
        _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('9')), _mm_cmpeq_epi8(next, _mm_set1_epi8('f')));
    const __m128i hits = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(raw, _mm_set1_epi8('5')), afterFive),
                                      _mm_and_si128(_mm_cmpeq_epi8(raw, _mm_set1_epi8('9')), afterNine));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// The first byte j >= p of the n bytes written as the hex word `hex` that
// opens the tag of card data, or n.
size_t nextCardTagInHex(const char* hex, size_t p, size_t n) {
#if defined(__SSE2__)
    // Eight bytes a step: only the places where a byte's hex starts count.
    for (; 2 * p + 17 <= 2 * n; p += 8) {
        const unsigned m = tagOpeningsAt(hex, 2 * p) & 0x5555;
        if (m != 0)
            return p + static_cast<size_t>(__builtin_ctz(m)) / 2;
    }
#endif
    while (p < n && !opensTagInHex(hex[2 * p], hex[2 * p + 1]))
        ++p;
    return p;
}

// The values under the EMV tags of card data in n bytes (byteAt gives each
// byte, nibbleAt each half-byte, 16 for one that is no hex), hidden by the
// tag's rules (tagCuts): hide(first byte of the value, cut, kind) for each
// cut. A tag is read only where a TLV item can stand: at the start, after
// a template's tag and length or a whole item that stands so, or before
// items of EMV tags that reach the end (or a value the bytes cut off); a
// card number or track 2 of the card number's shape (its digits pass the
// Luhn check) is one wherever it stands, as a frame's header may come
// before it. Any other byte of the value of a tag (0x99 in an amount) is
// no tag. `bytes`, or `hex` (their hex word), when given, holds what byteAt gives.
template <class Byte, class Nibble, class Hide>
void hideTagValues(size_t n, Byte byteAt, Nibble nibbleAt, Hide hide, bool cutOff = true,
                   const unsigned char* bytes = nullptr, const char* hex = nullptr) {
    if (n < 3)
        return;
    // Where the chain of items from the start stands.
    unsigned char reachRoom[257];
    std::vector<unsigned char> reachBig;
    unsigned char* reach = reachRoom;
    if (n + 1 > sizeof reachRoom) {
        reachBig.resize(n + 1);
        reach = reachBig.data();
    }
    std::memset(reach, 0, n + 1);
    reach[0] = 1;
    TagItem item;
    for (size_t p = 0; p < n; ++p) {
        // Places the chain does not reach are passed over eight at a time.
        for (uint64_t none = 0; p + 8 <= n && std::memcmp(reach + p, &none, 8) == 0;)
            p += 8;
        if (reach[p] == 0 || !readItem(byteAt, p, n, item) || !isEmvTag(item.tag))
            continue;
        if (isTemplate(item.tag))
            reach[p + item.header] = 1;
        if (p + item.header + item.declared <= n)
            reach[p + item.header + item.declared] = 1;
    }
    // Items of EMV tags from `at`, one at least, that end with the bytes.
    auto chainToEnd = [&](size_t at) {
        if (at >= n)
            return false;
        for (int links = 0; at < n && links < 64; ++links) {
            TagItem next;
            if (!readItem(byteAt, at, n, next) || !isEmvTag(next.tag))
                return false;
            at += next.header + next.declared;
        }
        return at >= n;
    };
    for (size_t p = 0; p + 2 < n; ++p) {
        if (bytes != nullptr || hex != nullptr) {
            p = bytes != nullptr ? nextCardTagByte(bytes, p, n) : nextCardTagInHex(hex, p, n);
            if (p + 2 >= n)
                break;
        }
        const unsigned first = static_cast<unsigned>(byteAt(p));
        if (first > 0xFF || !kOpensCardTag.of[first])
            continue;
        if (!readItem(byteAt, p, n, item))
            continue;
        const TagData kind = tagDataOfTag(item.tag);
        if (kind == TagData::None)
            continue;
        const size_t value = p + item.header;
        if (value >= n)
            continue;
        const size_t have = n - value < item.declared ? n - value : item.declared;
        if (have < item.declared && !cutOff)
            continue;  // the bytes are whole: a value they cut off is none
        if (kind == TagData::PinData && (have < item.declared || item.declared != 8))
            continue;  // a PIN block has eight bytes
        NibbleCut found[2];
        const size_t cuts = tagCuts(kind, item.declared, 2 * have, [&](size_t k) { return nibbleAt(value, k); }, found);
        if (cuts == 0)
            continue;
        const size_t after = value + item.declared;
        TagItem next;
        bool stands = reach[p] != 0 || chainToEnd(after) ||
                      ((p == 0 || isFieldEdge(byteAt(p - 1))) &&
                       (have < item.declared || after >= n || isFieldEdge(byteAt(after)) ||
                        (readItem(byteAt, after, n, next) && isEmvTag(next.tag))));
        if (!stands && (kind == TagData::Pan || kind == TagData::Track2) && have == item.declared &&
            found[0].to > found[0].from && found[0].to + 4 <= 2 * have) {
            // The card number's digits (the cut keeps four after them).
            char digits[19];
            const size_t count = found[0].to + 4;
            for (size_t k = 0; k < count && k < 19; ++k)
                digits[k] = static_cast<char>('0' + nibbleAt(value, k));
            stands = count <= 19 && passesLuhn(digits, count);
        }
        if (!stands)
            continue;
        for (size_t c = 0; c < cuts; ++c)
            if (found[c].to > found[c].from)
                hide(value, found[c], kind);
        p = value + have - 1;
    }
}

} // namespace

// The values under card-data tags of the hex word [from, to) (items of chip
// data written as one word: "99087C1E...", "5A08..."), starred.
void hideTagsInHexWord(char* data, size_t from, size_t to) {
    std::vector<std::pair<size_t, size_t>> hidden;  // characters [from, to)
    hideTagValues(
        (to - from) / 2, [&](size_t j) { return hexValue(data[from + 2 * j]) * 16 + hexValue(data[from + 2 * j + 1]); },
        [&](size_t value, size_t k) { return hexNibble(data[from + 2 * value + k]); },
        [&](size_t value, const NibbleCut& cut, TagData) {
            hidden.push_back({from + 2 * value + cut.from, from + 2 * value + cut.to});
        },
        false, nullptr, data + from);
    for (const auto& [a, b] : hidden)
        for (size_t p = a; p < b; ++p)
            data[p] = '*';
}

// The bytes of a dump that hold a digit of card data under its tag, [from,
// to] each.
void tagBytesToHide(const unsigned char* data, size_t length, std::vector<std::pair<size_t, size_t>>& hidden) {
    hideTagValues(
        length, [&](size_t j) { return data[j]; },
        [&](size_t value, size_t k) { return k % 2 == 0 ? data[value + k / 2] >> 4 : data[value + k / 2] & 15; },
        [&](size_t value, const NibbleCut& cut, TagData) {
            // A byte that holds a hidden half-byte is hidden.
            hidden.push_back({value + cut.from / 2, value + (cut.to - 1) / 2});
        },
        true, data);
}

// Card data dumped as byte cells under its EMV tag, in the run of cells
// that the blank at `sep` stands in ("5A 08 40 00 00 12 34 56 78 99", "57 13
// 40 00 00 12 34 56 78 99 D2 91 22 01 ...", "9F 6B 13 ...", "56 ...", "99
// 08 ...", the tag as one word before its cells: "9F6B 13 ...", "9F02 06 00
// 00 00 01 00 00 99 08 ..."), hidden by the tag's rules (hideTagValues): the
// number's middle digits, the digits after a track's "D" (its pad "F"
// stays), a track 1 and the PIN data whole. Decided on the clear text; the
// cuts go to `cuts`; the end of the run, or 0 when the blank stands in no
// run of cells.
size_t findTagCells(const char* data, size_t length, size_t sep, std::vector<GroupedCut>& cuts) {
    if (data[sep] != ' ' || sep < 2 || hexWordEnd(data, sep - 2, length) != sep)
        return 0;
    // The first token may be a word of four (a tag of two bytes, or a cell
    // glued to what stands before it: "0457 13 ...", a status after its level).
    size_t start = sep - 2;
    if (sep > 2 && isHexWordChar(data[sep - 3])) {
        if (sep < 4 || hexWordEnd(data, sep - 4, length) != sep || (sep > 4 && isHexWordChar(data[sep - 5])))
            return 0;
        start = sep - 4;
    } else {
        while (start >= 3 && data[start - 1] == ' ' && hexWordEnd(data, start - 3, length) == start - 1 &&
               (start == 3 || !isHexWordChar(data[start - 4])))
            start -= 3;
        if (start >= 5 && data[start - 1] == ' ' && hexWordEnd(data, start - 5, length) == start - 1 &&
            (start == 5 || !isHexWordChar(data[start - 6])))
            start -= 5;
    }
    // The bytes of the run, each at the place of its first hex character.
    size_t p = start;
    const bool word = hexWordEnd(data, p, length) == p + 4;
    if (word) {
        p += 4;
        if (p + 1 < length && data[p] == ' ')
            ++p;
    }
    size_t count = 0;
    size_t end = hexCellsEnd(data, p, length, count);
    if (count == 0)
        end = word ? start + 4 : start;
    const size_t n = count + (word ? 2 : 0);
    // Fewer than three bytes hold no tag, length and value, and too few to be masked as a text.
    if (n < 3)
        return end;
    // Where the hex of each byte stands: a leading word's two, then a cell's each.
    const size_t lead = word ? 2 : 0;
    auto at = [&](size_t j) { return j < lead ? start + 2 * j : p + 3 * (j - lead); };
    // The cells' hex characters joined, then the bytes they stand for, read
    // once: the tag reader looks at each several times.
    std::string joined(2 * n, '\0'), bytes(n, '\0');
    for (size_t j = 0; j < n; ++j)
        std::memcpy(&joined[2 * j], data + at(j), 2);
    const size_t digits = bytesOfHex(joined.data(), n, bytes.data());
    auto byteAt = [&](size_t j) { return static_cast<int>(static_cast<unsigned char>(bytes[j])); };
    auto nibbleAt = [&](size_t value, size_t k) {
        return k % 2 == 0 ? byteAt(value + k / 2) >> 4 : byteAt(value + k / 2) & 15;
    };
    hideTagValues(n, byteAt, nibbleAt, [&](size_t value, const NibbleCut& cut, TagData kind) {
        const bool whole = kind == TagData::Track1 || kind == TagData::PinData || kind == TagData::Discretionary;
        cuts.push_back({at(value + cut.from / 2) + cut.from % 2, at(value + (cut.to - 1) / 2) + (cut.to - 1) % 2, whole});
    }, true, reinterpret_cast<const unsigned char*>(bytes.data()));
    // The cells as the hex of a text ("34 30 30 ..."), and their hex
    // characters joined, BCD digits of a number or track ("40 00 00 12
    // ..."): each masked as a text, the cells of what the mask changed
    // hidden.
    if (n >= kCardDigits / 2) {
        if (digits >= kCardDigits)
            maskDecoded(bytes, [&](size_t j) { cuts.push_back({at(j), at(j) + 1, true}); });
        // Cells of the digits of a text are no BCD digits.
        if (2 * digits < n) {
            const bool before = tBytesMasked;
            tBytesMasked = digits >= kCardDigits;
            maskDecoded(joined, [&](size_t k) { cuts.push_back({at(k / 2) + k % 2, at(k / 2) + k % 2, true}); });
            tBytesMasked = before;
        }
    }
    return end;
}

namespace {

bool listedTag(unsigned tag) {
    if (tag <= 0xFF)
        return isEmvTag(tag);
    return tag <= 0xFFFF && ((tag >> 8) == 0x5F || (tag >> 8) == 0x9F);
}

constexpr bool opensChipData(unsigned tag) {
    const unsigned first = tag > 0xFFFF ? tag >> 16 : tag > 0xFF ? tag >> 8 : tag;
    return tag > 0xFF ? (first == 0x5F || first == 0x9F || first == 0xBF || first == 0xDF || first == 0xFF)
                      : isEmvTag(tag);
}

// Whether a chain whose first byte is b opens chip data (its first tag's
// first byte tells), for each b.
struct ChainOpenings {
    bool of[256];
    constexpr ChainOpenings() : of() {
        for (unsigned b = 0; b < 256; ++b)
            of[b] = opensChipData((b & 0x1F) == 0x1F ? b << 8 : b);
    }
};
constexpr ChainOpenings kChainOpenings;

// The bytes a chain may stand after in a word: a frame's header, a length
// prefix, a template's tag and length ("00 0C 5A 08 ...", "70 0C 5A 08 ...").
constexpr size_t kChainLead = 4;

void readTlvWord(char* data, size_t from, size_t to, TlvWordSeen& seen) {
    seen.shortWord = to - from < 16;
    seen.to = to;
    seen.cursor = 0;
    seen.chain = false;
    for (size_t lead = 0; lead <= kChainLead && !seen.chain && from + 2 * lead < to; ++lead) {
        seen.from = from + 2 * lead;
        // The first tag's first byte tells whether it opens chip data: a
        // chain that could not is not read.
        if (seen.from + 2 > to)
            break;
        const unsigned first = static_cast<unsigned>(hexValue(data[seen.from]) * 16 + hexValue(data[seen.from + 1]));
        seen.chain = kChainOpenings.of[first] && cardmask::readTlvChain(data + seen.from, to - seen.from, seen.items);
    }
    if (!seen.chain)
        return;
    from = seen.from;
    for (const cardmask::TlvItem& item : seen.items) {
        if (item.constructed || listedTag(item.tag))
            continue;
        const char* v = data + from + item.value;
        const size_t n = item.end - item.value;
        size_t digits = 0;
        while (digits < n && isDigit(v[digits]))
            ++digits;
        size_t rest = digits, dataFrom = 0, dataEnd = 0;
        if (rest < n && (v[rest] | 0x20) == 'd') {
            dataFrom = ++rest;
            while (rest < n && isDigit(v[rest]))
                ++rest;
            dataEnd = rest;
        }
        while (rest < n && (v[rest] | 0x20) == 'f')
            ++rest;
        const bool track = dataEnd >= dataFrom + 4 && dataFrom > 0;
        if (rest < n || digits > 19 || digits < (track ? 12u : 13u) || !passesLuhn(v, digits))
            continue;
        char* w = data + from + item.value;
        for (size_t k = 6; k + 4 < digits; ++k)
            w[k] = '*';
        if (track)
            for (size_t k = dataFrom; k < dataEnd; ++k)
                w[k] = '*';
    }
}

} // namespace

// Whether the digits at data[i, end) start in a chip-data word where no card
// number starts: in the tag or length of an item of another tag than card
// data's (the BCD of such a value was read when the word was). The word is
// read the first time a run in it is met.
bool inOtherTlvItem(char* data, size_t i, size_t end, size_t length, TlvWordSeen& seen) {
    if (!((i > 0 && isHexLetter(data[i - 1])) || (end < length && isHexLetter(data[end]))))
        return false;
    if (i >= seen.to) {
        size_t from = i;
        while (from > 0 && isHexWordChar(data[from - 1]))
            --from;
        readTlvWord(data, from, hexWordEnd(data, end, length), seen);
    }
    if (!seen.chain || i < seen.from)
        return false;
    // A track 2 after the digits is read as one.
    if (end + 1 < length && ((data[end] | 0x20) == 'd' || data[end] == '=') && isDigit(data[end + 1]))
        return false;
    const size_t at = i - seen.from;
    while (seen.cursor + 1 < seen.items.size() && seen.items[seen.cursor + 1].at <= at)
        ++seen.cursor;
    const cardmask::TlvItem& item = seen.items[seen.cursor];
    return !item.constructed && tagDataOfTag(item.tag) == TagData::None && at < item.value;
}

namespace {

// The first place at or after p in the hex word that ends at `to` where the
// first byte of a card-data tag stands ("5A", "57", "56", "99", "9F"), with
// room for a tag and length; `to` when there is none.
size_t nextTagOpening(const char* data, size_t p, size_t to) {
#if defined(__SSE2__)
    // Sixteen places a step: most of a long word holds no such byte.
    for (; p + 17 <= to; p += 16) {
        const unsigned m = tagOpeningsAt(data, p);
        if (m != 0)
            return p + static_cast<size_t>(__builtin_ctz(m)) + 4 <= to ? p + static_cast<size_t>(__builtin_ctz(m)) : to;
    }
#endif
    for (; p + 4 <= to; ++p)
        if (opensTagInHex(data[p], data[p + 1]))
            return p;
    return to;
}

} // namespace

// Card data written as the hex of its EMV tag, length and value in one word
// ("5A084000001234567899", "9F6B13...D...F", "5713...", "56..."), in the hex
// word around data[i, end): hidden at once by the tag's rules (tagCuts).
// Words that end before `done` were looked at; whether anything was hidden.
bool maskTagWord(char* data, size_t i, size_t end, size_t length, size_t& done) {
    // A run inside the word looked at last was read with it (the walk back
    // stops at that word's end, so each word is walked once).
    if (i < done)
        return false;
    size_t from = i;
    while (from > 0 && isHexWordChar(data[from - 1]))
        --from;
    const size_t to = hexWordEnd(data, end, length);
    if (to <= done)
        return false;
    done = to;
    if (to - from < 16)
        return false;  // a tag, its length and twelve digits at least
    bool hidden = false;
    for (size_t p = from; p + 4 <= to; ++p) {
        p = nextTagOpening(data, p, to);
        if (p + 4 > to)
            break;
        size_t tagBytes = 1;
        const int b0 = hexValue(data[p]) * 16 + hexValue(data[p + 1]);
        const int b1 = p + 4 <= to ? hexValue(data[p + 2]) * 16 + hexValue(data[p + 3]) : 0;
        const TagData kind = tagDataOf(b0, b1, tagBytes);
        if (kind == TagData::None)
            continue;
        // The PIN data only where its item opens or ends the word.
        if (kind == TagData::PinData && !(p == from || p + 20 == to))
            continue;
        const size_t lengthAt = p + 2 * tagBytes, value = lengthAt + 2;
        if (value > to)
            continue;
        const size_t declared = static_cast<size_t>(hexValue(data[lengthAt]) * 16 + hexValue(data[lengthAt + 1]));
        if (value + 2 * declared > to || (kind == TagData::PinData && declared != 8))
            continue;
        NibbleCut found[2];
        const size_t n =
            tagCuts(kind, declared, 2 * declared, [&](size_t k) { return hexValue(data[value + k]); }, found);
        for (size_t c = 0; c < n; ++c)
            for (size_t k = found[c].from; k < found[c].to; ++k)
                data[value + k] = '*';
        if (n > 0) {
            hidden = true;
            p = value + 2 * declared - 1;
        }
    }
    return hidden;
}

} // namespace basalt::base::cardmask
