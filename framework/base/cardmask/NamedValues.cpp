// Values under a card-data name, wherever they stand: NAME=value, NAME:
// value, XML elements and attributes, JSON members, after a blank.
#include "framework/base/cardmask/MaskRules.h"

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

// The digits of a card number in [data + from, data + to) cut: all but the
// first six and the last four become '*'; a value of ten digits or fewer
// stays. Separators and letters between them stay too ("4111 1111 1111
// 1111", byte cells "40 00 00 12 34 56 78 99").
bool cutNumberDigits(char* data, size_t from, size_t to) {
    size_t digits = 0;
    for (size_t p = from; p < to; ++p)
        digits += isDigit(data[p]) ? 1 : 0;
    if (digits <= 10)
        return false;
    for (size_t p = from, seen = 0; p < to; ++p) {
        if (!isDigit(data[p]))
            continue;
        if (seen >= 6 && seen < digits - 4)
            data[p] = '*';
        ++seen;
    }
    return true;
}

// What hasShape reads of each character of a value: a blank (passed over),
// a digit or star, a hex letter, what separates a track's number from its
// data ("=", "D", "^"), a dash (of a card number in groups).
constexpr unsigned char kShapeBlank = 1, kShapeDigit = 2, kShapeHexLetter = 4, kShapeTrackSep = 8, kShapeDash = 16;
struct ShapeChars : CharClasses {
    constexpr ShapeChars() {
        add(" ", kShapeBlank);
        addDigits(kShapeDigit);
        add("*", kShapeDigit);
        addHexLetters(kShapeHexLetter);
        add("=Dd^", kShapeTrackSep);
        add("-", kShapeDash);
    }
};

constexpr ShapeChars kShapeChars;

// Whether the value at [data + from, data + to) has the shape of the data
// its name says (a starred character stands for any): a card number of 13
// to 19 digits (in groups or not), a track with its "=", "D" or "^" after a
// number (or the digits of a track's data), a PIN block of hex (or byte
// cells), a PIN of 4 to 12 digits or a PIN block, a verification code of 3
// or 4 digits. Blanks between the characters are passed over.
bool hasShape(const char* data, size_t from, size_t to, NameKind kind) {
    size_t digits = 0, hex = 0, other = 0, run = 0;
    bool trackSep = false;
    const unsigned char dash = kind == NameKind::CardNumber ? kShapeDash : 0;
    for (size_t p = from; p < to; ++p) {
        const unsigned char k = kShapeChars.of[static_cast<unsigned char>(data[p])];
        if (k == kShapeBlank)
            continue;
        if (k == kShapeDigit) {
            ++digits;
            ++hex;
            ++run;
            continue;
        }
        if ((k & kShapeTrackSep) != 0 && run >= 12 && run <= 19)
            trackSep = true;
        run = 0;
        if ((k & kShapeHexLetter) != 0)
            ++hex;
        else if ((k & dash) == 0)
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

} // namespace

bool maskValueAt(char* data, size_t from, size_t to, NameKind kind, bool whole) {
    if (shapeMaskedTrack(data, from, to, kind))
        return true;
    if (kind == NameKind::CardNumber) {
        // Read as a text of its own, then cut.
        maskCardDataInPlace(data + from, to - from);
        cutNumberDigits(data, from, to);
        return true;
    }
    if (kind == NameKind::None || from >= to || !(whole || hasShape(data, from, to, kind)))
        return false;
    for (size_t i = from; i < to; ++i)
        data[i] = '*';
    return true;
}

// The end of the JSON string whose opening quote is at `at`: the position of
// its closing quote, or `length` when it has none.
size_t jsonStringEnd(const char* data, size_t length, size_t at) {
    size_t i = at + 1;
    while (i < length && data[i] != '"')
        i += data[i] == '\\' ? 2 : 1;
    return i < length ? i : length;
}

namespace {

// The end of the JSON number (or what stands as one) at `at`.
size_t jsonNumberEnd(const char* data, size_t length, size_t at) {
    size_t to = at;
    while (to < length && (isDigit(data[to]) || data[to] == '-' || data[to] == '.' || data[to] == '+' ||
                           data[to] == 'e' || data[to] == 'E'))
        ++to;
    return to;
}

// A string or number inside a JSON member under a card-data name: masked
// as a value of that kind, or with `holds` only told whether it has the
// shape of that data.
void jsonMemberValue(char* data, size_t from, size_t to, NameKind kind, bool* holds) {
    if (holds == nullptr)
        maskValueAt(data, from, to, kind, true);
    else if (hasShape(data, from, to, kind))
        *holds = true;
}

// The strings and numbers of the JSON array whose "[" is at `at`, in arrays
// inside it too, masked as a value of that kind; those of objects in it
// are not its own. The end of the array.
// With `holds`, nothing is masked: it tells whether one of them has the
// shape of that data.
size_t maskJsonArray(char* data, size_t length, size_t at, NameKind kind, bool* holds = nullptr) {
    auto value = [&](size_t from, size_t to) { jsonMemberValue(data, from, to, kind, holds); };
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
    auto value = [&](size_t from, size_t to) { jsonMemberValue(data, from, to, kind, holds); };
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

} // namespace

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
        // A string its name's rule leaves is read on as any text: a named
        // value may stand in it ("cvv":"CVV=385").
        if (!maskValueAt(data, at + 1, to, kind, to >= length))
            return at + 1;
        return to < length ? to + 1 : length;
    }
    const size_t to = jsonNumberEnd(data, length, at);
    maskValueAt(data, at, to, kind);
    return to > at ? to : at + 1;
}

