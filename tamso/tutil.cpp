/*
 * Helpers for receipt layout, version comparison, paths, hex, checksums and small files. A receipt
 * is split at line feeds and each line is widened in one way chosen by its shape; versions are
 * split at dots and compared number by number. The checksum works from tables built at compile
 * time. Calls share nothing but constants, so their order is free. Bad input is reported through
 * the return value, which differs by function: null, false, -1, 0 or an empty string.
 */
#include "tutil.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

constexpr int kMinWideWidth = 23;

// Separator runs and the character each one is lengthened with, by precedence.
constexpr struct {
  const char* run;
  char fill;
} kSeparators[] = {{"====", '='}, {"++++", '+'}, {"----", '-'}, {"____", '_'}};

// True when two blanks open the line or follow its first character, and the last blank stands just
// before the final character, as in "|  TITLE  |" (last blank at 9, length 11). The lead test
// ensures n is at least 2, so n - 2 cannot wrap.
bool isCentredTitle(const std::string& s) {
  const size_t n = s.size();
  const bool lead = (n >= 2 && s[0] == ' ' && s[1] == ' ') || (n >= 3 && s[1] == ' ' && s[2] == ' ');
  return lead && s.rfind(' ') == n - 2;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

long long leadingNumber(const std::string& piece) {
  long long v = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') break;
    // Stops growing at 18 digits, which keeps v within long long; further digits are skipped.
    if (v < 100000000000000000LL) v = v * 10 + (c - '0');
  }
  return v;
}

// CRC tables for eight bytes at a time: kCrc[k][b] is the CRC of byte b
// followed by k zero bytes.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CrcTables makeCrcTables() {
  CrcTables t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int b = 0; b < 8; ++b) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    t[0][i] = crc;
  }
  for (int k = 1; k < 8; ++k) {
    for (int i = 0; i < 256; ++i) {
      const uint16_t prev = t[k - 1][i];
      // Feeds one more zero byte into the previous table's entry.
      t[k][i] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
    }
  }
  return t;
}

constexpr CrcTables kCrc = makeCrcTables();

}  // namespace

std::string addSpaceToAll(const std::string& line, int width) {
  if (width <= kMinWideWidth || (!line.empty() && line[0] == '\r')) return line;
  std::string s = line;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  if (s.empty()) return s;
  const size_t w = static_cast<size_t>(width);
  if (s.size() >= w) return s;

  for (const auto& sep : kSeparators) {
    if (s.find(sep.run) != std::string::npos) {
      // "+----+" at width 24 gets 18 dashes after its first character, so both ends stay in place.
      s.insert(1, w - s.size(), sep.fill);
      return s;
    }
  }

  if (isCentredTitle(s)) {
    bool front = true;
    // Blanks go in turn after the first and before the last character, starting in front: "|
    // TITLE  |" at width 24 gets 7 in front and 6 behind.
    while (s.size() < w) {
      s.insert(front ? 1 : s.size() - 1, 1, ' ');
      front = !front;
    }
    return s;
  }

  // Without a double blank the loop below would never end.
  if (s.find("  ") == std::string::npos) return s;
  size_t from = 0;
  while (s.size() < w) {
    size_t p = s.find("  ", from);
    if (p == std::string::npos) {
      from = 0;
      continue;
    }
    s.insert(p, 1, ' ');
    // Moves past the widened gap so that the gaps share the growth: "A  B  C" first becomes "A   B
    // C", then the search starts over.
    from = p + 3;
  }
  return s;
}

std::string addSpaceToAllForFewString(const std::string& receipt, int width) {
  if (width <= kMinWideWidth) return receipt;
  std::string out;
  out.reserve(receipt.size() + receipt.size() / 2);
  size_t start = 0;
  for (;;) {
    size_t lf = receipt.find('\n', start);
    if (lf == std::string::npos) {
      // Text ending in a line feed gets no extra line.
      if (start < receipt.size()) out += addSpaceToAll(receipt.substr(start), width);
      break;
    }
    out += addSpaceToAll(receipt.substr(start, lf - start), width);
    out += '\n';
    start = lf + 1;
  }
  return out;
}

// Appends to out without clearing it. Empty pieces are kept, and empty text gives one empty piece.
void tokenize(const std::string& text, char sep, std::vector<std::string>& out) {
  size_t start = 0;
  for (;;) {
    size_t p = text.find(sep, start);
    if (p == std::string::npos) {
      out.push_back(text.substr(start));
      return;
    }
    out.push_back(text.substr(start, p - start));
    start = p + 1;
  }
}

