#pragma once

#include <string>

namespace pvtest {

// A test PKI made at run time with EC P-256 keys in a temporary directory that
// is removed with the object:
//   ca.pem                     the CA certificate ("Test CA")
//   server.pem / server_key.pem   "localhost", SAN DNS:localhost, IP:127.0.0.1
//   wrong.pem / wrong_key.pem     "wrong.invalid", SAN DNS:wrong.invalid only
//   client.pem                 client certificate and its key, the key encrypted
//                              (AES-256-CBC) with clientPassword()
//   client_plain.pem           the same certificate with the key in clear
class TestPki {
public:
    TestPki();
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    const std::string& dir() const { return m_dir; }

    std::string caCert() const { return m_dir + "/ca.pem"; }
    std::string serverCert() const { return m_dir + "/server.pem"; }
    std::string serverKey() const { return m_dir + "/server_key.pem"; }
    std::string wrongCert() const { return m_dir + "/wrong.pem"; }
    std::string wrongKey() const { return m_dir + "/wrong_key.pem"; }
    std::string clientPem() const { return m_dir + "/client.pem"; }
    std::string clientPlainPem() const { return m_dir + "/client_plain.pem"; }
    // Sixteen characters, as the payment runtime expects of a key password.
    static const char* clientPassword() { return "Pw-Test-16chars!"; }

    // Made on demand (RSA keys take a while): certificates for "localhost"
    // (SAN DNS:localhost, IP:127.0.0.1) that the default security level
    // refuses, and their CA. False on failure.
    //   weak_ca.pem                       "Test RSA CA", an RSA-2048 key
    //   md5.pem / md5_key.pem             signed with MD5 by that CA
    //   rsa1024.pem / rsa1024_key.pem     an RSA-1024 key, signed with SHA-256
    bool makeWeakServers();
    std::string weakCaCert() const { return m_dir + "/weak_ca.pem"; }
    std::string md5Cert() const { return m_dir + "/md5.pem"; }
    std::string md5Key() const { return m_dir + "/md5_key.pem"; }
    std::string rsa1024Cert() const { return m_dir + "/rsa1024.pem"; }
    std::string rsa1024Key() const { return m_dir + "/rsa1024_key.pem"; }

    // The CA's validity as printed in its certificate ("YYYYMMDDhhmmss", UTC).
    const std::string& caNotBefore() const { return m_caNotBefore; }
    const std::string& caNotAfter() const { return m_caNotAfter; }

    // A self-signed certificate with the given ASN.1 times (UTC time
    // "YYMMDDhhmmssZ" or generalised time "YYYYMMDDhhmmssZ"), followed by its
    // key (not encrypted), as a terminal's file holds them. False on failure.
    static bool writeSelfSigned(const std::string& path, const std::string& commonName,
                                const std::string& notBefore, const std::string& notAfter);

private:
    bool build();

    bool m_ok = false;
    std::string m_error;
    std::string m_dir;
    std::string m_caNotBefore;
    std::string m_caNotAfter;
};

} // namespace pvtest
