// Operations end to end against the terminal simulator over HTTP: the
// session dialogue, resends and restarts, answer fields, the printed form the
// terminal checks.
#include "tamso_e2e_fixture.h"

#include <thread>

namespace {

using namespace tamsoe2e;
using tamsosim::Act;
using tamsosim::act;
using tamsosim::errorAct;
using tamsosim::Field;
using tamsosim::fieldsAct;

// Field 6 feeds two parameters: 20240307123456 gives Date=0703, day before month, and Time=1234
// without the seconds. Field 39 also feeds two, ResponseCode=00 and Approve=Y. Field 25 shows up
// in no parameter, and field 90 becomes the receipt.
const std::vector<Field> kPurchaseAnswer = {
    {25, "int", "1"},
    {39, "str", "0"},
    {0, "int", "100"},
    {4, "int", "643"},
    {6, "str", "20240307123456"},
    {8, "int", "7"},
    {10, "str", "4111111111111111"},
    {13, "str", "A1B2C3"},
    {14, "str", "406712345678"},
    {26, "str", "000012"},
    {27, "str", "T0000001"},
    {28, "str", "M42"},
    {90, "b64", b64("========================\nABCDE  123.45\n")},
};

TEST_F(DialogueTest, FirstPurchaseOpensTheSessionAndASecondSendsXchgAlone) {
  ASSERT_EQ(init(), 0);
  term().setXchgFields(kPurchaseAnswer);

  Answer a = proc(kPurchase);
  ASSERT_EQ(a.rc, 0);
  EXPECT_EQ(types(), (Types{"INIT", "AUTH", "XCHG"}));
  // The lines come sorted by byte value, which puts ECRReceiptNumber before ECRnumber and RRN
  // before ResponseCode. Values of the request, such as ECRReceiptNumber=12, stand among those of
  // the answer.
  EXPECT_EQ(a.params,
            "Approve=Y\n"
            "AuthorizationID=A1B2C3\n"
            "Currency=643\n"
            "Date=0703\n"
            "ECRReceiptNumber=12\n"
            "ECRnumber=1\n"
            "InvoiceNumber=000012\n"
            "MerchantNo=M42\n"
            "MessageID=PUR\n"
            "PAN=4111111111111111\n"
            "POSEntryMode=7\n"
            "RRN=406712345678\n"
            "ResponseCode=00\n"
            "SRVsubfunction=\n"
            "TerminalID=T0000001\n"
            "Time=1234\n"
            "TransactionAmount=100\n");
  EXPECT_EQ(a.paramsLen, static_cast<int>(a.params.size()) + 1);
  // The 24-column receipt is widened to the RcpWidth of 32 from init(). The rule grows from 24 to
  // 32 signs, and the gap in the second line from 2 to 21 blanks: 5 + 21 + 6 = 32.
  EXPECT_EQ(a.receipt, std::string(32, '=') + "\nABCDE" + std::string(21, ' ') + "123.45\n");
  EXPECT_EQ(a.receiptLen, static_cast<int>(a.receipt.size()) + 1);

  Answer b = proc(kPurchase);
  EXPECT_EQ(b.rc, 0);
  EXPECT_EQ(types(), (Types{"INIT", "AUTH", "XCHG", "XCHG"}));
  for (const auto& r : term().requests()) {
    EXPECT_TRUE(r.signOk) << r.type;
    EXPECT_EQ(r.version, "0.2.5:2.1");
  }
  // The card number reaches the log masked only.
  EXPECT_FALSE(has(log(), "4111111111111111"));
  // Masking keeps the first six and the last four digits and puts six asterisks between them.
  EXPECT_TRUE(has(log(), "411111******1111"));
}

TEST_F(DialogueTest, XchgPrintedFormAndSignature) {
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(proc(kPurchase).rc, 0);
  auto rq = term().requests();
  ASSERT_EQ(rq.size(), 3u);
  const auto& x = rq[2];
  // The line ends, the indentation and the single blank at the end are part of the signed text, so
  // a change of layout in the builder changes the signature as well. The fields go out as 25, 26,
  // 4, 0, not sorted by code.
  EXPECT_EQ(x.bodyText,
            "\r\n  <FLD code=\"25\" fmt=\"int\">1</FLD>\r\n  <FLD code=\"26\" fmt=\"str\">12</FLD>\r\n"
            "  <FLD code=\"4\" fmt=\"int\">643</FLD>\r\n  <FLD code=\"0\" fmt=\"int\">100</FLD>\r\n ");
  // The terminal checked SIGN as the MD5 of its random and exactly that text.
  EXPECT_TRUE(x.signOk);
  EXPECT_EQ(x.sign.size(), 32u);
  EXPECT_EQ(x.raw.substr(0, 7), "<REQ>\r\n");
  EXPECT_TRUE(has(x.raw, " <HEAD>\r\n  <VERSION>0.2.5:2.1</VERSION>\r\n  <TYPE>XCHG</TYPE>\r\n"));
  EXPECT_TRUE(has(x.raw, " <TAIL>\r\n  <SIGN>" + x.sign + "</SIGN>\r\n </TAIL>\r\n</REQ>\r\n"));
  // IDs: 36 upper-case characters, new for every request.
  EXPECT_EQ(x.id.size(), 36u);
  for (char c : x.id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-');
  // INIT and AUTH belong to one operation and still carry different IDs.
  EXPECT_NE(rq[0].id, rq[1].id);
}

TEST_F(DialogueTest, EmptyClientVersionSendsTheProtocolVersionAlone) {
  // The initialisation has to run before the setting is emptied by hand, because it would put the
  // default back. The session is not open yet, so the first INIT already carries the changed
  // version.
  ASSERT_EQ(init({}, "[TAMSO]\nVersionTamsoClient=\"\"\n"), 0);
  // An empty value keeps the default; the builders take the setting as it stands.
  snprintf(s_tamso_cfg.clientVersion, sizeof s_tamso_cfg.clientVersion, "%s", "");
  ASSERT_EQ(proc(kPurchase).rc, 0);
  // With no client version the separating colon goes too: "0.2.5:2.1" shrinks to "0.2.5".
  EXPECT_EQ(term().requests()[0].version, "0.2.5");
}

TEST_F(DialogueTest, AnswerEchoingTheIdInLowerCaseIsAccepted) {
  ASSERT_EQ(init(), 0);
  tamsosim::Action lowerId;
  // The ID is compared without regard to case. An exact comparison would reject this answer and
  // send the XCHG a second time, which the list of types would show.
  lowerId.lowerCaseId = true;
  term().push("XCHG", lowerId);
  EXPECT_EQ(proc(kPurchase).rc, 0);
  EXPECT_EQ(types(), (Types{"INIT", "AUTH", "XCHG"}));
}

TEST_F(DialogueTest, SilentTerminalGivesOneSendAndTheNextOperationStartsWithInit) {
  ASSERT_EQ(init({{"TimeoutResp", "1"}}), 0);
  // This purchase opens the session, so that the silent answer meets an XCHG in a session already
  // open.
  ASSERT_EQ(proc(kPurchase).rc, 0);
  term().push("XCHG", act(Act::Silent));
  Answer a = proc(kPurchase);
  EXPECT_EQ(a.rc, -1);
  // Length 1 is the closing zero alone: a failed operation leaves both texts empty.
  EXPECT_EQ(a.paramsLen, 1);
  EXPECT_EQ(a.receiptLen, 1);
  EXPECT_EQ(types(), (Types{"INIT", "AUTH", "XCHG", "XCHG"}));
  EXPECT_TRUE(has(log(), "error wait answer"));
  // An unanswered request costs the session its token, which is why the next purchase goes through
  // INIT and AUTH again.
  EXPECT_FALSE(tamso_has_session());

  EXPECT_EQ(proc(kPurchase).rc, 0);
  EXPECT_EQ(types(), (Types{"INIT", "AUTH", "XCHG", "XCHG", "INIT", "AUTH", "XCHG"}));
}

TEST_F(DialogueTest, MaxCntSendsOneTextThreeTimes) {
  ASSERT_EQ(init({{"MaxCnt", "3"}}), 0);
  ASSERT_EQ(proc(kPurchase).rc, 0);
  // As many drops as MaxCnt allows sends. With only two of them the third send would get the
  // regular answer and the purchase would succeed.
  for (int i = 0; i < 3; ++i) term().push("XCHG", act(Act::Drop));
  EXPECT_EQ(proc(kPurchase).rc, -1);
  auto rq = term().requests();
  // Three requests of the first purchase and three sends of the second make six, so the repeated
  // XCHG stands at 3, 4 and 5.
  ASSERT_EQ(rq.size(), 6u);
  EXPECT_EQ(rq[3].type, "XCHG");
  EXPECT_EQ(rq[3].raw, rq[4].raw);
  EXPECT_EQ(rq[3].raw, rq[5].raw);
  EXPECT_TRUE(has(log(), "error wait answer"));
}

TEST_F(DialogueTest, MaxCntResendAnsweredCompletesTheOperation) {
  ASSERT_EQ(init({{"MaxCnt", "2"}}), 0);
  term().push("INIT", act(Act::Drop));
  EXPECT_EQ(proc(kPurchase).rc, 0);
  auto rq = term().requests();
  // INIT, the same INIT again, AUTH and XCHG: the resend works for the opening of the session as
  // well as for the purchase itself.
  ASSERT_EQ(rq.size(), 4u);
  EXPECT_EQ(rq[0].raw, rq[1].raw);
  EXPECT_EQ(rq[2].type, "AUTH");
}

TEST_F(DialogueTest, SessionRestartWithinTheOperation) {
  for (int code : {100, 200}) {
    SCOPED_TRACE(code);
    // The simulator's record is emptied and the session dropped for each code, since KOLVA_Close
    // at the end of the round does neither. The count of 7 below relies on both.
    term().clear();
    tamso_drop_session();
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(proc(kPurchase).rc, 0);
    term().push("XCHG", errorAct(code));
    EXPECT_EQ(proc(kPurchase).rc, 0);
    auto rq = term().requests();
    // Three requests of the first purchase, the refused XCHG, then INIT, AUTH and the new XCHG
    // make seven. The refused one is at 3 and its successor at 6.
    ASSERT_EQ(rq.size(), 7u);
    EXPECT_EQ(types(), (Types{"INIT", "AUTH", "XCHG", "XCHG", "INIT", "AUTH", "XCHG"}));
    // The XCHG after the restart is built anew: new ID, new token.
    EXPECT_NE(rq[6].id, rq[3].id);
    EXPECT_NE(rq[6].auth, rq[3].auth);
    EXPECT_TRUE(rq[6].signOk);
    KOLVA_Close();
  }
}

TEST_F(DialogueTest, ThirdSessionRestartEndsTheOperation) {
  ASSERT_EQ(init(), 0);
  // A default answer stays in force for each XCHG, while a pushed one is used up by a single
  // request. Each round of INIT, AUTH, XCHG thus ends in error 200. Two restarts are carried out
  // and the third is refused, which leaves 3 x 3 = 9 requests.
  term().setDefault("XCHG", errorAct(200));
  EXPECT_EQ(proc(kPurchase).rc, -1);
  EXPECT_EQ(types(), (Types{"INIT", "AUTH", "XCHG", "INIT", "AUTH", "XCHG", "INIT", "AUTH", "XCHG"}));
  EXPECT_TRUE(has(log(), "too many session restarts"));
}

TEST_F(DialogueTest, RejectedAnswersRepeatTheSameXchgAfterAPause) {
  struct Case {
    const char* name;
    tamsosim::Action action;
  };
  // Unlike the errors 100 and 200, these answers leave the session in place: the same text goes
  // out again under the same ID, with no INIT between.
  const Case cases[] = {{"wrong ID", act(Act::WrongId)}, {"busy", act(Act::Busy)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    term().clear();
    tamso_drop_session();
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(proc(kPurchase).rc, 0);
    term().push("XCHG", c.action);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(proc(kPurchase).rc, 0);
    // The measured time covers both sends and the 500 ms pause between them. The pushed answer is
    // used up by the first send, so the second gets the regular one.
    EXPECT_GE(msSince(t0), 500);
    auto rq = term().requests();
    ASSERT_EQ(rq.size(), 5u);
    EXPECT_EQ(rq[3].raw, rq[4].raw);
    EXPECT_EQ(rq[3].id, rq[4].id);
    KOLVA_Close();
  }
  EXPECT_TRUE(has(log(), "ID not equals"));
}

TEST_F(DialogueTest, ErrorsThatEndTheOperation) {
  struct Case {
    int code;
    const char* line;
  };
  // Error 400 ends the operation here because no Scheme is set. Under the scheme "PCH" the same
  // code starts the relay.
  for (const Case& c : {Case{401, "error scheme"}, Case{400, "error scheme"}, Case{7, "unknown error"}}) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(init(), 0);
    term().push("XCHG", errorAct(c.code));
    const size_t before = term().count();
    Answer a = proc(kPurchase);
    EXPECT_EQ(a.rc, -1);
    EXPECT_EQ(a.params, "");
    // Only the first round has to open the session, so it sends INIT, AUTH and XCHG. These errors
    // and KOLVA_Close leave the session standing, and later rounds add a single XCHG.
    EXPECT_EQ(term().count(), before + (before == 0 ? 3 : 1));
    EXPECT_TRUE(has(log(), c.line));
    KOLVA_Close();
  }
}

TEST_F(DialogueTest, MalformedAnswersAreRejectedAndResent) {
  ASSERT_EQ(init(), 0);
  // A 2000-character token is refused; the same AUTH goes again and the
  // regular answer opens the session.
  term().push("AUTH", fieldsAct({{1001, "bin", std::string(2000, 'A')}}));
  EXPECT_EQ(proc(kPurchase).rc, 0);
  auto rq = term().requests();
  // INIT, the AUTH whose token was refused, the same AUTH again and XCHG make four requests.
  ASSERT_EQ(rq.size(), 4u);
  EXPECT_EQ(rq[1].raw, rq[2].raw);
  EXPECT_EQ(rq[3].auth.size(), 512u);
  EXPECT_TRUE(has(log(), "session token too long"));

  // The first text does not parse, the second parses but has another root element. Both are
  // rejected within one operation, and the third send gets the regular answer.
  term().push("XCHG", tamsosim::rawAct("<RSP><HEAD>"));
  term().push("XCHG", tamsosim::rawAct("<ANSWER/>"));
  EXPECT_EQ(proc(kPurchase).rc, 0);
  EXPECT_TRUE(has(log(), "ERROR parse - "));
  EXPECT_TRUE(has(log(), "not exist RSP"));
}

TEST_F(DialogueTest, AnswerFields) {
  struct Case {
    std::vector<Field> fields;
    std::map<std::string, std::string> expect;
    std::vector<std::string> absent;
    // Cases that leave out the last member send the standard purchase.
    const char* request = kPurchase;
  };
  // Each case names the answer's fields, the lines that must appear and the keys that must not. A
  // value counts only in the expected format and length: 2024030712345 has 13 digits instead of 14
  // and gives neither Date nor Time.
  const Case cases[] = {
      {{{39, "str", "0"}}, {{"ResponseCode", "00"}, {"Approve", "Y"}}, {}},
      {{{39, "int", "05"}}, {{"ResponseCode", "05"}, {"Approve", "N"}}, {}},
      {{{39, "str", "00"}}, {{"ResponseCode", "00"}, {"Approve", "Y"}}, {}},
      {{{6, "str", "20240307123456"}}, {{"Date", "0703"}, {"Time", "1234"}}, {}},
      {{{6, "str", "2024030712345"}}, {}, {"Date", "Time"}},
      {{{6, "int", "20240307123456"}}, {}, {"Date", "Time"}},
      {{{65, "int", "1"}}, {{"SRVsubfunction", "0F"}}, {}},
      {{{65, "int", "2"}}, {{"SRVsubfunction", "0E"}}, {}},
      {{{65, "int", "3"}}, {{"SRVsubfunction", "0D"}}, {}},
      {{{65, "int", "4"}}, {{"SRVsubfunction", ""}}, {}},
      {{{65, "str", "1"}}, {{"SRVsubfunction", ""}}, {}},
      // Field 23 replaces 26 for a purchase; formats other than the named one are not taken.
      {{{26, "str", "I26"}, {23, "str", "I23"}}, {{"InvoiceNumber", "I23"}}, {}},
      {{{26, "int", "26"}, {8, "int", "7x"}}, {}, {"InvoiceNumber", "POSEntryMode"}},
      {{{100, "int", "1"}, {101, "str", "none"}, {15, "str", "000000"}},
       {{"Success", "1"}, {"ErrorReason", "none"}, {"ProcessingCode", "000000"}},
       {}},
      // A card-reading answer (op 30) carries CardHash and no authorisation data.
      {{{25, "int", "30"}, {11, "str", "H"}, {13, "str", "A"}, {27, "str", "T"}},
       {{"CardHash", "H"}},
       {"AuthorizationID", "TerminalID"},
       "MessageID=RCD\nECRnumber=1\n"},
      // The request's values stay: answer fields never overwrite them.
      {{{25, "int", "1"}}, {{"ECRnumber", "1"}, {"MessageID", "PUR"}}, {"RcptData"}},
  };
  ASSERT_EQ(init(), 0);
  for (const Case& c : cases) {
    // A purchase answer names its response code.
    std::vector<Field> fields = c.fields;
    // Cases that test field 39 keep their own value; the others get "0", which stands for an
    // approval.
    if (std::none_of(fields.begin(), fields.end(), [](const Field& f) { return f.code == 39; }))
      fields.push_back({39, "str", "0"});
    term().push("XCHG", fieldsAct(fields));
    Answer a = proc(c.request);
    ASSERT_EQ(a.rc, 0);
    SCOPED_TRACE(a.params);
    // The line end put in front lets the first parameter be found like the others. Searching for
    // whole lines keeps a key from matching as the tail of a longer one, or a value as the start
    // of a longer one.
    for (const auto& [k, v] : c.expect) EXPECT_TRUE(has("\n" + a.params, "\n" + k + "=" + v + "\n")) << k;
    for (const auto& k : c.absent) EXPECT_FALSE(has("\n" + a.params, "\n" + k + "=")) << k;
    // No case carries field 90, so the receipt is empty and its length counts the closing zero
    // alone.
    EXPECT_EQ(a.receiptLen, 1);
  }
}

class XchgFieldsTest : public DialogueTest {
 protected:
  // Runs one request against a terminal of the given version and returns the fields of its last
  // message, the XCHG, in the order sent. A field reads as format and text, so operation 4 is {25,
  // "int:4"}.
  std::vector<std::pair<int, std::string>> sent(const std::string& request, const std::string& version) {
    term().setVersion(version);
    // Without a session the dialogue opens anew, under the version just set.
    tamso_drop_session();
    term().clear();
    EXPECT_EQ(proc(request).rc, 0) << request;
    auto rq = term().requests();
    std::vector<std::pair<int, std::string>> out;
    // EXPECT_EQ above does not stop the function, and back() on an empty list would be undefined.
    if (rq.empty()) return out;
    for (const Field& f : rq.back().fields) out.emplace_back(f.code, f.fmt + ":" + f.text);
    EXPECT_TRUE(rq.back().signOk);
    return out;
  }
};

TEST_F(XchgFieldsTest, VersionAndOperationChooseTheFields) {
  using F = std::vector<std::pair<int, std::string>>;
  ASSERT_EQ(init(), 0);
  const std::string voidT = "MessageID=VOI\nECRReceiptNumber=12\nTrxID=T\nTransactionAmount=5\n";
  // At 0.2.4 the receipt number travels in field 16 and TrxID in 26. From 0.2.5 the receipt number
  // moves to 26 and TrxID to 23.
  EXPECT_EQ(sent(voidT, "0.2.4"), (F{{25, "int:4"}, {16, "str:12"}, {0, "int:5"}, {26, "str:T"}}));
  EXPECT_EQ(sent(voidT, "0.2.5"), (F{{25, "int:4"}, {26, "str:12"}, {0, "int:5"}, {23, "str:T"}}));
  const std::string refund = "MessageID=REF\nECRReceiptNumber=12\nTransactionAmount=5\nToken=tk\n";
  // A refund takes its Token in field 16. Version 0.2.6 adds field 23 with the receipt number
  // repeated, which 0.2.5 does not send.
  EXPECT_EQ(sent(refund, "0.2.6"),
            (F{{25, "int:29"}, {16, "str:tk"}, {26, "str:12"}, {0, "int:5"}, {23, "str:12"}}));
  EXPECT_EQ(sent(refund, "0.2.5"), (F{{25, "int:29"}, {16, "str:tk"}, {26, "str:12"}, {0, "int:5"}}));
  // Settlement: no amount; merchant and currency as given.
  EXPECT_EQ(sent("MessageID=STL\nTransactionAmount=5\nMerchantNo=M\nCurrency=643\n", "0.2.5"),
            (F{{25, "int:59"}, {4, "int:643"}, {28, "str:M"}}));
  // The codes are the reverse of those in the answer: 0F is 1, 0E is 2, 0D is 3. A single letter
  // is enough, so "D" also gives 3, while an unknown "G" leaves field 65 out and the request still
  // goes.
  EXPECT_EQ(sent("MessageID=SRV\nSRVsubfunction=0E\n", "0.2.5"), (F{{25, "int:102"}, {65, "int:2"}}));
  EXPECT_EQ(sent("MessageID=SRV\nSRVsubfunction=D\n", "0.2.5"), (F{{25, "int:102"}, {65, "int:3"}}));
  EXPECT_EQ(sent("MessageID=SRV\nSRVsubfunction=0F\n", "0.2.5"), (F{{25, "int:102"}, {65, "int:1"}}));
  EXPECT_EQ(sent("MessageID=SRV\nSRVsubfunction=G\n", "0.2.5"), (F{{25, "int:102"}}));
  // SRVsubfunction counts only for the operation SRV; another one ignores it.
  EXPECT_EQ(sent("MessageID=JRN\nSRVsubfunction=0E\n", "0.2.5"), (F{{25, "int:101"}}));
  EXPECT_EQ(sent("MessageID=RCD\n", "0.2.5"), (F{{25, "int:30"}}));
}

TEST_F(DialogueTest, AmountThatIsNoNumberSendsNothing) {
  ASSERT_EQ(init(), 0);
  // The first amount has a letter O in the middle, the currency is a name instead of a code, and
  // the last amount is all digits but beyond a 32-bit int.
  for (const char* rq : {"MessageID=PUR\nTransactionAmount=1O0\n", "MessageID=PUR\nCurrency=RUB\n",
                         "MessageID=PUR\nTransactionAmount=99999999999\n"}) {
    SCOPED_TRACE(rq);
    const size_t before = term().count();
    EXPECT_EQ(proc(rq).rc, -1);
    // INIT and AUTH may open the session; no XCHG goes out.
    for (size_t i = before; i < term().count(); ++i) EXPECT_NE(term().requests()[i].type, "XCHG");
  }
}

TEST_F(DialogueTest, HttpStatusIsNotExamined) {
  ASSERT_EQ(init(), 0);
  tamsosim::Action err500;
  err500.httpStatus = 500;
  // The body is still the regular answer, and it alone decides the result.
  term().push("XCHG", err500);
  EXPECT_EQ(proc(kPurchase).rc, 0);
}

TEST_F(DialogueTest, EmptyBodyCountsAsNoAnswer) {
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(proc(kPurchase).rc, 0);
  term().push("XCHG", tamsosim::rawAct(""));
  EXPECT_EQ(proc(kPurchase).rc, -1);
  EXPECT_TRUE(has(log(), "error wait answer"));
}

TEST_F(DialogueTest, UnreachableTerminalFailsTheOperation) {
  // The initialisation returns 0 although nothing listens at this address; the failure shows only
  // when an operation sends its first request.
  ASSERT_EQ(init({}, "", "http://127.0.0.1:1/"), 0);
  Answer a = proc(kPurchase);
  EXPECT_EQ(a.rc, -1);
  EXPECT_TRUE(has(log(), "curl_easy_perform() failed"));
  EXPECT_TRUE(has(log(), "error wait answer"));
}

}  // namespace
