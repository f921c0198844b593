// The terminal's answer fields read strictly and checked against the request.
#include "tanswer.h"

#include "tcfg.h"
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

bool tamso_field_given_twice(const TiXmlElement* body, int& code) {
  if (!body) return false;
  std::map<std::string, std::pair<std::string, std::string>> seen;
  for (const TiXmlElement* f = body->FirstChildElement("FLD"); f; f = f->NextSiblingElement("FLD")) {
    const char* c = f->Attribute("code");
    if (!c) continue;
    const char* fmt = f->Attribute("fmt");
    const char* text = f->GetText();
    std::pair<std::string, std::string> value(fmt ? fmt : "", text ? text : "");
    long long n = 0;
    // "7" and "07" name one field.
    const bool numeric = tamso_read_decimal(c, n, true);
    auto [it, fresh] = seen.emplace(numeric ? std::to_string(n) : std::string(c), value);
    if (!fresh && it->second != value) {
      code = numeric && n >= INT_MIN && n <= INT_MAX ? static_cast<int>(n) : -1;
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
};

// The fields the check reads, with the format and the form each must have
// when present: decimal digits (signed: one sign allowed) of at most
// `digits` characters.
struct FieldRow {
  int code;
  Kind kind;
  int fmt;  // FMT_NONE: any format
  int digits;
  bool sign;
};

enum : int { F_AMOUNT = 0, F_CURRENCY = 4, F_OPERATION = 25, F_RESPONSE = 39, F_SUCCESS = 100 };

// Rows in this order; R_* index them.
enum : size_t { R_OPERATION, R_AMOUNT, R_CURRENCY, R_RESPONSE, R_SUCCESS, R_COUNT };
const FieldRow kRows[R_COUNT] = {
    {F_OPERATION, Kind::Request, FMT_INT, 9, false},
    {F_AMOUNT, Kind::Money, FMT_INT, 12, false},
    {F_CURRENCY, Kind::Money, FMT_INT, 3, false},
    {F_RESPONSE, Kind::Mark, FMT_NONE, 10, false},
    {F_SUCCESS, Kind::Mark, FMT_NONE, 10, true},
};

// Operations whose answer can approve a payment or close the day.
bool approves(int op) { return op == 1 || op == 4 || op == 29 || op == 59; }
bool sale(int op) { return op == 1 || op == 4 || op == 29; }

// One field of the table as read.
struct Read {
  const char* text = nullptr;  // nullptr: absent (no such field or no text)
  bool ok = false;             // present in the table's format and form
  long long value = 0;
};

Read readRow(const TiXmlElement* body, const FieldRow& row) {
  Read r;
  int fmt = FMT_NONE;
  r.text = getFldData(body, row.code, &fmt);
  if (!r.text) return r;
  const bool fmtOk = row.fmt == FMT_NONE || fmt == row.fmt;
  const size_t len = strlen(r.text);
  const size_t limit = static_cast<size_t>(row.digits) + (row.sign ? 1 : 0);
  r.ok = fmtOk && len <= limit && tamso_read_decimal(r.text, r.value, row.sign);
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
  const Read& success = r[R_SUCCESS];
  if (op.text && e.op != 0 && op.value != e.op)
    return refuse(why, "field 25 names another operation than %d", e.op);
  if (!approves(e.op)) return true;
  if (!op.text) return refuse(why, "field %d missing", F_OPERATION);
  if (!response.text) return refuse(why, "field %d missing", F_RESPONSE);
  if (success.text && success.value == 0 && allZeros(response.text))
    return refuse(why, "field %d says the approval did not complete", F_SUCCESS);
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

bool tamso_take_xchg(const TiXmlElement* body, const tamso_expect& e, tamso_map& ans,
                     std::string& why) {
  Read r[R_COUNT];
  for (size_t i = 0; i < R_COUNT; ++i) r[i] = readRow(body, kRows[i]);
  if (!check(e, r, why)) return false;

  tamso_map got;
  int fmt = FMT_NONE;
  auto field = [&](int code, int want) -> const char* {
    const char* t = getFldData(body, code, &fmt);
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
    // Only decimal zeros alone approve; a code that does not read is no approval.
    const bool zero = r[R_RESPONSE].ok && allZeros(t);
    got.emplace("ResponseCode", zero ? "00" : t);
    got.emplace("Approve", zero ? "Y" : "N");
  }
  if (const char* t = r[R_SUCCESS].text) got.emplace("Success", t);
  if (const char* t = field(101, FMT_NONE)) got.emplace("ErrorReason", t);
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
  if (field(90, FMT_B64) && getFldDataB64(body, 90, receipt))
    got.emplace("RcptData", addSpaceToAllForFewString(receipt, s_tamso_cfg.rcpWidth));

  for (auto& [k, v] : got) ans.emplace(k, std::move(v));
  return true;
}
