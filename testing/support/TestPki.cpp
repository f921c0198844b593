/*
 * Creates keys and X.509 certificates with OpenSSL and writes them as PEM files, for tests that
 * need TLS servers and clients. makeCert() builds a certificate, adds the extensions in the order
 * they depend on and signs last, and writeFile() stores the result. The constructor makes a
 * temporary directory and runs build() for the standard set, so ok() has to be true before those
 * files are used. makeWeakServers() adds to the same directory, while writeSelfSigned() needs no
 * object and writes where it is told.
 */
#include "testing/support/TestPki.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/pv_fs.h"
#include "testing/support/TempFiles.h"

namespace pvtest {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// A failed generation gives an empty Key, which the callers test before use.
Key newKey()
{
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

// The size is a size_t because EVP_PKEY_Q_keygen() reads it as one from its variable arguments; an
// int there would be read with the wrong type.
Key newRsaKey(size_t bits)
{
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits));
}

// Builds the extension from its configuration text. The context supplies both certificates: "hash"
// is worked out from the subject's public key and "keyid:always" from the issuer's key identifier,
// so both must be in place before the call.
bool addExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext() stores a copy, so the extension made here is still ours to free, whether or
    // not adding worked.
    X509_EXTENSION_free(ext);
    return ok;
}

// Rises with each certificate made in the process, so two certificates of one issuer do not share
// a serial number, even when both are for "localhost".
long g_serial = 1;

