// The first walk over a text: a map of where each pass has work.
#include "framework/base/cardmask/MaskRules.h"
#include "framework/base/cardmask/GroupedNumbers.h"
#include "framework/base/cardmask/DecodedView.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#define PV_WIDE_WALK 1  // 32 bytes a step where the processor has AVX2 (and BMI)
#endif

namespace basalt::base::cardmask {

namespace {

// The classes of up to 64 bytes that the first walk tells apart, a bit a
// byte (ByteClasses{} is of no byte).
struct ByteClasses {
    uint64_t digit;
    uint64_t sep;      // a blank or dash
    uint64_t sign;     // "=", ":" or ">"
    uint64_t close;    // "]"
    uint64_t hexStar;  // a hex character or "*"
    uint64_t base64;
    uint64_t gsep;     // what may separate the groups of a number
    uint64_t blank;
    uint64_t eq, three, vee;  // "=", "3" and "V": "=3D", "T99 L08 V..."
    bool percent;
    // Of those: letters that are no hex letters, "+", "/" and stars; hex
    // letters; digits and stars; what no value of card data follows
    // directly; what no pass stars into another class (blanks, dashes,
    // letters that are no hex letters, "+", "/") (set by derive).
    uint64_t wordStar, hexLetter, digitStar, noValue, stable;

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

#if defined(PV_WIDE_WALK)
    // The 64 bytes that the n bytes at data end (`behind` bytes of the text
    // before them), or a short text's bytes and zero bytes after them (of
    // no class); returned: how many of those bytes stand before data.
    static unsigned wideWord(const char* data, size_t n, size_t behind, const char*& p, char (&copy)[64]) {
        if (n == 64 || behind >= 64 - n) {
            p = data + n - 64;
            return static_cast<unsigned>(64 - n);
        }
        std::memset(copy, 0, sizeof copy);
        std::memcpy(copy, data, n);
        p = copy;
        return 0;
    }
#endif

