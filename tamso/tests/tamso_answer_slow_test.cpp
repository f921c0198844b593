// The terminal's answer read field by field through the KOLVA functions: every
// cell of the answer table for a purchase, a refund, a cancel and a
// settlement, over HTTP and the serial link. Only a plain approval of this
// request reads as one; the answer lines carry no line that a value made.
// (The cells whose answer is not the request's wait for the library's resend
// pause; the documents of about a mebibyte are played for the purchase.)
#include "tamso_e2e_fixture.h"

#include "tamso_answer_cells.h"
#include "terminal_link_sim.h"

#include <set>
#include <sstream>

namespace {

using namespace tamsoe2e;
using namespace tamsocells;

bool hasLine(const std::string& params, const std::string& line) {
  return has("\n" + params, "\n" + line + "\n");
}

// Every answer line is one of the library's keys with its value.
void expectOwnLines(const std::string& params) {
  static const std::set<std::string> keys = {
      "Approve",   "AuthorizationID", "CardHash",       "Currency",     "Date",
      "ECRReceiptNumber", "ECRnumber", "ErrorReason",   "InvoiceNumber", "MerchantNo",
      "MessageID", "PAN",             "POSEntryMode",   "ProcessingCode", "RRN",
      "ResponseCode", "SRVsubfunction", "Success",      "TerminalID",   "Time",
      "TransactionAmount"};
  std::istringstream in(params);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    EXPECT_TRUE(keys.count(line.substr(0, eq))) << "a line of its own: " << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  }
}

class AnswerTable : public DialogueTest,
                    public ::testing::WithParamInterface<std::tuple<int, Transport>> {
 protected:
  void SetUp() override {
    DialogueTest::SetUp();
    if (std::get<1>(GetParam()) != Com) return;
    ASSERT_TRUE(link.ok());
    link.setHandler(tamsosim::linkHandler(term()));
    link.start();
  }
  void TearDown() override {
    DialogueTest::TearDown();
    link.stop();
  }
  int start() {
    if (std::get<1>(GetParam()) == Com)
      return init({{"Type", "COM"}, {"Url", link.slavePath()}, {"TimeoutResp", "3"}});
    return init();
  }
  tamsolink::TerminalLinkSim link;
};

TEST_P(AnswerTable, OnlyThePlainApprovalOfThisRequestApproves) {
  const OpInfo& op = ops()[static_cast<size_t>(std::get<0>(GetParam()))];
  ASSERT_EQ(start(), 0);
  for (const Cell& c : cells()) {
    if (c.big && op.op != Purchase) continue;
    const std::string name = cellName(c, op);
    SCOPED_TRACE(name);
    const Outcome want = outcomeOf(c, op.op == Settlement, false);
    term().push("XCHG", cellAction(c, op.code));
    if (want == NextAnswer) term().push("XCHG", tamsosim::fieldsAct(plainAnswer(op.code, false)));
    const Answer a = proc(op.request);
    expectOwnLines(a.params);
    if (a.rc != 0) {
      EXPECT_EQ(a.rc, -1);
      EXPECT_EQ(a.params, "");
      EXPECT_EQ(a.paramsLen, 1);
    }
    switch (want) {
      case Approves:
        EXPECT_EQ(a.rc, 0);
        EXPECT_TRUE(hasLine(a.params, "Approve=Y")) << a.params;
        EXPECT_TRUE(hasLine(a.params, "ResponseCode=00")) << a.params;
        // A free text over its bound is cut, and the cut said.
        if (c.big) {
          EXPECT_TRUE(hasLine(a.params, "ErrorReason=" + std::string(1024, 'e')));
          EXPECT_TRUE(has(log(), "ErrorReason cut to 1024 of 900000 bytes"));
        }
        break;
      case NoApproval:
        // Plainly none: no answer, or one that says "N" (lines without a
        // mark would read as an approval where the mark's default is "Y").
        EXPECT_TRUE(a.rc != 0 || hasLine(a.params, "Approve=N")) << a.params;
        EXPECT_FALSE(hasLine(a.params, "Approve=Y")) << a.params;
        EXPECT_FALSE(hasLine(a.params, "ResponseCode=00")) << a.params;
        break;
      case NextAnswer:
        EXPECT_EQ(a.rc, 0);
        EXPECT_TRUE(hasLine(a.params, "Approve=N")) << a.params;
        EXPECT_TRUE(hasLine(a.params, "ResponseCode=05")) << a.params;
        break;
      case NotCompleted:
        // The lines carry what the terminal gave.
        EXPECT_EQ(a.rc, 0);
        EXPECT_TRUE(hasLine(a.params, "Approve=Y")) << a.params;
        EXPECT_TRUE(hasLine(a.params, "ResponseCode=00")) << a.params;
        EXPECT_TRUE(hasLine(a.params, std::string("Success=") + c.form)) << a.params;
        break;
      case AsKolva:
        ADD_FAILURE() << "no outcome";
        break;
    }
    // What a cell queued has been taken (or is taken now), so the next cell
    // starts clean.
    if (!term().waitTaken("XCHG", 0)) {
      ADD_FAILURE() << "the answer after the one not taken was not read";
      proc(op.request);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, AnswerTable,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3), ::testing::Values(Http, Com)),
                         [](const ::testing::TestParamInfo<std::tuple<int, Transport>>& i) {
                           return std::string(ops()[static_cast<size_t>(std::get<0>(i.param))].name) +
                                  "_" + transportName(std::get<1>(i.param));
                         });

}  // namespace
