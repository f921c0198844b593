// XML documents: the printed form, the field readers, the answer checks and
// the request builders' signatures.
#include "tanswer.h"
#include "tcfg.h"
#include "tcrypto.h"
#include "tlog.h"
#include "tutil.h"
#include "txml.h"

#include "tamso_keys.h"
#include "tamso_terminal_sim.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <random>

namespace {

using tamsosim::Field;
using tamsosim::TerminalDialogue;

// The code under test keeps its session values in globals, so each test starts by putting the key,
// client version, receipt width and exchange token into a known state. s_init_random,
// s_encryptedRandomHex and s_resp_sign are not reset here; a test that depends on them has to set
// them itself.
class DlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crypto_open();
    EVP_PKEY* k = tamsotest::clientKeys().key();
    // The global needs a reference of its own, because TearDown releases it. Without this the key
    // shared by all tests would be freed after the first one.
    EVP_PKEY_up_ref(k);
    EVP_PKEY_free(s_private_key);
    s_private_key = k;
    snprintf(s_tamso_cfg.clientVersion, sizeof s_tamso_cfg.clientVersion, "2.1");
    s_tamso_cfg.rcpWidth = 32;
    // A token left by an earlier test could otherwise end up in the signature of a later request.
    s_encryptedXchgRandomHex.clear();
  }
  void TearDown() override {
    EVP_PKEY_free(s_private_key);
    // The next SetUp frees whatever the global holds, so a stale pointer here would be freed
    // twice.
    s_private_key = nullptr;
  }
  // An answer as the terminal prints it.
  static std::string rsp(const std::string& type, const std::string& id,
                         const std::vector<Field>* body, int error = 0, const std::string& sign = "S") {
    // Version and AUTH are fixed, so tests can find and replace them in the text. A null body
    // leaves BODY out altogether, which differs from an empty field list.
    return TerminalDialogue::answer(type, id, "0.2.5", "AU", body, sign, error);
  }
  // Checks an answer to the request of ID `id` and TYPE `type` (empty: the
  // type the answer names, so that the other checks are reached).
  int check(const std::string& text, const std::string& id = "ID1", std::string type = "") {
    // -5 is a value no test expects, so a later 0 proves that on_resp stored it.
    lastError = -5;
    why = RespReject::None;
    if (type.empty()) {
      const size_t b = text.find("<TYPE>"), e = text.find("</TYPE>");
      // The 6 is the length of "<TYPE>". For "<TYPE>XCHG</TYPE>" the end tag lies 10 characters
      // after b, which leaves 4 characters of type. Text without both tags falls back to XCHG.
      type = b != std::string::npos && e != std::string::npos ? text.substr(b + 6, e - b - 6) : "XCHG";
    }
    tamso_expect expect;
    expect.id = id;
    expect.type = type;
    expect.op = 1;
    // This form takes no length, so the text ends at its first zero byte. Documents with a zero
    // byte inside need the form that takes a size.
    return on_resp(text.c_str(), expect, &answer, &lastError, &why);
  }

  // check() resets lastError and why but not this map, so a test that reads fields after several
  // calls must clear it in between.
  tamso_map answer;
  int lastError = 0;
  RespReject why = RespReject::None;
};

