/*
 * Builds, tests, trims, masks and lays out byte strings for GStringUtils. The public methods
 * either do the work in one pass over the text or hand it to the helpers at the top: the trims end
 * in trimChar or trimWhiteInPlace, the column methods trim their parts and pass them to
 * formatColumnsLine, and that one calls alignString for its lines. No state survives a call, so
 * the methods can be used in any order. Widths and positions count bytes, which match characters
 * only in a single-byte code page. The methods with a catch-all never pass an exception on; they
 * return a fixed fallback or what was built so far.
 */
#include "framework/base/GStringUtils.h"

#include "framework/base/GCardMask.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace basalt::base {

namespace {

using String = GStringUtils::String;

// White space of the "C" locale; bytes 0x80 and above never count.
inline bool isWhite(unsigned char c)
{
    // The range covers bytes 9 to 13: tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// std::strlen needs a real pointer, so the callers pass theirs through here first and a null one
// ends up as length 0.
inline const char* safe(const char* text)
{
    return text ? text : "";
}

const char kHexUpper[] = "0123456789ABCDEF";

// printf-style text of any length.
String formatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a stack buffer first and needs a second pass only for long results. vsnprintf
// returns the full length without the terminator, so 127 characters still fit in the 128 bytes,
// while 128 take the second pass. An encoding error gives a negative length and an empty result.
String formatText(const char* fmt, ...)
{
    char local[128];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    String out;
    if (n <= 0)
        return out;
    if (static_cast<size_t>(n) < sizeof local) {
        out.assign(local, static_cast<size_t>(n));
        return out;
    }
    out.resize(static_cast<size_t>(n));
    // The first vsnprintf used up the argument list, so it has to be started anew before the
    // second one reads it.
    va_start(ap, fmt);
    // The size includes the terminator; passing n alone would cut off the last character.
    std::vsnprintf(out.data(), static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    return out;
}

// Narrows the range [b, e) from the wanted sides and copies what is left. The test b < e keeps the
// ends from crossing: for a text made of c alone, the left loop takes everything and the result is
// empty.
String trimChar(const char* text, char c, bool left, bool right)
{
    const char* s = safe(text);
    size_t len = std::strlen(s);
    size_t b = 0;
    size_t e = len;
    if (left)
        while (b < e && s[b] == c)
            ++b;
    if (right)
        while (e > b && s[e - 1] == c)
            --e;
    String out;
    out.assign(s + b, e - b);
    return out;
}

void trimWhiteInPlace(String& text, bool left, bool right)
{
    size_t b = 0;
    size_t e = text.size();
    if (left)
        while (b < e && isWhite(static_cast<unsigned char>(text[b])))
            ++b;
    if (right)
        while (e > b && isWhite(static_cast<unsigned char>(text[e - 1])))
            --e;
    // The tail goes first because e is a position in the untrimmed text. For "  ab " b is 2 and e
    // is 4; removing the front first would shift the text and leave e pointing past the wanted
    // end.
    text.erase(e);
    text.erase(0, b);
}

// Strips the blank character alone, so tabs and line ends stay. As the text passes through
// c_str(), it also ends at its first zero byte.
String trimBlanks(const String& text)
{
    return trimChar(text.c_str(), ' ', true, true);
}

// Removes every leading and trailing occurrence of c.
void stripBoth(String& s, char c)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && s[b] == c)
        ++b;
    while (e > b && s[e - 1] == c)
        --e;
    s.erase(e);
    s.erase(0, b);
}

// normalizeLines for the separator "\n": one pass over the text into an output
// reserved once (receipts run to a quarter of a megabyte).
String normalizeNewlines(const char* text, const char* lineEnd)
{
    String out;
    const size_t n = std::strlen(text);
    const size_t le = std::strlen(lineEnd);
    // A first guess, not a limit: it leaves room for line ends that are longer than the ones
    // replaced, and append still grows the string if there are many short lines.
    out.reserve(n + n / 8 + le);
    size_t from = 0;
    while (from < n) {
        const char* nl = static_cast<const char*>(std::memchr(text + from, '\n', n - from));
        const size_t to = nl != nullptr ? static_cast<size_t>(nl - text) : n;
        // Pieces of length zero are dropped, but a piece holding just a CR is not empty yet and
        // gives a blank line. With the line end "\n", "a\n\nb" becomes "a\nb\n", while
        // "a\r\n\r\nb" becomes "a\n\nb\n".
        if (to > from) {
            size_t b = from;
            size_t e = to;
            while (b < e && text[b] == '\r')
                ++b;
            while (e > b && text[e - 1] == '\r')
                --e;
            out.append(text + b, e - b);
            out.append(lineEnd, le);
        }
        // Without a further line feed, to equals n, so from becomes n + 1 and the loop ends.
        from = to + 1;
    }
    return out;
}

// Cuts the text at the separator, strips line end characters from both sides of each piece and
// puts lineEnd after it. The plain "\n" separator takes the faster path above. A null or empty
// separator skips the search, so the whole text is handled as one piece. If an exception
// interrupts the work, the pieces finished so far are returned.
String normalizeLines(const char* separator, const char* text, const char* lineEnd)
{
    String out;
    try {
        if (separator != nullptr && std::strcmp(separator, "\n") == 0)
            return normalizeNewlines(safe(text), lineEnd);
        const std::string t(safe(text));
        const std::string sep(safe(separator));
        size_t pos = 0;
        // The test is made before stripping, so a piece that consists of line end characters still
        // yields a blank line. For the separator "\r\n" a middle piece starts with the separator's
        // "\n", as in "\nb", and stripping turns it into "b".
        auto takePiece = [&](size_t from, size_t to) {
            if (to <= from)
                return;
            String piece;
            piece.assign(t, from, to - from);
            stripBoth(piece, '\n');
            stripBoth(piece, '\r');
            out.append(piece);
            out.append(lineEnd);
        };
        // Start of the text behind the last separator found. Unlike pos it skips the whole
        // separator, so the last piece carries no remainder of it.
        size_t restFrom = 0;
        if (!sep.empty()) {
            for (;;) {
                size_t f = t.find(sep, pos);
                if (f == std::string::npos)
                    break;
                takePiece(pos, f);
                // The search goes on one character after the separator's start;
                // the separator's rest is trimmed off the next piece.
                pos = f + 1;
                restFrom = f + sep.size();
            }
        }
        // An unterminated last line is kept.
        takePiece(restFrom, t.size());
    } catch (...) {
    }
    return out;
}

// Joins left and right in one line of the width; a gap of blanks between them.
// Exact fit keeps every character; an over-long right part goes whole onto a
// line of its own, right-aligned when it fits there.
String formatColumnsLine(const String& left, const String& right, int width, bool addLineFeed)
{
    // Summed in a wide signed type so that two large sizes cannot overflow and a negative width
    // still compares correctly.
    const long long t = static_cast<long long>(left.size()) + static_cast<long long>(right.size());
    if (t <= width) {
        String line(left);
        line.append(static_cast<size_t>(width - t), ' ');
        line.append(right);
        return GStringUtils::alignString(line, width, 1, addLineFeed);
    }
    if (right.empty() || width <= 0) {
        // Nothing to move: the line is cut at the width, as before.
        return GStringUtils::alignString(left, width, 1, addLineFeed);
    }
    String out;
    // Two-line case: with width 10, 8 bytes on the left and 5 on the right make 13, so the left
    // part gets a line of its own and the right part follows behind 5 blanks. An over-long left
    // part is cut by alignString.
    if (!left.empty())
        out = GStringUtils::alignString(left, width, 1, true);
    if (static_cast<long long>(right.size()) < width)
        out.append(static_cast<size_t>(width) - right.size(), ' ');
    out.append(right);
    if (addLineFeed)
        out.append("\n");
    return out;
}

} // namespace