namespace {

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

// The separators a name may hold between its letters ('_', '-', '.'), and
// those and a blank.
constexpr unsigned char kNameSep = 8, kNameGap = 16;

struct NameChars : CharClasses {
    constexpr NameChars() {
        addDigits(kNameChar);
        addLetters(kNameChar);
        add("_-.", kNameChar | kNameSep | kNameGap);
        add("cprsCPRS", kNameCue);
        add("nkvcdraoexjlbmfNKVCDRAOEXJLBMF", kNameLast);
        add(" ", kNameGap);
        // Digits end "track2" and the numbers of fields and tags ("F35",
        // "Tag 99").
        addDigits(kNameLast);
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

// The characters of a value after its name (inValue): of any value, or of
// a track's only.
constexpr unsigned char kInAnyValue = 1, kInTrack = 2;
struct ValueChars : CharClasses {
    constexpr ValueChars() {
        addDigits(kInAnyValue);
        addLetters(kInAnyValue);
        add("*-._", kInAnyValue);
        add("=^/%?", kInTrack);
    }
};

constexpr ValueChars kValueChars;

// Whether c stands in a value written after its name, of that kind: a card
// number, PIN block or verification code holds letters, digits and '*',
// '-', '.', '_' (a number cut already, a value in groups); a track also its
// separators "=", "^", "/", "%" and "?". Anything else ends the value (a
// blank, a control byte such as the ESC between a pin pad's fields, a ":"
// after it), so a name glued after a value ("550/sPinBlock = ...",
// "456~PinBlock: ...") is read on its own.
bool inValue(char c, NameKind kind) {
    const unsigned char k = kValueChars.of[static_cast<unsigned char>(c)];
    return k == kInAnyValue || (k == kInTrack && (kind == NameKind::Track || kind == NameKind::TrackField));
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
__attribute__((always_inline)) inline bool mayEndCardName(const char* data, size_t to) {
    const uint32_t before = kNameEnds.before[static_cast<unsigned char>(data[to - 1])];
    if (before == ~0u)
        return true;
    size_t k = to - 1;
    while (k > 0 && (kNameChars.of[static_cast<unsigned char>(data[k - 1])] & kNameSep) != 0)
        --k;
    if (k == 0 || !isNameChar(data[k - 1]))
        return true;
    const char y = static_cast<char>(data[k - 1] | 0x20);
    if (!(y >= 'a' && y <= 'z' && ((before >> (y - 'a')) & 1) != 0))
        return false;
    size_t j = k - 1;
    while (j > 0 && (kNameChars.of[static_cast<unsigned char>(data[j - 1])] & kNameGap) != 0)
        --j;
    const char z = static_cast<char>(j > 0 ? data[j - 1] | 0x20 : 0);
    const int x = (data[to - 1] | 0x20) - 'a';
    return !(z >= 'a' && z <= 'z') || ((kNameEnds.third[x][y - 'a'] >> (z - 'a')) & 1) != 0;
}

// Whether the name that ends at `to` may be a field or tag by its number:
// digits ("F52", "DE 2"), or two or four hex characters after its head or a
// separator ("Tag 5A", "TAG_9F6B").
__attribute__((always_inline)) inline bool mayEndField(const char* data, size_t to) {
    if (!isHexWordChar(data[to - 1]))
        return false;
    if (isDigit(data[to - 1]))
        return true;
    auto opens = [](char c) { return c == 'g' || c == 'G' || c == ' ' || c == '_' || c == '-' || c == '#'; };
    if (to < 3 || !isHexWordChar(data[to - 2]))
        return false;
    return opens(data[to - 3]) ||
           (to >= 5 && isHexWordChar(data[to - 3]) && isHexWordChar(data[to - 4]) && opens(data[to - 5]));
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
    // (A name that ends in a digit has its letters read after its cues.)
    const bool digitEnd = isDigit(data[nameEnd - 1]);
    const bool wordEnd = mayEndCardName(data, nameEnd) && (digitEnd || lettersMayEndCardNameAt(data, nameEnd));
    if (!wordEnd && !mayEndField(data, nameEnd))
        return NameKind::None;
    size_t last = nameEnd;
    unsigned char seen = 0;
    for (unsigned char k; last > 0 && ((k = kNameChars.of[static_cast<unsigned char>(data[last - 1])]) & kNameChar) != 0;
         --last)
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
    if ((seen & kNameCue) == 0 || !wordEnd || (digitEnd && !lettersMayEndCardNameAt(data, nameEnd)))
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
    // A card number's value is cut, one of other data starred whole; a value
    // its name's rule leaves is read on as any text: a named value may stand
    // in it ("CVV:\"CVV=385\"").
    bool masked = false;
    if (kind == NameKind::CardNumber) {
        masked = cutNumberDigits(data, from, to);
    } else if (to > from && (cutOff || hasShape(data, from, to, kind))) {
        for (size_t p = from; p < to; ++p)
            data[p] = data[p] == ' ' && cells >= 2 ? ' ' : '*';  // byte cells keep their blanks
        masked = true;
    }
    if (!masked)
        return from;  // the value's first byte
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
        if (!maskValueAt(data, at + 2, end, kind, to >= length))
            return at + 2;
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
    // A card number's text is cut, one of other data starred whole; a text
    // its name's rule leaves is read on as any text.
    const bool masked =
        kind == NameKind::CardNumber ? cutNumberDigits(data, from, to) : maskValueAt(data, from, to, kind, cutOff);
    if (!masked)
        return gt + 1;
    return to > gt + 1 ? to : gt + 1;
}

// Where the name of a keyed value ("val", "value", "data", a word of its
// own) that ends at nameEnd starts, or SIZE_MAX.
size_t keyedValueNameAt(const char* data, size_t nameEnd) {
    if (nameEnd == 0)
        return SIZE_MAX;
    // The last two letters first: "al", "ue" or "ta".
    const char last = static_cast<char>(data[nameEnd - 1] | 0x20);
    const char before = nameEnd > 1 ? static_cast<char>(data[nameEnd - 2] | 0x20) : 0;
    if (!((last == 'l' && before == 'a') || (last == 'e' && before == 'u') || (last == 'a' && before == 't')))
        return SIZE_MAX;
    size_t nameStart = nameEnd;
    while (nameStart > 0 && nameEnd - nameStart < 6 && isNameChar(data[nameStart - 1]))
        --nameStart;
    const size_t n = nameEnd - nameStart;
    char low[6];
    if (n < 3 || n > 5 || (nameStart > 0 && isNameChar(data[nameStart - 1])))
        return SIZE_MAX;
    for (size_t k = 0; k < n; ++k)
        low[k] = static_cast<char>(data[nameStart + k] | 0x20);
    if (!((n == 3 && std::memcmp(low, "val", 3) == 0) || (n == 5 && std::memcmp(low, "value", 5) == 0) ||
          (n == 4 && std::memcmp(low, "data", 4) == 0)))
        return SIZE_MAX;
    return nameStart;
}

// The kind of a field or element written before a value by its number in
// a key of its own: "tag=99 len=08 val=...", "<field id="2" value=.../>",
// the value's name ("val", "value", "data") a word that ends at nameEnd.
NameKind keyedFieldKind(const char* data, size_t nameEnd) {
    const size_t nameStart = keyedValueNameAt(data, nameEnd);
    if (nameStart == SIZE_MAX)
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
    if (kind == NameKind::None && c == '=')
        kind = keyedFieldKind(data, nameEnd);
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
// What valueMayFollow reads of each character after a sign: a blank or
// line break before the value, a character that opens a value, a hex
// character or star.
constexpr unsigned char kFollowWhite = 1, kFollowOpens = 2, kFollowHexStar = 4;
struct FollowChars : CharClasses {
    constexpr FollowChars() {
        add(" \t\r\n", kFollowWhite);
        add("\"'{[<%;\\", kFollowOpens);
        addDigits(kFollowHexStar);
        addHexLetters(kFollowHexStar);
        add("*", kFollowHexStar);
    }
};

constexpr FollowChars kFollowChars;

__attribute__((always_inline)) inline bool valueMayFollow(const char* data, size_t length, size_t at) {
    auto classOf = [data](size_t p) { return kFollowChars.of[static_cast<unsigned char>(data[p])]; };
    size_t p = at + 1;
    while (p < length && classOf(p) == kFollowWhite)
        ++p;
    if (p >= length)
        return data[at] == '>';  // an element the text cuts off
    const unsigned char first = classOf(p);
    if (first == kFollowOpens)
        return true;
    size_t run = 0;
    for (size_t q = p; q < length && run < 3; ++q) {
        if (classOf(q) == kFollowHexStar)
            ++run;
        else if (!(data[q] == ' ' && run > 0))
            break;
    }
    return run >= 3 || (data[p] == 'B' && p + 1 < length && isDigit(data[p + 1]));
}

// Whether a name may stand before the sign at `at` that the reader takes:
// a "=" or ":" right after a name is passed over when the name ends as no
// card-data name, field or tag does (kindOfNameBefore's first gates), nor
// is the name of a keyed value ("val", "value", "data").
__attribute__((always_inline)) inline bool nameMayEndAt(const char* data, size_t at) {
    const char c = data[at], before = data[at - 1];
    if ((c != '=' && c != ':') || before == ' ' || before == '"' || before == ')')
        return true;
    return (mayEndCardName(data, at) && (isDigit(before) || lettersMayEndCardNameAt(data, at))) ||
           mayEndField(data, at) || (c == '=' && keyedValueNameAt(data, at) != SIZE_MAX);
}

inline bool signAt(const char* data, size_t length, size_t at) {
    const char c = data[at];
    return at > 0 && (c == '=' || c == ':' || c == '>' || c == ' ' || c == ']') && worthALook(data, length, at) &&
           (c == ' ' || c == ']' || valueMayFollow(data, length, at));
}

} // namespace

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

bool starsStayInMap(const char* data, size_t length, const LineMap& map) {
    size_t at = 0;
#if defined(__SSE2__)
    const __m128i star = _mm_set1_epi8('*');
    for (; at + 64 <= length; at += 64) {
        uint64_t stars = 0;
        for (size_t k = 0; k < 64; k += 16)
            stars |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + k)), star))))
                     << k;
        if ((stars & ~map.hexStar[at / 64]) != 0)
            return false;
    }
