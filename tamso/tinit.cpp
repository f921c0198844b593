// The library's initialisation: the settings file read into the records, the
// transport settings kept, the keys and certificates loaded and the exchange
// thread started; the end work at the library's unload or the process's exit.
#include "tinit.h"

#include "tcfg.h"
#include "tcrypto.h"
#include "thttp.h"
#include "tlog.h"
#include "ttask.h"
#include "tutil.h"
#include "txml.h"
#include "wttp.h"

#include <iniparser.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

const char* const kLibVersion = "Version: 0.35";
const char* const kTamsoVersion = "0.2.5";

std::atomic<bool> g_initialised{false};

// iniparser reports its problems through this callback; they go to the log.
int iniError(const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return 0;
  // One log line per line of the message.
  char* line = buf;
  while (line && *line) {
    char* nl = strchr(line, '\n');
    if (nl) *nl = 0;
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\r') line[len - 1] = 0;
    if (*line) outlog(0, "%s", line);
    line = nl ? nl + 1 : nullptr;
  }
  return n;
}

template <size_t N>
void readText(dictionary* d, const char* section, const char* key, char (&field)[N],
              bool secret = false) {
  std::string full = std::string(section) + ":" + key;
  const char* v = iniparser_getstring(d, full.c_str(), nullptr);
  if (v && *v) copyField(field, v);
  if (!secret) outlog(2, " %s: '%s'", key, field);
}

void readInt(dictionary* d, const char* section, const char* key, int* field) {
  std::string full = std::string(section) + ":" + key;
  *field = iniparser_getint(d, full.c_str(), *field);
  outlog(2, " %s: %d", key, *field);
}

// Reads at most size-1 bytes of a file as a zero-terminated text; the count read.
int loadText(const char* path, char* buf, int size) {
  buf[0] = 0;
  int n = bload(path, buf, size - 1);
  if (n < 0) n = 0;
  buf[n] = 0;
  return n;
}

// The library's end work, done once: the exchange thread stopped first, then
// the keys it uses freed. Armed by the first initialisation; run by the
// library's unload (dlclose) or at process exit, never from an atexit handler:
// a sanitizer runtime binds those to the process, so a process that had
// unloaded the library would run them after the unload.
enum EndState : int { kEndIdle = 0, kEndArmed = 1, kEndDone = 2 };
std::atomic<int> g_end{kEndIdle};

void endWork() {
  int armed = kEndArmed;
  if (!g_end.compare_exchange_strong(armed, kEndDone)) return;
  tamso_process_end();
  tamso_op_lock lock;
  // The serial line is given back with the library.
  wttp_disconnect();
  EVP_PKEY_free(s_private_key);
  s_private_key = nullptr;
  txml_release_keys();
}

// At process exit the library's static objects (the settings, texts and HTTP
// buffers the exchange thread uses) are destroyed before its unload runs: the
// end work is done first by the destructor of this object, made with the
// first initialisation, after OpenSSL's start-up and after those objects, so
// it goes before them and before OpenSSL's own clean-up. An unload (dlclose)
// has done the work before, from endAtUnload.
struct EndAtExit {
  ~EndAtExit() { endWork(); }
};

void armEnd() {
  static EndAtExit atExit;
  int idle = kEndIdle;
  g_end.compare_exchange_strong(idle, kEndArmed);
}

// The unload step: it runs before the library's static objects are destroyed,
// ends what the exit object would, releases the providers and closes the log.
// At process exit it comes after the exit object and finds the work done.
__attribute__((destructor)) void endAtUnload() {
  endWork();
  crypto_close();
  close_log();
}

}  // namespace

bool tamso_is_initialised() { return g_initialised.load(); }

