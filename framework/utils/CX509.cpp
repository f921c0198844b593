/*
 * Reads one PEM certificate into an X509 that the object owns, and gives out its printed form and
 * validity dates. load replaces whatever was held, and the loading helpers go through it, so
 * getText and loadAndTrace also change the held certificate. Printing collects OpenSSL's output
 * through a BIOStringWriter. The dates are decoded from the certificate's ASN.1 time text into new
 * system time objects.
 */
#include "framework/utils/CX509.h"

#include <cstdio>
#include <cstring>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "framework/logger/ILogger.h"
#include "framework/sys/IGSystem.h"
#include "framework/utils/BIOStringWriter.h"

namespace basalt::utils::crypto {

const char* AX509::getClassName() const
{
    return CLASS_NAME;
}

basalt::base::GRefPtr<AX509> createX509()
{
    return basalt::base::GRefPtr<AX509>(new basalt::impl::simple::utils::crypto::CX509());
}

}  // namespace basalt::utils::crypto

namespace basalt::impl::simple::utils::crypto {

using basalt::base::GRefPtr;
using basalt::sys::ASystemTime;

namespace {

// Certificates carry no password; never let OpenSSL ask a terminal for one.
int noPassword(char*, int, int, void*)
{
    return 0;
}

// Value of n decimal digits at p; false when one of them is no digit.
bool digits(const char* p, int n, int* value)
{
    // "23" gives 2 * 10 + 3 = 23. The result is stored only once all n characters have proved to
    // be digits.
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (p[i] - '0');
    }
    *value = v;
    return true;
}

}  // namespace

CX509::CX509() : m_cert(nullptr) {}

CX509::~CX509()
{
    releaseCert();
}

const char* CX509::getClassName() const
{
    return CLASS_NAME;
}

bool CX509::load(const String& file)
{
    try {
        // A failed load leaves no certificate, not the one loaded before.
        releaseCert();
        if (file.empty())
            return false;
        // The "e" flag closes the descriptor on exec, so child processes do not inherit the file.
        FILE* fp = std::fopen(file.c_str(), "re");
        if (fp == nullptr)
            return false;
        m_cert = PEM_read_X509(fp, nullptr, &noPassword, nullptr);
        std::fclose(fp);
        // OpenSSL keeps errors in a queue per thread; left there, this one could be taken for the
        // failure of a later, unrelated call.
        if (m_cert == nullptr)
            ERR_clear_error();
        return m_cert != nullptr;
    } catch (...) {
        return false;
    }
}

void CX509::releaseCert()
{
    try {
        if (m_cert != nullptr)
            X509_free(m_cert);
    } catch (...) {
    }
    // Resetting the pointer makes a second release, or the destructor after a release, harmless.
    m_cert = nullptr;
}

CX509::String CX509::printed()
{
    if (m_cert == nullptr)
        return String();
    BIOStringWriter writer;
    if (writer.getBio() == nullptr)
        return String();
    // Compatible name format, no public key, no signature dump.
    X509_print_ex(writer.getBio(), m_cert, 0, 0x280);
    return String(writer.getString());
}

void CX509::trace(basalt::logger::ILogger* logger, int level)
{
    try {
        if (m_cert == nullptr)
            return;
        const String text = printed();
        // The certificate text goes in as an argument, so percent signs in it are not read as
        // format directives.
        if (logger != nullptr)
            logger->traceLines(level, "CX509::trace(),%s", text.c_str());
    } catch (...) {
        if (logger != nullptr)
            logger->trace(level, "CX509::trace(),Unhandled exception!");
    }
}

bool CX509::loadAndTrace(const String& file, basalt::logger::ILogger* logger, int level)
{
    const bool ok = load(file);
    if (ok)
        trace(logger, level);
    return ok;
}

bool CX509::setFromAsn1Text(ASystemTime* time, const char* text, bool utcTime)
{
    if (time == nullptr || text == nullptr)
        return false;
    const size_t len = strnlen(text, 32);
    const size_t yearLen = utcTime ? 2 : 4;
    // Ten digits follow the year, so UTC time needs 12 characters ("250131235959") and generalised
    // time 14. What comes after them, such as the "Z", is not looked at.
    if (len < yearLen + 10)
        return false;
    int year = 0;
    if (!digits(text, static_cast<int>(yearLen), &year))
        return false;
    // The first digit decides the century: "49" becomes 2049 and "50" becomes 1950.
    if (utcTime)
        year += text[0] < '5' ? 2000 : 1900;
    int f[5] = {0};
    for (int i = 0; i < 5; ++i) {
        if (!digits(text + yearLen + 2 * i, 2, &f[i]))
            return false;
    }
    // Day 1 first, so that no step passes through a day the month lacks.
    time->setDay(1);
    time->setYear(year);
    time->setMonth(f[0]);
    time->setDay(f[1]);
    time->setHour(f[2]);
    time->setMinute(f[3]);
    time->setSecond(f[4]);
    return true;
}

GRefPtr<ASystemTime> CX509::timeOf(bool notAfter)
{
    GRefPtr<ASystemTime> time;
    basalt::sys::AGSystem* sys = basalt::sys::getSystem();
    if (sys == nullptr)
        return time;
    time = sys->createSystemTime();
    if (time.isNull())
        return time;
    // Clearing first means that each early return below hands back a cleared time. Only a missing
    // system or a failed creation gives a null reference.
    time->clear();
    if (m_cert == nullptr)
        return time;
    // Both get0 calls return pointers into the certificate, which must not be freed here.
    const ASN1_TIME* t = notAfter ? X509_get0_notAfter(m_cert) : X509_get0_notBefore(m_cert);
    if (t == nullptr)
        return time;
    const int type = ASN1_STRING_type(t);
    const unsigned char* data = ASN1_STRING_get0_data(t);
    const int len = ASN1_STRING_length(t);
    if (data == nullptr || len <= 0 || (type != V_ASN1_UTCTIME && type != V_ASN1_GENERALIZEDTIME))
        return time;
    // ASN.1 data is counted by its length, so the copy supplies the terminating zero that the
    // parser relies on.
    const std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
    // The result can be ignored: the parser checks all digits before it sets a field, so a
    // rejected text leaves the time cleared.
    setFromAsn1Text(time.get(), text.c_str(), type == V_ASN1_UTCTIME);
    return time;
}

GRefPtr<ASystemTime> CX509::getValidFrom()
{
    return timeOf(false);
}

GRefPtr<ASystemTime> CX509::getValidTo()
{
    return timeOf(true);
}

CX509::String CX509::getText(const String& file)
{
    if (!load(file))
        return String();
    return printed();
}

X509* CX509::getCert()
{
    // The object keeps ownership; the pointer goes stale at the next load or release.
    return m_cert;
}

}  // namespace basalt::impl::simple::utils::crypto
