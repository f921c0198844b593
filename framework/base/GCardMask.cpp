#include "framework/base/GCardMask.h"
#include "framework/base/cardmask/CardDigits.h"
#include "framework/base/cardmask/DecodedView.h"
#include "framework/base/cardmask/GroupedNumbers.h"
#include "framework/base/cardmask/TlvChain.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace basalt::base {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A character of a hex word: a digit or a letter A to F in either case.
bool isHexLetter(char c) {
    return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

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

bool isHexWordChar(char c) {
    return kHexValues.of[static_cast<unsigned char>(c)] < 16;
}

// The value of a character of a hex word.
int hexValue(char c) {
    return kHexValues.of[static_cast<unsigned char>(c)];
}

#if defined(__SSE2__)
// A bit for each of the sixteen characters at `at` that is a hex word's.
unsigned hexCharsAt(const char* data, size_t at) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i d = _mm_sub_epi8(raw, _mm_set1_epi8('0'));
    const __m128i l = _mm_sub_epi8(_mm_or_si128(raw, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i hex = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d),
                                     _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l));
    return static_cast<unsigned>(_mm_movemask_epi8(hex));
}
#endif

// The end of the hex word at `at` (digits and letters A to F).
size_t hexWordEnd(const char* data, size_t at, size_t length) {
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
size_t bytesOfHex(const char* hex, size_t n, char* out) {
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
size_t hexCellsEnd(const char* data, size_t at, size_t length, size_t& count, size_t most = SIZE_MAX) {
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


// What the first walk over a text finds, a bit a byte (bit k of word w
// stands for the byte at 64 w + k), so that each pass after it goes straight
// to where it has work. Texts of up to 4 KB are mapped; a longer one is
// walked by each pass itself. Later passes only star characters: a digit,
// sign or Base64 character they star stays in the map, which each pass reads
// again in the text before it acts on it.
struct LineMap {
    static constexpr size_t kWords = 64;
    size_t words = 0;  // 0: not mapped
    uint64_t run4[kWords];      // a run of digits the number scan looks at
    uint64_t groupHit[kWords];  // a separator of groups between two digits
    uint64_t named[kWords];     // a sign the named-value scan looks at
    uint64_t longWord[kWords];  // the sixteenth of a run of Base64 characters
    uint64_t hexStar[kWords];   // a hex character or "*"
};

// The length of the run of set bits from bit i of words[0, n), up to 64.
size_t runFrom(const uint64_t* words, size_t n, size_t i) {
    const size_t w = i / 64;
    if (w >= n)
        return 0;
    const unsigned b = static_cast<unsigned>(i % 64);
    uint64_t x = words[w] >> b;
    if (b > 0 && w + 1 < n)
        x |= words[w + 1] << (64 - b);
    return ~x == 0 ? 64 : static_cast<size_t>(__builtin_ctzll(~x));
}

// The first set bit at or after i of words[0, n), or SIZE_MAX.
inline size_t nextBit(const uint64_t* words, size_t n, size_t i) {
    size_t w = i / 64;
    if (w >= n)
        return SIZE_MAX;
    uint64_t bits = words[w] & (~uint64_t{0} << (i % 64));
    while (bits == 0) {
        if (++w >= n)
            return SIZE_MAX;
        bits = words[w];
    }
    return w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
}

// The next place at or after i where the scan has work, or length: the
// start of a run of four ASCII digits or more (a card number, or digits that
// other card data or a hex word around may make card data), or, with `group`
// set, a separator of groups between two digits (a card number may be written in
// groups). Sixteen bytes a step where the processor has the instructions for
// it.
#if defined(__SSE2__)
// The bytes of sixteen that may separate the groups of a number (a bit a
// byte), and the blanks among them.
inline uint32_t groupSeparators(__m128i raw) {
    const __m128i a = _mm_or_si128(_mm_cmpeq_epi8(raw, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(raw, _mm_set1_epi8('-')));
    const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(raw, _mm_set1_epi8('_')), _mm_cmpeq_epi8(raw, _mm_set1_epi8('.')));
    const __m128i c = _mm_or_si128(_mm_cmpeq_epi8(raw, _mm_set1_epi8('/')), _mm_cmpeq_epi8(raw, _mm_set1_epi8('\t')));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), c)));
}
inline uint32_t blanks(__m128i raw) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_set1_epi8(' '))));
}
#endif

size_t nextCandidate(const char* data, size_t i, size_t length, bool& group) {
    group = false;
#if defined(__SSE2__)
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    size_t at = i;
    uint32_t prevDigits = i > 0 && isDigit(data[i - 1]) ? 0x8000u : 0, prevSeps = 0, prevBlanks = 0;
    for (; at + 16 <= length; at += 16) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i v = _mm_sub_epi8(raw, zero);
        const uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, nine), v)));
        const uint32_t s = groupSeparators(raw), b = blanks(raw);
        // The block before in bits 0 to 15, this one in 16 to 31: runs of
        // four that start in the last three bytes before (not in the first
        // block) or in this block with room for them; separators among the
        // last byte before and the first fifteen here, with a digit either
        // side (two blanks met at the second).
        const uint32_t wd = prevDigits | (m << 16), wb = prevBlanks | (b << 16);
        const uint32_t hits = ((wd << 1) & (prevSeps | (s << 16)) & (wd >> 1) & 0x7FFF8000u) |
                              ((wd << 2) & (wb << 1) & wb & (wd >> 1) & 0x7FFF8000u);
        const uint32_t fours = wd & (wd >> 1) & (wd >> 2) & (wd >> 3) & (at == i ? 0x1FFF0000u : 0x1FFFE000u);
        if ((fours | hits) != 0) {
            size_t k = length;
            if (fours != 0) {
                k = at - 16 + static_cast<size_t>(__builtin_ctz(fours));
                while (k > i && isDigit(data[k - 1]))
                    --k;
            }
            const size_t sep = hits != 0 ? at - 16 + static_cast<size_t>(__builtin_ctz(hits)) : length;
            if (sep < k) {
                group = true;
                return sep;
            }
            return k;
        }
        prevDigits = m;
        prevSeps = s;
        prevBlanks = b;
    }
    if (at < length && length >= 16) {
        // The rest in the last sixteen bytes of the text: runs of four that
        // no block above showed (a run that starts before these bytes is
        // followed back) and separators from the last byte of those blocks
        // on.
        const size_t last = length - 16;
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + last));
        const __m128i v = _mm_sub_epi8(raw, zero);
        const uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, nine), v)));
        const uint32_t s = groupSeparators(raw), b = blanks(raw);
        const size_t lo = i > last ? i - last : 0;
        const uint32_t from = ~((1u << lo) - 1);
        const uint32_t fours = m & (m >> 1) & (m >> 2) & (m >> 3) & from;
        const size_t sepFrom = (at > i ? at - 1 : i) - last;
        uint32_t hits = (((m << 1) & s & (m >> 1) & 0x7FFEu) | ((m << 2) & (b << 1) & b & (m >> 1) & 0x7FFCu)) &
                        ~((1u << sepFrom) - 1);
        if (sepFrom == 0 && last > 0 && cardmask::groupSeparatorAt(data, last, length) != 0)
            hits |= 1;
        if (sepFrom <= 1 && last > 1 && data[last] == ' ' && cardmask::groupSeparatorAt(data, last - 1, length) == 2)
            hits |= 2;
        size_t k = length;
        if (fours != 0) {
            k = last + static_cast<size_t>(__builtin_ctz(fours));
            while (k > i && isDigit(data[k - 1]))
                --k;
        }
        if ((m & 1) != 0 && last > i && isDigit(data[last - 1])) {
            // A run that reaches into these bytes from before them.
            size_t start = last;
            while (start > i && isDigit(data[start - 1]))
                --start;
            if (last + static_cast<size_t>(__builtin_ctz(~m)) - start >= 4)
                k = start;
        }
        const size_t sep = hits != 0 ? last + static_cast<size_t>(__builtin_ctz(hits)) : length;
        if (sep < k) {
            group = true;
            return sep;
        }
        return k;
    }
    i = at;
#endif
    while (i < length) {
        if (!isDigit(data[i])) {
            if (cardmask::groupSeparatorAt(data, i, length) != 0) {
                group = true;
                return i;
            }
            ++i;
            continue;
        }
        size_t end = i;
        while (end < length && isDigit(data[end]))
            ++end;
        if (end - i >= 4)
            return i;
        i = end;
    }
    return length;
}

// Whether the digits at data[i, end), too few for a card number, stand where
// nothing but numbers in groups around them may make them card data: no hex
// letter beside them (a piece of a hex word or key), no "=" after a number
// or "^" before them (the track data after a number cut already).
bool outsideTracksAndHex(const char* data, size_t i, size_t end, size_t length) {
    if (i > 0) {
        const char before = data[i - 1];
        if (isHexLetter(before) || before == '^' ||
            (before == '=' && i > 1 && (isDigit(data[i - 2]) || data[i - 2] == '*')))
            return false;
    }
    return end >= length || !isHexLetter(data[end]);
}

// nextCandidate from the map: the first run of four digits or separator
// between two digits at or after i that the text still holds.
size_t nextMappedCandidate(const LineMap& map, const char* data, size_t i, size_t length, bool& group) {
    group = false;
    // A run that i stands inside of is read from i on, as nextCandidate reads
    // it; the map marks runs where they start.
    if (i > 0 && i < length && isDigit(data[i]) && isDigit(data[i - 1])) {
        size_t end = i;
        while (end < length && isDigit(data[end]))
            ++end;
        if (end - i >= 4 && (end - i >= 12 || !outsideTracksAndHex(data, i, end, length)))
            return i;
        i = end;
    }
    for (size_t w = i / 64; w < map.words; ++w) {
        uint64_t bits = map.run4[w] | map.groupHit[w];
        if (w == i / 64)
            bits &= ~uint64_t{0} << (i % 64);
        while (bits != 0) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(bits));
            const size_t p = w * 64 + bit;
            bits &= bits - 1;
            if ((map.groupHit[w] >> bit & 1) != 0) {
                if (cardmask::groupSeparatorAt(data, p, length) != 0 ||
                    (p > 1 && data[p - 1] == ' ' && cardmask::groupSeparatorAt(data, p - 1, length) == 2)) {
                    group = true;
                    return p;
                }
                continue;
            }
            // The first or last digit of a run the scan looks at, as the
            // text holds it now: digits starred since stand as stars before
            // the rest of it.
            size_t q = p;
            while (q < length && data[q] == '*')
                ++q;
            if (q >= length || !isDigit(data[q]))
                continue;
            size_t k = q;
            while (k > i && isDigit(data[k - 1]))
                --k;
            size_t end = q + 1;
            while (end < length && isDigit(data[end]))
                ++end;
            if (end - k >= 4 && (end - k >= 12 || !outsideTracksAndHex(data, k, end, length)))
                return k;
            if (end / 64 > w)
                return nextMappedCandidate(map, data, end, length, group);
            bits &= ~uint64_t{0} << (end % 64);
        }
    }
    return length;
}

using cardmask::isDateTime;
using cardmask::passesLuhn;

