// What the rule files of the card mask share: the first walk's map, the
// kinds of names, and the entry of each rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/base/GCardMask.h"
#include "framework/base/cardmask/GroupedNumbers.h"
#include "framework/base/cardmask/TextChars.h"
#include "framework/base/cardmask/TlvChain.h"

namespace basalt::base::cardmask {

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
inline size_t runFrom(const uint64_t* words, size_t n, size_t i) {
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

// The longest name looked at: no card-data name is longer.
inline constexpr size_t kShortName = 64;

// Kinds of name inside the mask, by the data their values hold: a card
// number (cut), a PIN block, a track (whose value may hold a "/", a track
// 1's name, so the value does not end there), a PIN, a verification code
// (all starred).
// A field or element of track data by its number (TrackField) is a track
// whose value the shape of card data has masked already when it shows a
// star: what the shape left of it stays.
enum class NameKind { None, CardNumber, Secret, Track, Pin, Code, TrackField };

// The kind of data an ISO 8583 field carries: the card number (2, and the
// extended number 34), track 2, 3 and 1 (35, 36, 45), the PIN data (52).
NameKind isoFieldKind(int field);

// The kind of data an EMV element carries, by its tag: the card number
// (5A), track 1 (56), track 2 (57, its equivalent 9F6B), the discretionary
// data of track 1 and 2 (9F1F, 9F20), the PIN data (99).
NameKind emvTagKind(unsigned tag);

// A number of 1 to 3 decimal digits, or -1.
int decimalOf(const char* s, size_t n);

// A tag of 2 or 4 hex characters, or 0.
unsigned hexTagOf(const char* s, size_t n);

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

// The kind of a bracketed field or tag ("[002]", "[2]", "[35]", "[99]",
// "[5A]", "[9F6B]"): a decimal number is an ISO 8583 field, or else the EMV
// tag it reads as (no card-data field has the number of a card-data tag).
NameKind bracketKindOf(const char* s, size_t n);

bool endsWith(const char* f, size_t n, const char* w);

// The kind of a name as it stands: by its words, as a whole card-data name
// written as one word (with or without a head), or the PIN data field.
NameKind kindOfName(const char* name, size_t size);

// Whether the letters of a name (its digits, separators and other characters
// aside) may end as a card-data name's do: in a card word ("pan", "pin",
// "cvv", "track", "cardno", ...) and after it only words of a holder ("data",
// "value", "block", "code", ...). No name that fails it has a kind by its
// words; a field or tag by its number is read apart.
bool lettersMayEndCardName(const char* name, size_t size);

// The same for the name in a text that ends at nameEnd, read back to the
// first character that is no letter, digit, '_', '-', '.' or blank.
bool lettersMayEndCardNameAt(const char* data, size_t nameEnd);

CardDataName publicKind(NameKind kind);

NameKind kindOfName(std::string_view name);

// The value [from, to) under a name of that kind masked as maskNamedValue
// masks it (any value with `whole`); whether its rule masked it (a card
// number's is read as a text and cut), else it stays as it was.
bool maskValueAt(char* data, size_t from, size_t to, NameKind kind, bool whole = false);

// The end of the JSON string whose opening quote is at `at`: the position of
// its closing quote, or `length` when it has none.
size_t jsonStringEnd(const char* data, size_t length, size_t at);

// The value of a JSON member under a name of that kind (not None), its
// first byte at `at`, masked: a string or number as maskNamedValue masks
// it (one that the text cuts off whole), an array or object in all it holds
// when it holds a value of that data's shape or the text cuts it off (a card
// number's, in each value alone). The end of the value.
size_t maskJsonValueAt(char* data, size_t length, size_t at, NameKind kind);

// Where the track data starts when the digits at data[i, end) are a card
// number (12 to 19 digits) that a track separator and its data follow, or 0
// when they are not:
//   track 2:   number "=" digits
//   as packed: number "D" digits (7 at least, expiry and service code), the
//              number Luhn-valid
//   track 1:   number "^" name "^"
//   track 2 as other writers separate it: number "|" or "^" and digits (7 at
//              least), the number Luhn-valid
size_t trackDataAt(const char* data, size_t i, size_t end, size_t length);

// A card of its own among other card data: a number that passes the Luhn
// check, with a track that is its own.
bool ownCard(const char* data, size_t i, size_t end, size_t length);

// A card number at data[i, end): when it opens a track, the end of the
// track data after it, starred (expiry, service code, discretionary data; a
// track 1's name too; a pad "F" after packed digits stays); 0 when no track
// follows. Where the track data ends in digits left to the scan, the
// position of those digits. A track 1 "name" that ends in digits reading as
// a card number with a track 1 of their own ("^ 5555555555554444^NAME^...")
// is none when they are a card of its own (the track is that card's);
// otherwise the name is starred up to those digits, which are left to the
// scan as this card's data.
size_t starTrackAfter(char* data, size_t i, size_t end, size_t length);
// The same where trackDataAt gave `at` already.
size_t starTrackAfter(char* data, size_t i, size_t end, size_t length, size_t at);

// When the digits at data[i, end) are the track data after a card number
// that a caller cut already ("400000******7899=2912...", "...D...",
// "...^NAME^2912..."), where the part to star before them starts: i itself,
// or the start of the track 1 name before them; 0 when they are not.
size_t cutTrackStart(const char* data, size_t i, size_t end);

// The digits of a card number in groups that a log may show: from its
// seventh digit to the fifth from its end.
struct GroupedCut {
    size_t from, to;
    bool hex = false;  // hex letters too (a value hidden whole)
};

// Card data in an encoding of its text: the hex of its bytes ("Track2=3B3430
// ..."), Base64 ("Track2=OzQwMDAw...", "CardNumber=NDAw...=="), URL escapes
// ("track2=4000001234567899%3D2912..."). The text they stand for is masked as
// any text; each character that stands for a byte the mask changed is
// starred. Encodings are read two deep (a hex of a Base64 text).
extern thread_local int tEncodedDepth;

// Set while the joined hex of byte cells is masked whose bytes were masked
// as a text already: its hex word is not read as a text again.
extern thread_local bool tBytesMasked;

template <class Mark>
void maskDecoded(std::string& decoded, Mark mark) {
    if (tEncodedDepth >= 2)
        return;
    // The clear text beside the masked one: a short one on the stack.
    char small[128];
    std::string large;
    const char* clear = small;
    if (decoded.size() <= sizeof small) {
        std::memcpy(small, decoded.data(), decoded.size());
    } else {
        large = decoded;
        clear = large.data();
    }
    ++tEncodedDepth;
    maskCardDataInPlace(decoded.data(), decoded.size());
    --tEncodedDepth;
    // Blocks the mask left as they were are passed over whole.
    constexpr size_t kBlock = 64;
    for (size_t k = 0; k < decoded.size(); k += kBlock) {
        const size_t n = decoded.size() - k < kBlock ? decoded.size() - k : kBlock;
        if (std::memcmp(decoded.data() + k, clear + k, n) == 0)
            continue;
        for (size_t j = k; j < k + n; ++j)
            if (decoded[j] != clear[j])
                mark(j);
    }
}

// The fewest digits a text must hold to hold card data.
inline constexpr size_t kCardDigits = 12;

// The values under card-data tags of the hex word [from, to) (items of chip
// data written as one word: "99087C1E...", "5A08..."), starred.
void hideTagsInHexWord(char* data, size_t from, size_t to);

// The bytes of a dump that hold a digit of card data under its tag, [from,
// to] each.
void tagBytesToHide(const unsigned char* data, size_t length, std::vector<std::pair<size_t, size_t>>& hidden);

// Card data dumped as byte cells under its EMV tag, in the run of cells
// that the blank at `sep` stands in ("5A 08 40 00 00 12 34 56 78 99", "57 13
// 40 00 00 12 34 56 78 99 D2 91 22 01 ...", "9F 6B 13 ...", "56 ...", "99
// 08 ...", the tag as one word before its cells: "9F6B 13 ...", "9F02 06 00
// 00 00 01 00 00 99 08 ..."), hidden by the tag's rules (hideTagValues): the
// number's middle digits, the digits after a track's "D" (its pad "F"
// stays), a track 1 and the PIN data whole. Decided on the clear text; the
// cuts go to `cuts`; the end of the run, or 0 when the blank stands in no
// run of cells.
size_t findTagCells(const char* data, size_t length, size_t sep, std::vector<GroupedCut>& cuts);

// A hex word read whole as a chain of chip-data items that opens with an EMV
// element, at its start or after a few leading bytes: the value of a tag
// that no table lists is read by shape as BCD digits (a card number of 13
// to 19 digits that passes the Luhn check, or one of 12 to 19 and a track
// 2's "D" and digits after it) and starred; the
// places of the items of other tags are kept, so that their tags, lengths
// and values (an amount: "9F0206000000570665") are read as no card number.
struct TlvWordSeen {
    size_t from = 0, to = 0;  // where the chain of the word read last starts, the word's end
    bool shortWord = false;   // that word is too short for a tag word or key (under sixteen)
    bool chain = false;
    std::vector<cardmask::TlvItem> items;
    size_t cursor = 0;  // the item the last run stood in
};

// Whether the digits at data[i, end) start in a chip-data word where no card
// number starts: in the tag or length of an item of another tag than card
// data's (the BCD of such a value was read when the word was). The word is
// read the first time a run in it is met.
bool inOtherTlvItem(char* data, size_t i, size_t end, size_t length, TlvWordSeen& seen);

// Card data written as the hex of its EMV tag, length and value in one word
// ("5A084000001234567899", "9F6B13...D...F", "5713...", "56..."), in the hex
// word around data[i, end): hidden at once by the tag's rules (tagCuts).
// Words that end before `done` were looked at; whether anything was hidden.
bool maskTagWord(char* data, size_t i, size_t end, size_t length, size_t& done);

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
            const size_t cells = data[sep] == ' ' ? findTagCells(data, length, sep, cuts) : 0;  // cells are apart by blanks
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

    // The runs of groups in the track that the card number ending at `end`
    // opens, its data at dataAt (trackDataAt's): in a track 1's name and
    // from its data on.
    void inTrack(const char* data, size_t length, size_t end, size_t dataAt) {
        if (dataAt == 0)
            return;
        if (data[end] == '^')
            for (size_t p = end + 2; p + 2 < dataAt; ++p)
                if (cardmask::groupSeparatorAt(data, p, length) != 0)
                    at(data, length, p);
        around(data, length, dataAt, dataAt + digitsFrom(data, dataAt, length));
    }
};

// Card numbers with their tracks and the data of other cards' tracks, each
// run of digits as the scan meets it; with `grouped`, the numbers in groups
// too, decided before anything they hold is starred. Whether it starred
// anything.
bool maskNumbersAndTracks(char* data, size_t length, GroupedNumbers* grouped, const LineMap& map);

// Chip data written as "T<tag> L<length> V<value>" ("T99 L08 V7C1E..."): the
// value of a card-data tag masked as the tag's data.
void maskTagLengthValues(char* data, size_t length);

// Values under a card-data name, wherever they stand: a track, PIN block or
// verification code starred whole, a card number cut to its first six and
// last four digits (the rest of the mask ran over them already, so what
// maskNamedValue gives). Other bytes stay. From the signs in `map` where the
// text is as it was mapped, or sixteen bytes a step where the processor has
// the instructions for it.
void maskNamedValues(char* data, size_t length, const LineMap* map);

// Whether the named-value scan may still read `map` after other passes
// starred the text: every star stands where the map has a hex character or
// star, so each sign and run of hex the map holds is as it was.
bool starsStayInMap(const char* data, size_t length, const LineMap& map);

// The value of a Base64 character, or -1 for any other (the first walk
// reads its classes by it).
int base64Value(char c);

// Words of 16 Base64 characters or more: from the runs in `map`, or, in a
// text not mapped, by the eight of them each holds that start at a multiple
// of eight, so most lines are passed over sixteen bytes a step.
void maskEncodedWords(char* data, size_t length, const LineMap& map);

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

    // The walk's step: the widest the processor has, or sixteen bytes
    // (which every x86-64 processor has).
    enum class WalkStep { widest, sixteen };
    LineSurvey(const char* data, size_t length, LineMap& map, bool mapped, WalkStep step = WalkStep::widest);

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
        // endsOf16 of `now` after `before` alone (the last 15 bits before
        // are all a run ending in `now` can hold).
        static uint64_t endsOf16(uint64_t now, uint64_t before) {
            const uint64_t before2 = before & before << 1, before4 = before2 & before2 << 2,
                           before8 = before4 & before4 << 4;
            const uint64_t now2 = now & (now << 1 | before >> 63);
            const uint64_t now4 = now2 & (now2 << 2 | before2 >> 62);
            const uint64_t now8 = now4 & (now4 << 4 | before4 >> 60);
            return now8 & (now8 << 8 | before8 >> 56);
        }
    };
};

} // namespace basalt::base::cardmask
