#include "framework/base/cardmask/GroupedNumbers.h"

#include "framework/base/cardmask/TextChars.h"

#include <cstring>

namespace basalt::base::cardmask {

namespace {

bool isAlnum(char c) {
    return isDigit(c) || isUpper(c) || (c >= 'a' && c <= 'z');
}

// The countries whose accounts have IBANs.
bool ibanCountry(char a, char b) {
    static const char kCountries[] = "ADAEALATAZBABEBGBHBRBYCHCRCYCZDEDKDOEEEGESFIFOFRGBGEGIGLGRGTHRHUIEILIQISITJOKW"
                                     "KZLBLCLILTLULVLYMCMDMEMKMRMTMUNLNOPKPLPSPTQARORSSASCSDSESISKSMSOSTSVTLTNTRUA"
                                     "VAVGXK";
    for (size_t k = 0; k + 1 < sizeof kCountries; k += 2)
        if (kCountries[k] == a && kCountries[k + 1] == b)
            return true;
    return false;
}

// Whether data[p, p + 4) is an IBAN's head (a country code and two check
// digits) at the start of a word.
bool ibanHeadAt(const char* data, size_t p) {
    return ibanCountry(data[p], data[p + 1]) && isDigit(data[p + 2]) && isDigit(data[p + 3]) &&
           (p == 0 || !isAlnum(data[p - 1]));
}

// Whether the run of groups whose first group starts at `first` is an
// IBAN's: its country code glued to the first group ("DE32 5398 ..."), or
// groups of four letters and digits apart by the same separator back to an
// IBAN's head ("NL98 WEST 1733 ...").
bool ibanGroups(const char* data, size_t first, size_t firstLength, size_t sepLength, char sepChar) {
    if (firstLength == 2 && first >= 2 && ibanHeadAt(data, first - 2))
        return true;
    size_t p = first;
    for (int groups = 0; groups < 8; ++groups) {
        if (p < sepLength + 4)
            return false;
        for (size_t k = 1; k <= sepLength; ++k)
            if (data[p - k] != sepChar)
                return false;
        const size_t g = p - sepLength - 4;
        for (size_t k = g; k < g + 4; ++k)
            if (!isDigit(data[k]) && !isUpper(data[k]))
                return false;
        if (ibanHeadAt(data, g))
            return true;
        p = g;
    }
    return false;
}

struct Group {
    size_t at, len;
};

} // namespace

bool inIbanWord(const char* data, size_t i, size_t end, size_t length) {
    size_t from = i;
    while (from > 0 && i - from < 34 && (isDigit(data[from - 1]) || isUpper(data[from - 1])))
        --from;
    size_t to = end;
    while (to < length && to - from <= 34 && (isDigit(data[to]) || isUpper(data[to])))
        ++to;
    if (to - from < 15 || to - from > 34 || (to < length && isAlnum(data[to])))
        return false;
    // The head may stand anywhere back in the word: try each start of it.
    for (size_t p = from; p + 4 <= i + 2 && p + 4 <= to; ++p)
        if (ibanHeadAt(data, p) && to - p >= 15)
            return true;
    return false;
}

namespace {

// The cuts of the run of groups that starts at `first` (a run too long for
// one read of sixteen bytes); the end of the run.
size_t numbersInRun(const char* data, size_t length, size_t first, size_t sepLength, char sepChar,
                    std::vector<DigitCut>& cuts) {
    // The groups of the run, up to the first separator of another kind: a
    // run with no group of four or fewer than 13 digits holds no number and
    // is passed over in this one walk.
    // The groups are kept on the stack as they are met but for a run of
    // very many.
    Group room[24];
    size_t p = first, end = first, total = 0, count = 0;
    bool four = false;
    for (;;) {
        const size_t len = digitsFrom(data, p, length);
        total += len;
        four = four || len == 4;
        if (count < sizeof room / sizeof room[0])
            room[count] = {p, len};
        ++count;
        end = p + len;
        if (groupSeparatorAt(data, end, length) != sepLength || data[end] != sepChar)
            break;
        p = end + sepLength;
    }
    if (!four || total < 13)
        return end;
    std::vector<Group> more;
    if (count > sizeof room / sizeof room[0]) {
        more.resize(count);
        p = first;
        for (size_t g = 0; g < count; ++g) {
            more[g] = {p, digitsFrom(data, p, length)};
            p += more[g].len + sepLength;
        }
    }
    const Group* const groups = count > sizeof room / sizeof room[0] ? more.data() : room;
    const bool dashes = sepChar == '-';
    // A run a hex letter or a dash to a hex word touches is part of a hex
    // word (a GUID); the first group glued to another word by a sign is that
    // word's (an address and port, a path, a date).
    const bool hexBefore = first > 0 && (isHexLetter(data[first - 1]) ||
                                         (data[first - 1] == '-' && first > 1 && isHexChar(data[first - 2])));
    const bool hexAfter = end < length && (isHexLetter(data[end]) ||
                                           (data[end] == '-' && end + 1 < length && isHexChar(data[end + 1])));
    if ((dashes && (hexBefore || hexAfter)) || ibanGroups(data, first, groups[0].len, sepLength, sepChar))
        return end;
    // A first group glued to another number by a sign ("127.0.0.1:5000
    // 4000 ...") opens a card number only when that number takes the run.
    const bool gluedBefore =
        first > 1 && (data[first - 1] == ':' || data[first - 1] == '.' || data[first - 1] == '/' ||
                      data[first - 1] == '_' || data[first - 1] == '-' || data[first - 1] == '\\') &&
        isDigit(data[first - 2]);
    // The digits from group a on: a number needs thirteen.
    size_t left = total;
    for (size_t a = 0; a < count && left >= 13; left -= groups[a].len, ++a) {
        if (groups[a].len != 4 || (a == 0 && hexBefore) || (dashes && a > 0))
            continue;
        const bool whole = dashes || (a == 0 && gluedBefore);
        char number[19];
        size_t n = 0;
        for (size_t b = a; b < count; ++b) {
            const size_t len = groups[b].len, k = b - a;
            // 4-4-4-4 with a last group of one to four digits, or 4-6-4 / 4-6-5.
            const bool fours = len == 4 || (k >= 3 && len < 4);
            const bool sixes = (k == 1 && len == 6) || (k == 2 && groups[a + 1].len == 6 && (len == 4 || len == 5));
            if ((!fours && !sixes) || (k >= 2 && groups[a + 1].len == 6 && !sixes) || n + len > 19)
                break;
            if (len == 4)
                std::memcpy(number + n, data + groups[b].at, 4);  // the common group, in one move
            else
                for (size_t d = 0; d < len; ++d)
                    number[n + d] = data[groups[b].at + d];
            n += len;
            const bool last = len < 4 || (groups[a + 1 < count ? a + 1 : a].len == 6 && k == 2);
            if (n >= 13 && (!whole || b + 1 == count) && !(b + 1 == count && hexAfter) &&
                passesLuhn(number, n) && !isDateTime(number, n)) {
                // The seventh digit and the fifth from the end, found by group.
                DigitCut cut{0, 0};
                for (size_t g = a, seen = 0; g <= b; seen += groups[g].len, ++g) {
                    if (seen <= 6 && 6 < seen + groups[g].len)
                        cut.from = groups[g].at + (6 - seen);
                    if (seen <= n - 5 && n - 5 < seen + groups[g].len)
                        cut.to = groups[g].at + (n - 5 - seen);
                }
                cuts.push_back(cut);
            }
            if (last)
                break;
        }
    }
    return end;
}

} // namespace

size_t findGroupedNumbers(const char* data, size_t length, size_t sep, std::vector<DigitCut>& cuts) {
    const size_t sepLength = groupSeparatorAt(data, sep, length);
    if (sepLength == 0)
        return sep + 1;
    const char sepChar = data[sep];
    size_t first = sep;
    while (first > 0 && isDigit(data[first - 1]))
        --first;
#if defined(__SSE2__)
    // A run of groups apart by one character that ends in the fifteen bytes
    // from its first holds no number (4-4-4-1 and 4-6-4, the shortest
    // groupings, take sixteen): read at once.
    if (sepLength == 1 && first + 16 <= length) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + first));
        const __m128i v = _mm_sub_epi8(raw, _mm_set1_epi8('0'));
        const unsigned d = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(9)), v)));
        const unsigned s = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_set1_epi8(sepChar))));
        // Out of the run: a byte neither a digit nor the separator between two.
        const unsigned out = ~(d | (s & (d << 1) & (d >> 1))) & 0x7FFFu;
        if (out != 0)
            return first + static_cast<size_t>(__builtin_ctz(out));
    }
#endif
    return numbersInRun(data, length, first, sepLength, sepChar, cuts);
}

} // namespace basalt::base::cardmask
