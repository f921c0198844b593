/*
 * Plays an XML terminal that a client talks to over HTTP. TerminalSim reads one request per
 * loopback connection and passes its body to TerminalDialogue::handle; linkHandler feeds a
 * dialogue with whole messages and no socket. handle parses the XML, checks the signature, picks a
 * scripted action and lets respond build the reply. A session builds up in order: INIT brings the
 * client's key and yields a first random, AUTH proves knowledge of it and yields the token and a
 * second random, and later requests are checked against those two. The dialogue's mu_ guards
 * session, script and record.
 */
#include "tamso_terminal_sim.h"

#include "tamso_keys.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <tinyxml.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tamsosim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIoTimeoutMs = 5000;
// While a reply is held back the only serving thread is busy, so no other connection is served for
// up to this long.
constexpr int kSilentMaxMs = 30000;
constexpr size_t kMaxHead = 65536;
constexpr size_t kMaxBody = 16u << 20;

// Made on the first call and kept for the life of the process, so every dialogue without a loaded
// key shares it. Making an RSA key is slow; the dialogue's constructor can force it early to keep
// it out of the first handshake.
const tamsotest::KeyPair& terminalKeys() {
  static tamsotest::KeyPair k(2048, "tamso-terminal");
  return k;
}

// A character that is not hex makes the whole result empty, and an odd last digit is dropped:
// "4A7" gives the one byte 4 * 16 + 10 = 74. Callers rely on the empty result to fail their
// checks.
std::string unhex(const std::string& h) {
  std::string out;
  auto v = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    int a = v(h[i]), b = v(h[i + 1]);
    if (a < 0 || b < 0) return std::string();
    out += static_cast<char>(a * 16 + b);
  }
  return out;
}

std::string randomBytes(size_t n) {
  std::string s(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(n));
  return s;
}

// RSA with PKCS#1 v1.5 padding; "" on failure.
std::string rsa(EVP_PKEY* key, const std::string& in, bool decrypt) {
  if (!key) return std::string();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  std::string out;
  if (ctx && (decrypt ? EVP_PKEY_decrypt_init(ctx) : EVP_PKEY_encrypt_init(ctx)) > 0 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = 0;
    // The first call only asks for an upper bound of the size and the second sets n to the real
    // one. Decrypting a 16-byte random with a 2048-bit key gives 256 first and 16 afterwards, so
    // out is cut back.
    int ok = decrypt ? EVP_PKEY_decrypt(ctx, nullptr, &n, p, in.size())
                     : EVP_PKEY_encrypt(ctx, nullptr, &n, p, in.size());
    if (ok > 0) {
      out.resize(n);
      unsigned char* o = reinterpret_cast<unsigned char*>(out.data());
      ok = decrypt ? EVP_PKEY_decrypt(ctx, o, &n, p, in.size())
                   : EVP_PKEY_encrypt(ctx, o, &n, p, in.size());
      out.resize(ok > 0 ? n : 0);
    }
  }
  EVP_PKEY_CTX_free(ctx);
  return out;
}

// sig holds raw bytes. An empty one, which is also what unhex gives for bad hex, is refused;
// EVP_DigestVerify can return a negative value on error, so only 1 counts as success.
bool verifySha1(EVP_PKEY* key, const std::string& data, const std::string& sig) {
  if (!key || sig.empty()) return false;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool ok = md && EVP_DigestVerifyInit(md, nullptr, EVP_sha1(), nullptr, key) > 0 &&
            EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(md);
  return ok;
}

// Gives a key that the caller must free, or null when no certificate can be read.
EVP_PKEY* keyOfPem(const std::string& pemText) {
  // Line breaks that became blanks on the way are restored inside the base64.
  std::string text = pemText;
  const std::string b = "-----BEGIN CERTIFICATE-----", e = "-----END CERTIFICATE-----";
  size_t s = text.find(b), t = text.find(e);
  if (s != std::string::npos && t != std::string::npos && t > s) {
    // Starts behind the opening marker and ends before the closing one, since the markers contain
    // blanks of their own that PEM needs.
    for (size_t i = s + b.size(); i < t; ++i)
      if (text[i] == ' ') text[i] = '\n';
  }
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert) return nullptr;
  EVP_PKEY* k = X509_get_pubkey(cert);
  X509_free(cert);
  return k;
}

