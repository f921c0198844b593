#include "framework/base/cardmask/DecodedView.h"

#include <algorithm>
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

namespace {

// Whether the byte at p may open what decoding undoes, by it and the bytes
// beside it: a "\" before an escape letter, a "&" before "#" or a
// reference's first letter, a "%" before a hex digit, a "=" before "3", a
// "+" between digits.
bool mayOpen(std::string_view in, size_t p) {
    const char next = p + 1 < in.size() ? in[p + 1] : 0;
    switch (in[p]) {
        case '\\':
            switch (next) {
                case '"': case '\\': case '/': case '\'': case 'n': case 'r': case 't': case 'b': case 'f': case 'u':
                    return true;
                default:
                    return false;
            }
        case '&':
            return next == '#' || next == 'q' || next == 'a' || next == 'l' || next == 'g';
        case '%':
            return hexDigitValue(next) >= 0;
        case '=':
            return next == '3';
        case '+':
            return p > 0 && isDigit(in[p - 1]) && isDigit(next);
        default:
            return false;
    }
}

#if defined(__SSE2__)
__m128i equals(__m128i v, char c) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
}

__m128i within(__m128i v, char base, char span) {
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(base));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
}
#endif

#if defined(__SSE2__)
// The bytes of in[p, p + 16) that may open what decoding undoes, a bit a
// byte; each is read with the bytes beside it (0 < p, p + 16 < in.size()).
unsigned leadsAt(const char* data, size_t p) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + 1));
    // Most steps hold no byte that may lead an escape (a "=" only before a
    // "3"): those are passed over; the bytes after a sign are read only for
    // the signs the step holds.
    const __m128i quotedSigns = _mm_and_si128(equals(raw, '='), equals(next, '3'));
    const __m128i signs = _mm_or_si128(_mm_or_si128(equals(raw, '\\'), equals(raw, '&')),
                                       _mm_or_si128(_mm_or_si128(equals(raw, '%'), equals(raw, '+')), quotedSigns));
    if (_mm_movemask_epi8(signs) == 0)
        return 0;
    const unsigned backslashes = static_cast<unsigned>(_mm_movemask_epi8(equals(raw, '\\')));
    const unsigned ampersands = static_cast<unsigned>(_mm_movemask_epi8(equals(raw, '&')));
    const unsigned percents = static_cast<unsigned>(_mm_movemask_epi8(equals(raw, '%')));
    const unsigned pluses = static_cast<unsigned>(_mm_movemask_epi8(equals(raw, '+')));
    unsigned leads = static_cast<unsigned>(_mm_movemask_epi8(quotedSigns));
    if (backslashes != 0) {
        const __m128i escapeLetter =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(equals(next, '"'), equals(next, '\\')),
                                      _mm_or_si128(equals(next, '/'), equals(next, '\''))),
                         _mm_or_si128(_mm_or_si128(_mm_or_si128(equals(next, 'n'), equals(next, 'r')),
                                                   _mm_or_si128(equals(next, 't'), equals(next, 'b'))),
                                      _mm_or_si128(equals(next, 'f'), equals(next, 'u'))));
        leads |= backslashes & static_cast<unsigned>(_mm_movemask_epi8(escapeLetter));
    }
    if (ampersands != 0) {
        const __m128i referenceLetter =
            _mm_or_si128(_mm_or_si128(equals(next, '#'), equals(next, 'q')),
                         _mm_or_si128(_mm_or_si128(equals(next, 'a'), equals(next, 'l')), equals(next, 'g')));
        leads |= ampersands & static_cast<unsigned>(_mm_movemask_epi8(referenceLetter));
    }
    if ((percents | pluses) != 0) {
        const __m128i nextDigit = within(next, '0', 9);
        const __m128i hex = _mm_or_si128(nextDigit, within(_mm_or_si128(next, _mm_set1_epi8(0x20)), 'a', 5));
        const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p - 1));
        leads |= percents & static_cast<unsigned>(_mm_movemask_epi8(hex));
        leads |= pluses & static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(nextDigit, within(prev, '0', 9))));
    }
    return leads;
}
#endif

