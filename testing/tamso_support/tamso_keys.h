// Key material and files for Tamso tests, made at run time with the OpenSSL API.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace tamsotest {

// A fresh directory under the system temp dir, removed with its files at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The directory path, without a trailing '/'.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

bool writeFile(const std::string& path, const std::string& data);
std::string readFile(const std::string& path);

// PKCS#12 encryption choices.
enum class P12Kind {
  Modern,  // OpenSSL 3 defaults (AES-256, PBKDF2, SHA-256 MAC)
  Legacy,  // 3DES key bag, RC2-40 certificate bag, SHA-1 MAC (needs the legacy provider)
};

// An RSA key with a self-signed certificate.
class KeyPair {
 public:
  // bits: RSA modulus size; cn: subject common name.
  explicit KeyPair(int bits = 2048, const std::string& cn = "tamso-test");
  ~KeyPair();
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;

  EVP_PKEY* key() const { return key_; }
  X509* cert() const { return cert_; }
  // PEM text of the certificate (with its line breaks).
  std::string certPem() const;
  // DER bytes of a PKCS#12 file holding key and certificate.
  std::string pkcs12(const std::string& password, P12Kind kind = P12Kind::Modern) const;

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
};

// One process-wide RSA 2048 client key pair (made on first use).
const KeyPair& clientKeys();

// Writes "cert3.pfx" (PKCS#12 with password) and "client_certs.txt" (PEM) of
// clientKeys() into dir.
void writeClientFiles(const std::string& dir, const std::string& password = "907",
                      P12Kind kind = P12Kind::Modern);

}  // namespace tamsotest