    // The n bytes at data, `behind` bytes of the text before them.
    ByteClasses(const char* data, size_t n, size_t behind) {
        *this = ByteClasses{};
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

// The classes of the SSE2 walk and its flags, word by word.
struct SixteenReader {
    uint64_t eqTop = 0, blankTop = 0;  // the last bytes of the 64 before
    bool percent = false, quotedSign = false, tagLengthValue = false;

    void read(ByteClasses& c, const char* data, size_t n, size_t behind) {
        c = ByteClasses(data, n, behind);
        percent = percent || c.percent;
        quotedSign = quotedSign || (c.eq & (c.three >> 1)) != 0 || (eqTop && (c.three & 1) != 0);
        tagLengthValue = tagLengthValue || (c.vee & (c.blank << 1 | blankTop)) != 0;
        eqTop = c.eq >> 63;
        blankTop = c.blank >> 63;
    }
    bool percentSeen() const { return percent; }
    bool quotedSignSeen() const { return quotedSign; }
    bool tagLengthValueSeen() const { return tagLengthValue; }
};

#if defined(PV_WIDE_WALK)
// A byte's classes as the bits of two nibble lookups: a bit is set where
// the byte's high nibble is one of `highs` and its low one of `lows`.
struct NibbleTable {
    alignas(32) uint8_t low[32] = {};
    alignas(32) uint8_t high[32] = {};
    struct Bit {
        uint8_t bit;
        uint16_t highs, lows;  // a bit a nibble
    };
    constexpr NibbleTable(std::initializer_list<Bit> bits) {
        for (const Bit& b : bits)
            for (unsigned k = 0; k < 32; ++k) {
                low[k] |= (b.lows >> (k % 16) & 1) != 0 ? b.bit : 0;
                high[k] |= (b.highs >> (k % 16) & 1) != 0 ? b.bit : 0;
            }
    }
};

constexpr uint16_t nibbles(std::initializer_list<unsigned> list) {
    uint16_t set = 0;
    for (unsigned x : list)
        set = static_cast<uint16_t>(set | 1u << x);
    return set;
}
constexpr uint16_t nibblesFrom(unsigned first, unsigned last) {
    uint16_t set = 0;
    for (unsigned x = first; x <= last; ++x)
        set = static_cast<uint16_t>(set | 1u << x);
    return set;
}

// The first lookup: a digit (the top bit), a hex letter, the other letters
// and "+" or "/" (the Base64 characters: the top five bits), a sign ("=",
// ":", ">") and a star.
enum : uint8_t { kDigit = 0x80, kHexLetter = 0x40, kLetterGToO = 0x20, kLetterPToZ = 0x10, kPlusSlash = 0x08,
                 kSign = 0x04, kStar = 0x02 };
constexpr NibbleTable kWordTable{{kDigit, nibbles({3}), nibblesFrom(0, 9)},
                                 {kHexLetter, nibbles({4, 6}), nibblesFrom(1, 6)},
                                 {kLetterGToO, nibbles({4, 6}), nibblesFrom(7, 15)},
                                 {kLetterPToZ, nibbles({5, 7}), nibblesFrom(0, 10)},
                                 {kPlusSlash, nibbles({2}), nibbles({11, 15})},
                                 {kSign, nibbles({3}), nibbles({10, 13, 14})},
                                 {kStar, nibbles({2}), nibbles({10})}};
// The second: a blank (the top bit), a dash (blanks and dashes: the top
// two), ".", "/", "_" and a tab (what separates groups: the top five), a
// "]", and what an escape or reference opens with ("%", "&", "+", "\\").
enum : uint8_t { kBlank = 0x80, kDash = 0x40, kDotSlash = 0x20, kUnderscore = 0x10, kTab = 0x08, kClose = 0x04,
                 kEscape = 0x02, kBackslash = 0x01 };
constexpr NibbleTable kSeparatorTable{{kBlank, nibbles({2}), nibbles({0})},
                                      {kDash, nibbles({2}), nibbles({13})},
                                      {kDotSlash, nibbles({2}), nibbles({14, 15})},
                                      {kUnderscore, nibbles({5}), nibbles({15})},
                                      {kTab, nibbles({0}), nibbles({9})},
                                      {kClose, nibbles({5}), nibbles({13})},
                                      {kEscape, nibbles({2}), nibbles({5, 6, 11})},
                                      {kBackslash, nibbles({5}), nibbles({12})}};

// The bytes the AVX2 walk compares with, each 32 times.
enum Splat : unsigned { kNibble, kBase64From, kHexStarBits, kHexStarFrom, kSepFrom, kGsepFrom, kEscapeBits, kEquals,
                        kThree, kSpace, kVee, kSplats };
struct SplatTable {
    alignas(32) uint8_t bytes[kSplats][32] = {};
    constexpr SplatTable(std::initializer_list<uint8_t> values) {
        unsigned k = 0;
        for (uint8_t v : values) {
            for (uint8_t& b : bytes[k])
                b = v;
            ++k;
        }
    }
};
constexpr SplatTable kSplatTable{0x0f, 0x80 - kPlusSlash, kDigit | kHexLetter | kStar, 0x80 - kStar, 0x80 - kDash,
                                 0x80 - kTab, kEscape | kBackslash, '=', '3', ' ', 'V'};

// The classes of the AVX2 walk, 32 bytes a step, and its flags: a "%",
// "\\", "&" or "+", a "=" before a "3", a "V" after a blank.
struct WideReader {
    __m256i escapes, quoted, tagged;
    const __m256i* splats;
    __attribute__((target("avx2,bmi,bmi2"))) WideReader()
        : escapes(_mm256_setzero_si256()), quoted(_mm256_setzero_si256()), tagged(_mm256_setzero_si256()),
          splats(reinterpret_cast<const __m256i*>(kSplatTable.bytes)) {
        // Read where they are used: in registers they would be spilled, and
        // a constant is built anew in three steps.
        asm("" : "+r"(splats));
    }
    __attribute__((target("avx2,bmi,bmi2"), always_inline)) __m256i splat(Splat k) const {
        return _mm256_load_si256(splats + k);
    }

    // The classes of the 32 bytes at p, `prior` the bytes one before them.
    struct Half {
        uint32_t digit, hexStar, base64, sign, blank, sep, gsep, close;
    };
    __attribute__((target("avx2,bmi,bmi2"), always_inline)) Half half(const char* p, __m256i prior) {
        const __m256i raw = load(p);
        const __m256i nibble = splat(kNibble);
        const __m256i low = _mm256_and_si256(raw, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(raw, 4), nibble);
        const __m256i word = _mm256_and_si256(_mm256_shuffle_epi8(table(kWordTable.low), low),
                                              _mm256_shuffle_epi8(table(kWordTable.high), high));
        const __m256i separator = _mm256_and_si256(_mm256_shuffle_epi8(table(kSeparatorTable.low), low),
                                                   _mm256_shuffle_epi8(table(kSeparatorTable.high), high));
        escapes = _mm256_or_si256(escapes, _mm256_and_si256(separator, splat(kEscapeBits)));
        quoted = _mm256_or_si256(quoted, _mm256_and_si256(is(prior, kEquals), is(raw, kThree)));
        tagged = _mm256_or_si256(tagged, _mm256_and_si256(is(prior, kSpace), is(raw, kVee)));
        Half h;
        h.digit = top(word);
        h.base64 = top(_mm256_adds_epu8(word, splat(kBase64From)));
        h.hexStar = top(_mm256_adds_epu8(_mm256_and_si256(word, splat(kHexStarBits)), splat(kHexStarFrom)));
        h.sign = top(_mm256_slli_epi16(word, 5));
        h.blank = top(separator);
        h.sep = top(_mm256_adds_epu8(separator, splat(kSepFrom)));
        h.gsep = top(_mm256_adds_epu8(separator, splat(kGsepFrom)));
        h.close = top(_mm256_slli_epi16(separator, 5));
        return h;
    }
    __attribute__((target("avx2,bmi,bmi2"), always_inline)) static __m256i table(const uint8_t* t) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
    }
    __attribute__((target("avx2,bmi,bmi2"), always_inline)) __m256i is(__m256i v, Splat c) const {
        return _mm256_cmpeq_epi8(v, splat(c));
    }
    __attribute__((target("avx2,bmi,bmi2"), always_inline)) static uint32_t top(__m256i v) {
        return static_cast<uint32_t>(_mm256_movemask_epi8(v));
    }
    // The 32 bytes v one byte later, a zero byte first.
    __attribute__((target("avx2,bmi,bmi2"), always_inline)) static __m256i later(__m256i v) {
        return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 15);
    }