// Numeric, so "1.10" is above "1.9". When the common parts are equal the longer version wins:
// "1.2" is below "1.2.0".
int compareVersion(const std::string& a, const std::string& b) {
  std::vector<std::string> pa, pb;
  tokenize(a, '.', pa);
  tokenize(b, '.', pb);
  const size_t n = pa.size() < pb.size() ? pa.size() : pb.size();
  for (size_t i = 0; i < n; ++i) {
    const long long va = leadingNumber(pa[i]);
    const long long vb = leadingNumber(pb[i]);
    if (va != vb) return va > vb ? 1 : -1;
  }
  if (pa.size() == pb.size()) return 0;
  return pa.size() > pb.size() ? 1 : -1;
}

void createGUID(unsigned char guid[16]) {
  std::random_device rd;
  std::mt19937 gen(rd());
  for (int i = 0; i < 16; ++i) guid[i] = static_cast<unsigned char>(gen() & 0xFF);
}

// Returns the directory with its final slash, or "" when there is none: "a\b/c.txt" gives "a/b/".
std::string getPathFile(const std::string& path) {
  const size_t p = path.find_last_of("/\\");
  if (p == std::string::npos) return std::string();
  std::string dir = path.substr(0, p + 1);
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  return dir;
}

// Folds ASCII letters only, whatever the locale. Two null pointers are not equal.
bool isEqualsIgnoreCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  const size_t n = std::strlen(a);
  if (n != std::strlen(b)) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  return true;
}

// The result comes from malloc and the caller must free it. An empty pattern is refused because it
// would match forever; replaced text is not searched again.
char* str_replace(const char* text, const char* pattern, const char* replacement) {
  if (text == nullptr || pattern == nullptr || *pattern == '\0') return nullptr;
  if (replacement == nullptr) replacement = "";
  const size_t plen = std::strlen(pattern);
  std::string out;
  const char* cur = text;
  for (const char* hit; (hit = std::strstr(cur, pattern)) != nullptr; cur = hit + plen) {
    out.append(cur, hit);
    out += replacement;
  }
  out += cur;
  char* res = static_cast<char*>(std::malloc(out.size() + 1));
  if (res != nullptr) std::memcpy(res, out.c_str(), out.size() + 1);
  return res;
}

// An odd last digit is ignored: "ABC" gives one byte, 0xAB. On a bad digit the bytes before it
// have already been written.
int hex2bin(const char* hex, unsigned char* out, int outSize) {
  if (hex == nullptr) return -1;
  const size_t n = std::strlen(hex) / 2;
  if (n > static_cast<size_t>(outSize < 0 ? 0 : outSize) || (n > 0 && out == nullptr)) return -1;
  for (size_t i = 0; i < n; ++i) {
    const int hi = hexDigit(hex[2 * i]);
    const int lo = hexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return -1;
    out[i] = static_cast<unsigned char>((hi << 4) | lo);
  }
  return static_cast<int>(n);
}

// out needs room for 2 * len + 1 characters, including the terminator.
int bin2hex(const unsigned char* data, int len, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (out == nullptr) return 0;
  if (data == nullptr || len < 0) len = 0;
  for (int i = 0; i < len; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0x0F];
  }
  out[2 * len] = '\0';
  return 2 * len;
}

std::string bin2hex(const unsigned char* data, int len) {
  if (data == nullptr || len <= 0) return std::string();
  std::string s(2 * static_cast<size_t>(len) + 1, '\0');
  bin2hex(data, len, s.data());
  s.pop_back();
  return s;
}

uint16_t crc16(const void* data, int count) {
  if (data == nullptr || count <= 0) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t crc = 0;
  int i = 0;
  for (; i + 8 <= count; i += 8, p += 8) {
    // The 16-bit CRC so far is mixed into the first two bytes only. Each byte uses the table for
    // the number of bytes after it in the block, 7 down to 0; a count of 20 takes two blocks and
    // four single steps.
    crc = kCrc[7][((crc >> 8) ^ p[0]) & 0xFF] ^ kCrc[6][(crc ^ p[1]) & 0xFF] ^ kCrc[5][p[2]] ^
          kCrc[4][p[3]] ^ kCrc[3][p[4]] ^ kCrc[2][p[5]] ^ kCrc[1][p[6]] ^ kCrc[0][p[7]];
  }
  for (; i < count; ++i, ++p) {
    crc = ((crc << 8) ^ kCrc[0][((crc >> 8) ^ *p) & 0xFF]) & 0xFFFF;
  }
  return static_cast<uint16_t>(crc);
}

// 0 stands for an empty file as well as for a missing or non-regular one.
long flen(const char* path) {
  struct stat st;
  if (path == nullptr || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<long>(st.st_size);
}

// Reads at most size bytes and adds no terminator; the return value tells how many are valid.
int bload(const char* path, void* buf, int size) {
  if (path == nullptr || buf == nullptr || size <= 0) return 0;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
  const size_t n = std::fread(buf, 1, static_cast<size_t>(size), f);
  std::fclose(f);
  return static_cast<int>(n);
}
