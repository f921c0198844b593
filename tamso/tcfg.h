// Settings file "setup.txt" and the state the initialisation keeps.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdio>

// One field per key of the settings file; sizes include the terminating zero.
struct ovmalib_cfg {
  // [Main]
  char PathToTAMSOEcr[2000];
  int RcpWidth;
  // [Terminal]
  char Type[10];
  char Url[256];
  int TimeoutConn;      // seconds
  int TimeoutResp;      // seconds
  int MaxCnt;
  int Baudrate;
  char Id[64];
  char Scheme[10];
  int TimeoutExchange;  // seconds
  // [Certs]
  char FileNamePfx[256];
  char FileNameCerts[256];
  char Pass[16];
  char FileNameSolviaPfx[256];
  char PassSolvia[40];
  // [Solvia]
  char Host[256];
  // [Log]
  int LogLevel;
  // [TAMSO]
  char VersionTamsoClient[100];
};

// The record read by the last init_lib.
extern ovmalib_cfg s_ovmalib_cfg;

// Fills cfg with the defaults.
void cfg_set_defaults(ovmalib_cfg* cfg);

// Transport and session settings kept by tamso_init (used by the exchange,
// HTTP and serial parts).
struct tamso_settings {
  char type[10];
  char url[256];
  int timeoutConn;       // seconds
  int timeoutResp;       // seconds
  int maxCnt;
  int baudrate;
  char scheme[10];
  int timeoutExchange;   // seconds
  char dir[2000];        // PathToTAMSOEcr
  int rcpWidth;
  char relayHost[256];   // [Solvia] Host
  char clientVersion[100];
};
extern tamso_settings s_tamso_cfg;

// Client private key (owned; replaced by the next initialisation), nullptr before.
extern EVP_PKEY* s_private_key;
// Client certificate text sent with INIT ("" when FileNameCerts is empty).
extern char s_client_certs[16384];
// Relay certificate: PKCS#12 path, its password, and whether it is the built-in one
// that must be written to the path before each relay request.
extern char s_solvia_pfx_path[2048];
extern char s_solvia_pfx_pass[40];
extern bool s_solvia_pfx_builtin;

// Built-in relay certificate (PKCS#12 bytes provisioned at build time; size 0
// when the build carries none).
const unsigned char* tamso_builtin_relay_pfx(size_t* size);

// Writes the default relay password (at least 31 bytes) for the given
// FileNameSolviaPfx value: one default for a named file, another for the built-in one.
void getDefPass(char* dest, const char* fileNameSolviaPfx);

// Joins name to dir ("" dir gives name; "" or absolute name is used unchanged).
// Returns one buffer per thread, overwritten by its next call; nullptr when the result
// would not fit its 2000 bytes.
const char* getFileName(const char* dir, const char* name);

// Copies a text (null: "") into a settings field, cut to fit.
template <size_t N>
void copyField(char (&dst)[N], const char* src) {
  snprintf(dst, N, "%s", src ? src : "");
}
