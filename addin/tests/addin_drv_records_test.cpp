// Request and answer records of the driver and their text helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "addin/driver/LibControl.h"
#include "addin_drv_fixture.h"

using drvtest::hex;

// The amount is multiplied by 100 and rounded to a whole number that must fit a signed 32-bit
// integer. An empty text means that no such number exists, and a request built from it is invalid.
TEST(AddinDrvRecords, AmountToCharRoundsHalfAwayFromZeroWithinInt32) {
  struct Case {
    double amount;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 0.125 gives 12.5 and rounds to 13. 1.005 gives 100, because the nearest double lies slightly
  // below it and the product stays under 100.5. 21474836.47 is the largest amount that fits; one
  // hundredth more gives 2147483648 and so an empty text.
  const Case cases[] = {
      {0.125, "13"},
      {-0.125, "-13"},
      {150.5, "15050"},
      {1.005, "100"},
      {0, "0"},
      {21474836.47, "2147483647"},
      {-21474836.48, "-2147483648"},
      {21474836.48, ""},
      {-21474836.49, ""},
      {1e300, ""},
      {nan, ""},
      {inf, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CInputControl::AmountToChar(c.amount), c.text) << c.amount;
}

// The order of the lines is part of the expectation. An empty RRN leaves out the TrxID line
// altogether, a VOI repeats its receipt number as TrxID, and the STL, JRN and SRV forms carry
// neither amount nor currency.
TEST(AddinDrvRecords, RequestFormsGiveTheirLines) {
  EXPECT_EQ(CInputControl::CreatePUR(150.5, "17").ToString(),
            "MessageID=PUR\nECRnumber=01\nECRReceiptNumber=17\nTransactionAmount=15050\n"
            "Currency=643\n");
  EXPECT_EQ(CInputControl::CreateREF(10, "5", "").ToString(),
            "MessageID=REF\nECRnumber=01\nECRReceiptNumber=5\nTransactionAmount=1000\n"
            "Currency=643\n");
  EXPECT_EQ(CInputControl::CreateREF(10, "5", "123456789012").ToString(),
            "MessageID=REF\nECRnumber=01\nECRReceiptNumber=5\nTransactionAmount=1000\n"
            "Currency=643\nTrxID=123456789012\n");
  EXPECT_EQ(CInputControl::CreateVOI(2.5, "17").ToString(),
            "MessageID=VOI\nECRnumber=01\nECRReceiptNumber=17\nTransactionAmount=250\n"
            "Currency=643\nTrxID=17\n");
  EXPECT_EQ(CInputControl::CreateSTL("1").ToString(),
            "MessageID=STL\nECRnumber=01\nECRReceiptNumber=1\n");
  EXPECT_EQ(CInputControl::CreateJRN("0").ToString(),
            "MessageID=JRN\nECRnumber=01\nECRReceiptNumber=0\n");
  EXPECT_EQ(CInputControl::CreateSRV("3").ToString(),
            "MessageID=SRV\nECRnumber=01\nECRReceiptNumber=3\nSRVsubfunction=0E\n");
  EXPECT_TRUE(CInputControl::CreatePUR(150.5, "17").IsValid());
}

// The limit of 99 characters holds for the receipt number and for the RRN alike. An amount that
// cannot be written, or a null pointer among the fields, makes the request invalid as well.
TEST(AddinDrvRecords, OverlongValueOrAmountOutOfRangeMakesTheRequestInvalid) {
  const std::string max(99, '7'), over(100, '7');
  EXPECT_TRUE(CInputControl::CreatePUR(1, max).IsValid());
  EXPECT_TRUE(CInputControl::CreateREF(1, "1", max).IsValid());
  EXPECT_FALSE(CInputControl::CreatePUR(1, over).IsValid());
  EXPECT_FALSE(CInputControl::CreateREF(1, "1", over).IsValid());
  EXPECT_FALSE(CInputControl::CreateVOI(1, over).IsValid());
  EXPECT_FALSE(CInputControl::CreateJRN(over).IsValid());
  EXPECT_FALSE(CInputControl::CreatePUR(21474836.48, "1").IsValid());
  EXPECT_FALSE(CInputControl::CreateVOI(std::nan(""), "1").IsValid());
  EXPECT_FALSE(CInputControl("PUR", "01", nullptr, "", "", "", "").IsValid());
}

TEST(AddinDrvRecords, AnswerMapKeepsKeysAsWrittenAndTrimsValues) {
  // Four entries come out. A line is split at its first '=', so A gets "b=c"; a line without one
  // is both key and value; the later RRN replaces the earlier; the empty line and the one with
  // only blank and CR add nothing. The blank in "Approve " stays, so a lookup of "Approve" misses
  // it.
  auto m = get_map_msg("Approve =N\nRRN= 123 \r\nTAIL\nRRN=456\nA=b=c\n\n \r\n");
  EXPECT_EQ(m.size(), 4u);
  EXPECT_EQ(m["Approve "], "N");
  EXPECT_EQ(m["RRN"], "456");
  EXPECT_EQ(m["TAIL"], "TAIL");
  EXPECT_EQ(m["A"], "b=c");
  EXPECT_TRUE(get_map_msg("").empty());
}

// An absent field gives a default that means success: Approve Y, Success 1, ResponseCode 00.
// Callers therefore have to ask IsNull first, or an empty answer would look like an approval.
TEST(AddinDrvRecords, AnswerGettersAndDefaults) {
  COutputControl empty;
  EXPECT_TRUE(empty.IsNull());
  empty.SetParams("", "");
  EXPECT_TRUE(empty.IsNull()) << "an empty answer carries no data";
  EXPECT_EQ(empty.GetApprove(), "Y");
  EXPECT_EQ(empty.GetSucces(), "1");
  EXPECT_EQ(empty.GetErrorReason(), "0");
  EXPECT_EQ(empty.GetResponseCode(), "00");
  EXPECT_EQ(empty.GetDeviceId(), "");

  // The key with the blank is not found, so the default Y is returned, yet the answer counts as
  // having data.
  COutputControl blank;
  blank.SetParams("Approve =N\n", "");
  EXPECT_FALSE(blank.IsNull());
  EXPECT_EQ(blank.GetApprove(), "Y");

  COutputControl full;
  full.SetParams(
      "Approve=N\nAuthorizationID=A1B2C3\nErrorReason=7\nInvoiceNumber=000042\nPAN="
      "4111111111111111\n"
      "RRN=123456789012\nResponseCode=2000\nSuccess=0\nTerminalID=T0001\n",
      "");
  EXPECT_EQ(full.GetApprove(), "N");
  EXPECT_EQ(full.GetAuthorizationCode(), "A1B2C3");
  EXPECT_EQ(full.GetErrorReason(), "7");
  EXPECT_EQ(full.GetInvoiceNumber(), "000042");
  EXPECT_EQ(full.GetCardNumber(), "4111111111111111");
  EXPECT_EQ(full.GetRRN(), "123456789012");
  EXPECT_EQ(full.GetResponseCode(), "2000");
  EXPECT_EQ(full.GetSucces(), "0");
  EXPECT_EQ(full.GetDeviceId(), "T0001");
  EXPECT_EQ(full.GetSlip(), "");
}

TEST(AddinDrvRecords, TrimAndTokenize) {
  EXPECT_EQ(trim("\t x y \v\f\r\n"), "x y");
  EXPECT_EQ(ltrim("  x "), "x ");
  EXPECT_EQ(rtrim("  x "), "  x");
  EXPECT_EQ(trim(" \r\n"), "");
  EXPECT_EQ(trim("--x--", "-"), "x");
  std::vector<std::string> parts;
  // Empty pieces are kept, also after the last separator: three commas give four pieces.
  Tokenize("a,,b,", ",", parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "", "b", ""}));
  parts.clear();
  // The separator is one string of four characters, backslashes included, and not a set of single
  // characters.
  Tokenize("a\\r\\nb", "\\r\\n", parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b"}));
}

TEST(AddinDrvRecords, FormatStringCleansReceiptLines) {
  // Escaped separators win over CR LF.
  EXPECT_EQ(FormatString("x\r\ny\\r\\nz"), "x\r\ny\nz\n");
  // Empty lines go, a leading '!', '&' or '#' is cut off, and a line starting with '~' is dropped
  // whole, so d is missing from the result.
  EXPECT_EQ(FormatString("a\r\n\r\n!b\r\n&c\r\n~d\r\n#e"), "a\nb\nc\ne\n");
  // A lone LF is no separator: the text stays one line and only gains the final LF.
  EXPECT_EQ(FormatString("one line only\nsecond"), "one line only\nsecond\n");
  EXPECT_EQ(FormatString(""), "");
}

// Two-byte Cyrillic letters become one byte each. Characters outside the converted set, and a lead
// byte cut off at the end, vanish without a replacement sign.
TEST(AddinDrvRecords, Utf8To1251) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Some literals are split because a letter such as b or c right after a \x escape would be read
  // as one more hex digit.
  const Case cases[] = {
      {"ASCII 123", "ASCII 123"},
      {"\xD0\x98\xD0\xA2\xD0\x9E\xD0\x93", "\xC8\xD2\xCE\xC3"},  // ИТОГ
      {"\xD0\x90\xD0\xBF\xD1\x80\xD1\x8F", "\xC0\xEF\xF0\xFF"},  // Апря
      {"\xD0\x81\xD1\x91", "\xA8\xB8"},                          // Ёё
      {"a\xE2\x82\xAC"
       "b",
       "ab"},  // a 3-byte character
      {"a\xF0\x9F\x98\x80"
       "b",
       "ab"},  // a 4-byte character
      {"a\xD0\x80"
       "b\xD1\x92"
       "c",
       "abc"},         // other two-byte letters
      {"a\xD0", "a"},  // lone lead byte at the end
  };
  for (const Case& c : cases) EXPECT_EQ(hex(UTF8to1251(c.in)), hex(c.out)) << c.in;
}

