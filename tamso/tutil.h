// Text, byte and file helpers of the Tamso client library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Receipt widening: every line of the receipt widened to `width` bytes.
// A width of 23 or less returns the receipt unchanged.
std::string addSpaceToAllForFewString(const std::string& receipt, int width);
// Widens one line (without its line feed) to `width` bytes.
std::string addSpaceToAll(const std::string& line, int width);

// 1 when version a is higher than b, -1 when lower, 0 when equal.
int compareVersion(const std::string& a, const std::string& b);
// Appends the pieces between separators (empty ones too) to `out`.
void tokenize(const std::string& text, char sep, std::vector<std::string>& out);

// Fills 16 bytes with random values.
void createGUID(unsigned char guid[16]);

// Directory part of a path, up to and including its last separator ('/' or
// '\', written as '/'); empty when there is none.
std::string getPathFile(const std::string& path);

// True when both texts exist and are equal regardless of letter case.
bool isEqualsIgnoreCase(const char* a, const char* b);

// New text (release with free()) with every occurrence of `pattern` replaced
// by `replacement` (nullptr counts as empty). nullptr for a missing text or
// an empty pattern.
char* str_replace(const char* text, const char* pattern, const char* replacement);

// Hex text to bytes: n digits give n/2 bytes, a last odd digit is ignored,
// both cases are accepted. Returns the byte count, or -1 for a character that
// is not a hex digit or when the bytes would not fit `outSize`.
int hex2bin(const char* hex, unsigned char* out, int outSize);
// Bytes to upper-case hex: writes 2*len digits and a terminating zero into
// `out` (2*len+1 bytes). Returns the digit count.
int bin2hex(const unsigned char* data, int len, char* out);
// Same as a new string.
std::string bin2hex(const unsigned char* data, int len);

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final
// XOR); 0 for a count of 0 or less.
uint16_t crc16(const void* data, int count);

// Little-endian (LSB) and big-endian (MSB) integers in byte buffers.
inline uint16_t LSB_TO_WORD(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void WORD_TO_LSB(uint16_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline uint32_t LSB_TO_DWORD(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void DWORD_TO_LSB(uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
inline uint16_t MSB_TO_WORD(const unsigned char* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline void WORD_TO_MSB(uint16_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

// Size of a regular file, 0 when it does not exist.
long flen(const char* path);
// Reads at most `size` bytes of a file into `buf`; returns how many were read
// (0 when the file is missing or empty).
int bload(const char* path, void* buf, int size);
