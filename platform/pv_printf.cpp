/*
 * Appends printf-style text to a string under a length cap, and returns the length the whole text
 * would have had. vformatCompat first scans the format: most text goes to vsnprintf in one or two
 * passes, while a format holding a byte-wide %C or a zero-padded narrow %s is walked conversion by
 * conversion. On that walk parseSpec splits each conversion, its argument is read from the shared
 * list, and Sink stores what fits while counting the rest. vformatText is a separate, uncapped
 * route straight to the C library.
 */
#include "platform/pv_printf.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <sys/types.h>
#include <vector>

namespace pv {
namespace {

// One parsed conversion. A '*' sets only widthStar or precStar, because parsing has no access to
// the arguments; formatCompatPath fills in the numbers later, width before precision.
struct Spec {
    bool minus = false;
    bool zero = false;
    // Kept in source order so that the spec can be rebuilt for the C library with the same flags.
    std::string flags;
    int width = -1;       // -1: none
    bool widthStar = false;
    int prec = -1;        // -1: none
    bool precStar = false;
    std::string len;
    char conv = 0;
    const char* end = nullptr;  // first character after the spec
    bool positional = false;
};

// Parses the spec that starts after '%' at p. Returns false when the text ends
// inside the spec.
bool parseSpec(const char* p, Spec& s) {
    // Positional arguments ("%1$d") are left to the C library.
    const char* q = p;
    // Looks ahead with q only, so p still stands at the first flag or digit when no '$' follows.
    while (*q >= '0' && *q <= '9')
        ++q;
    if (q != p && *q == '$')
        s.positional = true;
    for (;; ++p) {
        char c = *p;
        if (c == '-') s.minus = true;
        else if (c == '0') s.zero = true;
        else if (c == '+' || c == ' ' || c == '#' || c == '\'' || c == 'I') {}
        else break;
        s.flags.push_back(c);
    }
    if (*p == '*') {
        s.widthStar = true;
        ++p;
    } else if (*p >= '0' && *p <= '9') {
        long w = 0;
        while (*p >= '0' && *p <= '9') {
            // Digits past the bound are skipped, not added, so the value stays below 1000000000
            // and fits an int: 12345678901 is read as 123456789.
            if (w < 100000000) w = w * 10 + (*p - '0');
            ++p;
        }
        s.width = static_cast<int>(w);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            s.precStar = true;
            ++p;
        } else {
            // A '.' without digits gives precision 0, as in C, which differs from -1 for no
            // precision at all.
            long v = 0;
            while (*p >= '0' && *p <= '9') {
                if (v < 100000000) v = v * 10 + (*p - '0');
                ++p;
            }
            s.prec = static_cast<int>(v);
        }
    }
    // Gathers the letters without checking that they make a valid modifier; "lld" gives len "ll"
    // and conv 'd'.
    for (;;) {
        char c = *p;
        if (c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 'Z' ||
            c == 't') {
            s.len.push_back(c);
            ++p;
        } else {
            break;
        }
    }
    if (*p == '\0')
        return false;
    s.conv = *p;
    s.end = p + 1;
    return true;
}

// Scans the format: does it need our own handling, and may it be used at all?
enum class Scan { Plain, Compat, Refused };

// Compat is chosen only when some conversion needs it and none is positional, because the walk
// reads arguments strictly in order. An unfinished spec at the end stops the scan and leaves the
// verdict to what came before.
Scan scanFormat(const char* fmt) {
    bool compat = false;
    bool positional = false;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        Spec s;
        if (!parseSpec(p + 1, s))
            break;
        if (s.conv == 'n')
            return Scan::Refused;
        if (s.positional)
            positional = true;
        // The C library would take %C as a wide character, and the C standard leaves the '0' flag
        // with %s undefined. So "%08s" needs the walk, but "%-08s" and "%ls" do not.
        if (s.conv == 'C' || (s.conv == 's' && s.zero && !s.minus && s.len.empty()))
            compat = true;
        // One short of the end, since the loop's ++p takes the last step.
        p = s.end - 1;
    }
    return compat && !positional ? Scan::Compat : Scan::Plain;
}