int twoDigits(const char* d) {
    return (d[0] - '0') * 10 + (d[1] - '0');
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The longest name looked at: no card-data name is longer.
constexpr size_t kShortName = 64;

// Kinds of name inside the mask, by the data their values hold: a card
// number (cut), a PIN block, a track (whose value may hold a "/", a track
// 1's name, so the value does not end there), a PIN, a verification code
// (all starred).
// A field or element of track data by its number (TrackField) is a track
// whose value the shape of card data has masked already when it shows a
// star: what the shape left of it stays.
enum class NameKind { None, CardNumber, Secret, Track, Pin, Code, TrackField };

struct KnownName {
    const char* folded;
    size_t size;
    NameKind kind;
};

// The card-data names, folded (no ASCII upper case, '_', '-', '.', blank),
// as the peers and this system's own texts write them as one word.
constexpr KnownName kKnownNames[] = {
    {"pan", 3, NameKind::CardNumber},       {"cardno", 6, NameKind::CardNumber},
    {"cardnumber", 10, NameKind::CardNumber}, {"maskedpan", 9, NameKind::CardNumber},
    {"maskednumber", 12, NameKind::CardNumber}, {"track", 5, NameKind::Track},
    {"track1", 6, NameKind::Track},         {"track2", 6, NameKind::Track},
    {"track3", 6, NameKind::Track},         {"pinblock", 8, NameKind::Secret},
    {"pin", 3, NameKind::Pin},              {"cvv", 3, NameKind::Code},
    {"cvv2", 4, NameKind::Code},            {"cvc", 3, NameKind::Code},
    {"cvc2", 4, NameKind::Code},            {"cvd", 3, NameKind::Code},
    {"securitycode", 12, NameKind::Code}, {"cardnum", 7, NameKind::CardNumber},
    {"panno", 5, NameKind::CardNumber},   {"pinblk", 6, NameKind::Secret},
    {"epb", 3, NameKind::Secret},         {"trk1", 4, NameKind::Track},
    {"trk2", 4, NameKind::Track},
};

// The kind of a folded name: one of the names, "data" after it or not.
NameKind kindOfFolded(const char* n, size_t size) {
    if (size >= 7 && std::memcmp(n + size - 4, "data", 4) == 0)
        size -= 4;
    for (const KnownName& k : kKnownNames)
        if (k.size == size && std::memcmp(n, k.folded, size) == 0)
            return k.kind;
    return NameKind::None;
}

// Folds the name into out (room for name.size() characters); its length.
size_t foldNameInto(const char* name, size_t size, char* out) {
    size_t n = 0;
    for (size_t k = 0; k < size; ++k) {
        const char c = name[k];
        if (c == '_' || c == '-' || c == '.' || c == ' ')
            continue;
        out[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return n;
}


bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}

// One word of a name: where it starts in the name and its length.
struct NameWord {
    const char* at;
    size_t size;
    // Whether it is `w` (lower case), in either case.
    template <size_t N>
    bool is(const char (&w)[N]) const {
        if (size != N - 1)
            return false;
        for (size_t k = 0; k < size; ++k)
            if (static_cast<char>(at[k] | 0x20) != w[k])
                return false;
        return true;
    }
};

// The words of a name: split at a change from lower to upper case (and
// before the last capital of a run of them that a small letter follows:
// "CVVCode" is "cvv" "code"), at '_', '-', '.', blanks and digits (digits
// are no word: "track_2", "cvv2Code"). At most `room` words, the last ones;
// their count.
size_t wordsOf(const char* name, size_t size, NameWord* words, size_t room) {
    size_t count = 0, first = 0;  // the words kept are words[first..], a ring
    size_t k = 0;
    while (k < size) {
        const char c = name[k];
        if (!isUpper(c) && !isLower(c)) {
            ++k;
            continue;
        }
        size_t end = k + 1;
        if (isUpper(c)) {
            while (end < size && isUpper(name[end]))
                ++end;
            if (end < size && isLower(name[end])) {
                if (end - k > 1)
                    --end;  // that capital opens the next word
                else
                    while (end < size && isLower(name[end]))
                        ++end;
            }
        } else {
            while (end < size && isLower(name[end]))
                ++end;
        }
        if (count < room)
            words[count++] = {name + k, end - k};
        else {
            words[first] = {name + k, end - k};
            first = (first + 1) % room;
        }
        k = end;
    }
    if (first != 0) {
        // In order, oldest first.
        NameWord ordered[8];
        for (size_t j = 0; j < count; ++j)
            ordered[j] = words[(first + j) % room];
        for (size_t j = 0; j < count; ++j)
            words[j] = ordered[j];
    }
    return count;
}

// Words that may follow a card-data word: they name how it is held or
// written ("EncPinBlock", "PinBlockHex", "pinBlockObj", "cvv2Code").
bool isHolderWord(const NameWord& w) {
    switch (w.size) {
        case 3:
            return w.is("val") || w.is("hex") || w.is("enc") || w.is("obj") || w.is("str");
        case 4:
            return w.is("data") || w.is("code");
        case 5:
            return w.is("value") || w.is("block");
        case 10:
            return w.is("equivalent");
        default:
            return false;
    }
}

// The kind of the card-data word that ends at words[k] (a pair of words
// "card number", "security code", "pin block", "masked number" ends there
// too), or None.
NameKind cardWordEndingAt(const NameWord* words, size_t k) {
    const NameWord& w = words[k];
    const bool pair = k > 0;
    switch (w.size) {
        case 2:
            if (w.is("no") && pair && (words[k - 1].is("card") || words[k - 1].is("pan")))
                return NameKind::CardNumber;
            return NameKind::None;
        case 3:
            if (w.is("pan"))
                return NameKind::CardNumber;
            if (w.is("pin"))
                return NameKind::Pin;
            if (w.is("cvv") || w.is("cvc") || w.is("cvd"))
                return NameKind::Code;
            if (w.is("num") && pair && words[k - 1].is("card"))
                return NameKind::CardNumber;
            // The abbreviations of pin-pad logs: "EPB" (encrypted PIN
            // block), "PinBlk", "TRK2".
            if (w.is("epb") || (w.is("blk") && pair && words[k - 1].is("pin")))
                return NameKind::Secret;
            if (w.is("trk"))
                return NameKind::Track;
            return NameKind::None;
        case 4:
            if (w.is("code") && pair && words[k - 1].is("security"))
                return NameKind::Code;
            return NameKind::None;
        case 5:
            if (w.is("panno"))
                return NameKind::CardNumber;
            if (w.is("track"))
                return NameKind::Track;
            if (w.is("block") && pair && words[k - 1].is("pin"))
                return NameKind::Secret;
            return NameKind::None;
        case 6:
            if (w.is("number") && pair && (words[k - 1].is("card") || words[k - 1].is("masked")))
                return NameKind::CardNumber;
            if (w.is("cardno"))
                return NameKind::CardNumber;
            return w.is("pinblk") ? NameKind::Secret : NameKind::None;
        case 7:
            return w.is("cardnum") ? NameKind::CardNumber : NameKind::None;
        case 8:
            return w.is("pinblock") ? NameKind::Secret : NameKind::None;
        case 9:
            return w.is("maskedpan") ? NameKind::CardNumber : NameKind::None;
        case 10:
            return w.is("cardnumber") ? NameKind::CardNumber : NameKind::None;
        case 12:
            if (w.is("securitycode"))
                return NameKind::Code;
            return w.is("maskednumber") ? NameKind::CardNumber : NameKind::None;
        default:
            return NameKind::None;
    }
}

// The kind of a name by its words: a card-data word that is its last word,
// or that only words of a holder or an encoding follow, with any head
// ("EncryptedPinBlock", "CardCVV2", "SecurityCode", "track_2"). A card-data
// word that another word follows ("RecvTrackTimeout", "PinBlockLen") names a
// setting.
NameKind kindByWords(const char* name, size_t size, bool& letters) {
    NameWord words[8];
    const size_t count = wordsOf(name, size, words, 8);
    // A name of single letters ("c.v.v", "P_A_N") is read as one word.
    letters = false;
    for (size_t k = 0; k < count; ++k)
        letters = letters || words[k].size == 1;
    for (size_t k = count; k-- > 0;) {
        const NameKind kind = cardWordEndingAt(words, k);
        if (kind != NameKind::None)
            return kind;
        // "block" and "code" hold a PIN and a security code themselves.
        if (!isHolderWord(words[k]))
            return NameKind::None;
    }
    return NameKind::None;
}

// The kind of data an ISO 8583 field carries: the card number (2, and the
// extended number 34), track 2, 3 and 1 (35, 36, 45), the PIN data (52).
NameKind isoFieldKind(int field) {
    switch (field) {
        case 2: case 34:
            return NameKind::CardNumber;
        case 35: case 36: case 45:
            return NameKind::TrackField;
        case 52:
            return NameKind::Secret;
        default:
            return NameKind::None;
    }
}

// The kind of data an EMV element carries, by its tag: the card number
// (5A), track 1 (56), track 2 (57, its equivalent 9F6B), the discretionary
// data of track 1 and 2 (9F1F, 9F20), the PIN data (99).
NameKind emvTagKind(unsigned tag) {
    switch (tag) {
        case 0x5A:
            return NameKind::CardNumber;
        case 0x56: case 0x57: case 0x9F6B: case 0x9F1F: case 0x9F20:
            return NameKind::TrackField;
        case 0x99:
            return NameKind::Secret;
        default:
            return NameKind::None;
    }
}

// A number of 1 to 3 decimal digits, or -1.
int decimalOf(const char* s, size_t n) {
    if (n == 0 || n > 3)
        return -1;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
        if (!isDigit(s[k]))
            return -1;
        v = v * 10 + (s[k] - '0');
    }
    return v;
}

// A tag of 2 or 4 hex characters, or 0.
unsigned hexTagOf(const char* s, size_t n) {
    if (n != 2 && n != 4)
        return 0;
    unsigned v = 0;
    for (size_t k = 0; k < n; ++k) {
        if (!isHexWordChar(s[k]))
            return 0;
        v = v * 16 + static_cast<unsigned>(hexValue(s[k]));
    }
    return v;
}

NameKind fieldKindAfterHead(const char* name, size_t size);

// The kind of a field or element written by its number after a head, as
// message and chip-data dumps write them: "F2", "F052", "DE 2", "DE35",
// "Field 2", "Field 052", "Fld52", "bit35" (ISO 8583), "Tag 5A", "Tag99",
// "TAG 9F6B" (EMV); None for any other name.
inline NameKind fieldKindOf(const char* name, size_t size) {
    if (size < 2 || size > 16)
        return NameKind::None;
    // Every head starts with f, d, b or t; the number ends the name.
    const char head = static_cast<char>(name[0] | 0x20);
    if ((head != 'f' && head != 'd' && head != 'b' && head != 't') || !isHexWordChar(name[size - 1]))
        return NameKind::None;
    return fieldKindAfterHead(name, size);
}

// fieldKindOf of a name of 2 to 16 characters that may open with a head.
NameKind fieldKindAfterHead(const char* name, size_t size) {
    char low[16];
    for (size_t k = 0; k < size; ++k)
        low[k] = static_cast<char>(name[k] >= 'A' && name[k] <= 'Z' ? name[k] + 32 : name[k]);
    // The first head of "field", "fld", "bit", "tag", "de", "f" that opens
    // the name with more after it.
    auto opens = [&](const char* head, size_t h) { return size > h && std::memcmp(low, head, h) == 0; };
    size_t h = 0;
    switch (low[0]) {
        case 'f':
            h = opens("field", 5) ? 5 : opens("fld", 3) ? 3 : 1;
            break;
        case 'b':
            h = opens("bit", 3) ? 3 : 0;
            break;
        case 't':
            h = opens("tag", 3) ? 3 : 0;
            break;
        case 'd':
            h = opens("de", 2) ? 2 : 0;
            break;
        default:
            break;
    }
    if (h == 0)
        return NameKind::None;
    size_t at = h;
    while (at < size && (low[at] == ' ' || low[at] == '_' || low[at] == '-' || low[at] == '#'))
        ++at;
    if (low[0] == 't')
        return emvTagKind(hexTagOf(low + at, size - at));
    const int field = decimalOf(low + at, size - at);
    return field < 0 ? NameKind::None : isoFieldKind(field);
}

// The kind of a bracketed field or tag ("[002]", "[2]", "[35]", "[99]",
// "[5A]", "[9F6B]"): a decimal number is an ISO 8583 field, or else the EMV
// tag it reads as (no card-data field has the number of a card-data tag).
NameKind bracketKindOf(const char* s, size_t n) {
    const int field = decimalOf(s, n);
    if (field >= 0 && isoFieldKind(field) != NameKind::None)
        return isoFieldKind(field);
    return emvTagKind(hexTagOf(s, n));
}

bool endsWith(const char* f, size_t n, const char* w) {
    const size_t k = std::strlen(w);
    return n >= k && std::memcmp(f + n - k, w, k) == 0;
}

// The kind of a name in capitals written as one word, folded ("SPINBLOCK",
// "ENCPINBLOCK", "PINBLOCKOBJ", "TRACK2DATA", as a pin pad shows them): a
// card-data word at its end, or before only the words of a holder or an
// encoding and digits, with any head.
NameKind kindBySuffix(const char* f, size_t n) {
    static const KnownName terms[] = {
        {"securitycode", 12, NameKind::Code}, {"maskednumber", 12, NameKind::CardNumber},
        {"cardnumber", 10, NameKind::CardNumber}, {"pinblock", 8, NameKind::Secret},
        {"cardnum", 7, NameKind::CardNumber}, {"pinblk", 6, NameKind::Secret},
        {"panno", 5, NameKind::CardNumber},   {"trk", 3, NameKind::Track},
        {"epb", 3, NameKind::Secret},
        {"cardno", 6, NameKind::CardNumber},  {"track", 5, NameKind::Track},
        {"pan", 3, NameKind::CardNumber},     {"pin", 3, NameKind::Pin},
        {"cvv", 3, NameKind::Code},           {"cvc", 3, NameKind::Code},
        {"cvd", 3, NameKind::Code},
    };
    for (;;) {
        while (n > 0 && isDigit(f[n - 1]))
            --n;
        for (const KnownName& t : terms)
            if (n >= t.size && std::memcmp(f + n - t.size, t.folded, t.size) == 0)
                return t.kind;
        static const KnownName holders[] = {
            {"equivalent", 10, NameKind::None}, {"value", 5, NameKind::None}, {"block", 5, NameKind::None},
            {"data", 4, NameKind::None},        {"code", 4, NameKind::None},  {"val", 3, NameKind::None},
            {"hex", 3, NameKind::None},         {"enc", 3, NameKind::None},   {"obj", 3, NameKind::None},
            {"str", 3, NameKind::None},
        };
        bool stripped = false;
        for (const KnownName& h : holders) {
            if (n > h.size && std::memcmp(f + n - h.size, h.folded, h.size) == 0) {
                n -= h.size;
                stripped = true;
                break;
            }
        }
        if (!stripped)
            return NameKind::None;
    }
}

// The kind of a name as it stands: by its words, as a whole card-data name
// written as one word (with or without a head), or the PIN data field.
NameKind kindOfName(const char* name, size_t size) {
    if (size < 3 || size > kShortName)
        return NameKind::None;
    if (const NameKind field = fieldKindOf(name, size); field != NameKind::None)
        return field;
    bool letters = false;
    NameKind kind = kindByWords(name, size, letters);
    if (kind != NameKind::None)
        return kind;
    // The name as one word: of single letters ("c.v.v"), or in capitals
    // ("SPINBLOCK", as a pin pad shows it), whose words no case tells apart.
    bool lower = false;
    for (size_t k = 0; k < size && !lower; ++k)
        lower = isLower(name[k]);
    if (lower && !letters)
        return kind;
    char folded[kShortName];
    const size_t n = foldNameInto(name, size, folded);
    kind = kindOfFolded(folded, n);
    if (lower || kind != NameKind::None)
        return kind;
    return kindBySuffix(folded, n);
}

CardDataName publicKind(NameKind kind) {
    switch (kind) {
        case NameKind::CardNumber:
            return CardDataName::CardNumber;
        case NameKind::Secret:
        case NameKind::Track:
        case NameKind::TrackField:
        case NameKind::Pin:
        case NameKind::Code:
            return CardDataName::Secret;
        default:
            return CardDataName::None;
    }
}

NameKind kindOfName(std::string_view name) {
    return kindOfName(name.data(), name.size());
}

// The digits of a card number in [data + from, data + to) cut: all but the
// first six and the last four become '*'; a value of ten digits or fewer
// stays. Separators and letters between them stay too ("4111 1111 1111
// 1111", byte cells "40 00 00 12 34 56 78 99").
void cutNumberDigits(char* data, size_t from, size_t to) {
    size_t digits = 0;
    for (size_t p = from; p < to; ++p)
        digits += isDigit(data[p]) ? 1 : 0;
    if (digits <= 10)
        return;
    for (size_t p = from, seen = 0; p < to; ++p) {
        if (!isDigit(data[p]))
            continue;
        if (seen >= 6 && seen < digits - 4)
            data[p] = '*';
        ++seen;
    }
}

bool isHexChar(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Whether the value at [data + from, data + to) has the shape of the data
// its name says (a starred character stands for any): a card number of 13
// to 19 digits (in groups or not), a track with its "=", "D" or "^" after a
// number (or the digits of a track's data), a PIN block of hex (or byte
// cells), a PIN of 4 to 12 digits or a PIN block, a verification code of 3
// or 4 digits. Blanks between the characters are passed over.
bool hasShape(const char* data, size_t from, size_t to, NameKind kind) {
    size_t digits = 0, hex = 0, other = 0, run = 0;
    bool trackSep = false;
    for (size_t p = from; p < to; ++p) {
        const char c = data[p];
        if (c == ' ')
            continue;
        if (isDigit(c) || c == '*') {
            ++digits;
            ++hex;
            ++run;
            continue;
        }
        if ((c == '=' || c == 'D' || c == 'd' || c == '^') && run >= 12 && run <= 19)
            trackSep = true;
        run = 0;
        if (isHexChar(c))
            ++hex;
        else if (!(kind == NameKind::CardNumber && c == '-'))
            ++other;
    }
    const bool onlyDigits = hex == digits && other == 0;
    const bool hexOnly = other == 0 && hex >= 8 && hex <= 48;
    switch (kind) {
        case NameKind::CardNumber:
            return onlyDigits && digits >= 13 && digits <= 19;
        case NameKind::Track:
        case NameKind::TrackField:
            return trackSep || (onlyDigits && digits >= 7);
        case NameKind::Secret:
            return hexOnly;
        case NameKind::Pin:
            return hexOnly || (onlyDigits && digits >= 4 && digits <= 12);
        case NameKind::Code:
            return onlyDigits && digits >= 3 && digits <= 4;
        default:
            return false;
    }
}

// Masks [data + from, data + to) in place as maskNamedValue does: a value
// that has the shape of its data, or any with `whole` (it stands in an
// object or array that holds one, or a text cuts it off).
// A track field's value that the shape of card data masked already: what it
// left stays; otherwise the field is a track.
bool shapeMaskedTrack(const char* data, size_t from, size_t to, NameKind& kind) {
    if (kind != NameKind::TrackField)
        return false;
    kind = NameKind::Track;
    return std::memchr(data + from, '*', to - from) != nullptr;
}

void maskValueAt(char* data, size_t from, size_t to, NameKind kind, bool whole = false) {
    if (shapeMaskedTrack(data, from, to, kind))
        return;
    if (kind == NameKind::CardNumber) {
        maskCardDataInPlace(data + from, to - from);
        cutNumberDigits(data, from, to);
    } else if (kind != NameKind::None && (whole || hasShape(data, from, to, kind))) {
        for (size_t i = from; i < to; ++i)
            data[i] = '*';
    }
}

// The end of the JSON string whose opening quote is at `at`: the position of
// its closing quote, or `length` when it has none.
size_t jsonStringEnd(const char* data, size_t length, size_t at) {
    size_t i = at + 1;
    while (i < length && data[i] != '"')
        i += data[i] == '\\' ? 2 : 1;
    return i < length ? i : length;
}

// The end of the JSON number (or what stands as one) at `at`.
size_t jsonNumberEnd(const char* data, size_t length, size_t at) {
    size_t to = at;
    while (to < length && (isDigit(data[to]) || data[to] == '-' || data[to] == '.' || data[to] == '+' ||
                           data[to] == 'e' || data[to] == 'E'))
        ++to;
    return to;
}

// The strings and numbers of the JSON array whose "[" is at `at`, in arrays
// inside it too, masked as a value of that kind; those of objects in it
// are not its own. The end of the array.
// With `holds`, nothing is masked: it tells whether one of them has the
// shape of that data.
size_t maskJsonArray(char* data, size_t length, size_t at, NameKind kind, bool* holds = nullptr) {
    auto value = [&](size_t from, size_t to) {
        if (holds == nullptr)
            maskValueAt(data, from, to, kind, true);
        else if (hasShape(data, from, to, kind))
            *holds = true;
    };
    size_t depth = 0, objectAt = 0;
    for (size_t k = at; k < length;) {
        const char c = data[k];
        if (c == '"') {
            const size_t e = jsonStringEnd(data, length, k);
            if (objectAt == 0)
                value(k + 1, e);
            k = e + 1;
            continue;
        }
        if (objectAt == 0 && (isDigit(c) || c == '-')) {
            const size_t e = jsonNumberEnd(data, length, k);
            value(k, e);
            k = e;
            continue;
        }
        if (c == '[' || c == '{') {
            ++depth;
            if (c == '{' && objectAt == 0)
                objectAt = depth;
        } else if (c == ']' || c == '}') {
            if (depth == objectAt)
                objectAt = 0;
            if (--depth == 0)
                return k + 1;
        }
        ++k;
    }
    return length;
}

// The strings and numbers of the JSON object whose "{" is at `at`, in the
// objects and arrays inside it too, masked as a value of that kind: what a
// member under a card-data name holds is that data whatever its shape. The
// member names inside it stay. The end of the object.
size_t maskJsonObject(char* data, size_t length, size_t at, NameKind kind, bool* holds = nullptr) {
    auto value = [&](size_t from, size_t to) {
        if (holds == nullptr)
            maskValueAt(data, from, to, kind, true);
        else if (hasShape(data, from, to, kind))
            *holds = true;
    };
    size_t depth = 0;
    for (size_t k = at; k < length;) {
        const char c = data[k];
        if (c == '"') {
            const size_t e = jsonStringEnd(data, length, k);
            size_t after = e + 1;
            while (after < length && isBlank(data[after]))
                ++after;
            if (after >= length || data[after] != ':')
                value(k + 1, e);
            k = e + 1;
            continue;
        }
        if (isDigit(c) || c == '-') {
            const size_t e = jsonNumberEnd(data, length, k);
            value(k, e);
            k = e;
            continue;
        }
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 0)
                return k + 1;
        }
        ++k;
    }
    return length;
}

