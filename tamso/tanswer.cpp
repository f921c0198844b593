// The terminal's answer fields read strictly and checked against the request.
#include "tanswer.h"

#include "tcfg.h"
#include "tlog.h"
#include "tutil.h"
#include "txml.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

bool tamso_read_decimal(const char* s, long long& out, bool allowSign) {
  if (!s) return false;
  bool negative = false;
  if (allowSign && (*s == '-' || *s == '+')) negative = *s++ == '-';
  if (!*s) return false;
  long long v = 0;
  int digits = 0;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9' || ++digits > 18) return false;
    v = v * 10 + (*s - '0');
  }
  out = negative ? -v : v;
  return true;
}

bool tamso_field_code(const char* text, int& code) {
  long long v = 0;
  if (!tamso_read_decimal(text, v) || v > INT_MAX) return false;
  code = static_cast<int>(v);
  return true;
}

bool tamso_field_given_twice(const AnswerDoc& doc, int& code) {
  std::map<int, const AnswerField*> seen;
  for (const AnswerField& f : doc.fields) {
    auto [it, fresh] = seen.emplace(f.code, &f);
    if (!fresh && (it->second->fmtName != f.fmtName || it->second->value.text != f.value.text ||
                   it->second->value.unholdable != f.value.unholdable)) {
      code = f.code;
      return true;
    }
  }
  return false;
}

std::string tamso_line_value(const std::string& value) {
  std::string v = value;
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  return v;
}

