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

// The text of the named child; `twice` set when another child of that name
// carries another text.
const char* soleChildText(const TiXmlElement* e, const char* name, bool& twice) {
  twice = false;
  const char* t = getChildText(e, name);
  if (!e) return t;
  const TiXmlElement* c = e->FirstChildElement(name);
  for (c = c ? c->NextSiblingElement(name) : nullptr; c; c = c->NextSiblingElement(name)) {
    const char* o = c->GetText();
    if (strcmp(o ? o : "", t ? t : "") != 0) twice = true;
  }
  return t;
}

// The code attribute read as a decimal number.
bool codeOf(const TiXmlElement* e, int& code) {
  const char* a = e->Attribute("code");
  if (!a) return false;
  long long v = 0;
  const char* p = a;
  if (*p == '-') ++p;
  if (!*p) return false;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9' || v > INT_MAX) return false;
    v = v * 10 + (*p - '0');
  }
  if (*a == '-') v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  code = static_cast<int>(v);
  return true;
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

const char* getFldData(const TiXmlElement* body, int code, int* fmt) {
  if (fmt) *fmt = FMT_NONE;
  if (!body) return nullptr;
  for (const TiXmlElement* f = body->FirstChildElement("FLD"); f; f = f->NextSiblingElement("FLD")) {
    int c = 0;
    if (!codeOf(f, c) || c != code) continue;
    const char* t = f->GetText();
    if (!t || !*t) return nullptr;
    if (fmt) *fmt = fmtNumber(f->Attribute("fmt"));
    return t;
  }
  return nullptr;
}

const char* getFldDataStr(const TiXmlElement* body, int code) {
  int fmt = FMT_NONE;
  const char* t = getFldData(body, code, &fmt);
  return fmt == FMT_STR ? t : nullptr;
}

int getFldDataInt(const TiXmlElement* body, int code) {
  int fmt = FMT_NONE;
  const char* t = getFldData(body, code, &fmt);
  long long v = 0;
  if (!t || fmt != FMT_INT || !tamso_read_decimal(t, v, true)) return 0;
  return clampInt(v);
}

bool getFldDataB64(const TiXmlElement* body, int code, std::string& out) {
  out.clear();
  int fmt = FMT_NONE;
  const char* t = getFldData(body, code, &fmt);
  if (!t || fmt != FMT_B64) return false;
  if (crypto_b64_decode(t, out, true) <= 0) crypto_b64_decode(t, out, false);
  const size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  return !out.empty();
}

const char* getChildText(const TiXmlElement* e, const char* name) {
  if (!e) return nullptr;
  const TiXmlElement* c = e->FirstChildElement(name);
  const char* t = c ? c->GetText() : nullptr;
  if (!t || !*t) return nullptr;
  outlog(2, "%s: %s", name, t);
  return t;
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

int on_resp(const char* text, const tamso_expect& expect, tamso_map* answer, int* lastError,
            RespReject* why) {
  int dummy = 0;
  int& err = lastError ? *lastError : dummy;
  RespReject dummyWhy;
  RespReject& reason = why ? *why : dummyWhy;
  reason = RespReject::Malformed;
  const char* t = text ? text : "";
  outlog(0, "<- [%d]", static_cast<int>(strlen(t)));
  log_document(1, t);

  if (nestsDeeper(t, kMaxXmlDepth)) {
    outlog(1, "ERROR parse - %s", "elements nested too deep");
    return 0;
  }
  TiXmlDocument doc;
  doc.Parse(t, nullptr, TIXML_ENCODING_UNKNOWN);
  if (doc.Error()) {
    outlog(1, "ERROR parse - %s", doc.ErrorDesc());
    return 0;
  }
  const TiXmlElement* root = doc.RootElement();
  if (!root || strcmp(root->Value(), "RSP") != 0) {
    outlog(0, "not exist RSP");
    return 0;
  }
  const TiXmlElement* head = root->FirstChildElement("HEAD");
  if (!head) {
    outlog(0, "not exist HEAD");
    return 0;
  }
  bool twice = false;
  const char* id = soleChildText(head, "ID", twice);
  if (!id) {
    outlog(0, "not exist ID in HEAD");
    return 0;
  }
  if (twice || (!expect.id.empty() && !isEqualsIgnoreCase(id, expect.id.c_str()))) {
    outlog(0, "ID not equals");
    return 0;
  }
  // An answer of another type answers another request.
  const char* type = soleChildText(head, "TYPE", twice);
  if (twice || expect.type.empty() || (type && expect.type != type)) {
    outlog(0, "TYPE not equals");
    return 0;
  }
  const TiXmlElement* tail = root->FirstChildElement("TAIL");
  if (!tail) {
    outlog(0, "not exist TAIL");
    return 0;
  }

  err = 0;
  if (const char* e = soleChildText(tail, "ERROR", twice)) {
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
    getChildText(tail, "MESSAGE");
    reason = RespReject::None;
    return 0;
  }

  const char* auth = getChildText(head, "AUTH");
  if (!auth) {
    outlog(0, "not exist HEAD AUTH");
    return 0;
  }
  if (strlen(auth) > kMaxHexText) {
    outlog(0, "HEAD AUTH too long");
    return 0;
  }
  const char* sign = getChildText(tail, "SIGN");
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
  const TiXmlElement* body = root->FirstChildElement("BODY");
  if (!body && strcmp(type, "SETDATAEXCHANGE") != 0) {
    outlog(0, "BODY");
    return 0;
  }
  int twiceCode = 0;
  if (tamso_field_given_twice(body, twiceCode)) {
    outlog(1, "answer cannot be read: field %d given twice", twiceCode);
    reason = RespReject::Unusable;
    return 0;
  }

  if (strcmp(type, "INIT") == 0) {
    const char* enc = getFldData(body, 1001, nullptr);
    const char* version = getChildText(head, "VERSION");
    if (enc && strlen(enc) > kMaxHexText) {
      outlog(0, "INIT random too long");
      return 0;
    }
    if (version && strlen(version) > kMaxVersion) {
      outlog(0, "VERSION too long");
      return 0;
    }
    const char* cert = getFldData(body, 1000, nullptr);
    setServerKey(cert ? crypto_get_pub_key_from_certs(cert) : nullptr);
    if (enc) s_encryptedRandomHex = enc;
    s_version_server = version ? version : "";
    outlog(2, "set s_version_server = %s", s_version_server.c_str());
  } else if (strcmp(type, "AUTH") == 0) {
    const char* token = getFldData(body, 1001, nullptr);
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
    const char* opText = getFldData(body, 25, &fmt);
    if (fmt == FMT_INT && tamso_read_decimal(opText, op) && op == 21) {
      outlog(1, "operation in progress");
      reason = RespReject::Busy;
      return 0;
    }
    tamso_map taken;
    std::string whyNot;
    if (!tamso_take_xchg(body, expect, answer ? *answer : taken, whyNot)) {
      outlog(1, "answer cannot be read: %s", whyNot.c_str());
      reason = RespReject::Unusable;
      return 0;
    }
  } else if (strcmp(type, "GETDATAEXCHANGE") == 0) {
    outlog(2, "onRespGetDataExchange");
    RelayOrder order;
    order.url = getFldDataStr(body, 3001);
    order.method = getFldDataStr(body, 3002);
    order.contentType = getFldDataStr(body, 3003);
    std::string relayBody;
    if (getFldDataB64(body, 3004, relayBody)) order.body = &relayBody;
    exchange_server_solvia(order);
  }
  reason = RespReject::None;
  return 1;
}