// The value of a JSON member under a name of that kind (not None), its
// first byte at `at`, masked: a string or number as maskNamedValue masks
// it (one that the text cuts off whole), an array or object in all it holds
// when it holds a value of that data's shape or the text cuts it off (a card
// number's, in each value alone). The end of the value.
size_t maskJsonValueAt(char* data, size_t length, size_t at, NameKind kind) {
    if (at >= length)
        return length;
    if (data[at] == '[' || data[at] == '{') {
        const bool array = data[at] == '[';
        bool holds = kind == NameKind::CardNumber;
        if (!holds) {
            const size_t end = array ? maskJsonArray(data, length, at, kind, &holds)
                                     : maskJsonObject(data, length, at, kind, &holds);
            if (!holds && end < length)
                return end;
        }
        return array ? maskJsonArray(data, length, at, kind) : maskJsonObject(data, length, at, kind);
    }
    if (data[at] == '"') {
        const size_t to = jsonStringEnd(data, length, at);
        maskValueAt(data, at + 1, to, kind, to >= length);
        return to < length ? to + 1 : length;
    }
    const size_t to = jsonNumberEnd(data, length, at);
    maskValueAt(data, at, to, kind);
    return to > at ? to : at + 1;
}

} // namespace

void starCardField(char* data, size_t length, size_t head, size_t tail, char mask) {
    if (data == nullptr || length <= head || length - head <= tail)
        return;
    for (size_t i = head; i < length - tail; ++i)
        data[i] = mask;
}

std::string maskCardField(std::string_view field, size_t head, size_t tail) {
    std::string copy(field);
    starCardField(copy.data(), copy.size(), head, tail);
    return copy;
}

