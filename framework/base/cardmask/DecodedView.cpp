#include "framework/base/cardmask/DecodedView.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/base/cardmask/CardDigits.h"

namespace basalt::base::cardmask {

namespace {


// The byte a JSON escape at in[p] stands for and its length, or 0.
size_t jsonEscape(std::string_view in, size_t p, char& out) {
    if (p + 1 >= in.size())
        return 0;
    switch (in[p + 1]) {
        case '"': case '\\': case '/': case '\'':
            out = in[p + 1];
            return 2;
        case 'n': out = '\n'; return 2;
        case 'r': out = '\r'; return 2;
        case 't': out = '\t'; return 2;
        case 'b': out = '\b'; return 2;
        case 'f': out = '\f'; return 2;
        case 'u': {
            if (p + 6 > in.size())
                return 0;
            int v = 0;
            for (size_t k = 2; k < 6; ++k) {
                const int h = hexDigitValue(in[p + k]);
                if (h < 0)
                    return 0;
                v = v * 16 + h;
            }
            if (v >= 0x80)
                return 0;  // a character of another script carries no card data
            out = static_cast<char>(v);
            return 6;
        }
        default:
            return 0;
    }
}

// The byte an XML reference at in[p] ("&#61;", "&#x3D;", "&amp;") stands for
// and its length, or 0.
size_t xmlReference(std::string_view in, size_t p, char& out) {
    static const struct {
        const char* name;
        char c;
    } named[] = {{"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}};
    if (p + 3 >= in.size())
        return 0;
    if (in[p + 1] != '#') {
        for (const auto& n : named) {
            const size_t len = std::strlen(n.name);
            if (in.compare(p, len, n.name) == 0) {
                out = n.c;
                return len;
            }
        }
        return 0;
    }
    const bool hex = in[p + 2] == 'x' || in[p + 2] == 'X';
    size_t k = p + (hex ? 3 : 2);
    int v = 0;
    const size_t first = k;
    for (; k < in.size() && k - first < 4; ++k) {
        const int d = hex ? hexDigitValue(in[k]) : (isDigit(in[k]) ? in[k] - '0' : -1);
        if (d < 0)
            break;
        v = v * (hex ? 16 : 10) + d;
    }
    if (k == first || k >= in.size() || in[k] != ';' || v >= 0x100)
        return 0;
    out = static_cast<char>(v);
    return k + 1 - p;
}

// Whether the "%" at in[p] opens a track 1 ("%B" and its card number)
// rather than an escape.
bool opensTrack1(std::string_view in, size_t p) {
    if ((in[p + 1] | 0x20) != 'b')
        return false;
    size_t k = p + 2;
    while (k < in.size() && k - p - 2 < 12 && isDigit(in[k]))
        ++k;
    return k - p - 2 >= 12;
}

} // namespace

bool holdsEncodings(const char* data, size_t length) {
    if (data == nullptr)
        return false;
    size_t p = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step to the first that may open an escape.
    for (; p + 16 <= length; p += 16) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
        const __m128i a = _mm_or_si128(_mm_cmpeq_epi8(raw, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(raw, _mm_set1_epi8('%')));
        const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(raw, _mm_set1_epi8('&')), _mm_cmpeq_epi8(raw, _mm_set1_epi8('+')));
        const int signs = _mm_movemask_epi8(_mm_or_si128(a, b));
        if (signs != 0)
            return true;
        int eqs = _mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_set1_epi8('=')));
        for (; eqs != 0; eqs &= eqs - 1) {
            const size_t q = p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(eqs)));
            if (q + 2 < length && data[q + 1] == '3' && (data[q + 2] | 0x20) == 'd')
                return true;
        }
    }
#endif
    for (; p < length; ++p) {
        const char c = data[p];
        if (c == '\\' || c == '%' || c == '&' || c == '+')
            return true;
        if (c == '=' && p + 2 < length && data[p + 1] == '3' && (data[p + 2] | 0x20) == 'd')
            return true;
    }
    return false;
}