// Cleans the lines and converts the text to CP1251. GetSlip gives the same form for a receipt
// stored by SetParams.
TEST(AddinDrvRecords, SlipFormatGivesCp1251Lines) {
  EXPECT_EQ(
      hex(COutputControl::SlipFormat("line1\\r\\n~skip\\r\\n#\xD0\x98\xD0\xA2\xD0\x9E\xD0\x93")),
      hex("line1\n\xC8\xD2\xCE\xC3\n"));
  EXPECT_EQ(COutputControl::SlipFormat(""), "");
  COutputControl out;
  out.SetParams("Approve=Y\n", "A\r\n~B\r\n\xD0\x81");
  EXPECT_EQ(hex(out.GetSlip()), hex("A\n\xA8\n"));
}

// A result ends with a slash, so a file name can be appended directly, but an empty path stays
// empty and does not become the current directory.
TEST(AddinDrvRecords, MakeAbsoluteDirNormalises) {
  EXPECT_EQ(MakeAbsoluteDir("/a/./b/../c"), "/a/c/");
  EXPECT_EQ(MakeAbsoluteDir("/a//b/"), "/a/b/");
  EXPECT_EQ(MakeAbsoluteDir(""), "");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The current directory goes through the function too, which gives it the trailing slash needed
  // before "x/y/".
  EXPECT_EQ(MakeAbsoluteDir("x/y"), MakeAbsoluteDir(std::string(cwd)) + "x/y/");
}

TEST(AddinDrvRecords, IsFileExist) {
  drvtest::TempTree t;
  EXPECT_FALSE(IsFileExist(t.root() + "/none"));
  drvtest::writeFile(t.root() + "/f", "x");
  EXPECT_TRUE(IsFileExist(t.root() + "/f"));
}