TEST_F(DlgTest, PrintedForm) {
  TiXmlDocument doc;
  // The ID is new on every call, so it is kept here and spliced into the expected text below.
  const std::string id = setHead(doc, "XCHG", "AB", "2.1");
  // Fields are printed in the order they are added, not by code: 25 stays ahead of 16.
  setFldDataInt(doc, 25, 1);
  setFldData(doc, 16, "str", "");
  // Covers each kind of character the printer treats differently. Markup characters become
  // entities and control characters become hex references, while \xC0 passes as it is. The
  // ampersand of the literal "&#x41;" is escaped too, so a reader gets those characters back and
  // not the letter A.
  setFldData(doc, 1000, "str", "a&b<c>\"d'\r\n&#x41;\x01\xC0");
  setTailRq(doc, "S1");
  // The whole text is compared, down to line breaks and indentation, because the signature is
  // computed over the printed body and a changed blank would change it.
  EXPECT_EQ(xmlToChar(doc),
            "<REQ>\r\n"
            " <HEAD>\r\n"
            "  <VERSION>0.2.5:2.1</VERSION>\r\n"
            "  <TYPE>XCHG</TYPE>\r\n"
            "  <AUTH>AB</AUTH>\r\n"
            "  <ID>" + id + "</ID>\r\n"
            " </HEAD>\r\n"
            " <BODY>\r\n"
            "  <FLD code=\"25\" fmt=\"int\">1</FLD>\r\n"
            "  <FLD code=\"16\" fmt=\"str\" />\r\n"
            "  <FLD code=\"1000\" fmt=\"str\">a&amp;b&lt;c&gt;&quot;d&apos;&#x0D;&#x0A;&amp;#x41;&#x01;\xC0</FLD>\r\n"
            " </BODY>\r\n"
            " <TAIL>\r\n"
            "  <SIGN>S1</SIGN>\r\n"
            " </TAIL>\r\n"
            "</REQ>\r\n");
  // The body is everything between the two BODY tags. It therefore begins with the line break and
  // indentation of the first field, and ends with the indentation of the closing tag.
  std::string body;
  ASSERT_TRUE(getBodyData(xmlToChar(doc), body));
  EXPECT_EQ(body.substr(0, 4), "\r\n  ");
  EXPECT_EQ(body.substr(body.size() - 3), "\r\n ");

  TiXmlDocument empty;
  // An empty client version also drops the colon, so VERSION is 0.2.5 alone.
  setHead(empty, "GETDATAEXCHANGE", "", "");
  setBody(empty);
  const std::string printed = xmlToChar(empty);
  EXPECT_NE(printed.find("  <VERSION>0.2.5</VERSION>\r\n"), std::string::npos);
  EXPECT_NE(printed.find("  <AUTH />\r\n"), std::string::npos);
  EXPECT_NE(printed.find(" <BODY />\r\n"), std::string::npos);
  // An empty BODY is printed as a single tag, so there is no text between tags to return. Requests
  // of this kind are signed without any body text.
  EXPECT_FALSE(getBodyData(printed, body));
}

TEST_F(DlgTest, IdsAreNewUpperCaseUuids) {
  const std::string a = getRqId(), b = getRqId();
  EXPECT_NE(a, b);
  // 32 hex digits and 4 hyphens. This check stops the test on a wrong size, which keeps the fixed
  // index 14 below in range.
  ASSERT_EQ(a.size(), 36u);
  for (size_t i = 0; i < a.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(a[i], '-');
    } else {
      EXPECT_TRUE((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'A' && a[i] <= 'F')) << a;
    }
  }
  EXPECT_EQ(a[14], '4');  // version 4
}

