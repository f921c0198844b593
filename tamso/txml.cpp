// Signed XML documents exchanged with the terminal.
#include "txml.h"

#include "tanswer.h"
#include "tcfg.h"
#include "tcrypto.h"
#include "thttp.h"
#include "tlog.h"
#include "tmask.h"
#include "tutil.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

unsigned char s_init_random[16];
std::string s_encryptedRandomHex;
EVP_PKEY* s_server_pub_key = nullptr;
std::string s_version_server;
std::string s_encryptedXchgRandomHex;
std::string s_resp_auth;
std::string s_resp_sign;

namespace {

constexpr int kMaxRandom = 1024;  // room for a decrypted random

// A decrypted random, wiped when it goes.
struct Secret {
  unsigned char data[kMaxRandom];
  int len = 0;
  ~Secret() { OPENSSL_cleanse(data, sizeof data); }
};

// Decrypts a hex text with the client's key; false when that fails.
bool decryptRandom(const std::string& hex, Secret& out) {
  if (!s_private_key || hex.empty()) return false;
  out.len = crypto_decode_pk(s_private_key, hex.c_str(), out.data, kMaxRandom);
  return out.len > 0;
}

void setServerKey(EVP_PKEY* key) {
  EVP_PKEY_free(s_server_pub_key);
  s_server_pub_key = key;
}

}  // namespace

void txml_release_keys() { setServerKey(nullptr); }

