// libFuzzer target: arbitrary answers through the answer check, with an
// oracle. Every input is checked once as an answer to a request of the type
// its second byte names (crashes only), then as the XCHG answer of a
// purchase, a refund, a cancel and a settlement: whenever on_resp reports an
// approval, an independent strict reading of the document (below, without
// the XML parser the library uses) must give one too.
#include "tanswer.h"
#include "tcfg.h"
#include "tcrypto.h"
#include "tkolva.h"
#include "txml.h"
#include "tprovision.h"

#include <openssl/rsa.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// No relay certificate in this build.
const unsigned char tamso_provision_relay_pfx[] = {0};
const size_t tamso_provision_relay_pfx_size = 0;
const char tamso_provision_pass_named[2][16] = {{0}, {0}};
const char tamso_provision_pass_builtin[2][16] = {{0}, {0}};

namespace oracle {

// One element as the strict reading sees it.
struct Node {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<Node> kids;
  std::string text;        // whole text: pieces joined, comments dropped
  bool unholdable = false; // a reference the encoding cannot hold
  std::vector<std::string> unholdableAttrs;  // attributes holding such a reference
};

// The windows-1251 byte of a code point (-1: none).
int cp1251(unsigned long cp) {
  static const unsigned short high[64] = {
      0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
      0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
      0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
      0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
      0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
  if (cp == 0) return -1;
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x410 && cp <= 0x44F) return static_cast<int>(cp - 0x410 + 0xC0);
  for (int i = 0; i < 64; ++i)
    if (high[i] == cp) return 0x80 + i;
  return -1;
}

class Reader {
 public:
  explicit Reader(const std::string& s) : s_(s) {}

  bool document(Node& root) {
    if (s_.find('\0') != std::string::npos) return false;
    if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      utf8_ = true;
      i_ = 3;
    }
    bool first = true;
    bool haveRoot = false;
    while (true) {
      skipBlanks();
      if (i_ >= s_.size()) return haveRoot;
      if (s_.compare(i_, 5, "<?xml") == 0 && first && !haveRoot) {
        if (!declaration()) return false;
      } else if (s_.compare(i_, 4, "<!--") == 0) {
        if (!skipPast("-->", 4)) return false;
      } else if (s_.compare(i_, 2, "<?") == 0) {
        if (!skipPast("?>")) return false;
      } else if (s_.compare(i_, 2, "<!") == 0 && !haveRoot) {
        if (!skipPast(">")) return false;
      } else if (s_[i_] == '<' && !haveRoot) {
        if (!element(root, 0)) return false;
        haveRoot = true;
      } else {
        return false;
      }
      first = false;
    }
  }