    // The classes of the n bytes at data, `behind` bytes of the text before
    // them.
    __attribute__((target("avx2,bmi,bmi2"))) void read(ByteClasses& c, const char* data, size_t n, size_t behind) {
        char copy[64];
        const char* p = nullptr;
        const unsigned before = ByteClasses::wideWord(data, n, behind, p, copy);
        // The byte before the first is read where the text holds one.
        classesOf(c, p, p != copy && p != data - behind ? load(p - 1) : later(load(p)), before);
    }
    // The classes of the 64 bytes at p, `prior` the 32 bytes one before
    // them, the first `before` of them dropped.
    __attribute__((target("avx2,bmi,bmi2"), always_inline)) void classesOf(ByteClasses& c, const char* p,
                                                                           __m256i prior, unsigned before) {
        const Half a = half(p, prior);
        const Half b = half(p + 32, load(p + 31));
        auto join = [before](uint32_t x, uint32_t y) { return (static_cast<uint64_t>(y) << 32 | x) >> before; };
        c.digit = join(a.digit, b.digit);
        c.hexStar = join(a.hexStar, b.hexStar);
        c.base64 = join(a.base64, b.base64);
        c.sign = join(a.sign, b.sign);
        c.blank = join(a.blank, b.blank);
        c.sep = join(a.sep, b.sep);
        c.gsep = join(a.gsep, b.gsep);
        c.close = join(a.close, b.close);
        c.derive();
    }
    __attribute__((target("avx2,bmi,bmi2"), always_inline)) static __m256i load(const char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    __attribute__((target("avx2,bmi,bmi2"))) bool percentSeen() const {
        return !_mm256_testz_si256(escapes, escapes);
    }
    __attribute__((target("avx2,bmi,bmi2"))) bool quotedSignSeen() const {
        return !_mm256_testz_si256(quoted, quoted);
    }
    __attribute__((target("avx2,bmi,bmi2"))) bool tagLengthValueSeen() const {
        return !_mm256_testz_si256(tagged, tagged);
    }
};
#endif

// The "M", "N" and "O" of up to 64 bytes (they open the Base64 of digits),
// a bit a byte: read only where a run of sixteen Base64 characters is.
#if defined(PV_WIDE_WALK)
// The "M", "N" and "O" of the 32 bytes v, a bit a byte.
__attribute__((target("avx2,bmi,bmi2"), always_inline)) inline uint32_t mnoIn(__m256i v) {
    const __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8('M'));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(2)), d)));
}

