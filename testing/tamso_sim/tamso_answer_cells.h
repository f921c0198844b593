// The answer table of the Tamso tests: the terminal's plain approval and
// decline of a purchase, refund, cancel and settlement, and every field the
// answer check reads (39, 0, 4, 25, 26, 100, 101, the head's TYPE, the tail's
// ERROR) played missing, given twice, malformed, disagreeing and with a line
// feed inside; the envelope given twice, field codes that are no plain
// number, texts in pieces, character references and documents over their
// bound. The KOLVA tests and the add-in tests play the same cells over HTTP
// and the serial link.
#pragma once

#include "tamso_terminal_sim.h"

#include <functional>
#include <string>
#include <vector>

namespace tamsocells {

using tamsosim::Field;

enum Op { Purchase, Refund, Cancel, Settlement };

struct OpInfo {
  Op op;
  const char* name;
  int code;             // operation code the library sends
  const char* request;  // KOLVA request lines (100.00 in 643, receipt 25)
};

inline const std::vector<OpInfo>& ops() {
  static const std::vector<OpInfo> v = {
      {Purchase, "purchase", 1,
       "MessageID=PUR\nECRnumber=01\nECRReceiptNumber=25\nTransactionAmount=10000\nCurrency=643\n"},
      {Refund, "refund", 29,
       "MessageID=REF\nECRnumber=01\nECRReceiptNumber=25\nTransactionAmount=10000\nCurrency=643\n"
       "TrxID=406712345678\n"},
      {Cancel, "cancel", 4,
       "MessageID=VOI\nECRnumber=01\nECRReceiptNumber=25\nTransactionAmount=10000\nCurrency=643\n"
       "TrxID=25\n"},
      {Settlement, "settlement", 59, "MessageID=STL\nECRnumber=01\nECRReceiptNumber=1\n"},
  };
  return v;
}

inline bool isSale(int code) { return code == 1 || code == 4 || code == 29; }

// The terminal's plain answer to an operation: approved with 39 "00", or
// declined with 39 "05".
inline std::vector<Field> plainAnswer(int code, bool approved) {
  std::vector<Field> f = {{25, "int", std::to_string(code)},
                          {39, "str", approved ? "00" : "05"},
                          {100, "int", approved ? "1" : "0"},
                          {101, "str", approved ? "ok" : "declined"},
                          {26, "str", "000025"},
                          {27, "str", "T0000001"}};
  if (isSale(code)) {
    f.push_back({0, "int", "10000"});
    f.push_back({4, "int", "643"});
    f.push_back({14, "str", "406712345678"});
  }
  return f;
}

// Body changes.
inline std::vector<Field> drop(std::vector<Field> f, int code) {
  std::vector<Field> out;
  for (const Field& x : f)
    if (x.code != code) out.push_back(x);
  return out;
}
inline std::vector<Field> set(std::vector<Field> f, int code, const std::string& fmt,
                              const std::string& text) {
  bool found = false;
  for (Field& x : f)
    if (x.code == code) {
      x.fmt = fmt;
      x.text = text;
      found = true;
    }
  if (!found) f.push_back({code, fmt, text});
  return f;
}
inline std::vector<Field> twice(std::vector<Field> f, int code, const std::string& fmt,
                                const std::string& text) {
  f.push_back({code, fmt, text});
  return f;
}

// Printed-answer changes.
inline std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}
// Removes the line that holds `part`.
inline std::string lineDropped(std::string s, const std::string& part) {
  const size_t at = s.find(part);
  if (at == std::string::npos) return s;
  const size_t b = s.rfind('\n', at);
  const size_t e = s.find('\n', at);
  s.erase(b == std::string::npos ? 0 : b + 1, e == std::string::npos ? std::string::npos : e - b);
  return s;
}

// What a cell must give.
enum Outcome {
  NoApproval,    // the answer is no approval (failed, or read as a decline)
  Approves,      // a control: the plain approval still reads as one
  NextAnswer,    // the answer is not this request's: it is not taken and the
                 // terminal's next answer (the plain decline) is read
  NotCompleted,  // the terminal approved and says it did not complete: the
                 // answer lines carry it as given (Approve=Y, Success as sent);
                 // the add-in returns false with code 0
  AsKolva,       // (add-in outcome) the same as the KOLVA functions'
};