TEST_F(DlgTest, FieldReaders) {
  // Code 7 appears twice, first without text. Code 8 holds 60 bytes, which encode to 80
  // characters, enough to pass the 64-character line and put a break inside the value.
  const std::string text =
      "<RSP><BODY><FLD code=\"1\" fmt=\"str\">s</FLD><FLD code=\"2\" fmt=\"int\">42x</FLD>"
      "<FLD code=\"3\" fmt=\"dbl\">1.5</FLD><FLD code=\"4\" fmt=\"bin\">0A</FLD>"
      "<FLD code=\"5\" fmt=\"b64\">QUJD</FLD><FLD code=\"6\" fmt=\"xyz\">q</FLD>"
      "<FLD code=\"7\" fmt=\"str\"></FLD><FLD code=\"7\" fmt=\"str\">second</FLD>"
      "<FLD code=\"8\" fmt=\"b64\">" + crypto_b64_encode(std::string(60, 'x').data(), 60) + "</FLD>"
      "<FLD code=\"10\" fmt=\"int\">-7</FLD></BODY></RSP>";
  AnswerDoc body;
  std::string why;
  ASSERT_EQ(read_answer(text.c_str(), text.size(), body, why), ReadFault::None) << why;
  const std::pair<int, int> formats[] = {{1, FMT_STR}, {2, FMT_INT}, {3, FMT_DBL},
                                         {4, FMT_BIN}, {5, FMT_B64}, {6, FMT_NONE}};
  for (auto [code, fmt] : formats) {
    // 99 is none of the expected formats, so a reader that leaves the variable untouched is
    // noticed, also for the unknown "xyz", which must give FMT_NONE.
    int got = 99;
    EXPECT_NE(getFldData(body, code, &got), nullptr);
    EXPECT_EQ(got, fmt) << code;
  }
  EXPECT_EQ(getFldData(body, 7, nullptr), nullptr);  // the first with that code has no text
  EXPECT_EQ(getFldData(body, 9, nullptr), nullptr);
  EXPECT_EQ(getFldData(body, 99, nullptr), nullptr);
  EXPECT_STREQ(getFldDataStr(body, 1), "s");
  // The typed readers check fmt as well as the code: field 2 has text, but it is an int and not a
  // str.
  EXPECT_EQ(getFldDataStr(body, 2), nullptr);
  EXPECT_EQ(getFldDataInt(body, 2), 0);  // "42x" is no number
  EXPECT_EQ(getFldDataInt(body, 10), -7);
  // A field of another format gives 0, just as unreadable digits do, so a caller can't tell these
  // from a real 0 by the result.
  EXPECT_EQ(getFldDataInt(body, 1), 0);
  std::string out;
  EXPECT_TRUE(getFldDataB64(body, 5, out));
  EXPECT_EQ(out, "ABC");
  EXPECT_FALSE(getFldDataB64(body, 1, out));
  // Base64 with its line breaks (condensed to blanks by the parser) decodes too.
  EXPECT_TRUE(getFldDataB64(body, 8, out));
  EXPECT_EQ(out, std::string(60, 'x'));
}

// One answer text with the verdict on_resp must give, 1 for accepted and 0 for refused. The log
// line shows which check refused it, since the verdict alone would be the same for all of them.
struct OnRespCase {
  const char* name;
  std::string text;
  int accepted;
  const char* logLine;  // expected in the log ("" none)
};

