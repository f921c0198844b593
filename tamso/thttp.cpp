// HTTP transport to the terminal and the relay to the processing server.
#include "thttp.h"

#include "tcfg.h"
#include "tcrypto.h"
#include "tkolva.h"
#include "tlog.h"
#include "tmask.h"
#include "tutil.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

// Each client owns its receive buffer, so an answer held by one is not overwritten by a request on
// the other.
CHttpc httpc_TAMSO;
CHttpc httpc_SOLVIA;
// Lives across relay orders: an order without a URL or method falls back on the values left here
// by the one before.
THttpData s_http_rq;
THttpData s_http_rsp;

namespace {

constexpr int kRelayConnTimeout = 10;    // s
constexpr int kRelayTotalTimeout = 120;  // s
constexpr long kMaxRelayPfx = 1L << 20;  // largest relay PKCS#12 file read

// While empty, curl keeps its default certificate authorities.
std::string g_relayCaFile;
// Set once the process ends: transfers in progress give up.
std::atomic<bool> g_transfersEnded{false};

// OPENSSL_cleanse is not optimised away as a plain memset before destruction could be.
void cleanse(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

// A refused option is logged and the set-up goes on. The value passes through a variadic call, so
// its type must be exactly what curl expects, such as 1L and not 1.
template <typename T>
void setopt(CURL* curl, CURLoption opt, T value, const char* what) {
  CURLcode rc = curl_easy_setopt(curl, opt, value);
  if (rc != CURLE_OK) outlog(0, "curl_easy_setopt(curl, %s) failed: %s", what, curl_easy_strerror(rc));
}

// Progress callback: a transfer gives up once the process ends.
int abortWhenEnding(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero result makes curl stop the transfer with an error, which the callers handle like
  // any other failure.
  return g_transfersEnded.load() ? 1 : 0;
}

void setAbort(CURL* curl) {
  setopt(curl, CURLOPT_XFERINFOFUNCTION, &abortWhenEnding, "CURLOPT_XFERINFOFUNCTION, abort");
  // curl has progress reports off by default and would then not call the function at all.
  setopt(curl, CURLOPT_NOPROGRESS, 0L, "CURLOPT_NOPROGRESS, 0");
}

bool startsWithNoCase(const char* s, const char* prefix) {
  for (; *prefix; ++s, ++prefix) {
    if (!*s) return false;
    char a = *s, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The relay certificate's PKCS#12 bytes; empty when none can be had.
std::string relayPfx(const char* certPath, bool builtin) {
  std::string data;
  if (builtin) {
    size_t n = 0;
    const unsigned char* p = tamso_builtin_relay_pfx(&n);
    if (p && n > 0) data.assign(reinterpret_cast<const char*>(p), n);
    else outlog(0, "no built-in relay certificate in this build");
    return data;
  }
  const long size = certPath ? flen(certPath) : 0;
  // Accepts 1 to 1048576 bytes, so the conversion to int below cannot overflow.
  if (size <= 0 || size > kMaxRelayPfx) {
    outlog(0, "error open file: %s", certPath ? certPath : "");
    return data;
  }
  data.resize(static_cast<size_t>(size));
  const int got = bload(certPath, data.data(), static_cast<int>(size));
  // A short read trims the string to what arrived, and a failed one leaves it empty.
  data.resize(got > 0 ? static_cast<size_t>(got) : 0);
  if (data.empty()) outlog(0, "error open file: %s", certPath);
  return data;
}

// True when the PKCS#12 bytes give both a certificate and its key with pass.
bool relayPfxUsable(const std::string& pfx, const char* pass) {
  // d2i_PKCS12 moves the pointer it is given, hence a separate one.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pfx.data());
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size()));
  bool ok = false;
  if (p12) {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // Parsing can succeed on a file that lacks the key or the certificate, so both are checked as
    // well. The caller owns what comes back; the free functions accept null.
    ok = PKCS12_parse(p12, pass ? pass : "", &key, &cert, nullptr) == 1 && key && cert;
    EVP_PKEY_free(key);
    X509_free(cert);
    PKCS12_free(p12);
  }
  // A wrong password leaves entries in the thread's OpenSSL error queue, which a later TLS call
  // could take for its own.
  ERR_clear_error();
  return ok;
}

}  // namespace

// Each request calls this, and call_once lets a single caller do the work while others wait. A
// failure is logged but not tried again.
void http_global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    CURLcode rc = curl_global_init(CURL_GLOBAL_ALL);
    if (rc != CURLE_OK) outlog(0, "curl_global_init() failed: %s", curl_easy_strerror(rc));
  });
}

// m_len stays at most kHttpBufSize - 1, which leaves room for the closing zero.
CHttpc::CHttpc() : m_buf(new char[kHttpBufSize]), m_len(0) { m_buf[0] = 0; }