namespace {

std::string versionText(const char* clientVersion) {
  std::string v = kTamsoProtocolVersion;
  if (clientVersion && *clientVersion) {
    v += ':';
    v += clientVersion;
  }
  return v;
}

void escape(std::string& out, const char* s) {
  for (; *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "&#x%02X;", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

void printNode(std::string& out, const TiXmlNode* node, int depth) {
  if (const TiXmlElement* e = node->ToElement()) {
    out.append(static_cast<size_t>(depth), ' ');
    out += '<';
    out += e->Value();
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
      out += ' ';
      out += a->Name();
      out += "=\"";
      escape(out, a->Value());
      out += '"';
    }
    const TiXmlNode* first = e->FirstChild();
    if (!first) {
      out += " />\r\n";
      return;
    }
    if (first->ToText() && !first->NextSibling()) {
      out += '>';
      escape(out, first->Value());
      out += "</";
      out += e->Value();
      out += ">\r\n";
      return;
    }
    out += ">\r\n";
    for (const TiXmlNode* c = first; c; c = c->NextSibling()) printNode(out, c, depth + 1);
    out.append(static_cast<size_t>(depth), ' ');
    out += "</";
    out += e->Value();
    out += ">\r\n";
  } else if (const TiXmlText* t = node->ToText()) {
    out.append(static_cast<size_t>(depth), ' ');
    escape(out, t->Value());
    out += "\r\n";
  } else if (node->ToDocument()) {
    for (const TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling()) printNode(out, c, depth);
  }
}

TiXmlElement* child(TiXmlDocument& doc, const char* name) {
  TiXmlElement* root = doc.RootElement();
  if (!root) root = static_cast<TiXmlElement*>(doc.LinkEndChild(new TiXmlElement("REQ")));
  TiXmlElement* e = root->FirstChildElement(name);
  if (!e) e = static_cast<TiXmlElement*>(root->LinkEndChild(new TiXmlElement(name)));
  return e;
}

void addText(TiXmlElement* parent, const char* name, const char* text) {
  TiXmlElement* e = new TiXmlElement(name);
  if (text && *text) e->LinkEndChild(new TiXmlText(text));
  parent->LinkEndChild(e);
}

// Decimal text (digits only) as an int; false when it is not one or does not fit.
bool decimalInt(const std::string& s, int& out) {
  if (s.empty() || s.size() > 10) return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

int clampInt(long long v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int fmtNumber(const char* fmt) {
  if (!fmt) return FMT_NONE;
  if (strcmp(fmt, "str") == 0) return FMT_STR;
  if (strcmp(fmt, "int") == 0) return FMT_INT;
  if (strcmp(fmt, "dbl") == 0) return FMT_DBL;
  if (strcmp(fmt, "bin") == 0) return FMT_BIN;
  if (strcmp(fmt, "b64") == 0) return FMT_B64;
  return FMT_NONE;
}

// Depth of element nesting in a text, scanned before parsing (the parser
// recurses once per level).
bool nestsDeeper(const char* s, int limit) {
  int depth = 0;
  while ((s = strchr(s, '<')) != nullptr) {
    if (strncmp(s, "<!--", 4) == 0) {
      const char* e = strstr(s + 4, "-->");
      if (!e) return false;
      s = e + 3;
    } else if (strncmp(s, "<![CDATA[", 9) == 0) {
      const char* e = strstr(s + 9, "]]>");
      if (!e) return false;
      s = e + 3;
    } else if (s[1] == '?' || s[1] == '!') {
      const char* e = strchr(s + 1, '>');
      if (!e) return false;
      s = e + 1;
    } else if (s[1] == '/') {
      --depth;
      ++s;
    } else {
      // A start tag: find its end outside quoted values.
      const char* p = s + 1;
      char quote = 0;
      for (; *p; ++p) {
        if (quote) {
          if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
          quote = *p;
        } else if (*p == '>') {
          break;
        }
      }
      if (!*p) return false;
      if (p[-1] != '/' && ++depth > limit) return true;
      s = p + 1;
    }
  }
  return false;
}

const std::string* mapValue(const tamso_map& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

bool nonEmpty(const std::string* v) { return v && !v->empty(); }

// Finishes a request: prints it, signs it with sign(bodyText) unless that
// gives nothing (then it has no TAIL), and prints it again.
template <typename Sign>
tamso_request finish(TiXmlDocument& doc, const std::string& id, Sign sign) {
  std::string printed = xmlToChar(doc);
  std::string body;
  getBodyData(printed, body);
  std::string sig = sign(body);
  if (!sig.empty()) {
    setTailRq(doc, sig.c_str());
    printed = xmlToChar(doc);
  }
  return tamso_request{printed, id};
}

}  // namespace

void tamso_drop_session() { s_encryptedXchgRandomHex.clear(); }

std::string getRqId() {
  static char buf[37];
  uuid_t u;
  uuid_generate_random(u);
  snprintf(buf, sizeof buf,
           "%02hhX%02hhX%02hhX%02hhX-%02hhX%02hhX-%02hhX%02hhX-%02hhX%02hhX-%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX",
           u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13],
           u[14], u[15]);
  return buf;
}

bool tamso_make_random(unsigned char out[16]) { return RAND_bytes(out, 16) == 1; }

std::string setHead(TiXmlDocument& doc, const char* type, const char* auth, const char* version) {
  TiXmlElement* head = child(doc, "HEAD");
  std::string id = getRqId();
  addText(head, "VERSION", versionText(version).c_str());
  addText(head, "TYPE", type);
  addText(head, "AUTH", auth);
  addText(head, "ID", id.c_str());
  return id;
}

TiXmlElement* setBody(TiXmlDocument& doc) { return child(doc, "BODY"); }

void setTailRq(TiXmlDocument& doc, const char* sign) {
  TiXmlElement* tail = child(doc, "TAIL");
  tail->Clear();
  addText(tail, "SIGN", sign);
}

void setFldData(TiXmlDocument& doc, int code, const char* fmt, const char* text) {
  TiXmlElement* e = new TiXmlElement("FLD");
  e->SetAttribute("code", code);
  e->SetAttribute("fmt", fmt);
  if (text && *text) e->LinkEndChild(new TiXmlText(text));
  setBody(doc)->LinkEndChild(e);
}

void setFldDataInt(TiXmlDocument& doc, int code, int value) {
  setFldData(doc, code, "int", std::to_string(value).c_str());
}

std::string xmlToChar(const TiXmlNode& node) {
  std::string out;
  printNode(out, &node, 0);
  return out;
}

bool getBodyData(const std::string& printed, std::string& body) {
  body.clear();
  const size_t start = printed.find("<BODY>");
  if (start == std::string::npos) return false;
  const size_t from = start + 6;
  const size_t end = printed.find("</BODY>", from);
  if (end == std::string::npos) return false;
  body = printed.substr(from, end - from);
  return true;
}

namespace {

enum class Enc { Cp1251, Utf8 };

// Unicode of the windows-1251 bytes 0x80 to 0xFF (0: the byte names none).
const uint16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// The windows-1251 byte of a character, -1 when it has none (and for U+0000).
int cp1251Byte(unsigned long cp) {
  if (cp == 0) return -1;
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(cp - 0x0410 + 0xC0);
  for (int i = 0; i < 64; ++i)
    if (kCp1251High[i] == cp) return 0x80 + i;
  return -1;
}

bool startsWithNoCase(const std::string& s, size_t at, const char* what) {
  for (size_t i = 0; what[i]; ++i) {
    if (at + i >= s.size()) return false;
    char c = s[at + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != what[i]) return false;
  }
  return true;
}

// The encoding a document declares: UTF-8 with a byte-order mark or a
// declaration naming UTF-8 (or none); windows-1251 otherwise.
Enc documentEncoding(const std::string& s) {
  if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) return Enc::Utf8;
  const size_t p = s.find_first_not_of(" \t\r\n");
  if (p == std::string::npos || s.compare(p, 5, "<?xml") != 0) return Enc::Cp1251;
  const size_t e = s.find("?>", p);
  const std::string decl = s.substr(p, e == std::string::npos ? std::string::npos : e - p);
  size_t at = decl.find("encoding");
  if (at == std::string::npos) return Enc::Utf8;
  at = decl.find_first_of("\"'", at);
  if (at == std::string::npos) return Enc::Utf8;
  const size_t v = at + 1;
  if (v < decl.size() && decl[v] == decl[at]) return Enc::Utf8;  // empty
  return startsWithNoCase(decl, v, "UTF-8") || startsWithNoCase(decl, v, "UTF8") ? Enc::Utf8
                                                                                 : Enc::Cp1251;
}

// A numeric character reference at s[i] ("&#" digits ";" or "&#x" hex digits
// ";") rewritten for the parser: in windows-1251 text as the byte the
// character has there; one the encoding cannot hold, and a zero one, as a zero
// byte, which marks its place. Returns the position after it; npos when it is
// no reference.
size_t rewriteReference(const std::string& s, size_t i, Enc enc, std::string& out) {
  size_t j = i + 2;
  const bool hex = j < s.size() && s[j] == 'x';
  if (hex) ++j;
  unsigned long cp = 0;
  bool tooLong = false;
  for (; j < s.size(); ++j) {
    const char c = s[j];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) break;
    if (cp > 0x10FFFF) tooLong = true;
    else cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(d);
  }
  if (j >= s.size() || s[j] != ';') return std::string::npos;
  if (tooLong || cp > 0x10FFFF) cp = 0;
  const bool holdable = enc == Enc::Utf8 ? cp != 0 && (cp < 0xD800 || cp > 0xDFFF)
                                         : cp1251Byte(cp) >= 0;
  char buf[16];
  if (!holdable) {
    out += "&#0;";
  } else if (enc == Enc::Cp1251) {
    snprintf(buf, sizeof buf, "&#x%02X;", cp1251Byte(cp));
    out += buf;
  } else {
    out.append(s, i, j + 1 - i);
  }
  return j + 1;
}

// The parser's white space.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// An ampersand at s[i]: a character reference rewritten, one of the five
// entities passed, any other ampersand written as the entity of itself (the
// parser would guess at it). npos for a character reference that is none.
size_t rewriteAmpersand(const std::string& s, size_t i, Enc enc, std::string& out) {
  if (s.compare(i, 2, "&#") == 0) return rewriteReference(s, i, enc, out);
  for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
    const size_t len = strlen(e);
    if (s.compare(i, len, e) == 0) {
      out.append(e, len);
      return i + len;
    }
  }
  out += "&amp;";
  return i + 1;
}

// True when from s[j] on only comments and processing instructions stand
// before the next tag of an element (or the end).
bool onlyMarkupUntilTag(const std::string& s, size_t j) {
  while (j < s.size()) {
    if (s.compare(j, 4, "<!--") == 0) {
      j = s.find("-->", j + 4);
      if (j == std::string::npos) return true;
      j += 3;
    } else if (s.compare(j, 2, "<?") == 0) {
      j = s.find("?>", j + 2);
      if (j == std::string::npos) return true;
      j += 2;
    } else {
      return s[j] == '<' && s.compare(j, 9, "<![CDATA[") != 0;
    }
  }
  return true;
}

// The length of the character at s[i] as the parser takes it. In a UTF-8
// document that is as long as its first byte says (C2-DF two bytes, E0-EF
// three, F0-F4 four), whatever the bytes it takes in; 0 when a byte below
// 0x80 cuts it short, which the parser would take in with it (a "<" of the
// next tag, a quote, a blank, an "&"). The end of the text cuts nothing.
size_t characterLength(const std::string& s, size_t i, Enc enc) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = 1;
  if (enc == Enc::Utf8) len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
  len = std::min(len, s.size() - i);
  for (size_t k = 1; k < len; ++k)
    if (static_cast<unsigned char>(s[i + k]) < 0x80) return 0;
  return len;
}

