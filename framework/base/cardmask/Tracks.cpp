// Track data after a card number: track 2 and its packed form, track 1.
#include "framework/base/cardmask/MaskRules.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace basalt::base::cardmask {

namespace {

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

} // namespace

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

namespace {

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

} // namespace

// A card of its own among other card data: a number that passes the Luhn
// check, with a track that is its own.
bool ownCard(const char* data, size_t i, size_t end, size_t length) {
    return passesLuhn(data + i, end - i) && hasOwnTrack(data, i, end, length);
}

namespace {

// The digits from `from` on, a card's track data, starred; the end of them.
// Digits that read as a card number with a track of their own are left to
// the scan, which masks them as the data of this card (from): the data ends
// before them.
size_t starTrackData(char* data, size_t from, size_t length) {
    if (trackDataAt(data, from, from + digitsFrom(data, from, length), length) != 0)
        return from;
    return starDigits(data, from, length);
}

} // namespace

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
    return starTrackAfter(data, i, end, length, trackDataAt(data, i, end, length));
}

size_t starTrackAfter(char* data, size_t i, size_t end, size_t length, size_t at) {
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

namespace {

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

} // namespace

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

} // namespace basalt::base::cardmask
