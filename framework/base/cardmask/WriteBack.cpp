// Writing back: what the mask starred in the decoded view, starred in the
// line through the map of where each byte of the view came from.
#include "framework/base/cardmask/DecodedView.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/base/cardmask/CardDigits.h"

namespace basalt::base::cardmask {

namespace {

// Stars source[j] for each j in [j, stop) where masked and view differ.
void starChanged(char* source, const char* masked, const char* view, size_t j, size_t stop) {
#if defined(__SSE2__)
    // Sixteen bytes a step; the bytes the mask changed are starred in one store.
    // Sixteen bytes a step (the last step ends at `stop`, over bytes done
    // already); the bytes the mask changed are starred in one store.
    if (stop - j >= 16) {
        const __m128i star = _mm_set1_epi8('*');
        for (size_t k = j;; k = k + 32 <= stop ? k + 16 : stop - 16) {
            const __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(masked + k)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(view + k)));
            if (_mm_movemask_epi8(same) != 0xFFFF) {
                __m128i* at = reinterpret_cast<__m128i*>(source + k);
                _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(same, _mm_loadu_si128(at)), _mm_andnot_si128(same, star)));
            }
            if (k + 16 == stop)
                return;
        }
    }
#endif
    // Eight bytes a step over what the mask left as it was.
    for (uint64_t a = 0, b = 0; j + 8 <= stop; j += 8) {
        std::memcpy(&a, masked + j, 8);
        std::memcpy(&b, view + j, 8);
        if (a != b)
            break;
    }
    for (; j < stop; ++j)
        if (masked[j] != view[j])
            source[j] = '*';
}

} // namespace

void DecodedView::writeBack(char* data, size_t at, std::string_view masked) const {
    const size_t n = at + masked.size() < text_.size() ? masked.size() : text_.size() - at;
    const char* view = text_.data() + at;
    // The changes read in order beside the bytes: c is the first at or after k.
    size_t c = static_cast<size_t>(
        std::lower_bound(changes_.begin(), changes_.end(), at, [](const Change& x, size_t v) { return x.at < v; }) -
        changes_.begin());
    for (size_t j = 0; j < n;) {
        const size_t k = at + j;
        if (c < changes_.size() && changes_[c].at == k) {
            // A decoded byte: the letters and digits of its source.
            const size_t from = changes_[c].from, to = changes_[c].to;
            if (masked[j] != view[j])
                for (size_t p = from; p < to; ++p) {
                    const char ch = data[p];
                    if (isDigit(ch) || ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z') || to - from == 1)
                        data[p] = '*';
                }
            ++c;
            ++j;
            continue;
        }
        // The bytes up to the next change stand one for one, `shift` bytes on
        // in the source.
        const size_t stop = c < changes_.size() && changes_[c].at - at < n ? changes_[c].at - at : n;
        const size_t shift = c > 0 ? changes_[c - 1].to - changes_[c - 1].at - 1 : 0;
        starChanged(data + at + shift, masked.data(), view, j, stop);
        j = stop;
    }
}

} // namespace basalt::base::cardmask
