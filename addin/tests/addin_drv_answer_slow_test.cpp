// The terminal's answer field by field through the add-in: every cell of the
// answer table for Pay, Return, Cancel and Settlement over the real client
// library and the terminal simulator, over HTTP and the serial link. Only the
// plain approval of the request completes the operation. (The cells whose
// answer is not the request's wait for the library's resend pause; the
// documents of about a mebibyte are played for Pay.)
#include "addin/driver/TAMSOEcrControl.h"
#include "addin_drv_fixture.h"

#include <gtest/gtest.h>

#ifdef PV_HAVE_TAMSOSIM
#include "tamso_answer_cells.h"
#include "tamso_keys.h"
#include "tamso_terminal_sim.h"
#include "terminal_link_sim.h"
#include "testing/support/LogScanner.h"
#endif

namespace {

#ifdef PV_HAVE_TAMSOSIM
class AddinDrvAnswer : public drvtest::DrvTest,
                       public ::testing::WithParamInterface<std::tuple<int, tamsocells::Transport>> {};
#else
class AddinDrvAnswer : public drvtest::DrvTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};
#endif

#ifdef PV_HAVE_TAMSOSIM
using namespace tamsocells;

// Runs the operation as the platform calls it.
bool run(CTAMSOEcrControl& ctl, Op op, const std::string& id) {
  std::string card, receipt = "25", rrn = "406712345678", auth, slip;
  switch (op) {
    case Purchase: return ctl.PayByPaymentCard(id, 0, "", 100.0, card, receipt, rrn, auth, slip);
    case Refund: return ctl.ReturnPaymentByPaymentCard(id, 0, "", 100.0, card, receipt, rrn, auth, slip);
    case Cancel:
      return ctl.CancelPaymentByPaymentCard(id, 0, "", 100.0, 100.0, card, receipt, rrn, auth, slip);
    case Settlement: return ctl.Settlement(id, slip);
  }
  return false;
}
#endif

}  // namespace

TEST_P(AddinDrvAnswer, OnlyThePlainApprovalCompletesTheOperation) {
#ifndef PV_HAVE_TAMSOSIM
  GTEST_SKIP() << "the terminal simulator (pvtamsosim) is not part of this build";
#else
  const OpInfo& op = ops()[static_cast<size_t>(std::get<0>(GetParam()))];
  const bool com = std::get<1>(GetParam()) == Com;
  tamsosim::TerminalSim sim;
  tamsolink::TerminalLinkSim link;
  if (com) {
    ASSERT_TRUE(link.ok());
    link.setHandler(tamsosim::linkHandler(sim.dialogue()));
    link.start();
  }
  // Anything not queued (the journal request of Open) gets the plain approval.
  sim.dialogue().setXchgAnswer([](const tamsosim::Request& rq, int) {
    return plainAnswer(std::stoi(rq.text(25)), true);
  });
  tamsotest::writeClientFiles(tree_.lib());
  tree_.installLibrary("tamsoecr.so");
  CTAMSOEcrControl ctl;
  ASSERT_TRUE(ctl.Setup().SetParameter("LogFileName", tree_.log()));
  for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"PathToTAMSOEcr", tree_.lib()}, {"Type", com ? "COM" : "TCP"},
           {"Url", com ? link.slavePath() : sim.url()}, {"TimeoutConn", "2"},
           {"TimeoutResp", com ? "3" : "2"}, {"LogLevel", "1"}})
    ASSERT_TRUE(ctl.SetParameter(k, v)) << k;

  for (const Cell& c : cells()) {
    if (c.big && op.op != Purchase) continue;
    const std::string name = cellName(c, op);
    SCOPED_TRACE(name);
    // A failed library call closes the library; Open starts it again.
    std::string id;
    ASSERT_TRUE(ctl.Open(id));
    const Outcome want = outcomeOf(c, op.op == Settlement, true);
    sim.dialogue().push("XCHG", cellAction(c, op.code));
    if (want == NextAnswer) sim.dialogue().push("XCHG", tamsosim::fieldsAct(plainAnswer(op.code, false)));
    const bool done = run(ctl, op.op, id);
    std::string text;
    const int code = ctl.GetLastError(text);
    if (want == Approves) {
      EXPECT_TRUE(done) << text;
      EXPECT_EQ(text, "Транзакция завершена");
    } else {
      EXPECT_FALSE(done) << text;
      EXPECT_NE(text, "Транзакция завершена");
    }
    if (want == NotCompleted) {
      // Not completed, and no library failure: the library stays open, and
      // the next approval needs no Open.
      EXPECT_EQ(code, 0);
      EXPECT_EQ(text, "Транзакция не завершена");
      EXPECT_TRUE(CLibControl::Instance().IsInitialised());
      sim.dialogue().push("XCHG", tamsosim::fieldsAct(plainAnswer(op.code, true)));
      EXPECT_TRUE(run(ctl, op.op, id));
    }
    if (!sim.dialogue().waitTaken("XCHG", 0)) {
      ADD_FAILURE() << "the answer after the one not taken was not read";
      run(ctl, op.op, id);
    }
  }
  pvtest::scanRunFiles({tree_.lib(), tree_.log()});
#endif
}

#ifdef PV_HAVE_TAMSOSIM
INSTANTIATE_TEST_SUITE_P(Operations, AddinDrvAnswer,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3), ::testing::Values(Http, Com)),
                         [](const auto& i) {
                           return std::string(ops()[static_cast<size_t>(std::get<0>(i.param))].name) +
                                  "_" + transportName(std::get<1>(i.param));
                         });
#else
INSTANTIATE_TEST_SUITE_P(Operations, AddinDrvAnswer,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3), ::testing::Values(0, 1)));
#endif
