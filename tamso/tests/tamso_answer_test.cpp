// The answer check beside the table: what an unreadable answer does to the
// dialogue, answers of another type in the session and relay dialogues,
// operations that approve nothing, and the answer lines a value cannot split.
#include "tamso_e2e_fixture.h"

#include "tamso_answer_cells.h"
#include "tanswer.h"

namespace {

using namespace tamsoe2e;
using tamsosim::Field;
using tamsosim::fieldsAct;

tamsosim::Action typed(const std::vector<Field>& body, const std::string& from, const std::string& to) {
  tamsosim::Action a = fieldsAct(body);
  a.edit = [from, to](const std::string& s) {
    return tamsocells::replaced(s, "<TYPE>" + from + "</TYPE>", "<TYPE>" + to + "</TYPE>");
  };
  return a;
}

TEST_F(DialogueTest, AnAnswerThatCannotBeReadEndsTheOperationWithoutAResend) {
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(proc(kPurchase).rc, 0);
  term().push("XCHG", fieldsAct({{25, "int", "1"}, {39, "str", "0"}, {39, "str", "05"}}));
  const size_t before = term().count();
  Answer a = proc(kPurchase);
  EXPECT_EQ(a.rc, -1);
  EXPECT_EQ(a.params, "");
  EXPECT_EQ(term().count(), before + 1);
  EXPECT_TRUE(has(log(), "answer cannot be read: field 39 given twice"));
  // The session stays: the next purchase sends its XCHG alone.
  EXPECT_TRUE(tamso_has_session());
  EXPECT_EQ(proc(kPurchase).rc, 0);
  EXPECT_EQ(term().count(), before + 2);
}

TEST_F(DialogueTest, AnAuthAnswerToAnXchgKeepsTheSessionToken) {
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(proc(kPurchase).rc, 0);
  const std::string token = s_encryptedXchgRandomHex;
  term().push("XCHG", typed({{1001, "bin", "BEEF"}, {39, "str", "0"}}, "XCHG", "AUTH"));
  term().push("XCHG", fieldsAct({{39, "str", "05"}}));
  Answer a = proc(kPurchase);
  EXPECT_EQ(a.rc, 0);
  EXPECT_TRUE(has(a.params, "Approve=N\n")) << a.params;
  EXPECT_EQ(s_encryptedXchgRandomHex, token);
  EXPECT_TRUE(has(log(), "TYPE not equals"));
  // The same XCHG went again.
  auto rq = term().requests();
  ASSERT_GE(rq.size(), 2u);
  EXPECT_EQ(rq[rq.size() - 1].raw, rq[rq.size() - 2].raw);
}

TEST_F(DialogueTest, RelayAnswerOfTypeXchgFillsNoAnswer) {
  ASSERT_EQ(init({{"Scheme", "PCH"}}), 0);
  // The exchange thread's first pass: INIT, AUTH, GETDATAEXCHANGE (ERROR 401).
  ASSERT_TRUE(term().waitCount(3, 10000));
  term().push("XCHG", tamsosim::errorAct(400));
  term().push("GETDATAEXCHANGE",
              typed({{25, "int", "1"}, {39, "str", "00"}}, "GETDATAEXCHANGE", "XCHG"));
  term().push("XCHG", fieldsAct({{39, "str", "05"}}));
  Answer a = proc(kPurchase);
  EXPECT_EQ(a.rc, 0);
  EXPECT_TRUE(has(a.params, "Approve=N\n")) << a.params;
  EXPECT_TRUE(has(a.params, "ResponseCode=05\n")) << a.params;
  EXPECT_FALSE(has(a.params, "Approve=Y")) << a.params;
}

TEST_F(DialogueTest, OperationsThatApproveNothingKeepTheirAnswers) {
  ASSERT_EQ(init(), 0);
  // A journal without a response code still gives its lines (the add-in's Open
  // learns the terminal id from them); a code that does not read is no "Y".
  term().push("XCHG", fieldsAct({{27, "str", "T1"}}));
  Answer a = proc("MessageID=JRN\nECRnumber=01\n");
  EXPECT_EQ(a.rc, 0);
  EXPECT_TRUE(has(a.params, "TerminalID=T1\n")) << a.params;
  EXPECT_FALSE(has(a.params, "Approve=")) << a.params;
  term().push("XCHG", fieldsAct({{39, "str", "XX"}, {100, "str", "n/a"}}));
  a = proc("MessageID=JRN\nECRnumber=01\n");
  EXPECT_EQ(a.rc, 0);
  EXPECT_TRUE(has(a.params, "Approve=N\n")) << a.params;
  EXPECT_TRUE(has(a.params, "ResponseCode=XX\n")) << a.params;
  EXPECT_TRUE(has(a.params, "Success=n/a\n")) << a.params;
  // Money that does not read is not taken there, as one of another format.
  term().push("XCHG", fieldsAct({{0, "str", "100"}, {4, "int", "RUB"}}));
  a = proc("MessageID=JRN\nECRnumber=01\n");
  EXPECT_EQ(a.rc, 0);
  EXPECT_FALSE(has(a.params, "TransactionAmount=")) << a.params;
  EXPECT_FALSE(has(a.params, "Currency=")) << a.params;
  // The journal's own operation code is still compared.
  term().push("XCHG", fieldsAct({{25, "int", "1"}, {27, "str", "T1"}}));
  EXPECT_EQ(proc("MessageID=JRN\nECRnumber=01\n").rc, -1);
}

TEST(TamsoAnswerLines, NoValueMakesALineOfItsOwn) {
  int p = 0, r = 0;
  store_answer({{"Approve", "N"},
                {"ErrorReason", "x\nApprove=Y\r\nResponseCode=00"},
                {"RcptData", "line 1\nline 2\n"}},
               &p, &r);
  std::vector<char> params(static_cast<size_t>(p)), receipt(static_cast<size_t>(r));
  KOLVA_GetRsp(params.data(), receipt.data());
  EXPECT_EQ(std::string(params.data()), "Approve=N\nErrorReason=x Approve=Y  ResponseCode=00\n");
  // The receipt is no answer line: its line feeds stay.
  EXPECT_EQ(std::string(receipt.data()), "line 1\nline 2\n");
}

TEST(TamsoAnswerLines, StrictDecimalReader) {
  struct Case {
    const char* text;
    bool sign;
    bool ok;
    long long value;
  };
  const Case cases[] = {
      {"0", false, true, 0},      {"00", false, true, 0},     {"0643", false, true, 643},
      {"-0", false, false, 0},    {"-0", true, true, 0},      {"+7", true, true, 7},
      {"", false, false, 0},      {"-", true, false, 0},      {" 1", false, false, 0},
      {"1 ", false, false, 0},    {"0x10", false, false, 0},  {"1e3", false, false, 0},
      {"1.0", false, false, 0},   {"1\n", false, false, 0},   {"999999999999999999", false, true, 999999999999999999},
      {"1000000000000000000", false, false, 0},
  };
  for (const Case& c : cases) {
    long long v = -99;
    EXPECT_EQ(tamso_read_decimal(c.text, v, c.sign), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