// The document with its character references rewritten; comments, CDATA
// sections and markup declarations pass as they are. The parser trims and
// condenses blanks in every piece of text: blanks inside an element's text
// (between its pieces too) are handed over as references, so only those at
// the ends of the whole text are trimmed. Refused: a character reference
// that is none, a comment, CDATA section or declaration that does not end,
// an attribute's value without quotes, attributes without a blank between
// them (which the parser would guess at), or a "<?" that its first ">" does
// not close as "?>"; or, in a UTF-8 document, a character cut short.
// Returns why the document cannot be read, nullptr when it can.
const char* prepareText(const std::string& s, Enc enc, std::string& out) {
  static const char* const kGuess = "a reference, attribute or declaration the parser would guess at";
  static const char* const kCut = "a UTF-8 character cut short";
  out.clear();
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  bool textSinceTag = false;  // text or CDATA since the last element tag
  auto passTo = [&](size_t end) {
    out.append(s, i, end - i);
    i = end;
  };
  while (i < n) {
    const char c = s[i];
    if (c == '&') {
      i = rewriteAmpersand(s, i, enc, out);
      if (i == std::string::npos) return kGuess;
      textSinceTag = true;
    } else if (isBlank(c)) {
      size_t j = i;
      while (j < n && isBlank(s[j])) ++j;
      if (!textSinceTag || onlyMarkupUntilTag(s, j)) {
        passTo(j);
      } else {
        char buf[8];
        for (; i < j; ++i) {
          snprintf(buf, sizeof buf, "&#x%02X;", static_cast<unsigned char>(s[i]));
          out += buf;
        }
      }
    } else if (c != '<') {
      const size_t len = characterLength(s, i, enc);
      if (!len) return kCut;
      passTo(i + len);
      textSinceTag = true;
    } else if (s.compare(i, 4, "<!--") == 0) {
      const size_t e = s.find("-->", i + 4);
      if (e == std::string::npos) return kGuess;  // a comment that does not end
      passTo(e + 3);
    } else if (s.compare(i, 9, "<![CDATA[") == 0) {
      const size_t e = s.find("]]>", i + 9);
      if (e == std::string::npos) return kGuess;
      passTo(e + 3);
      textSinceTag = true;
    } else if (i + 1 < n && (s[i + 1] == '?' || s[i + 1] == '!')) {
      // The parser ends a declaration or instruction at its first ">": one
      // not closed there by "?>" is broken (its "?>" may stand much later).
      const size_t e = s.find('>', i);
      if (e == std::string::npos || (s[i + 1] == '?' && (e < i + 3 || s[e - 1] != '?'))) return kGuess;
      for (size_t j = i, len = 0; j < e; j += len)
        if (!(len = characterLength(s, j, enc))) return kCut;
      passTo(e + 1);
    } else {
      // A tag: references in its quoted values are rewritten.
      textSinceTag = false;
      out += c;
      ++i;
      char quote = 0;
      while (i < n) {
        const char d = s[i];
        if (quote && d == '&') {
          i = rewriteAmpersand(s, i, enc, out);
          if (i == std::string::npos) return kGuess;
          continue;
        }
        if (static_cast<unsigned char>(d) >= 0x80) {  // never a quote, "=" or ">"
          const size_t len = characterLength(s, i, enc);
          if (!len) return kCut;
          passTo(i + len);
          continue;
        }
        out += d;
        ++i;
        if (quote) {
          if (d != quote) continue;
          quote = 0;
          // Attributes stand apart.
          if (i < n && !isBlank(s[i]) && s[i] != '>' && s[i] != '/') return kGuess;
        } else if (d == '"' || d == '\'') {
          quote = d;
        } else if (d == '>') {
          break;
        } else if (d == '=') {
          size_t j = i;
          while (j < n && isBlank(s[j])) ++j;
          if (j >= n || (s[j] != '"' && s[j] != '\'')) return kGuess;
        }
      }
    }
  }
  return nullptr;
}