int tamso_init(const char* type, const char* url, int timeoutConn, int timeoutResp, int maxCnt,
               int baudrate, const char* fileNamePfx, const char* fileNameCerts, const char* pass,
               const char* clientVersion, const char* fileNameSolviaPfx, const char* passSolvia,
               const char* scheme, int timeoutExchange, const char* dir, int rcpWidth,
               const char* relayHost) {
  outlog(0, "Version TAMSO: %s", kTamsoVersion);
  g_initialised = false;
  {
    tamso_op_lock lock;
    tamso_settings& s = s_tamso_cfg;
    copyField(s.type, type);
    copyField(s.url, url);
    s.timeoutConn = timeoutConn;
    s.timeoutResp = timeoutResp;
    s.maxCnt = maxCnt;
    s.baudrate = baudrate;
    copyField(s.scheme, scheme);
    s.timeoutExchange = timeoutExchange;
    copyField(s.dir, dir);
    s.rcpWidth = rcpWidth;
    copyField(s.relayHost, relayHost);
    copyField(s.clientVersion, clientVersion);

    bool builtin = !fileNameSolviaPfx || !*fileNameSolviaPfx;
    const char* relay = getFileName(dir, builtin ? "temp.data" : fileNameSolviaPfx);
    if (!relay || strlen(relay) >= sizeof s_solvia_pfx_path) {
      outlog(0, "relay certificate path too long");
      return 0;
    }
    s_solvia_pfx_builtin = builtin;
    copyField(s_solvia_pfx_path, relay);
    copyField(s_solvia_pfx_pass, passSolvia);
  }

  if (type && strcmp(type, "COM") == 0) {
    tamso_op_lock lock;
    wttp_init(url ? url : "", baudrate, timeoutResp);
  }

  outlog(0, "Load key");
  const char* keyPath = getFileName(dir, fileNamePfx);
  EVP_PKEY* key = keyPath ? crypto_read_private_key_from_file(keyPath, pass) : nullptr;
  if (!key) return 0;
  {
    tamso_op_lock lock;
    EVP_PKEY_free(s_private_key);
    s_private_key = key;
  }
  outlog(0, "Key loaded");

  static char certs[sizeof s_client_certs];
  int certsLen = 0;
  if (fileNameCerts && *fileNameCerts) {
    outlog(0, "Load certs");
    const char* certPath = getFileName(dir, fileNameCerts);
    std::string path = certPath ? certPath : "";
    certsLen = certPath ? loadText(certPath, certs, sizeof certs) : 0;
    if (certsLen <= 0) {
      outlog(0, "error load file: %s", path.c_str());
      return 0;
    }
    outlog(0, "Load crypto certs(%d)", certsLen);
    EVP_PKEY* pub = crypto_get_pub_key_from_certs(certs);
    if (!pub) return 0;
    EVP_PKEY_free(pub);
    outlog(0, "Certs loaded");
  } else {
    certs[0] = 0;
  }
  {
    tamso_op_lock lock;
    memcpy(s_client_certs, certs, static_cast<size_t>(certsLen) + 1);
  }
  g_initialised = true;
  return 1;
}

int tamso_init(const char* type, const char* url, int timeoutConn, int timeoutResp, int maxCnt,
               int baudrate, const char* fileNamePfx, const char* fileNameCerts, const char* pass,
               const char* clientVersion, const char* fileNameSolviaPfx, const char* passSolvia,
               const char* scheme, int timeoutExchange, const char* dir, int rcpWidth) {
  return tamso_init(type, url, timeoutConn, timeoutResp, maxCnt, baudrate, fileNamePfx,
                    fileNameCerts, pass, clientVersion, fileNameSolviaPfx, passSolvia, scheme,
                    timeoutExchange, dir, rcpWidth, "");
}

int tamso_init(const char* type, const char* url, int timeoutConn, int timeoutResp, int maxCnt,
               int baudrate, const char* fileNamePfx, const char* fileNameCerts, const char* pass,
               const char* clientVersion, const char* fileNameSolviaPfx, const char* passSolvia,
               const char* scheme, int timeoutExchange) {
  return tamso_init(type, url, timeoutConn, timeoutResp, maxCnt, baudrate, fileNamePfx,
                    fileNameCerts, pass, clientVersion, fileNameSolviaPfx, passSolvia, scheme,
                    timeoutExchange, "", 32, "");
}

