// TLS settings carried by a TLS address or TLS device parameters, and the
// table of protocol names and numbers of the TLS layer.
#pragma once

#include <cstdint>

#include "framework/base/string_new.h"

namespace basalt::logger {
class ILogger;
}

namespace basalt::io::tcpip {

// Protocol numbers of the table.
enum SslVer : int32_t {
    SSLV_SSLv2 = 0,
    SSLV_SSLv2cli = 1,
    SSLV_SSLv2srv = 2,
    SSLV_SSLv3 = 3,
    SSLV_SSLv3cli = 4,
    SSLV_SSLv3srv = 5,
    SSLV_SSLv23 = 6,
    SSLV_SSLv23cli = 7,
    SSLV_SSLv23srv = 8,
    SSLV_TLSv1 = 9,
    SSLV_TLSv1cli = 10,
    SSLV_TLSv1srv = 11,
    SSLV_TLSv1_1 = 12,
    SSLV_TLSv1_2 = 13,
    SSLV_DTLSv1 = 14,
    SSLV_DTLSv1cli = 15,
    SSLV_DTLSv1srv = 16
};

// The name of a protocol number; "" outside the table.
basalt::base::string_new<char> sslVerToStr(int32_t ver);
// The number of the first name equal to the text without regard to case
// (whole names only); the default when none matches.
int32_t strToSslVer(const char* text, int32_t defaultVer);

class PlusSSL {
public:
    using String = basalt::base::string_new<char>;

    explicit PlusSSL(int32_t enable = 0);
    PlusSSL(const PlusSSL&) = default;
    PlusSSL& operator=(const PlusSSL&) = default;
    virtual ~PlusSSL();

    // The key password; never logged.
    virtual String getSslPassword() const;
    virtual void setSslPassword(const char* password);
    virtual unsigned char isSslEnabled() const;
    virtual void setSslEnabled(int32_t enable);
    // Certificate and key file names, protocol and the password's check value
    // at level 4; nothing for a null logger.
    virtual void tr(basalt::logger::ILogger* logger);

    String getSslCertFile() const { return sslCertFile_; }
    void setSslCertFile(const char* file) { sslCertFile_ = file; }
    String getSslKeyFile() const { return sslKeyFile_; }
    void setSslKeyFile(const char* file) { sslKeyFile_ = file; }
    int32_t getSslVer() const { return sslver_; }
    void setSslVer(int32_t ver) { sslver_ = ver; }

private:
    int32_t sslEnable_;
    String sslCertFile_;
    String sslKeyFile_;
    String sslPassword_;
    int32_t sslver_;
};

} // namespace basalt::io::tcpip
