// The valid flows of the client, end to end through the exports against the
// terminal simulator, beside the refusals next to them: every operation the
// library serves, optional fields absent, the answer's C terminator, codes the
// terminal gives as text; over HTTP and over the framed serial link.
#include "tamso_com_fixture.h"

namespace {

using namespace tamsoe2e;
using tamsosim::Field;

// One flow: the request, the terminal's XCHG answer and what the caller gets.
struct Flow {
  const char* name;
  std::string request;
  std::vector<Field> fields;  // the XCHG answer's body (field 25 echoed when absent)
  std::string tail;           // bytes sent after the answer document
  int rc;
  std::vector<std::string> lines;    // answer lines that must be there
  std::vector<std::string> absent;   // keys that must not be there
  int op = 0;                        // the operation code the XCHG must carry (0: not checked)
  std::string receipt = "";          // the receipt handed over
  std::string from = "", to = "";    // the printed answer with `from` written as `to`
};

const std::string kZero(1, '\0');

std::vector<Flow> flows() {
  const std::string pur = kPurchase;
  const std::string rcpt = "==============\n";
  return {
      {"purchase approved", pur, {{39, "str", "0"}, {0, "int", "100"}, {4, "int", "643"}}, "", 0,
       {"Approve=Y", "ResponseCode=00", "TransactionAmount=100", "Currency=643", "SRVsubfunction="}, {}, 1},
      {"purchase with only its code, no receipt", pur, {{39, "str", "00"}}, "", 0,
       {"Approve=Y", "ResponseCode=00"}, {"TransactionAmount", "PAN"}, 1},
      {"purchase with a receipt", pur, {{39, "int", "0"}, {90, "b64", b64(rcpt)}}, "", 0, {"Approve=Y"}, {}, 1,
       std::string(32, '=') + "\n"},
      {"purchase answer with its terminator", pur, {{39, "str", "0"}}, kZero, 0, {"Approve=Y"}, {}, 1},
      {"purchase answer with three zero bytes after it", pur, {{39, "str", "0"}}, std::string(3, '\0'), 0,
       {"Approve=Y"}, {}, 1},
      {"purchase declined", pur, {{39, "str", "05"}}, "", 0, {"Approve=N", "ResponseCode=05"}, {}, 1},
      {"code as text Z3", pur, {{39, "str", "Z3"}}, "", 0, {"Approve=N", "ResponseCode=Z3"}, {}, 1},
      {"code as text 05A", pur, {{39, "str", "05A"}}, "", 0, {"Approve=N", "ResponseCode=05A"}, {}, 1},
      {"code +0", pur, {{39, "str", "+0"}}, "", 0, {"Approve=N", "ResponseCode=+0"}, {}, 1},
      {"code -0", pur, {{39, "str", "-0"}}, kZero, 0, {"Approve=N", "ResponseCode=-0"}, {}, 1},
      // The blank of a text's end is no part of it; in a CDATA section it is.
      {"code with a blank first", pur, {{39, "str", "BLANK0"}}, "", 0, {"Approve=N", "ResponseCode= 0"}, {}, 1, "",
       ">BLANK0<", "><![CDATA[ 0]]><"},
      {"code with blanks around it", pur, {{39, "str", "BLANK0"}}, "", 0, {"Approve=Y", "ResponseCode=00"}, {}, 1, "",
       ">BLANK0<", ">  0\r\n<"},
      {"refund", "MessageID=REF\nECRnumber=1\nECRReceiptNumber=13\nTransactionAmount=100\nCurrency=643\nTrxID=T9\n",
       {{39, "str", "0"}, {23, "str", "INV7"}}, "", 0, {"Approve=Y", "InvoiceNumber=INV7"}, {}, 29},
      {"void", "MessageID=VOI\nECRnumber=1\nECRReceiptNumber=12\nTransactionAmount=100\nCurrency=643\nTrxID=12\n",
       {{39, "str", "0"}, {0, "int", "100"}}, "", 0, {"Approve=Y", "TransactionAmount=100"}, {}, 4},
      {"settlement", "MessageID=STL\nECRnumber=1\nECRReceiptNumber=1\n", {{39, "str", "0"}, {90, "b64", b64("X\n")}},
       "", 0, {"Approve=Y", "MessageID=STL"}, {}, 59, "X\n"},
      {"journal without a code", "MessageID=JRN\nECRnumber=01\nECRReceiptNumber=0\n", {{27, "str", "T0000001"}}, "", 0,
       {"TerminalID=T0000001"}, {"Approve"}, 101},
      {"service with its sub-function", "MessageID=SRV\nECRnumber=01\nECRReceiptNumber=0\nSRVsubfunction=0E\n",
       {{39, "str", "0"}, {65, "int", "2"}}, "", 0, {"SRVsubfunction=0E"}, {}, 102},
      {"card reading", "MessageID=RCD\nECRnumber=01\nECRReceiptNumber=0\n",
       {{8, "int", "7"}, {11, "str", "H1"}}, "", 0, {"CardHash=H1", "POSEntryMode=7"}, {}, 30},
      // Refusals beside them stay refused.
      {"a zero byte with a byte after it", pur, {{39, "str", "0"}}, std::string("\0 ", 2), -1, {}, {}, 1},
      {"more than the amount asked", pur, {{39, "str", "0"}, {0, "int", "101"}}, "", -1, {}, {}, 1},
      {"a code of eleven digits", pur, {{39, "str", "00000000000"}}, "", -1, {}, {}, 1},
  };
}

tamsosim::Action answerOf(const Flow& f) {
  tamsosim::Action a = tamsosim::fieldsAct(f.fields);
  if (!f.tail.empty() || !f.from.empty()) {
    const std::string tail = f.tail, from = f.from, to = f.to;
    a.edit = [tail, from, to](const std::string& s) {
      std::string out = s;
      if (!from.empty()) {
        const size_t at = out.find(from);
        if (at != std::string::npos) out.replace(at, from.size(), to);
      }
      return out + tail;
    };
  }
  return a;
}

void playFlows(tamsosim::TerminalDialogue& term) {
  for (const Flow& f : flows()) {
    SCOPED_TRACE(f.name);
    term.push("XCHG", answerOf(f));
    const size_t before = term.count();
    const Answer a = proc(f.request);
    EXPECT_EQ(a.rc, f.rc) << a.params;
    ASSERT_GT(term.count(), before);
    const auto rq = term.requests();
    if (f.op != 0) {
      EXPECT_EQ(rq.back().text(25), std::to_string(f.op));
    }
    if (f.rc != 0) {
      EXPECT_EQ(a.params, "");
      continue;
    }
    for (const std::string& line : f.lines) EXPECT_TRUE(has(a.params, line + "\n")) << a.params;
    for (const std::string& key : f.absent) EXPECT_FALSE(has("\n" + a.params, "\n" + key + "=")) << a.params;
    EXPECT_EQ(a.receipt, f.receipt);
    EXPECT_EQ(a.receiptLen, static_cast<int>(f.receipt.size()) + 1);
  }
}

TEST_F(DialogueTest, ValidFlowsOverHttp) {
  ASSERT_EQ(init(), 0);
  playFlows(term());
  EXPECT_TRUE(has(log(), "answer cannot be read: the document holds a zero byte"));
}

class ComFlows : public ComDialogueTest {};

TEST_F(ComFlows, ValidFlowsOverTheSerialLink) {
  ASSERT_EQ(init({{"Type", "COM"}, {"Url", link.slavePath()}, {"TimeoutResp", "3"}}), 0);
  playFlows(term());
  // One port for the whole run: the library opened it once.
  size_t opens = 0;
  for (size_t at = log().find("connect to serial port"); at != std::string::npos;
       at = log().find("connect to serial port", at + 1))
    ++opens;
  EXPECT_EQ(opens, 1u);
}

}  // namespace