void escape(std::string& out, const std::string& s) {
  // Taken as unsigned, so that bytes from 0x80 up, as in UTF-8 text, pass through unchanged; as
  // negative values they would fall under the test for control characters.
  for (unsigned char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          // A parser would turn a raw carriage return into a line feed; written as a numeric
          // reference, it survives.
          snprintf(buf, sizeof buf, "&#x%02X;", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

void line(std::string& out, int indent, const std::string& name, const std::string& text) {
  out.append(static_cast<size_t>(indent), ' ');
  if (text.empty()) {
    out += "<" + name + " />\r\n";
    return;
  }
  out += "<" + name + ">";
  escape(out, text);
  out += "</" + name + ">\r\n";
}

// A missing parent, child or text gives "", so handle can use this on a document that did not
// parse.
std::string childText(const TiXmlElement* e, const char* name) {
  const TiXmlElement* c = e ? e->FirstChildElement(name) : nullptr;
  const char* t = c ? c->GetText() : nullptr;
  return t ? t : "";
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool sendAll(int fd, const std::string& data) {
  size_t done = 0;
  // One deadline covers the whole transfer, however many pieces it takes.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
  while (done < data.size()) {
    // Without MSG_NOSIGNAL a client that has hung up would end the process through SIGPIPE. The
    // socket does not block, so a full buffer shows as EAGAIN and the poll below waits for room.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, left);
  }
  return true;
}

// Reads what is there (waiting up to ms); 0 closed/time-out, -1 error.
ssize_t readSome(int fd, char* buf, size_t n, int ms) {
  pollfd p{fd, POLLIN, 0};
  int rc = ::poll(&p, 1, ms);
  if (rc <= 0) return 0;
  ssize_t got = ::recv(fd, buf, n, 0);
  return got < 0 ? -1 : got;
}

}  // namespace

// The first field with the code wins. The pointer leads into fields and is good only while that
// vector is unchanged.
const Field* Request::field(int code) const {
  for (const Field& f : fields)
    if (f.code == code) return &f;
  return nullptr;
}

// A missing field and an empty one look the same here; field tells them apart.
std::string Request::text(int code) const {
  const Field* f = field(code);
  return f ? f->text : std::string();
}

// The upper case matters: checkSign compares digests and tokens as text, so the same value in
// lower case does not match.
std::string hexOf(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

std::string md5Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_md5(), nullptr);
  return hexOf(std::string(reinterpret_cast<char*>(md), n));
}

TerminalDialogue::TerminalDialogue(bool makeBuiltInKey) {
  if (makeBuiltInKey) terminalKeys();
  // Unless a test chooses or queues something else, there is nothing to fetch and the request gets
  // this error.
  defaults_["GETDATAEXCHANGE"] = errorAct(401);
  xchgFields_ = {{39, "str", "0"}};
}

TerminalDialogue::~TerminalDialogue() {
  EVP_PKEY_free(clientKey_);
  EVP_PKEY_free(ownKey_);
}

std::string TerminalDialogue::certPem() { return terminalKeys().certPem(); }

std::string TerminalDialogue::ownCertPem() const {
  std::lock_guard<std::mutex> lk(mu_);
  return ownKey_ ? ownCert_ : certPem();
}

// Both files are read and checked before the lock is taken, and the old key is replaced only when
// everything fits, so a failed load leaves the dialogue as it was. The key must be RSA because
// checkSign decrypts with it.
bool TerminalDialogue::loadTerminalKey(const std::string& keyPemFile,
                                       const std::string& certPemFile) {
  FILE* kf = fopen(keyPemFile.c_str(), "rb");
  if (!kf) return false;
  EVP_PKEY* key = PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr);
  fclose(kf);
  FILE* cf = fopen(certPemFile.c_str(), "rb");
  X509* cert = cf ? PEM_read_X509(cf, nullptr, nullptr, nullptr) : nullptr;
  if (cf) fclose(cf);
  const bool ok = key && cert && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA &&
                  X509_check_private_key(cert, key) == 1;
  std::string pem;
  if (ok) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* p = nullptr;
    long n = BIO_get_mem_data(bio, &p);
    // The memory belongs to the BIO, so the text is copied before the BIO is freed.
    pem.assign(p, static_cast<size_t>(n));
    BIO_free(bio);
  }
  X509_free(cert);
  if (!ok) {
    EVP_PKEY_free(key);
    return false;
  }
  std::lock_guard<std::mutex> lk(mu_);
  EVP_PKEY_free(ownKey_);
  // The dialogue owns the key from here on and frees it on the next load or in the destructor.
  ownKey_ = key;
  ownCert_ = pem;
  return true;
}