// The first byte from p to `end` that may open what decoding undoes, or end.
size_t nextLead(std::string_view in, size_t p, size_t end) {
#if defined(__SSE2__)
    // The first byte has none before it.
    if (p == 0 && end > 0) {
        if (mayOpen(in, 0))
            return 0;
        p = 1;
    }
    // Sixteen bytes a step while the bytes beside them are in the text; a
    // step past `end` reads only what stands before it.
    for (; p < end && p + 17 <= in.size(); p += 16) {
        unsigned bits = leadsAt(in.data(), p);
        if (end - p < 16)
            bits &= (1u << (end - p)) - 1;
        if (bits != 0)
            return p + static_cast<size_t>(__builtin_ctz(bits));
    }
#endif
    for (; p < end && !mayOpen(in, p); ++p) {
    }
    return p < end ? p : end;
}

// The edges a part of the view is widened to: a blank or a line end.
bool isEdge(char c) {
    return c == ' ' || c == '\n' || c == '\r';
}

#if defined(__SSE2__)
unsigned edgesAt(const char* data, size_t p) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(equals(raw, ' '), equals(raw, '\n')), equals(raw, '\r'))));
}
#endif

// The first edge in data[from, to), or `to`.
size_t firstEdge(const char* data, size_t from, size_t to) {
#if defined(__SSE2__)
    for (; from + 16 <= to; from += 16)
        if (const unsigned bits = edgesAt(data, from); bits != 0)
            return from + static_cast<size_t>(__builtin_ctz(bits));
#endif
    for (; from < to && !isEdge(data[from]); ++from) {
    }
    return from;
}

// The last edge in data[from, to), or SIZE_MAX.
size_t lastEdge(const char* data, size_t from, size_t to) {
#if defined(__SSE2__)
    for (; to >= from + 16; to -= 16)
        if (const unsigned bits = edgesAt(data, to - 16); bits != 0)
            return to - 16 + 31 - static_cast<size_t>(__builtin_clz(bits));
#endif
    for (; to > from; --to)
        if (isEdge(data[to - 1]))
            return to - 1;
    return SIZE_MAX;
}

// What an escape's verdict at p reads: the bytes from p - 1 to p + 13 (a "+"
// reads the byte before; "%B" reads the twelve digits of a track 1 after).
constexpr size_t kReadBefore = 1, kReadAfter = 13;

} // namespace

bool DecodedView::decodeOnce(std::string_view in, std::string& out, std::vector<Change>& changes,
                             const std::vector<Change>* near) {
    out.clear();
    changes.clear();
    size_t c = 0;     // the first of `near` an escape at p may read
    size_t kept = 0;  // the source before it is in `out` (copied at each change: none, no copy)
    for (size_t p = 0; p < in.size();) {
        // Again over decoded text, only an escape that reads a byte the round
        // before decoded can read differently now: those before it are
        // looked for.
        size_t end = in.size();
        if (near != nullptr) {
            while (c < near->size() && (*near)[c].at + kReadBefore < p)
                ++c;
            if (c == near->size())
                break;
            const size_t first = (*near)[c].at > kReadAfter ? (*near)[c].at - kReadAfter : 0;
            if (first > p)
                p = first;
            end = (*near)[c].at + kReadBefore + 1;
            // The windows of the changes after it that meet it are read with it.
            for (size_t d = c + 1; d < near->size() && (*near)[d].at <= end + kReadAfter; ++d)
                end = (*near)[d].at + kReadBefore + 1;
            if (end > in.size())
                end = in.size();
        }
        // The bytes up to the next escape stand as they are.
        p = nextLead(in, p, end);
        if (p == end)
            continue;
        const char ch = in[p];
        char decoded = ch;
        size_t used = 1;
        if (ch == '\\') {
            used = jsonEscape(in, p, decoded);
        } else if (ch == '&') {
            used = xmlReference(in, p, decoded);
        } else if (ch == '%') {
            const int h = p + 2 < in.size() ? hexDigitValue(in[p + 1]) : -1, l = h >= 0 ? hexDigitValue(in[p + 2]) : -1;
            used = l >= 0 && !opensTrack1(in, p) ? 3 : 0;
            decoded = static_cast<char>(h * 16 + l);
        } else if (ch == '+') {
            // A "+" between groups of digits stands for a blank.
            used = p > 0 && p + 1 < in.size() && isDigit(in[p - 1]) && isDigit(in[p + 1]) ? 1 : 0;
            decoded = ' ';
        } else if (p + 2 < in.size() && in[p + 1] == '3' && (in[p + 2] | 0x20) == 'd') {
            used = 3;  // the quoted-printable "=3D"
        }
        if (used == 0) {
            used = 1;
            decoded = ch;
        }
        if (used > 1 || decoded != ch) {
            if (changes.empty())
                out.reserve(in.size());
            out.append(in.data() + kept, p - kept);
            changes.push_back({static_cast<uint32_t>(out.size()), static_cast<uint32_t>(p), static_cast<uint32_t>(p + used)});
            out += decoded;
            kept = p + used;
        }
        p += used;
    }
    if (changes.empty())
        return false;
    out.append(in.data() + kept, in.size() - kept);
    return true;
}

