// Settings file "setup.txt": the records the initialisation fills, their
// defaults, file names joined to the library's folder and the relay passwords.
#include "tcfg.h"

#include "tlog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "tprovision.h"

ovmalib_cfg s_ovmalib_cfg;
tamso_settings s_tamso_cfg;
EVP_PKEY* s_private_key = nullptr;
char s_client_certs[16384];
char s_solvia_pfx_path[2048];
char s_solvia_pfx_pass[40];
bool s_solvia_pfx_builtin = false;

void cfg_set_defaults(ovmalib_cfg* c) {
  memset(c, 0, sizeof *c);
  c->RcpWidth = 32;
  copyField(c->Type, "TCP");
  copyField(c->Url, "http://127.0.0.1:8080");
  c->TimeoutConn = 10;
  c->TimeoutResp = 120;
  c->MaxCnt = 1;
  c->Baudrate = 115200;
  copyField(c->Scheme, "CPH");
  c->TimeoutExchange = 3000;
  copyField(c->FileNamePfx, "cert3.pfx");
  copyField(c->FileNameCerts, "client_certs.txt");
  copyField(c->Pass, "907");
  c->LogLevel = 1;
  copyField(c->VersionTamsoClient, "2.1");
}

const unsigned char* tamso_builtin_relay_pfx(size_t* size) {
  if (size) *size = tamso_provision_relay_pfx_size;
  return tamso_provision_relay_pfx;
}

void getDefPass(char* dest, const char* fileNameSolviaPfx) {
  if (!dest) return;
  bool named = fileNameSolviaPfx && *fileNameSolviaPfx;
  const char* a = named ? tamso_provision_pass_named[0] : tamso_provision_pass_builtin[0];
  const char* b = named ? tamso_provision_pass_named[1] : tamso_provision_pass_builtin[1];
  // Each part holds at most 15 characters.
  snprintf(dest, 31, "%.15s%.15s", a, b);
}

const char* getFileName(const char* dir, const char* name) {
  // One buffer per thread: the exchange thread joins names while an
  // initialisation may run.
  thread_local char buf[2000];
  const char* d = dir ? dir : "";
  const char* n = name ? name : "";
  std::string r;
  if (!*d || !*n || *n == '/') {
    r = n;
  } else {
    r = d;
    if (r.back() != '/') r += '/';
    r += n;
  }
  if (r.size() >= sizeof buf) {
    outlog(0, "file name too long: %.64s...", r.c_str());
    return nullptr;
  }
  memcpy(buf, r.c_str(), r.size() + 1);
  return buf;
}
