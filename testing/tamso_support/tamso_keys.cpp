/*
 * Builds RSA keys with self-signed certificates in memory and exports them as PEM and PKCS#12. A
 * KeyPair owns its two OpenSSL objects from construction to destruction, while its export methods
 * return independent strings. writeClientFiles joins the parts: it takes the process-wide pair
 * from clientKeys, exports it in both forms and stores them in a directory that must already
 * exist, such as one made by TempDir.
 */
#include "tamso_keys.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace tamsotest {

namespace {

void loadProviders() {
  static std::once_flag once;
  // Loading a provider explicitly turns off OpenSSL's automatic fallback to the default one, so
  // both are loaded here. If legacy is not installed its pointer stays null and P12Kind::Modern
  // still works.
  std::call_once(once, [] {
    static OSSL_PROVIDER* def = OSSL_PROVIDER_load(nullptr, "default");
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Released before OpenSSL's own clean-up, which frees what they hold.
    atexit([] {
      if (legacy) OSSL_PROVIDER_unload(legacy);
      if (def) OSSL_PROVIDER_unload(def);
    });
  });
}

[[noreturn]] void fail(const char* what) {
  char err[256] = "";
  ERR_error_string_n(ERR_get_error(), err, sizeof err);
  throw std::runtime_error(std::string(what) + ": " + err);
}

}  // namespace

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tamso_XXXXXX";
  // mkdtemp replaces the six X in place, so tmpl holds the real name only after this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

bool writeFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

KeyPair::KeyPair(int bits, const std::string& cn) {
  loadProviders();
  key_ = EVP_RSA_gen(static_cast<unsigned int>(bits));
  if (!key_) fail("EVP_RSA_gen");
  cert_ = X509_new();
  if (!cert_) fail("X509_new");
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(cert_, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert_), 3600L * 24 * 365);
  X509_set_pubkey(cert_, key_);
  X509_NAME* name = X509_get_subject_name(cert_);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // Issuer equal to subject makes the certificate self-signed. It has to be set before X509_sign,
  // because the signature covers it.
  X509_set_issuer_name(cert_, name);
  if (!X509_sign(cert_, key_, EVP_sha256())) fail("X509_sign");
}

KeyPair::~KeyPair() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

std::string KeyPair::certPem() const {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, cert_);
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  // The BIO owns the bytes at p, so they are copied before BIO_free.
  std::string s(p, static_cast<size_t>(n));
  BIO_free(b);
  return s;
}

std::string KeyPair::pkcs12(const std::string& password, P12Kind kind) const {
  loadProviders();
  bool legacy = kind == P12Kind::Legacy;
  int nidKey = legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : 0;
  int nidCert = legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : 0;
  // A MAC iteration count of -1 leaves the MAC out, and PKCS12_set_mac then adds one with SHA-1
  // for Legacy.
  PKCS12* p12 = PKCS12_create(password.c_str(), "tamso", key_, cert_, nullptr, nidKey, nidCert,
                              0, legacy ? -1 : 0, 0);
  if (!p12) fail("PKCS12_create");
  if (legacy && !PKCS12_set_mac(p12, password.c_str(), -1, nullptr, 0, 2048, EVP_sha1())) {
    PKCS12_free(p12);
    fail("PKCS12_set_mac");
  }
  unsigned char* der = nullptr;
  int n = i2d_PKCS12(p12, &der);
  PKCS12_free(p12);
  if (n <= 0) fail("i2d_PKCS12");
  std::string s(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return s;
}

const KeyPair& clientKeys() {
  // The constructor registers the provider clean-up before this object's destructor is registered,
  // so at exit the keys are freed first.
  static KeyPair keys(2048, "tamso-client");
  return keys;
}

void writeClientFiles(const std::string& dir, const std::string& password, P12Kind kind) {
  const KeyPair& k = clientKeys();
  if (!writeFile(dir + "/cert3.pfx", k.pkcs12(password, kind)) ||
      !writeFile(dir + "/client_certs.txt", k.certPem()))
    throw std::runtime_error("cannot write client files in " + dir);
}

}  // namespace tamsotest