int tamso_init(const char* type, const char* url, int timeoutConn, int timeoutResp, int maxCnt,
               int baudrate, const char* fileNamePfx, const char* fileNameCerts, const char* pass,
               const char* clientVersion) {
  return tamso_init(type, url, timeoutConn, timeoutResp, maxCnt, baudrate, fileNamePfx,
                    fileNameCerts, pass, clientVersion, "", "", "CPH", 0, "", 32, "");
}

int init_lib(const char* cfgPath) {
  const char* path = cfgPath ? cfgPath : "";
  outlog(0, "lib ovmalib %s", kLibVersion);
  g_initialised = false;

  ovmalib_cfg c;
  cfg_set_defaults(&c);

  outlog(1, "Load config from file: %s", path);
  iniparser_set_error_callback(iniError);
  dictionary* d = iniparser_load(path);
  // The callback lives in this library: a host that reads ini files after
  // unloading it must not meet it.
  iniparser_set_error_callback(nullptr);
  if (!d) {
    outlog(0, "Cannot parse file: %s", path);
    outlog(0, "read_config() failed");
    return 0;
  }

  outlog(2, "Main params:");
  readText(d, "Main", "PathToTAMSOEcr", c.PathToTAMSOEcr);
  readInt(d, "Main", "RcpWidth", &c.RcpWidth);
  outlog(2, "Terminal params:");
  readText(d, "Terminal", "Type", c.Type);
  readText(d, "Terminal", "Url", c.Url);
  readInt(d, "Terminal", "TimeoutConn", &c.TimeoutConn);
  readInt(d, "Terminal", "TimeoutResp", &c.TimeoutResp);
  readInt(d, "Terminal", "MaxCnt", &c.MaxCnt);
  readInt(d, "Terminal", "Baudrate", &c.Baudrate);
  readText(d, "Terminal", "Id", c.Id);
  readText(d, "Terminal", "Scheme", c.Scheme);
  readInt(d, "Terminal", "TimeoutExchange", &c.TimeoutExchange);
  outlog(2, "Files:");
  readText(d, "Certs", "FileNamePfx", c.FileNamePfx);
  readText(d, "Certs", "FileNameCerts", c.FileNameCerts);
  readText(d, "Certs", "Pass", c.Pass, true);
  readText(d, "Certs", "FileNameSolviaPfx", c.FileNameSolviaPfx);
  getDefPass(c.PassSolvia, c.FileNameSolviaPfx);
  readText(d, "Certs", "PassSolvia", c.PassSolvia, true);
  readText(d, "Solvia", "Host", c.Host);
  char relayCaFile[300] = "";
  readText(d, "Solvia", "CAFile", relayCaFile);
  readInt(d, "Log", "LogLevel", &c.LogLevel);
  log_set_level(c.LogLevel);
  readText(d, "TAMSO", "VersionTamsoClient", c.VersionTamsoClient);
  outlog(2, "---");
  iniparser_freedict(d);

  {
    tamso_op_lock lock;
    s_ovmalib_cfg = c;
  }
  crypto_open();
  armEnd();

  int ok = tamso_init(c.Type, c.Url, c.TimeoutConn, c.TimeoutResp, c.MaxCnt, c.Baudrate,
                      c.FileNamePfx, c.FileNameCerts, c.Pass, c.VersionTamsoClient,
                      c.FileNameSolviaPfx, c.PassSolvia, c.Scheme, c.TimeoutExchange,
                      c.PathToTAMSOEcr, c.RcpWidth, c.Host);
  if (!ok) {
    outlog(0, "tamso_init() failed");
    return 0;
  }
  {
    // The exchange thread reads it during its passes.
    tamso_op_lock lock;
    http_set_relay_ca_file(relayCaFile);
  }
  tamso_start_exchange();
  return 1;
}