// The rows of this table mostly spoil one part of an answer at a time, so the expected log line
// belongs to a single check. The length limits are tested from both sides where it matters: a
// token of 1023 characters passes, while an INIT random of 1024 is refused.
TEST_F(DlgTest, AnswerChecks) {
  const std::vector<Field> initBody = {{1001, "bin", "AB"}};
  const std::vector<Field> none;
  const std::string tok1023(1023, 'A'), tok1024(1024, 'A');
  const std::vector<Field> tokOk = {{1001, "bin", tok1023}};
  const std::vector<Field> tokLong = {{1001, "bin", std::string(2000, 'B')}};
  const std::vector<Field> initLong = {{1001, "bin", tok1024}};
  // RSP is left open on purpose; each row that uses this adds its own ending.
  const std::string head = "<RSP><HEAD><TYPE>AUTH</TYPE><AUTH>A</AUTH><ID>ID1</ID></HEAD>";
  std::string deep = "<RSP>";
  // The elements are never closed, yet the row expects the nesting message and not a parse error,
  // so the depth has to be checked while reading.
  for (int i = 0; i < 100; ++i) deep += "<a>";
  std::string version20 = rsp("INIT", "ID1", &initBody);
  // Swaps the 5 characters of the version for 20 nines and leaves the rest of the answer valid.
  version20.replace(version20.find("0.2.5"), 5, std::string(20, '9'));

  const OnRespCase cases[] = {
      {"empty", "", 0, "ERROR parse - "},
      {"garbage", "<RSP><HEAD>", 0, "ERROR parse - "},
      {"no RSP", "<ANS><HEAD/></ANS>", 0, "not exist RSP"},
      {"no HEAD", "<RSP><TAIL/></RSP>", 0, "not exist HEAD"},
      {"no ID", "<RSP><HEAD><TYPE>AUTH</TYPE></HEAD><TAIL/></RSP>", 0, "not exist ID in HEAD"},
      {"other ID", rsp("AUTH", "ID2", &tokOk), 0, "ID not equals"},
      {"lower-case ID", rsp("AUTH", "id1", &tokOk), 1, ""},
      {"no TAIL", head + "<BODY/></RSP>", 0, "not exist TAIL"},
      {"no AUTH", "<RSP><HEAD><TYPE>AUTH</TYPE><ID>ID1</ID></HEAD><TAIL><SIGN>S</SIGN></TAIL></RSP>", 0,
       "not exist HEAD AUTH"},
      {"no SIGN", head + "<BODY/><TAIL><ERROR>0</ERROR></TAIL></RSP>", 0, "not exist TAIL SIGN"},
      {"no TYPE", "<RSP><HEAD><AUTH>A</AUTH><ID>ID1</ID></HEAD><TAIL><SIGN>S</SIGN></TAIL></RSP>", 0,
       "not exist HEAD TYPE"},
      {"no BODY", rsp("INIT", "ID1", nullptr), 0, "BODY"},
      {"SETDATAEXCHANGE without BODY", rsp("SETDATAEXCHANGE", "ID1", nullptr), 1, ""},
      {"2000-character token", rsp("AUTH", "ID1", &tokLong), 0, "session token too long"},
      {"1023-character token", rsp("AUTH", "ID1", &tokOk), 1, ""},
      {"1024-character INIT random", rsp("INIT", "ID1", &initLong), 0, "INIT random too long"},
      {"20-character version", version20, 0, "VERSION too long"},
      {"SIGN over 1023", rsp("AUTH", "ID1", &tokOk, 0, std::string(1024, 'S')), 0, "TAIL SIGN too long"},
      {"nesting", deep, 0, "nested too deep"},
      {"unknown type", rsp("PING", "ID1", &none), 1, ""},
  };
  tamsotest::TempDir dir;
  open_log((dir.path() + "/t_").c_str(), 2);
  for (const OnRespCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A planted value: a refused answer must not touch the stored token, which is checked at the
    // end of the loop.
    s_encryptedXchgRandomHex = "OLD";
    // The order matters. The log is closed before its file is removed, and the clock is pinned
    // before the log is opened again, because the file name is made from the date: 1 January gives
    // t_0101.log. Each row thus starts with an empty log under a known name.
    close_log();
    remove((dir.path() + "/t_" + "0101.log").c_str());
    tlog_set_clock([](TlogTime* t) { *t = TlogTime{2024, 1, 1, 0, 0, 0, 0}; });
    open_log((dir.path() + "/t_").c_str(), 2);
    // No type is passed, so check() takes it from the text and a type mismatch can't hide the
    // check the row is about.
    EXPECT_EQ(check(c.text), c.accepted);
    const std::string log = tamsotest::readFile(dir.path() + "/t_0101.log");
    // An empty string marks rows that make no claim about the log.
    if (*c.logLine) {
      EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    }
    if (!c.accepted) {
      EXPECT_EQ(s_encryptedXchgRandomHex, "OLD");
    }
  }
  close_log();
  // The clock hook is global and would otherwise keep the pinned date for the tests that follow.
  tlog_set_clock(nullptr);
}