namespace {

// The digits from i on become '*'; the end of the run.
size_t starDigits(char* data, size_t i, size_t length) {
    while (i < length && isDigit(data[i]))
        data[i++] = '*';
    return i;
}

size_t digitsFrom(const char* data, size_t i, size_t length) {
    size_t end = i;
    while (end < length && isDigit(data[end]))
        ++end;
    return end - i;
}

// Longest cardholder name of a track 1.
constexpr size_t kTrack1Name = 26;

// Whether a track 1 opens at data[k]: "%B" and a digit.
bool opensTrack1At(const char* data, size_t k, size_t length) {
    return data[k] == '%' && k + 2 < length && data[k + 1] == 'B' && isDigit(data[k + 2]);
}

// The second "^" of a track 1 whose first one is at `sep`, or length when
// there is none: a name holds 26 characters at most and ends at its "^"; a
// "%" in it ends it only where it opens the next track ("%B" and a digit),
// and then there is no name.
size_t track1NameEnd(const char* data, size_t sep, size_t length) {
    for (size_t k = sep + 1; k < length && k - sep - 1 <= kTrack1Name; ++k) {
        if (data[k] == '^')
            return k;
        if (opensTrack1At(data, k, length))
            return length;
    }
    return length;
}

// Whether the digits at data[i, end), a "D" and the `after` digits after
// it read as a packed track 2 of their own, a number that fails the Luhn
// check: one word of digits, with an expiry month after the "D" and only a
// pad "F" after the digits.
bool readsAsPackedTrack(const char* data, size_t i, size_t end, size_t after, size_t length) {
    if (i > 0 && isHexWordChar(data[i - 1]))
        return false;
    const int month = twoDigits(data + end + 3);
    if (month < 1 || month > 12)
        return false;
    size_t p = end + 1 + after;
    while (p < length && (data[p] == 'F' || data[p] == 'f'))
        ++p;
    return p == length || !isHexWordChar(data[p]);
}

bool isLetter(char c) {
    return isUpper(c) || isLower(c);
}

// Where the track data starts when the digits at data[i, end) are a card
// number (12 to 19 digits) that a track separator and its data follow, or 0
// when they are not:
//   track 2:   number "=" digits
//   as packed: number "D" digits (7 at least, expiry and service code), the
//              number Luhn-valid
//   track 1:   number "^" name "^"
//   track 2 as other writers separate it: number "|" or "^" and digits (7 at
//              least), the number Luhn-valid
size_t trackDataAt(const char* data, size_t i, size_t end, size_t length) {
    const size_t n = end - i;
    if (n < 12 || n > 19 || end + 1 >= length)
        return 0;
    const char sep = data[end];
    if (sep == '=')
        return isDigit(data[end + 1]) ? end + 1 : 0;
    if ((sep == '|' || sep == '^') && digitsFrom(data, end + 1, length) >= 7 && passesLuhn(data + i, n) &&
        (sep == '|' || track1NameEnd(data, end, length) >= length) &&
        (i == 0 || !(isLetter(data[i - 1]) || data[i - 1] == '=' || data[i - 1] == '^' || data[i - 1] == '*' ||
                     data[i - 1] == '|')))
        return end + 1;
    if (sep == 'D' || sep == 'd') {
        const size_t after = digitsFrom(data, end + 1, length);
        if (after < 7)
            return 0;
        return passesLuhn(data + i, n) || readsAsPackedTrack(data, i, end, after, length) ? end + 1 : 0;
    }
    if (sep != '^')
        return 0;
    const size_t close = track1NameEnd(data, end, length);
    return close < length ? close + 1 : 0;
}

// Whether the digits at data[i, end) open a track 1 that the text cuts off
// in its name (a line cut short): its format code "B" before the number, a
// "^" after it and no more than a name's length of characters to the end,
// no other track 1 among them.
bool track1CutOff(const char* data, size_t i, size_t end, size_t length) {
    const size_t n = end - i;
    if (n < 12 || n > 19 || i == 0 || data[i - 1] != 'B' || end >= length || data[end] != '^' ||
        length - end - 1 > kTrack1Name)
        return false;
    for (size_t k = end + 1; k < length; ++k)
        if (data[k] == '^' || opensTrack1At(data, k, length))
            return false;
    return true;
}

// Whether the digits at data[i, end) open a track that is theirs: a card
// number and a track after it, but for a track 1 whose name ends in a card of
// its own (a number that passes the Luhn check and opens a track that is
// its own: "^ 5555555555554444^NAME^..."), which is that card's track. A
// chain of such names is followed a few links far; a longer one counts as
// no track of its own, so its numbers are starred whole.
bool hasOwnTrack(const char* data, size_t i, size_t end, size_t length) {
    size_t at = trackDataAt(data, i, end, length);
    if (at == 0)
        return false;
    bool own = true;
    for (int links = 0; data[end] == '^' && at > end + 1; ++links) {
        const size_t close = at - 1;
        size_t last = close;
        while (last > end + 1 && isDigit(data[last - 1]))
            --last;
        const size_t next = trackDataAt(data, last, close, length);
        if (next == 0 || !passesLuhn(data + last, close - last))
            break;
        if (links == 16)
            return false;
        own = !own;
        end = close;
        at = next;
    }
    return own;
}

// A card of its own among other card data: a number that passes the Luhn
// check, with a track that is its own.
bool ownCard(const char* data, size_t i, size_t end, size_t length) {
    return passesLuhn(data + i, end - i) && hasOwnTrack(data, i, end, length);
}

// The digits from `from` on, a card's track data, starred; the end of them.
// Digits that read as a card number with a track of their own are left to
// the scan, which masks them as the data of this card (from): the data ends
// before them.
size_t starTrackData(char* data, size_t from, size_t length) {
    if (trackDataAt(data, from, from + digitsFrom(data, from, length), length) != 0)
        return from;
    return starDigits(data, from, length);
}

// A card number at data[i, end): when it opens a track, the end of the
// track data after it, starred (expiry, service code, discretionary data; a
// track 1's name too; a pad "F" after packed digits stays); 0 when no track
// follows. Where the track data ends in digits left to the scan, the
// position of those digits. A track 1 "name" that ends in digits reading as
// a card number with a track 1 of their own ("^ 5555555555554444^NAME^...")
// is none when they are a card of its own (the track is that card's);
// otherwise the name is starred up to those digits, which are left to the
// scan as this card's data.
size_t starTrackAfter(char* data, size_t i, size_t end, size_t length) {
    const size_t at = trackDataAt(data, i, end, length);
    if (at == 0) {
        if (!track1CutOff(data, i, end, length))
            return 0;
        std::memset(data + end + 1, '*', length - end - 1);
        return length;
    }
    if (data[end] == '^' && at > end + 1) {
        const size_t close = at - 1;
        size_t last = close;
        while (last > end + 1 && isDigit(data[last - 1]))
            --last;
        const bool inner = trackDataAt(data, last, close, length) != 0;
        if (inner && ownCard(data, last, close, length))
            return 0;
        std::memset(data + end + 1, '*', (inner ? last : close) - end - 1);
        if (inner)
            return last;
    }
    return starTrackData(data, at, length);
}

// Whether a card number cut already (12 to 19 digits and stars, a star
// among them, a digit last or stars only) ends right before `at`.
bool cutNumberEndsAt(const char* data, size_t at) {
    size_t from = at;
    bool star = false, digit = false;
    while (from > 0 && at - from < 20 && (isDigit(data[from - 1]) || data[from - 1] == '*')) {
        star = star || data[from - 1] == '*';
        digit = digit || data[from - 1] != '*';
        --from;
    }
    const size_t n = at - from;
    return star && n >= 12 && n <= 19 && (isDigit(data[at - 1]) || !digit);
}

// When the digits at data[i, end) are the track data after a card number
// that a caller cut already ("400000******7899=2912...", "...D...",
// "...^NAME^2912..."), where the part to star before them starts: i itself,
// or the start of the track 1 name before them; 0 when they are not.
size_t cutTrackStart(const char* data, size_t i, size_t end) {
    if (i < 13)
        return 0;
    const char sep = data[i - 1];
    if (sep == '=' || ((sep == 'D' || sep == 'd') && end - i >= 7))
        return cutNumberEndsAt(data, i - 1) ? i : 0;
    if (sep != '^')
        return 0;
    // The name before it: 26 characters at most, no "^" and no track 1
    // opening in it.
    size_t open = i - 1;
    while (open > 0 && i - 1 - open < kTrack1Name && data[open - 1] != '^' && !opensTrack1At(data, open - 1, end))
        --open;
    return open > 0 && data[open - 1] == '^' && cutNumberEndsAt(data, open - 1) ? open : 0;
}

// The digits of a card number in groups that a log may show: from its
// seventh digit to the fifth from its end.
struct GroupedCut {
    size_t from, to;
    bool hex = false;  // hex letters too (a value hidden whole)
};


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

// Card data in an encoding of its text: the hex of its bytes ("Track2=3B3430
// ..."), Base64 ("Track2=OzQwMDAw...", "CardNumber=NDAw...=="), URL escapes
// ("track2=4000001234567899%3D2912..."). The text they stand for is masked as
// any text; each character that stands for a byte the mask changed is
// starred. Encodings are read two deep (a hex of a Base64 text).
thread_local int tEncodedDepth = 0;
// Set while the joined hex of byte cells is masked whose bytes were masked
// as a text already: its hex word is not read as a text again.
thread_local bool tBytesMasked = false;

template <class Mark>
void maskDecoded(std::string& decoded, Mark mark) {
    if (tEncodedDepth >= 2)
        return;
    const std::string clear = decoded;
    ++tEncodedDepth;
    maskCardDataInPlace(decoded.data(), decoded.size());
    --tEncodedDepth;
    // Blocks the mask left as they were are passed over whole.
    constexpr size_t kBlock = 64;
    for (size_t k = 0; k < decoded.size(); k += kBlock) {
        const size_t n = decoded.size() - k < kBlock ? decoded.size() - k : kBlock;
        if (std::memcmp(decoded.data() + k, clear.data() + k, n) == 0)
            continue;
        for (size_t j = k; j < k + n; ++j)
            if (decoded[j] != clear[j])
                mark(j);
    }
}

// The fewest digits a text must hold to hold card data.
constexpr size_t kCardDigits = 12;

// A BER-TLV item at byte p of n bytes (byteAt gives each byte): its tag,
// the size of its tag and length, and its declared length.
struct TlvItem {
    unsigned tag = 0;
    size_t header = 0, declared = 0;
};

template <class Byte>
bool readItem(Byte byteAt, size_t p, size_t n, TlvItem& item) {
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
bool isEmvTag(unsigned tag) {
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
    TlvItem item;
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
            TlvItem next;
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
        TlvItem next;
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
    auto nibbleAt = [&](size_t value, size_t k) { return hexNibble(data[at(value + k / 2) + k % 2]); };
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

// A hex word read whole as a chain of chip-data items that opens with an EMV
// element, at its start or after a few leading bytes: the value of a tag
// that no table lists is read by shape as BCD digits (a card number of 13
// to 19 digits that passes the Luhn check, or one of 12 to 19 and a track
// 2's "D" and digits after it) and starred; the
// places of the items of other tags are kept, so that their tags, lengths
// and values (an amount: "9F0206000000570665") are read as no card number.
struct TlvWordSeen {
    size_t from = 0, to = 0;  // where the chain of the word read last starts, the word's end
    bool chain = false;
    std::vector<cardmask::TlvItem> items;
    size_t cursor = 0;  // the item the last run stood in
};

bool listedTag(unsigned tag) {
    if (tag <= 0xFF)
        return isEmvTag(tag);
    return tag <= 0xFFFF && ((tag >> 8) == 0x5F || (tag >> 8) == 0x9F);
}

bool opensChipData(unsigned tag) {
    const unsigned first = tag > 0xFFFF ? tag >> 16 : tag > 0xFF ? tag >> 8 : tag;
    return tag > 0xFF ? (first == 0x5F || first == 0x9F || first == 0xBF || first == 0xDF || first == 0xFF)
                      : isEmvTag(tag);
}

// The bytes a chain may stand after in a word: a frame's header, a length
// prefix, a template's tag and length ("00 0C 5A 08 ...", "70 0C 5A 08 ...").
constexpr size_t kChainLead = 4;

void readTlvWord(char* data, size_t from, size_t to, TlvWordSeen& seen) {
    seen.to = to;
    seen.cursor = 0;
    seen.chain = false;
    for (size_t lead = 0; lead <= kChainLead && !seen.chain && from + 2 * lead < to; ++lead) {
        seen.from = from + 2 * lead;
        seen.chain = cardmask::readTlvChain(data + seen.from, to - seen.from, seen.items) &&
                     opensChipData(seen.items[0].tag);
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

// Numbers in groups, each run of groups decided once on the clear text:
// the scan asks before it stars anything a run of groups may hold.
struct GroupedNumbers {
    std::vector<GroupedCut> cuts;
    std::vector<cardmask::DigitCut> found;  // of one run of groups
    size_t decidedTo = 0;  // the runs of groups that end before it are decided

    // The run of groups that the separator at `sep` stands in.
    void at(const char* data, size_t length, size_t sep) {
        // Two blanks are met at either one.
        if (sep > 1 && data[sep] == ' ' && data[sep - 1] == ' ' && isDigit(data[sep - 2]))
            --sep;
        if (sep >= decidedTo) {
            found.clear();
            const size_t groups = cardmask::findGroupedNumbers(data, length, sep, found);
            for (const cardmask::DigitCut& cut : found)
                cuts.push_back({cut.from, cut.to});
            const size_t cells = findTagCells(data, length, sep, cuts);
            decidedTo = groups > cells ? groups : cells;
        }
    }

    // The run of groups that the digits at data[i, end) close or open.
    void around(const char* data, size_t length, size_t i, size_t end) {
        if (i > 1 && cardmask::groupSeparatorAt(data, i - 1, length) != 0)
            at(data, length, i - 1);
        else if (i > 2 && cardmask::groupSeparatorAt(data, i - 2, length) == 2)
            at(data, length, i - 2);
        if (cardmask::groupSeparatorAt(data, end, length) != 0)
            at(data, length, end);
    }

    // The runs of groups in the track that the card number at data[i, end)
    // opens: in a track 1's name and from its data on.
    void inTrack(const char* data, size_t length, size_t i, size_t end) {
        const size_t dataAt = trackDataAt(data, i, end, length);
        if (dataAt == 0)
            return;
        if (data[end] == '^')
            for (size_t p = end + 2; p + 2 < dataAt; ++p)
                if (cardmask::groupSeparatorAt(data, p, length) != 0)
                    at(data, length, p);
        around(data, length, dataAt, dataAt + digitsFrom(data, dataAt, length));
    }
};

// Whether the digits at data[i, end) stand in the hex word of a key or
// nonce: 32 hex characters or more, a letter A, B, C or E among them (packed
// track data holds only its "D" and pad "F"). A key holds no card number.
// The verdict on the hex word read last, for the other runs in it (decided
// on the word as it was first read: stars only ever shorten a hex word).
struct HexKeySeen {
    size_t to = 0;
    bool key = false;
};

bool inHexKey(const char* data, size_t i, size_t end, size_t length, HexKeySeen& seen) {
    if (!(i > 0 && isHexLetter(data[i - 1])) && !(end < length && isHexLetter(data[end])))
        return false;
    if (i < seen.to)
        return seen.key;
    seen.key = false;
    size_t from = i;
    while (from > 0 && isHexWordChar(data[from - 1]))
        --from;
    if (from > 0 && data[from - 1] == '%' && data[from] == 'B')
        ++from;  // the format code of a track 1
    const size_t to = hexWordEnd(data, end, length);
    seen.to = to;
    if (to - from < 32)
        return false;
    for (size_t p = from; p < to; ++p) {
        const char c = static_cast<char>(data[p] | 0x20);
        if (c == 'a' || c == 'b' || c == 'c' || c == 'e')
            return seen.key = true;
    }
    return false;
}

// Whether the digits at `i` are the value of a name that gives a number
// another meaning: a merchant or terminal id, an amount, an RRN, a receipt
// number, an INN, a date or time ("MID=...", "Amount: ...", "<TID>...").
bool otherNumberNameBefore(const char* data, size_t i) {
    size_t p = i;
    for (size_t k = 0; k < 4 && p > 0; ++k) {
        const char c = data[p - 1];
        if (c != ' ' && c != '=' && c != ':' && c != '"' && c != '\'' && c != '>')
            break;
        --p;
    }
    if (p == i)
        return false;
    // After the closing tag of another element ("<TID>...</TID> 4000...")
    // the number is none of its.
    const bool afterTag = data[p] == '>';
    char folded[24];
    size_t n = 0;
    size_t q = p;
    while (q > 0 && p - q < sizeof folded &&
           (isLetter(data[q - 1]) || isDigit(data[q - 1]) || data[q - 1] == '_' || data[q - 1] == '-' || data[q - 1] == '.'))
        --q;
    if (afterTag && q > 0 && data[q - 1] == '/')
        return false;
    for (size_t k = q; k < p; ++k) {
        const char c = data[k];
        if (c == '_' || c == '-' || c == '.')
            continue;
        folded[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    static const char* const others[] = {"mid", "tid", "rrn", "inn", "amount", "amt", "sum", "total",
                                         "stamp", "date", "time", "merchantid", "terminalid", "receiptno",
                                         "receiptnumber", "merchant", "terminal", "merchantno", "merchantnumber",
                                         "terminalno", "terminalnumber"};
    for (const char* w : others)
        if (endsWith(folded, n, w))
            return true;
    return false;
}

// Card numbers with their tracks and the data of other cards' tracks, each
// run of digits as the scan meets it; with `grouped`, the numbers in groups
// too, decided before anything they hold is starred. Whether it starred
// anything.
bool maskNumbersAndTracks(char* data, size_t length, GroupedNumbers* grouped, const LineMap& map) {
    size_t i = 0;
    // The run at i stands in the track data of the card before it.
    bool inData = false;
    size_t tagWordsDone = 0;
    HexKeySeen keySeen;
    TlvWordSeen tlvSeen;
    bool wrote = false;
    while (i < length) {
        if (!inData) {
            bool group = false;
            i = map.words != 0 ? nextMappedCandidate(map, data, i, length, group) : nextCandidate(data, i, length, group);
            if (i >= length)
                break;
            if (group) {
                if (grouped != nullptr)
                    grouped->at(data, length, i);
                ++i;
                continue;
            }
        }
        size_t end = i;
        while (end < length && isDigit(data[end]))
            ++end;
        // Numbers in groups it may stand in are found from the separators
        // beside it, which the scan meets as well.
        if (!inData && end - i < 12 && outsideTracksAndHex(data, i, end, length)) {
            i = end;
            continue;
        }
        // Card data as the hex of its tag, length and value: hidden first,
        // then the run is read again as it stands.
        if (!inData && inOtherTlvItem(data, i, end, length, tlvSeen)) {
            i = end;
            continue;
        }
        if (!inData && maskTagWord(data, i, end, length, tagWordsDone)) {
            wrote = true;
            continue;
        }
        if (!inData && inHexKey(data, i, end, length, keySeen)) {
            i = end;
            continue;
        }
        const size_t n = end - i;
        if (grouped != nullptr) {
            grouped->around(data, length, i, end);
            if (n >= 12 && n <= 19 && end + 1 < length)
                grouped->inTrack(data, length, i, end);
        }
        // Decided on the clear digits, before any of them is starred.
        const bool luhn = n >= 13 && n <= 19 && passesLuhn(data + i, n) && !isDateTime(data + i, n);
        const size_t cutStart = inData ? 0 : cutTrackStart(data, i, end);
        if (cutStart != 0 && cutStart + 1 < i) {
            std::memset(data + cutStart, '*', i - 1 - cutStart);
            wrote = true;
        }
        // A number inside another card's track data is a card of its own
        // when it passes the Luhn check and opens a track of its own;
        // otherwise it is that card's data, starred whole with the track it
        // reads as.
        if ((inData || cutStart != 0) && !ownCard(data, i, end, length)) {
            const size_t after = starTrackAfter(data, i, end, length);
            starDigits(data, i, end);
            wrote = true;
            i = after > 0 ? after : end;
            inData = after > 0 && after < length && isDigit(data[after]);
            continue;
        }
        const size_t trackEnd = starTrackAfter(data, i, end, length);
        if (trackEnd > 0 || (luhn && !otherNumberNameBefore(data, i) &&
                             !(i > 0 && isUpper(data[i - 1]) && cardmask::inIbanWord(data, i, end, length)))) {
            starCardField(data + i, n, 6, 4);
            wrote = true;
        }
        i = trackEnd > 0 ? trackEnd : end;
        inData = trackEnd > 0 && trackEnd < length && isDigit(data[trackEnd]);
    }
    return wrote;
}

// Characters of a name written before "=": ASCII letters and digits, '_',
// '-' and '.' (kNameChar); among them the first letters of the pairs that
// every card-data name holds one of (kNameCue: "cv" of "cvv" and "cvc", "ck"
// of "track" and "pinblock", "pa" and "pi" of "pan", "pin" and "maskedpan",
// "rd" of "card...", "sk" of "masked..."), so that most names are passed over
// without a look at the whole of them.
constexpr unsigned char kNameChar = 1;
constexpr unsigned char kNameCue = 2;
// The characters a card-data name ends in ("pan", "pinblock", "cvv",
// "cvc", "cvd", "track2", "cardnumber", "cardno", "track2data").
constexpr unsigned char kNameLast = 4;

struct NameChars {
    unsigned char of[256] = {};
    constexpr NameChars() {
        for (int c = '0'; c <= '9'; ++c)
            of[c] = kNameChar;
        for (int c = 'a'; c <= 'z'; ++c)
            of[c] = of[c - 'a' + 'A'] = kNameChar;
        of[static_cast<unsigned char>('_')] = of[static_cast<unsigned char>('-')] =
            of[static_cast<unsigned char>('.')] = kNameChar;
        for (const char c : {'c', 'p', 'r', 's'})
            of[static_cast<unsigned char>(c)] = of[static_cast<unsigned char>(c - 'a' + 'A')] = kNameChar | kNameCue;
        for (const char c : {'n', 'k', 'v', 'c', 'd', 'r', 'a', 'o', 'e', 'x', 'j', 'l', 'b', 'm', 'f'}) {
            of[static_cast<unsigned char>(c)] |= kNameLast;
            of[static_cast<unsigned char>(c - 'a' + 'A')] |= kNameLast;
        }
        // Digits end "track2" and the numbers of fields and tags ("F35",
        // "Tag 99").
        for (int c = '0'; c <= '9'; ++c)
            of[c] |= kNameLast;
    }
};
constexpr NameChars kNameChars;

// Whether the name at [from, to) holds one of the pairs, in either case and
// with '_', '-' or '.' between the two letters or not, as the name's kind
// takes no account of them.
bool holdsCuePair(const char* data, size_t from, size_t to) {
    for (size_t j = from; j + 1 < to; ++j) {
        if ((kNameChars.of[static_cast<unsigned char>(data[j])] & kNameCue) == 0)
            continue;
        size_t k = j + 1;
        while (k < to && (data[k] == '_' || data[k] == '-' || data[k] == '.'))
            ++k;
        if (k == to)
            return false;
        const char x = static_cast<char>(data[j] | 0x20), y = static_cast<char>(data[k] | 0x20);
        if ((x == 'c' && (y == 'v' || y == 'k' || y == 'u')) || (x == 'p' && (y == 'a' || y == 'i' || y == 'b')) ||
            (x == 'r' && (y == 'd' || y == 'k')) || (x == 's' && y == 'k'))
            return true;
    }
    return false;
}

// Whether c stands in a value written after its name, of that kind: a card
// number, PIN block or verification code holds letters, digits and '*',
// '-', '.', '_' (a number cut already, a value in groups); a track also its
// separators "=", "^", "/", "%" and "?". Anything else ends the value (a
// blank, a control byte such as the ESC between a pin pad's fields, a ":"
// after it), so a name glued after a value ("550/sPinBlock = ...",
// "456~PinBlock: ...") is read on its own.
bool inValue(char c, NameKind kind) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    switch (c) {
        case '*': case '-': case '.': case '_':
            return true;
        case '=': case '^': case '/': case '%': case '?':
            return kind == NameKind::Track || kind == NameKind::TrackField;
        default:
            return false;
    }
}

bool isNameChar(char c) {
    return (kNameChars.of[static_cast<unsigned char>(c)] & kNameChar) != 0;
}

// The letters that may stand before a card-data name's last two, its '_',
// '-', '.' and blanks aside, by those two: the ends of the card words, the
// holder words and the names written as one word ("pan", "cardno",
// "track", "number", "code", "data", "hex", "c.v.v", "Card_No"). A digit
// may end any name ("track2").
struct NameEnds {
    uint32_t before[256] = {};     // the letters before the last
    uint32_t third[26][26] = {};  // the letters before those two
    constexpr NameEnds() {
        constexpr const char* ends[] = {"pan", "pin", "cvv", "cvc", "cvd", "num", "epb", "blk", "trk", "ode", "nno", "ack",
                                        "ock", "ber", "dno", "ata", "lue", "val", "hex", "enc", "obj", "str", "ent"};
        for (const char* e : ends) {
            const int y = e[1] - 'a', x = e[2] - 'a';
            before['a' + x] |= 1u << y;
            before['A' + x] |= 1u << y;
            third[x][y] |= 1u << (e[0] - 'a');
        }
        for (int c = '0'; c <= '9'; ++c)
            before[c] = ~0u;
    }
};
constexpr NameEnds kNameEnds;

// Whether the name that ends at `to` may end as a card-data name does, by
// its last three letters; a last letter alone is read with the word before.
bool mayEndCardName(const char* data, size_t to) {
    const uint32_t before = kNameEnds.before[static_cast<unsigned char>(data[to - 1])];
    if (before == ~0u)
        return true;
    size_t k = to - 1;
    while (k > 0 && (data[k - 1] == '_' || data[k - 1] == '-' || data[k - 1] == '.'))
        --k;
    if (k == 0 || !isNameChar(data[k - 1]))
        return true;
    const char y = static_cast<char>(data[k - 1] | 0x20);
    if (!(y >= 'a' && y <= 'z' && ((before >> (y - 'a')) & 1) != 0))
        return false;
    size_t j = k - 1;
    while (j > 0 && (data[j - 1] == '_' || data[j - 1] == '-' || data[j - 1] == '.' || data[j - 1] == ' '))
        --j;
    const char z = static_cast<char>(j > 0 ? data[j - 1] | 0x20 : 0);
    const int x = (data[to - 1] | 0x20) - 'a';
    return !(z >= 'a' && z <= 'z') || ((kNameEnds.third[x][y - 'a'] >> (z - 'a')) & 1) != 0;
}

// Whether the name that ends at `to` may be a tag by its number: two or four
// hex characters after its head or a separator ("Tag 5A", "TAG_9F6B").
bool mayEndTag(const char* data, size_t to) {
    auto opens = [](char c) { return c == 'g' || c == 'G' || c == ' ' || c == '_' || c == '-' || c == '#'; };
    return (to >= 3 && opens(data[to - 3])) || (to >= 5 && opens(data[to - 5]));
}

// The kind of the name that ends at nameEnd: one word of name characters,
// or two apart by one blank ("PIN BLOCK", "Track 2", "Card Number") where
// the last alone is none. Most words are passed over by the letters they
// hold. nameStart is where the name starts.
NameKind kindOfNameBefore(const char* data, size_t nameEnd, size_t& nameStart) {
    nameStart = nameEnd;
    if (nameEnd == 0 || (kNameChars.of[static_cast<unsigned char>(data[nameEnd - 1])] & kNameLast) == 0)
        return NameKind::None;
    // Only a name that may end as a card-data word does is read, or a field
    // or tag by its number.
    const bool wordEnd = mayEndCardName(data, nameEnd);
    if (!wordEnd && !(isHexWordChar(data[nameEnd - 1]) && mayEndTag(data, nameEnd)))
        return NameKind::None;
    size_t last = nameEnd;
    unsigned char seen = 0;
    for (unsigned char k; last > 0 && (k = kNameChars.of[static_cast<unsigned char>(data[last - 1])]) != 0; --last)
        seen |= k;
    nameStart = last;
    if (last == nameEnd)
        return NameKind::None;
    size_t first = last;
    if (last >= 2 && data[last - 1] == ' ' && isNameChar(data[last - 2])) {
        for (first = last - 1; first > 0 && isNameChar(data[first - 1]); --first)
            seen |= kNameChars.of[static_cast<unsigned char>(data[first - 1])];
    }
    // A field or tag by its number ("F2", "DE 52", "Tag 5A") holds no cue;
    // digits before its head are a text's own ("04F52=", a status after its
    // level).
    if (isHexWordChar(data[nameEnd - 1])) {
        size_t one = last, two = first;
        while (one < nameEnd && isDigit(data[one]))
            ++one;
        while (two < last && isDigit(data[two]))
            ++two;
        if (const NameKind field = two < last ? fieldKindOf(data + two, nameEnd - two) : NameKind::None;
            field != NameKind::None) {
            nameStart = two;
            return field;
        }
        if (const NameKind field = one < nameEnd ? fieldKindOf(data + one, nameEnd - one) : NameKind::None;
            field != NameKind::None)
            return field;
        // An ISO 8583 field by its number in three digits, as a message's
        // dump writes it ("052: ...", "002: ...").
        if (nameEnd - last == 3 && one == nameEnd && data[last] == '0' && (last == 0 || !isNameChar(data[last - 1])))
            return isoFieldKind(decimalOf(data + last, 3));
    }
    if ((seen & kNameCue) == 0 || !wordEnd)
        return NameKind::None;
    // A name starts with no digit: digits before it are a text's own
    // ("04CVC = ...", a status text after its level).
    auto skipDigits = [data](size_t from, size_t to) {
        size_t lead = from;
        while (lead < to && isDigit(data[lead]))
            ++lead;
        return lead < to ? lead : from;
    };
    last = skipDigits(last, nameEnd);
    if (first < last)
        first = skipDigits(first, last - 1);
    // Both words read together ("PIN BLOCK", "DE 52", "x PAN"), and the last
    // alone as a whole card-data name in capitals ("x SPINBLOCK").
    const size_t from = first < last && nameEnd - first <= kShortName ? first : last;
    if (!holdsCuePair(data, from, nameEnd))
        return NameKind::None;
    NameKind kind = kindOfName(data + from, nameEnd - from);
    if (kind != NameKind::None)
        nameStart = from;
    else if (from != last && nameEnd - last >= 3)
        kind = kindOfName(data + last, nameEnd - last);
    return kind;
}

// The byte cells of a PIN block among `cells` cells that follow its name:
// eight (sixteen for a block of AES, ISO 9564 format 4); the cells after them
// are another field's.
size_t pinBlockCells(size_t cells) {
    return cells >= 16 ? 16 : cells >= 8 ? 8 : cells;
}

// Where a PIN block written after its name and a blank ends ("PIN
// 5A3C9E71B2D4F086", "PIN 5A 3C 9E 71 B2 D4 F0 86"): sixteen hex characters
// as one word or as eight byte cells at `at`; 0 when none stands there.
size_t pinBlockEnd(const char* data, size_t at, size_t length) {
    // Its hex may hold a run that the scan cut as a card number already
    // ("1B730918***6432D"): the whole block is starred all the same.
    size_t end = at;
    while (end < length && (isHexWordChar(data[end]) || data[end] == '*'))
        ++end;
    if (end == at + 16)
        return end;
    size_t cells = 0;
    hexCellsEnd(data, at, length, cells, 16);
    return cells >= 8 ? at + 3 * pinBlockCells(cells) - 1 : 0;
}

// The value of a card-data name whose separator ("=" or ":") is at sep,
// masked: in quotes up to the closing one, byte cells as far as they go,
// otherwise up to where the value ends. Where the scan goes on.
size_t maskValueAfter(char* data, size_t length, size_t sep, NameKind kind) {
    size_t from = sep + 1;
    while (from < length && data[from] == ' ')
        ++from;
    size_t to = from, cells = 0;
    bool cutOff = false;
    if (from < length && (data[from] == '"' || data[from] == '\'')) {
        const char quote = data[from++];
        to = from;
        while (to < length && data[to] != quote && data[to] != '\r' && data[to] != '\n')
            ++to;
        cutOff = to >= length;
    } else {
        // A PIN block's cells are sixteen at most: no more are read.
        const bool block = kind == NameKind::Secret || kind == NameKind::Pin;
        to = hexCellsEnd(data, from, length, cells, block ? 17 : SIZE_MAX);
        if (cells < 2)
            for (to = from; to < length && inValue(data[to], kind);)
                ++to;
        else if (block && cells > 8) {
            cells = pinBlockCells(cells);
            to = from + 3 * cells - 1;
        }
    }
    if (shapeMaskedTrack(data, from, to, kind))
        return to > sep + 1 ? to : sep + 1;
    if (kind == NameKind::CardNumber)
        cutNumberDigits(data, from, to);
    else if (cutOff || hasShape(data, from, to, kind))
        for (size_t p = from; p < to; ++p)
            data[p] = data[p] == ' ' && cells >= 2 ? ' ' : '*';  // byte cells keep their blanks
    return to > sep + 1 ? to : sep + 1;
}

// A JSON member in a line ("pinBlock":"...", "cvc": 456, "track2":{...}),
// its ":" at sep and the closing quote of its name at quote: the value
// masked as the JSON mask masks it. A JSON text written inside a JSON string
// (its quotes escaped: {\"cvc\":\"456\"}) has its string values masked to
// the next escaped quote. Where the scan goes on.
size_t maskJsonMemberAt(char* data, size_t length, size_t sep, size_t quote) {
    const bool escaped = quote > 0 && data[quote - 1] == '\\';
    const size_t nameEnd = escaped ? quote - 1 : quote;
    size_t open = nameEnd;
    while (open > 0 && nameEnd - open <= kShortName && data[open - 1] != '"')
        --open;
    if (open == 0 || data[open - 1] != '"' || (escaped && (open < 2 || data[open - 2] != '\\')))
        return sep + 1;
    const NameKind kind = kindOfName(data + open, nameEnd - open);
    if (kind == NameKind::None)
        return sep + 1;
    size_t at = sep + 1;
    while (at < length && isBlank(data[at]))
        ++at;
    if (escaped && at + 1 < length && data[at] == '\\' && data[at + 1] == '"') {
        size_t to = at + 2;
        while (to < length && !(data[to] == '"' && data[to - 1] == '\\'))
            ++to;
        const size_t end = to < length ? to - 1 : length;
        maskValueAt(data, at + 2, end, kind, to >= length);
        return end;
    }
    return maskJsonValueAt(data, length, at, kind);
}

// The text of an XML element under a card-data name ("<PinBlock>...",
// "<Cvv2 fmt=\"n\">...") whose start tag ends at gt, masked up to the next
// "<". Where the scan goes on.
size_t maskElementAt(char* data, size_t length, size_t gt) {
    size_t nameEnd = gt;
    if (gt > 0 && (data[gt - 1] == '"' || data[gt - 1] == '\'')) {
        // Attributes: the name is the word after the "<" before them.
        size_t open = gt;
        while (open > 0 && gt - open <= 2 * kShortName && data[open - 1] != '<' && data[open - 1] != '>' &&
               data[open - 1] != '\n')
            --open;
        if (open == 0 || data[open - 1] != '<')
            return gt + 1;
        for (nameEnd = open; nameEnd < gt && isNameChar(data[nameEnd]);)
            ++nameEnd;
    }
    size_t nameStart = nameEnd;
    while (nameStart > 0 && isNameChar(data[nameStart - 1]))
        --nameStart;
    if (nameStart == 0 || nameStart == nameEnd || data[nameStart - 1] != '<')
        return gt + 1;
    size_t ignored = 0;
    const NameKind kind = kindOfNameBefore(data, nameEnd, ignored);
    if (kind == NameKind::None)
        return gt + 1;
    // The text: up to the next "<", or the section of a CDATA ("<![CDATA[456]]>");
    // blanks and line breaks around it (a pretty-printed document) are no
    // part of it.
    size_t from = gt + 1;
    while (from < length && isBlank(data[from]))
        ++from;
    size_t to = from;
    bool cutOff = false;
    if (length - from >= 9 && std::memcmp(data + from, "<![CDATA[", 9) == 0) {
        from += 9;
        for (to = from; to < length && !(data[to] == ']' && to + 2 < length && data[to + 1] == ']' && data[to + 2] == '>');)
            ++to;
        cutOff = to >= length;
    } else {
        while (to < length && data[to] != '<')
            ++to;
        cutOff = to >= length;
        while (to > from && isBlank(data[to - 1]))
            --to;
    }
    if (kind == NameKind::CardNumber)
        cutNumberDigits(data, from, to);
    else
        maskValueAt(data, from, to, kind, cutOff);
    return to > gt + 1 ? to : gt + 1;
}

// The kind of a field or element written before a value by its number in
// a key of its own: "tag=99 len=08 val=...", "<field id="2" value=.../>",
// the value's name ("val", "value", "data") at [nameStart, nameEnd).
NameKind keyedFieldKind(const char* data, size_t nameStart, size_t nameEnd) {
    const size_t n = nameEnd - nameStart;
    char low[6];
    if (n < 3 || n > 5)
        return NameKind::None;
    for (size_t k = 0; k < n; ++k)
        low[k] = static_cast<char>(data[nameStart + k] | 0x20);
    if (!((n == 3 && std::memcmp(low, "val", 3) == 0) || (n == 5 && std::memcmp(low, "value", 5) == 0) ||
          (n == 4 && std::memcmp(low, "data", 4) == 0)))
        return NameKind::None;
    size_t p = nameStart;
    for (int keys = 0; keys < 3; ++keys) {
        while (p > 0 && (data[p - 1] == ' ' || data[p - 1] == ',' || data[p - 1] == ';'))
            --p;
        // KEY=NUMBER or KEY="NUMBER"
        size_t valEnd = p;
        if (valEnd > 0 && (data[valEnd - 1] == '"' || data[valEnd - 1] == '\''))
            --valEnd;
        size_t valStart = valEnd;
        while (valStart > 0 && valEnd - valStart < 5 && isHexWordChar(data[valStart - 1]))
            --valStart;
        size_t eq = valStart;
        if (eq > 0 && (data[eq - 1] == '"' || data[eq - 1] == '\''))
            --eq;
        if (valStart == valEnd)
            return NameKind::None;
        // The field or tag named in a word of its own before its keys ("F52
        // len=16 val=...").
        auto ownWord = [&]() {
            size_t word = p;
            while (word > 0 && p - word < 16 && isNameChar(data[word - 1]))
                --word;
            if (keys == 0 || word == p || (word > 0 && isNameChar(data[word - 1])))
                return NameKind::None;
            return fieldKindOf(data + word, p - word);
        };
        if (eq == 0 || (data[eq - 1] != '=' && data[eq - 1] != ':'))
            return ownWord();
        size_t keyStart = eq - 1;
        while (keyStart > 0 && eq - 1 - keyStart < 6 && isLetter(data[keyStart - 1]))
            --keyStart;
        const size_t kn = eq - 1 - keyStart;
        char key[6];
        if (kn == 0 || kn > 5)
            return ownWord();
        for (size_t k = 0; k < kn; ++k)
            key[k] = static_cast<char>(data[keyStart + k] | 0x20);
        auto keyIs = [&](const char* w) { return std::strlen(w) == kn && std::memcmp(key, w, kn) == 0; };
        if (keyIs("len") || keyIs("length") || keyIs("fmt") || keyIs("type")) {
            p = keyStart;
            continue;
        }
        if (keyIs("tag"))
            return emvTagKind(hexTagOf(data + valStart, valEnd - valStart));
        if (keyIs("id") || keyIs("no") || keyIs("num") || keyIs("field") || keyIs("fld") || keyIs("bit") ||
            keyIs("de")) {
            const int field = decimalOf(data + valStart, valEnd - valStart);
            return field < 0 ? NameKind::None : isoFieldKind(field);
        }
        return ownWord();
    }
    return NameKind::None;
}

// The value after a card-data name and a blank ("PinData 7C1E4A90D3B8F265",
// "CVV2 456", "PAN 4000001234567890"): a word (or byte cells) of the shape
// of the name's data. The end of the value masked, or 0.
size_t maskValueAfterBlank(char* data, size_t length, size_t at) {
    size_t from = at + 1;
    while (from < length && data[from] == ' ')
        ++from;
    if (from >= length || !(isHexWordChar(data[from]) || data[from] == '*'))
        return 0;
    size_t word = from;
    while (word < length && (isHexWordChar(data[word]) || data[word] == '*'))
        ++word;
    const size_t n = word - from;
    if (n < 2 || n > 48 || (word < length && isLetter(data[word]) && !isHexLetter(data[word])))
        return 0;
    // Only a value of a shape some card data has is worth a look at the
    // name: a PIN block (16 hex, or byte cells), a code (3 or 4 digits), a
    // number or track (13 digits or more).
    const bool cell = n == 2 && word + 2 < length && data[word] == ' ' && isHexWordChar(data[word + 1]);
    if (!(n == 16 || cell || n == 3 || n == 4 || n >= 13))
        return 0;
    // A value starred already ("************7899", a number cut): a PIN
    // block may hold the cut run of six digits, no more.
    size_t stars = 0;
    for (size_t p = from; p < word; ++p)
        stars += data[p] == '*' ? 1 : 0;
    if (stars > 6)
        return 0;
    size_t nameStart = 0;
    const NameKind kind = kindOfNameBefore(data, at, nameStart);
    switch (kind) {
        case NameKind::Secret:
        case NameKind::Pin: {
            const size_t end = pinBlockEnd(data, from, length);
            if (end == 0)
                return 0;
            for (size_t p = from; p < end; ++p)
                data[p] = data[p] == ' ' ? ' ' : '*';
            return end;
        }
        case NameKind::Code:
        case NameKind::CardNumber:
        case NameKind::Track:
        case NameKind::TrackField: {
            size_t to = from;
            while (to < length && inValue(data[to], kind))
                ++to;
            if (!hasShape(data, from, to, kind))
                return 0;
            // A track after a blank is masked by its shape where it has one.
            maskValueAt(data, from, to, kind == NameKind::Track ? NameKind::TrackField : kind);
            return to;
        }
        default:
            return 0;
    }
}

// The card-data value whose sign is at `at`, masked: after "=" or ":" (a
// name before it, blanks around it allowed, or a JSON member's quoted name),
// after the ">" of an element's start tag, after a blank that follows a
// card-data name when a value of its shape stands after it, after a
// bracketed field or tag ("[002]", "[99]"). Where the scan goes on.
size_t maskNamedValueAt(char* data, size_t length, size_t at) {
    const char c = data[at];
    if (c == '>')
        return maskElementAt(data, length, at);
    if (c == ']') {
        // "[052]", "[99]" and the value after it, a "=" or ":" between or not.
        size_t open = at;
        while (open > 0 && at - open < 5 && data[open - 1] != '[')
            --open;
        if (open == 0 || data[open - 1] != '[')
            return at + 1;
        const NameKind kind = bracketKindOf(data + open, at - open);
        if (kind == NameKind::None)
            return at + 1;
        size_t sep = at;
        size_t p = at + 1;
        while (p < length && data[p] == ' ')
            ++p;
        if (p < length && (data[p] == '=' || data[p] == ':'))
            sep = p;
        return maskValueAfter(data, length, sep, kind);
    }
    if (c == ' ') {
        const size_t end = maskValueAfterBlank(data, length, at);
        return end > 0 ? end : at + 1;
    }
    size_t nameEnd = at;
    while (nameEnd > 0 && data[nameEnd - 1] == ' ')
        --nameEnd;
    if (c == ':' && nameEnd > 0 && data[nameEnd - 1] == '"')
        return maskJsonMemberAt(data, length, at, nameEnd - 1);
    // "Field 052 (LLVAR): ...": the format after the name.
    if (nameEnd > 0 && data[nameEnd - 1] == ')') {
        size_t open = nameEnd - 1;
        while (open > 0 && nameEnd - open < 12 && data[open - 1] != '(')
            --open;
        if (open == 0 || data[open - 1] != '(')
            return at + 1;
        nameEnd = open - 1;
        while (nameEnd > 0 && data[nameEnd - 1] == ' ')
            --nameEnd;
    }
    size_t nameStart = 0;
    NameKind kind = kindOfNameBefore(data, nameEnd, nameStart);
    if (kind == NameKind::None && c == '=' && nameStart < nameEnd)
        kind = keyedFieldKind(data, nameStart, nameEnd);
    if (kind == NameKind::None)
        return at + 1;
    return maskValueAfter(data, length, at, kind);
}

// Whether the blank at `at` follows two byte cells ("... 3A 7C 1E"): read
// as a name of two words they are none, but for a field's number ("DE 52",
// "9F 02", "00 F2"); no cue pair is made of hex characters.
inline bool endsCellsOfNoName(const char* data, size_t at) {
    if (at < 6 || data[at - 3] != ' ' || data[at - 6] != ' ')
        return false;
    const char a = data[at - 5], b = data[at - 4], c = data[at - 2], d = data[at - 1];
    if (!isHexWordChar(a) || !isHexWordChar(b) || !isHexWordChar(c) || !isHexWordChar(d))
        return false;
    if ((c | 0x20) == 'f' && isDigit(d))
        return false;
    return !(isDigit(c) && isDigit(d) && (((a | 0x20) == 'd' && (b | 0x20) == 'e') || (isDigit(a) && (b | 0x20) == 'f')));
}

// Whether the scan looks at the sign at `at` (1 or more): a "=", ":" or
// ">" after what may end a card-data name (a blank, quote or ")", a letter
// a name ends in, a digit or hex letter of a track's, field's or tag's
// number), a "]" that closes a bracketed number, a blank after a letter or
// digit a name ends in before a hex character.
__attribute__((always_inline)) inline bool worthALook(const char* data, size_t length, size_t at) {
    const char c = data[at], before = data[at - 1];
    if (c == ']')
        return at >= 2 && isHexWordChar(before);
    if (c == ' ')
        return (kNameChars.of[static_cast<unsigned char>(before)] & kNameLast) != 0 && at + 1 < length &&
               (isHexWordChar(data[at + 1]) || data[at + 1] == ' ' || data[at + 1] == '*') &&
               !endsCellsOfNoName(data, at);
    if (before == ' ' || before == '"' || before == '\'' || before == ')')
        return true;
    if ((kNameChars.of[static_cast<unsigned char>(before)] & kNameLast) == 0)
        return false;
    if (!isDigit(before))
        return true;
    // Digits end a name after letters ("track2", "F52", "bit035") or after
    // a head and a blank ("DE 52", "Tag 99"); a time "10:20" is none.
    size_t p = at - 1;
    while (p > 0 && at - p < 5 && isDigit(data[p - 1]))
        --p;
    // An ISO 8583 field in three digits at a word's start ("052: ...").
    if (at - p == 3 && data[p] == '0' && (p == 0 || !isNameChar(data[p - 1])))
        return true;
    if (p == 0)
        return false;
    if (isLetter(data[p - 1]) || data[p - 1] == '_' || data[p - 1] == '-' || data[p - 1] == '.')
        return true;
    return data[p - 1] == ' ' && p >= 2 && isLetter(data[p - 2]);
}

// Whether what follows the sign at `at` may be a value of card data: a
// quoted, JSON or CDATA value, a track's opening, or three hex characters,
// digits or stars at least (cells apart by blanks too). No card data is
// shorter, so most signs of a line ("rc=0", "<Status>OK") are passed over
// without a look at the name.
__attribute__((always_inline)) inline bool valueMayFollow(const char* data, size_t length, size_t at) {
    size_t p = at + 1;
    while (p < length && (data[p] == ' ' || data[p] == '\t' || data[p] == '\r' || data[p] == '\n'))
        ++p;
    if (p >= length)
        return data[at] == '>';  // an element the text cuts off
    const char c = data[p];
    if (c == '"' || c == '\'' || c == '{' || c == '[' || c == '<' || c == '%' || c == ';' || c == '\\')
        return true;
    size_t run = 0;
    for (size_t q = p; q < length && run < 3; ++q) {
        if (isHexWordChar(data[q]) || data[q] == '*')
            ++run;
        else if (!(data[q] == ' ' && run > 0))
            break;
    }
    return run >= 3 || (c == 'B' && p + 1 < length && isDigit(data[p + 1]));
}

inline bool signAt(const char* data, size_t length, size_t at) {
    const char c = data[at];
    return at > 0 && (c == '=' || c == ':' || c == '>' || c == ' ' || c == ']') && worthALook(data, length, at) &&
           (c == ' ' || c == ']' || valueMayFollow(data, length, at));
}

// Values under a card-data name, wherever they stand: a track, PIN block or
// verification code starred whole, a card number cut to its first six and
// last four digits (the rest of the mask ran over them already, so what
// maskNamedValue gives). Other bytes stay. From the signs in `map` where the
// text is as it was mapped, or sixteen bytes a step where the processor has
// the instructions for it.
// Chip data written as "T<tag> L<length> V<value>" ("T99 L08 V7C1E..."): the
// value of a card-data tag masked as the tag's data.
void maskTagLengthValues(char* data, size_t length) {
    for (const char* v = static_cast<const char*>(std::memchr(data, 'V', length)); v != nullptr;
         v = static_cast<const char*>(std::memchr(v + 1, 'V', static_cast<size_t>(data + length - v - 1)))) {
        const size_t at = static_cast<size_t>(v - data);
        if (at < 6 || data[at - 1] != ' ')
            continue;
        size_t l = at - 1;
        while (l > 0 && at - 1 - l < 3 && isDigit(data[l - 1]))
            --l;
        if (l == at - 1 || l < 4 || data[l - 1] != 'L' || data[l - 2] != ' ')
            continue;
        const size_t tagEnd = l - 2;
        size_t t = tagEnd;
        while (t > 0 && tagEnd - t < 4 && isHexWordChar(data[t - 1]))
            --t;
        if (t == 0 || data[t - 1] != 'T' || (t > 1 && isNameChar(data[t - 2])))
            continue;
        const NameKind kind = emvTagKind(hexTagOf(data + t, tagEnd - t));
        if (kind == NameKind::None)
            continue;
        const size_t declared = static_cast<size_t>(decimalOf(data + l, at - 1 - l));
        const size_t from = at + 1;
        size_t to = from;
        while (to < length && to - from < 2 * declared && (isHexWordChar(data[to]) || data[to] == '*'))
            ++to;
        if (to > from)
            maskValueAt(data, from, to, kind == NameKind::TrackField ? NameKind::TrackField : kind,
                        kind == NameKind::Secret);
    }
}

void maskNamedValues(char* data, size_t length, const LineMap* map) {
    size_t i = 0;  // where the next sign is looked for
    if (map != nullptr) {
        // The signs the first walk found, on a text no pass starred yet.
        for (size_t p = nextBit(map->named, map->words, 1); p != SIZE_MAX; p = nextBit(map->named, map->words, p + 1)) {
            if (p < i || data[p] == '-')
                continue;
            if (data[p] == ' ') {
                // A value after a blank is a word of hex characters or
                // stars of a length some card data has (maskValueAfterBlank):
                // two as a byte cell, three, four, thirteen or more.
                const size_t n = runFrom(map->hexStar, map->words, p + 1);
                if ((n >= 5 && n <= 12) ||
                    (n == 2 && !(p + 4 < length && data[p + 3] == ' ' && isHexWordChar(data[p + 4]))))
                    continue;
            }
            if (worthALook(data, length, p) && (data[p] == ' ' || data[p] == ']' || valueMayFollow(data, length, p)))
                i = maskNamedValueAt(data, length, p);
        }
        return;
    }
    size_t at = 0;
#if defined(__SSE2__)
    if (length >= 17) {
        const __m128i equals = _mm_set1_epi8('='), colon = _mm_set1_epi8(':'), gt = _mm_set1_epi8('>'),
                      close = _mm_set1_epi8(']');
        const __m128i blank = _mm_set1_epi8(' ');
        const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), smallA = _mm_set1_epi8('a'),
                      five = _mm_set1_epi8(5), lower = _mm_set1_epi8(0x20), star = _mm_set1_epi8('*');
        auto within = [](__m128i v, __m128i base, __m128i span) {
            const __m128i d = _mm_sub_epi8(v, base);
            return _mm_cmpeq_epi8(_mm_min_epu8(d, span), d);
        };
        // No sign at the first byte has a name before it; the byte after
        // the last of a block is read with it.
        for (at = 1; at + 17 <= length; at += 16) {
            const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
            const __m128i signs = _mm_or_si128(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(raw, equals), _mm_cmpeq_epi8(raw, colon)),
                             _mm_cmpeq_epi8(raw, gt)),
                _mm_cmpeq_epi8(raw, close));
            // A blank before a hex character, a star or a blank: a value may
            // follow it.
            const __m128i hexAfter = _mm_or_si128(
                _mm_or_si128(within(after, zero, nine), within(_mm_or_si128(after, lower), smallA, five)),
                _mm_or_si128(_mm_cmpeq_epi8(after, star), _mm_cmpeq_epi8(after, blank)));
            const __m128i ends = _mm_and_si128(_mm_cmpeq_epi8(raw, blank), hexAfter);
            uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(signs, ends)));
            while (m != 0) {
                const size_t p = at + static_cast<size_t>(__builtin_ctz(m));
                m &= m - 1;
                if (p >= i && worthALook(data, length, p) &&
                    (data[p] == ' ' || data[p] == ']' || valueMayFollow(data, length, p)))
                    i = maskNamedValueAt(data, length, p);
            }
        }
    }
#endif
    for (at = at > i ? at : i; at < length; ++at)
        if (at >= i && signAt(data, length, at))
            i = maskNamedValueAt(data, length, at);
}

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

int base64Value(char c) {
    return kBase64.of[static_cast<unsigned char>(c)];
}

// The word [from, to) of Base64 characters (16 or more), as the hex of a
// text or as Base64.
void maskEncodedWord(char* data, size_t from, size_t to, bool hex) {
    if (hex && (to - from) % 2 == 0) {
        // Items of chip data written as one word ("99087C1E...", "5A08...").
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

// The classes of up to 64 bytes that the first walk tells apart, a bit a
// byte.
struct ByteClasses {
    uint64_t digit = 0;
    uint64_t sep = 0;      // a blank or dash
    uint64_t sign = 0;     // "=", ":" or ">"
    uint64_t close = 0;    // "]"
    uint64_t hexStar = 0;  // a hex character or "*"
    uint64_t base64 = 0;
    uint64_t gsep = 0;     // what may separate the groups of a number
    uint64_t blank = 0;
    uint64_t eq = 0, three = 0, vee = 0;  // "=", "3" and "V": "=3D", "T99 L08 V..."
    bool percent = false;
    // Of those: letters that are no hex letters, "+", "/" and stars; hex
    // letters; digits and stars; what no value of card data follows
    // directly; what no pass stars into another class (blanks, dashes,
    // letters that are no hex letters, "+", "/") (set by derive).
    uint64_t wordStar = 0, hexLetter = 0, digitStar = 0, noValue = 0, stable = 0;

    void derive() {
        wordStar = base64 ^ hexStar;
        hexLetter = hexStar & base64 & ~digit;
        digitStar = digit | (hexStar & ~base64);
        noValue = (base64 & ~hexStar) | sign | close;
        stable = sep | (wordStar & ~(hexStar & ~base64));
    }

#if defined(__SSE2__)
    // The sixteen bytes at p, their bits from `shift` on.
    __attribute__((always_inline)) void add16(const char* p, unsigned shift, __m128i& percents, unsigned drop = 0) {
        // Letters in either case folded to small ones ("A" | 0x20 is "a"; no
        // other byte folds into "a" to "z").
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i folded = _mm_or_si128(raw, _mm_set1_epi8(0x20));
        const __m128i dig = within(raw, '0', 9);
        const __m128i hexChar = _mm_or_si128(dig, within(folded, 'a', 5));
        digit |= bits(dig, drop, shift);
        sep |= bits(_mm_or_si128(is(raw, ' '), is(raw, '-')), drop, shift);
        sign |= bits(_mm_or_si128(_mm_or_si128(is(raw, '='), is(raw, ':')), is(raw, '>')), drop, shift);
        close |= bits(is(raw, ']'), drop, shift);
        hexStar |= bits(_mm_or_si128(hexChar, is(raw, '*')), drop, shift);
        base64 |= bits(_mm_or_si128(_mm_or_si128(within(folded, 'a', 25), dig),
                                    _mm_or_si128(is(raw, '+'), is(raw, '/'))),
                       drop, shift);
        gsep |= static_cast<uint64_t>(groupSeparators(raw) >> drop) << shift;
        blank |= static_cast<uint64_t>(blanks(raw) >> drop) << shift;
        eq |= bits(is(raw, '='), drop, shift);
        three |= bits(is(raw, '3'), drop, shift);
        vee |= bits(is(raw, 'V'), drop, shift);
        percents = _mm_or_si128(percents, _mm_or_si128(_mm_or_si128(is(raw, '%'), is(raw, '\\')),
                                                       _mm_or_si128(is(raw, '&'), is(raw, '+'))));
    }
    static __m128i within(__m128i v, char base, char span) {
        const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(base));
        return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
    }
    static __m128i is(__m128i v, char c) {
        return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
    }
    static uint64_t bits(__m128i v, unsigned drop, unsigned shift) {
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)) >> drop) << shift;
    }

    // add(p, shift, drop) for each sixteen of the n bytes at data, `behind`
    // bytes of the text before them: the bytes at p from `drop` on are those
    // of bits `shift` on. Returned: how many of the bits added stand for
    // bytes before data (the last 64 bytes up to data + n are read where the
    // text holds them; a flag of a class, as of a "%", may be of those).
    template <class Add>
    __attribute__((always_inline)) static unsigned eachSixteen(const char* data, size_t n, size_t behind, Add add) {
        if (n == 64 || behind >= 64 - n) {
            const char* const p = data + n - 64;
            add(p, 0u, 0u);
            add(p + 16, 16u, 0u);
            add(p + 32, 32u, 0u);
            add(p + 48, 48u, 0u);
            return static_cast<unsigned>(64 - n);
        }
        size_t i = 0;
        for (; i + 16 <= n; i += 16)
            add(data + i, static_cast<unsigned>(i), 0u);
        if (i < n) {
            const unsigned drop = static_cast<unsigned>(16 - (n - i));
            if (behind + i >= drop) {
                // The last sixteen bytes of the text, those before these
                // dropped (read from the text itself: a copy written in
                // pieces and read whole stalls the load).
                add(data + i - drop, static_cast<unsigned>(i), drop);
            } else {
                // A short text: its bytes as the first of sixteen, the
                // rest zero bytes (which are of no class).
                char last[16] = {};
                std::memcpy(last, data + i, n - i);
                add(static_cast<const char*>(last), static_cast<unsigned>(i), 0u);
            }
        }
        return 0;
    }
