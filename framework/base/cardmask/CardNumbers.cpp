// Card numbers by their shape: a run of 13 to 19 digits that passes the
// Luhn check, plain or in groups, and the track data after it.
#include "framework/base/cardmask/MaskRules.h"
#include "framework/base/cardmask/GroupedNumbers.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace basalt::base::cardmask {

namespace {

// The next place at or after i where the scan has work, or length: the
// start of a run of four ASCII digits or more (a card number, or digits that
// other card data or a hex word around may make card data), or, with `group`
// set, a separator of groups between two digits (a card number may be written in
// groups). Sixteen bytes a step where the processor has the instructions for
// it.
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
__attribute__((always_inline)) inline bool outsideTracksAndHex(const char* data, size_t i, size_t end, size_t length) {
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
        const size_t end = digitRunEnd(data, i, length);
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
            const size_t end = digitRunEnd(data, q + 1, length);
            if (end - k >= 4 && (end - k >= 12 || !outsideTracksAndHex(data, k, end, length)))
                return k;
            if (end / 64 > w)
                return nextMappedCandidate(map, data, end, length, group);
            bits &= ~uint64_t{0} << (end % 64);
        }
    }
    return length;
}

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
    static constexpr std::string_view others[] = {"mid", "tid", "rrn", "inn", "amount", "amt", "sum", "total",
                                                  "stamp", "date", "time", "merchantid", "terminalid", "receiptno",
                                                  "receiptnumber", "merchant", "terminal", "merchantno", "merchantnumber",
                                                  "terminalno", "terminalnumber"};
    const std::string_view word(folded, n);
    for (const std::string_view w : others)
        if (word.ends_with(w))
            return true;
    return false;
}

} // namespace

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
        const size_t end = digitRunEnd(data, i, length);
        // Numbers in groups it may stand in are found from the separators
        // beside it, which the scan meets as well (the map's candidates are
        // past this test already).
        if (!inData && map.words == 0 && end - i < 12 && outsideTracksAndHex(data, i, end, length)) {
            i = end;
            continue;
        }
        const size_t n = end - i;
        // A run too short for a chip-data word, with no hex character or
        // track sign beside it, stands in no hex word and opens or ends no
        // track: only a card number of its own or one in groups is left.
        const bool plain = !inData && n < 16 && outsideTracksAndHex(data, i, end, length) &&
                           (i == 0 || !isDigit(data[i - 1])) &&
                           (end >= length || (data[end] != '=' && data[end] != '^' && data[end] != '|'));
        // Card data as the hex of its tag, length and value: hidden first,
        // then the run is read again as it stands.
        if (!inData && !plain && inOtherTlvItem(data, i, end, length, tlvSeen)) {
            i = end;
            continue;
        }
        // A run before the end of the hex word read last stands in it (the
        // scan only moves on, stars only shorten words): in a word too short
        // for one, it stands in no tag word and no key.
        const bool shortWord = tlvSeen.shortWord && i < tlvSeen.to;
        if (!inData && !plain && !shortWord && maskTagWord(data, i, end, length, tagWordsDone)) {
            wrote = true;
            continue;
        }
        if (!inData && !plain && !shortWord && inHexKey(data, i, end, length, keySeen)) {
            i = end;
            continue;
        }
        // Where a track opens after it (after twelve digits at least): read
        // once for the groups in it and the starring.
        const size_t dataAt = plain || n < 12 ? 0 : trackDataAt(data, i, end, length);
        if (grouped != nullptr) {
            grouped->around(data, length, i, end);
            grouped->inTrack(data, length, end, dataAt);
        }
        // Decided on the clear digits, before any of them is starred.
        const bool luhn = n >= 13 && n <= 19 && passesLuhn(data + i, n) && !isDateTime(data + i, n);
        const size_t cutStart = inData || plain ? 0 : cutTrackStart(data, i, end);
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
        const size_t trackEnd = plain || n < 12 ? 0 : starTrackAfter(data, i, end, length, dataAt);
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

} // namespace basalt::base::cardmask