// What the reader makes of an approval's texts: the whole text of each
// field, references in the document's encoding, the document whole.
TEST_F(DlgTest, TheReaderTakesTheWholeDocument) {
  // The smallest approval used here. Field 101 comes back as ErrorReason, which makes it the place
  // to see how text was read.
  const std::vector<Field> ok = {{25, "int", "1"}, {39, "str", "00"}, {101, "str", "ok"}};
  const std::string plain = rsp("XCHG", "ID1", &ok);
  // Changes the first match only. If the searched text is missing, find returns npos and replace
  // throws, so a mistyped row fails and does not silently test the plain answer.
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string t = plain;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // One document and its expected outcome. Here None stands for an accepted answer, so the verdict
  // is derived from why and has no column of its own.
  struct Case {
    const char* name;
    std::string text;
    RespReject why;            // None: accepted
    const char* errorReason;   // expected ErrorReason when accepted ("" any)
  };
  const std::string declUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  const std::string decl1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n";
  // The same reference gives different bytes by encoding: &#x410; becomes \xC0 without a
  // declaration or with windows-1251, and \xD0\x90 when UTF-8 is declared or a byte-order mark
  // leads. A character the encoding lacks becomes a question mark in free text such as 101, but
  // makes the answer unusable in field 39 or the ID, where a replaced character would alter a
  // value that decides something. The zero-byte row gives its length, 5, because the literal would
  // otherwise end at that byte.
  const Case cases[] = {
      {"plain", plain, RespReject::None, "ok"},
      {"blanks at the ends of a text", edited(">00<", ">  00\r\n<"), RespReject::None, ""},
      // A code that is not made of digits alone is a decline, not unreadable.
      {"blanks inside, beside a comment", edited(">00<", ">0 <!-- --> 0<"), RespReject::None, ""},
      {"text pieces joined", edited(">ok<", ">o<!--x-->k<![CDATA[ <&> ]]><"), RespReject::None, "ok <&> "},
      {"inner blanks kept", edited(">ok<", ">a  \t b<"), RespReject::None, "a  \t b"},
      {"windows-1251 without a declaration", edited(">ok<", ">&#x410;&#1025;&#x2116;<"), RespReject::None,
       "\xC0\xA8\xB9"},
      {"windows-1251 declared", decl1251 + edited(">ok<", ">&#x410;<"), RespReject::None, "\xC0"},
      {"UTF-8 declared", declUtf8 + edited(">ok<", ">&#x410;&#x4E00;<"), RespReject::None,
       "\xD0\x90\xE4\xB8\x80"},
      {"byte-order mark", "\xEF\xBB\xBF" + edited(">ok<", ">&#x410;<"), RespReject::None, "\xD0\x90"},
      {"a free text with what windows-1251 lacks", edited(">ok<", ">a&#x4E00;b&#0;c<"), RespReject::None, "a?b?c"},
      {"UTF-8 with a zero reference", declUtf8 + edited(">ok<", ">a&#0;<"), RespReject::None, "a?"},
      {"39 with what windows-1251 lacks", edited(">00<", ">&#x130;&#x130;<"), RespReject::Unusable, ""},
      {"UTF-8 39 with a surrogate", declUtf8 + edited(">00<", ">0&#xD800;<"), RespReject::Unusable, ""},
      {"ID with what windows-1251 lacks", edited("<ID>ID1</ID>", "<ID>ID1&#x100;</ID>"), RespReject::Unusable, ""},
      {"a zero byte inside", edited(">ok<", std::string(">o\0k<", 5)), RespReject::Unusable, ""},
      {"a FLD without a code", edited("<FLD code=\"101\"", "<FLD"), RespReject::Unusable, ""},
      {"a negative code", edited("<FLD code=\"101\"", "<FLD code=\"-101\""), RespReject::Unusable, ""},
      {"a code of a hex reference", edited("<FLD code=\"101\"", "<FLD code=\"1&#x30;1\""), RespReject::None, "ok"},
      {"a code with leading zeros", edited("<FLD code=\"101\"", "<FLD code=\"000101\""), RespReject::None, "ok"},
      {"SIGN holding an element", edited("<SIGN>S</SIGN>", "<SIGN>S<B/></SIGN>"), RespReject::Unusable, ""},
      {"a second root", plain + "<RSP/>", RespReject::Unusable, ""},
      {"a comment after the document", plain + "<!-- end -->\r\n", RespReject::None, "ok"},
      // A UTF-8 character is as long as its first byte says; one cut short
      // would take in the markup after it.
      {"UTF-8 characters as bytes", declUtf8 + edited(">ok<", ">\xD0\x90\xE4\xB8\x80<"), RespReject::None,
       "\xD0\x90\xE4\xB8\x80"},
      {"a UTF-8 character cut short by a stray end tag",
       declUtf8 + edited("<SIGN>S</SIGN>", "<SIGN>S</SIGN>\xD3</ERROR>"), RespReject::Unusable, ""},
      {"a UTF-8 character cut short by an instruction",
       "\xEF\xBB\xBF" + edited("<ID>ID1</ID>", "<ID>ID1</ID>\xE4\xB8<?x"), RespReject::Unusable, ""},
      {"a UTF-8 character cut short by a blank", declUtf8 + edited(">ok<", ">ok\xF0\x90 <"),
       RespReject::Unusable, ""},
      {"windows-1251 bytes in a UTF-8 document's comment",
       declUtf8 + edited(">ok<", ">ok<!-- \xCE\xF2\xE2\xE5\xF2 --><"), RespReject::None, "ok"},
      {"a declaration closed by \"?>\"", declUtf8 + plain, RespReject::None, "ok"},
      {"a declaration its first \">\" ends without \"?\"", "<?xml version=\"1.0\">" + plain,
       RespReject::Unusable, ""},
      {"a declaration with a \">\" in a value", "<?xml version=\"1>0\"?>" + plain, RespReject::Unusable, ""},
      {"windows-1251 bytes before a tag, no declaration", edited(">ok<", ">\xCE\xF2\xEA\xE0\xE7<"),
       RespReject::None, "\xCE\xF2\xEA\xE0\xE7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The map is shared by all rows, and an ErrorReason left from the row before could satisfy
    // this one.
    answer.clear();
    lastError = -5;
    why = RespReject::None;
    tamso_expect expect;
    expect.id = "ID1";
    expect.type = "XCHG";
    expect.op = 1;
    // The size is passed so that the row with a zero byte reaches the reader whole.
    const int accepted = on_resp(c.text.data(), c.text.size(), expect, &answer, &lastError, &why);
    EXPECT_EQ(accepted, c.why == RespReject::None ? 1 : 0);
    EXPECT_EQ(why, c.why);
    // An empty errorReason means that any text will do, as in the rows that are about field 39.
    if (accepted && *c.errorReason) {
      EXPECT_EQ(answer["ErrorReason"], c.errorReason);
    }
  }
  // A document over the bound is unusable; a free text over its own bound is
  // cut and the answer taken.
  const std::vector<Field> longText = {{25, "int", "1"}, {39, "str", "00"}, {101, "str", std::string(5000, 'e')}};
  answer.clear();
  EXPECT_EQ(check(rsp("XCHG", "ID1", &longText)), 1);
  // Of the 5000 characters the first 1024 are kept, and the answer is still accepted.
  EXPECT_EQ(answer["ErrorReason"], std::string(1024, 'e'));
  // The text alone is as long as the limit, so the markup around it pushes the document over.
  const std::vector<Field> tooLong = {{25, "int", "1"}, {39, "str", "00"},
                                      {101, "str", std::string(kMaxAnswerDocument, 'e')}};
  EXPECT_EQ(check(rsp("XCHG", "ID1", &tooLong)), 0);
  EXPECT_EQ(why, RespReject::Unusable);
  // The receipt has its own bound.
  const std::string receipt(300000, 'r');
  const std::vector<Field> longReceipt = {
      {25, "int", "1"}, {39, "str", "00"}, {90, "b64", crypto_b64_encode(receipt.data(), static_cast<int>(receipt.size()))}};
  answer.clear();
  EXPECT_EQ(check(rsp("XCHG", "ID1", &longReceipt)), 1);
  EXPECT_EQ(answer["RcptData"], receipt.substr(0, kMaxReceiptText));
}

// Refusals come in different kinds, and the return value is 0 for each. An error code from the
// terminal is reported through lastError with why left at None; the other refusals are told apart
// by why. A caller has to look at both.
TEST_F(DlgTest, ErrorCodeAndBusy) {
  const std::vector<Field> busy = {{25, "int", "21"}};
  EXPECT_EQ(check(rsp("XCHG", "ID1", nullptr, 200)), 0);
  EXPECT_EQ(lastError, 200);
  EXPECT_EQ(why, RespReject::None);
  EXPECT_EQ(check(rsp("XCHG", "ID1", &busy)), 0);
  // The answer carried error 0, which replaced the -5 set by check(). Busy is thus signalled by
  // field 25 holding 21 and not by the error code.
  EXPECT_EQ(lastError, 0);
  EXPECT_EQ(why, RespReject::Busy);
  // This holds only because nothing was accepted before it in this test; check() does not clear
  // the map.
  EXPECT_TRUE(answer.empty());
  EXPECT_EQ(check("<ANS/>"), 0);
  // A document without RSP is Malformed, which is kept apart from the Unusable of the test above.
  EXPECT_EQ(why, RespReject::Malformed);
  // The stored SIGN is kept as sent.
  const std::vector<Field> ok = {{25, "int", "1"}, {39, "str", "0"}};
  EXPECT_EQ(check(rsp("XCHG", "ID1", &ok, 0, "ANYSIGN")), 1);
  EXPECT_EQ(s_resp_sign, "ANYSIGN");
  EXPECT_EQ(answer["SRVsubfunction"], "");
}

TEST_F(DlgTest, InitSignatureAndRandom) {
  // The call also leaves the random it used in s_init_random, which the checks below compare with
  // the request.
  auto r = make_req_init();
  ASSERT_TRUE(r);
  TiXmlDocument doc;
  doc.Parse(r->text.c_str());
  const TiXmlElement* head = doc.RootElement()->FirstChildElement("HEAD");
  const std::string auth = head->FirstChildElement("AUTH")->GetText();
  EXPECT_EQ(auth, bin2hex(s_init_random, 16));
  EXPECT_EQ(head->FirstChildElement("ID")->GetText(), r->id);
  const std::string sign = doc.RootElement()->FirstChildElement("TAIL")->FirstChildElement("SIGN")->GetText();
  // Two hex digits make one byte. The comparison below also fails if hex2bin stops early on a
  // character that is not a digit.
  std::vector<unsigned char> sig(sign.size() / 2);
  ASSERT_EQ(hex2bin(sign.c_str(), sig.data(), static_cast<int>(sig.size())), static_cast<int>(sig.size()));
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestVerifyInit(md, nullptr, EVP_sha1(), nullptr, tamsotest::clientKeys().key()), 1);
  // The signature covers the 16 raw bytes, not the 32 hex digits sent in AUTH.
  EXPECT_EQ(EVP_DigestVerify(md, sig.data(), sig.size(), s_init_random, 16), 1);
  EVP_MD_CTX_free(md);
  unsigned char first[16];
  // The next request overwrites the global, so the first random is copied before it is made.
  memcpy(first, s_init_random, 16);
  ASSERT_TRUE(make_req_init());
  EXPECT_NE(memcmp(first, s_init_random, 16), 0);
}