#endif

    // The n bytes at data, `behind` bytes of the text before them.
    ByteClasses(const char* data, size_t n, size_t behind) {
#if defined(__SSE2__)
        __m128i percents = _mm_setzero_si128();
        const unsigned before = eachSixteen(data, n, behind, [&](const char* p, unsigned shift, unsigned drop) {
            add16(p, shift, percents, drop);
        });
        if (before != 0)
            for (uint64_t* x : {&digit, &sep, &sign, &close, &hexStar, &base64, &gsep, &blank, &eq, &three, &vee})
                *x >>= before;
        percent = _mm_movemask_epi8(percents) != 0;
        derive();
#else
        (void)behind;
        for (size_t i = 0; i < n; ++i) {
            const char c = data[i];
            const uint64_t bit = uint64_t{1} << i;
            digit |= isDigit(c) ? bit : 0;
            sep |= c == ' ' || c == '-' ? bit : 0;
            sign |= c == '=' || c == ':' || c == '>' ? bit : 0;
            close |= c == ']' ? bit : 0;
            hexStar |= isHexWordChar(c) || c == '*' ? bit : 0;
            base64 |= base64Value(c) >= 0 ? bit : 0;
            gsep |= cardmask::isGroupSeparatorChar(c) ? bit : 0;
            blank |= c == ' ' ? bit : 0;
            eq |= c == '=' ? bit : 0;
            three |= c == '3' ? bit : 0;
            vee |= c == 'V' ? bit : 0;
            percent = percent || c == '%' || c == '\\' || c == '&' || c == '+';
        }
        derive();
#endif
    }
    ByteClasses() = default;
};

