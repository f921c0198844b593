// TLS addresses and parameters and the protocol table.
#include <gtest/gtest.h>

#include <string>

#include "framework/io/tcpip/AddrTcpipSSL.h"
#include "framework/io/tcpip/DevParTcpipSSL.h"
#include "framework/utils/CryptoUtils.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using namespace basalt::io::tcpip;

// Fixes the numbers that the other TLS tests use as bare values: the position in the list is the
// protocol number, for example 6 for SSLv23, 9 for TLSv1 and 13 for TLSv1.2.
TEST(SslProtocolTable, NamesAndNumbers)
{
    const char* names[] = {"SSLv2",  "SSLv2cli", "SSLv2srv", "SSLv3",   "SSLv3cli", "SSLv3srv",
                           "SSLv23", "SSLv23cli", "SSLv23srv", "TLSv1", "TLSv1cli", "TLSv1srv",
                           "TLSv1.1", "TLSv1.2", "DTLSv1",   "DTLSv1cli", "DTLSv1srv"};
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(names[i], std::string(sslVerToStr(i)));
        // The fallback -5 is no valid number, so a failed lookup cannot pass for a match.
        EXPECT_EQ(i, strToSslVer(names[i], -5));
    }
    // Numbers on both sides of the range 0 to 16 give an empty text, not a null pointer, which
    // std::string could not take.
    EXPECT_EQ("", std::string(sslVerToStr(17)));
    EXPECT_EQ("", std::string(sslVerToStr(-1)));
    // Upper and lower case are treated alike.
    EXPECT_EQ(13, strToSslVer("tlsv1.2", 0));
    // TLSv1 is also the beginning of TLSv1cli and TLSv1.1, yet the answer is the exact entry at 9.
    EXPECT_EQ(9, strToSslVer("TLSv1", 0));
    // Whole names only: a prefix or a longer text does not match.
    EXPECT_EQ(77, strToSslVer("TLS", 77));
    EXPECT_EQ(77, strToSslVer("TLSv1.3", 77));
    EXPECT_EQ(77, strToSslVer("", 77));
    EXPECT_EQ(77, strToSslVer(nullptr, 77));
}

TEST(PlusSSL, DefaultsAndCopies)
{
    PlusSSL p;
    EXPECT_EQ(0, p.isSslEnabled());
    // TLS is off by default, but the version is already preset to TLS 1.2, so switching it on
    // needs no separate choice.
    EXPECT_EQ(13, p.getSslVer());
    p.setSslEnabled(1);
    p.setSslCertFile("ca.pem");
    p.setSslKeyFile("ck.pem");
    p.setSslPassword("secret");
    p.setSslVer(6);
    const PlusSSL copy(p);
    EXPECT_EQ(1, copy.isSslEnabled());
    EXPECT_EQ("ca.pem", std::string(copy.getSslCertFile()));
    EXPECT_EQ("ck.pem", std::string(copy.getSslKeyFile()));
    EXPECT_EQ("secret", std::string(copy.getSslPassword()));
    EXPECT_EQ(6, copy.getSslVer());
}

TEST(AddrTcpipSSL, InterfacesAndTextForm)
{
    GRefPtr<AddrTcpipSSL> a(new AddrTcpipSSL("h", 1430));
    EXPECT_STREQ("AddrTcpipSSL", a->getClassName());
    // Both names lead to the same base pointer, so code that knows only the plain address can take
    // the TLS one. A class outside this list gives null, even AAddr.
    EXPECT_EQ(static_cast<basalt::base::IGUnk*>(a.get()), a->getInterface("AddrTcpipSSL"));
    EXPECT_EQ(static_cast<basalt::base::IGUnk*>(a.get()), a->getInterface("AddrTcpip"));
    EXPECT_EQ(nullptr, a->getInterface("DevParTcpipSSL"));
    EXPECT_EQ(nullptr, a->getInterface("AAddr"));
    EXPECT_EQ(0, a->isSslEnabled());
    a->setSslCertFile("ca.pem");
    a->setSslPassword("pw");
    // The text form holds host and port and nothing of the TLS part, so the password cannot get
    // out through it.
    EXPECT_EQ("h,1430,", std::string(a->toString()));
    // Written and read back: host and port stay, the TLS settings are lost.
    GRefPtr<AddrTcpipSSL> b(new AddrTcpipSSL());
    EXPECT_EQ(0, b->parse(a->toString().c_str(), nullptr));
    EXPECT_EQ("h", std::string(b->getHost()));
    EXPECT_EQ(1430, b->getPort());
    EXPECT_EQ("", std::string(b->getSslCertFile()));
    EXPECT_EQ("", std::string(b->getSslPassword()));
}

TEST(DevParTcpipSSL, Interfaces)
{
    GRefPtr<DevParTcpipSSL> p(new DevParTcpipSSL());
    EXPECT_STREQ("DevParTcpipSSL", p->getClassName());
    EXPECT_EQ(static_cast<basalt::base::IGUnk*>(p.get()), p->getInterface("DevParTcpipSSL"));
    EXPECT_EQ(static_cast<basalt::base::IGUnk*>(p.get()), p->getInterface("DevParTcpip"));
    // Unlike the address, which does not answer to AAddr, the parameters do answer to the general
    // name ADevPar.
    EXPECT_EQ(static_cast<basalt::base::IGUnk*>(p.get()), p->getInterface("ADevPar"));
    EXPECT_EQ(nullptr, p->getInterface("AddrTcpipSSL"));
    EXPECT_EQ(0, p->isSslEnabled());
    EXPECT_EQ(13, p->getSslVer());
}

TEST(AddrTcpipSSL, TraceShowsFilesAndCheckValueNeverThePassword)
{
    GRefPtr<AddrTcpipSSL> a(new AddrTcpipSSL("127.0.0.1", 443));
    a->setSslCertFile("/etc/pki/ca.pem");
    a->setSslKeyFile("/etc/pki/ck.pem");
    a->setSslPassword("Pw-Test-16chars!");
    auto log = pvtest::makeCaptureLogger();
    // Through the TLS part's slot as well: it leads to the address's trace.
    static_cast<PlusSSL*>(a.get())->tr(log.get());
    // Computed with the same library call and not written down as a constant; it lets two
    // passwords be compared in logs without showing them.
    const std::string cvalue =
        basalt::utils::crypto::createCryptoUtils()->getTextKeyCheckValue("Pw-Test-16chars!");
    const std::vector<std::string> expected = {
        "AddrTcpipSSL::trace(),enter", "AddrTcpip::trace(),enter",   "{port_=443}",
        "{host_=127.0.0.1}",           "AddrTcpip::trace(),exit",    "PlusSSL::tr(),enter",
        "{sslCertFile_=/etc/pki/ca.pem}", "{sslKeyFile_=/etc/pki/ck.pem}", "{sslver_=13}",
        "cvalue=" + cvalue,            "AddrTcpipSSL::trace(),exit"};
    // The whole list is compared in order: the plain address part comes first, then the TLS part,
    // nested inside one enter and exit pair.
    EXPECT_EQ(expected, log->texts());
    // Looks for the beginning of the password only, so a shortened form would be noticed too.
    EXPECT_FALSE(log->contains("Pw-Test"));
    // A null logger writes nothing and does not fail.
    a->trace(nullptr);
    a->PlusSSL::tr(nullptr);
}