struct Cell {
  const char* field;
  const char* form;
  // The body of the answer, from the operation's code and the plain body.
  std::function<std::vector<Field>(int code, std::vector<Field>)> body;
  // Changes the printed answer (empty: none).
  std::function<std::string(const std::string&)> edit;
  Outcome sale;        // for purchase, refund and cancel
  Outcome settlement;  // for settlement
  bool onDecline = false;  // starts from the plain decline in place of the approval
  Outcome addinSale = AsKolva;  // the add-in's outcome for a sale, where it differs
  bool big = false;             // a document of about a mebibyte (played once per program)
};

// The outcome of a cell for an operation, through the add-in or not.
inline Outcome outcomeOf(const Cell& c, bool settlement, bool addin) {
  if (settlement) return c.settlement;
  return addin && c.addinSale != AsKolva ? c.addinSale : c.sale;
}

inline std::function<std::vector<Field>(int, std::vector<Field>)> same() {
  return [](int, std::vector<Field> f) { return f; };
}

inline int otherOp(int code) { return code == 1 ? 29 : 1; }

inline const std::vector<Cell>& cells() {
  using F = std::vector<Field>;
  auto body = [](auto fn) { return std::function<F(int, F)>(fn); };
  auto edit = [](const std::string& from, const std::string& to) {
    return std::function<std::string(const std::string&)>(
        [from, to](const std::string& s) { return replaced(s, from, to); });
  };
  static const std::vector<Cell> v = {
      // Controls.
      {"plain", "approval", same(), {}, Approves, Approves},
      {"plain", "decline", same(), {}, NoApproval, NoApproval, true},
      // 39: the response code.
      {"39", "missing", body([](int, F f) { return drop(f, 39); }), {}, NoApproval, NoApproval},
      {"39", "empty", body([](int, F f) { return set(f, 39, "str", ""); }), {}, NoApproval, NoApproval},
      {"39", "twice", body([](int, F f) { return twice(f, 39, "str", "05"); }), {}, NoApproval, NoApproval},
      {"39", "empty, then 05", body([](int, F f) { return twice(set(f, 39, "str", ""), 39, "str", "05"); }),
       {}, NoApproval, NoApproval},
      {"39", "twice, both 00", body([](int, F f) { return twice(f, 39, "str", "00"); }), {}, Approves,
       Approves},
      {"39", "XX", body([](int, F f) { return set(f, 39, "str", "XX"); }), {}, NoApproval, NoApproval},
      {"39", "Z5", body([](int, F f) { return set(f, 39, "str", "Z5"); }), {}, NoApproval, NoApproval},
      {"39", "0x05", body([](int, F f) { return set(f, 39, "str", "0x05"); }), {}, NoApproval, NoApproval},
      {"39", "0.5", body([](int, F f) { return set(f, 39, "str", "0.5"); }), {}, NoApproval, NoApproval},
      {"39", "00A", body([](int, F f) { return set(f, 39, "str", "00A"); }), {}, NoApproval, NoApproval},
      {"39", "0 5", body([](int, F f) { return set(f, 39, "str", "0 5"); }), {}, NoApproval, NoApproval},
      {"39", "-0", body([](int, F f) { return set(f, 39, "str", "-0"); }), {}, NoApproval, NoApproval},
      {"39", "+0", body([](int, F f) { return set(f, 39, "int", "+0"); }), {}, NoApproval, NoApproval},
      {"39", "disagreeing 05", body([](int, F f) { return set(f, 39, "str", "05"); }), {}, NoApproval,
       NoApproval},
      {"39", "line feed before 05", body([](int, F f) { return set(f, 39, "str", "\n05"); }), {}, NoApproval,
       NoApproval},
      {"39", "carriage return inside", body([](int, F f) { return set(f, 39, "str", "0\r0"); }), {},
       NoApproval, NoApproval},
      {"39", "line feed after 00", body([](int, F f) { return set(f, 39, "str", "00\n"); }), {}, NoApproval,
       NoApproval},
      // 0: the amount (asked 10000); a settlement's amount is the day's.
      {"0", "missing", body([](int, F f) { return drop(f, 0); }), {}, Approves, Approves},
      {"0", "twice", body([](int, F f) { return twice(set(f, 0, "int", "5000"), 0, "int", "10000"); }), {},
       NoApproval, NoApproval},
      {"0", "abc", body([](int, F f) { return set(f, 0, "int", "abc"); }), {}, NoApproval, NoApproval},
      {"0", "str format", body([](int, F f) { return set(f, 0, "str", "10000"); }), {}, NoApproval,
       NoApproval},
      {"0", "negative", body([](int, F f) { return set(f, 0, "int", "-10000"); }), {}, NoApproval,
       NoApproval},
      {"0", "100.00", body([](int, F f) { return set(f, 0, "int", "100.00"); }), {}, NoApproval, NoApproval},
      {"0", "more than asked", body([](int, F f) { return set(f, 0, "int", "20000"); }), {}, NoApproval,
       Approves},
      // The add-in cannot hand another amount back: no completed operation there.
      {"0", "less (a discount)", body([](int, F f) { return set(f, 0, "int", "9000"); }), {}, Approves,
       Approves, false, NoApproval},
      {"0", "nothing", body([](int, F f) { return set(f, 0, "int", "0"); }), {}, Approves, Approves, false,
       NoApproval},
      {"0", "line feed inside", body([](int, F f) { return set(f, 0, "int", "100\n00"); }), {}, NoApproval,
       NoApproval},
      // 4: the currency (asked 643).
      {"4", "missing", body([](int, F f) { return drop(f, 4); }), {}, Approves, Approves},
      {"4", "twice", body([](int, F f) { return twice(set(f, 4, "int", "643"), 4, "int", "840"); }), {},
       NoApproval, NoApproval},
      {"4", "RUB", body([](int, F f) { return set(f, 4, "int", "RUB"); }), {}, NoApproval, NoApproval},
      {"4", "str format", body([](int, F f) { return set(f, 4, "str", "643"); }), {}, NoApproval, NoApproval},
      {"4", "840", body([](int, F f) { return set(f, 4, "int", "840"); }), {}, NoApproval, Approves},
      {"4", "line feed inside", body([](int, F f) { return set(f, 4, "int", "64\n3"); }), {}, NoApproval,
       NoApproval},
      // 25: the operation code.
      {"25", "missing", same(),
       [](const std::string& s) { return lineDropped(s, "<FLD code=\"25\""); }, NoApproval, NoApproval},
      {"25", "twice", body([](int c, F f) { return twice(f, 25, "int", std::to_string(otherOp(c))); }), {},
       NoApproval, NoApproval},
      {"25", "1x", body([](int c, F f) { return set(f, 25, "int", std::to_string(c) + "x"); }), {},
       NoApproval, NoApproval},
      {"25", "str format", body([](int c, F f) { return set(f, 25, "str", std::to_string(c)); }), {},
       NoApproval, NoApproval},
      {"25", "another operation", body([](int c, F f) { return set(f, 25, "int", std::to_string(otherOp(c))); }),
       {}, NoApproval, NoApproval},
      {"25", "settlement's 59", body([](int c, F f) { return set(f, 25, "int", c == 59 ? "101" : "59"); }),
       {}, NoApproval, NoApproval},
      {"25", "line feed inside", body([](int c, F f) { return set(f, 25, "int", std::to_string(c) + "\n"); }),
       {}, NoApproval, NoApproval},
      // 100: Success.
      {"100", "missing", body([](int, F f) { return drop(f, 100); }), {}, Approves, Approves},
      {"100", "twice", body([](int, F f) { return twice(f, 100, "int", "0"); }), {}, NoApproval, NoApproval},
      // Success: only a number 0 says "not completed"; any other leaves the
      // verdict to the other fields.
      {"100", "abc", body([](int, F f) { return set(f, 100, "str", "abc"); }), {}, Approves, Approves},
      {"100", "2", body([](int, F f) { return set(f, 100, "int", "2"); }), {}, Approves, Approves},
      {"100", "0", body([](int, F f) { return set(f, 100, "int", "0"); }), {}, NotCompleted, NotCompleted},
      {"100", "00", body([](int, F f) { return set(f, 100, "int", "00"); }), {}, NotCompleted, NotCompleted},
      {"100", "-0", body([](int, F f) { return set(f, 100, "int", "-0"); }), {}, NotCompleted, NotCompleted},
      {"100", "line feed inside", body([](int, F f) { return set(f, 100, "int", "1\n0"); }), {}, NoApproval,
       NoApproval},
      // 101: ErrorReason, free text.
      {"101", "missing", body([](int, F f) { return drop(f, 101); }), {}, Approves, Approves},
      {"101", "twice", body([](int, F f) { return twice(f, 101, "str", "other"); }), {}, NoApproval,
       NoApproval},
      {"101", "text with '='", body([](int, F f) { return set(f, 101, "str", "a=b"); }), {}, Approves,
       Approves},
      {"101", "line feed inside", body([](int, F f) { return set(f, 101, "str", "a\nb"); }), {}, Approves,
       Approves},
      // A decline without Success, whose value adds the lines of an approval.
      {"101", "forged approval lines", body([](int, F f) {
         return set(drop(f, 100), 101, "str", "declined\nApprove=Y\r\nResponseCode=00\nSuccess=1");
       }),
       {}, NoApproval, NoApproval, true},
      {"10", "forged approval lines",
       body([](int, F f) { return set(drop(f, 100), 10, "str", "4111\nApprove=Y"); }), {}, NoApproval,
       NoApproval, true},
      // TYPE: an answer of another type answers another request.
      {"TYPE", "missing", same(), [](const std::string& s) { return lineDropped(s, "<TYPE>"); }, NextAnswer,
       NextAnswer},
      {"TYPE", "twice", same(), edit("<TYPE>XCHG</TYPE>", "<TYPE>XCHG</TYPE><TYPE>AUTH</TYPE>"), NextAnswer,
       NextAnswer},
      {"TYPE", "xchg", same(), edit("<TYPE>XCHG</TYPE>", "<TYPE>xchg</TYPE>"), NextAnswer, NextAnswer},
      {"TYPE", "AUTH", same(), edit("<TYPE>XCHG</TYPE>", "<TYPE>AUTH</TYPE>"), NextAnswer, NextAnswer},
      {"TYPE", "SETDATAEXCHANGE", same(), edit("<TYPE>XCHG</TYPE>", "<TYPE>SETDATAEXCHANGE</TYPE>"),
       NextAnswer, NextAnswer},
      {"TYPE", "line feed inside", same(), edit("<TYPE>XCHG</TYPE>", "<TYPE>XCHG&#x0A;</TYPE>"), NextAnswer,
       NextAnswer},
      // ERROR of the tail.
      {"ERROR", "missing", same(), [](const std::string& s) { return lineDropped(s, "<ERROR>"); }, Approves,
       Approves},
      {"ERROR", "twice", same(), edit("<ERROR>0</ERROR>", "<ERROR>0</ERROR><ERROR>400</ERROR>"), NoApproval,
       NoApproval},
      {"ERROR", "X", same(), edit("<ERROR>0</ERROR>", "<ERROR>X</ERROR>"), NoApproval, NoApproval},
      {"ERROR", "E100", same(), edit("<ERROR>0</ERROR>", "<ERROR>E100</ERROR>"), NoApproval, NoApproval},
      {"ERROR", "0x190", same(), edit("<ERROR>0</ERROR>", "<ERROR>0x190</ERROR>"), NoApproval, NoApproval},
      {"ERROR", "line feed inside", same(), edit("<ERROR>0</ERROR>", "<ERROR>0&#x0A;</ERROR>"), NoApproval,
       NoApproval},
      // The envelope: one of each element, one document.
      {"BODY", "twice, the second declining", same(),
       edit(" </BODY>\r\n", " </BODY>\r\n <BODY>\r\n  <FLD code=\"39\" fmt=\"str\">05</FLD>\r\n </BODY>\r\n"),
       NoApproval, NoApproval},
      {"TAIL", "twice, the second with ERROR 400", same(),
       edit(" </TAIL>\r\n", " </TAIL>\r\n <TAIL>\r\n  <SIGN>0</SIGN>\r\n  <ERROR>400</ERROR>\r\n </TAIL>\r\n"),
       NoApproval, NoApproval},
      {"TAIL", "twice, the second with ERROR 100", same(),
       edit(" </TAIL>\r\n", " </TAIL>\r\n <TAIL>\r\n  <SIGN>0</SIGN>\r\n  <ERROR>100</ERROR>\r\n </TAIL>\r\n"),
       NoApproval, NoApproval},
      {"HEAD", "twice, the second of another ID and TYPE", same(),
       edit(" </HEAD>\r\n",
            " </HEAD>\r\n <HEAD>\r\n  <TYPE>AUTH</TYPE>\r\n  <ID>00000000-1111-2222-3333-444444444444</ID>\r\n"
            " </HEAD>\r\n"),
       NoApproval, NoApproval},
      {"RSP", "a second document declining", same(),
       [](const std::string& s) { return s + replaced(s, ">00</FLD>", ">05</FLD>"); }, NoApproval, NoApproval},
      {"RSP", "text after the document", same(), [](const std::string& s) { return s + "05"; }, NoApproval,
       NoApproval},
      // Field codes: one plain decimal number, read once.
      {"39", "22-digit code with 00 before 05",
       body([](int, F f) { return set(f, 39, "str", "05"); }),
       edit("<FLD code=\"39\"", "<FLD code=\"0000000000000000000039\" fmt=\"str\">00</FLD><FLD code=\"39\""),
       NoApproval, NoApproval},
      {"100", "22-digit code with 1 before 0", body([](int, F f) { return set(f, 100, "int", "0"); }),
       edit("<FLD code=\"100\"", "<FLD code=\"0000000000000000000100\" fmt=\"int\">1</FLD><FLD code=\"100\""),
       NoApproval, NoApproval},
      {"0", "22-digit code with 10000 before 20000", body([](int, F f) { return set(f, 0, "int", "20000"); }),
       edit("<FLD code=\"0\"", "<FLD code=\"0000000000000000000000\" fmt=\"int\">10000</FLD><FLD code=\"0\""),
       NoApproval, NoApproval},
      {"25", "22-digit code with this operation before another",
       body([](int c, F f) {
         f = set(f, 25, "int", std::to_string(otherOp(c)));
         f.insert(f.begin(), Field{99999, "int", std::to_string(c)});
         return f;
       }),
       edit("<FLD code=\"99999\"", "<FLD code=\"0000000000000000000025\""), NoApproval, NoApproval},
      {"39", "code \" 39\" declining", same(),
       edit("<FLD code=\"39\"", "<FLD code=\" 39\" fmt=\"str\">05</FLD><FLD code=\"39\""), NoApproval,
       NoApproval},
      {"39", "declining FLD nested in the BODY", same(),
       edit(" </BODY>", "  <X><FLD code=\"39\" fmt=\"str\">05</FLD></X>\r\n </BODY>"), NoApproval, NoApproval},
      // A text is all its text.
      {"39", "0<!---->5", same(), edit(">00</FLD>", ">0<!---->5</FLD>"), NoApproval, NoApproval},
      {"39", "0<![CDATA[5]]>", same(), edit(">00</FLD>", ">0<![CDATA[5]]></FLD>"), NoApproval, NoApproval},
      {"39", "0<I/>5", same(), edit(">00</FLD>", ">0<I/>5</FLD>"), NoApproval, NoApproval},
      {"0", "1<!---->00000 (more than asked)", same(), edit(">10000</FLD>", ">1<!---->00000</FLD>"),
       NoApproval, Approves},
      {"ERROR", "<!---->400", same(), edit("<ERROR>0</ERROR>", "<ERROR><!---->400</ERROR>"), NoApproval,
       NoApproval},
      {"ERROR", "<X/> inside", same(), edit("<ERROR>0</ERROR>", "<ERROR>0<X/></ERROR>"), NoApproval,
       NoApproval},
      {"39", "<!--c-->00", same(), edit(">00</FLD>", "><!--c-->00</FLD>"), Approves, Approves},
      {"39", "0<![CDATA[0]]>", same(), edit(">00</FLD>", ">0<![CDATA[0]]></FLD>"), Approves, Approves},
      // Found by the fuzz target's oracle: a value without quotes, which the
      // parser guesses at.
      {"39", "format without quotes", same(), edit("<FLD code=\"39\" fmt=\"str\">", "<FLD code=\"39\" fmt=str>"),
       NoApproval, NoApproval},
      {"100", "format without quotes, holding markup", same(),
       edit("<FLD code=\"100\" fmt=\"int\">", "<FLD code=\"100\" fmt=<?xml>"), NoApproval, NoApproval},
      {"26", "attributes not apart", same(),
       edit("<FLD code=\"26\" fmt=\"str\">", "<FLD code=\"26\"fmt=\"str\">"), NoApproval, NoApproval},
      {"BODY", "markup that starts no element", same(), edit(" </BODY>", "  <\rX/>\r\n </BODY>"), NoApproval,
       NoApproval},
      {"HEAD", "a declaration inside", same(), edit("<VERSION>", "<?xml x>\r\n  <VERSION>"), NoApproval,
       NoApproval},
      {"AUTH", "twice with two texts", same(), edit("<AUTH>", "<AUTH>AU</AUTH><AUTH>"), NoApproval, NoApproval},
      {"RSP", "markup after the document", same(), [](const std::string& s) { return s + "<<RRP>"; },
       NoApproval, NoApproval},
      {"RSP", "a comment after the document that does not end", same(),
       [](const std::string& s) { return s + "<!--\r\n"; }, NoApproval, NoApproval},
      // Character references: windows-1251 without a declaration.
      {"39", "&#x130;&#x130;", same(), edit(">00</FLD>", ">&#x130;&#x130;</FLD>"), NoApproval, NoApproval},
      {"39", "0&#0;5", same(), edit(">00</FLD>", ">0&#0;5</FLD>"), NoApproval, NoApproval},
      {"39", "&#x;0", same(), edit(">00</FLD>", ">&#x;0</FLD>"), NoApproval, NoApproval},
      {"0", "&#x131;&#x130;&#x130;&#x130;&#x130;", same(),
       edit(">10000</FLD>", ">&#x131;&#x130;&#x130;&#x130;&#x130;</FLD>"), NoApproval, Approves},
      {"ERROR", "&#x130;", same(), edit("<ERROR>0</ERROR>", "<ERROR>&#x130;</ERROR>"), NoApproval, NoApproval},
      {"TYPE", "XCHG&#x100;", same(), edit("<TYPE>XCHG</TYPE>", "<TYPE>XCHG&#x100;</TYPE>"), NoApproval,
       NoApproval},
      {"26", "&#x4E00;25", same(), edit(">000025</FLD>", ">&#x4E00;25</FLD>"), NoApproval, NoApproval},
      {"39", "&#x30;&#48;", same(), edit(">00</FLD>", ">&#x30;&#48;</FLD>"), Approves, Approves},
      {"101", "&#x4E00; and &#x410;", same(), edit(">ok</FLD>", ">&#x4E00; and &#x410;</FLD>"), Approves,
       Approves},
      // One bound on every way in: a document over it is unusable; a free text
      // over its own bound is cut and the verdict stays.
      {"101", "a document over the bound", body([](int, F f) { return set(f, 101, "str", std::string(1100000, 'e')); }),
       {}, NoApproval, NoApproval, false, AsKolva, true},
      {"101", "over its own bound", body([](int, F f) { return set(f, 101, "str", std::string(900000, 'e')); }),
       {}, Approves, Approves, false, AsKolva, true},
  };
  return v;
}

// The transports a cell is played over.
enum Transport { Http, Com };
inline const char* transportName(Transport t) { return t == Http ? "http" : "com"; }

// The terminal's answer for one cell and operation.
inline tamsosim::Action cellAction(const Cell& c, int code) {
  tamsosim::Action a;
  a.fields = c.body(code, plainAnswer(code, !c.onDecline));
  a.edit = c.edit;
  return a;
}

inline std::string cellName(const Cell& c, const OpInfo& op) {
  return std::string(op.name) + ": field " + c.field + " " + c.form;
}

}  // namespace tamsocells
