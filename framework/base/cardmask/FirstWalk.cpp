// The first walk over a text: a map of where each pass has work.
#include "framework/base/cardmask/MaskRules.h"
#include "framework/base/cardmask/GroupedNumbers.h"
#include "framework/base/cardmask/DecodedView.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#define PV_WIDE_WALK 1  // 32 bytes a step where the processor has AVX2
#endif

namespace basalt::base::cardmask {

namespace {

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

#if defined(PV_WIDE_WALK)
    // add16 for the 32 bytes at p, their bits from `shift` on.
    __attribute__((target("avx2"), always_inline)) void add32(const char* p, unsigned shift, __m256i& percents) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i folded = _mm256_or_si256(raw, _mm256_set1_epi8(0x20));
        const __m256i dig = within32(raw, '0', 9);
        const __m256i hexChar = _mm256_or_si256(dig, within32(folded, 'a', 5));
        const __m256i space = is32(raw, ' '), dash = is32(raw, '-'), equals = is32(raw, '='), slash = is32(raw, '/'),
                      plus = is32(raw, '+');
        digit |= bits32(dig, shift);
        sep |= bits32(_mm256_or_si256(space, dash), shift);
        sign |= bits32(_mm256_or_si256(_mm256_or_si256(equals, is32(raw, ':')), is32(raw, '>')), shift);
        close |= bits32(is32(raw, ']'), shift);
        hexStar |= bits32(_mm256_or_si256(hexChar, is32(raw, '*')), shift);
        base64 |= bits32(_mm256_or_si256(_mm256_or_si256(within32(folded, 'a', 25), dig), _mm256_or_si256(plus, slash)),
                         shift);
        gsep |= bits32(_mm256_or_si256(_mm256_or_si256(_mm256_or_si256(space, dash), slash),
                                       _mm256_or_si256(_mm256_or_si256(is32(raw, '_'), is32(raw, '.')), is32(raw, '\t'))),
                       shift);
        blank |= bits32(space, shift);
        eq |= bits32(equals, shift);
        three |= bits32(is32(raw, '3'), shift);
        vee |= bits32(is32(raw, 'V'), shift);
        percents = _mm256_or_si256(percents, _mm256_or_si256(_mm256_or_si256(is32(raw, '%'), is32(raw, '\\')),
                                                             _mm256_or_si256(is32(raw, '&'), plus)));
    }
    __attribute__((target("avx2"), always_inline)) static __m256i within32(__m256i v, char base, char span) {
        const __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8(base));
        return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(span)), d);
    }
    __attribute__((target("avx2"), always_inline)) static __m256i is32(__m256i v, char c) {
        return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
    }
    __attribute__((target("avx2"), always_inline)) static uint64_t bits32(__m256i v, unsigned shift) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(v))) << shift;
    }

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

    // The classes of the n bytes at data, 32 bytes a step.
    __attribute__((target("avx2"))) static ByteClasses wide(const char* data, size_t n, size_t behind) {
        ByteClasses c;
        char copy[64];
        const char* p = nullptr;
        const unsigned before = wideWord(data, n, behind, p, copy);
        __m256i percents = _mm256_setzero_si256();
        c.add32(p, 0u, percents);
        c.add32(p + 32, 32u, percents);
        if (before != 0)
            for (uint64_t* x : {&c.digit, &c.sep, &c.sign, &c.close, &c.hexStar, &c.base64, &c.gsep, &c.blank, &c.eq,
                                &c.three, &c.vee})
                *x >>= before;
        c.percent = !_mm256_testz_si256(percents, percents);
        c.derive();
        return c;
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
#if defined(PV_WIDE_WALK)
__attribute__((target("avx2"))) uint64_t wideMnoOf(const char* data, size_t n, size_t behind) {
    char copy[64];
    const char* p = nullptr;
    const unsigned before = ByteClasses::wideWord(data, n, behind, p, copy);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const uint64_t mno = ByteClasses::bits32(ByteClasses::within32(low, 'M', 2), 0u) |
                         ByteClasses::bits32(ByteClasses::within32(high, 'M', 2), 32u);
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

// The work of the passes in word w of the map, its classes `now`, those
// of the words before and after it `before` and `after`.
inline void mapWord(LineMap& map, size_t w, const ByteClasses& before, const ByteClasses& now,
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
inline void countUpTo3(uint64_t bits, size_t& count) {
    for (; bits != 0 && count < 3; bits &= bits - 1)
        ++count;
}

// Whether the walk may take 32 bytes a step (asked once).
bool wideWalk() {
#if defined(PV_WIDE_WALK)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
#else
    return false;
#endif
}

} // namespace

namespace {

// The classes of the n bytes at data, 32 bytes a step or sixteen.
template <bool kWide>
inline ByteClasses classesOf(const char* data, size_t n, size_t behind) {
#if defined(PV_WIDE_WALK)
    if constexpr (kWide)
        return ByteClasses::wide(data, n, behind);
#endif
    return ByteClasses(data, n, behind);
}

// The walk of LineSurvey, its classes read 32 bytes a step or sixteen.
template <bool kWide>
inline void firstWalk(LineSurvey& s, const char* data, size_t length, LineMap& map, bool mapped) {
    // A text of up to 4 KB is mapped whole; in a longer one the walk
    // ends where every pass has work.
    const bool mapping = mapped && length <= 64 * LineMap::kWords;
    map.words = 0;
    // Runs of sixteen are found across the 64 bytes before.
    LineSurvey::Runs b64, hex;
    uint64_t mnoBefore = 0, coverBefore = 0;
    bool mnoRead = false;  // whether mnoBefore was read
    size_t mnoInLong = 0;
    ByteClasses before, now;  // of the 64 bytes before those mapped next, and of those
    uint64_t eqTop = 0, blankTop = 0;  // the last bytes of the 64 before
    size_t w = 0;
    for (size_t at = 0; at < length; at += 64, ++w) {
        const size_t n = length - at < 64 ? length - at : 64;
        const ByteClasses next = classesOf<kWide>(data + at, n, at);
        s.digit = s.digit || next.digit != 0;
        s.percent = s.percent || next.percent;
        s.quotedSign = s.quotedSign || (next.eq & (next.three >> 1)) != 0 || (eqTop && (next.three & 1) != 0);
        s.tagLengthValue = s.tagLengthValue || (next.vee & (next.blank << 1 | blankTop)) != 0;
        eqTop = next.eq >> 63;
        blankTop = next.blank >> 63;
        s.encodedWord = s.encodedWord || hex.endsOf16(next.hexStar) != 0;
        const uint64_t ends = b64.endsOf16(next.base64);
        if (!s.encodedWord) {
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
        s.longWord = s.longWord || ends != 0;
        if (!mapping) {
            if (s.digit && (s.encodedWord || mnoInLong >= 3)) {
                // Every pass has work: only a "%" is left to look for.
                s.encodedWord = s.longWord = true;
                const size_t end = at + 64 < length ? at + 64 : length;
                s.percent = s.percent || cardmask::holdsEncodings(data + end, length - end);
                s.quotedSign = s.tagLengthValue = true;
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
    s.encodedWord = s.encodedWord || mnoInLong >= 3;
}

void walkBySixteen(LineSurvey& s, const char* data, size_t length, LineMap& map, bool mapped) {
    firstWalk<false>(s, data, length, map, mapped);
}

#if defined(PV_WIDE_WALK)
// Flattened: the classes read with AVX2 are read inline.
__attribute__((target("avx2"), flatten)) void walkWide(LineSurvey& s, const char* data, size_t length, LineMap& map,
                                              bool mapped) {
    firstWalk<true>(s, data, length, map, mapped);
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