// respond calls make with mu_ held, so it must not call the dialogue's own locking methods; that
// would deadlock.
void TerminalDialogue::setXchgAnswer(
    std::function<std::vector<Field>(const Request&, int)> make) {
  std::lock_guard<std::mutex> lk(mu_);
  xchgMake_ = std::move(make);
}

// Called with mu_ held, so the same limit applies as for the function given to setXchgAnswer.
// Returning false leaves the choice to the queue and the defaults.
void TerminalDialogue::setChooser(std::function<bool(const Request&, Action*)> choose) {
  std::lock_guard<std::mutex> lk(mu_);
  chooser_ = std::move(choose);
}

// Called after mu_ is released, so this callback may query or script the dialogue.
void TerminalDialogue::setOnRequest(std::function<void(const Request&)> cb) {
  std::lock_guard<std::mutex> lk(mu_);
  onRequest_ = std::move(cb);
}

// Queued actions are used once each, in the order pushed, and go before the default of their type.
void TerminalDialogue::push(const std::string& type, const Action& a) {
  std::lock_guard<std::mutex> lk(mu_);
  queue_[type].push_back(a);
}

void TerminalDialogue::setDefault(const std::string& type, const Action& a) {
  std::lock_guard<std::mutex> lk(mu_);
  defaults_[type] = a;
}

void TerminalDialogue::setVersion(const std::string& v) {
  std::lock_guard<std::mutex> lk(mu_);
  version_ = v;
}

void TerminalDialogue::setXchgFields(const std::vector<Field>& f) {
  std::lock_guard<std::mutex> lk(mu_);
  xchgFields_ = f;
}

// An XCHG that still carries the old token then fails checkSign, and respond answers it with error
// 200, which makes the client start a new session. The client's key and the INIT random stay.
void TerminalDialogue::forgetSession() {
  std::lock_guard<std::mutex> lk(mu_);
  token_.clear();
  xchgRandom_.clear();
}

std::vector<Request> TerminalDialogue::requests() const {
  std::lock_guard<std::mutex> lk(mu_);
  return requests_;
}

std::vector<std::string> TerminalDialogue::types() const {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<std::string> t;
  for (const Request& r : requests_) t.push_back(r.type);
  return t;
}

size_t TerminalDialogue::count() const {
  std::lock_guard<std::mutex> lk(mu_);
  return requests_.size();
}

bool TerminalDialogue::waitCount(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                      [&] { return requests_.size() >= n; });
}

// A delayed request counts in arrived_ before its delay but enters requests_ only after it. This
// wait can therefore return while the answer is still held back, where waitCount would go on
// waiting.
bool TerminalDialogue::waitArrived(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return arrived_ >= n; });
}

// Also true at once when nothing was ever queued for the type.
bool TerminalDialogue::waitTaken(const std::string& type, int timeoutMs) const {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
    auto q = queue_.find(type);
    return q == queue_.end() || q->second.empty();
  });
}

// Resets only the record, so counts for the wait methods start at zero again; session, queue and
// defaults stay.
void TerminalDialogue::clear() {
  std::lock_guard<std::mutex> lk(mu_);
  requests_.clear();
  arrived_ = 0;
}

// A null body leaves the BODY element out, while an empty vector writes an empty one. The
// signature is put in as given; nothing is computed here.
std::string TerminalDialogue::answer(const std::string& type, const std::string& id,
                                     const std::string& version, const std::string& auth,
                                     const std::vector<Field>* body, const std::string& sign,
                                     int error) {
  std::string out = "<RSP>\r\n <HEAD>\r\n";
  line(out, 2, "VERSION", version);
  line(out, 2, "TYPE", type);
  line(out, 2, "AUTH", auth);
  line(out, 2, "ID", id);
  out += " </HEAD>\r\n";
  if (body) {
    if (body->empty()) {
      out += " <BODY />\r\n";
    } else {
      out += " <BODY>\r\n";
      for (const Field& f : *body) {
        out += "  <FLD code=\"" + std::to_string(f.code) + "\" fmt=\"";
        escape(out, f.fmt);
        out += "\"";
        if (f.text.empty()) {
          out += " />\r\n";
        } else {
          out += ">";
          escape(out, f.text);
          out += "</FLD>\r\n";
        }
      }
      out += " </BODY>\r\n";
    }
  }
  out += " <TAIL>\r\n";
  line(out, 2, "SIGN", sign);
  line(out, 2, "ERROR", std::to_string(error));
  if (error != 0) line(out, 2, "MESSAGE", "error " + std::to_string(error));
  out += " </TAIL>\r\n</RSP>\r\n";
  return out;
}