CHttpc::~CHttpc() { delete[] m_buf; }

void CHttpc::http_init() {
  m_len = 0;
  m_buf[0] = 0;
  // Without this reset, digits at the end of the last answer could be joined to the start of the
  // next one when masking.
  m_shown.reset();
}

// An empty answer gives null. The pointer leads into the client's own buffer, so the next request
// overwrites the text.
const char* CHttpc::http_get_resp() const { return m_len > 0 ? m_buf : nullptr; }

int CHttpc::http_get_resp_len() const { return m_len; }

// curl may call this several times for one answer, so each piece is appended and the text closed
// again. Returning less than n tells curl the write failed: an answer that does not fit makes the
// whole request fail instead of being cut.
size_t CHttpc::write_callback(char* data, size_t size, size_t count, void* self) {
  CHttpc* c = static_cast<CHttpc*>(self);
  const size_t n = size * count;
  outlog(2, "write_callback");
  outlog(2, "Received: %d bytes", static_cast<int>(n));
  if (tlog_level() >= 5 && n > 0) {
    // Masked with the pieces before it in view: a number a cut splits is
    // masked as one.
    const std::string shown = c->m_shown.next(data, n);
    tlog_dump_masked(5, shown.data(), static_cast<int>(shown.size()));
  }
  const size_t room = static_cast<size_t>(kHttpBufSize - 1 - c->m_len);
  const size_t take = n < room ? n : room;
  memcpy(c->m_buf + c->m_len, data, take);
  c->m_len += static_cast<int>(take);
  c->m_buf[c->m_len] = 0;
  return take;
}

// Posts without a client certificate. True says that the transfer completed, whatever the HTTP
// status.
bool CHttpc::http_post_rq(const char* url, const char* body, int connTimeout, int totalTimeout) {
  http_init();
  http_global_init();
  CURL* curl = curl_easy_init();
  if (!curl) {
    outlog(0, "curl_easy_init() failed");
    return false;
  }
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
  // Keeps curl from using signals for time-outs, which matters when several threads run.
  setopt(curl, CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL, 1");
  setopt(curl, CURLOPT_URL, url ? url : "", "CURLOPT_URL, url");
  setopt(curl, CURLOPT_HTTPHEADER, headers, "CURLOPT_HTTPHEADER, headers");
  // curl does not copy this text, so body must last until the transfer ends; its length is taken
  // up to the first zero.
  setopt(curl, CURLOPT_POSTFIELDS, body ? body : "", "CURLOPT_POSTFIELDS, data");
  setopt(curl, CURLOPT_WRITEFUNCTION, &CHttpc::write_callback, "CURLOPT_WRITEFUNCTION, write_callback");
  setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(this), "CURLOPT_WRITEDATA, this");
  setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connTimeout), "CURLOPT_CONNECTTIMEOUT, timeout");
  setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(totalTimeout), "CURLOPT_TIMEOUT, timeout");
  setAbort(curl);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // The header list is still in use during the transfer, so it is freed only after the handle.
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) {
    outlog(0, "curl_easy_perform() failed: %s", curl_easy_strerror(rc));
    // Drops a partly received answer, so that http_get_resp gives null after a failure.
    http_init();
    return false;
  }
  return true;
}