// The "M", "N" and "O" of up to 64 bytes (they open the Base64 of digits),
// a bit a byte: read only where a run of sixteen Base64 characters is.
uint64_t mnoOf(const char* data, size_t n, size_t behind) {
    uint64_t mno = 0;
#if defined(__SSE2__)
    const unsigned before = ByteClasses::eachSixteen(data, n, behind, [&](const char* p, unsigned shift, unsigned drop) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        mno |= ByteClasses::bits(ByteClasses::within(raw, 'M', 2), drop, shift);
    });
    mno >>= before;
#else
    (void)behind;
    for (size_t i = 0; i < n; ++i)
        mno |= data[i] == 'M' || data[i] == 'N' || data[i] == 'O' ? uint64_t{1} << i : 0;
#endif
    return mno;
}

// What one walk over a text tells the passes after it, so that a line
// without their work leaves each of them unread: whether it holds a digit,
// a "%", a word of sixteen Base64 characters or more, and whether such a
// word may be an encoded text (a word of sixteen hex characters or more, or
// words that hold three of the "M", "N" and "O" that open the Base64 of
// digits); in `map`, where each pass has work. Starring later passes do only
// shortens words and takes letters away, so what this says of the clear text
// holds for the starred one.
struct LineSurvey {
    bool digit = false;
    bool percent = false;
    bool quotedSign = false;  // a "=" before a "3" (a quoted-printable "=3D" may stand there)
    bool tagLengthValue = false;  // a "V" after a blank ("T99 L08 V...")
    bool longWord = false;
    bool encodedWord = false;