__attribute__((target("avx2,bmi,bmi2"))) uint64_t wideMnoOf(const char* data, size_t n, size_t behind) {
    char copy[64];
    const char* p = nullptr;
    const unsigned before = ByteClasses::wideWord(data, n, behind, p, copy);
    const uint64_t mno = static_cast<uint64_t>(mnoIn(WideReader::load(p + 32))) << 32 | mnoIn(WideReader::load(p));
    return mno >> before;
}
#endif

uint64_t mnoOf(const char* data, size_t n, size_t behind, bool wide) {
#if defined(PV_WIDE_WALK)
    if (wide)
        return wideMnoOf(data, n, behind);
#else
    (void)wide;
#endif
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

// x shifted down by k bits, the low k bits of y shifted in at the top (and
// up, those of y's top at the bottom): one double shift each.
template <unsigned k>
__attribute__((always_inline)) inline uint64_t next(uint64_t x, uint64_t y) {
#if defined(__x86_64__)
    if (!(__builtin_constant_p(y) && y == 0)) {
        asm("shrdq %2, %1, %0" : "+r"(x) : "r"(y), "i"(k) : "cc");
        return x;
    }
#endif
    return x >> k | y << (64 - k);
}
template <unsigned k>
__attribute__((always_inline)) inline uint64_t prev(uint64_t x, uint64_t y) {
#if defined(__x86_64__)
    if (!(__builtin_constant_p(y) && y == 0)) {
        asm("shldq %2, %1, %0" : "+r"(x) : "r"(y), "i"(k) : "cc");
        return x;
    }
#endif
    return x << k | y >> (64 - k);
}

// The work of the passes in word w of the map, its classes `now`, those
// of the words before and after it `before` and `after`.
inline void mapWord(LineMap& map, size_t w, const ByteClasses& before, const ByteClasses& now,
                    const ByteClasses& after) {
    // What valueMayFollow and worthALook pass over, passed over here: a
    // "=", ":" or ">" before a letter, "+" or "/" that is no hex
    // character, before another sign, or before a digit or star and one
    // hex character or star at most that no blank or third one follows
    // (a "B" and a digit may open a track 1); a "]"
    // after no hex character or star; a blank before less than two hex
    // characters or stars (a value of card data is longer) and before no
    // other blank. Blanks stand in the map as separators (a dash is
    // passed over where the map is read).
    const uint64_t hex1 = next<1>(now.hexStar, after.hexStar), hex2 = next<2>(now.hexStar, after.hexStar);
    const uint64_t sep1 = next<1>(now.sep, after.sep);
    // Hex characters, stars or separators two and three bytes on.
    const uint64_t hexSep = now.hexStar | now.sep, hexSepAfter = after.hexStar | after.sep;
    const uint64_t shortValue =
        next<1>(now.digitStar, after.digitStar) & ~(next<2>(hexSep, hexSepAfter) & next<3>(hexSep, hexSepAfter));
    uint64_t named = (now.sign & ~next<1>(now.noValue, after.noValue) & ~shortValue) |
                     (now.close & (now.hexStar << 1 | before.hexStar >> 63)) | (now.sep & ((hex1 & hex2) | sep1));
    // A blank after a blank ends no name (padding).
    named &= ~(now.blank & prev<1>(now.blank, before.blank));
    if (w == 0)
        named &= ~uint64_t{1};  // no name stands before the first byte
    map.named[w] = named;
    map.hexStar[w] = now.hexStar;
    // Runs of four digits or more the number scan looks at: those of
    // twelve or more, those after what may be a hex letter, a "^" or
    // the "=" after a number (outsideTracksAndHex reads those), and
    // those before a hex letter (at their last digit). The others it
    // passes over.
    const uint64_t d = now.digit, d1 = next<1>(d, after.digit), d2 = next<2>(d, after.digit),
                   d3 = next<3>(d, after.digit);
    const uint64_t run4 = d & d1 & d2 & d3;
    // after.digit stands in for the runs of four of the word after: a
    // superset, read again in the text.
    const uint64_t run12 = run4 & next<4>(run4, after.digit) & next<8>(run4, after.digit);
    const uint64_t start = d & ~prev<1>(d, before.digit), last = d & ~d1;
    // Blanks, dashes, letters that are no hex letters, "+", "/", stars
    // (what the scan stars stays one of them), and signs after a letter
    // that is no hex letter or after a blank (the scan stars such a
    // letter only inside a track 1's name, which a "^" or the track's
    // digits end, or with all that follows it).
    const uint64_t safe = now.sep | now.wordStar | (now.sign & prev<1>(now.stable, before.stable));
    const uint64_t safeOfBefore = before.sep | before.wordStar | (before.sign & before.stable << 1);
    const uint64_t safeBefore = prev<1>(safe, safeOfBefore) | (w == 0 ? 1 : 0);  // nothing stands before the text
    map.run4[w] = (start & run4 & (run12 | ~safeBefore)) |
                  (last & next<1>(now.hexLetter, after.hexLetter) & prev<3>(run4, before.digit));
    // A separator between two digits; two blanks at the second.
    map.groupHit[w] = (now.gsep & prev<1>(now.digit, before.digit) & next<1>(now.digit, after.digit)) |
                      (now.blank & prev<1>(now.blank, before.blank) & prev<2>(now.digit, before.digit) &
                       next<1>(now.digit, after.digit));
}

// The set bits added to count, as far as three.
inline void countUpTo3(uint64_t bits, size_t& count) {
    for (; bits != 0 && count < 3; bits &= bits - 1)
        ++count;
}

// Whether the walk may take 32 bytes a step (asked once).
bool wideWalk() {
#if defined(PV_WIDE_WALK)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    }();
    return avx2;
#else
    return false;
#endif
}

} // namespace

