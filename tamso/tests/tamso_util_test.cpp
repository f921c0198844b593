/*
 * Checks the helper functions of tutil.h one group at a time: widening of receipt lines, version
 * comparison, splitting and replacing text, CRC, hex, byte order, paths and files. Most tests are
 * tables of inputs and expected results, with the edge cases (empty, null, too long, zero or
 * negative length) beside the plain ones. The tests share no state and can run in any order. The
 * file test alone works on disk, with a temporary file that it removes itself.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tamso/tutil.h"
#include "testing/support/TempFiles.h"

namespace {

// Texts are compared as hex so that a failure shows blanks, CR and zero bytes, which would be
// invisible in plain output.
std::string hex(const std::string& s) { return bin2hex(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size())); }

struct WidenCase {
  const char* name;
  std::string in;
  int width;
  std::string out;
};

class WidenLine : public ::testing::TestWithParam<WidenCase> {};

TEST_P(WidenLine, Widens) {
  const WidenCase& c = GetParam();
  const std::string got = addSpaceToAll(c.in, c.width);
  EXPECT_EQ(hex(got), hex(c.out)) << c.name;
}

// The missing columns, width minus length, are filled at one or two places. A run of '=', '+', '-'
// or '_' supplies the fill character, which goes in after the first character: "A====B" at 26 gets
// 20 more '='. A two-column line grows in its gap: 13 characters at 32 add 19 blanks to the 2
// there. A title shares the blanks between two gaps, the odd one going to the first: "  ITOGO 5"
// at 26 lacks 17, so 9 and 8 are added. Widths below 24 change nothing.
INSTANTIATE_TEST_SUITE_P(
    Rules, WidenLine,
    ::testing::Values(
        WidenCase{"separator", std::string(24, '='), 32, std::string(32, '=')},
        WidenCase{"separator inside text", "A====B", 26, "A" + std::string(20, '=') + "====B"},
        WidenCase{"plus run", "x++++", 26, "x" + std::string(21, '+') + "++++"},
        WidenCase{"minus run", "----", 24, std::string(24, '-')},
        WidenCase{"underscore run", "____", 24, std::string(24, '_')},
        WidenCase{"'=' wins over '-'", "----====", 24, "-" + std::string(16, '=') + "---===="},
        WidenCase{"'+' wins over '_'", "____++++", 24, "_" + std::string(16, '+') + "___++++"},
        WidenCase{"two-column gap", "ABCDE  123.45", 32, "ABCDE" + std::string(21, ' ') + "123.45"},
        WidenCase{"single blanks stay", "A B", 32, "A B"},
        WidenCase{"long line not shortened", std::string(40, 'x'), 32, std::string(40, 'x')},
        WidenCase{"long separator not shortened", std::string(40, '='), 32, std::string(40, '=')},
        WidenCase{"centred title", "  ITOGO 5", 26, std::string(11, ' ') + "ITOGO" + std::string(9, ' ') + "5"},
        WidenCase{"title with blanks at 2nd and 3rd", "A  B C", 26,
                  "A" + std::string(12, ' ') + "B" + std::string(11, ' ') + "C"},
        WidenCase{"trailing CR counts", "====\r", 32, std::string(31, '=') + "\r"},
        WidenCase{"leading CR unchanged", "\r==  ==", 32, "\r==  =="},
        WidenCase{"trailing line feeds removed", "AB  CD\n\n", 24, "AB" + std::string(20, ' ') + "CD"},
        WidenCase{"only line feeds", "\n\n", 32, ""},
        WidenCase{"narrow width unchanged", "AB  CD", 23, "AB  CD"}),
    [](const ::testing::TestParamInfo<WidenCase>& i) { return "case" + std::to_string(i.index); });

TEST(WidenReceipt, EveryLineAndTheTail) {
  const std::string in = "========================\nAB  12\n\nA B\r\nTAIL  9";
  const std::string want = std::string(32, '=') + "\n" + "AB" + std::string(28, ' ') + "12\n" + "\n" +
                           "A B\r\n" + "TAIL" + std::string(27, ' ') + "9";
  // The tail after the last line feed is widened like a full line but gets no line feed: "TAIL  9"
  // has 7 characters, so 25 blanks join the 2 there. The empty line stays empty.
  EXPECT_EQ(hex(addSpaceToAllForFewString(in, 32)), hex(want));
  // A final line feed gives no empty tail line.
  EXPECT_EQ(addSpaceToAllForFewString("A B\n", 32), "A B\n");
  EXPECT_EQ(addSpaceToAllForFewString("", 32), "");
}

TEST(WidenReceipt, NarrowWidthKeepsBytes) {
  // Explicit lengths keep the zero bytes in the string; a helper that stopped at the first zero
  // would lose "A  B".
  const std::string in = std::string("====\r\n  X  Y\n\x01\xff", 15) + std::string(3, '\0') + "A  B";
  EXPECT_EQ(hex(addSpaceToAllForFewString(in, 23)), hex(in));
  EXPECT_EQ(hex(addSpaceToAllForFewString(in, 0)), hex(in));
  EXPECT_EQ(hex(addSpaceToAllForFewString(in, -5)), hex(in));
}

TEST(WidenReceipt, CarriageReturnLines) {
  // CR LF line endings: the CR belongs to the line and counts toward the width.
  const std::string got = addSpaceToAllForFewString("========\r\nA  B\r\n", 24);
  // "A  B" with its CR is 5 characters, so 19 blanks are added to the 2 and the CR lands in column
  // 24.
  EXPECT_EQ(hex(got), hex(std::string(23, '=') + "\r\n" + "A" + std::string(21, ' ') + "B\r\n"));
  // A line that begins with CR is kept as it is.
  EXPECT_EQ(addSpaceToAllForFewString("\r====\n", 32), "\r====\n");
}

TEST(CompareVersion, Table) {
  struct {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"0.2.4", "0.2.5", -1}, {"0.2.10", "0.2.5", 1}, {"0.2.5", "0.2.5", 0},  {"0.2", "0.2.5", -1},
      {"0.2.5:2.1", "0.2.5", 1}, {"0.2.5", "0.2.5:2.1", -1}, {"1.x", "1.0", 0}, {"1.", "1", 1},
      {"", "", 0},              {"10", "9", 1},              {"0.3", "0.2.9", 1},
      {"99999999999999999999999", "1", 1},
  };
  // Pieces compare as numbers, so 10 is above 5, and a piece that is no number counts as 0 ("1.x"
  // equals "1.0"). When the common pieces are equal, the text with more pieces is greater, even if
  // the extra one is empty, as in "1.". A number too long for an integer must not wrap round to a
  // small one.
  for (const auto& c : cases) EXPECT_EQ(compareVersion(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(Tokenize, KeepsEmptyPiecesAndAppends) {
  std::vector<std::string> v{"old"};
  // Three separators give four pieces, empty ones included, and they are added behind what the
  // vector already holds.
  tokenize("a..b.", '.', v);
  EXPECT_EQ(v, (std::vector<std::string>{"old", "a", "", "b", ""}));
  std::vector<std::string> e;
  tokenize("", '.', e);
  EXPECT_EQ(e, std::vector<std::string>{""});
}

TEST(Crc16, Xmodem) {
  // 0x31C3 is the published check value of CRC-16/XMODEM for these nine digits. A null pointer or
  // a length of zero or less gives 0, the start value.
  EXPECT_EQ(crc16("123456789", 9), 0x31C3);
  EXPECT_EQ(crc16("A", 1), 0x58E5);
  EXPECT_EQ(crc16("123", 0), 0);
  EXPECT_EQ(crc16("123", -4), 0);
  EXPECT_EQ(crc16(nullptr, 5), 0);
}

TEST(Crc16, AgreesWithBitwiseFormAtEveryLength) {
  // A plain reference, one bit at a time with the high bit first, against which the library's
  // result is compared.
  auto bitwise = [](const unsigned char* p, int n) {
    uint16_t crc = 0;
    for (int i = 0; i < n; ++i) {
      crc ^= static_cast<uint16_t>(p[i] << 8);
      for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
  };
  std::vector<unsigned char> buf(3000);
  // The shifted term keeps the pattern from repeating every 256 bytes, so a block read from the
  // wrong place is likely to show.
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<unsigned char>(i * 197 + (i >> 3));
  for (int n : {1, 2, 7, 8, 9, 15, 16, 17, 31, 1044, 3000}) {
    // The lengths lie around multiples of 8 and 16, and the offsets move the start off alignment.
    // With n = 1 and off = 3 the length is -2, for which both forms give 0.
    for (int off : {0, 1, 3}) EXPECT_EQ(crc16(buf.data() + off, n - off), bitwise(buf.data() + off, n - off)) << n;
  }
}

TEST(StrReplace, Forms) {
  struct {
    const char* text;
    const char* pat;
    const char* rep;
    const char* want;  // nullptr: nothing
  } cases[] = {
      {"a-b-c", "-", "+=", "a+=b+=c"}, {"aaaa", "aa", "b", "bb"},   {"abc", "x", "y", "abc"},
      {"a<br>b", "<br>", nullptr, "ab"}, {"", "a", "b", ""},          {"abc", "", "x", nullptr},
      {"abc", nullptr, "x", nullptr},  {nullptr, "a", "b", nullptr}, {"xyx", "xyx", "", ""},
  };
  for (const auto& c : cases) {
    // Matches are taken from the left without overlap ("aaaa" gives "bb"). A null replacement
    // deletes the pattern, while a null text, null pattern or empty pattern gives nullptr. An
    // empty result is still a string, not nullptr.
    char* got = str_replace(c.text, c.pat, c.rep);
    if (c.want == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.want);
    }
    // The result is heap memory that the caller frees; free(nullptr) does nothing, so both
    // branches may end here.
    std::free(got);
  }
}

TEST(Hex, BothWays) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  // Eight digits and the terminator; the returned 8 leaves the terminator out.
  char text[9];
  EXPECT_EQ(bin2hex(bytes, 4, text), 8);
  EXPECT_STREQ(text, "000FA5FF");
  EXPECT_EQ(bin2hex(bytes, 4), "000FA5FF");
  EXPECT_EQ(bin2hex(bytes, 0), "");

  unsigned char out[4] = {};
  EXPECT_EQ(hex2bin("000fA5Ff", out, 4), 4);
  EXPECT_EQ(0, std::memcmp(out, bytes, 4));
  EXPECT_EQ(hex2bin("ABC", out, 4), 1);  // a last odd digit is ignored
  EXPECT_EQ(out[0], 0xAB);
  // Empty text is a valid result of 0 bytes, distinct from the -1 for a bad digit, a null text or
  // a buffer too small.
  EXPECT_EQ(hex2bin("", out, 4), 0);
  EXPECT_EQ(hex2bin("0G", out, 4), -1);
  EXPECT_EQ(hex2bin("0011223344", out, 4), -1);  // does not fit
  EXPECT_EQ(hex2bin(nullptr, out, 4), -1);
}

TEST(ByteOrder, LsbAndMsb) {
  unsigned char b[4];
  WORD_TO_LSB(0x1234, b);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  EXPECT_EQ(LSB_TO_WORD(b), 0x1234);
  WORD_TO_MSB(0x1234, b);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(b[1], 0x34);
  EXPECT_EQ(MSB_TO_WORD(b), 0x1234);
  // The top bit of this value is set, so a sign extension while the bytes are joined would show.
  DWORD_TO_LSB(0x89ABCDEFu, b);
  EXPECT_EQ(b[0], 0xEF);
  EXPECT_EQ(b[3], 0x89);
  EXPECT_EQ(LSB_TO_DWORD(b), 0x89ABCDEFu);
}

TEST(Texts, PathAndCase) {
  EXPECT_EQ(getPathFile("/opt/t/setup.txt"), "/opt/t/");
  // A bare file name gives an empty path, not "./", and backslashes come back as slashes.
  EXPECT_EQ(getPathFile("setup.txt"), "");
  EXPECT_EQ(getPathFile("/"), "/");
  EXPECT_EQ(getPathFile("C:\\t\\setup.txt"), "C:/t/");

  EXPECT_TRUE(isEqualsIgnoreCase("Com", "cOM"));
  EXPECT_TRUE(isEqualsIgnoreCase("", ""));
  EXPECT_FALSE(isEqualsIgnoreCase("COM", "COM1"));
  EXPECT_FALSE(isEqualsIgnoreCase("COM", "CON"));
  EXPECT_FALSE(isEqualsIgnoreCase(nullptr, "COM"));
  EXPECT_FALSE(isEqualsIgnoreCase("COM", nullptr));
}

TEST(Guid, FreshRandomBytes) {
  unsigned char a[16], b[16];
  createGUID(a);
  createGUID(b);
  EXPECT_NE(0, std::memcmp(a, b, 16));
}

TEST(Files, LengthAndLoad) {
  std::string name = pvtest::tempBase() + "/tamso_util_XXXXXX";
  // mkstemp writes the real name over the X's, so it needs the string's own writable buffer.
  int fd = mkstemp(name.data());
  const char* path = name.c_str();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  close(fd);

  EXPECT_EQ(flen(path), 10);
  char buf[16] = {};
  // The last argument limits the read: 4 of the 10 bytes are loaded, and the return value is the
  // number loaded.
  EXPECT_EQ(bload(path, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(bload(path, buf, 16), 10);
  EXPECT_EQ(bload(path, buf, 0), 0);
  unlink(path);

  // A missing file gives 0, just as an empty one would, so callers cannot tell the two apart by
  // this value. A directory and a null path give 0 as well.
  EXPECT_EQ(flen(path), 0);
  EXPECT_EQ(bload(path, buf, 16), 0);
  EXPECT_EQ(flen("/tmp"), 0);
  EXPECT_EQ(flen(nullptr), 0);
}

}  // namespace
