/*
 * Runs a small certificate authority in memory: TestCa signs its own certificate, and issue signs
 * leaf certificates with the same key. Both kinds start in newCert, then get their issuer name and
 * extensions, and are signed last because the signature covers all of that. A Leaf owns its key
 * and certificate and keeps no link to the TestCa, so it may outlive it.
 */
#include "tamso_pki.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace tamsotest {

namespace {

[[noreturn]] void fail(const char* what) {
  char err[256] = "";
  ERR_error_string_n(ERR_get_error(), err, sizeof err);
  throw std::runtime_error(std::string(what) + ": " + err);
}

EVP_PKEY* ecKey() {
  EVP_PKEY* k = EVP_EC_gen("P-256");
  if (!k) fail("EVP_EC_gen");
  return k;
}

void addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context supplies the certificates that values such as "hash" and "keyid:always" are worked
  // out from: the first uses the subject's public key, the second the issuer's key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) fail("X509V3_EXT_conf_nid");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so ext is still owned here.
  X509_EXTENSION_free(ext);
}

X509* newCert(EVP_PKEY* key, const std::string& cn) {
  // Shared by authorities and leaves, so serials do not repeat within a process: the first
  // certificate gets 100, the next 101.
  static std::atomic<long> serial{100};
  X509* c = X509_new();
  if (!c) fail("X509_new");
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 3600L * 24 * 30);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return c;
}

std::string pem(X509* cert) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, cert);
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  std::string s(p, static_cast<size_t>(n));
  BIO_free(b);
  return s;
}

}  // namespace

Leaf::~Leaf() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

std::string Leaf::certPem() const { return pem(cert_); }

std::string Leaf::pkcs12(const std::string& password) const {
  // Zero for the algorithms and iteration counts selects OpenSSL's defaults.
  PKCS12* p12 = PKCS12_create(password.c_str(), "relay", key_, cert_, nullptr, 0, 0, 0, 0, 0);
  if (!p12) fail("PKCS12_create");
  unsigned char* der = nullptr;
  int n = i2d_PKCS12(p12, &der);
  PKCS12_free(p12);
  if (n <= 0) fail("i2d_PKCS12");
  std::string s(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return s;
}

TestCa::TestCa(const std::string& cn) {
  key_ = ecKey();
  cert_ = newCert(key_, cn);
  X509_set_issuer_name(cert_, X509_get_subject_name(cert_));
  addExt(cert_, cert_, NID_basic_constraints, "critical,CA:TRUE");
  addExt(cert_, cert_, NID_key_usage, "critical,keyCertSign,cRLSign");
  // Needed by issue, whose "keyid:always" fails when the issuer has no key identifier.
  addExt(cert_, cert_, NID_subject_key_identifier, "hash");
  if (!X509_sign(cert_, key_, EVP_sha256())) fail("X509_sign");
}

TestCa::~TestCa() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

std::string TestCa::certPem() const { return pem(cert_); }

std::unique_ptr<Leaf> TestCa::issue(const std::string& cn, bool server) const {
  EVP_PKEY* k = ecKey();
  X509* c = newCert(k, cn);
  X509_set_issuer_name(c, X509_get_subject_name(cert_));
  addExt(c, cert_, NID_basic_constraints, "critical,CA:FALSE");
  addExt(c, cert_, NID_key_usage, "critical,digitalSignature,keyAgreement");
  addExt(c, cert_, NID_ext_key_usage, server ? "serverAuth" : "clientAuth");
  addExt(c, cert_, NID_authority_key_identifier, "keyid:always");
  // Clients that connect by address check it against this entry, not against the common name.
  if (server) addExt(c, cert_, NID_subject_alt_name, "IP:127.0.0.1");
  if (!X509_sign(c, key_, EVP_sha256())) {
    // No Leaf owns c and k yet, so they are freed by hand.
    X509_free(c);
    EVP_PKEY_free(k);
    fail("X509_sign");
  }
  return std::make_unique<Leaf>(k, c);
}

}  // namespace tamsotest