// Output with a limit; 'total' counts what the full text would have.
struct Sink {
    std::string& out;
    // An absolute size of out, text already present included, not a count of new characters.
    size_t limit;
    long total = 0;

    void put(const char* s, size_t n) {
        // With limit 10 and 8 characters present, putting 5 appends 2 and still adds 5 to total.
        size_t room = out.size() < limit ? limit - out.size() : 0;
        out.append(s, n < room ? n : room);
        total += static_cast<long>(n);
    }
    // Appends no more than the room left, so a huge width costs no memory beyond the limit; total
    // still grows by the full n.
    void fill(char c, size_t n) {
        size_t room = out.size() < limit ? limit - out.size() : 0;
        out.append(n < room ? n : room, c);
        total += static_cast<long>(n);
    }
    size_t room() const { return out.size() < limit ? limit - out.size() : 0; }
};

// On some platforms va_list is an array type, which decays to a pointer as a parameter. Inside a
// struct it can be passed by reference, and each va_arg advances the one list.
struct Args {
    va_list ap;
};

// Formats one conversion through the C library and appends it.
template <class T>
bool putOne(Sink& sink, const std::string& spec, T value) {
    // T must be the type the spec asks for, since the value goes through a variadic call again.
    char small[256];
    int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0)
        return false;
    if (static_cast<size_t>(n) < sizeof small) {
        sink.put(small, static_cast<size_t>(n));
        return true;
    }
    // Only what still fits is kept; the rest is counted.
    size_t keep = sink.room();
    if (keep > static_cast<size_t>(n))
        keep = static_cast<size_t>(n);
    std::vector<char> big(keep + 1);
    if (std::snprintf(big.data(), big.size(), spec.c_str(), value) < 0)
        return false;
    sink.put(big.data(), keep);
    // put has counted only the kept part. For n = 300 with room for 100, put adds 100 and this
    // adds the other 200.
    sink.total += n - static_cast<long>(keep);
    return true;
}

// Padding on the right is blank whatever pad says; pad applies only on the left. Text longer than
// the width is not cut.
void putPadded(Sink& sink, const char* text, size_t n, int width, bool minus, char pad) {
    size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    size_t padLen = w > n ? w - n : 0;
    if (!minus)
        sink.fill(pad, padLen);
    sink.put(text, n);
    if (minus)
        sink.fill(' ', padLen);
}

