// Certificates read from PEM files: printed form, validity dates, traces.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/utils/CX509.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/TestPki.h"

using basalt::base::GRefPtr;
using basalt::sys::ASystemTime;
using basalt::utils::crypto::AX509;
using basalt::utils::crypto::createX509;

namespace {

// Writes a time as YYYYMMDDhhmmss with zero-padded fields, so a whole date compares as one string
// and a mismatch shows at once. The expected 20500101000000 for 1 January relies on getMonth()
// counting from 1.
std::string stamp(const GRefPtr<ASystemTime>& t)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%04d%02d%02d%02d%02d%02d", t->getYear(), t->getMonth(), t->getDay(),
                  t->getHour(), t->getMinute(), t->getSecond());
    return buf;
}

class X509Test : public ::testing::Test {
protected:
    // A fatal failure in SetUp() makes googletest skip the test body, so no test runs on missing
    // keys or certificates. Each test gets its own fixture object and therefore its own TestPki.
    void SetUp() override { ASSERT_TRUE(pki.ok()) << pki.error(); }
    pvtest::TestPki pki;
};

} // namespace

TEST_F(X509Test, LoadsTheCaAndPrintsIt)
{
    GRefPtr<AX509> x = createX509();
    // A new object holds no certificate until load() succeeds.
    EXPECT_EQ(nullptr, x->getCert());
    ASSERT_TRUE(x->load(pki.caCert()));
    EXPECT_NE(nullptr, x->getCert());
    const std::string text = x->getText(pki.caCert());
    EXPECT_NE(std::string::npos, text.find("Issuer: O=Basalt Test, CN=Test CA\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Subject: O=Basalt Test, CN=Test CA\n")) << text;
    // No public key and no signature dump.
    EXPECT_EQ(std::string::npos, text.find("pub:")) << text;
    EXPECT_EQ(std::string::npos, text.find("Signature Value")) << text;
    // The dates come from the loaded certificate, whereas getText() above was given a path of its
    // own.
    EXPECT_EQ(pki.caNotBefore(), stamp(x->getValidFrom()));
    EXPECT_EQ(pki.caNotAfter(), stamp(x->getValidTo()));
    x->releaseCert();
    EXPECT_EQ(nullptr, x->getCert());
}

TEST_F(X509Test, MissingFilesAndFilesWithoutCertificate)
{
    GRefPtr<AX509> x = createX509();
    EXPECT_FALSE(x->load(""));
    EXPECT_FALSE(x->load(pki.dir() + "/absent.pem"));
    // A key file holds no certificate.
    EXPECT_FALSE(x->load(pki.serverKey()));
    EXPECT_EQ("", std::string(x->getText(pki.serverKey())));
    EXPECT_EQ("", std::string(x->getText(pki.dir() + "/absent.pem")));
    // Without a certificate the dates are cleared objects and trace writes nothing.
    EXPECT_FALSE(x->getValidFrom().isNull());
    auto log = pvtest::makeCaptureLogger();
    x->trace(log.get(), 4);
    EXPECT_TRUE(log->texts().empty());
    // The first certificate of a file that holds certificate and key.
    EXPECT_TRUE(x->load(pki.clientPem()));
    EXPECT_NE(std::string::npos, std::string(x->getText(pki.clientPem())).find("CN=Test Client"));

    // A failed load after a good one leaves no certificate behind.
    for (const std::string& bad : {pki.serverKey(), pki.dir() + "/absent.pem", std::string()}) {
        SCOPED_TRACE(bad);
        // The good certificate is loaded again in each round. Without it, the later rounds would
        // start from an object that is already empty and prove nothing about the failed load.
        ASSERT_TRUE(x->load(pki.caCert()));
        EXPECT_FALSE(x->load(bad));
        // The log is shared with the checks above, so it is emptied to judge this round's trace
        // alone.
        log->clear();
        x->trace(log.get(), 4);
        EXPECT_TRUE(log->texts().empty());
        EXPECT_EQ(nullptr, x->getCert());
    }
}

TEST_F(X509Test, TwoDigitYearsAndGeneralisedTime)
{
    // The first two fields are the times written into the certificate, the last two the same
    // moments in the form stamp() gives.
    struct Case {
        const char* notBefore;
        const char* notAfter;
        const char* from;
        const char* to;
    };
    // The first row stands on both sides of the two-digit pivot: 50 becomes 1950, 49 becomes 2049.
    // The second has 00 as 2000 and 99 as 1999, so it ends before it begins and must still load.
    // The last end date lies past February 7, 2106, where an unsigned 32-bit count of seconds
    // since 1970 runs out.
    const Case cases[] = {
        // UTC time: YY below 50 is 20YY, otherwise 19YY.
        {"500615103000Z", "491231235958Z", "19500615103000", "20491231235958"},
        {"000229120000Z", "991130010203Z", "20000229120000", "19991130010203"},
        // Generalised time carries the four-digit year.
        {"20500101000000Z", "21060228235959Z", "20500101000000", "21060228235959"},
    };
    for (const Case& c : cases) {
        // All rows use the same path, so the file has to be written anew before each load.
        const std::string path = pki.dir() + "/times.pem";
        ASSERT_TRUE(pvtest::TestPki::writeSelfSigned(path, "Times", c.notBefore, c.notAfter)) << c.notBefore;
        GRefPtr<AX509> x = createX509();
        ASSERT_TRUE(x->load(path));
        EXPECT_EQ(c.from, stamp(x->getValidFrom())) << c.notBefore;
        EXPECT_EQ(c.to, stamp(x->getValidTo())) << c.notAfter;
    }
}

TEST_F(X509Test, TraceWritesEveryLineOfThePrintedForm)
{
    GRefPtr<AX509> x = createX509();
    auto log = pvtest::makeCaptureLogger();
    // The level passed here must reappear on each captured line, which the loop below checks.
    EXPECT_TRUE(x->loadAndTrace(pki.serverCert(), log.get(), 4));
    EXPECT_TRUE(log->contains("CX509::trace(),"));
    EXPECT_TRUE(log->contains("Subject: O=Basalt Test, CN=localhost"));
    EXPECT_TRUE(log->contains("Issuer: O=Basalt Test, CN=Test CA"));
    EXPECT_TRUE(log->contains("DNS:localhost, IP Address:127.0.0.1"));
    for (const auto& line : log->lines())
        EXPECT_EQ(4, line.level);
    // Drops the lines of the first trace; otherwise the emptiness check below would fail on them.
    log->clear();
    EXPECT_FALSE(x->loadAndTrace(pki.dir() + "/absent.pem", log.get(), 4));
    // The certificate held before stays; nothing new is traced.
    EXPECT_TRUE(log->texts().empty());
}