// Shared path of both certificate requests. It checks the URL, loads and test-parses the PKCS#12
// data, and only then creates the curl handle, so a missing certificate or wrong password is found
// before any connection. A GET uses neither body nor contentType.
bool CHttpc::relay(bool post, const char* url, const char* body, int connTimeout,
                   int totalTimeout, const char* certPath, const char* certPass,
                   const char* contentType, bool builtin) {
  http_init();
  if (!url || !http_is_https(url)) {
    outlog(1, "relay url refused (https only): %s", url ? url : "");
    return false;
  }
  // The client certificate and its key come from the certificate path (or the
  // built-in certificate); without them no request is made.
  std::string pfx = relayPfx(certPath, builtin);
  if (pfx.empty() || !relayPfxUsable(pfx, certPass)) {
    outlog(0, "relay client certificate not loadable: no request");
    // pfx holds the private key, so it is wiped on each way out from here on.
    cleanse(pfx);
    return false;
  }
  http_global_init();
  CURL* curl = curl_easy_init();
  if (!curl) {
    outlog(0, "curl_easy_init() failed");
    cleanse(pfx);
    return false;
  }
  curl_slist* headers = nullptr;
  setopt(curl, CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL, 1");
  setopt(curl, CURLOPT_PROTOCOLS_STR, "https", "CURLOPT_PROTOCOLS_STR, \"https\"");
  setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https", "CURLOPT_REDIR_PROTOCOLS_STR, \"https\"");
  // A redirect is not followed; its answer is handed back as it came.
  setopt(curl, CURLOPT_FOLLOWLOCATION, 0L, "CURLOPT_FOLLOWLOCATION, 0");
  setopt(curl, CURLOPT_URL, url, "CURLOPT_URL, url");
  if (post) {
    std::string h = std::string("Content-Type: ") + (contentType ? contentType : "");
    headers = curl_slist_append(nullptr, h.c_str());
    setopt(curl, CURLOPT_HTTPHEADER, headers, "CURLOPT_HTTPHEADER, headers");
    setopt(curl, CURLOPT_POSTFIELDS, body ? body : "", "CURLOPT_POSTFIELDS, data");
  } else {
    setopt(curl, CURLOPT_HTTPGET, 1L, "CURLOPT_HTTPGET, 1");
  }
  setopt(curl, CURLOPT_WRITEFUNCTION, &CHttpc::write_callback, "CURLOPT_WRITEFUNCTION, write_callback");
  setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(this), "CURLOPT_WRITEDATA, this");
  setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connTimeout), "CURLOPT_CONNECTTIMEOUT, timeout");
  setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(totalTimeout), "CURLOPT_TIMEOUT, timeout");
  // With CURL_BLOB_COPY curl keeps its own copy, so the local struct need not outlive the call.
  curl_blob blob{pfx.data(), pfx.size(), CURL_BLOB_COPY};
  setopt(curl, CURLOPT_SSLCERT_BLOB, &blob, "CURLOPT_SSLCERT_BLOB, pfx");
  setopt(curl, CURLOPT_SSLCERTTYPE, "P12", "CURLOPT_SSLCERTTYPE, \"P12\"");
  setopt(curl, CURLOPT_KEYPASSWD, certPass ? certPass : "", "CURLOPT_KEYPASSWD, ***");
  if (!g_relayCaFile.empty()) {
    // The name is resolved against the configured directory; if that gives null, it is used as it
    // stands.
    const char* ca = getFileName(s_tamso_cfg.dir, g_relayCaFile.c_str());
    setopt(curl, CURLOPT_CAINFO, ca ? ca : g_relayCaFile.c_str(), "CURLOPT_CAINFO, ca");
  }
  setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L, "CURLOPT_SSL_VERIFYPEER, 1");
  // 2 demands that the certificate names the host, in addition to the chain check above.
  setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L, "CURLOPT_SSL_VERIFYHOST, 2");
  setAbort(curl);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  cleanse(pfx);
  if (rc != CURLE_OK) {
    outlog(0, "curl_easy_perform() failed: %s", curl_easy_strerror(rc));
    http_init();
    return false;
  }
  return true;
}

bool CHttpc::http_post_rq(const char* url, const char* body, int connTimeout, int totalTimeout,
                          const char* certPath, const char* certPass, const char* contentType,
                          bool builtin) {
  outlog(2, "http_post_rq");
  outlog(2, "path_pfx: %s", builtin ? "(built-in)" : (certPath ? certPath : ""));
  return relay(true, url, body, connTimeout, totalTimeout, certPath, certPass, contentType,
               builtin);
}

bool CHttpc::http_get_rq(const char* url, int connTimeout, int totalTimeout, const char* certPath,
                         const char* certPass, const char* contentType, bool builtin) {
  outlog(2, "http_get_rq");
  return relay(false, url, nullptr, connTimeout, totalTimeout, certPath, certPass, contentType,
               builtin);
}

// error starts at 1, so no answer counts as valid before an exchange has succeeded.
THttpData::THttpData() : url{}, method{}, contentType{}, body(new char[kHttpBufSize]), error(1) {
  body[0] = 0;
}

THttpData::~THttpData() { delete[] body; }

bool http_is_https(const char* url) { return url && startsWithNoCase(url, "https://"); }

bool changeAddressSolvia(char* url, const char* host) {
  if (!url || !host) return true;
  const char* slashes = strstr(url, "//");
  if (!slashes) return true;
  // The search starts behind the two slashes, which would otherwise be taken for the path.
  const char* path = strchr(slashes + 2, '/');
  if (!path) return true;
  std::string out = std::string(host) + path;
  // url must point to a buffer of this size, as the result may be longer than the text it
  // replaces.
  if (out.size() >= sizeof s_http_rq.url) {
    outlog(1, "relay url too long after host replacement (%d)", static_cast<int>(out.size()));
    return false;
  }
  memcpy(url, out.c_str(), out.size() + 1);
  return true;
}

// The flag is not cleared again, so transfers begun later give up too.
void http_end_transfers() { g_transfersEnded = true; }

void http_set_relay_ca_file(const char* path) { g_relayCaFile = path ? path : ""; }