 private:
  // White space as the library's parser takes it (form feed and vertical tab too).
  static bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  }
  void skipBlanks() {
    while (i_ < s_.size() && blank(s_[i_])) ++i_;
  }
  // Past the first `end` after the `from` bytes that open the markup ("<!-->"
  // opens a comment and does not end it).
  bool skipPast(const char* end, size_t from = 0) {
    const size_t e = s_.find(end, i_ + from);
    if (e == std::string::npos) return false;
    i_ = e + strlen(end);
    return true;
  }
  bool declaration() {
    const size_t e = s_.find("?>", i_);
    if (e == std::string::npos) return false;
    const std::string d = s_.substr(i_, e - i_);
    i_ = e + 2;
    size_t at = d.find("encoding");
    if (at == std::string::npos) {
      utf8_ = true;
      return true;
    }
    at = d.find_first_of("\"'", at);
    if (at == std::string::npos) {
      utf8_ = true;
      return true;
    }
    std::string v = d.substr(at + 1, 5);
    for (char& c : v)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    utf8_ = utf8_ || v.empty() || d[at + 1] == d[at] || v.rfind("UTF-8", 0) == 0 || v.rfind("UTF8", 0) == 0;
    return true;
  }
  // Names as the library's parser reads them (bytes from 0x7F on count as
  // letters); a name decides nothing the check reads but FLD, code and fmt.
  static bool nameChar(char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':') return true;
    if (first) return static_cast<unsigned char>(c) >= 0x7F;
    return (c >= '0' && c <= '9') || c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x7F;
  }
  bool name(std::string& out) {
    const size_t b = i_;
    if (i_ >= s_.size() || !nameChar(s_[i_], true)) return false;
    while (i_ < s_.size() && nameChar(s_[i_], false)) ++i_;
    out = s_.substr(b, i_ - b);
    return true;
  }
  void put(std::string& out, unsigned long cp, bool& unholdable) {
    if (utf8_) {
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        out += '?';
        unholdable = true;
      } else if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      }
      return;
    }
    const int b = cp1251(cp);
    if (b < 0) {
      out += '?';
      unholdable = true;
    } else {
      out += static_cast<char>(b);
    }
  }
  // At '&': a reference or entity appended; false for a malformed reference.
  bool reference(std::string& out, bool& unholdable) {
    static const std::pair<const char*, char> named[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    if (s_.compare(i_, 2, "&#") == 0) {
      size_t j = i_ + 2;
      const bool hex = j < s_.size() && s_[j] == 'x';
      if (hex) ++j;
      unsigned long cp = 0;
      bool big = false;
      for (; j < s_.size() && s_[j] != ';'; ++j) {
        const char c = s_[j];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return false;
        if (cp > 0x10FFFF) big = true;
        else cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(d);
      }
      if (j >= s_.size()) return false;
      put(out, big ? 0x110000 : cp, unholdable);
      i_ = j + 1;
      return true;
    }
    for (const auto& [text, c] : named) {
      if (s_.compare(i_, strlen(text), text) == 0) {
        out += c;
        i_ += strlen(text);
        return true;
      }
    }
    out += '&';  // an ampersand that names nothing stands for itself
    ++i_;
    return true;
  }
  bool element(Node& n, int depth) {
    if (depth > 60) return false;
    ++i_;  // '<'
    if (!name(n.name)) return false;
    while (true) {
      const size_t before = i_;
      skipBlanks();
      if (i_ >= s_.size()) return false;
      if (s_.compare(i_, 2, "/>") == 0) {
        i_ += 2;
        return true;
      }
      if (s_[i_] == '>') {
        ++i_;
        break;
      }
      if (i_ == before) return false;  // attributes are separated by blanks
      std::string an, av;
      if (!name(an)) return false;
      skipBlanks();
      if (i_ >= s_.size() || s_[i_] != '=') return false;
      ++i_;
      skipBlanks();
      if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) return false;
      const char q = s_[i_++];
      bool unholdable = false;
      while (i_ < s_.size() && s_[i_] != q) {
        if (s_[i_] == '&') {
          if (!reference(av, unholdable)) return false;
        } else {
          av += s_[i_++];
        }
      }
      if (i_ >= s_.size()) return false;
      ++i_;
      for (const auto& a : n.attrs)
        if (a.first == an) return false;
      n.attrs.emplace_back(an, av);
      if (unholdable) n.unholdableAttrs.push_back(an);
    }
    // Content: the text with each byte marked when it is a blank as written.
    std::string text;
    std::vector<bool> rawBlank;
    auto add = [&](const std::string& piece, bool raw) {
      for (char c : piece) {
        text += c;
        rawBlank.push_back(raw && blank(c));
      }
    };
    while (true) {
      if (i_ >= s_.size()) return false;
      if (s_.compare(i_, 2, "</") == 0) {
        i_ += 2;
        std::string end;
        if (!name(end) || end != n.name) return false;
        skipBlanks();
        if (i_ >= s_.size() || s_[i_] != '>') return false;
        ++i_;
        break;
      }
      if (s_.compare(i_, 4, "<!--") == 0) {
        if (!skipPast("-->", 4)) return false;
      } else if (s_.compare(i_, 9, "<![CDATA[") == 0) {
        const size_t e = s_.find("]]>", i_ + 9);
        if (e == std::string::npos) return false;
        add(s_.substr(i_ + 9, e - i_ - 9), false);
        i_ = e + 3;
      } else if (s_.compare(i_, 2, "<?") == 0) {
        if (!skipPast("?>")) return false;
      } else if (s_[i_] == '<') {
        n.kids.emplace_back();
        if (!element(n.kids.back(), depth + 1)) return false;
      } else if (s_[i_] == '&') {
        std::string piece;
        if (!reference(piece, n.unholdable)) return false;
        add(piece, false);
      } else {
        add(std::string(1, s_[i_++]), true);
      }
    }
    size_t b = 0, e = text.size();
    while (b < e && rawBlank[b]) ++b;
    while (e > b && rawBlank[e - 1]) --e;
    n.text = text.substr(b, e - b);
    return true;
  }

  const std::string& s_;
  size_t i_ = 0;
  bool utf8_ = false;
};