namespace {

// The walk of LineSurvey, its classes read 32 bytes a step or sixteen.
template <bool kWide, class Reader>
inline void firstWalk(LineSurvey& s, const char* data, size_t length, LineMap& map, bool mapped) {
    // A text of up to 4 KB is mapped whole; in a longer one the walk
    // ends where every pass has work.
    const bool mapping = mapped && length <= 64 * LineMap::kWords;
    map.words = 0;
    // Runs of sixteen are found across the 64 bytes before.
    LineSurvey::Runs b64;
    uint64_t hexBefore = 0, starsBefore = 0;  // the hex characters or stars, and the stars, of the 64 bytes before
    uint64_t mnoBefore = 0, coverBefore = 0;
    bool mnoRead = false;  // whether mnoBefore was read
    size_t mnoInLong = 0;
    Reader reader;
    bool digit = false, encodedWord = false, longWord = false;
    // What the classes of the n bytes at `at` add to the survey; returned:
    // where runs of sixteen Base64 characters end in them.
    auto survey = [&](const ByteClasses& next, size_t at, size_t n) {
        digit = digit || next.digit != 0;
        const uint64_t ends = b64.endsOf16(next.base64);
        // A run of sixteen hex characters or stars without a star is one of
        // Base64 characters.
        const uint64_t stars = next.hexStar & ~next.base64;
        if (!encodedWord && (ends != 0 || stars != 0 || starsBefore >> 49 != 0))
            encodedWord = LineSurvey::Runs::endsOf16(next.hexStar, hexBefore) != 0;
        hexBefore = next.hexStar;
        starsBefore = stars;
        if (!encodedWord && (ends != 0 || coverBefore != 0)) {
            // The bytes of the runs of sixteen that end here, in these 64
            // bytes and in those before (none where no run ends).
            uint64_t cover = ends, spill = 0;
            for (unsigned k = 1; ends != 0 && k < 16; k *= 2) {
                spill |= spill >> k | cover << (64 - k);
                cover |= cover >> k;
            }
            coverBefore |= spill;
            if (coverBefore != 0 && !mnoRead)
                mnoBefore = mnoOf(data + at - 64, 64, at - 64, kWide);  // only a run that ends here covers them
            countUpTo3(mnoBefore & coverBefore, mnoInLong);
            // Those here are read where a run ends here.
            mnoRead = ends != 0;
            mnoBefore = mnoRead ? mnoOf(data + at, n, at, kWide) : 0;
            coverBefore = cover;
        }
        longWord = longWord || ends != 0;
        return ends;
    };
    auto finish = [&] {
        countUpTo3(mnoBefore & coverBefore, mnoInLong);  // a run that ends in the last 64 read them
        s.digit = digit;
        s.longWord = longWord;
        s.encodedWord = encodedWord || mnoInLong >= 3;
        s.percent = reader.percentSeen();
        s.quotedSign = reader.quotedSignSeen();
        s.tagLengthValue = reader.tagLengthValueSeen();
    };
    static constexpr ByteClasses kNone{};  // of what stands before and after the text
    if (mapping && length != 0 && length <= 128) {
        // A short text: its one or two words mapped with their classes at
        // hand.
        ByteClasses first, second;
        if (length <= 64) {
            reader.read(first, data, length, 0);
            map.longWord[0] = survey(first, 0, length);
            mapWord(map, 0, kNone, first, kNone);
            map.words = 1;
        } else {
            // The first word whole: read at the text's start, none dropped.
            reader.read(first, data, 64, 0);
            map.longWord[0] = survey(first, 0, 64);
            reader.read(second, data + 64, length - 64, 64);
            map.longWord[1] = survey(second, 64, length - 64);
            mapWord(map, 0, kNone, first, second);
            mapWord(map, 1, first, second, kNone);
            map.words = 2;
        }
        finish();
        return;
    }
    // The classes of the 64 bytes before those mapped next, of those, and
    // of the 64 after them, turned round word by word.
    ByteClasses classes[3];
    classes[0] = classes[1] = kNone;  // turned to "before" at the first word
    ByteClasses* before = &classes[0];
    ByteClasses* now = &classes[1];
    ByteClasses* after = &classes[2];
    size_t w = 0;
    for (size_t at = 0; at < length; at += 64, ++w) {
        const size_t n = length - at < 64 ? length - at : 64;
        if (n == 64)
            reader.read(*after, data + at, 64, at);  // a whole word: none of its bits dropped
        else
            reader.read(*after, data + at, n, at);
        const uint64_t ends = survey(*after, at, n);
        if (!mapping) {
            if (digit && (encodedWord || mnoInLong >= 3)) {
                // Every pass has work: only a "%" is left to look for.
                s.digit = s.encodedWord = s.longWord = true;
                const size_t end = at + 64 < length ? at + 64 : length;
                s.percent = reader.percentSeen() || cardmask::holdsEncodings(data + end, length - end);
                s.quotedSign = s.tagLengthValue = true;
                return;
            }
            continue;
        }
        map.longWord[w] = ends;
        if (w == 1)
            mapWord(map, 0, *before, *now, *after);  // the first word: nothing before it
        else if (w > 1)
            mapWord(map, w - 1, *before, *now, *after);
        ByteClasses* const done = before;
        before = now;
        now = after;
        after = done;
    }
    if (mapping && w > 0) {
        map.words = w;
        mapWord(map, w - 1, *before, *now, kNone);
    }
    finish();
}

void walkBySixteen(LineSurvey& s, const char* data, size_t length, LineMap& map, bool mapped) {
    firstWalk<false, SixteenReader>(s, data, length, map, mapped);
}

#if defined(PV_WIDE_WALK)
// Flattened: the classes read with AVX2 are read inline.
__attribute__((target("avx2,bmi,bmi2"), flatten)) void walkWide(LineSurvey& s, const char* data, size_t length,
                                                                LineMap& map, bool mapped) {
    firstWalk<true, WideReader>(s, data, length, map, mapped);
}
#endif

} // namespace

LineSurvey::LineSurvey(const char* data, size_t length, LineMap& map, bool mapped, WalkStep step) {
#if defined(PV_WIDE_WALK)
    if (step == WalkStep::widest && wideWalk()) {
        walkWide(*this, data, length, map, mapped);
        return;
    }
#else
    (void)step;
#endif
    walkBySixteen(*this, data, length, map, mapped);
}

} // namespace basalt::base::cardmask
