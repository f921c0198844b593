// The terminal's answer read field by field through the KOLVA functions: every
// cell of the answer table for a purchase, a refund, a cancel and a
// settlement. Only a plain approval of this request reads as one; the answer
// lines carry no line that a value made. (The cells whose answer is not the
// request's wait for the library's resend pause.)
#include "tamso_e2e_fixture.h"

#include "tamso_answer_cells.h"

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

class AnswerTable : public DialogueTest, public ::testing::WithParamInterface<int> {};

TEST_P(AnswerTable, OnlyThePlainApprovalOfThisRequestApproves) {
  const OpInfo& op = ops()[static_cast<size_t>(GetParam())];
  ASSERT_EQ(init(), 0);
  for (const Cell& c : cells()) {
    const std::string name = cellName(c, op);
    SCOPED_TRACE(name);
    const Outcome want = op.op == Settlement ? c.settlement : c.sale;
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
    }
    // What a cell queued has been taken (or is taken now), so the next cell
    // starts clean.
    if (!term().waitTaken("XCHG", 0)) {
      ADD_FAILURE() << "the answer after the one not taken was not read";
      proc(op.request);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, AnswerTable, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(ops()[static_cast<size_t>(i.param)].name);
                         });

}  // namespace