    LineSurvey(const char* data, size_t length, LineMap& map, bool mapped) {
        // A text of up to 4 KB is mapped whole; in a longer one the walk
        // ends where every pass has work.
        const bool mapping = mapped && length <= 64 * LineMap::kWords;
        map.words = 0;
        // Runs of sixteen are found across the 64 bytes before.
        Runs b64, hex;
        uint64_t mnoBefore = 0, coverBefore = 0;
        bool mnoRead = false;  // whether mnoBefore was read
        size_t mnoInLong = 0;
        ByteClasses before, now;  // of the 64 bytes before those mapped next, and of those
        uint64_t eqTop = 0, blankTop = 0;  // the last bytes of the 64 before
        size_t w = 0;
        for (size_t at = 0; at < length; at += 64, ++w) {
            const size_t n = length - at < 64 ? length - at : 64;
            const ByteClasses next(data + at, n, at);
            digit = digit || next.digit != 0;
            percent = percent || next.percent;
            quotedSign = quotedSign || (next.eq & (next.three >> 1)) != 0 || (eqTop && (next.three & 1) != 0);
            tagLengthValue = tagLengthValue || (next.vee & (next.blank << 1 | blankTop)) != 0;
            eqTop = next.eq >> 63;
            blankTop = next.blank >> 63;
            encodedWord = encodedWord || hex.endsOf16(next.hexStar) != 0;
            const uint64_t ends = b64.endsOf16(next.base64);
            if (!encodedWord) {
                // The bytes of the runs of sixteen that end here, in these 64
                // bytes and in those before (none where no run ends).
                uint64_t cover = ends, spill = 0;
                for (unsigned k = 1; ends != 0 && k < 16; k *= 2) {
                    spill |= spill >> k | cover << (64 - k);
                    cover |= cover >> k;
                }
                coverBefore |= spill;
                if (coverBefore != 0 && !mnoRead)
                    mnoBefore = mnoOf(data + at - 64, 64, at - 64);  // only a run that ends here covers them
                countUpTo3(mnoBefore & coverBefore, mnoInLong);
                // Those here are read where a run ends here.
                mnoRead = ends != 0;
                mnoBefore = mnoRead ? mnoOf(data + at, n, at) : 0;
                coverBefore = cover;
            }
            longWord = longWord || ends != 0;
            if (!mapping) {
                if (digit && (encodedWord || mnoInLong >= 3)) {
                    // Every pass has work: only a "%" is left to look for.
                    encodedWord = longWord = true;
                    const size_t end = at + 64 < length ? at + 64 : length;
                    percent = percent || cardmask::holdsEncodings(data + end, length - end);
                    quotedSign = tagLengthValue = true;
                    return;
                }
                continue;
            }
            map.longWord[w] = ends;
            if (w > 0)
                mapWord(map, w - 1, before, now, next);
            before = now;
            now = next;
        }
        if (mapping && w > 0) {
            map.words = w;
            mapWord(map, w - 1, before, now, ByteClasses());
        }
        countUpTo3(mnoBefore & coverBefore, mnoInLong);  // a run that ends in the last 64 read them
        encodedWord = encodedWord || mnoInLong >= 3;
    }

