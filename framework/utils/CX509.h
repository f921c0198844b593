// One X.509 certificate read from a PEM file: validity dates and printed form.
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"
#include "framework/sys/ASystemTime.h"

typedef struct x509_st X509;

namespace basalt::logger {
class ILogger;
}

namespace basalt::utils::crypto {

class IX509 {
public:
    using String = basalt::base::string_new<char>;

    // Reads the first PEM certificate of the file; false for an empty name, a
    // file that cannot be opened or a file without a certificate.
    virtual bool load(const String& file) = 0;
    // Frees the certificate (the slot "release"; named apart from the
    // reference release of the framework's objects).
    virtual void releaseCert() = 0;
    // Prints the held certificate to the logger ("CX509::trace(),%s", line by line).
    virtual void trace(basalt::logger::ILogger* logger, int level) = 0;
    // load, then trace when it succeeded; the load result.
    virtual bool loadAndTrace(const String& file, basalt::logger::ILogger* logger, int level) = 0;
    // New date-time objects set to the not-before and not-after times (cleared
    // when no certificate is held).
    virtual basalt::base::GRefPtr<basalt::sys::ASystemTime> getValidFrom() = 0;
    virtual basalt::base::GRefPtr<basalt::sys::ASystemTime> getValidTo() = 0;
    // load, then the printed form; "" when the load fails.
    virtual String getText(const String& file) = 0;

protected:
    ~IX509() = default;
};

class AX509 : public basalt::base::GBaseObj, public IX509 {
public:
    static constexpr const char CLASS_NAME[] = "AX509";
    const char* getClassName() const override;

    // The held certificate itself (not a copy); null when empty.
    virtual X509* getCert() = 0;
};

// A new empty CX509.
basalt::base::GRefPtr<AX509> createX509();

}  // namespace basalt::utils::crypto

namespace basalt::impl::simple::utils::crypto {

class CX509 : public basalt::utils::crypto::AX509 {
public:
    static constexpr const char CLASS_NAME[] = "CX509";

    CX509();
    ~CX509() override;
    CX509(const CX509&) = delete;
    CX509& operator=(const CX509&) = delete;

    const char* getClassName() const override;

    bool load(const String& file) override;
    void releaseCert() override;
    void trace(basalt::logger::ILogger* logger, int level) override;
    bool loadAndTrace(const String& file, basalt::logger::ILogger* logger, int level) override;
    basalt::base::GRefPtr<basalt::sys::ASystemTime> getValidFrom() override;
    basalt::base::GRefPtr<basalt::sys::ASystemTime> getValidTo() override;
    String getText(const String& file) override;
    X509* getCert() override;

    // Fills the time object from an ASN.1 time text: UTC time (YY, 2000 + YY
    // below 50, else 1900 + YY) or generalised time (YYYY), then month, day,
    // hour, minute and second. False when the text is too short.
    static bool setFromAsn1Text(basalt::sys::ASystemTime* time, const char* text, bool utcTime);

private:
    String printed();
    basalt::base::GRefPtr<basalt::sys::ASystemTime> timeOf(bool notAfter);

    X509* m_cert;
};

}  // namespace basalt::impl::simple::utils::crypto
