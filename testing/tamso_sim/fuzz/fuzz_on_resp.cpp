// libFuzzer target: arbitrary answers through the answer check.
#include "tanswer.h"
#include "tcfg.h"
#include "tcrypto.h"
#include "tkolva.h"
#include "txml.h"
#include "tprovision.h"

#include <openssl/rsa.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// No relay certificate in this build.
const unsigned char tamso_provision_relay_pfx[] = {0};
const size_t tamso_provision_relay_pfx_size = 0;
const char tamso_provision_pass_named[2][16] = {{0}, {0}};
const char tamso_provision_pass_builtin[2][16] = {{0}, {0}};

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
  on_resp(text.c_str(), expect, &answer, &lastError, &why);
  return 0;
}