TEST_F(DlgTest, RequestsWithoutUsableSessionValues) {
  // A token that does not decrypt: the XCHG goes without TAIL.
  s_encryptedXchgRandomHex = "00112233";
  auto x = make_req_xchg({{"TransactionAmount", "100"}}, 1);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->text.find("<TAIL>"), std::string::npos);
  auto g = make_req_getdataexchange();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->text.find("<TAIL>"), std::string::npos);
  // AUTH is not made without a decryptable INIT random or a terminal key.
  s_encryptedRandomHex = "00112233";
  // Here the result is no request at all, in contrast to the exchange requests above.
  EXPECT_FALSE(make_req_auth());
}

TEST_F(DlgTest, SignatureCoversTheExactBodyText) {
  // Sixteen characters used as sixteen raw bytes; they look like hex but are not decoded.
  const std::string r2 = "0123456789ABCDEF";
  std::string token;
  // Encrypted for the client key, whose private half SetUp put into s_private_key, so the request
  // builders can recover r2 from the token.
  ASSERT_GT(crypto_encode_pub(tamsotest::clientKeys().key(), r2.data(), 16, token), 0);
  s_encryptedXchgRandomHex = token;
  auto x = make_req_xchg({{"TransactionAmount", "100"}, {"Currency", "643"}, {"ECRReceiptNumber", "12"}}, 1);
  ASSERT_TRUE(x);
  std::string body;
  ASSERT_TRUE(getBodyData(x->text, body));
  // The signature is the MD5 of the random followed by the printed body. The body is cut from the
  // finished request, so the check works on the same bytes a receiver would see.
  const std::string sign = "<SIGN>" + tamsosim::md5Hex(r2 + body) + "</SIGN>";
  EXPECT_NE(x->text.find(sign), std::string::npos);
  // Another indentation gives another signature.
  EXPECT_NE(tamsosim::md5Hex(r2 + body), tamsosim::md5Hex(r2 + body + " "));
  auto s = make_req_setdataexchange("QUJD\n", 0);
  ASSERT_TRUE(s);
  ASSERT_TRUE(getBodyData(s->text, body));
  // The line feed at the end of the value is printed as &#x0A;, and the signature covers this
  // escaped form and not the value passed in.
  EXPECT_EQ(body, "\r\n  <FLD code=\"3004\" fmt=\"b64\">QUJD&#x0A;</FLD>\r\n  <FLD code=\"3005\" fmt=\"int\">0</FLD>\r\n ");
  EXPECT_NE(s->text.find("<SIGN>" + tamsosim::md5Hex(r2 + body) + "</SIGN>"), std::string::npos);
  auto g = make_req_getdataexchange();
  ASSERT_TRUE(g);
  // This request has no body text, so the random alone is hashed.
  EXPECT_NE(g->text.find("<SIGN>" + tamsosim::md5Hex(r2) + "</SIGN>"), std::string::npos);
}

