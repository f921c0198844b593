// Names that hold card data: by their words, abbreviations, ISO 8583 fields
// and EMV tags, in every notation a log writes them.
#include "framework/base/cardmask/MaskRules.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace basalt::base::cardmask {

namespace {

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

} // namespace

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
    // The words are a few letters: compared here, with no call for each.
    size_t k = 0;
    while (w[k] != 0)
        ++k;
    if (n < k)
        return false;
    for (size_t j = 0; j < k; ++j)
        if (f[n - k + j] != w[j])
            return false;
    return true;
}

namespace {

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

// The card words and the words of a holder as the letters of a name end
// them, read from its end: a trie of the words reversed. Every card-data
// name's letters (its digits, separators and other characters aside) end in
// a card word after any number of holder words; "block" and "code" hold a
// PIN and a security code ("PinBlock", "SecurityCode").
struct NameTails {
    static constexpr int kStates = 128;
    static constexpr unsigned char kCardWord = 254, kNone = 255;  // the read is over
    static constexpr unsigned char kSkip = 26, kStop = 27;        // classes of a character that is no letter
    unsigned char next[kStates][28] = {};
    unsigned char inText[256] = {};  // a letter, a character a name holds between letters, or neither
    unsigned char inName[256] = {};  // a letter, or any other character
    constexpr NameTails() {
        for (auto& row : next)
            for (auto& to : row)
                to = kNone;
        int used = 1;
        bool holderEnd[kStates] = {};
        auto add = [&](const char* w, bool holder) {
            int n = 0;
            while (w[n] != 0)
                ++n;
            int s = 0;
            for (int k = n - 1; k > 0; --k) {
                unsigned char& to = next[s][w[k] - 'a'];
                if (to == kNone)
                    to = static_cast<unsigned char>(used++);
                s = to;
            }
            unsigned char& to = next[s][w[0] - 'a'];
            if (holder) {
                to = static_cast<unsigned char>(used++);
                holderEnd[to] = true;
            } else {
                to = kCardWord;
            }
        };
        for (const char* w : {"pan", "pin", "cvv", "cvc", "cvd", "epb", "trk", "track", "cardno", "panno", "cardnum",
                              "cardnumber", "maskednumber", "pinblk", "security"})
            add(w, false);
        for (const char* w : {"val", "hex", "enc", "obj", "str", "data", "code", "value", "block", "equivalent"})
            add(w, true);
        // After a holder word the letters before it are read as a name's end.
        for (int s = 0; s < used; ++s) {
            if (holderEnd[s])
                for (int c = 0; c < 26; ++c)
                    next[s][c] = next[0][c];
            next[s][kSkip] = static_cast<unsigned char>(s);
        }
        for (int c = 0; c < 256; ++c) {
            inText[c] = kStop;
            inName[c] = kSkip;
        }
        for (int c = '0'; c <= '9'; ++c)
            inText[c] = kSkip;
        for (const char c : {'_', '-', '.', ' '})
            inText[static_cast<unsigned char>(c)] = kSkip;
        for (int c = 'a'; c <= 'z'; ++c)
            inText[c] = inText[c - 'a' + 'A'] = inName[c] = inName[c - 'a' + 'A'] = static_cast<unsigned char>(c - 'a');
    }
};

constexpr NameTails kNameTails;

// The letters of [from, to) read from its end by the classes `classOf`:
// whether they end in a card word after holder words.
bool tailEndsCardWord(const char* from, const char* to, const unsigned char (&classOf)[256]) {
    unsigned state = 0;
    for (const char* p = to; p > from && state < NameTails::kCardWord;)
        state = kNameTails.next[state][classOf[static_cast<unsigned char>(*--p)]];
    return state == NameTails::kCardWord;
}

} // namespace

bool lettersMayEndCardName(const char* name, size_t size) {
    return tailEndsCardWord(name, name + size, kNameTails.inName);
}

bool lettersMayEndCardNameAt(const char* data, size_t nameEnd) {
    // A name is two words at most, one blank between, and no longer than
    // kShortName.
    const char* const from = data + (nameEnd > kShortName ? nameEnd - kShortName : 0);
    unsigned state = 0;
    bool blank = false;
    for (const char* p = data + nameEnd; p > from && state < NameTails::kCardWord;) {
        const char c = *--p;
        if (c == ' ') {
            if (blank)
                break;
            blank = true;
        }
        state = kNameTails.next[state][kNameTails.inText[static_cast<unsigned char>(c)]];
    }
    return state == NameTails::kCardWord;
}

// The kind of a name as it stands: by its words, as a whole card-data name
// written as one word (with or without a head), or the PIN data field.
NameKind kindOfName(const char* name, size_t size) {
    if (size < 3 || size > kShortName)
        return NameKind::None;
    if (const NameKind field = fieldKindOf(name, size); field != NameKind::None)
        return field;
    if (!lettersMayEndCardName(name, size))
        return NameKind::None;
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

} // namespace basalt::base::cardmask
