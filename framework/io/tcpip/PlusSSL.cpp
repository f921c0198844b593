/*
 * Holds the TLS settings as plain values and translates protocol names to numbers and back. Both
 * translations use one table, whose positions are the numbers. The settings are stored without
 * being checked; the trace method writes them to a log with a check value in place of the
 * password.
 */
#include "framework/io/tcpip/PlusSSL.h"

#include <cstring>
#include <strings.h>

#include "framework/logger/ILogger.h"
#include "framework/utils/CryptoUtils.h"

namespace basalt::io::tcpip {

namespace {

// The position of a name is its SslVer value, so the order must follow that enum: entry 13 is
// "TLSv1.2", as is SSLV_TLSv1_2.
const char* const kSslVerNames[] = {
    "SSLv2",  "SSLv2cli",  "SSLv2srv", "SSLv3", "SSLv3cli", "SSLv3srv",
    "SSLv23", "SSLv23cli", "SSLv23srv", "TLSv1", "TLSv1cli", "TLSv1srv",
    "TLSv1.1", "TLSv1.2",  "DTLSv1",   "DTLSv1cli", "DTLSv1srv"};
constexpr int32_t kSslVerCount = static_cast<int32_t>(sizeof(kSslVerNames) / sizeof(kSslVerNames[0]));

} // namespace

basalt::base::string_new<char> sslVerToStr(int32_t ver)
{
    if (ver < 0 || ver >= kSslVerCount)
        return basalt::base::string_new<char>();
    return basalt::base::string_new<char>(kSslVerNames[ver]);
}

// Compares whole names, so "tlsv1" gives 9 and does not match the longer "TLSv1.1" at 12. A null
// text gives the default.
int32_t strToSslVer(const char* text, int32_t defaultVer)
{
    if (text == nullptr)
        return defaultVer;
    for (int32_t i = 0; i < kSslVerCount; ++i) {
        if (strcasecmp(text, kSslVerNames[i]) == 0)
            return i;
    }
    return defaultVer;
}

PlusSSL::PlusSSL(int32_t enable) : sslEnable_(enable), sslver_(SSLV_TLSv1_2) {}

PlusSSL::~PlusSSL() = default;

PlusSSL::String PlusSSL::getSslPassword() const
{
    return sslPassword_;
}

void PlusSSL::setSslPassword(const char* password)
{
    sslPassword_ = password;
}

unsigned char PlusSSL::isSslEnabled() const
{
    return static_cast<unsigned char>(sslEnable_);
}

void PlusSSL::setSslEnabled(int32_t enable)
{
    sslEnable_ = enable;
}

// Must not write sslPassword_ itself. Without a crypto helper the check value line is left out,
// and an exception ends the trace but does not reach the caller.
void PlusSSL::tr(basalt::logger::ILogger* logger)
{
    if (logger == nullptr)
        return;
    try {
        logger->trace(4, "PlusSSL::tr(),enter");
        logger->trace(4, "{sslCertFile_=%s}", sslCertFile_.c_str());
        logger->trace(4, "{sslKeyFile_=%s}", sslKeyFile_.c_str());
        logger->trace(4, "{sslver_=%d}", sslver_);
        basalt::base::GRefPtr<basalt::utils::crypto::ACryptoUtils> cu = basalt::utils::crypto::createCryptoUtils();
        if (!cu.isNull()) {
            // Six hexadecimal digits that identify the password without showing it.
            const String cvalue = cu->getTextKeyCheckValue(sslPassword_.c_str());
            logger->trace(4, "cvalue=%s", cvalue.c_str());
        }
    } catch (...) {
        logger->trace(6, "PlusSSL::tr(),Unhandled exception!");
    }
}

} // namespace basalt::io::tcpip