// ---- trimming -------------------------------------------------------------

String GStringUtils::trimLeft(const char* text, char c)
{
    return trimChar(text, c, true, false);
}

String GStringUtils::trimRight(const char* text, char c)
{
    return trimChar(text, c, false, true);
}

String GStringUtils::trim(const char* text, char c)
{
    return trimChar(text, c, true, true);
}

String GStringUtils::trimLeftSpacesCopy(const String& text)
{
    String s(text);
    trimWhiteInPlace(s, true, false);
    return s;
}

String GStringUtils::trimRightSpacesCopy(const String& text)
{
    String s(text);
    trimWhiteInPlace(s, false, true);
    return s;
}

String GStringUtils::trimSpacesCopy(const String& text)
{
    String s(text);
    trimWhiteInPlace(s, true, true);
    return s;
}

String& GStringUtils::trimLeftSpaces(String& text)
{
    trimWhiteInPlace(text, true, false);
    return text;
}

String& GStringUtils::trimRightSpaces(String& text)
{
    trimWhiteInPlace(text, false, true);
    return text;
}

String& GStringUtils::trimSpaces(String& text)
{
    trimWhiteInPlace(text, true, true);
    return text;
}

// Removes one line end at most: "a\n\n" keeps its first line feed, and "a\r" comes back unchanged.
String GStringUtils::removeLineEnd(const char* text)
{
    const char* s = safe(text);
    size_t len = std::strlen(s);
    if (len >= 2 && s[len - 2] == '\r')
        len -= 2;
    else if (len >= 1 && s[len - 1] == '\n')
        len -= 1;
    String out;
    out.assign(s, len);
    return out;
}