// Throws damaged answers at on_resp. No verdict is expected, since an edit may leave an answer
// valid; the test passes if every call returns.
TEST_F(DlgTest, RandomInputIsRejectedWithoutHarm) {
  const std::vector<Field> f = {{25, "int", "1"}, {39, "str", "0"}, {6, "str", "20240307123456"},
                                {90, "b64", "QUJD"}, {1001, "bin", "AB"}};
  std::vector<std::string> seeds;
  for (const char* type : {"INIT", "AUTH", "XCHG", "SETDATAEXCHANGE", "PING"})
    seeds.push_back(rsp(type, "ID1", &f));
  // A fixed seed repeats the same series of numbers, so a failing input can be found again.
  std::mt19937 rng(12345);
  for (int i = 0; i < 3000; ++i) {
    // Five seeds share 3000 rounds, so each is damaged 600 times.
    std::string s = seeds[static_cast<size_t>(i) % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 8);
    // The test for empty text protects the modulo below from dividing by zero, since erasing or
    // cutting may leave nothing.
    for (int e = 0; e < edits && !s.empty(); ++e) {
      const size_t at = rng() % s.size();
      switch (rng() % 4) {
        case 0: s[at] = static_cast<char>(rng()); break;
        case 1: s.erase(at, 1 + rng() % 16); break;
        // The literal holds six characters, so the index 0 to 5 never picks its closing zero.
        case 2: s.insert(at, std::string(1 + rng() % 4, "<>&/\"="[rng() % 6])); break;
        // Cuts the text at a random place, as if the answer had broken off; at 0 nothing is left
        // and the editing ends.
        default: s.resize(at); break;
      }
    }
    answer.clear();
    // The type is read from the damaged text, so the expected type usually matches and the input
    // gets past that check to the later ones.
    check(s);
  }
  SUCCEED();
}

}  // namespace