bool DecodedView::decodeOnce(std::string_view in, std::string& out, std::vector<uint32_t>& at) {
    out.clear();
    at.clear();
    out.reserve(in.size());
    at.reserve(in.size() + 1);
    bool changed = false;
    for (size_t p = 0; p < in.size();) {
        const char c = in[p];
        char decoded = c;
        size_t used = 1;
        if (c == '\\') {
            used = jsonEscape(in, p, decoded);
        } else if (c == '&') {
            used = xmlReference(in, p, decoded);
        } else if (c == '%') {
            const int h = p + 2 < in.size() ? hexDigitValue(in[p + 1]) : -1, l = h >= 0 ? hexDigitValue(in[p + 2]) : -1;
            used = l >= 0 && !opensTrack1(in, p) ? 3 : 0;
            decoded = static_cast<char>(h * 16 + l);
        } else if (c == '+') {
            // A "+" between groups of digits stands for a blank.
            used = p > 0 && p + 1 < in.size() && isDigit(in[p - 1]) && isDigit(in[p + 1]) ? 1 : 0;
            decoded = ' ';
        } else if (c == '=' && p + 2 < in.size() && in[p + 1] == '3' && (in[p + 2] | 0x20) == 'd') {
            used = 3;
        }
        if (used == 0) {
            used = 1;
            decoded = c;
        }
        changed = changed || used > 1 || decoded != c;
        at.push_back(static_cast<uint32_t>(p));
        out += decoded;
        p += used;
    }
    at.push_back(static_cast<uint32_t>(in.size()));
    return changed;
}

bool DecodedView::decode(const char* data, size_t length) {
    text_.clear();
    from_.clear();
    if (data == nullptr || length == 0 || length >= UINT32_MAX)
        return false;
    if (!decodeOnce(std::string_view(data, length), text_, from_))
        return false;
    // JSON written inside a JSON string inside another: its escapes once more.
    if (holdsEncodings(text_.data(), text_.size())) {
        std::string again;
        std::vector<uint32_t> at;
        if (decodeOnce(text_, again, at)) {
            for (uint32_t& a : at)
                a = from_[a];
            text_.swap(again);
            from_.swap(at);
        }
    }
    return true;
}

std::vector<std::pair<size_t, size_t>> DecodedView::decodedParts(const char* data, size_t reach) const {
    std::vector<std::pair<size_t, size_t>> parts;
    const size_t n = text_.size();
    auto edge = [&](size_t k) { return text_[k] == ' ' || text_[k] == '\n' || text_[k] == '\r'; };
    bool open = false;
    size_t from = 0, to = 0;
    // A part is widened to its edges once, when it is closed.
    auto close = [&]() {
        for (size_t more = 0; from > 0 && more < reach && !edge(from - 1); ++more)
            --from;
        for (size_t more = 0; to < n && more < reach && !edge(to); ++more)
            ++to;
        if (!parts.empty() && from <= parts.back().second)
            parts.back().second = to;
        else
            parts.push_back({from, to});
    };
    for (size_t k = 0; k < n; ++k) {
        if (from_[k + 1] - from_[k] == 1 && text_[k] == data[from_[k]])
            continue;
        const size_t lo = k > reach ? k - reach : 0, hi = k + reach + 1 < n ? k + reach + 1 : n;
        if (open && lo <= to) {
            to = hi;
            continue;
        }
        if (open)
            close();
        open = true;
        from = lo;
        to = hi;
    }
    if (open)
        close();
    return parts;
}

void DecodedView::writeBack(char* data, size_t at, std::string_view masked) const {
    const size_t n = at + masked.size() < text_.size() ? masked.size() : text_.size() - at;
    for (size_t j = 0; j < n; ++j) {
        const size_t k = at + j;
        if (masked[j] == text_[k])
            continue;
        for (uint32_t p = from_[k]; p < from_[k + 1]; ++p) {
            const char c = data[p];
            if (isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || from_[k + 1] - from_[k] == 1)
                data[p] = '*';
        }
    }
}

} // namespace basalt::base::cardmask
