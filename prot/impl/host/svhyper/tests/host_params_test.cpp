// Host parameters record: addresses, time-outs, parse, interface and trace.
#include <gtest/gtest.h>

#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using prot::impl::host::svhyper::ProtHyperHostParams;

namespace {

// A record with no address set must still answer its getters and trace itself, with both time-outs
// at the 60000 default.
TEST(HostParams, FreshRecord) {
    GRefPtr<ProtHyperHostParams> p(new ProtHyperHostParams());
    EXPECT_EQ(p->getAddress(), nullptr);
    EXPECT_EQ(p->getTmOut(), 60000);
    EXPECT_EQ(p->getIoTmOut(), 60000);
    EXPECT_EQ(p->m_nAddrSource, 0);
    EXPECT_STREQ(p->getClassName(), "ProtHyperHostParams");
    EXPECT_EQ(p->toString(), "");
    EXPECT_EQ(p->getInterface("ProtHyperHostParams"), static_cast<basalt::base::IGUnk*>(p.get()));
    EXPECT_EQ(p->getInterface("ASvHyperData"), static_cast<basalt::base::IGUnk*>(p.get()));
    EXPECT_EQ(p->getInterface("NoSuch"), nullptr);

    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    // Without an address the trace has exactly three lines, the middle one at level 6.
    p->trace(log.get());
    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "ProtHyperHostParams::trace(),enter");
    EXPECT_EQ(lines[1].text, "ProtHyperHostParams::trace(),pAddr=0");
    EXPECT_EQ(lines[1].level, 6);
    EXPECT_EQ(lines[2].text, "ProtHyperHostParams::trace(),exit");
    // The null check in trace makes this call return at once; the test only needs it not to crash.
    p->trace(nullptr);
}

// Goes from plain to TLS and back to plain. After each change the getter of the dropped kind must
// give null, and getKind must follow, 3 for plain and 4 for TLS.
TEST(HostParams, OneAddressAtATime) {
    ProtHyperHostParams p;
    EXPECT_TRUE(p.setAddress("10.0.0.1", 1430));
    ASSERT_NE(p.getAddress(), nullptr);
    EXPECT_EQ(p.getAddress()->getKind(), 3);
    EXPECT_EQ(p.getAddressTcpip()->getAddrTcpip()->getHost(), "10.0.0.1");
    EXPECT_EQ(p.getAddressTcpip()->getAddrTcpip()->getPort(), 1430);

    EXPECT_TRUE(p.setAddressSsl("host.example", 443, "/k/term.pem", "Key-Pw-0123456789", "/k/ca.pem"));
    EXPECT_EQ(p.getAddressTcpip(), nullptr);
    ASSERT_NE(p.getAddressSsl(), nullptr);
    EXPECT_EQ(p.getAddress()->getKind(), 4);
    auto* tls = p.getAddressSsl()->getAddrTcpipSsl();
    EXPECT_EQ(tls->getHost(), "host.example");
    EXPECT_EQ(tls->getPort(), 443);
    // The file paths differ, so swapping the key file and the CA file in setAddressSsl would show
    // here.
    EXPECT_EQ(tls->getSslCertFile(), "/k/ca.pem");
    EXPECT_EQ(tls->getSslKeyFile(), "/k/term.pem");
    EXPECT_EQ(tls->getSslPassword(), "Key-Pw-0123456789");
    EXPECT_EQ(tls->isSslEnabled(), 1);

    EXPECT_TRUE(p.setAddressTcpip("10.0.0.2", 1431));
    EXPECT_EQ(p.getAddressSsl(), nullptr);
    EXPECT_EQ(p.getAddress()->getKind(), 3);
    EXPECT_EQ(p.getAddressTcpip()->getAddrTcpip()->getHost(), "10.0.0.2");
}

TEST(HostParams, IoTimeOutFallsBackToHostTimeOut) {
    ProtHyperHostParams p;
    p.setTmOut(45000);
    p.setIoTmOut(0);
    EXPECT_EQ(p.getIoTmOut(), 45000);
    // The first read stored 45000 as the I/O time-out, which is no longer below 50, so the new
    // host time-out is not consulted.
    p.setTmOut(30000);  // the replacement was kept
    EXPECT_EQ(p.getIoTmOut(), 45000);
    // One below the limit triggers a fresh replacement, this time with the current host time-out
    // of 30000.
    p.setIoTmOut(49);
    EXPECT_EQ(p.getIoTmOut(), 30000);
    // The limit itself is accepted. Reading twice shows that an accepted value is not altered by
    // the read.
    p.setIoTmOut(50);
    EXPECT_EQ(p.getIoTmOut(), 50);
    EXPECT_EQ(p.getIoTmOut(), 50);
}

// The input plays no part in the result: real text and a null pointer both give false and return
// code -1.
TEST(HostParams, ParseFails) {
    ProtHyperHostParams p;
    EXPECT_FALSE(p.parse("anything", 8, 0));
    EXPECT_EQ(p.getRetCode(), -1);
    EXPECT_FALSE(p.parse(nullptr, 0, 0));
    EXPECT_EQ(p.getRetCode(), -1);
}

// The port has to appear in the log, which proves that the address was really traced; only then
// does the absence of the password mean something.
TEST(HostParams, TraceShowsTheAddressButNeverThePassword) {
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    ProtHyperHostParams p;
    p.setAddressSsl("127.0.0.1", 8443, "/k/term.pem", "Key-Pw-0123456789", "/k/ca.pem");
    p.trace(log.get());
    EXPECT_TRUE(log->contains("ProtHyperHostParams::trace(),enter"));
    EXPECT_TRUE(log->contains("ProtAddrTcpipSsl::trace(),enter"));
    EXPECT_TRUE(log->contains("8443"));
    EXPECT_FALSE(log->contains("pAddr=0"));
    EXPECT_FALSE(log->contains("Key-Pw-0123456789"));
}

} // namespace
