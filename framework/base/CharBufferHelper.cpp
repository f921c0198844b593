/*
 * Treats a byte area as a fixed-width field and converts between it and texts, integers, packed
 * decimal digits and hex. The view only keeps a pointer and a length, so writes go straight into
 * the caller's memory, which must outlive the view; a null area is replaced by two bytes inside
 * the object. Text writers trim the input, fill the whole field and then place the text, without
 * adding a terminator. Text readers stop at the first zero byte, while the integer and hex
 * conversions use the full length.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/base/GCharBuffer.h"

namespace basalt::utils {

namespace {

using String = CharBufferHelper::String;

const char kHexUpper[] = "0123456789ABCDEF";
// Used by toHexDigitsTrimmed alone, which searches its result for lower-case 'd' and 'f'.
const char kHexLower[] = "0123456789abcdef";

// Plain ASCII ranges, independent of the locale. fromHexString needs this check because
// hexDigitValue gives 0 for other characters as well as for '0'.
inline bool isHexDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

inline bool isAsciiSpace(unsigned char c)
{
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline void appendHex(std::string& out, unsigned char b)
{
    out.push_back(kHexUpper[b >> 4]);
    out.push_back(kHexUpper[b & 0x0F]);
}

// Text of the first n bytes up to the first zero byte.
size_t textLength(const unsigned char* p, int n)
{
    if (!p || n <= 0)
        return 0;
    // The search is bounded by n because a completely filled field has no zero byte to stop at.
    const void* z = std::memchr(p, 0, static_cast<size_t>(n));
    return z ? static_cast<size_t>(static_cast<const unsigned char*>(z) - p) : static_cast<size_t>(n);
}

} // namespace

CharBufferHelper::CharBufferHelper() = default;

CharBufferHelper::CharBufferHelper(void* data, int length)
{
    attach(data, length);
}

CharBufferHelper::CharBufferHelper(const CharBufferHelper& other)
{
    *this = other;
}

CharBufferHelper& CharBufferHelper::operator=(const CharBufferHelper& other)
{
    if (this == &other)
        return *this;
    // A view on its own two bytes needs its own copy of them: the other object's pointer would
    // dangle once that object ends. An outside area is shared instead, so both views then write to
    // the same bytes.
    if (other.m_data == other.m_own) {
        m_own[0] = other.m_own[0];
        m_own[1] = other.m_own[1];
        m_data = m_own;
    } else {
        m_data = other.m_data;
    }
    m_length = other.m_length;
    return *this;
}

CharBufferHelper::~CharBufferHelper() = default;

// A null area (whatever its length) is the view's own two zero bytes.
void CharBufferHelper::attach(void* data, int length)
{
    if (!data) {
        m_own[0] = 0;
        m_own[1] = 0;
        m_data = m_own;
        m_length = 2;
        return;
    }
    m_data = static_cast<unsigned char*>(data);
    // A negative length becomes 0, so loops do not run and the size_t casts further down cannot
    // turn it into a huge size.
    m_length = length > 0 ? length : 0;
}

// ---- single bytes ---------------------------------------------------------

unsigned char CharBufferHelper::getAt(int position) const
{
    // 0xFF is also a legal byte, so a caller that must tell the two apart has to check the
    // position itself.
    if (position < 0 || position >= m_length)
        return 0xFF;
    return m_data[position];
}

// Returns the replaced byte as 0 to 255. The int result keeps -1 distinct from a stored 0xFF.
int CharBufferHelper::setAt(unsigned char b, int position)
{
    if (position < 0 || position >= m_length)
        return -1;
    const int old = m_data[position];
    m_data[position] = b;
    return old;
}

// ---- fills and moves ------------------------------------------------------

unsigned char* CharBufferHelper::fillAll(unsigned char b)
{
    if (m_length > 0)
        std::memset(m_data, b, static_cast<size_t>(m_length));
    return m_data;
}

void CharBufferHelper::fillFrom(int position, unsigned char b)
{
    if (position <= 0 || position >= m_length)
        return;
    std::memset(m_data + position, b, static_cast<size_t>(m_length - position));
}

// Here n counts the bytes kept at the end, not the bytes filled: with length 10 and n 3 the first
// 7 are set.
void CharBufferHelper::fillHead(int n, unsigned char b)
{
    if (n <= 0 || n >= m_length)
        return;
    std::memset(m_data, b, static_cast<size_t>(m_length - n));
}

// Moves by one byte whatever the first argument is; alignLeft calls it once per leading pad byte.
// The ranges overlap, hence memmove.
void CharBufferHelper::shiftLeft(int, unsigned char b)
{
    if (m_length <= 0)
        return;
    std::memmove(m_data, m_data + 1, static_cast<size_t>(m_length - 1));
    m_data[m_length - 1] = b;
}

void CharBufferHelper::shiftRight(int, unsigned char b)
{
    if (m_length <= 0)
        return;
    std::memmove(m_data + 1, m_data, static_cast<size_t>(m_length - 1));
    m_data[0] = b;
}

void CharBufferHelper::alignLeft(unsigned char pad)
{
    // Each step takes a pad byte off the front and adds one at the end, so "  ab" becomes "ab  ".
    // The limit on moves ends the loop for a field of nothing but padding, and stops an empty view
    // before its first byte is read.
    for (int moves = 0; moves < m_length && m_data[0] == pad; ++moves)
        shiftLeft(1, pad);
}

void CharBufferHelper::alignRight(unsigned char pad)
{
    // At most length - 1 moves are needed to bring a byte to the end. The limit is also tested
    // before the last byte is read, which protects an empty view.
    for (int moves = 0; moves + 1 < m_length && m_data[m_length - 1] == pad; ++moves)
        shiftRight(1, pad);
}

void CharBufferHelper::alignCenter(unsigned char pad)
{
    if (m_length <= 0)
        return;
    size_t b = 0;
    size_t e = textLength(m_data, m_length);
    while (b < e && m_data[b] == pad)
        ++b;
    while (e > b && m_data[e - 1] == pad)
        --e;
    // The text is copied out because the memset below overwrites it in the field.
    const std::string text(reinterpret_cast<const char*>(m_data) + b, e - b);
    std::memset(m_data, pad, static_cast<size_t>(m_length));
    // An odd leftover goes to the right: "ab" in seven bytes gets two pad bytes before it and
    // three after.
    std::memcpy(m_data + (static_cast<size_t>(m_length) - text.size()) / 2, text.data(), text.size());
}

// ---- texts in fields ------------------------------------------------------

unsigned char* CharBufferHelper::setString(const char* text, unsigned char fill, int alignment)
{
    const char* s = text ? text : "";
    size_t b = 0;
    size_t e = std::strlen(s);
    // Strips the fill character rather than blanks, at both ends: with fill '0', "00120" leaves
    // "12".
    while (b < e && static_cast<unsigned char>(s[b]) == fill)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) == fill)
        --e;
    fillAll(fill);
    // A text longer than the field keeps its first m_length characters.
    const size_t n = std::min(static_cast<size_t>(m_length), e - b);
    if (n > 0)
        std::memcpy(m_data, s + b, n);
    // The text already stands at the left, so alignments other than 2 and 3 need no further step.
    if (alignment == 2)
        alignRight(fill);
    else if (alignment == 3)
        alignCenter(fill);
    return m_data;
}

unsigned char* CharBufferHelper::setStringTrimmed(const char* text, unsigned char fill, int alignment)
{
    const char* s = text ? text : "";
    size_t b = 0;
    size_t e = std::strlen(s);
    // Strips blanks whatever the fill is, unlike setString. This is why setInt uses this method:
    // 100 with fill '0' keeps its zeros.
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    fillAll(fill);
    const size_t n = std::min(static_cast<size_t>(m_length), e - b);
    if (n == 0)
        return m_data;
    if (alignment == 1)
        std::memcpy(m_data, s + b, n);
    else if (alignment == 2)
        std::memcpy(m_data + (static_cast<size_t>(m_length) - n), s + b, n);
    return m_data;
}

// With alignment 2 and fill '0', the value 42 in six bytes gives "000042". A number longer than
// the field loses its last digits.
unsigned char* CharBufferHelper::setInt(int value, unsigned char fill, int alignment, int)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return setStringTrimmed(text, fill, alignment);
}

unsigned char* CharBufferHelper::setDouble(double value, unsigned char fill, int alignment)
{
    // Measured first because "%f" writes large values in full, which can take over 300 characters.
    // The second call puts its terminator on the string's own closing zero, hence size() + 1.
    const int n = std::snprintf(nullptr, 0, "%f", value);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::snprintf(text.data(), text.size() + 1, "%f", value);
    return setString(text.c_str(), fill, alignment);
}

String CharBufferHelper::toString() const
{
    String out;
    if (m_data)
        out.assign(reinterpret_cast<const char*>(m_data), textLength(m_data, m_length));
    return out;
}

int CharBufferHelper::toInt() const
{
    // atoi needs a terminated text and the field may have none, so the bounded part is copied
    // first. An empty or non-numeric field gives 0.
    const std::string copy = m_data ? std::string(reinterpret_cast<const char*>(m_data), textLength(m_data, m_length))
                                    : std::string();
    return std::atoi(copy.c_str());
}

double CharBufferHelper::toDouble() const
{
    const std::string copy = m_data ? std::string(reinterpret_cast<const char*>(m_data), textLength(m_data, m_length))
                                    : std::string();
    // atof takes its decimal point from the current C locale, as "%f" in setDouble does.
    return std::atof(copy.c_str());
}

// ---- integers -------------------------------------------------------------

unsigned char* CharBufferHelper::putIntBE(int value, unsigned char fill, int)
{
    // The unsigned copy shifts in zeros, so a negative value also runs out after four bytes
    // instead of repeating its sign.
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = m_length - 1; i >= 0; --i) {
        // The fill starts once the rest of the value is zero: 0x1200 in four bytes with fill 0xFF
        // gives FF FF 12 00. A value of 0 is therefore all fill. A field shorter than the value
        // keeps the low bytes.
        m_data[i] = v != 0 ? static_cast<unsigned char>(v & 0xFF) : fill;
        v >>= 8;
    }
    return m_data;
}

unsigned char* CharBufferHelper::putIntLE(int value, unsigned char fill, int)
{
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < m_length; ++i) {
        m_data[i] = v != 0 ? static_cast<unsigned char>(v & 0xFF) : fill;
        v >>= 8;
    }
    return m_data;
}

int CharBufferHelper::getIntBE() const
{
    uint32_t sum = 0;
    for (int i = 0; i < m_length; ++i) {
        const unsigned k = static_cast<unsigned>(m_length - 1 - i);
        // The mask keeps the shift below 32, since a larger one is undefined. In a longer view the
        // positions repeat every four bytes, so the fifth byte from the end is added at shift 0
        // again.
        sum += static_cast<uint32_t>(m_data[i]) << ((8 * k) & 31);
    }
    return static_cast<int>(sum);
}

// Same sum as getUIntLE with its bits read as signed: FF FF FF FF gives -1.
int CharBufferHelper::getIntLE() const
{
    return static_cast<int>(getUIntLE());
}

unsigned int CharBufferHelper::getUIntLE() const
{
    uint32_t sum = 0;
    for (int i = 0; i < m_length; ++i)
        sum += static_cast<uint32_t>(m_data[i]) << ((8 * static_cast<unsigned>(i)) & 31);
    return sum;
}

// Writes two decimal digits per byte, lowest pair first: 1234 in three bytes gives 00 12 34, or 43
// 21 00 when reversed, where the nibbles are swapped too. Negative values are written as 0, and
// digits that do not fit are dropped from the high end.
unsigned char* CharBufferHelper::putBcd(int value, bool reversed)
{
    uint32_t v = value > 0 ? static_cast<uint32_t>(value) : 0;
    for (int j = 0; j < m_length; ++j) {
        const int i = reversed ? j : m_length - 1 - j;
        const unsigned two = v % 100;
        const unsigned tens = two / 10;
        const unsigned units = two % 10;
        m_data[i] = static_cast<unsigned char>(reversed ? (units << 4) | tens : (tens << 4) | units);
        v /= 100;
    }
    return m_data;
}

int CharBufferHelper::getBcd(bool reversed) const
{
    uint32_t r = 0;
    for (int j = 0; j < m_length; ++j) {
        // Both orders start at the most significant pair. Reversed 43 21 00 is read from its end
        // as 00, 12, 34 and gives 1234 again.
        const int i = reversed ? m_length - 1 - j : j;
        const unsigned hi = m_data[i] >> 4;
        const unsigned lo = m_data[i] & 0x0F;
        r = r * 100u + (reversed ? lo * 10u + hi : hi * 10u + lo);
    }
    return static_cast<int>(r);
}

// ---- hex and digit texts --------------------------------------------------

String CharBufferHelper::toHexString() const
{
    return toHexStringSep(nullptr);
}

String CharBufferHelper::toHexStringSep(const char* separator) const
{
    const size_t sepLen = separator ? std::strlen(separator) : 0;
    String out;
    if (m_length <= 0)
        return out;
    // Without a separator the final size is known, so the digits are stored by index instead of
    // appended.
    if (sepLen == 0) {
        out.resize(static_cast<size_t>(m_length) * 2);
        for (size_t i = 0; i < static_cast<size_t>(m_length); ++i) {
            out[2 * i] = kHexUpper[m_data[i] >> 4];
            out[2 * i + 1] = kHexUpper[m_data[i] & 0x0F];
        }
        return out;
    }
    out.reserve(static_cast<size_t>(m_length) * (2 + sepLen));
    for (int i = 0; i < m_length; ++i) {
        // The separator stands only between bytes: 0A FF with ":" gives "0A:FF".
        if (i > 0 && sepLen > 0)
            out.append(separator, sepLen);
        appendHex(out, m_data[i]);
    }
    return out;
}

String CharBufferHelper::toCArrayText() const
{
    String out;
    for (int i = 0; i < m_length; ++i) {
        out.append("0x");
        appendHex(out, m_data[i]);
        // The comma follows the last byte too: 0A FF gives "0x0A,0xFF,".
        out.push_back(',');
    }
    return out;
}

String CharBufferHelper::toEscapedHex() const
{
    String out;
    for (int i = 0; i < m_length; ++i) {
        out.append("\\x");
        appendHex(out, m_data[i]);
    }
    return out;
}

String CharBufferHelper::toHexNibbles() const
{
    return toHexStringSep(nullptr);
}

String CharBufferHelper::toBcdString() const
{
    String out;
    for (int i = 0; i < m_length; ++i) {
        out.append(std::to_string(m_data[i] >> 4));
        out.append(std::to_string(m_data[i] & 0x0F));
    }
    return out;
}

String CharBufferHelper::toDigitString(char replacement) const
{
    String out = toHexNibbles();
    size_t e = out.size();
    // Only the F at the end is dropped; one further inside is replaced like other non-digits. With
    // '*', the bytes 1D 2F give "1*2".
    while (e > 0 && out[e - 1] == 'F')
        --e;
    out.erase(e);
    for (char& c : out)
        if (c < '0' || c > '9')
            c = replacement;
    return out;
}

String CharBufferHelper::toHexDigitsTrimmed() const
{
    String out;
    for (int i = 0; i < m_length; ++i) {
        out.push_back(kHexLower[m_data[i] >> 4]);
        out.push_back(kHexLower[m_data[i] & 0x0F]);
    }
    // Only the first 'd' becomes '=', and the text ends before the first 'f': 12 34 D1 5F gives
    // "1234=15".
    const size_t d = out.find('d');
    if (d != std::string::npos)
        out[d] = '=';
    const size_t f = out.find('f');
    if (f != std::string::npos)
        out.erase(f);
    return out;
}

String CharBufferHelper::hexLines(const char* prefix, int bytesPerLine) const
{
    String out;
    if (bytesPerLine <= 0)
        return out;
    const char* pre = prefix ? prefix : "";
    out.append(pre);
    for (int i = 0; i < m_length; ++i) {
        // The break comes before a byte, never after the last one, so no line with the prefix
        // alone follows a full line. An empty view gives the prefix and a line end.
        if (i > 0 && i % bytesPerLine == 0) {
            out.append("\r\n");
            out.append(pre);
        }
        appendHex(out, m_data[i]);
        out.push_back(',');
    }
    out.append("\r\n");
    return out;
}

String CharBufferHelper::hexDump(const char* prefix, int width) const
{
    String out;
    if (width <= 0)
        return out;
    const char* pre = prefix ? prefix : "";
    std::string hex;
    std::string chars;
    int inLine = 0;
    auto writeLine = [&]() {
        out.append(pre);
        out.append(hex);
        // A missing byte takes three blanks, the width of two digits and a comma, so the character
        // column lines up on a short last line.
        out.append(static_cast<size_t>(width - inLine) * 3, ' ');
        out.append(" : ");
        out.append(chars);
        out.append(static_cast<size_t>(width - inLine), ' ');
        out.append("\r\n");
        hex.clear();
        chars.clear();
        inLine = 0;
    };
    for (int i = 0; i < m_length; ++i) {
        if (i > 0 && i % width == 0)
            writeLine();
        const unsigned char b = m_data[i];
        appendHex(hex, b);
        hex.push_back(',');
        chars.push_back(b >= 0x10 && b <= 0x7F ? static_cast<char>(b) : '.');
        ++inLine;
    }
    // The loop writes a line only when another byte follows, so the last line, full or short, is
    // still pending here. An empty view gets one line of padding.
    writeLine();
    return out;
}

int CharBufferHelper::fromHexString(const char* text, const char* separator)
{
    if (!text)
        return -1;
    const size_t sepLen = separator ? std::strlen(separator) : 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int n = 0;
    while (*p && n < m_length) {
        // The separator is optional between bytes, so "0A:FF" and "0AFF" both give two bytes.
        if (n > 0 && sepLen > 0 && std::strncmp(reinterpret_cast<const char*>(p), separator, sepLen) == 0)
            p += sepLen;
        // The second character is read only if the first is a digit, so the check does not run
        // past the terminator. Bytes stored before a bad pair stay in the view although the result
        // is -1.
        if (!isHexDigit(p[0]) || !isHexDigit(p[1]))
            return -1;
        m_data[n++] = static_cast<unsigned char>((hexDigitValue(static_cast<char>(p[0])) << 4) |
                                                 hexDigitValue(static_cast<char>(p[1])));
        p += 2;
    }
    // Reached when the text has ended or the view is full. With two bytes of room, "0AFF 12" gives
    // 2, but "0AFF12" gives -1.
    if (*p == 0 || isAsciiSpace(*p))
        return n;
    return -1;
}

// ---- free functions -------------------------------------------------------

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Indistinguishable from the digit '0', so callers have to check the character first.
    return 0;
}

int hexStringToBytes(const basalt::base::string_new<char>& text, unsigned char* out, int* limit)
{
    if (text.size() % 2 != 0)
        return -1;
    // The limit is only read and is not updated. A null out or limit, or a limit below 1, leaves
    // no room, and a text of even length then gives 0.
    const int cap = (out && limit && *limit > 0) ? *limit : 0;
    int n = 0;
    // Stops quietly at the capacity: six digits with a limit of 2 store two bytes and return 2,
    // and the rest is not checked.
    for (size_t i = 0; i + 1 < text.size() && n < cap; i += 2) {
        const unsigned char a = static_cast<unsigned char>(text[i]);
        const unsigned char b = static_cast<unsigned char>(text[i + 1]);
        auto alnum = [](unsigned char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        };
        if (!alnum(a) || !alnum(b))
            return -2;
        out[n++] = static_cast<unsigned char>((hexDigitValue(static_cast<char>(a)) << 4) |
                                              hexDigitValue(static_cast<char>(b)));
    }
    return n;
}

} // namespace basalt::utils