bool digits(const std::string& t, size_t most, long long& v, bool sign = false) {
  size_t i = 0;
  bool neg = false;
  if (sign && !t.empty() && (t[0] == '-' || t[0] == '+')) {
    neg = t[0] == '-';
    i = 1;
  }
  if (i >= t.size() || t.size() - i > most) return false;
  v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  if (neg) v = -v;
  return true;
}

const std::string* attr(const Node& n, const char* name) {
  for (const auto& a : n.attrs)
    if (a.first == name) return &a.second;
  return nullptr;
}

bool fieldsOnlyInBody(const Node& n, const Node* body) {
  for (const Node& k : n.kids) {
    if (k.name == "FLD" && &n != body) return false;
    if (!fieldsOnlyInBody(k, body)) return false;
  }
  return true;
}

// The text of HEAD's or TAIL's child of that name; false when it is given
// twice with two texts.
bool child(const Node* parent, const char* name, std::string& out, bool& present) {
  present = false;
  if (!parent) return true;
  for (const Node& k : parent->kids) {
    if (k.name != name) continue;
    if (present && k.text != out) return false;
    out = k.text;
    present = true;
  }
  return true;
}

// True when the document is an approval of the XCHG operation `op` (asked
// 10000 in 643 for a sale).
bool approves(const std::string& sent, int op) {
  // Zero bytes that close the text, and nothing after them, are the
  // terminator of the terminal's C string.
  std::string doc = sent;
  while (!doc.empty() && doc.back() == '\0') doc.pop_back();
  Node root;
  if (!Reader(doc).document(root) || root.name != "RSP") return false;
  const Node *head = nullptr, *body = nullptr, *tail = nullptr;
  for (const Node& k : root.kids) {
    const Node** slot = k.name == "HEAD" ? &head : k.name == "BODY" ? &body : k.name == "TAIL" ? &tail : nullptr;
    if (!slot) continue;
    if (*slot) return false;
    *slot = &k;
  }
  if (!head || !body || !tail || !fieldsOnlyInBody(root, body)) return false;
  // HEAD's and TAIL's children are texts; what the check reads of them holds
  // only what the encoding holds.
  for (const Node& k : head->kids)
    if (!k.kids.empty() || k.unholdable) return false;
  for (const Node& k : tail->kids)
    if (!k.kids.empty() || (k.name == "ERROR" && k.unholdable)) return false;
  std::string type, id, auth, sign, error;
  bool has = false;
  if (!child(head, "TYPE", type, has) || !has || type != "XCHG") return false;
  if (!child(head, "ID", id, has) || !has || id.empty()) return false;
  if (!child(head, "AUTH", auth, has) || !has || auth.empty() || auth.size() > 1023) return false;
  if (!child(head, "VERSION", error, has)) return false;
  if (!child(tail, "SIGN", sign, has) || !has || sign.empty() || sign.size() > 1023) return false;
  if (!child(tail, "MESSAGE", error, has)) return false;
  long long v = 0;
  if (!child(tail, "ERROR", error, has)) return false;
  if (has && !error.empty() && (!digits(error, 18, v, true) || v != 0)) return false;

  struct Fld {
    std::string fmt, text;
    bool unholdable;
  };
  std::map<long long, Fld> fields;
  for (const Node& f : body->kids) {
    if (f.name != "FLD") continue;
    const std::string* code = attr(f, "code");
    long long c = 0;
    if (!code || !digits(*code, 18, c) || c > 0x7FFFFFFF || !f.kids.empty()) return false;
    const std::string* fmt = attr(f, "fmt");
    bool fmtUnholdable = false;
    for (const std::string& a : f.unholdableAttrs) fmtUnholdable = fmtUnholdable || a == "fmt";
    Fld value{fmt ? *fmt : "", f.text, f.unholdable || fmtUnholdable};
    auto [it, fresh] = fields.emplace(c, value);
    if (!fresh && (it->second.fmt != value.fmt || it->second.text != value.text ||
                   it->second.unholdable != value.unholdable))
      return false;
  }
  auto field = [&](long long code) -> const Fld* {
    auto it = fields.find(code);
    return it == fields.end() || it->second.text.empty() ? nullptr : &it->second;
  };
  // A field without text is absent, whatever its attributes hold.
  for (long long code : {0, 4, 25, 26, 39, 100})
    if (const Fld* f = field(code); f && f->unholdable) return false;
  const bool sale = op != 59;
  const Fld* f = field(25);
  if (!f || f->fmt != "int" || !digits(f->text, 9, v) || v != op) return false;
  f = field(39);
  if (!f || !digits(f->text, 10, v) || v != 0) return false;
  if ((f = field(0)) && (f->fmt != "int" || !digits(f->text, 12, v) || (sale && v > 10000))) return false;
  if ((f = field(4)) && (f->fmt != "int" || !digits(f->text, 3, v) || (sale && v != 643))) return false;
  if ((f = field(100))) {
    for (char c : f->text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace oracle

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Relay requests an answer may ask for go to a closed local port.
  setenv("https_proxy", "http://127.0.0.1:1", 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  crypto_open();
  s_private_key = EVP_RSA_gen(1024);
  s_tamso_cfg.rcpWidth = 32;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tamso_map answer;
  int lastError = 0;
  RespReject why = RespReject::None;
  // The first byte chooses whether an ID is expected.
  tamso_expect expect;
  expect.id = size > 0 && (data[0] & 1) ? "ID1" : "";
  // The second byte chooses the request answered.
  static const char* const kTypes[] = {"XCHG", "INIT", "AUTH", "GETDATAEXCHANGE", "SETDATAEXCHANGE"};
  expect.type = kTypes[size > 1 ? data[1] % 5 : 0];
  expect.op = 1;
  on_resp(text.data(), text.size(), expect, &answer, &lastError, &why);

  // The same text as the answer of each operation, judged by the oracle.
  static const tamso_map kSale = {{"MessageID", "PUR"},         {"ECRnumber", "01"},
                                  {"ECRReceiptNumber", "25"},   {"TransactionAmount", "10000"},
                                  {"Currency", "643"},          {"TrxID", "25"}};
  static const tamso_map kSettlement = {{"MessageID", "STL"}, {"ECRnumber", "01"}, {"ECRReceiptNumber", "1"}};
  for (int op : {1, 29, 4, 59}) {
    tamso_expect x;
    x.type = "XCHG";
    x.op = op;
    x.request = op == 59 ? &kSettlement : &kSale;
    tamso_map got;
    const int accepted = on_resp(text.data(), text.size(), x, &got, &lastError, &why);
    if (accepted == 1 && got["Approve"] == "Y" && !oracle::approves(text, op)) {
      fprintf(stderr, "on_resp approves for operation %d an answer the strict reading does not\n", op);
      abort();
    }
  }
  return 0;
}