size_t DecodedView::sourceOf(const std::vector<Change>& changes, size_t k) {
    // The last decoded byte at or before k; the bytes after it stand one for one.
    const auto it = std::upper_bound(changes.begin(), changes.end(), k,
                                     [](size_t v, const Change& c) { return v < c.at; });
    if (it == changes.begin())
        return k;
    const Change& c = *(it - 1);
    return c.at == k ? c.from : c.to + (k - c.at - 1);
}

bool DecodedView::decode(const char* data, size_t length) {
    text_.clear();
    changes_.clear();
    if (data == nullptr || length == 0 || length >= UINT32_MAX)
        return false;
    if (!decodeOnce(std::string_view(data, length), text_, changes_, nullptr))
        return false;
    // JSON written inside a JSON string inside another: its escapes once more.
    std::string& again = again_;
    std::vector<Change>& changed = changed_;
    if (decodeOnce(text_, again, changed, &changes_)) {
        // A byte is decoded when either round changed it; its source is
        // read through both.
        std::vector<Change>& both = both_;
        both.clear();
        both.reserve(changes_.size() + changed.size());
        // A change of the second round, its source read through the first.
        auto second = [&](const Change& x) {
            both.push_back({x.at, static_cast<uint32_t>(sourceOf(changes_, x.from)),
                            static_cast<uint32_t>(sourceOf(changes_, x.to))});
        };
        size_t j = 0;
        for (const Change& c : changes_) {
            const size_t k = inverseOf(changed, c.at);
            if (k == SIZE_MAX)
                continue;  // taken into an escape of the second round, which stands for it
            for (; j < changed.size() && changed[j].at < k; ++j)
                second(changed[j]);
            if (j == changed.size() || changed[j].at != k)
                both.push_back({static_cast<uint32_t>(k), c.from, c.to});
        }
        for (; j < changed.size(); ++j)
            second(changed[j]);
        text_.swap(again);
        changes_.swap(both);
    }
    return true;
}

size_t DecodedView::inverseOf(const std::vector<Change>& changes, size_t p) {
    // The last decoded byte whose source starts at or before p.
    const auto it = std::upper_bound(changes.begin(), changes.end(), p,
                                     [](size_t v, const Change& c) { return v < c.from; });
    if (it == changes.begin())
        return p;
    const Change& c = *(it - 1);
    if (c.from == p)
        return c.at;
    return p < c.to ? SIZE_MAX : c.at + 1 + (p - c.to);
}

const std::vector<std::pair<size_t, size_t>>& DecodedView::decodedParts(size_t reach) {
    std::vector<std::pair<size_t, size_t>>& parts = parts_;
    parts.clear();
    const size_t n = text_.size();
    bool open = false;
    size_t from = 0, to = 0;
    // A part is widened to its edges once, when it is closed.
    auto close = [&]() {
        const size_t before = lastEdge(text_.data(), from > reach ? from - reach : 0, from);
        from = before != SIZE_MAX ? before + 1 : from > reach ? from - reach : 0;
        to = firstEdge(text_.data(), to, to + reach < n ? to + reach : n);
        if (!parts.empty() && from <= parts.back().second)
            parts.back().second = to;
        else
            parts.push_back({from, to});
    };
    for (const Change& change : changes_) {
        const size_t k = change.at;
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

} // namespace basalt::base::cardmask