#endif
    for (; at < length; ++at)
        if (data[at] == '*' && ((map.hexStar[at / 64] >> (at % 64)) & 1) == 0)
            return false;
    return true;
}

// Values under a card-data name, wherever they stand: a track, PIN block or
// verification code starred whole, a card number cut to its first six and
// last four digits (the rest of the mask ran over them already, so what
// maskNamedValue gives). Other bytes stay. From the signs in `map` where the
// text is as it was mapped, or sixteen bytes a step where the processor has
// the instructions for it.
void maskNamedValues(char* data, size_t length, const LineMap* map) {
    size_t i = 0;  // where the next sign is looked for
    if (map != nullptr) {
        // The signs the first walk found, on a text no pass starred yet; no
        // name stands before the first byte.
        for (size_t w = 0; w < map->words; ++w) {
            for (uint64_t bits = map->named[w] & (w == 0 ? ~uint64_t{1} : ~uint64_t{0}); bits != 0; bits &= bits - 1) {
                const size_t p = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
                const char c = data[p];
                if (p < i || c == '-')
                    continue;
                if (c == ' ') {
                    // A name before it ends as one may (worthALook), and a
                    // value after blanks is a word of hex characters or
                    // stars of a length some card data has
                    // (maskValueAfterBlank): two as a byte cell, three,
                    // four, thirteen to 48.
                    if ((kNameChars.of[static_cast<unsigned char>(data[p - 1])] & kNameLast) == 0)
                        continue;
                    size_t from = p + 1;
                    while (from < length && data[from] == ' ')
                        ++from;
                    const size_t n = runFrom(map->hexStar, map->words, from);
                    if (n < 2 || (n >= 5 && n <= 12) || n > 48 ||
                        (n == 2 && !(from + 3 < length && data[from + 2] == ' ' && isHexWordChar(data[from + 3]))))
                        continue;
                }
                if (worthALook(data, length, p) && nameMayEndAt(data, p) &&
                    (c == ' ' || c == ']' || valueMayFollow(data, length, p)))
                    i = maskNamedValueAt(data, length, p);
            }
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

} // namespace basalt::base::cardmask
