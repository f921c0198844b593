// The 2-byte string helpers and the Android log stand-in of the add-in platform layer.
#include "platform/addin1c/android_log.h"
#include "platform/addin1c/wchar_conv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include "testing/support/TempFiles.h"

using namespace addin1c;

TEST(AddinCompConv, Utf16AndUtf32RoundTripWithSurrogates) {
  const std::u16string s = u"Aж€\U0001F600";  // one to four UTF-8 bytes each
  const std::wstring w = fromShortWchar(s.c_str());
  EXPECT_EQ(w, L"Aж€\U0001F600");
  EXPECT_EQ(toShortWchar(w), s);
  // Three characters of one unit each, then the surrogate pair D83D DE00 for the last one, make
  // five units.
  EXPECT_EQ(shortWcharLen(s.c_str()), 5u);
  EXPECT_EQ(shortWcharLen(nullptr), 0u);
  EXPECT_EQ(shortWcharToUtf8(s.data(), s.size()), "Aж€\U0001F600");
  EXPECT_EQ(utf8ToShortWchar(std::string("Aж€\U0001F600")), s);
  // The count bounds the text; a null text is empty.
  EXPECT_EQ(fromShortWchar(s.c_str(), 2), L"Aж");
  EXPECT_EQ(fromShortWchar(nullptr, 3), L"");
}

TEST(AddinCompConv, BrokenInputBecomesReplacementCharacters) {
  // D800 is a high surrogate with no low one after it, and DC00 a low one with no high one before
  // it. Each becomes one U+FFFD and the letters around them survive.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(fromShortWchar(lone), L"a\uFFFDb\uFFFD");
  // EF BF BD is U+FFFD in UTF-8. The literal is split because "b" is a hex digit and would
  // otherwise be read as part of the escape before it.
  EXPECT_EQ(shortWcharToUtf8(lone, 4), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // 0x110000 is one past the last Unicode code point, and 0xD801 is a surrogate, which is no
  // character by itself.
  const wchar_t outside[] = {static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0xD801)};
  EXPECT_EQ(toShortWchar(outside, 2), u"\uFFFD\uFFFD");
  // Invalid, overlong and truncated UTF-8 sequences.
  EXPECT_EQ(utf8ToShortWchar(std::string("\xC6\xF3x")), u"\uFFFD\uFFFDx");
  EXPECT_EQ(utf8ToShortWchar(std::string("\xC0\xAF")), u"\uFFFD\uFFFD");
  // These are the first two bytes of the three that encode "€"; each byte left over gives its own
  // replacement character.
  EXPECT_EQ(utf8ToShortWchar(std::string("\xE2\x82")), u"\uFFFD\uFFFD");
}

TEST(AddinCompConv, CutsNeverSplitACharacter) {
  const std::string s = "aЖ€";  // 1 + 2 + 3 bytes
  // Characters end at bytes 1, 3 and 6. A limit of 2 falls inside "Ж" and goes back to 1, and a
  // limit of 5 falls inside "€" and goes back to 3.
  EXPECT_EQ(utf8Prefix(s.data(), s.size(), 2), 1u);
  EXPECT_EQ(utf8Prefix(s.data(), s.size(), 3), 3u);
  EXPECT_EQ(utf8Prefix(s.data(), s.size(), 5), 3u);
  EXPECT_EQ(utf8Prefix(s.data(), s.size(), 6), 6u);
  const std::u16string u = u"aЖ€";
  char buf[5];
  // The terminator takes one of the 5 bytes. "aЖ" uses 3 of the other 4, so the 3 bytes of "€" no
  // longer fit and are dropped whole.
  EXPECT_EQ(shortWcharToUtf8(u.data(), u.size(), buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "aЖ");
  EXPECT_EQ(shortWcharToUtf8(u.data(), u.size(), buf, 1), 0u);
  EXPECT_STREQ(buf, "");
}

TEST(AddinCompConv, AndroidLogWritesOneLinePerMessage) {
  EXPECT_EQ(android_log_priority_letter(ANDROID_LOG_INFO), 'I');
  EXPECT_EQ(android_log_priority_letter(ANDROID_LOG_ERROR), 'E');
  EXPECT_EQ(android_log_priority_letter(ANDROID_LOG_SILENT), '?');

  std::string tmpl = pvtest::tempBase() + "/addin_comp_log_XXXXXX";
  const int fd = mkstemp(tmpl.data());
  ASSERT_GE(fd, 0);
  // Anything still buffered must reach the real standard error before the descriptor is switched,
  // or it would end up in the file compared below.
  fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  __android_log_print(ANDROID_LOG_INFO, "StepCounterNative", "n=%d %s", 4, "шаг");
  // A long message must come out whole and on one line.
  __android_log_write(ANDROID_LOG_WARN, "T", std::string(3000, 'x').c_str());
  __android_log_write(ANDROID_LOG_DEBUG, nullptr, nullptr);
  // Standard error is restored before the check, so a failure report does not go into the
  // temporary file.
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fd);
  std::ifstream f(tmpl);
  std::stringstream ss;
  ss << f.rdbuf();
  unlink(tmpl.c_str());
  EXPECT_EQ(ss.str(), "I/StepCounterNative: n=4 шаг\nW/T: " + std::string(3000, 'x') + "\nD/: \n");
}