namespace {

// What a field of the answer is to the check.
enum class Kind {
  Request,  // names the request: must equal the request's value
  Money,    // amount or currency: compared with the request's for a sale
  Mark,     // approval mark: every mark must agree
  Text,     // taken as sent
};

// The forms a row reads.
enum class Form {
  Decimal,  // decimal digits (signed: one sign allowed) of at most `digits`
  Code,     // decimal digits of at most `digits`, or any text that is not made
            // of digits alone (a code the terminal gives as text: no approval)
  Text,     // any text without a control byte
  Any,      // any text
};

// The fields the check reads, with the format and the form each must have
// when present. A character reference the encoding cannot hold makes any of
// them unreadable.
struct FieldRow {
  int code;
  Kind kind;
  int fmt;  // FMT_NONE: any format
  Form form;
  int digits;
  bool sign;
};

enum : int {
  F_AMOUNT = 0,
  F_CURRENCY = 4,
  F_OPERATION = 25,
  F_RECEIPT = 26,
  F_RESPONSE = 39,
  F_SUCCESS = 100,
};

// Rows in this order; R_* index them.
enum : size_t { R_OPERATION, R_AMOUNT, R_CURRENCY, R_RESPONSE, R_SUCCESS, R_RECEIPT, R_COUNT };
const FieldRow kRows[R_COUNT] = {
    {F_OPERATION, Kind::Request, FMT_INT, Form::Decimal, 9, false},
    {F_AMOUNT, Kind::Money, FMT_INT, Form::Decimal, 12, false},
    {F_CURRENCY, Kind::Money, FMT_INT, Form::Decimal, 3, false},
    {F_RESPONSE, Kind::Mark, FMT_NONE, Form::Code, 10, false},
    // Success is any text; it is the add-in that reads a 0 as "not completed".
    {F_SUCCESS, Kind::Mark, FMT_NONE, Form::Text, 0, false},
    {F_RECEIPT, Kind::Text, FMT_NONE, Form::Any, 0, false},
};

// Operations whose answer can approve a payment or close the day.
bool approves(int op) { return op == 1 || op == 4 || op == 29 || op == 59; }
bool sale(int op) { return op == 1 || op == 4 || op == 29; }

// One field of the table as read.
struct Read {
  const char* text = nullptr;  // nullptr: absent (no such field or no text)
  bool ok = false;             // present in the table's format and form
  bool unholdable = false;     // held a character the encoding cannot hold
  long long value = 0;
};

bool allDigits(const char* s) {
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

bool hasControl(const char* s) {
  for (; *s; ++s)
    if (static_cast<unsigned char>(*s) < 0x20 || *s == 0x7F) return true;
  return false;
}

Read readRow(const AnswerDoc& doc, const FieldRow& row) {
  Read r;
  int fmt = FMT_NONE;
  r.text = getFldData(doc, row.code, &fmt);
  if (!r.text) return r;
  for (const AnswerField& f : doc.fields)
    if (f.code == row.code) r.unholdable = r.unholdable || f.value.unholdable;
  const bool fmtOk = row.fmt == FMT_NONE || fmt == row.fmt;
  const size_t len = strlen(r.text);
  const size_t limit = static_cast<size_t>(row.digits) + (row.sign ? 1 : 0);
  switch (row.form) {
    case Form::Decimal:
      r.ok = fmtOk && len <= limit && tamso_read_decimal(r.text, r.value, row.sign);
      break;
    case Form::Code:
      r.ok = fmtOk && (!allDigits(r.text) || (len <= limit && tamso_read_decimal(r.text, r.value)));
      break;
    case Form::Text: r.ok = fmtOk && !hasControl(r.text); break;
    case Form::Any: r.ok = fmtOk; break;
  }
  return r;
}

bool allZeros(const char* s) {
  for (; *s; ++s)
    if (*s != '0') return false;
  return true;
}

// The request's value of a key as a number; false when it has none.
bool requestNumber(const tamso_expect& e, const char* key, long long& v) {
  if (!e.request) return false;
  auto it = e.request->find(key);
  return it != e.request->end() && !it->second.empty() &&
         tamso_read_decimal(it->second.c_str(), v);
}

// A free text cut at its bound; the cut is logged.
std::string cut(const char* what, std::string text, size_t bound) {
  if (text.size() > bound) {
    outlog(1, "%s cut to %d of %d bytes", what, static_cast<int>(bound), static_cast<int>(text.size()));
    text.resize(bound);
  }
  return text;
}

bool refuse(std::string& why, const char* text, int code) {
  char buf[96];
  snprintf(buf, sizeof buf, text, code);
  why = buf;
  return false;
}

// The check of the table's fields against the request.
bool check(const tamso_expect& e, const Read (&r)[R_COUNT], std::string& why) {
  for (size_t i = 0; i < R_COUNT; ++i) {
    const FieldRow& row = kRows[i];
    if (r[i].unholdable)
      return refuse(why, "field %d holds a character the encoding cannot hold", row.code);
    // What names the request is read strictly for every operation; money and
    // marks where the answer can approve (elsewhere a field that does not
    // read is not taken, as one of another format).
    const bool strict = row.kind == Kind::Request || approves(e.op);
    if (r[i].text && !r[i].ok && strict) return refuse(why, "field %d cannot be read", row.code);
  }
  const Read& op = r[R_OPERATION];
  const Read& amount = r[R_AMOUNT];
  const Read& currency = r[R_CURRENCY];
  const Read& response = r[R_RESPONSE];
  if (op.text && e.op != 0 && op.value != e.op)
    return refuse(why, "field 25 names another operation than %d", e.op);
  if (!approves(e.op)) return true;
  if (!op.text) return refuse(why, "field %d missing", F_OPERATION);
  if (!response.text) return refuse(why, "field %d missing", F_RESPONSE);
  if (sale(e.op)) {
    long long asked = 0;
    if (amount.text && requestNumber(e, "TransactionAmount", asked) && amount.value > asked)
      return refuse(why, "field %d is more than the amount asked", F_AMOUNT);
    if (currency.text && requestNumber(e, "Currency", asked) && currency.value != asked)
      return refuse(why, "field %d is not the currency asked", F_CURRENCY);
  }
  return true;
}

}  // namespace

bool tamso_take_xchg(const AnswerDoc& doc, const tamso_expect& e, tamso_map& ans,
                     std::string& why) {
  Read r[R_COUNT];
  for (size_t i = 0; i < R_COUNT; ++i) r[i] = readRow(doc, kRows[i]);
  if (!check(e, r, why)) return false;

  tamso_map got;
  int fmt = FMT_NONE;
  auto field = [&](int code, int want) -> const char* {
    const char* t = getFldData(doc, code, &fmt);
    return t && (want == FMT_NONE || fmt == want) ? t : nullptr;
  };
  auto addInt = [&](const char* key, int code) {
    long long v = 0;
    if (const char* t = field(code, FMT_INT); t && tamso_read_decimal(t, v, true))
      got.emplace(key, std::to_string(v));
  };
  auto addStr = [&](const char* key, int code) {
    if (const char* t = field(code, FMT_STR)) got.emplace(key, t);
  };

  // The fields taken follow the operation the answer names (when it names one,
  // the check made it the request's).
  const int op = r[R_OPERATION].text ? static_cast<int>(r[R_OPERATION].value) : 0;
  const bool saleOp = sale(op);
  if (r[R_AMOUNT].ok) got.emplace("TransactionAmount", std::to_string(r[R_AMOUNT].value));
  if (r[R_CURRENCY].ok) got.emplace("Currency", std::to_string(r[R_CURRENCY].value));
  addStr("ProcessingCode", 15);
  if (const char* t = r[R_RESPONSE].text) {
    // Only decimal zeros alone approve; a code that is not made of digits
    // ("Z3", "+0", " 0") is no approval and stands as the terminal sent it.
    const bool zero = r[R_RESPONSE].ok && allZeros(t);
    got.emplace("ResponseCode", zero ? "00" : cut("ResponseCode", t, kMaxFreeText));
    got.emplace("Approve", zero ? "Y" : "N");
  }
  if (const char* t = r[R_SUCCESS].text) got.emplace("Success", t);
  if (const char* t = field(101, FMT_NONE)) got.emplace("ErrorReason", cut("ErrorReason", t, kMaxFreeText));
  addStr("MerchantNo", 28);
  addStr("InvoiceNumber", 26);
  if (saleOp) {
    if (const char* t = field(23, FMT_STR)) got["InvoiceNumber"] = t;
  }
  if (saleOp || op == 101) addStr("TerminalID", 27);
  if (op == 1 || op == 30 || op == 101) {
    addInt("POSEntryMode", 8);
    addStr("PAN", 10);
  }
  if (op == 30) addStr("CardHash", 11);
  if (op == 1 || op == 101) {
    addStr("AuthorizationID", 13);
    addStr("RRN", 14);
  }
  if (const char* t = field(6, FMT_STR)) {
    const std::string d = t;
    if (d.size() >= 14) {
      got.emplace("Date", d.substr(6, 2) + d.substr(4, 2));
      got.emplace("Time", d.substr(8, 4));
    }
  }
  long long sub = 0;
  if (const char* t = field(65, FMT_INT); !t || !tamso_read_decimal(t, sub, true)) sub = 0;
  got.emplace("SRVsubfunction", sub == 1 ? "0F" : sub == 2 ? "0E" : sub == 3 ? "0D" : "");
  std::string receipt;
  if (field(90, FMT_B64) && getFldDataB64(doc, 90, receipt))
    got.emplace("RcptData",
                cut("the receipt", addSpaceToAllForFewString(receipt, s_tamso_cfg.rcpWidth),
                    kMaxReceiptText));

  for (auto& [k, v] : got) ans.emplace(k, std::move(v));
  return true;
}
