/*
 * Converts text between UTF-16, UTF-32 and UTF-8 one code point at a time: a decoder reads a code
 * point and reports the units it took, and an encoder appends it to the output. The loops advance
 * by that reported length, which is at least 1, so malformed input cannot stall them. Where a
 * count is given, a zero inside the text is converted like other characters.
 */
#include "platform/addin1c/wchar_conv.h"

namespace addin1c {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point at s[i] and the units it takes.
char32_t decodeUtf16(const WCHAR_T* s, size_t units, size_t i, size_t& len) {
  char16_t u = s[i];
  len = 1;
  if (isHigh(u)) {
    if (i + 1 < units && isLow(s[i + 1])) {
      len = 2;
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    }
    // len stays 1 here, so the unit after an unpaired high half is decoded on its own and not
    // lost.
    return kReplacement;
  }
  if (isLow(u)) return kReplacement;
  return u;
}

void appendUtf16(std::u16string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // The reverse of decodeUtf16: 0x1F600 leaves 0xF600, whose upper bits give 0xD83D and lower
    // ten bits 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

size_t utf8Size(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

size_t shortWcharLen(const WCHAR_T* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

std::wstring fromShortWchar(const WCHAR_T* s, size_t units) {
  std::wstring out;
  if (!s) return out;
  out.reserve(units);
  for (size_t i = 0; i < units;) {
    size_t len;
    out.push_back(static_cast<wchar_t>(decodeUtf16(s, units, i, len)));
    i += len;
  }
  return out;
}

std::wstring fromShortWchar(const WCHAR_T* s) { return fromShortWchar(s, shortWcharLen(s)); }

std::u16string toShortWchar(const wchar_t* s, size_t n) {
  std::u16string out;
  if (!s) return out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) appendUtf16(out, static_cast<char32_t>(s[i]));
  return out;
}

std::u16string toShortWchar(const std::wstring& s) { return toShortWchar(s.data(), s.size()); }

void appendUtf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string shortWcharToUtf8(const WCHAR_T* s, size_t units) {
  std::string out;
  if (!s) return out;
  out.reserve(units);
  for (size_t i = 0; i < units;) {
    size_t len;
    appendUtf8(out, decodeUtf16(s, units, i, len));
    i += len;
  }
  return out;
}

size_t shortWcharToUtf8(const WCHAR_T* s, size_t units, char* dst, size_t cap) {
  if (!dst || cap == 0) return 0;
  size_t pos = 0;
  std::string one;
  for (size_t i = 0; s && i < units;) {
    size_t len;
    char32_t c = decodeUtf16(s, units, i, len);
    one.clear();
    appendUtf8(one, c);
    // One byte stays reserved for the zero. With cap 4 a three-byte character fits alone, but not
    // after a letter: 1 + 3 > 3 ends the text there.
    if (pos + one.size() > cap - 1) break;
    for (char b : one) dst[pos++] = b;
    i += len;
  }
  dst[pos] = 0;
  return pos;
}

char32_t decodeUtf8(const char* s, size_t n, size_t& len) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  len = 1;
  unsigned char b = p[0];
  if (b < 0x80) return b;
  size_t need;
  char32_t c;
  // C0 and C1 could only begin overlong forms, and bytes above F4 only values beyond Unicode, so
  // they are refused like stray continuation bytes.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    c = b & 0x07;
  } else {
    return kReplacement;
  }
  // The failure returns leave len at 1, so decoding resumes at the next byte: E2 82 41 gives two
  // replacement characters and then "A".
  if (n < need + 1) return kReplacement;
  for (size_t k = 1; k <= need; ++k) {
    if ((p[k] & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (p[k] & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are invalid.
  if (utf8Size(c) != need + 1 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return kReplacement;
  len = need + 1;
  return c;
}

std::u16string utf8ToShortWchar(const char* s, size_t n) {
  std::u16string out;
  if (!s) return out;
  // No UTF-8 sequence gives more UTF-16 units than it has bytes, so this covers the whole result.
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    size_t len;
    appendUtf16(out, decodeUtf8(s + i, n - i, len));
    i += len;
  }
  return out;
}

std::u16string utf8ToShortWchar(const std::string& s) { return utf8ToShortWchar(s.data(), s.size()); }

size_t utf8Prefix(const char* s, size_t n, size_t max) {
  size_t pos = 0;
  while (pos < n) {
    size_t len;
    decodeUtf8(s + pos, n - pos, len);
    // With max 4, characters of 1, 2 and 3 bytes are cut after 3 bytes, since the last would end
    // at 6.
    if (pos + len > max) break;
    pos += len;
  }
  return pos;
}

}  // namespace addin1c
