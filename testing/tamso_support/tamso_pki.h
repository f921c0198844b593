// A test certificate authority (EC P-256) issuing server and client
// certificates at test time, for TLS peers of the Tamso tests.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace tamsotest {

// A key with a certificate issued by a TestCa.
class Leaf {
 public:
  Leaf(EVP_PKEY* key, X509* cert) : key_(key), cert_(cert) {}
  ~Leaf();
  Leaf(const Leaf&) = delete;
  Leaf& operator=(const Leaf&) = delete;

  EVP_PKEY* key() const { return key_; }
  X509* cert() const { return cert_; }
  std::string certPem() const;
  // DER PKCS#12 with key and certificate (OpenSSL 3 default algorithms).
  std::string pkcs12(const std::string& password) const;

 private:
  EVP_PKEY* key_;
  X509* cert_;
};

class TestCa {
 public:
  explicit TestCa(const std::string& cn = "tamso test CA");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  X509* cert() const { return cert_; }
  std::string certPem() const;
  // server: extended key usage serverAuth and the subject alternative name
  // "IP:127.0.0.1"; otherwise clientAuth.
  std::unique_ptr<Leaf> issue(const std::string& cn, bool server) const;

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
};

}  // namespace tamsotest