// Walks the format once, taking arguments in C order: star width, star precision, then the value.
// False means the C library failed on a conversion, and text already appended stays for the caller
// to remove.
bool formatCompatPath(Sink& sink, const char* fmt, Args& a) {
    const char* p = fmt;
    while (*p) {
        const char* lit = p;
        while (*p && *p != '%')
            ++p;
        if (p != lit)
            sink.put(lit, static_cast<size_t>(p - lit));
        if (!*p)
            break;
        if (p[1] == '%') {
            sink.put("%", 1);
            p += 2;
            continue;
        }
        Spec s;
        if (!parseSpec(p + 1, s)) {
            // A lone '%' at the end is written as it is.
            sink.put(p, std::strlen(p));
            break;
        }
        if (s.widthStar) {
            int w = va_arg(a.ap, int);
            if (w < 0) {
                s.minus = true;
                s.flags.push_back('-');
                // A negative star width means left-aligned, so -8 becomes '-' with width 8.
                // INT32_MIN has no positive counterpart in an int, hence the clamp.
                w = w == INT32_MIN ? INT32_MAX : -w;
            }
            s.width = w;
        }
        if (s.precStar) {
            int v = va_arg(a.ap, int);
            // A negative star precision counts as none, as in C.
            s.prec = v < 0 ? -1 : v;
        }
        // Rebuilds the spec with the star values written as digits, so putOne passes just one
        // argument even when it formats twice: "%-*d" with 6 becomes "%-6d".
        std::string spec(1, '%');
        spec += s.flags;
        if (s.width >= 0)
            spec += std::to_string(s.width);
        if (s.prec >= 0) {
            spec.push_back('.');
            spec += std::to_string(s.prec);
        }
        std::string specNoLen = spec;
        spec += s.len;
        spec.push_back(s.conv);
        const bool isL = s.len == "l";
        const bool isLL = s.len == "ll" || s.len == "q" || s.len == "L";
        bool ok = true;
        // Each case must read exactly the type the caller passed after promotion; a wrong type
        // would put every later argument out of step. Types narrower than int arrive as int, and
        // the 'h' left in the spec makes the library narrow them.
        switch (s.conv) {
        case 'd':
        case 'i':
            if (isLL) ok = putOne(sink, spec, va_arg(a.ap, long long));
            else if (isL) ok = putOne(sink, spec, va_arg(a.ap, long));
            else if (s.len == "j") ok = putOne(sink, spec, va_arg(a.ap, intmax_t));
            else if (s.len == "z" || s.len == "Z") ok = putOne(sink, spec, va_arg(a.ap, ssize_t));
            else if (s.len == "t") ok = putOne(sink, spec, va_arg(a.ap, ptrdiff_t));
            else ok = putOne(sink, spec, va_arg(a.ap, int));
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (isLL) ok = putOne(sink, spec, va_arg(a.ap, unsigned long long));
            else if (isL) ok = putOne(sink, spec, va_arg(a.ap, unsigned long));
            else if (s.len == "j") ok = putOne(sink, spec, va_arg(a.ap, uintmax_t));
            else if (s.len == "z" || s.len == "Z") ok = putOne(sink, spec, va_arg(a.ap, size_t));
            else if (s.len == "t") ok = putOne(sink, spec, va_arg(a.ap, ptrdiff_t));
            else ok = putOne(sink, spec, va_arg(a.ap, unsigned int));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (s.len == "L") ok = putOne(sink, spec, va_arg(a.ap, long double));
            else ok = putOne(sink, spec, va_arg(a.ap, double));
            break;
        case 'p':
            ok = putOne(sink, spec, va_arg(a.ap, void*));
            break;
        case 'c':
            if (isL) ok = putOne(sink, spec, va_arg(a.ap, wint_t));
            else ok = putOne(sink, spec, va_arg(a.ap, int));
            break;
        case 'C': {
            // The byte itself, padded with blanks (or zeros with the '0' flag).
            char c = static_cast<char>(va_arg(a.ap, int));
            putPadded(sink, &c, 1, s.width, s.minus, s.zero && !s.minus ? '0' : ' ');
            break;
        }
        case 's':
            if (!s.len.empty()) {
                ok = putOne(sink, spec, va_arg(a.ap, const wchar_t*));
            } else if (s.zero && !s.minus) {
                const char* str = va_arg(a.ap, const char*);
                if (str == nullptr)
                    str = "(null)";
                // strnlen reads at most the precision's number of bytes, so such a string needs no
                // terminator within them. "%05s" with "ab" gives "000ab", and "%05.1s" gives
                // "0000a".
                size_t n = s.prec >= 0 ? strnlen(str, static_cast<size_t>(s.prec)) : std::strlen(str);
                putPadded(sink, str, n, s.width, false, '0');
            } else {
                // Also reached by "%0*s" with a negative width: the scan saw no '-', but the star
                // has set minus since.
                ok = putOne(sink, spec, va_arg(a.ap, const char*));
            }
            break;
        case 'S':
            ok = putOne(sink, spec, va_arg(a.ap, const wchar_t*));
            break;
        case 'm':
            // The text of errno, as the C library gives it; takes no argument.
            ok = putOne(sink, specNoLen + "m", 0);
            break;
        default:
            // Unknown conversions are written as they stand.
            sink.put(p, static_cast<size_t>(s.end - p));
            break;
        }
        if (!ok)
            return false;
        p = s.end;
    }
    return true;
}

}  // namespace