// Needs mu_ held, as it reads the session and, for INIT, replaces the client's key.
bool TerminalDialogue::checkSign(Request& rq) {
  const std::string sig = rq.sign;
  if (rq.type == "INIT") {
    // The key has to come from the request itself, because the signature checked below was made
    // with its private half.
    EVP_PKEY* k = keyOfPem(rq.text(1000));
    if (k) {
      EVP_PKEY_free(clientKey_);
      clientKey_ = k;
    }
    const std::string random = unhex(rq.auth);
    return random.size() == 16 && verifySha1(clientKey_, random, unhex(sig));
  }
  if (rq.type == "AUTH") {
    // The client must send back the encrypted random from INIT, and field 1001 must decrypt to the
    // same bytes. That shows it could read the random with its private key and encrypt it again
    // for the terminal.
    if (initRandom_.empty() || rq.auth != initRandomEnc_) return false;
    EVP_PKEY* own = ownKey_ ? ownKey_ : terminalKeys().key();
    if (rsa(own, unhex(rq.text(1001)), true) != initRandom_) return false;
    // The digest covers the body text exactly as received, so blanks and line breaks between the
    // fields count too.
    return sig == md5Hex(initRandom_ + rq.bodyText);
  }
  // Every other type needs the token from AUTH. Its digest starts with the second random, which
  // the client learns only by decrypting that token.
  if (xchgRandom_.empty() || rq.auth != token_) return false;
  return sig == md5Hex(xchgRandom_ + rq.bodyText);
}

// Runs with mu_ held and moves the session on. Silent, Drop, Raw and Error come before the
// signature test, so a script can use them on a badly signed request too. answeredError gets the
// code sent, or -1 when no regular answer was built.
Reply TerminalDialogue::respond(Request& rq, const Action& a) {
  Reply r;
  r.httpStatus = a.httpStatus;
  if (a.act == Act::Silent || a.act == Act::Drop) {
    r.kind = a.act == Act::Silent ? Reply::Silent : Reply::Drop;
    rq.answeredError = -1;
    return r;
  }
  if (a.act == Act::Raw) {
    r.text = a.raw;
    rq.answeredError = -1;
    return r;
  }
  std::string id = rq.id;
  if (a.act == Act::WrongId) id = "00000000-1111-2222-3333-444444444444";
  if (a.lowerCaseId) id = lower(id);
  const std::string auth = rq.auth.empty() ? "0" : rq.auth;
  auto error = [&](int code) {
    rq.answeredError = code;
    r.text = answer(rq.type, id, version_, auth, nullptr, "0", code);
    return r;
  };
  if (a.act == Act::Error) {
    // Put at the front, so that the next GETDATAEXCHANGE taken from the queue delivers this result
    // before anything a test queued earlier.
    if (rq.type == "XCHG" && !a.relayOrder.empty())
      queue_["GETDATAEXCHANGE"].push_front(fieldsAct(a.relayOrder));
    return error(a.error);
  }
  if (!rq.signOk) {
    // A session the terminal does not know starts anew; any other bad
    // signature is refused.
    if (rq.type != "INIT" && rq.type != "AUTH" && rq.auth != token_) return error(200);
    return error(999);
  }

  std::vector<Field> body;
  std::string sign = "0";
  if (rq.type == "INIT") {
    initRandom_ = randomBytes(16);
    initRandomEnc_ = hexOf(rsa(clientKey_, initRandom_, false));
    if (initRandomEnc_.empty()) return error(999);
    body = {{1000, "str", ownKey_ ? ownCert_ : certPem()}, {1001, "bin", initRandomEnc_}};
    // Scripted fields replace only what is sent. The random is already stored, so a test can send
    // a wrong one while the terminal keeps checking against its own.
    if (!a.fields.empty()) body = a.fields;
  } else if (rq.type == "AUTH") {
    xchgRandom_ = randomBytes(16);
    // With a 2048-bit client key the token is 256 bytes, or 512 hex digits, and must come back
    // unchanged in AUTH of later requests.
    token_ = hexOf(rsa(clientKey_, xchgRandom_, false));
    body = {{1001, "bin", token_}};
    if (!a.fields.empty()) body = a.fields;
  } else if (rq.type == "XCHG") {
    if (a.act == Act::Busy) {
      body = {{25, "int", "21"}};
    } else {
      // Fields of the action win over the function from setXchgAnswer, and that wins over the
      // fixed fields.
      body = !a.fields.empty() ? a.fields : xchgMake_ ? xchgMake_(rq, a.tag) : xchgFields_;
      bool hasOp = false;
      for (const Field& f : body) hasOp = hasOp || f.code == 25;
      // Unless the answer brings its own field 25, the one from the request is echoed in front.
      if (!hasOp) body.insert(body.begin(), Field{25, "int", rq.text(25)});
    }
  } else if (rq.type == "GETDATAEXCHANGE") {
    body = a.fields;
  } else if (rq.type == "SETDATAEXCHANGE") {
    rq.answeredError = 0;
    // With no body the digest covers the random alone, the same rule that checkSign applies to an
    // empty bodyText.
    r.text = answer(rq.type, id, version_, auth, nullptr, md5Hex(xchgRandom_), 0);
    return r;
  }
  rq.answeredError = 0;
  r.text = answer(rq.type, id, version_, auth, &body, sign, 0);
  return r;
}

