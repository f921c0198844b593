// The library's initialisation from the settings file.
#pragma once

// True once an initialisation succeeded (keys and settings usable).
bool tamso_is_initialised();

// Reads the settings file and initialises. 1 success, 0 failure.
int init_lib(const char* cfgPath);

// Keeps the transport settings, loads the key and the certificate text.
// 1 success, 0 failure.
int tamso_init(const char* type, const char* url, int timeoutConn, int timeoutResp, int maxCnt,
               int baudrate, const char* fileNamePfx, const char* fileNameCerts, const char* pass,
               const char* clientVersion, const char* fileNameSolviaPfx, const char* passSolvia,
               const char* scheme, int timeoutExchange, const char* dir, int rcpWidth,
               const char* relayHost);
int tamso_init(const char* type, const char* url, int timeoutConn, int timeoutResp, int maxCnt,
               int baudrate, const char* fileNamePfx, const char* fileNameCerts, const char* pass,
               const char* clientVersion, const char* fileNameSolviaPfx, const char* passSolvia,
               const char* scheme, int timeoutExchange, const char* dir, int rcpWidth);
int tamso_init(const char* type, const char* url, int timeoutConn, int timeoutResp, int maxCnt,
               int baudrate, const char* fileNamePfx, const char* fileNameCerts, const char* pass,
               const char* clientVersion, const char* fileNameSolviaPfx, const char* passSolvia,
               const char* scheme, int timeoutExchange);
int tamso_init(const char* type, const char* url, int timeoutConn, int timeoutResp, int maxCnt,
               int baudrate, const char* fileNamePfx, const char* fileNameCerts, const char* pass,
               const char* clientVersion);