// Returns the uncut length, so a result above maxLen means the text was cut. On -1 (null or
// refused format, or library failure) out keeps its old content. Neither fmt nor string arguments
// may point into out, which can be reallocated before they are read again. Each pass works on a
// copy of ap.
long vformatCompat(std::string& out, size_t maxLen, const char* fmt, va_list ap) {
    if (fmt == nullptr)
        return -1;
    const size_t base = out.size();
    const size_t limit = base + maxLen;
    switch (scanFormat(fmt)) {
    case Scan::Refused:
        return -1;
    case Scan::Plain: {
        // The smaller of unused capacity and maxLen, so the resize below never reallocates.
        const size_t spare = out.capacity() - base < maxLen ? out.capacity() - base : maxLen;
        if (spare >= 512) {
            // Room the string already has (a buffer kept between calls): one
            // pass straight into it, cut at maxLen as the limit asks.
            out.resize(base + spare);
            va_list a0;
            va_copy(a0, ap);
            const int n = std::vsnprintf(out.data() + base, spare + 1, fmt, a0);
            va_end(a0);
            if (n < 0) {
                out.resize(base);
                return -1;
            }
            // Done if the text fitted, or if it was cut exactly at maxLen. Otherwise only the
            // capacity cut it: with 1000 spare, maxLen 4000 and n = 2500, the text is dropped and
            // formatted again below.
            if (static_cast<size_t>(n) <= spare || spare == maxLen) {
                out.resize(base + (static_cast<size_t>(n) < spare ? static_cast<size_t>(n) : spare));
                return n;
            }
            out.resize(base);
        }
        char small[512];
        va_list a1;
        va_copy(a1, ap);
        int n = std::vsnprintf(small, sizeof small, fmt, a1);
        va_end(a1);
        if (n < 0)
            return -1;
        // n counts the whole text, so the cap is applied here and not by the buffer size.
        size_t keep = static_cast<size_t>(n) < maxLen ? static_cast<size_t>(n) : maxLen;
        if (static_cast<size_t>(n) < sizeof small) {
            out.append(small, keep);
            return n;
        }
        // Formatted again straight into the string: resize leaves room for
        // the terminator behind size().
        out.resize(base + keep);
        va_list a2;
        va_copy(a2, ap);
        int m = std::vsnprintf(out.data() + base, keep + 1, fmt, a2);
        va_end(a2);
        if (m < 0) {
            out.resize(base);
            return -1;
        }
        return n;
    }
    case Scan::Compat:
        break;
    }
    Sink sink{out, limit};
    Args a;
    va_copy(a.ap, ap);
    bool ok = formatCompatPath(sink, fmt, a);
    va_end(a.ap);
    if (!ok) {
        // Drops what was appended before the failing conversion.
        out.resize(base);
        return -1;
    }
    return sink.total;
}

long formatCompat(std::string& out, size_t maxLen, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    long n = vformatCompat(out, maxLen, fmt, ap);
    va_end(ap);
    return n;
}

// Measures with a copy of ap and, for text of 512 characters or more, formats again from ap
// itself, so the caller must not read from ap afterwards. A null format or a failure gives an
// empty string, the same as empty text.
std::string vformatText(const char* fmt, va_list ap) {
    if (!fmt)
        return std::string();
    va_list cp;
    va_copy(cp, ap);
    char small[512];
    const int n = vsnprintf(small, sizeof small, fmt, cp);
    va_end(cp);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    vsnprintf(big.data(), big.size(), fmt, ap);
    return std::string(big.data(), static_cast<size_t>(n));
}

}  // namespace pv