Reply TerminalDialogue::handle(const std::string& xml) {
  Request rq;
  rq.raw = xml;
  TiXmlDocument doc;
  doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  // After a parse error root and all parts below it are null, the fields stay empty and the chosen
  // action gives way to error 999.
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  const TiXmlElement* head = root ? root->FirstChildElement("HEAD") : nullptr;
  const TiXmlElement* body = root ? root->FirstChildElement("BODY") : nullptr;
  const TiXmlElement* tail = root ? root->FirstChildElement("TAIL") : nullptr;
  rq.type = childText(head, "TYPE");
  rq.id = childText(head, "ID");
  rq.version = childText(head, "VERSION");
  rq.auth = childText(head, "AUTH");
  rq.hasTail = tail != nullptr;
  rq.sign = childText(tail, "SIGN");
  for (const TiXmlElement* f = body ? body->FirstChildElement("FLD") : nullptr; f;
       f = f->NextSiblingElement("FLD")) {
    Field fl;
    int code = 0;
    f->QueryIntAttribute("code", &code);
    fl.code = code;
    fl.fmt = f->Attribute("fmt") ? f->Attribute("fmt") : "";
    fl.text = f->GetText() ? f->GetText() : "";
    rq.fields.push_back(fl);
  }
  const size_t b = xml.find("<BODY>");
  const size_t e = b == std::string::npos ? b : xml.find("</BODY>", b);
  // Cut from the raw text, since the digest needs the exact bytes that parsing would lose. The
  // opening tag is 6 characters long; a missing or self-closing body leaves bodyText empty.
  if (e != std::string::npos) rq.bodyText = xml.substr(b + 6, e - b - 6);

  Reply r;
  std::function<void(const Request&)> cb;
  {
    std::lock_guard<std::mutex> lk(mu_);
    rq.signOk = checkSign(rq);
    Action a;
    auto q = queue_.find(rq.type);
    // The chooser goes first, then the queue, then the default. A queued action is used up only
    // when the chooser declines.
    if (chooser_ && chooser_(rq, &a)) {
      // taken
    } else if (q != queue_.end() && !q->second.empty()) {
      a = q->second.front();
      q->second.pop_front();
    } else if (defaults_.count(rq.type)) {
      a = defaults_[rq.type];
    }
    if (!root) a = errorAct(999);
    r = respond(rq, a);
    // Applied to the finished text, error answers included, so a test can damage an answer after
    // it was built correctly.
    if (a.edit && r.kind == Reply::Answer && a.act != Act::Raw) r.text = a.edit(r.text);
    ++arrived_;
    if (a.delayMs > 0) {
      cv_.notify_all();
      // Lets other threads use the dialogue during the delay; those in waitArrived were just
      // notified and need the lock to return. It is taken again because lk releases it at the end
      // of the block. The reply is already built, so changes made meanwhile do not affect it.
      mu_.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(a.delayMs));
      mu_.lock();
    }
    cb = onRequest_;
    requests_.push_back(rq);
  }
  cv_.notify_all();
  if (cb) cb(rq);
  return r;
}