// ---- tests ----------------------------------------------------------------

bool GStringUtils::isNumber(const char* text)
{
    if (!text || !*text)
        return false;
    // The state moves forward only, from leading blanks to digits to trailing blanks. So " 12 "
    // passes, while "1 2", "-5" and "1.5" fail.
    enum { Leading, Digits, Trailing } state = Leading;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        switch (state) {
        case Leading:
            if (c == ' ')
                break;
            if (!isDigit(c))
                return false;
            state = Digits;
            break;
        case Digits:
            if (isDigit(c))
                break;
            if (c != ' ')
                return false;
            state = Trailing;
            break;
        case Trailing:
            if (c != ' ')
                return false;
            break;
        }
    }
    return true;
}

bool GStringUtils::startsWith(const String& text, const String& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool GStringUtils::endsWith(const String& text, const String& suffix)
{
    // The size test must come first: for a suffix longer than the text the subtraction would wrap
    // around to a huge position.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool GStringUtils::hasCrLf(const char* text)
{
    try {
        return text && *text && std::strstr(text, "\r\n") != nullptr;
    } catch (...) {
        return false;
    }
}

// A CR anywhere in the text makes the answer false, even when it does not stand next to a line
// feed.
bool GStringUtils::hasLfOnly(const char* text)
{
    try {
        return text && *text && !std::strchr(text, '\r') && std::strchr(text, '\n');
    } catch (...) {
        return false;
    }
}

// ---- building -------------------------------------------------------------

String GStringUtils::repeatChar(char c, int count)
{
    String out;
    // A negative count must not reach the cast, which would turn it into an enormous size.
    if (count > 0)
        out.assign(static_cast<size_t>(count), c);
    return out;
}

String GStringUtils::repeatString(const String& text, int count)
{
    String out;
    if (count <= 0 || text.empty())
        return out;
    out.reserve(text.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out.append(text);
    return out;
}

// Pads in place and never shortens: "7" with width 3 and '0' becomes "007", and a text that is
// already wide enough stays as it is.
String& GStringUtils::padLeft(String& text, unsigned width, char c)
{
    if (text.size() < width)
        text.insert(size_t{0}, width - text.size(), c);
    return text;
}

String GStringUtils::boolToString(const bool& value)
{
    return String(value ? "true" : "false");
}

// ---- amounts --------------------------------------------------------------

String GStringUtils::centsToAmount(const String& minorUnits)
{
    // atof reads the leading number and gives 0 when there is none, so "12345" becomes "123.45"
    // and a text without digits "0.00".
    return formatText("%.2f", std::atof(minorUnits.c_str()) / 100.0);
}

String GStringUtils::amountToString(double value, int decimals)
{
    try {
        // Nine is the largest exponent whose power of ten fits the int32_t divisor; 10 to the 10th
        // would overflow it. With 2 decimals the divisor is 100, and 12345 becomes "123.45".
        if (decimals < 0 || decimals > 9)
            return String("0");
        int32_t divisor = 1;
        for (int i = 0; i < decimals; ++i)
            divisor *= 10;
        String out = formatText("%.*f", decimals, value / divisor);
        if (out.empty())
            return String("0");
        return out;
    } catch (...) {
        return String("0");
    }
}

String& GStringUtils::setDecimals(int count, String& text)
{
    if (count < 0)
        count = 0;
    const size_t p = text.find('.');
    if (p == std::string::npos) {
        text.append(".");
        text.append(static_cast<size_t>(count), '0');
        return text;
    }
    // Length of the text with the point and count digits behind it. For "1.5" and 2 digits the
    // point is at 1, wanted is 4 and one zero is added. Surplus digits are cut, not rounded:
    // "1.239" becomes "1.23".
    const size_t wanted = p + static_cast<size_t>(count) + 1;
    if (text.size() > wanted)
        text.erase(wanted);
    else if (text.size() < wanted)
        text.append(wanted - text.size(), '0');
    return text;
}

// ---- masking --------------------------------------------------------------

String GStringUtils::maskString(const char* text, unsigned head, int tail, char mask)
{
    String out(safe(text));
    // Only the first 256 characters are considered.
    const size_t limit = std::min<size_t>(out.size(), 256);
    // A negative tail counts as 0; cast directly, it would become a huge size.
    starCardField(out.data(), limit, head, tail > 0 ? static_cast<size_t>(tail) : 0, mask);
    return out;
}

String GStringUtils::maskAllButHead(const char* text, int count)
{
    String out(safe(text));
    const size_t keep = count > 0 ? static_cast<size_t>(count) : 0;
    for (size_t i = keep; i < out.size(); ++i)
        out[i] = '*';
    return out;
}

String GStringUtils::maskAllButTail(const char* text, int count)
{
    String out(safe(text));
    const size_t keep = count > 0 ? static_cast<size_t>(count) : 0;
    // The comparison guards the unsigned subtraction against wrapping around. With count 4,
    // "1234567890" becomes "******7890".
    const size_t masked = out.size() > keep ? out.size() - keep : 0;
    for (size_t i = 0; i < masked; ++i)
        out[i] = '*';
    return out;
}

// ---- receipt lines --------------------------------------------------------

String GStringUtils::alignString(String text, int width, int alignment, bool addLineFeed)
{
    String out;
    try {
        const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
        // The field is filled with zero bytes, not blanks, and the text is copied over its start,
        // cut at the width. The c_str() at the end stops at the first zero byte, so a short
        // left-aligned text comes out without trailing blanks: "ab" in width 5 stays "ab".
        std::string field(w, '\0');
        field.replace(0, std::min(w, text.size()), text, 0, std::min(w, text.size()));
        switch (alignment) {
        case 1:
            // Moves leading blanks to the end one at a time, so "  ab" in width 4 becomes "ab  ".
            // The count of moves ends the loop for a field of nothing but blanks, whose first byte
            // would stay a blank forever.
            for (size_t moves = 0; w > 0 && moves < w && field[0] == ' '; ++moves) {
                field.erase(0, 1);
                field.push_back(' ');
            }
            break;
        case 2:
            for (size_t moves = 0; w > 0 && moves + 1 < w && field[w - 1] == ' '; ++moves) {
                field.pop_back();
                field.insert(field.begin(), ' ');
            }
            break;
        case 3: {
            String s = trimChar(field.c_str(), ' ', true, true);
            field.assign(w, ' ');
            // An odd blank goes to the right: "ab" in width 5 gets one blank before it and two
            // after. The trimmed text is never longer than the field, so the subtraction cannot
            // wrap.
            field.replace((w - s.size()) / 2, s.size(), s);
            break;
        }
        default:
            // An unknown alignment code yields an empty text, plus the line feed if one is asked
            // for.
            field.clear();
            break;
        }
        out.assign(field.c_str());
        if (addLineFeed)
            out.append("\n");
    } catch (...) {
    }
    return out;
}

String GStringUtils::formatTwoColumns(String key, String value, int width, bool addLineFeed)
{
    try {
        return formatColumnsLine(trimBlanks(key), trimBlanks(value), width, addLineFeed);
    } catch (...) {
        return String();
    }
}

String GStringUtils::formatColumns(String key1, String value1, String key2, String value2, int width,
                                   bool addLineFeed)
{
    try {
        // Key and value are joined directly once their outer blanks are gone, so a separator has
        // to be part of either text: "A:" and "1" give "A:1".
        String left = trimBlanks(key1);
        left.append(trimBlanks(value1));
        String right = trimBlanks(key2);
        right.append(trimBlanks(value2));
        return formatColumnsLine(left, right, width, addLineFeed);
    } catch (...) {
        return String();
    }
}

String GStringUtils::formatPair(String key, String value, int width, bool addLineFeed)
{
    try {
        // One blank joins the parts before centring: "Shift" and "7" take 7 bytes, so width 11
        // leaves 2 blanks on each side.
        String line = trimBlanks(key);
        line.append(" ");
        line.append(trimBlanks(value));
        return alignString(line, width, 3, addLineFeed);
    } catch (...) {
        return String();
    }
}

// ---- line ends ------------------------------------------------------------

String GStringUtils::normalizeLinesLf(const char* separator, const char* text)
{
    return normalizeLines(separator, text, "\n");
}

String GStringUtils::normalizeLinesCrLf(const char* separator, const char* text)
{
    return normalizeLines(separator, text, "\r\n");
}

// ---- splitting and replacing ----------------------------------------------

GStringUtils::StringList GStringUtils::split(const String& text, const String& separator)
{
    StringList out;
    // An empty separator would match at pos without moving it on, and the loop would never end.
    if (separator.empty()) {
        out.push_back(text);
        return out;
    }
    size_t pos = 0;
    for (;;) {
        const size_t f = text.find(separator, pos);
        if (f == std::string::npos)
            break;
        // Empty parts are kept, so n separators give n + 1 entries: "a;;b" splits into "a", "" and
        // "b".
        out.push_back(String(text, pos, f - pos));
        pos = f + separator.size();
    }
    out.push_back(String(text, pos));
    return out;
}

String GStringUtils::replaceAll(const String& text, const String& what, const String& by)
{
    String out(text);
    if (what.empty())
        return out;
    size_t pos = 0;
    while ((pos = out.find(what, pos)) != std::string::npos) {
        out.replace(pos, what.size(), by);
        // Continues behind the inserted text, so a replacement that contains the searched text is
        // not matched again; replacing "a" by "aa" would otherwise never end.
        pos += by.size();
    }
    return out;
}

// Replaces the first occurrence of first, but each occurrence of next: "a b c.d" with a blank and
// a point becomes "a-b c-d".
String GStringUtils::replaceCharByDash(const String& text, char first, char next)
{
    String out(text);
    size_t p = out.find(first);
    if (p != std::string::npos)
        out[p] = '-';
    // Searching for a dash and writing a dash in its place would keep the loop below running
    // forever.
    if (next == '-')
        return out;
    while ((p = out.find(next)) != std::string::npos)
        out[p] = '-';
    return out;
}

String GStringUtils::collapseBlanks(const String& text)
{
    String out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Compares with the source text, not the output, so a run of blanks keeps its first one,
        // also at either end of the text.
        if (text[i] == ' ' && i > 0 && text[i - 1] == ' ')
            continue;
        out.push_back(text[i]);
    }
    return out;
}

String GStringUtils::joinWords(const String& text)
{
    String out;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && isWhite(static_cast<unsigned char>(text[i])))
            ++i;
        const size_t b = i;
        while (i < n && !isWhite(static_cast<unsigned char>(text[i])))
            ++i;
        // No word is left when the text ends in white space. Each word is followed by a blank, the
        // last one too: " a  b " becomes "a b ".
        if (i > b) {
            out.append(text, b, i - b);
            out.push_back(' ');
        }
    }
    return out;
}

