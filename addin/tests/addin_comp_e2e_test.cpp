// End to end: the stand-in platform loads the add-in, which loads the real
// client library, which talks to the terminal simulator.
#include "addin_comp_fixture.h"

#ifdef PV_HAVE_TAMSOSIM
#include "testing/support/LogScanner.h"
#include "tamso_keys.h"
#include "tamso_terminal_sim.h"
#endif

using addinhost::Args;
using addinhost::text;

namespace {

#ifdef PV_HAVE_TAMSOSIM
// Standard Base64: three bytes become four characters, and a shorter rest is padded with "=". The
// single byte "M" (0x4D) gives the indexes 19 and 16, so "TQ==".
std::string b64(const std::string& s) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    // The casts matter for the Cyrillic receipt: where char is signed, a byte such as 0xD0 would
    // be negative and push the table index out of range.
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (i + 1 == s.size()) {
    unsigned v = (unsigned char)s[i] << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == s.size()) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}
#endif

}  // namespace

TEST(AddinCompE2e, OpenThenPurchaseThroughTheRealLibrary) {
#ifndef PV_HAVE_TAMSOSIM
  GTEST_SKIP() << "the terminal simulator (pvtamsosim) is not part of this build";
#else
  comptest::TempDirs dirs;
  tamsosim::TerminalSim sim;
  // "ОПЛАТА" in UTF-8, as the terminal sends its receipt.
  const std::string receiptText = "\xD0\x9E\xD0\x9F\xD0\x9B\xD0\x90\xD0\xA2\xD0\x90 99.00\n";
  // The checks below look for these values again: field 27 in the parameter of the open call, and
  // fields 10, 26, 14, 13 and 90 in payment parameters 4 to 8, in that order.
  sim.dialogue().setXchgFields({
      {39, "str", "0"},
      {0, "int", "9900"},
      {4, "int", "643"},
      {10, "str", "4111111111111111"},
      {13, "str", "Z9Y8X7"},
      {14, "str", "406700000099"},
      {26, "str", "000021"},
      {27, "str", "T0000005"},
      {90, "b64", b64(receiptText)},
  });
  tamsotest::writeClientFiles(dirs.lib());
  dirs.install("tamsoecr.so");

  // Declared after the directories and the simulator, so it is destroyed first, while both still
  // exist.
  addinhost::AddIn addin(comptest::addinPath());
  ASSERT_TRUE(addin.loaded()) << addin.error();
  ASSERT_NE(addin.start(u"C.UTF-8"), nullptr);
  // The library's directory and the simulator's address have to be set before the open call, which
  // relies on them.
  for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"LogFileName", dirs.log()},
           {"PathToTAMSOEcr", dirs.lib()},
           {"Url", sim.url()},
           {"TimeoutConn", "2"},
           {"TimeoutResp", "2"}}) {
    Args a;
    a.wstr(k).wstr(v);
    ASSERT_TRUE(addin.call("SetParameter", a).value.bVal) << k;
  }

  Args open;
  open.wstr("");
  // This method is called by its Russian name and the payment by its English one, so both kinds of
  // lookup are used. The empty text passed in comes back as the terminal's number, which the
  // payment then takes as its first parameter.
  auto o = addin.call("Подключить", open);
  ASSERT_TRUE(o.returned);
  ASSERT_TRUE(o.value.bVal);
  EXPECT_EQ(text(open[0]), "T0000005");

  Args pay;
  // Nine parameters in all. "21" at position 5 is both input and output: the request carries it as
  // given, and the terminal's "000021" replaces it.
  pay.wstr(text(open[0])).i4(0).wstr("").r8(99.0).wstr("").wstr("21").texts(3);
  auto r = addin.call("PayByPaymentCard", pay);
  ASSERT_TRUE(r.returned);
  ASSERT_EQ(r.value.vt, VTYPE_BOOL);
  EXPECT_TRUE(r.value.bVal);
  EXPECT_EQ(text(pay[4]), "4111111111111111");
  EXPECT_EQ(text(pay[5]), "000021");
  EXPECT_EQ(text(pay[6]), "406700000099");
  EXPECT_EQ(text(pay[7]), "Z9Y8X7");
  // The receipt arrives in cp1251 ("ОПЛАТА" = CE CF CB C0 D2 C0).
  EXPECT_NE(text(pay[8]).find("\xCE\xCF\xCB\xC0\xD2\xC0 99.00"), std::string::npos)
      << comptest::hex(text(pay[8]));
  // Every text handed over lies in the host's memory.
  EXPECT_TRUE(addin.textsInHostMemory(pay, r));
  // The output texts must be new blocks, not the buffers the caller passed in.
  for (int i = 4; i <= 8; ++i) EXPECT_FALSE(pay.ownsText(pay[i])) << i;

  const auto rq = sim.dialogue().requests();
  // Calling back() on an empty list is undefined, so the test stops here if no request arrived.
  ASSERT_FALSE(rq.empty());
  EXPECT_EQ(rq.back().type, "XCHG");
  // The amount 99.0 travels in hundredths, as 9900.
  EXPECT_EQ(rq.back().text(0), "9900");
  EXPECT_EQ(rq.back().text(26), "21");
  pvtest::scanRunFiles({dirs.lib(), dirs.log()});
#endif
}