TerminalSim::TerminalSim(int port, bool makeBuiltInKey) : dialogue_(makeBuiltInKey) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("socket");
  int one = 1;
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  // The range is tested before bind, because the cast above would turn 70000 into 4464 and bind a
  // port nobody asked for. The descriptors are closed by hand, as the destructor does not run when
  // the constructor throws.
  if (port < 0 || port > 65535 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_, 16) != 0) {
    ::close(listen_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  socklen_t len = sizeof a;
  getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { run(); });
}

TerminalSim::~TerminalSim() {
  stop();
  if (listen_ >= 0) ::close(listen_);
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
}

void TerminalSim::stop() {
  if (stop_.exchange(true)) return;
  char c = 1;
  (void)!::write(wake_[1], &c, 1);
  if (thread_.joinable()) thread_.join();
}

std::string TerminalSim::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::vector<std::string> TerminalSim::heads() const {
  std::lock_guard<std::mutex> lk(mu_);
  return heads_;
}

void TerminalSim::run() {
  while (!stop_) {
    pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, 1000) <= 0) continue;
    if (p[1].revents) break;
    // Non-blocking, so that readSome and sendAll limit their waits through poll.
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    serve(fd);
    ::close(fd);
  }
}

void TerminalSim::serve(int fd) {
  std::string data;
  char buf[16384];
  size_t headEnd = std::string::npos;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHead) return;
    ssize_t n = readSome(fd, buf, sizeof buf, kIoTimeoutMs);
    if (n <= 0) return;
    data.append(buf, static_cast<size_t>(n));
  }
  const std::string head = data.substr(0, headEnd);
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Stored before the body is read, so a request that breaks off later still shows up in heads.
    heads_.push_back(head);
  }
  const std::string lh = lower(head);
  size_t length = 0;
  // The leading line break ties the match to the start of a header line. It makes the search text
  // 17 characters long, which is the offset of the value; strtoul skips blanks in front of the
  // number.
  const size_t cl = lh.find("\r\ncontent-length:");
  if (cl != std::string::npos) length = strtoul(lh.c_str() + cl + 17, nullptr, 10);
  if (length > kMaxBody) return;
  if (lh.find("\r\nexpect: 100-continue") != std::string::npos &&
      !sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
    return;
  std::string body = data.substr(headEnd + 4);
  while (body.size() < length) {
    ssize_t n = readSome(fd, buf, sizeof buf, kIoTimeoutMs);
    if (n <= 0) return;
    body.append(buf, static_cast<size_t>(n));
  }
  Reply r = dialogue_.handle(body);
  if (r.kind == Reply::Drop) return;
  if (r.kind == Reply::Silent) {
    // Held until the client gives up (or the simulator stops).
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSilentMaxMs);
    while (!stop_ && Clock::now() < deadline) {
      pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(p, 2, 200) > 0) {
        // The wake byte is left unread, so run finds it as well and ends its loop.
        if (p[1].revents) return;
        // Anything the client still sends is thrown away; only its hang-up or an error ends the
        // wait early.
        if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
      }
    }
    return;
  }
  char h[256];
  snprintf(h, sizeof h,
           "HTTP/1.1 %d %s\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: %zu\r\n"
           "Connection: close\r\n\r\n",
           r.httpStatus, r.httpStatus == 200 ? "OK" : "Error", r.text.size());
  sendAll(fd, h + r.text);
}

// The handler keeps a reference, so the dialogue must outlive it. A message without a blank line
// is taken as bare XML. Silent and Drop both come back as "", since there is no connection to hold
// or cut, and delays in handle block the caller.
std::function<std::string(const std::string&)> linkHandler(TerminalDialogue& d) {
  return [&d](const std::string& message) -> std::string {
    const size_t at = message.find("\r\n\r\n");
    const std::string xml = at == std::string::npos ? message : message.substr(at + 4);
    Reply r = d.handle(xml);
    if (r.kind != Reply::Answer) return std::string();
    char h[160];
    snprintf(h, sizeof h,
             "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: %zu\r\n\r\n",
             r.text.size());
    return h + r.text;
  };
}

}  // namespace tamsosim