// Stores the order in s_http_rq, sends it through httpc_SOLVIA and leaves a Base64 answer with
// error 0, or an empty body with error 1, in s_http_rsp. These are shared without a lock, so calls
// must not overlap.
void exchange_server_solvia(const RelayOrder& order) {
  THttpData& rq = s_http_rq;
  THttpData& rsp = s_http_rsp;
  // A field that is too long sets this instead of returning at once, so the others are still
  // checked and logged and the common failure end is reached.
  bool refused = false;

  if (order.url && *order.url) {
    if (strlen(order.url) >= sizeof rq.url) {
      outlog(1, "relay url too long (%d)", static_cast<int>(strlen(order.url)));
      refused = true;
    } else {
      snprintf(rq.url, sizeof rq.url, "%s", order.url);
    }
  }
  if (order.method && *order.method) {
    if (strlen(order.method) >= sizeof rq.method) {
      outlog(1, "relay method too long (%d)", static_cast<int>(strlen(order.method)));
      refused = true;
    } else {
      snprintf(rq.method, sizeof rq.method, "%s", order.method);
    }
  }
  // Unlike URL and method, content type and body are cleared first, so nothing carries over from
  // an earlier order.
  rq.contentType[0] = 0;
  if (order.contentType) {
    if (strlen(order.contentType) >= sizeof rq.contentType) {
      outlog(1, "relay content type too long (%d)", static_cast<int>(strlen(order.contentType)));
      refused = true;
    } else {
      snprintf(rq.contentType, sizeof rq.contentType, "%s", order.contentType);
    }
  }
  rq.body[0] = 0;
  if (order.body) {
    // Held as a zero-terminated text.
    const size_t n = strnlen(order.body->c_str(), order.body->size());
    // n stops at the first zero byte, and a length equal to the buffer size is refused as well,
    // since the closing zero needs a place.
    if (n >= static_cast<size_t>(kHttpBufSize)) {
      outlog(1, "relay body too long (%d)", static_cast<int>(n));
      refused = true;
    } else {
      memcpy(rq.body, order.body->data(), n);
      rq.body[n] = 0;
    }
  }

  outlog(2, "exchange_server_solvia start ('%s','%s','%s', '%s')", rq.url, rq.method,
         rq.contentType, mask_card_numbers(rq.body).c_str());
  rsp.body[0] = 0;

  // The host is replaced in a copy, so a later order that reuses rq.url starts from the address as
  // it was ordered.
  char url[sizeof rq.url];
  memcpy(url, rq.url, sizeof url);
  if (!refused && s_tamso_cfg.relayHost[0] && !changeAddressSolvia(url, s_tamso_cfg.relayHost))
    refused = true;

  CHttpc& c = httpc_SOLVIA;
  bool made = false;
  // The comparison is exact: "get" would be logged as not served.
  if (!refused && strcmp(rq.method, "GET") == 0) {
    made = c.http_get_rq(url, kRelayConnTimeout, kRelayTotalTimeout, s_solvia_pfx_path,
                         s_solvia_pfx_pass, rq.contentType, s_solvia_pfx_builtin);
  } else if (!refused && strcmp(rq.method, "POST") == 0) {
    made = c.http_post_rq(url, rq.body, kRelayConnTimeout, kRelayTotalTimeout, s_solvia_pfx_path,
                          s_solvia_pfx_pass, rq.contentType, s_solvia_pfx_builtin);
  } else if (!refused) {
    outlog(1, "relay method not served: '%s'", rq.method);
  }

  // A completed transfer with an empty answer also ends as an error.
  if (made && c.http_get_resp_len() > 0) {
    std::string b64 = crypto_b64_encode(c.http_get_resp(), c.http_get_resp_len());
    // Base64 turns 3 bytes into 4 characters, so an answer that fitted the receive buffer can
    // still be too long here, from about three quarters of its size.
    if (b64.size() < static_cast<size_t>(kHttpBufSize)) {
      memcpy(rsp.body, b64.c_str(), b64.size() + 1);
      rsp.error = 0;
      // The body travels in Base64: its length, and the answer only masked.
      outlog(2, "exchange_server_solvia end ('[b64, %d characters]', '%d')",
             static_cast<int>(b64.size()), rsp.error);
      out_txt(2, mask_card_numbers(std::string(c.http_get_resp(), static_cast<size_t>(
                                                                     c.http_get_resp_len())))
                     .c_str());
      return;
    }
    outlog(1, "relay answer too long (%d)", c.http_get_resp_len());
  }
  // Refused orders, failed transfers, and empty or overlong answers all end here.
  rsp.body[0] = 0;
  rsp.error = 1;
  outlog(2, "exchange_server_solvia end ('%d')", rsp.error);
}