// The whole text of a text element; false when it holds an element.
bool wholeText(const TiXmlElement* e, AnswerText& t) {
  t = AnswerText();
  for (const TiXmlNode* c = e->FirstChild(); c; c = c->NextSibling()) {
    if (c->ToElement()) return false;
    if (const TiXmlText* x = c->ToText()) t.text += x->ValueStr();
  }
  for (char& ch : t.text) {
    if (ch == '\0') {
      ch = '?';
      t.unholdable = true;
    }
  }
  return true;
}

// An attribute's whole value (a zero byte inside too); nullptr when absent.
const std::string* attributeOf(const TiXmlElement* e, const char* name) {
  for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
    if (a->NameTStr() == name) return &a->ValueStr();
  return nullptr;
}

bool readChildren(const TiXmlElement* parent,
                  std::vector<std::pair<std::string, AnswerText>>& out, std::string& why) {
  for (const TiXmlElement* c = parent->FirstChildElement(); c; c = c->NextSiblingElement()) {
    AnswerText t;
    if (!wholeText(c, t)) {
      why = parent->ValueStr() + " " + c->ValueStr() + " holds an element";
      return false;
    }
    out.emplace_back(c->ValueStr(), std::move(t));
  }
  return true;
}

// Every FLD of the document stands directly in the BODY.
bool fieldsInBody(const TiXmlElement* e, const TiXmlElement* body) {
  for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
    if (c->ValueStr() == "FLD" && e != body) return false;
    if (!fieldsInBody(c, body)) return false;
  }
  return true;
}

// No markup inside the document that the parser could only skip (a "<" that
// starts no element, comment or CDATA section; a declaration).
bool knownMarkup(const TiXmlNode* n) {
  for (const TiXmlNode* c = n->FirstChild(); c; c = c->NextSibling()) {
    if (c->ToUnknown() || c->ToDeclaration()) return false;
    if (c->ToElement() && !knownMarkup(c)) return false;
  }
  return true;
}

ReadFault unusable(std::string& why, const std::string& text) {
  why = text;
  return ReadFault::Unusable;
}

}  // namespace

