/*
 * Checks two address classes by feeding them text and reading the parts back. AddrTcpip takes its
 * parts from a URL, or from the comma-separated form that toString writes and parse reads. A
 * failed URL split clears earlier parts, while parse leaves a member alone when its field is
 * absent, so several tests first put known values into the object. IpAddrV4 is checked for dotted
 * text in and out. A capture logger shows what parse and trace write.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/io/tcpip/AddrTcpip.h"
#include "framework/io/tcpip/IpAddrV4.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using basalt::io::tcpip::AddrTcpip;
using basalt::io::tcpip::IpAddrV4;

namespace {

struct UrlRow {
    const char* url;
    const char* scheme;
    const char* login;
    const char* password;
    const char* host;
    int32_t storedPort; // as toString shows it
    int32_t port;       // getPort
    bool secure;
};

TEST(IoAddrTcpip, UrlSplits)
{
    const UrlRow rows[] = {
        {"ftp://user@secret:files.example:2121/pub", "ftp", "user", "secret", "files.example", 2121, 2121, false},
        {"http://host/path", "http", "", "", "host", 0, 80, false},
        {"http:\\\\host\\path", "http", "", "", "host", 0, 80, false},
        {"http://a:b:h:8080", "http", "a:b", "", "h", 8080, 8080, false},
        {"  shttp://pay.example", "shttp", "", "", "pay.example", 0, 443, false},
        {"https://pay.example:8443/x", "https", "", "", "pay.example", 8443, 8443, true},
        {"https://pay.example", "https", "", "", "pay.example", 0, 0, true},
        {"ssl://10.0.0.1:1430", "ssl", "", "", "10.0.0.1", 1430, 1430, true},
        {"sftp://u@p:h:22", "sftp", "u", "p", "h", 22, 22, true},
        {"ssh://h", "ssh", "", "", "h", 0, 0, true},
        {"ftp://h:21 rest", "ftp", "", "", "h", 21, 21, false},
        {"ftp://a@b@c:h", "ftp", "a@b", "c", "h", 0, 21, false},
        {"tcp://12345", "tcp", "", "", "12345", 0, 0, false},
        {"http:///host", "http", "", "", "host", 0, 80, false},
    };
    for (const UrlRow& r : rows) {
        AddrTcpip a(r.url);
        EXPECT_EQ(r.scheme, a.getScheme()) << r.url;
        EXPECT_EQ(r.login, a.getLogin()) << r.url;
        EXPECT_EQ(r.password, a.getPassword()) << r.url;
        EXPECT_EQ(r.host, a.getHost()) << r.url;
        EXPECT_EQ(r.port, a.getPort()) << r.url;
        EXPECT_EQ(r.secure, a.isSecure()) << r.url;
        EXPECT_EQ(std::string(r.host) + "," + std::to_string(r.storedPort) + ",", a.toString()) << r.url;
        EXPECT_EQ(r.url, a.getUrl());
    }
}

TEST(IoAddrTcpip, FailedSplitsLeaveEverythingEmpty)
{
    const char* bad[] = {
        "host:1430",          // no slash after the colon
        "",                   // nothing
        "   ",                // blanks only
        "://host",            // empty scheme
        "ht-tp://host",       // bad scheme character
        "http:",              // ends after the colon
        "http://",            // ends among the slashes
        "http://:8080",       // empty host
        "http:// host",       // a blank ends the authority at once
        "http://host:",       // empty last segment is the host
        "http://host:0",      // port numbers run from 1
        "http://host:65536",  // beyond the port range
        "http://host:99999999999999999999",
    };
    for (const char* url : bad) {
        AddrTcpip a;
        // Old values are put in first, so a failed split that merely returned early would be
        // noticed.
        a.setPort(5);
        a.setHost("old");
        a.setUrl(url);
        EXPECT_EQ("", a.getHost()) << url;
        EXPECT_EQ("", a.getScheme()) << url;
        EXPECT_EQ("", a.getLogin()) << url;
        EXPECT_EQ("", a.getPassword()) << url;
        // Zero needs both the port and the scheme gone: a scheme of "http" left behind would make
        // getPort answer 80.
        EXPECT_EQ(0, a.getPort()) << url;
        EXPECT_EQ(url, a.getUrl());
    }
    // The largest port is taken.
    EXPECT_EQ(65535, AddrTcpip("http://h:65535").getPort());
}

TEST(IoAddrTcpip, HostAndPortText)
{
    AddrTcpip a("h", 0u);
    EXPECT_EQ("h,0,", a.toString());
    EXPECT_EQ("h,1430,", AddrTcpip("h", 1430u).toString());

    EXPECT_EQ(-1, a.parse(nullptr, nullptr));
    EXPECT_EQ(0, a.parse("h2,99", nullptr));
    EXPECT_EQ("h2", a.getHost());
    EXPECT_EQ(99, a.getPort());
    // An empty first field is still present, so it overwrites the host, and "x" holds no port
    // number, so the port drops to 0.
    EXPECT_EQ(0, a.parse(",x", nullptr));
    EXPECT_EQ("", a.getHost());
    EXPECT_EQ(0, a.getPort());

    // Round trip of toString; surplus fields are ignored.
    AddrTcpip b;
    // The text is "pin.pad,2000,", whose third field is empty. The temporary string lives until
    // the end of this full expression, so the pointer from c_str stays valid during the call.
    EXPECT_EQ(0, b.parse(AddrTcpip("pin.pad", 2000u).toString().c_str(), nullptr));
    EXPECT_EQ("pin.pad", b.getHost());
    EXPECT_EQ(2000, b.getPort());
    // Digits at the start of the field are enough: "1500abc" gives 1500.
    EXPECT_EQ(0, b.parse("h3,1500abc,x,y", nullptr));
    EXPECT_EQ(1500, b.getPort());
    // Absent fields leave members unchanged.
    EXPECT_EQ(0, b.parse("", nullptr));
    EXPECT_EQ("h3", b.getHost());
    EXPECT_EQ(0, b.parse("h4", nullptr));
    EXPECT_EQ("h4", b.getHost());
    EXPECT_EQ(1500, b.getPort());
    // A port field that is no port number becomes 0.
    EXPECT_EQ(0, b.parse("h5,70000", nullptr));
    EXPECT_EQ(0, b.getPort());
    EXPECT_EQ(0, b.parse("h5,-80", nullptr));
    EXPECT_EQ(0, b.getPort());
}

// A trailing "," ends an empty last field, which still counts.
TEST(IoAddrTcpip, TrailingEmptyFieldCounts)
{
    // Port 99 shows the difference from text without a comma: "h2" alone would leave 99, "h2,"
    // sets 0.
    AddrTcpip a("h", 99u);
    EXPECT_EQ(0, a.parse("h2,", nullptr));
    EXPECT_EQ("h2", a.getHost());
    EXPECT_EQ(0, a.getPort());

    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    AddrTcpip b("h", 99u);
    EXPECT_EQ(0, b.parse(",", log.get()));
    EXPECT_EQ("", b.getHost());
    EXPECT_EQ(0, b.getPort());
    ASSERT_EQ(2u, log->texts().size());
    EXPECT_EQ("token[0]=", log->texts()[0]);
    EXPECT_EQ("token[1]=", log->texts()[1]);
}

TEST(IoAddrTcpip, ParseLogsTokens)
{
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    AddrTcpip a;
    a.parse("h,1430", log.get());
    const auto lines = log->lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("token[0]=h", lines[0].text);
    EXPECT_EQ("token[1]=1430", lines[1].text);
    EXPECT_EQ(3, lines[0].level);
}

TEST(IoAddrTcpip, DefaultPortsAndAccessors)
{
    AddrTcpip a;
    EXPECT_EQ(0, a.getPort());
    EXPECT_EQ(0, a.getConnAttempts());
    EXPECT_EQ(1000, a.getRetryPause());
    a.setConnAttempts(3);
    a.setRetryPause(250);
    EXPECT_EQ(3, a.getConnAttempts());
    EXPECT_EQ(250, a.getRetryPause());
    EXPECT_EQ(7, AddrTcpip(7).getPort());
    // The scheme default applies only while no port is stored.
    AddrTcpip b("shttp://h");
    EXPECT_EQ(443, b.getPort());
    b.setPort(444);
    EXPECT_EQ(444, b.getPort());
    EXPECT_EQ(21, AddrTcpip("ftp://h").getPort());
    EXPECT_EQ(0, AddrTcpip("gopher://h").getPort());
    // A default of 443 does not make a scheme secure: shttp has one and is not, https is secure
    // and has none.
    EXPECT_FALSE(AddrTcpip("shttp://h").isSecure());
    // Splitting again forgets the earlier parts.
    AddrTcpip c("ftp://u@p:h:2121");
    c.setUrl("http://other");
    EXPECT_EQ("", c.getLogin());
    EXPECT_EQ("other", c.getHost());
    // 80 shows that the stored 2121 is gone, since a stored port would win over the default for
    // http.
    EXPECT_EQ(80, c.getPort());
}

TEST(IoAddrTcpip, TraceShowsPortAndHostOnly)
{
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    AddrTcpip a("ftp://user@secret:h:2121");
    a.trace(nullptr);
    a.trace(log.get());
    const auto lines = log->lines();
    // The call with a null logger adds no lines, so all four come from the second trace.
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("AddrTcpip::trace(),enter", lines[0].text);
    EXPECT_EQ(3, lines[0].level);
    EXPECT_EQ("{port_=2121}", lines[1].text);
    EXPECT_EQ(4, lines[1].level);
    EXPECT_EQ("{host_=h}", lines[2].text);
    EXPECT_EQ(4, lines[2].level);
    EXPECT_EQ("AddrTcpip::trace(),exit", lines[3].text);
    // The credentials must stay out of the log; "secret" is the password of the URL above.
    EXPECT_FALSE(log->contains("secret"));
}

TEST(IoAddrTcpip, InterfaceQuery)
{
    GRefPtr<AddrTcpip> a(new AddrTcpip("h", 1u));
    EXPECT_EQ(static_cast<basalt::base::IGUnk*>(a.get()), a->getInterface("AddrTcpip"));
    EXPECT_EQ(a.get(), static_cast<AddrTcpip*>(a->getInterface("AddrTcpip")));
    EXPECT_EQ(nullptr, a->getInterface("AAddr"));
    EXPECT_EQ(nullptr, a->getInterface("addrtcpip"));
    EXPECT_EQ(nullptr, a->getInterface("AddrRs232"));
    EXPECT_EQ(nullptr, a->getInterface(nullptr));
    EXPECT_STREQ("AddrTcpip", a->getClassName());
}

TEST(IoIpAddrV4, ParseAndPrint)
{
    const struct {
        const char* text;
        bool ok;
        int b[4];
    } rows[] = {
        {"1.2.3.4", true, {1, 2, 3, 4}},
        {"1.2.3", false, {1, 2, 3, 0}},
        {"1.2.3.4.5", true, {1, 2, 3, 4}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"10.x.0.1", true, {10, 0, 0, 1}},
        {"192.168.0.7abc", true, {192, 168, 0, 7}},
        {"", false, {0, 0, 0, 0}},
        // A part above 255 is refused and nothing is kept.
        {"300.1.1.1", false, {0, 0, 0, 0}},
        {"1.2.3.256", false, {0, 0, 0, 0}},
        {"1.2.3.99999999999999", false, {0, 0, 0, 0}},
    };
    for (const auto& r : rows) {
        IpAddrV4 ip(9, 9, 9, 9);
        EXPECT_EQ(r.ok, ip.parse(r.text)) << r.text;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r.b[i], ip.get(i)) << r.text << " byte " << i;
    }
    IpAddrV4 ip(9, 9, 9, 9);
    EXPECT_FALSE(ip.parse(nullptr));
    EXPECT_EQ("0.0.0.0", ip.toString());

    IpAddrV4 a("192.168.10.254");
    EXPECT_EQ("192.168.10.254", a.toString());
    EXPECT_EQ(0, a.get(4));
    EXPECT_EQ(0, a.get(-1));
    a.set(127, 0, 0, 1);
    EXPECT_EQ("127.0.0.1", a.toString());
    a.clear();
    EXPECT_EQ("0.0.0.0", a.toString());
    EXPECT_EQ("0.0.0.0", IpAddrV4().toString());
}

} // namespace