    // The work of the passes in word w of the map, its classes `now`, those
    // of the words before and after it `before` and `after`.
    static void mapWord(LineMap& map, size_t w, const ByteClasses& before, const ByteClasses& now,
                        const ByteClasses& after) {
        auto next = [](uint64_t x, uint64_t y, unsigned k) { return x >> k | y << (64 - k); };
        auto prev = [](uint64_t x, uint64_t y, unsigned k) { return x << k | y >> (64 - k); };
        // What valueMayFollow and worthALook pass over, passed over here: a
        // "=", ":" or ">" before a letter, "+" or "/" that is no hex
        // character, before another sign, or before a digit or star and one
        // hex character or star at most that no blank or third one follows
        // (a "B" and a digit may open a track 1); a "]"
        // after no hex character or star; a blank before less than two hex
        // characters or stars (a value of card data is longer) and before no
        // other blank. Blanks stand in the map as separators (a dash is
        // passed over where the map is read).
        const uint64_t hex1 = next(now.hexStar, after.hexStar, 1), hex2 = next(now.hexStar, after.hexStar, 2),
                       hex3 = next(now.hexStar, after.hexStar, 3);
        const uint64_t sep1 = next(now.sep, after.sep, 1), sep2 = next(now.sep, after.sep, 2),
                       sep3 = next(now.sep, after.sep, 3);
        const uint64_t shortValue =
            next(now.digitStar, after.digitStar, 1) & ~((hex2 | sep2) & (hex3 | sep3));
        uint64_t named = (now.sign & ~next(now.noValue, after.noValue, 1) & ~shortValue) |
                         (now.close & (now.hexStar << 1 | before.hexStar >> 63)) | (now.sep & ((hex1 & hex2) | sep1));
        // A blank after a blank ends no name (padding).
        named &= ~(now.blank & prev(now.blank, before.blank, 1));
        if (w == 0)
            named &= ~uint64_t{1};  // no name stands before the first byte
        map.named[w] = named;
        map.hexStar[w] = now.hexStar;
        // Runs of four digits or more the number scan looks at: those of
        // twelve or more, those after what may be a hex letter, a "^" or
        // the "=" after a number (outsideTracksAndHex reads those), and
        // those before a hex letter (at their last digit). The others it
        // passes over.
        const uint64_t d = now.digit, d1 = next(d, after.digit, 1), d2 = next(d, after.digit, 2),
                       d3 = next(d, after.digit, 3);
        const uint64_t run4 = d & d1 & d2 & d3;
        // after.digit stands in for the runs of four of the word after: a
        // superset, read again in the text.
        const uint64_t run12 = run4 & next(run4, after.digit, 4) & next(run4, after.digit, 8);
        const uint64_t start = d & ~prev(d, before.digit, 1), last = d & ~d1;
        // Blanks, dashes, letters that are no hex letters, "+", "/", stars
        // (what the scan stars stays one of them), and signs after a letter
        // that is no hex letter or after a blank (the scan stars such a
        // letter only inside a track 1's name, which a "^" or the track's
        // digits end, or with all that follows it).
        const uint64_t safe = now.sep | now.wordStar | (now.sign & prev(now.stable, before.stable, 1));
        const uint64_t safeOfBefore = before.sep | before.wordStar | (before.sign & before.stable << 1);
        const uint64_t safeBefore = prev(safe, safeOfBefore, 1) | (w == 0 ? 1 : 0);  // nothing stands before the text
        map.run4[w] = (start & run4 & (run12 | ~safeBefore)) |
                      (last & next(now.hexLetter, after.hexLetter, 1) & prev(run4, before.digit, 3));
        // A separator between two digits; two blanks at the second.
        map.groupHit[w] = (now.gsep & prev(now.digit, before.digit, 1) & next(now.digit, after.digit, 1)) |
                          (now.blank & prev(now.blank, before.blank, 1) & prev(now.digit, before.digit, 2) &
                           next(now.digit, after.digit, 1));
    }

    // The set bits added to count, as far as three.
    static void countUpTo3(uint64_t bits, size_t& count) {
        for (; bits != 0 && count < 3; bits &= bits - 1)
            ++count;
    }

    // Runs of set bits in 64 bits at a time: a bit set where sixteen set
    // bits end, those of the 64 bits before read too.
    struct Runs {
        uint64_t x = 0, x2 = 0, x4 = 0, x8 = 0;  // of the 64 bits before
        uint64_t endsOf16(uint64_t now) {
            const uint64_t now2 = now & (now << 1 | x >> 63);
            const uint64_t now4 = now2 & (now2 << 2 | x2 >> 62);
            const uint64_t now8 = now4 & (now4 << 4 | x4 >> 60);
            const uint64_t now16 = now8 & (now8 << 8 | x8 >> 56);
            x = now;
            x2 = now2;
            x4 = now4;
            x8 = now8;
            return now16;
        }
    };
};


// Whether a "=" of the text opens a quoted-printable "=3D".
bool holdsQuotedSign(const char* data, size_t length) {
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '=', data + length - p))) != nullptr; ++p)
        if (p + 2 < data + length && p[1] == '3' && (p[2] | 0x20) == 'd')
            return true;
    return false;
}

// The passes over a text as it stands.
void maskTextAsItStands(char* data, size_t length, const LineMap& map, const LineSurvey& survey) {
    GroupedNumbers grouped;
    bool starred = maskNumbersAndTracks(data, length, &grouped, map);
    if (!grouped.cuts.empty()) {
        // Numbers in groups are cut after the rest.
        for (const GroupedCut& cut : grouped.cuts)
            for (size_t p = cut.from; p <= cut.to; ++p)
                if (isDigit(data[p]) || (cut.hex && isHexLetter(data[p])))
                    data[p] = '*';
        // A group cut that way reads as a cut card number: track data after
        // it is starred as behind any such number.
        maskNumbersAndTracks(data, length, nullptr, map);
        starred = true;
    }
    maskNamedValues(data, length, map.words != 0 && !starred ? &map : nullptr);
    if (survey.tagLengthValue)
        maskTagLengthValues(data, length);
    if (survey.encodedWord)
        maskEncodedWords(data, length, map);
}

void maskText(char* data, size_t length, bool mapped, bool decode = true) {
    if (data == nullptr)
        return;
    // A text of words without digits ("[open]:Enter!") leaves the mask here:
    // every card number, track, code and nearly every PIN block has a digit,
    // and what has none is a word of sixteen hex or Base64 characters.
    LineMap map;
    const LineSurvey survey(data, length, map, mapped);
    if (!survey.digit && !survey.longWord)
        return;
    // The text with its escapes and references undone, read off the clear
    // text and masked after it; what the mask changes there is starred here.
    cardmask::DecodedView view;
    const bool decoded =
        decode && (survey.percent || (survey.quotedSign && holdsQuotedSign(data, length))) && view.decode(data, length);
    // Only the parts around what decoding changed read differently in the
    // view: each is masked as a text of its own.
    const std::vector<std::pair<size_t, size_t>> parts =
        decoded ? view.decodedParts(96) : std::vector<std::pair<size_t, size_t>>();
    maskTextAsItStands(data, length, map, survey);
    if (decoded) {
        std::string masked;
        for (const auto& [from, to] : parts) {
            masked.assign(view.text(), from, to - from);
            maskText(masked.data(), masked.size(), mapped, false);
            view.writeBack(data, from, masked);
        }
    }
}

} // namespace

void maskCardDataInPlace(char* data, size_t length) {
    maskText(data, length, true);
}

void maskCardDataInPlaceUnmapped(char* data, size_t length) {
    maskText(data, length, false);
}

void maskCardBytesInPlace(void* bytes, size_t length) {
    if (bytes == nullptr)
        return;
    unsigned char* data = static_cast<unsigned char*>(bytes);
    // Decided on the clear bytes, hidden after.
    std::vector<std::pair<size_t, size_t>> hidden;  // bytes [from, to]
    hideTagValues(
        length, [&](size_t j) { return data[j]; },
        [&](size_t value, size_t k) { return k % 2 == 0 ? data[value + k / 2] >> 4 : data[value + k / 2] & 15; },
        [&](size_t value, const NibbleCut& cut, TagData) {
            // A byte that holds a hidden half-byte is hidden.
            hidden.push_back({value + cut.from / 2, value + (cut.to - 1) / 2});
        },
        true, data);
    if (hidden.empty()) {
        maskCardDataInPlace(static_cast<char*>(bytes), length);
        return;
    }
    // A hidden value that ends inside a number of the text ("99 08 1C 1C
    // 34 30 ...") leaves the rest of it no number: the text is masked on the
    // clear bytes too, and a byte either masking changed is starred.
    std::string clear(static_cast<const char*>(bytes), length);
    maskCardDataInPlace(clear.data(), length);
    for (const auto& [from, to] : hidden)
        std::memset(data + from, '*', to - from + 1);
    maskCardDataInPlace(static_cast<char*>(bytes), length);
    for (size_t k = 0; k < length; ++k)
        if (clear[k] == '*')
            data[k] = '*';
}

std::string maskCardData(std::string_view data) {
    std::string copy(data);
    maskCardDataInPlace(copy.data(), copy.size());
    return copy;
}

void maskCardDataInto(std::string& out, std::string_view data) {
    out.assign(data.data(), data.size());
    maskCardDataInPlace(out.data(), out.size());
}

CardDataName cardDataNameOf(std::string_view name) {
    return publicKind(kindOfName(name));
}

std::string maskNamedValue(std::string_view name, std::string_view value) {
    std::string copy(value);
    const NameKind kind = kindOfName(name);
    if (kind == NameKind::None)
        maskCardDataInPlace(copy.data(), copy.size());
    else
        maskValueAt(copy.data(), 0, copy.size(), kind);
    return copy;
}

std::string maskCardDataInJson(std::string_view json) {
    std::string copy(json);
    char* data = copy.data();
    const size_t length = copy.size();
    size_t i = 0;
    while (i < length) {
        if (data[i] != '"') {
            ++i;
            continue;
        }
        const size_t nameEnd = jsonStringEnd(data, length, i);
        size_t at = nameEnd + 1;
        while (at < length && isBlank(data[at]))
            ++at;
        if (at >= length || data[at] != ':') {
            // A string value, not a member name.
            i = nameEnd + 1;
            continue;
        }
        const NameKind kind = kindOfName(std::string_view(data + i + 1, nameEnd - i - 1));
        ++at;
        while (at < length && isBlank(data[at]))
            ++at;
        if (at < length && (data[at] == '[' || data[at] == '{')) {
            // The elements hold what the name says; the member names inside
            // are looked at as the scan goes on.
            if (kind != NameKind::None)
                maskJsonValueAt(data, length, at, kind);
            i = at + 1;
            continue;
        }
        if (kind != NameKind::None)
            i = maskJsonValueAt(data, length, at, kind);
        else
            i = at < length && data[at] == '"' ? jsonStringEnd(data, length, at) + 1 : at + 1;
    }
    maskCardDataInPlace(data, length);
    return copy;
}

} // namespace basalt::base
