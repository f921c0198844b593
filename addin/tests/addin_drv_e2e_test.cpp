// End to end: the driver over the real client library and the terminal simulator.
#include "addin/driver/TAMSOEcrControl.h"
#include "addin_drv_fixture.h"

#include <gtest/gtest.h>

#ifdef PV_HAVE_TAMSOSIM
#include "testing/support/LogScanner.h"
#include "tamso_keys.h"
#include "tamso_terminal_sim.h"
#endif

namespace {

#ifdef PV_HAVE_TAMSOSIM
// Turns every three bytes into four characters of the base64 alphabet, most significant bits
// first, and pads the end with "=". The first three bytes of the receipt, D0 9E D0, split into the
// six-bit values 52, 9, 59 and 16 and come out as "0J7Q".
std::string b64(const std::string& s) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // The bound is written as i + 2 < size because size - 2 would wrap around for strings shorter
  // than two bytes. An empty string skips all three branches and gives an empty result.
  for (; i + 2 < s.size(); i += 3) {
    // The casts matter for bytes above 7F: as signed char they would extend their sign into the
    // upper bits, and the unmasked v >> 18 would index far outside the table.
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  // The loop leaves zero, one or two bytes. One byte becomes two characters and "==", two bytes
  // become three characters and "=". The 20 bytes of the test's receipt make six full groups and a
  // rest of two, 28 characters in all.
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

// Adds nothing to the base but a suite name of its own. A driver object local to a test body is
// destroyed before TearDown unloads the library and the tree is removed.
class AddinDrvE2e : public drvtest::DrvTest {};

}  // namespace

TEST_F(AddinDrvE2e, PurchaseThroughTheRealLibraryAndTheTerminalSimulator) {
#ifndef PV_HAVE_TAMSOSIM
  GTEST_SKIP() << "the terminal simulator (pvtamsosim) is not part of this build";
#else
  using tamsosim::Field;
  tamsosim::TerminalSim sim;
  // "ОПЛАТА" in UTF-8, as the terminal sends its receipt.
  const std::string receiptText = "\xD0\x9E\xD0\x9F\xD0\x9B\xD0\x90\xD0\xA2\xD0\x90 150.50\n";
  // These fields are set before Open because Open already takes the terminal's id from them. The
  // amount is in hundredths, so 15050 answers the purchase of 150.5 made below.
  sim.dialogue().setXchgFields({
      {39, "str", "0"},
      {0, "int", "15050"},
      {4, "int", "643"},
      {10, "str", "4111111111111111"},
      {13, "str", "A1B2C3"},
      {14, "str", "406712345678"},
      {26, "str", "000017"},
      {27, "str", "T0000001"},
      {90, "b64", b64(receiptText)},
  });
  // The client's files and the library have to be in the directory before Open, which starts the
  // library from there.
  tamsotest::writeClientFiles(tree_.lib());
  tree_.installLibrary("tamsoecr.so");

  CTAMSOEcrControl ctl;
  ASSERT_TRUE(ctl.Setup().SetParameter("LogFileName", tree_.log()));
  for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"PathToTAMSOEcr", tree_.lib()},
           {"Url", sim.url()},
           {"TimeoutConn", "2"},
           {"TimeoutResp", "2"},
           {"LogLevel", "2"}})
    ASSERT_TRUE(ctl.SetParameter(k, v)) << k;

  std::string id;
  ASSERT_TRUE(ctl.Open(id));
  EXPECT_EQ(id, "T0000001");

  // The receipt number goes both ways: the driver sends "17" and the same variable comes back
  // holding the terminal's own form, "000017".
  std::string card, receipt = "17", rrn, auth, slip;
  ASSERT_TRUE(ctl.PayByPaymentCard(id, 0, "", 150.5, card, receipt, rrn, auth, slip));
  std::string text;
  EXPECT_EQ(ctl.GetLastError(text), 0);
  EXPECT_EQ(text, "Транзакция завершена");
  EXPECT_EQ(card, "4111111111111111");
  EXPECT_EQ(rrn, "406712345678");
  EXPECT_EQ(auth, "A1B2C3");
  EXPECT_EQ(receipt, "000017");
  // The receipt arrives re-coded to cp1251 ("ОПЛАТА" = CE CF CB C0 D2 C0).
  EXPECT_NE(slip.find("\xCE\xCF\xCB\xC0\xD2\xC0"), std::string::npos) << drvtest::hex(slip);
  // Digits and the dot have the same bytes in UTF-8 and cp1251, so this part can be searched for
  // without re-coding.
  EXPECT_NE(slip.find("150.50"), std::string::npos);

  // The terminal saw a journal request, then the purchase of 15050 for receipt 17.
  auto rq = sim.dialogue().requests();
  // Fatal on purpose: back() and the size - 2 index below need these entries to exist.
  ASSERT_GE(rq.size(), 4u);
  const auto& pur = rq.back();
  EXPECT_EQ(pur.type, "XCHG");
  EXPECT_EQ(pur.text(25), "1");
  EXPECT_EQ(pur.text(0), "15050");
  EXPECT_EQ(pur.text(26), "17");
  EXPECT_EQ(rq[rq.size() - 2].text(25), "101");

  // The library's lines and the add-in's share the add-in's day file.
  const std::string log = drvtest::readFile(tree_.logFile());
  EXPECT_NE(log.find("[L00] lib ovmalib Version: 0.35\r\n"), std::string::npos);
  EXPECT_NE(log.find("[L01] KOLVA_Proc()\r\n"), std::string::npos) << log;
  pvtest::scanRunFiles({tree_.lib(), tree_.log()});
  EXPECT_NE(log.find("[L01] CLibControl::DoOperation I\r\n"), std::string::npos);
  // The full card number was handed to the caller above, yet it must not appear in the day file,
  // even at the log level set here.
  EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
#endif
}
