// HTTP transport to the terminal and the relay to the processing server (libcurl).
#pragma once

#include "tmask.h"

#include <string>

// Answer buffer size of a client and body size of a relay record.
constexpr int kHttpBufSize = 5242880;

// One HTTP client over libcurl with its own answer buffer (kHttpBufSize bytes,
// zero-terminated, so at most kHttpBufSize - 1 body bytes are kept).
class CHttpc {
 public:
  CHttpc();
  ~CHttpc();
  CHttpc(const CHttpc&) = delete;
  CHttpc& operator=(const CHttpc&) = delete;

  // Empties the answer.
  void http_init();
  // The answer text, nullptr when it is empty.
  const char* http_get_resp() const;
  int http_get_resp_len() const;

  // POST of an XML request to the terminal; true when a response arrived.
  // Time-outs in seconds.
  bool http_post_rq(const char* url, const char* body, int connTimeout, int totalTimeout);
  // Relay POST / GET with the client certificate (PKCS#12 at certPath, or the
  // built-in one when builtin is set), https only; true when a response arrived.
  bool http_post_rq(const char* url, const char* body, int connTimeout, int totalTimeout,
                    const char* certPath, const char* certPass, const char* contentType,
                    bool builtin);
  bool http_get_rq(const char* url, int connTimeout, int totalTimeout, const char* certPath,
                   const char* certPass, const char* contentType, bool builtin);

 private:
  static size_t write_callback(char* data, size_t size, size_t count, void* self);
  bool relay(bool post, const char* url, const char* body, int connTimeout, int totalTimeout,
             const char* certPath, const char* certPass, const char* contentType, bool builtin);

  char* m_buf;
  int m_len;
  TrafficMask m_shown;  // the answer's pieces as the log shows them
};

// Requests to the terminal, and relay requests.
extern CHttpc httpc_TAMSO;
extern CHttpc httpc_SOLVIA;

// A relay record: what the terminal asked for, or what came back.
struct THttpData {
  THttpData();
  ~THttpData();
  THttpData(const THttpData&) = delete;
  THttpData& operator=(const THttpData&) = delete;

  char url[300];
  char method[10];
  char contentType[100];
  char* body;  // kHttpBufSize bytes, zero-terminated
  int error;   // 0 an answer was received, 1 none
};

// The relay request (URL and method kept from one relay to the next) and the
// relay answer that the next SETDATAEXCHANGE carries.
extern THttpData s_http_rq;
extern THttpData s_http_rsp;

// True when url starts with "https://" (letters in any case).
bool http_is_https(const char* url);

// Replaces scheme and host of url (a 300-byte buffer) by host: the host text
// followed by url from the first "/" after "//". url stays when it has no "//"
// or no "/" after it. False (url unchanged) when the result would not fit.
bool changeAddressSolvia(char* url, const char* host);

// What a GETDATAEXCHANGE answer asks for; a null field was missing or empty.
struct RelayOrder {
  const char* url = nullptr;          // field 3001
  const char* method = nullptr;       // field 3002
  const char* contentType = nullptr;  // field 3003
  const std::string* body = nullptr;  // field 3004, decoded
};

// Runs the relay: updates s_http_rq from the order, performs the request on
// httpc_SOLVIA and leaves the Base64 answer and the error flag in s_http_rsp.
void exchange_server_solvia(const RelayOrder& order);

// CA file that verifies the relay server ("" selects the system store); a
// relative name is joined to PathToTAMSOEcr.
void http_set_relay_ca_file(const char* path);

// The process ends: every transfer in progress, and every later one, gives up.
void http_end_transfers();

// Sets up libcurl for the process (once).
void http_global_init();
