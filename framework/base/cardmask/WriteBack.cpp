// Writing back: what the mask starred in the decoded view, starred in the
// line through the map of where each byte of the view came from.
#include "framework/base/cardmask/DecodedView.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "framework/base/cardmask/CardDigits.h"

namespace basalt::base::cardmask {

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
        char* source = data + at + shift;
        while (j < stop) {
            // Eight bytes a step over what the mask left as it was.
            uint64_t a = 0, b = 0;
            if (j + 8 <= stop && (std::memcpy(&a, masked.data() + j, 8), std::memcpy(&b, view + j, 8), a == b)) {
                j += 8;
                continue;
            }
            if (masked[j] != view[j])
                source[j] = '*';
            ++j;
        }
    }
}

} // namespace basalt::base::cardmask