// ---- hex text -------------------------------------------------------------

String GStringUtils::bytesToString(const void* data, int length)
{
    String out;
    if (!data || length <= 0)
        return out;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    out.resize(static_cast<size_t>(length) * 2);
    for (int i = 0; i < length; ++i) {
        // The index is widened before doubling, since 2 * i could overflow an int for very long
        // data. The byte 0x0A gives "0A", high half first.
        out[2 * static_cast<size_t>(i)] = kHexUpper[p[i] >> 4];
        out[2 * static_cast<size_t>(i) + 1] = kHexUpper[p[i] & 0x0F];
    }
    return out;
}

String GStringUtils::bytesToStringSpaced(const void* data, int length)
{
    String out;
    if (!data || length <= 0)
        return out;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    out.reserve(static_cast<size_t>(length) * 3);
    for (int i = 0; i < length; ++i) {
        if (i > 0)
            out.push_back(' ');
        out.push_back(kHexUpper[p[i] >> 4]);
        out.push_back(kHexUpper[p[i] & 0x0F]);
    }
    return out;
}

// The upper four bits are ignored: 0x3C gives 'C' here and '3' in highNibbleToHexChar.
char GStringUtils::nibbleToHexChar(unsigned char b)
{
    return kHexUpper[b & 0x0F];
}

char GStringUtils::highNibbleToHexChar(unsigned char b)
{
    return kHexUpper[b >> 4];
}

} // namespace basalt::base
