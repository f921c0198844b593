// Card data in the log: the library's one masking helper and the log copies of
// documents and traffic.
#include "tamsoecr.h"
#include "tcrypto.h"
#include "tlog.h"
#include "tmask.h"
#include "txml.h"

#include "tamso_keys.h"

#include "framework/base/tests/CardMaskForms.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each star stands for one character, so a masked text keeps its length. Of a 16-digit number the
// first six and last four digits stay; what follows the separators '=', 'D' or '^' is starred up
// to the closing '?'. The second row begins with a number that is masked already: its tail must
// still be hidden.
TEST(TamsoMask, CardNumbersTrackDataAndVerificationCodes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"4111111111111111", "411111******1111"},
      {"411111******1111=25121010000000000000", "411111******1111=********************"},
      {"4111111111111111=25121010000000000000", "411111******1111=********************"},
      {";4111111111111111=2512101?", ";411111******1111=*******?"},
      {"4111111111111111D25121010000", "411111******1111D***********"},
      {"%B4111111111111111^DOE/JOHN^2512101000?", "%B411111******1111^********^**********?"},
      {"CVV=123\nCVV2: 4567\n\"cvc\":\"321\"", "CVV=***\nCVV2: ****\n\"cvc\":\"***\""},
      {"Amount=100\nRRN=401234567890", "Amount=100\nRRN=401234567890"},  // 12 digits stay
      {"cvvx 12", "cvvx 12"},
      // Numbers in groups, a PIN block by its name; merchant ids and stamps
      // that fail the Luhn check stay.
      {"4000 0012 3456 7899 4111-1111-1111-1111", "4000 00** **** 7899 4111-11**-****-1111"},
      {"PinBlock=5A3C9E71B2D4F086 <PinBlock>5A3C9E71B2D4F086</PinBlock>",
       "PinBlock=**************** <PinBlock>****************</PinBlock>"},
      {"MID=123456789012345 stamp 12345678901234567", "MID=123456789012345 stamp 12345678901234567"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_card_numbers(c.in), c.out) << c.in;
}

// The library masks its log by the rules of the whole suite: every form
// the suite's mask reads, under every name and separator.
TEST(TamsoMask, EveryFormTheSuiteMasks) {
  // Inputs and expected texts both come from the suite's shared table, so a row added there is
  // checked here without an edit.
  for (const cardmaskforms::FormRow& r : cardmaskforms::cardMaskForms())
    EXPECT_EQ(mask_card_numbers(r.in), r.out) << r.form << ": " << r.in;
}

TEST(TamsoMask, TrafficPiecesKeepTheirLengthAndHideBase64) {
  const std::string b64 = crypto_b64_encode("PAN=4111111111111111", 20);
  // The cut after 10 base64 characters is no multiple of 4, so neither piece can be decoded by
  // itself.
  const std::string piece = "<FLD code=\"3004\" fmt=\"b64\">" + b64.substr(0, 10);
  const std::string m = mask_traffic(piece);
  EXPECT_EQ(m.size(), piece.size());
  EXPECT_EQ(m.find(b64.substr(0, 10)), std::string::npos) << m;
  // The rest of that text in the next piece.
  const std::string next = b64.substr(10) + "</FLD>\r\n <FLD code=\"3005\" fmt=\"int\">0</FLD>";
  const std::string n = mask_traffic(next);
  // This piece begins inside the base64 text with no opening tag before it, so the mask has to
  // know such text by its look. The short value of field 3005 must stay readable.
  EXPECT_EQ(n.find(b64.substr(10, 8)), std::string::npos) << n;
  EXPECT_NE(n.find(">0</FLD>"), std::string::npos) << n;
}

class TamsoMaskLog : public ::testing::Test {
 protected:
  // The fixed day, 7 March, gives the log file the name m_0307.log that log() reads.
  static void clock(TlogTime* t) { *t = TlogTime{2024, 3, 7, 10, 20, 30, 400}; }
  void SetUp() override {
    tlog_set_clock(clock);
    open_log((dir.path() + "/m_").c_str(), 2);
  }
  void TearDown() override {
    close_log();
    tlog_set_clock(nullptr);
  }
  std::string log() const { return tamsotest::readFile(dir.file("m_0307.log")); }
  tamsotest::TempDir dir;
};

TEST_F(TamsoMaskLog, DocumentsShowBase64FieldsByLengthAndDecodedMasked) {
  const std::string secret = "PAN=4111111111111111\nTrack2=4111111111111111=25121010000000000000\n";
  const std::string b64 = crypto_b64_encode(secret.data(), static_cast<int>(secret.size()));
  std::string escaped;
  // Line feeds of the base64 text go into the XML as character references. The log counts the
  // parsed text, so the length expected below is b64.size() and not escaped.size().
  for (char c : b64) escaped += c == '\n' ? std::string("&#x0A;") : std::string(1, c);
  log_document(1, "<REQ>\r\n <BODY>\r\n  <FLD code=\"3004\" fmt=\"b64\">" + escaped +
                      "</FLD>\r\n </BODY>\r\n</REQ>\r\n");
  const std::string l = log();
  EXPECT_NE(l.find("[b64, " + std::to_string(b64.size()) + " characters]"), std::string::npos) << l;
  EXPECT_NE(l.find("FLD 3004 b64 decoded [" + std::to_string(secret.size()) + "]"),
            std::string::npos)
      << l;
  // Under the name Track2 the whole value goes, separator included: 16 + 1 + 20 = 37 stars.
  EXPECT_NE(l.find("Track2=" + std::string(37, '*')), std::string::npos) << l;
  EXPECT_EQ(l.find("4111111111111111"), std::string::npos) << l;
  // The encoded form must be hidden too, since anyone can decode it.
  EXPECT_EQ(l.find(b64.substr(0, 16)), std::string::npos) << l;
}

}  // namespace