ReadFault read_answer(const char* text, size_t len, AnswerDoc& doc, std::string& why) {
  doc = AnswerDoc();
  why.clear();
  if (!text) len = 0;
  // Zero bytes that end the answer (with no other byte after the first of
  // them) are the terminator the terminal's C string carries, no part of the
  // document; a zero byte before any other byte stays inside it.
  if (const void* zero = len > 0 ? std::memchr(text, '\0', len) : nullptr) {
    const size_t first = static_cast<size_t>(static_cast<const char*>(zero) - text);
    size_t i = first;
    while (i < len && text[i] == '\0') ++i;
    if (i == len) len = first;
  }
  const std::string raw(text ? text : "", len);
  if (raw.size() > kMaxAnswerDocument) return unusable(why, "the document is too long");
  if (raw.find('\0') != std::string::npos) return unusable(why, "the document holds a zero byte");
  if (nestsDeeper(raw.c_str(), kMaxXmlDepth)) {
    why = "elements nested too deep";
    return ReadFault::Parse;
  }
  const Enc enc = documentEncoding(raw);
  // The parser skips a byte-order mark wherever it skips white space.
  if (enc == Enc::Utf8 && raw.find("\xEF\xBB\xBF", raw.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0) != std::string::npos)
    return unusable(why, "a byte-order mark inside the document");
  std::string prepared;
  if (const char* fault = prepareText(raw, enc, prepared)) return unusable(why, fault);
  // The parser takes a UTF-8 sequence whole even where the text ends inside
  // it: zero bytes after the end keep it within the text.
  prepared.append(8, '\0');
  TiXmlDocument xml;
  const char* end =
      xml.Parse(prepared.c_str(), nullptr, enc == Enc::Utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
  if (xml.Error()) {
    why = xml.ErrorDesc();
    return ReadFault::Parse;
  }
  const TiXmlElement* root = nullptr;
  for (const TiXmlNode* n = xml.FirstChild(); n; n = n->NextSibling()) {
    if (n->ToText()) return unusable(why, "text beside the document");
    // Beside the document only comments, declarations and, before it, a
    // markup declaration ("<!...>").
    if (const TiXmlUnknown* u = n->ToUnknown(); u && (root || u->ValueStr().compare(0, 1, "!") != 0))
      return unusable(why, "markup beside the document");
    if (const TiXmlElement* e = n->ToElement()) {
      if (root) return unusable(why, "more than one document");
      root = e;
    }
  }
  if (end) {
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
    if (*end) return unusable(why, "text after the document");
  }
  if (!root || root->ValueStr() != "RSP") return ReadFault::NotAnswer;
  if (!knownMarkup(root)) return unusable(why, "markup that is no element, comment or CDATA");

  const TiXmlElement* parts[3] = {};
  const char* const names[3] = {"HEAD", "BODY", "TAIL"};
  for (int i = 0; i < 3; ++i) {
    parts[i] = root->FirstChildElement(names[i]);
    if (parts[i] && parts[i]->NextSiblingElement(names[i]))
      return unusable(why, std::string(names[i]) + " given twice");
  }
  const TiXmlElement* body = parts[1];
  if (!fieldsInBody(root, body)) return unusable(why, "a FLD outside the BODY");
  doc.hasHead = parts[0] != nullptr;
  doc.hasBody = body != nullptr;
  doc.hasTail = parts[2] != nullptr;
  if (parts[0] && !readChildren(parts[0], doc.head, why)) return ReadFault::Unusable;
  if (parts[2] && !readChildren(parts[2], doc.tail, why)) return ReadFault::Unusable;
  if (body) {
    for (const TiXmlElement* f = body->FirstChildElement("FLD"); f; f = f->NextSiblingElement("FLD")) {
      AnswerField fld;
      const std::string* code = attributeOf(f, "code");
      if (!code || code->find('\0') != std::string::npos || !tamso_field_code(code->c_str(), fld.code))
        return unusable(why, "a FLD code \"" + (code ? *code : std::string()) + "\" is no field number");
      const std::string* fmt = attributeOf(f, "fmt");
      fld.fmtName = fmt ? *fmt : "";
      if (!wholeText(f, fld.value))
        return unusable(why, "FLD " + std::to_string(fld.code) + " holds an element");
      for (char& ch : fld.fmtName) {
        if (ch == '\0') {
          ch = '?';
          fld.value.unholdable = true;
        }
      }
      fld.fmt = fmt ? fmtNumber(fld.fmtName.c_str()) : FMT_NONE;
      doc.fields.push_back(std::move(fld));
    }
  }
  return ReadFault::None;
}

const AnswerText* answerChild(const std::vector<std::pair<std::string, AnswerText>>& children,
                              const char* name, bool* twice) {
  const AnswerText* first = nullptr;
  if (twice) *twice = false;
  for (const auto& [n, t] : children) {
    if (n != name) continue;
    if (!first) first = &t;
    else if (twice && t.text != first->text) *twice = true;
  }
  return first;
}

const char* getFldData(const AnswerDoc& doc, int code, int* fmt) {
  if (fmt) *fmt = FMT_NONE;
  for (const AnswerField& f : doc.fields) {
    if (f.code != code) continue;
    if (f.value.text.empty()) return nullptr;
    if (fmt) *fmt = f.fmt;
    return f.value.text.c_str();
  }
  return nullptr;
}

const char* getFldDataStr(const AnswerDoc& doc, int code) {
  int fmt = FMT_NONE;
  const char* t = getFldData(doc, code, &fmt);
  return fmt == FMT_STR ? t : nullptr;
}

int getFldDataInt(const AnswerDoc& doc, int code) {
  int fmt = FMT_NONE;
  const char* t = getFldData(doc, code, &fmt);
  long long v = 0;
  if (!t || fmt != FMT_INT || !tamso_read_decimal(t, v, true)) return 0;
  return clampInt(v);
}

bool getFldDataB64(const AnswerDoc& doc, int code, std::string& out) {
  out.clear();
  int fmt = FMT_NONE;
  const char* t = getFldData(doc, code, &fmt);
  if (!t || fmt != FMT_B64) return false;
  if (crypto_b64_decode(t, out, true) <= 0) crypto_b64_decode(t, out, false);
  const size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  return !out.empty();
}

std::optional<tamso_request> make_req_init() {
  if (!tamso_make_random(s_init_random)) {
    outlog(0, "no random for INIT");
    return std::nullopt;
  }
  TiXmlDocument doc;
  const std::string auth = bin2hex(s_init_random, 16);
  const std::string id = setHead(doc, "INIT", auth.c_str(), s_tamso_cfg.clientVersion);
  setFldData(doc, 1000, "str", s_client_certs);
  return finish(doc, id, [](const std::string&) {
    std::string sig;
    if (!s_private_key || !crypto_get_sign(s_private_key, s_init_random, 16, sig)) sig.clear();
    return sig;
  });
}

std::optional<tamso_request> make_req_auth() {
  Secret random;
  if (!decryptRandom(s_encryptedRandomHex, random)) {
    outlog(1, "AUTH: the INIT random cannot be decrypted");
    return std::nullopt;
  }
  if (!s_server_pub_key) {
    outlog(1, "AUTH: no terminal key");
    return std::nullopt;
  }
  std::string cipher;
  if (crypto_encode_pub(s_server_pub_key, random.data, random.len, cipher) <= 0)
    return std::nullopt;
  TiXmlDocument doc;
  const std::string id =
      setHead(doc, "AUTH", s_encryptedRandomHex.c_str(), s_tamso_cfg.clientVersion);
  setFldData(doc, 1001, "bin", cipher.c_str());
  return finish(doc, id, [&](const std::string& body) {
    return std::string(crypto_md5(random.data, random.len, body.data(), static_cast<int>(body.size())));
  });
}

std::optional<tamso_request> make_req_xchg(const tamso_map& rq, int opCode) {
  outlog(0, "version server: %s", s_version_server.c_str());
  const bool older = compareVersion(s_version_server, "0.2.5") < 0;
  const bool newer = compareVersion(s_version_server, "0.2.5") > 0;
  const std::string* token = mapValue(rq, "Token");
  const std::string* receipt = mapValue(rq, "ECRReceiptNumber");
  const std::string* trx = mapValue(rq, "TrxID");
  const std::string* currency = mapValue(rq, "Currency");
  const std::string* merchant = mapValue(rq, "MerchantNo");
  const std::string* amount = mapValue(rq, "TransactionAmount");
  const std::string* sub = mapValue(rq, "SRVsubfunction");
  const bool sale = opCode == 1 || opCode == 4 || opCode == 29;

  int currencyValue = 0, amountValue = 0;
  if (nonEmpty(currency) && !decimalInt(*currency, currencyValue)) {
    outlog(1, "bad Currency: '%s'", currency->c_str());
    return std::nullopt;
  }
  if (sale && nonEmpty(amount) && !decimalInt(*amount, amountValue)) {
    outlog(1, "bad TransactionAmount: '%s'", amount->c_str());
    return std::nullopt;
  }

  TiXmlDocument doc;
  const std::string id =
      setHead(doc, "XCHG", s_encryptedXchgRandomHex.c_str(), s_tamso_cfg.clientVersion);
  setFldDataInt(doc, 25, opCode);
  if (nonEmpty(token)) setFldData(doc, 16, "str", token->c_str());
  if (nonEmpty(receipt)) setFldData(doc, nonEmpty(trx) && older ? 16 : 26, "str", receipt->c_str());
  if (nonEmpty(currency)) setFldDataInt(doc, 4, currencyValue);
  if (nonEmpty(merchant)) setFldData(doc, 28, "str", merchant->c_str());
  if (sale && nonEmpty(amount)) setFldDataInt(doc, 0, amountValue);
  if (opCode == 4 || opCode == 29) {
    if (nonEmpty(trx))
      setFldData(doc, older ? 26 : 23, "str", trx->c_str());
    else if (nonEmpty(receipt) && newer)
      setFldData(doc, 23, "str", receipt->c_str());
  }
  if (opCode == 102 && sub) {
    char letter = 0;
    if (sub->size() == 1) letter = (*sub)[0];
    else if (sub->size() > 1 && (*sub)[0] == '0') letter = (*sub)[1];
    const int value = letter == 'D' ? 3 : letter == 'E' ? 2 : letter == 'F' ? 1 : 0;
    if (value) setFldDataInt(doc, 65, value);
  }
  return finish(doc, id, [](const std::string& body) {
    Secret random;
    if (!decryptRandom(s_encryptedXchgRandomHex, random)) return std::string();
    return std::string(crypto_md5(random.data, random.len, body.data(), static_cast<int>(body.size())));
  });
}

std::optional<tamso_request> make_req_getdataexchange() {
  TiXmlDocument doc;
  const std::string id = setHead(doc, "GETDATAEXCHANGE", s_encryptedXchgRandomHex.c_str(),
                                 s_tamso_cfg.clientVersion);
  setBody(doc);
  return finish(doc, id, [](const std::string&) {
    Secret random;
    if (!decryptRandom(s_encryptedXchgRandomHex, random)) return std::string();
    return std::string(crypto_md5(random.data, random.len, "", 0));
  });
}

std::optional<tamso_request> make_req_setdataexchange(const char* b64Body, int error) {
  TiXmlDocument doc;
  const std::string id = setHead(doc, "SETDATAEXCHANGE", s_encryptedXchgRandomHex.c_str(),
                                 s_tamso_cfg.clientVersion);
  setFldData(doc, 3004, "b64", b64Body ? b64Body : "");
  setFldDataInt(doc, 3005, error);
  return finish(doc, id, [](const std::string& body) {
    Secret random;
    if (!decryptRandom(s_encryptedXchgRandomHex, random)) return std::string();
    return std::string(crypto_md5(random.data, random.len, body.data(), static_cast<int>(body.size())));
  });
}

namespace {

// A text of HEAD or TAIL (logged at level 2); nullptr when absent or empty.
const char* childText(const AnswerDoc& doc, bool inHead, const char* name, bool* twice) {
  const AnswerText* t = answerChild(inHead ? doc.head : doc.tail, name, twice);
  if (!t || t->text.empty()) return nullptr;
  outlog(2, "%s: %s", name, t->text.c_str());
  return t->text.c_str();
}

}  // namespace

int on_resp(const char* text, const tamso_expect& expect, tamso_map* answer, int* lastError,
            RespReject* why) {
  return on_resp(text, text ? strlen(text) : 0, expect, answer, lastError, why);
}

int on_resp(const char* text, size_t len, const tamso_expect& expect, tamso_map* answer,
            int* lastError, RespReject* why) {
  int dummy = 0;
  int& err = lastError ? *lastError : dummy;
  RespReject dummyWhy;
  RespReject& reason = why ? *why : dummyWhy;
  reason = RespReject::Malformed;
  const char* t = text ? text : "";
  if (!text) len = 0;
  outlog(0, "<- [%d]", static_cast<int>(len));
  log_document(1, std::string(t, len > kMaxAnswerDocument ? kMaxAnswerDocument : len));

  AnswerDoc doc;
  std::string fault;
  switch (read_answer(t, len, doc, fault)) {
    case ReadFault::None: break;
    case ReadFault::Parse:
      outlog(1, "ERROR parse - %s", fault.c_str());
      return 0;
    case ReadFault::NotAnswer:
      outlog(0, "not exist RSP");
      return 0;
    case ReadFault::Unusable:
      outlog(1, "answer cannot be read: %s", fault.c_str());
      reason = RespReject::Unusable;
      return 0;
  }
  if (!doc.hasHead) {
    outlog(0, "not exist HEAD");
    return 0;
  }
  // What the check reads of HEAD and TAIL must hold only what the encoding
  // holds; any other text becomes "?" where it is kept.
  bool unholdable = false;
  for (const auto& [name, value] : doc.head) unholdable = unholdable || value.unholdable;
  if (const AnswerText* e = answerChild(doc.tail, "ERROR")) unholdable = unholdable || e->unholdable;
  if (unholdable) {
    outlog(1, "answer cannot be read: %s", "a character the encoding cannot hold in HEAD or ERROR");
    reason = RespReject::Unusable;
    return 0;
  }
  bool twice = false;
  const char* id = childText(doc, true, "ID", &twice);
  if (!id) {
    outlog(0, "not exist ID in HEAD");
    return 0;
  }
  if (twice || (!expect.id.empty() && !isEqualsIgnoreCase(id, expect.id.c_str()))) {
    outlog(0, "ID not equals");
    return 0;
  }
  // An answer of another type answers another request.
  const char* type = childText(doc, true, "TYPE", &twice);
  if (twice || expect.type.empty() || (type && expect.type != type)) {
    outlog(0, "TYPE not equals");
    return 0;
  }
  if (!doc.hasTail) {
    outlog(0, "not exist TAIL");
    return 0;
  }
  // Any other text of HEAD or TAIL given twice with two texts cannot be read.
  for (const auto* part : {&doc.head, &doc.tail}) {
    for (const auto& [name, value] : *part) {
      if (name == "ERROR") continue;  // an error that cannot be read is an error (below)
      answerChild(*part, name.c_str(), &twice);
      if (twice) {
        outlog(1, "answer cannot be read: %s given twice", name.c_str());
        reason = RespReject::Unusable;
        return 0;
      }
    }
  }

  err = 0;
  if (const char* e = childText(doc, false, "ERROR", &twice)) {
    long long v = 0;
    if (twice || !tamso_read_decimal(e, v, true)) {
      // An error that cannot be read is an error all the same.
      outlog(1, "ERROR cannot be read");
      err = kUnreadableError;
    } else {
      err = clampInt(v);
    }
  } else if (twice) {
    outlog(1, "ERROR cannot be read");
    err = kUnreadableError;
  }
  if (err != 0) {
    if (const AnswerText* m = answerChild(doc.tail, "MESSAGE")) {
      std::string message = m->text;
      if (message.size() > kMaxFreeText) {
        outlog(1, "MESSAGE cut to %d of %d bytes", static_cast<int>(kMaxFreeText),
               static_cast<int>(message.size()));
        message.resize(kMaxFreeText);
      }
      outlog(2, "%s: %s", "MESSAGE", message.c_str());
    }
    reason = RespReject::None;
    return 0;
  }

  const char* auth = childText(doc, true, "AUTH", nullptr);
  if (!auth) {
    outlog(0, "not exist HEAD AUTH");
    return 0;
  }
  if (strlen(auth) > kMaxHexText) {
    outlog(0, "HEAD AUTH too long");
    return 0;
  }
  const char* sign = childText(doc, false, "SIGN", nullptr);
  if (!sign) {
    outlog(0, "not exist TAIL SIGN");
    return 0;
  }
  if (strlen(sign) > kMaxHexText) {
    outlog(0, "TAIL SIGN too long");
    return 0;
  }
  s_resp_auth = auth;
  s_resp_sign = sign;
  if (!type) {
    outlog(0, "not exist HEAD TYPE");
    return 0;
  }
  if (!doc.hasBody && strcmp(type, "SETDATAEXCHANGE") != 0) {
    outlog(0, "BODY");
    return 0;
  }
  int twiceCode = 0;
  if (tamso_field_given_twice(doc, twiceCode)) {
    outlog(1, "answer cannot be read: field %d given twice", twiceCode);
    reason = RespReject::Unusable;
    return 0;
  }

  if (strcmp(type, "INIT") == 0) {
    const char* enc = getFldData(doc, 1001, nullptr);
    const char* version = childText(doc, true, "VERSION", nullptr);
    if (enc && strlen(enc) > kMaxHexText) {
      outlog(0, "INIT random too long");
      return 0;
    }
    if (version && strlen(version) > kMaxVersion) {
      outlog(0, "VERSION too long");
      return 0;
    }
    const char* cert = getFldData(doc, 1000, nullptr);
    setServerKey(cert ? crypto_get_pub_key_from_certs(cert) : nullptr);
    if (enc) s_encryptedRandomHex = enc;
    s_version_server = version ? version : "";
    outlog(2, "set s_version_server = %s", s_version_server.c_str());
  } else if (strcmp(type, "AUTH") == 0) {
    const char* token = getFldData(doc, 1001, nullptr);
    if (token && strlen(token) > kMaxHexText) {
      outlog(0, "session token too long");
      return 0;
    }
    if (token) {
      s_encryptedXchgRandomHex = token;
      outlog(2, "set s_encryptedXchgRandomHex = %s", token);
    }
  } else if (strcmp(type, "XCHG") == 0) {
    int fmt = FMT_NONE;
    long long op = 0;
    const char* opText = getFldData(doc, 25, &fmt);
    if (fmt == FMT_INT && tamso_read_decimal(opText, op) && op == 21) {
      outlog(1, "operation in progress");
      reason = RespReject::Busy;
      return 0;
    }
    tamso_map taken;
    std::string whyNot;
    if (!tamso_take_xchg(doc, expect, answer ? *answer : taken, whyNot)) {
      outlog(1, "answer cannot be read: %s", whyNot.c_str());
      reason = RespReject::Unusable;
      return 0;
    }
  } else if (strcmp(type, "GETDATAEXCHANGE") == 0) {
    outlog(2, "onRespGetDataExchange");
    RelayOrder order;
    order.url = getFldDataStr(doc, 3001);
    order.method = getFldDataStr(doc, 3002);
    order.contentType = getFldDataStr(doc, 3003);
    std::string relayBody;
    if (getFldDataB64(doc, 3004, relayBody)) order.body = &relayBody;
    exchange_server_solvia(order);
  }
  reason = RespReject::None;
  return 1;
}
