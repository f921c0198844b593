#include "framework/base/GCardMask.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace basalt::base {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The start of the next run of ASCII digits at or after i that may hold a
// card number, or length. Every run of seven digits or more is found (a
// card number has twelve at least); a shorter run may be skipped. Sixteen
// bytes a step where the processor has the instructions for it: a run of
// seven holds four digits that start at a multiple of four.
size_t nextLongRun(const char* data, size_t i, size_t length) {
#if defined(__SSE2__)
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    size_t at = i;
    for (; at + 16 <= length; at += 16) {
        const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), zero);
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, nine), v)));
        const unsigned quads = m & (m >> 1) & (m >> 2) & (m >> 3) & 0x1111u;
        if (quads != 0) {
            size_t k = at + static_cast<size_t>(__builtin_ctz(quads));
            while (k > i && isDigit(data[k - 1]))
                --k;
            return k;
        }
    }
    // A run that reaches into the rest starts where it starts.
    while (at > i && isDigit(data[at - 1]))
        --at;
    i = at;
#endif
    while (i < length) {
        if (!isDigit(data[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < length && isDigit(data[end]))
            ++end;
        if (end - i >= 7)
            return i;
        i = end;
    }
    return length;
}

bool passesLuhn(const char* digits, size_t n) {
    int sum = 0;
    bool twice = false;
    for (size_t i = n; i-- > 0;) {
        int d = digits[i] - '0';
        if (twice) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

int twoDigits(const char* d) {
    return (d[0] - '0') * 10 + (d[1] - '0');
}

// A run that reads as a date and time "yyyyMMddHHmmss", milliseconds after
// it or not: no card number has this form (none of 14 or 17 digits starts
// with 19 or 20), so a stamp is never taken for one.
bool isDateTime(const char* d, size_t n) {
    const bool century = (d[0] == '1' && d[1] == '9') || (d[0] == '2' && d[1] == '0');
    if ((n != 14 && n != 17) || !century)
        return false;
    const int month = twoDigits(d + 4), day = twoDigits(d + 6);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && twoDigits(d + 8) <= 23 && twoDigits(d + 10) <= 59 &&
           twoDigits(d + 12) <= 60;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The name without ASCII case, '_', '-' and '.'.
std::string foldName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '_' || c == '-' || c == '.')
            continue;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

// Masks [data + from, data + to) in place as maskNamedValue does.
void maskValueAt(char* data, size_t from, size_t to, CardDataName kind) {
    if (kind == CardDataName::Secret) {
        for (size_t i = from; i < to; ++i)
            data[i] = '*';
    } else if (kind == CardDataName::CardNumber) {
        maskCardDataInPlace(data + from, to - from);
        starCardField(data + from, to - from, 6, 4);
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

// The second "^" of a track 1 whose first one is at `sep`, or length when
// there is none: a name ends at its "^" and holds no "%" (a "%" opens the
// next track).
size_t track1NameEnd(const char* data, size_t sep, size_t length) {
    size_t close = sep + 1;
    while (close < length && close - sep - 1 <= kTrack1Name && data[close] != '^' && data[close] != '%')
        ++close;
    return close < length && data[close] == '^' ? close : length;
}

// Where the track data starts when the digits at data[i, end) are a card
// number (12 to 19 digits) that a track separator and its data follow, or 0
// when they are not:
//   track 2:   number "=" digits
//   as packed: number "D" digits (7 at least, expiry and service code), the
//              number Luhn-valid
//   track 1:   number "^" name "^"
size_t trackDataAt(const char* data, size_t i, size_t end, size_t length) {
    const size_t n = end - i;
    if (n < 12 || n > 19 || end + 1 >= length)
        return 0;
    const char sep = data[end];
    if (sep == '=')
        return isDigit(data[end + 1]) ? end + 1 : 0;
    if (sep == 'D' || sep == 'd')
        return digitsFrom(data, end + 1, length) >= 7 && passesLuhn(data + i, n) ? end + 1 : 0;
    if (sep != '^')
        return 0;
    const size_t close = track1NameEnd(data, end, length);
    return close < length ? close + 1 : 0;
}

bool opensTrack(const char* data, size_t i, size_t end, size_t length) {
    return trackDataAt(data, i, end, length) != 0;
}

// The digits from `from` on, a card's track data, starred; the end of them.
// A card number among them that opens a track of its own is left to the
// scan, which masks it with its own track (or, when that fails, as the track
// data behind this card's number, cut by then): the data ends before it.
size_t starTrackData(char* data, size_t from, size_t length) {
    if (opensTrack(data, from, from + digitsFrom(data, from, length), length))
        return from;
    return starDigits(data, from, length);
}

// A card number at data[i, end): when it opens a track, the end of the
// track data after it, starred (expiry, service code, discretionary data; a
// track 1's name too; a pad "F" after packed digits stays); 0 when no track
// follows. A track 1 "name" that ends in a card number opening a track 1 of
// its own at the "^" ("^ 5555555555554444^NAME^...") is none: the track is
// that number's.
size_t starTrackAfter(char* data, size_t i, size_t end, size_t length) {
    const size_t at = trackDataAt(data, i, end, length);
    if (at == 0)
        return 0;
    if (data[end] == '^') {
        const size_t close = at - 1;
        size_t last = close;
        while (last > end + 1 && isDigit(data[last - 1]))
            --last;
        if (opensTrack(data, last, close, length))
            return 0;
        std::memset(data + end + 1, '*', close - end - 1);
    }
    return starTrackData(data, at, length);
}

// Whether a card number cut already (12 to 19 digits and stars, a star
// among them, a digit last) ends right before `at`.
bool cutNumberEndsAt(const char* data, size_t at) {
    size_t from = at;
    bool star = false;
    while (from > 0 && at - from < 20 && (isDigit(data[from - 1]) || data[from - 1] == '*')) {
        star = star || data[from - 1] == '*';
        --from;
    }
    const size_t n = at - from;
    return star && n >= 12 && n <= 19 && isDigit(data[at - 1]);
}

// The digits at data[i, end) when they are the track data after a card
// number that a caller cut already ("400000******7899=2912...", "...D...",
// "...^NAME^2912..."): starred as starTrackAfter would have starred them
// (a track 1's name too); whether they were. The scan asks only for digits
// that are no card number with a track of its own (starTrackAfter).
bool starTrackBehindCutNumber(char* data, size_t i, size_t end) {
    if (i < 13)
        return false;
    const char sep = data[i - 1];
    size_t open = i - 1;
    if (sep == '=' || ((sep == 'D' || sep == 'd') && end - i >= 7)) {
        if (!cutNumberEndsAt(data, i - 1))
            return false;
    } else if (sep == '^') {
        while (open > 0 && i - 1 - open <= kTrack1Name && data[open - 1] != '^' && data[open - 1] != '%')
            --open;
        if (open == 0 || data[open - 1] != '^' || !cutNumberEndsAt(data, open - 1))
            return false;
    } else {
        return false;
    }
    for (size_t k = open; k < i - 1; ++k)
        data[k] = '*';
    starDigits(data, i, end);
    return true;
}

} // namespace

void maskCardDataInPlace(char* data, size_t length) {
    if (data == nullptr)
        return;
    size_t i = 0;
    while (i < length) {
        i = nextLongRun(data, i, length);
        if (i >= length)
            break;
        size_t end = i;
        while (end < length && isDigit(data[end]))
            ++end;
        const size_t n = end - i;
        // Decided on the clear digits, before any of them is starred.
        const bool luhn = n >= 13 && n <= 19 && passesLuhn(data + i, n) && !isDateTime(data + i, n);
        // A number with a track of its own is that card's, also where it
        // stands in another card's track data.
        const size_t trackEnd = starTrackAfter(data, i, end, length);
        if (trackEnd == 0 && starTrackBehindCutNumber(data, i, end)) {
            i = end;
            continue;
        }
        if (trackEnd > 0 || luhn)
            starCardField(data + i, n, 6, 4);
        i = trackEnd > 0 ? trackEnd : end;
    }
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
    const std::string n = foldName(name);
    if (n == "pan" || n == "cardnumber" || n == "cardno" || n == "maskednumber" || n == "maskedpan")
        return CardDataName::CardNumber;
    if (n == "pin" || n.find("track") != std::string::npos || n.find("pinblock") != std::string::npos ||
        n.find("cvv") != std::string::npos || n.find("cvc") != std::string::npos)
        return CardDataName::Secret;
    return CardDataName::None;
}

std::string maskNamedValue(std::string_view name, std::string_view value) {
    std::string copy(value);
    const CardDataName kind = cardDataNameOf(name);
    if (kind == CardDataName::None)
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
        const CardDataName kind = cardDataNameOf(std::string_view(data + i + 1, nameEnd - i - 1));
        ++at;
        while (at < length && isBlank(data[at]))
            ++at;
        size_t from = at;
        size_t to = at;
        if (at < length && data[at] == '"') {
            from = at + 1;
            to = jsonStringEnd(data, length, at);
            i = to + 1;
        } else {
            while (to < length && (isDigit(data[to]) || data[to] == '-' || data[to] == '.' || data[to] == '+' ||
                                   data[to] == 'e' || data[to] == 'E'))
                ++to;
            i = to > at ? to : at;
        }
        if (kind != CardDataName::None)
            maskValueAt(data, from, to, kind);
    }
    maskCardDataInPlace(data, length);
    return copy;
}

} // namespace basalt::base
