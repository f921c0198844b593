// Purchases through the driver over the real client library and the terminal
// simulator: answers that end with the terminal's zero terminator are read,
// codes the terminal gives as text are declines, and the library stays open
// through all of them.
#include "addin/driver/TAMSOEcrControl.h"
#include "addin_drv_fixture.h"

#include <gtest/gtest.h>

#ifdef PV_HAVE_TAMSOSIM
#include "tamso_keys.h"
#include "tamso_terminal_sim.h"
#endif

namespace {

// Uses the base as it is: each test gets a fresh tree, and the process-wide library binding is
// dropped after it.
class AddinDrvFlows : public drvtest::DrvTest {};

}  // namespace

TEST_F(AddinDrvFlows, TerminatorsAndCodesAsTextKeepTheLibraryOpen) {
#ifndef PV_HAVE_TAMSOSIM
  GTEST_SKIP() << "the terminal simulator (pvtamsosim) is not part of this build";
#else
  using tamsosim::Field;
  // One purchase and what the driver must make of it. The code and the tail shape the terminal's
  // answer, approved is the expected return value and text the expected message.
  struct Row {
    const char* name;
    std::string code;  // field 39
    std::string tail;  // bytes after the answer document
    bool approved;
    const char* text;
  };
  // Built by count, because a std::string made from the literal "\0" stops at the terminator and
  // would be empty.
  const std::string zero(1, '\0');
  // The order matters: all rows run on one opened library, and the last approval shows that the
  // declines before it left the library usable. Only "0" and "00" count as approval here; "+0" has
  // the value zero but is still a decline.
  const std::vector<Row> rows = {
      {"approved with its terminator", "0", zero, true, "Транзакция завершена"},
      {"approved, zero bytes after it", "00", std::string(2, '\0'), true, "Транзакция завершена"},
      {"Z3", "Z3", "", false, "Успешное завершение операции во внешней системе"},
      {"05A with its terminator", "05A", zero, false, "Неизвестная ошибка"},
      {"+0", "+0", "", false, "Успешное завершение операции во внешней системе"},
      {"declined", "05", zero, false, "Неизвестная ошибка"},
      {"approved after them", "0", "", true, "Транзакция завершена"},
  };
  tamsosim::TerminalSim sim;
  // These standing fields answer the exchange made by Open, before the first row's own answer is
  // pushed.
  sim.dialogue().setXchgFields({{39, "str", "0"}, {27, "str", "T0000001"}});
  tamsotest::writeClientFiles(tree_.lib());
  tree_.installLibrary("tamsoecr.so");

  CTAMSOEcrControl ctl;
  ASSERT_TRUE(ctl.Setup().SetParameter("LogFileName", tree_.log()));
  for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"PathToTAMSOEcr", tree_.lib()}, {"Url", sim.url()}, {"TimeoutConn", "2"}, {"TimeoutResp", "2"}})
    ASSERT_TRUE(ctl.SetParameter(k, v)) << k;
  std::string id;
  ASSERT_TRUE(ctl.Open(id));

  // Raised before each use, so the seven rows run with receipt numbers 21 to 27.
  int receiptNo = 20;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tamsosim::Action a = tamsosim::fieldsAct(
        {{39, "str", r.code}, {0, "int", "1000"}, {13, "str", "A1"}, {14, "str", "406712345678"}});
    const std::string tail = r.tail;
    // The tail is captured by value, so the action kept by the simulator owns its bytes. They are
    // appended to the finished answer, behind the end of the document.
    a.edit = [tail](const std::string& s) { return s + tail; };
    // Pushed just before the purchase, one answer for each row, so the purchase's exchange is the
    // one that receives it.
    sim.dialogue().push("XCHG", a);
    std::string card, receipt = std::to_string(++receiptNo), rrn, auth, slip;
    EXPECT_EQ(ctl.PayByPaymentCard(id, 0, "", 10.0, card, receipt, rrn, auth, slip), r.approved);
    std::string text;
    // A decline is not a driver error: the code stays 0 for every row, and only the return value
    // and the text tell the outcomes apart.
    EXPECT_EQ(ctl.GetLastError(text), 0);
    EXPECT_EQ(text, r.text);
    EXPECT_TRUE(CLibControl::Instance().IsLoaded());
    EXPECT_TRUE(CLibControl::Instance().IsInitialised());
    if (r.approved) {
      EXPECT_EQ(rrn, "406712345678");
    }
  }
  // Every purchase reached the terminal once.
  int purchases = 0;
  // Field 25 equal to "1" picks out the purchases, so the exchange of Open is not counted. A
  // repeated or lost purchase would make the total differ from seven.
  for (const auto& rq : sim.dialogue().requests())
    if (rq.type == "XCHG" && rq.text(25) == "1") ++purchases;
  EXPECT_EQ(purchases, static_cast<int>(rows.size()));
#endif
}
