// Conversions between the platform's 2-byte strings (UTF-16LE), 4-byte wide
// characters (UTF-32) and UTF-8. Unpaired surrogates and invalid UTF-8 bytes
// become U+FFFD.
#pragma once

#include "platform/addin1c/addin_types.h"

#include <cstddef>
#include <string>

namespace addin1c {

// Units before the terminating zero; 0 for null.
size_t shortWcharLen(const WCHAR_T* s);

// UTF-16 to UTF-32: units of s (a null s gives empty text).
std::wstring fromShortWchar(const WCHAR_T* s, size_t units);
std::wstring fromShortWchar(const WCHAR_T* s);
// UTF-32 to UTF-16; code points outside Unicode become U+FFFD.
std::u16string toShortWchar(const wchar_t* s, size_t n);
std::u16string toShortWchar(const std::wstring& s);

// UTF-16 to UTF-8.
std::string shortWcharToUtf8(const WCHAR_T* s, size_t units);
// UTF-16 to UTF-8 into dst (capacity cap > 0), zero-terminated, cut before the
// first character that does not fit; returns the bytes written.
size_t shortWcharToUtf8(const WCHAR_T* s, size_t units, char* dst, size_t cap);
// UTF-8 to UTF-16.
std::u16string utf8ToShortWchar(const char* s, size_t n);
std::u16string utf8ToShortWchar(const std::string& s);

// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t c);
// Decodes one UTF-8 character of s[0..n), n > 0: its code point (U+FFFD for an
// invalid sequence) and its length in bytes (1 for an invalid byte).
char32_t decodeUtf8(const char* s, size_t n, size_t& len);
// The longest prefix of UTF-8 text s[0..n) of at most max bytes that does not
// split a character.
size_t utf8Prefix(const char* s, size_t n, size_t max);

}  // namespace addin1c