// A certificate for the key, signed by the issuer (self-signed when issuer is
// null) with the digest (SHA-256 when null).
Cert makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca, const char* san,
              const char* extUsage, const EVP_MD* digest = nullptr)
{
    Cert cert(X509_new());
    if (!cert)
        return nullptr;
    // The field counts from zero, so 2 means version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), g_serial++);
    // Valid from a day ago, so a clock that is somewhat behind still accepts it, and for 3650 days
    // from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Basalt Test"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // A self-signed certificate takes the issuer name from itself, which works because its subject
    // has been filled in above.
    X509* iss = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(iss));
    bool ok = true;
    if (ca) {
        ok = ok && addExt(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && addExt(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExt(cert.get(), iss, NID_basic_constraints, "CA:FALSE");
        ok = ok && addExt(cert.get(), iss, NID_key_usage, "critical,digitalSignature");
        if (extUsage != nullptr)
            ok = ok && addExt(cert.get(), iss, NID_ext_key_usage, extUsage);
    }
    ok = ok && addExt(cert.get(), iss, NID_subject_key_identifier, "hash");
    if (issuer != nullptr)
        ok = ok && addExt(cert.get(), iss, NID_authority_key_identifier, "keyid:always");
    if (san != nullptr)
        ok = ok && addExt(cert.get(), iss, NID_subject_alt_name, san);
    // Signing comes last because the signature covers all the fields and extensions set before.
    // X509_sign() gives the signature's size, or 0 on failure.
    if (!ok || X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key,
                         digest != nullptr ? digest : EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

// Writes the certificate first and the key after it; either may be null and is then left out. An
// existing file is replaced.
bool writeFile(const std::string& path, X509* cert, EVP_PKEY* key, const char* password)
{
    FILE* fp = std::fopen(path.c_str(), "w");
    if (fp == nullptr)
        return false;
    bool ok = true;
    if (cert != nullptr)
        ok = PEM_write_X509(fp, cert) == 1;
    if (ok && key != nullptr) {
        // With a null callback, OpenSSL takes the last argument as the zero-terminated password
        // itself.
        if (password != nullptr)
            ok = PEM_write_PrivateKey(fp, key, EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                      const_cast<char*>(password)) == 1;
        else
            ok = PEM_write_PrivateKey(fp, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    }
    // fclose() stands first so that the file is closed after a failed write too, and so that an
    // error in flushing the buffer makes the result false.
    return std::fclose(fp) == 0 && ok;
}

// Gives YYYYMMDDhhmmss, or an empty string when the time can't be converted. struct tm counts
// years from 1900 and months from 0, so tm_year 130 prints as 2030 and tm_mon 0 as 01.
std::string timeText(const ASN1_TIME* t)
{
    struct tm tm {};
    if (ASN1_TIME_to_tm(t, &tm) != 1)
        return std::string();
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

} // namespace

TestPki::TestPki()
{
    std::string tmpl = pvtest::tempBase() + "/pvtls_XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        m_error = "mkdtemp failed";
        return;
    }
    // Set once the directory exists, since build() derives its paths from it and the destructor
    // removes a tree only when it is not empty.
    m_dir = tmpl;
    m_ok = build();
    if (!m_ok && m_error.empty()) {
        char text[256];
        ERR_error_string_n(ERR_get_error(), text, sizeof(text));
        m_error = text;
    }
    // The error queue belongs to the thread; entries left in it could mislead a later
    // SSL_get_error() in the same test.
    ERR_clear_error();
}

TestPki::~TestPki()
{
    if (!m_dir.empty())
        pv::removeTree(m_dir);
}

bool TestPki::build()
{
    Key kCa = newKey();
    Key kServer = newKey();
    Key kWrong = newKey();
    Key kClient = newKey();
    if (!kCa || !kServer || !kWrong || !kClient)
        return false;
    Cert ca = makeCert(kCa.get(), "Test CA", nullptr, nullptr, true, nullptr, nullptr);
    if (!ca)
        return false;
    Cert server = makeCert(kServer.get(), "localhost", ca.get(), kCa.get(), false, "DNS:localhost,IP:127.0.0.1",
                           "serverAuth");
    // Signed by the same CA as the good server, so its chain verifies and the host name is what a
    // client for localhost can object to.
    Cert wrong = makeCert(kWrong.get(), "wrong.invalid", ca.get(), kCa.get(), false, "DNS:wrong.invalid",
                          "serverAuth");
    Cert client = makeCert(kClient.get(), "Test Client", ca.get(), kCa.get(), false, nullptr, "clientAuth");
    if (!server || !wrong || !client)
        return false;
    m_caNotBefore = timeText(X509_get0_notBefore(ca.get()));
    m_caNotAfter = timeText(X509_get0_notAfter(ca.get()));
    return writeFile(caCert(), ca.get(), nullptr, nullptr) && writeFile(serverCert(), server.get(), nullptr, nullptr) &&
           writeFile(serverKey(), nullptr, kServer.get(), nullptr) &&
           writeFile(wrongCert(), wrong.get(), nullptr, nullptr) &&
           writeFile(wrongKey(), nullptr, kWrong.get(), nullptr) &&
           writeFile(clientPem(), client.get(), kClient.get(), clientPassword()) &&
           writeFile(clientPlainPem(), client.get(), kClient.get(), nullptr);
}

// Writes into the directory made by the constructor, so call it when ok() is true. Each server
// certificate has one weak point: the MD5-signed one holds a P-256 key, and the one with the
// 1024-bit key is signed with SHA-256.
bool TestPki::makeWeakServers()
{
    const char* san = "DNS:localhost,IP:127.0.0.1";
    Key kCa = newRsaKey(2048);
    Key kMd5 = newKey();
    Key kShort = newRsaKey(1024);
    if (!kCa || !kMd5 || !kShort)
        return false;
    Cert ca = makeCert(kCa.get(), "Test RSA CA", nullptr, nullptr, true, nullptr, nullptr);
    if (!ca)
        return false;
    Cert md5 = makeCert(kMd5.get(), "localhost", ca.get(), kCa.get(), false, san, "serverAuth", EVP_md5());
    Cert shortKey = makeCert(kShort.get(), "localhost", ca.get(), kCa.get(), false, san, "serverAuth");
    return md5 && shortKey && writeFile(weakCaCert(), ca.get(), nullptr, nullptr) &&
           writeFile(md5Cert(), md5.get(), nullptr, nullptr) && writeFile(md5Key(), nullptr, kMd5.get(), nullptr) &&
           writeFile(rsa1024Cert(), shortKey.get(), nullptr, nullptr) &&
           writeFile(rsa1024Key(), nullptr, kShort.get(), nullptr);
}

bool TestPki::writeSelfSigned(const std::string& path, const std::string& commonName, const std::string& notBefore,
                              const std::string& notAfter)
{
    Key key = newKey();
    if (!key)
        return false;
    Cert cert = makeCert(key.get(), commonName.c_str(), nullptr, nullptr, true, nullptr, nullptr);
    if (!cert)
        return false;
    if (ASN1_TIME_set_string(X509_getm_notBefore(cert.get()), notBefore.c_str()) != 1 ||
        ASN1_TIME_set_string(X509_getm_notAfter(cert.get()), notAfter.c_str()) != 1)
        return false;
    // makeCert() has already signed the certificate with its default dates. Changing them makes
    // that signature invalid, so it is signed once more with the same key.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return false;
    return writeFile(path, cert.get(), key.get(), nullptr);
}

} // namespace pvtest
