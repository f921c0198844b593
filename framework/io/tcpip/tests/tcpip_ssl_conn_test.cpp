// TLS connections over the socket layer and the TCP client device against a
// loopback TLS server with a test PKI made at run time.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include "framework/config/AProperties.h"
#include "framework/io/DevRetCodes.h"
#include "framework/io/tcpip/AddrTcpipSSL.h"
#include "framework/io/tcpip/DevParTcpipSSL.h"
#include "framework/io/tcpip/DevTcpipCliImplNew.h"
#include "framework/io/tcpip/SSLSocketOverAL.h"
#include "framework/logger/GLoggerSimple.h"
#include "platform/pv_clock.h"
#include "platform/pv_thread.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/TestPki.h"
#include "testing/support/TlsPeer.h"
#include "testing/support/LoopbackPort.h"

using basalt::base::GRefPtr;
using basalt::impl::simple::io::tcpip::DevTcpipCliImplNew;
using basalt::impl::simple::io::tcpip::ISocketAL;
using basalt::impl::simple::io::tcpip::SSLSocketOverAL;
using basalt::io::tcpip::AddrTcpip;
using basalt::io::tcpip::AddrTcpipSSL;
using basalt::io::tcpip::DevParTcpipSSL;
using pvtest::TlsPeer;

namespace {

using pvtest::closedPort;

// An upper limit for loopback connects that are meant to succeed or to fail quickly; tests about
// the limit itself pass their own value.
constexpr int kConnectMs = 3000;

// Each search starts one character after the last hit, so overlapping hits count separately: "aa"
// is found twice in "aaa".
int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Waits up to 30 s for the server thread to count what the client saw.
bool eventually(const std::function<bool()>& done)
{
    // 3000 rounds of 10 ms make the 30 s. The condition is tested before each sleep, so one that
    // already holds costs no time; it is called repeatedly and must have no side effects.
    for (int i = 0; i < 3000 && !done(); ++i)
        pv::sleepMs(10);
    return done();
}

// GoogleTest builds a new fixture object for each test, so every test gets its own certificates
// and its own empty log. The helpers are used in a fixed order: options, a started peer, an
// address with the peer's port, then a device or a bare socket layer that connects to it.
class TlsConnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The certificates are made when the fixture is constructed and checked here. A fatal
        // failure in SetUp keeps the test body from running without them.
        ASSERT_TRUE(pki.ok()) << pki.error();
        log = pvtest::makeCaptureLogger();
    }

    // Naming the CA file makes the server ask for a client certificate, but it does not insist on
    // one unless requireClientCert is set as well.
    TlsPeer::Options serverOptions(TlsPeer::Mode mode = TlsPeer::Mode::Echo) const
    {
        TlsPeer::Options o;
        o.certFile = pki.serverCert();
        o.keyFile = pki.serverKey();
        o.caFile = pki.caCert();
        o.mode = mode;
        return o;
    }

    std::unique_ptr<TlsPeer> startPeer(const TlsPeer::Options& o)
    {
        auto peer = std::make_unique<TlsPeer>(o);
        // A failed start is recorded here, but the peer is returned all the same, since a fatal
        // assertion is not possible in a function with a result.
        EXPECT_TRUE(peer->start()) << peer->error();
        return peer;
    }

    // The client's TLS address with the test CA, the client key and its password.
    GRefPtr<AddrTcpipSSL> address(const char* host, uint16_t port, int32_t ver = 13) const
    {
        GRefPtr<AddrTcpipSSL> a(new AddrTcpipSSL(host, port));
        a->setSslEnabled(1);
        // Despite the setter names, the "cert file" is the CA file used to check the server, and
        // the "key file" is one PEM file with the client's own certificate and private key. The
        // default version 13 pins TLS 1.2.
        a->setSslCertFile(pki.caCert().c_str());
        a->setSslKeyFile(pki.clientPem().c_str());
        a->setSslPassword(pvtest::TestPki::clientPassword());
        a->setSslVer(ver);
        return a;
    }

    // A TCP client device over the TLS socket layer (device type 7), opened.
    GRefPtr<DevTcpipCliImplNew> device()
    {
        GRefPtr<ISocketAL> sock(new SSLSocketOverAL(log));
        GRefPtr<DevTcpipCliImplNew> dev(new DevTcpipCliImplNew(sock, log));
        // These parameters hold only defaults; the TLS settings that count arrive later with the
        // address given to Connect.
        EXPECT_TRUE(dev->Open(GRefPtr<basalt::io::ADevPar>(new DevParTcpipSSL())));
        return dev;
    }

    // Receives exactly n bytes (or less when the device stops delivering).
    static std::string recvAll(DevTcpipCliImplNew* dev, size_t n, int32_t tmout = 2000)
    {
        std::string got;
        // Much larger than 16000 bytes, so the size of a receive is limited by the layer and not
        // by the buffer.
        std::vector<unsigned char> buf(65536);
        while (got.size() < n) {
            const int32_t r = dev->Recv(buf.data(), static_cast<int32_t>(buf.size()), tmout);
            // A time-out, an error and a close all end the loop. The caller notices through the
            // short text when it compares.
            if (r <= 0)
                break;
            EXPECT_LE(r, 16000);
            // The last piece is appended whole, so the result is n bytes long only if the peer has
            // sent no more than that.
            got.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(r));
        }
        return got;
    }

    pvtest::TestPki pki;
    GRefPtr<pvtest::CaptureLogger> log;
};

} // namespace

TEST_F(TlsConnTest, DeviceRoundTripWithClientCertificate)
{
    TlsPeer::Options o = serverOptions();
    o.requireClientCert = true;
    auto peer = startPeer(o);
    // The certificate has to match both as an IP address and as a host name, which are separate
    // checks.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        GRefPtr<DevTcpipCliImplNew> dev = device();
        ASSERT_TRUE(dev->Connect(address(host, peer->port()), kConnectMs)) << log->joined();
        EXPECT_TRUE(dev->isConnected());
        const std::string ping = "ping over TLS";
        EXPECT_EQ(static_cast<int32_t>(ping.size()),
                  dev->Send(reinterpret_cast<const unsigned char*>(ping.data()), static_cast<int32_t>(ping.size()), 1000));
        EXPECT_EQ(ping, recvAll(dev.get(), ping.size()));
        // Larger than one read: every receive brings at most 16000 bytes.
        std::string big(40000, '\0');
        // The pattern repeats every 256 bytes, and 16000 is 62 and a half times 256. Two swapped
        // receives of 16000 bytes would therefore be out of step by 128 and fail the comparison.
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>(i * 31);
        EXPECT_EQ(40000, dev->Send(reinterpret_cast<const unsigned char*>(big.data()), 40000, 1000));
        // At most 16000 bytes a time means at least three receives: 16000, 16000 and 8000.
        EXPECT_EQ(big, recvAll(dev.get(), big.size()));
        dev->Close();
        EXPECT_FALSE(dev->isConnected());
    }
    EXPECT_TRUE(peer->lastClientCertSeen());
    // One handshake for each host. Both have been counted by now, because the echoes could only
    // come after them.
    EXPECT_EQ(2, peer->handshakesOk());
    EXPECT_TRUE(log->contains("SSL:Connection established"));
    EXPECT_TRUE(log->contains("SSL state (connect): "));
    EXPECT_FALSE(log->contains(pvtest::TestPki::clientPassword()));
}

// Looks at the real log file and not at the capture logger, so the formatting of the file logger
// is covered as well.
TEST_F(TlsConnTest, PasswordNeverReachesTheLogFile)
{
    TlsPeer::Options o = serverOptions();
    o.requireClientCert = true;
    auto peer = startPeer(o);
    const std::string file = pki.dir() + "/tls.log";
    auto* props = basalt::utils::prop::getGlobalProperties();
    ASSERT_NE(nullptr, props);
    // With all levels on, a password written even by a detailed trace line would reach the file.
    props->setProperty("log.level", "all");
    GRefPtr<basalt::logger::ALogger> fileLog(
        new basalt::impl::simple::logger::GLoggerSimple(basalt::impl::simple::logger::GLoggerSimple::KIND_DAILY_FILE,
                                                        file.c_str()));
    fileLog->initInstance(GRefPtr<basalt::utils::prop::AProperties>(props));
    {
        GRefPtr<ISocketAL> sock(new SSLSocketOverAL(fileLog));
        GRefPtr<DevTcpipCliImplNew> dev(new DevTcpipCliImplNew(sock, fileLog));
        ASSERT_TRUE(dev->Open(GRefPtr<basalt::io::ADevPar>(new DevParTcpipSSL())));
        GRefPtr<AddrTcpipSSL> a = address("127.0.0.1", peer->port());
        // Traced on purpose: this writes the check value that stands in for the password.
        a->trace(fileLog.get());
        ASSERT_TRUE(dev->Connect(a, kConnectMs));
        EXPECT_EQ(4, dev->Send(reinterpret_cast<const unsigned char*>("data"), 4, 1000));
        EXPECT_EQ("data", recvAll(dev.get(), 4));
        // A wrong password is not logged either.
        a->setSslPassword("Another-Secret-1");
        // The changed password makes the layer load the key again, and that load fails.
        EXPECT_FALSE(dev->Connect(a, kConnectMs));
    }
    // The socket and the device have gone with the block above, and this drops the test's own
    // reference, so the logger is done with the file before it is read.
    fileLog.reset();
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // These lines must be present: without them the two absence checks below would pass on an
    // empty file.
    EXPECT_NE(std::string::npos, text.find("SSL:Connection established"));
    EXPECT_NE(std::string::npos, text.find("cvalue="));
    EXPECT_NE(std::string::npos, text.find("SSL_CTX_use_PrivateKey_file failed"));
    EXPECT_EQ(std::string::npos, text.find(pvtest::TestPki::clientPassword()));
    EXPECT_EQ(std::string::npos, text.find("Another-Secret-1"));
}

// The server has to be refused if its chain cannot be checked or if its certificate belongs to
// another name. The first case is the control that shows the same setup connecting.
TEST_F(TlsConnTest, PeerChecks)
{
    // One row picks the server's certificate, whether the client has a CA file, the host text to
    // connect to and the expected outcome.
    struct Case {
        const char* name;
        bool wrongServerName;
        bool withCa;
        const char* host;
        bool connects;
    };
    const Case cases[] = {
        {"trusted, name and address match", false, true, "127.0.0.1", true},
        {"no CA file", false, false, "127.0.0.1", false},
        {"certificate for another name, by address", true, true, "127.0.0.1", false},
        {"certificate for another name, by name", true, true, "localhost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsPeer::Options o = serverOptions();
        if (c.wrongServerName) {
            o.certFile = pki.wrongCert();
            o.keyFile = pki.wrongKey();
        }
        auto peer = startPeer(o);
        // Emptied for each case, so that lines from an earlier connection cannot satisfy the
        // checks.
        log->clear();
        GRefPtr<AddrTcpipSSL> a = address(c.host, peer->port());
        // Without a CA file nothing can vouch for the server. The connect must then fail and not
        // go on unchecked.
        if (!c.withCa)
            a->setSslCertFile("");
        GRefPtr<DevTcpipCliImplNew> dev = device();
        EXPECT_EQ(c.connects, dev->Connect(a, kConnectMs)) << log->joined();
        EXPECT_EQ(c.connects, dev->isConnected());
        if (!c.connects) {
            EXPECT_TRUE(log->contains("Openssl_ISSLAL_Impl::connSSL: peer verification failed: ")) << log->joined();
            EXPECT_TRUE(log->contains("Openssl_ISSLAL_Impl::connSSL: secure connection failed (")) << log->joined();
            // The failure's own line names OpenSSL's reason.
            const std::string all = log->joined();
            const size_t at = all.find("secure connection failed (");
            ASSERT_NE(at, std::string::npos);
            // Cuts out the rest of that one line, so the reason has to stand in the line itself
            // and not somewhere else in the log. If it is the last line, the cut runs to the end
            // of the text.
            EXPECT_NE(all.substr(at, all.find('\n', at) - at).find("certificate verify failed"), std::string::npos)
                << all;
            EXPECT_FALSE(log->contains("SSL:Connection established"));
            // A refused certificate is reported as a parameter error, which sets it apart from the
            // time-out code.
            EXPECT_EQ(basalt::io::enDevErrParams, dev->getError());
        }
    }
}

TEST_F(TlsConnTest, ClientCertificateRequiredByTheServer)
{
    TlsPeer::Options o = serverOptions();
    o.requireClientCert = true;
    auto peer = startPeer(o);
    // No key file: no certificate to show.
    GRefPtr<AddrTcpipSSL> a = address("127.0.0.1", peer->port());
    a->setSslKeyFile("");
    GRefPtr<DevTcpipCliImplNew> dev = device();
    // Under TLS 1.2 the server has checked the client before the handshake ends, so the connect
    // itself fails and its alert is in the log.
    EXPECT_FALSE(dev->Connect(a, kConnectMs));
    EXPECT_TRUE(log->contains("SSL alert (read): fatal: "));

    // A wrong key password: the key does not load and the server refuses.
    log->clear();
    // A new address brings the key file back, so only the password differs from a working setup.
    a = address("127.0.0.1", peer->port());
    a->setSslPassword("not-the-password");
    EXPECT_FALSE(dev->Connect(a, kConnectMs));
    EXPECT_TRUE(log->contains("SSL_CTX_use_PrivateKey_file failed"));
    EXPECT_FALSE(log->contains("not-the-password"));

    // A password longer than the buffer OpenSSL offers is not handed over.
    log->clear();
    a->setSslPassword(std::string(1024, 'p').c_str());
    EXPECT_FALSE(dev->Connect(a, kConnectMs));
    EXPECT_TRUE(log->contains("SSL_CTX_use_PrivateKey_file failed"));

    // With TLS 1.3 the client finishes first; the refusal comes with the first read.
    log->clear();
    a = address("127.0.0.1", peer->port(), basalt::io::tcpip::SSLV_SSLv23);
    a->setSslKeyFile("");
    // Both outcomes are accepted: whether the refusal arrives during the connect or after it
    // depends on the negotiated version. If the connect succeeded, the first receive must fail and
    // drop the connection.
    if (dev->Connect(a, kConnectMs)) {
        unsigned char buf[16];
        EXPECT_EQ(-1, dev->Recv(buf, sizeof(buf), 2000));
        EXPECT_FALSE(dev->isConnected());
    }
    // None of the four attempts may count as a completed handshake on the server.
    EXPECT_EQ(0, peer->handshakesOk());
}

// A key, certificate or CA file that is configured and does not load fails
// the connect before the host sees a connection, even a host whose client
// authentication is optional; the log names the file and OpenSSL's reason.
TEST_F(TlsConnTest, ConfiguredFilesThatDoNotLoadNeverReachTheHost)
{
    // This file is never created, so the name alone makes the missing-file cases.
    const std::string absent = pki.dir() + "/absent.pem";
    const std::string garbage = pki.dir() + "/garbage.pem";
    const std::string mismatched = pki.dir() + "/mismatched.pem";
    {
        // The temporary stream is closed at the end of the statement, and the surrounding block
        // closes the others, so all files are complete before OpenSSL reads them.
        std::ofstream(garbage, std::ios::binary) << "not a PEM file\n";
        std::ifstream cert(pki.wrongCert(), std::ios::binary), key(pki.serverKey(), std::ios::binary);
        std::ofstream out(mismatched, std::ios::binary);
        // One server's certificate followed by the other server's key: each part can be read, but
        // they do not belong together.
        out << cert.rdbuf() << key.rdbuf();
    }
    // The logged text ends with a colon and a blank, after which OpenSSL's reason follows. The
    // file name is part of it, so the log must name the right file.
    struct Case {
        const char* name;
        std::string keyFile;
        std::string password;
        std::string caFile;
        std::string logged;
    };
    const std::string pw = pvtest::TestPki::clientPassword();
    const Case cases[] = {
        {"missing key file", absent, pw, pki.caCert(), "Couldn't read certificate file " + absent + ": "},
        {"key file that is no PEM", garbage, pw, pki.caCert(), "Couldn't read certificate file " + garbage + ": "},
        {"wrong password", pki.clientPem(), "Another-Secret-1", pki.caCert(),
         "SSL_CTX_use_PrivateKey_file failed for " + pki.clientPem() + ": "},
        {"encrypted key without a password", pki.clientPem(), "", pki.caCert(),
         "SSL_CTX_use_PrivateKey_file failed for " + pki.clientPem() + ": "},
        {"key of another certificate", mismatched, "", pki.caCert(),
         "SSL_CTX_use_PrivateKey_file failed for " + mismatched + ": "},
        {"missing CA file", pki.clientPem(), pw, absent, "SSL_CTX_load_verify_locations failed for " + absent + ": "},
        {"CA file that is no PEM", pki.clientPem(), pw, garbage,
         "SSL_CTX_load_verify_locations failed for " + garbage + ": "},
    };
    auto peer = startPeer(serverOptions());  // a CA file and no requirement: optional client authentication
    // One device goes through all the cases, so a failed connect must leave it fit for the next
    // one and for the control at the end.
    GRefPtr<DevTcpipCliImplNew> dev = device();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        GRefPtr<AddrTcpipSSL> a = address("127.0.0.1", peer->port());
        a->setSslKeyFile(c.keyFile.c_str());
        a->setSslPassword(c.password.c_str());
        a->setSslCertFile(c.caFile.c_str());
        EXPECT_FALSE(dev->Connect(a, kConnectMs));
        EXPECT_FALSE(dev->isConnected());
        EXPECT_TRUE(log->contains(c.logged)) << log->joined();
        // The failure is reported at the context stage, before a socket is connected.
        EXPECT_TRUE(log->contains("Openssl_ISSLAL_Impl::connSSL: failed to init context"));
        EXPECT_FALSE(log->contains("Another-Secret-1"));
    }
    // Counts accepted TCP connections and not handshakes: the files have to be loaded before the
    // host is contacted at all.
    EXPECT_EQ(0, peer->accepted());

    // The control: the same host takes the configured certificate; a link
    // configured without a key file shows none.
    log->clear();
    ASSERT_TRUE(dev->Connect(address("127.0.0.1", peer->port()), kConnectMs)) << log->joined();
    // The client can return before the server thread has done its counting, so the certificate
    // flag is read only after this wait.
    ASSERT_TRUE(eventually([&] { return peer->handshakesOk() == 1; }));
    EXPECT_TRUE(peer->lastClientCertSeen());
    dev->Close();
    GRefPtr<AddrTcpipSSL> bare = address("127.0.0.1", peer->port());
    // An empty name means that no certificate is configured, which is allowed. A name that cannot
    // be loaded is the error tested above.
    bare->setSslKeyFile("");
    ASSERT_TRUE(dev->Connect(bare, kConnectMs)) << log->joined();
    EXPECT_TRUE(eventually([&] { return peer->handshakesOk() == 2; }));
    EXPECT_FALSE(peer->lastClientCertSeen());
}

TEST_F(TlsConnTest, ProtocolNumbers)
{
    TlsPeer::Options o = serverOptions();
    // The server takes nothing below TLS 1.3, so a client pinned to an older version has no common
    // protocol.
    o.minVersion = TLS1_3_VERSION;
    auto tls13 = startPeer(o);
    // The result is what conn() returns: 0 for a connection, 1 when no context could be made and
    // -1 when the connection or handshake failed.
    struct Case {
        int32_t ver;
        int32_t result;
    };
    // SSLv2 and SSLv3 make no context; TLS 1.2 pinned cannot meet a TLS 1.3
    // server, the highest common version can.
    const Case cases[] = {{0, 1}, {2, 1}, {3, 1}, {5, 1}, {17, 1}, {-1, 1}, {13, -1}, {9, -1}, {6, 0}, {7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ver);
        log->clear();
        GRefPtr<SSLSocketOverAL> sock(new SSLSocketOverAL(log));
        GRefPtr<AddrTcpipSSL> a = address("127.0.0.1", tls13->port(), c.ver);
        // Two attempts with a short pause, to show that a missing context is retried like a failed
        // connect.
        a->setConnAttempts(2);
        a->setRetryPause(10);
        EXPECT_EQ(c.result, sock->conn(GRefPtr<AddrTcpip>(a.get()), kConnectMs)) << log->joined();
        EXPECT_EQ(c.result == 0, sock->isConnected());
        if (c.result == 1) {
            // One failure for each of the two attempts.
            EXPECT_EQ(2, countOf(log->joined(), "SSL_CTX_new failed"));
            EXPECT_TRUE(log->contains("Openssl_ISSLAL_Impl::connSSL: failed to init context"));
            // The TCP connection is not kept behind the failure.
            EXPECT_EQ(0, sock->getSockDescriptor());
        }
        sock->close();
    }

    // TLS 1.0 and 1.1 run only when a row names them (at security level 0).
    o = serverOptions();
    o.minVersion = TLS1_VERSION;
    // A server limited to TLS 1.0 and 1.1, the reverse of the one above.
    o.maxVersion = TLS1_1_VERSION;
    auto old = startPeer(o);
    // 9 and 10 ask for TLS 1.0 and 12 for TLS 1.1, so they connect. 13 pins TLS 1.2, and 6 takes
    // the highest common version but does not go down to these old ones.
    const Case oldCases[] = {{9, 0}, {10, 0}, {12, 0}, {13, -1}, {6, -1}};
    for (const Case& c : oldCases) {
        SCOPED_TRACE(c.ver);
        GRefPtr<SSLSocketOverAL> sock(new SSLSocketOverAL(log));
        EXPECT_EQ(c.result, sock->conn(GRefPtr<AddrTcpip>(address("127.0.0.1", old->port(), c.ver).get()), kConnectMs));
        sock->close();
    }
}

// Whatever the protocol number, a server certificate signed with MD5 or with an
// RSA key under 2048 bits fails the chain check: the low security level that
// TLS 1.0 and 1.1 need reaches their handshake only.
TEST_F(TlsConnTest, WeakServerCertificatesAreRefusedByEveryProtocol)
{
    // The weak certificates are made on demand, as only this test needs them.
    ASSERT_TRUE(pki.makeWeakServers());
    struct Server {
        const char* name;
        std::string cert;
        std::string key;
        // OpenSSL's verification error that the client must report for this certificate.
        int error;
    };
    const Server servers[] = {
        {"MD5 signature", pki.md5Cert(), pki.md5Key(), X509_V_ERR_CA_MD_TOO_WEAK},
        {"RSA-1024 key", pki.rsa1024Cert(), pki.rsa1024Key(), X509_V_ERR_EE_KEY_TOO_SMALL},
    };
    for (const Server& server : servers) {
        // Built from empty options and not from serverOptions(), since these servers have
        // certificates from another CA and ask for no client certificate.
        TlsPeer::Options o;
        o.certFile = server.cert;
        o.keyFile = server.key;
        o.minVersion = TLS1_VERSION;
        // The server itself accepts old versions and weak keys, so the refusal can only come from
        // the client.
        o.securityLevel0 = true;
        auto peer = startPeer(o);
        // In order TLS 1.0 twice, TLS 1.1, TLS 1.2 and the highest common version. The first three
        // run their handshake at security level 0, where a weak certificate would pass without a
        // separate check.
        for (const int32_t ver : {9, 10, 12, 13, 6}) {
            SCOPED_TRACE(std::string(server.name) + ", protocol " + std::to_string(ver));
            log->clear();
            GRefPtr<AddrTcpipSSL> a = address("127.0.0.1", peer->port(), ver);
            // The client trusts the CA that issued these certificates, so the chain is complete
            // and weakness is the one reason left to refuse it.
            a->setSslCertFile(pki.weakCaCert().c_str());
            GRefPtr<SSLSocketOverAL> sock(new SSLSocketOverAL(log));
            EXPECT_EQ(-1, sock->conn(GRefPtr<AddrTcpip>(a.get()), kConnectMs));
            // The text is taken from OpenSSL at run time, so the check does not depend on its
            // wording.
            EXPECT_TRUE(log->contains(std::string("Openssl_ISSLAL_Impl::connSSL: peer verification failed: ") +
                                      X509_verify_cert_error_string(server.error)))
                << log->joined();
            sock->close();
        }
    }
}

TEST_F(TlsConnTest, SilentPeerFailsWithinTheConnectTimeOut)
{
    auto peer = startPeer(serverOptions(TlsPeer::Mode::Silent));
    GRefPtr<DevTcpipCliImplNew> dev = device();
    const int64_t t0 = pv::monotonicMillis();
    // The TCP connect succeeds at once, so the 400 ms must also cover the handshake, which the
    // silent peer never answers.
    EXPECT_FALSE(dev->Connect(address("127.0.0.1", peer->port()), 400));
    const int64_t spent = pv::monotonicMillis() - t0;
    EXPECT_GE(spent, 350);
    // The silent peer never answers: an upper bound for a loaded machine.
    EXPECT_LT(spent, 10000);
    EXPECT_TRUE(log->contains("Openssl_ISSLAL_Impl::connSSL: handshake not completed within 400 ms"));
    EXPECT_FALSE(dev->isConnected());
}

// A quiet peer is not a lost one: a receive that times out must leave the TLS connection usable
// for further reads and writes.
TEST_F(TlsConnTest, ReceiveTimeOutAfterOneMessage)
{
    TlsPeer::Options o = serverOptions(TlsPeer::Mode::GreetAndPause);
    o.greeting = "hello";
    auto peer = startPeer(o);
    GRefPtr<DevTcpipCliImplNew> dev = device();
    ASSERT_TRUE(dev->Connect(address("127.0.0.1", peer->port()), kConnectMs)) << log->joined();
    EXPECT_EQ("hello", recvAll(dev.get(), 5));
    // Done twice, because the first time-out could leave the TLS state such that the next receive
    // returns early or fails.
    for (int i = 0; i < 2; ++i) {
        unsigned char buf[64];
        const int64_t t0 = pv::monotonicMillis();
        EXPECT_EQ(-1, dev->Recv(buf, sizeof(buf), 300));
        const int64_t spent = pv::monotonicMillis() - t0;
        EXPECT_GE(spent, 250);
        EXPECT_LT(spent, 1500);
        EXPECT_EQ(basalt::io::enDevErrTmOut, dev->getError());
        // A peer close gives the same -1 and the same time-out code at the device, so
        // isConnected() is what tells the two apart.
        EXPECT_TRUE(dev->isConnected());
    }
    // The connection still carries data afterwards.
    EXPECT_EQ(3, dev->Send(reinterpret_cast<const unsigned char*>("abc"), 3, 1000));
}

// With or without close_notify, a peer close reads as it does over plain
// TCP: the data first, then 0 from the layer and the time-out code at the device.
TEST_F(TlsConnTest, PeerCloseWithAndWithoutCloseNotifyIsOnePeerClose)
{
    // The first mode closes with the TLS close message, the second just drops the TCP connection.
    // The checks are the same for both.
    for (TlsPeer::Mode mode : {TlsPeer::Mode::GreetAndClose, TlsPeer::Mode::GreetAndDrop}) {
        SCOPED_TRACE(mode == TlsPeer::Mode::GreetAndClose ? "close_notify" : "no close_notify");
        log->clear();
        TlsPeer::Options o = serverOptions(mode);
        o.greeting = "hi";
        auto peer = startPeer(o);
        GRefPtr<DevTcpipCliImplNew> dev = device();
        ASSERT_TRUE(dev->Connect(address("127.0.0.1", peer->port()), kConnectMs)) << log->joined();
        unsigned char buf[64];
        EXPECT_EQ(2, dev->Recv(buf, sizeof(buf), 2000));
        EXPECT_EQ(0, std::memcmp(buf, "hi", 2));
        // The layer's 0 turns into -1 with the time-out code at the device, and the connection is
        // marked as gone.
        EXPECT_EQ(-1, dev->Recv(buf, sizeof(buf), 2000));
        EXPECT_EQ(basalt::io::enDevErrTmOut, dev->getError());
        EXPECT_FALSE(dev->isConnected());
        EXPECT_TRUE(log->contains("Openssl_ISSLAL_Impl::doSSLread:server gracefully closed the connection"));
        // A TCP close without close_notify counts as an error for OpenSSL, but it must not be
        // logged as one here.
        EXPECT_FALSE(log->contains("SSL_read failed")) << log->joined();
        dev->Close();

        // The socket layer itself answers 0.
        GRefPtr<SSLSocketOverAL> sock(new SSLSocketOverAL(log));
        ASSERT_EQ(0, sock->conn(GRefPtr<AddrTcpip>(address("127.0.0.1", peer->port()).get()), kConnectMs));
        int32_t n = 0;
        // A receive may end without application data, so up to five tries of one second are
        // allowed for the greeting.
        for (int i = 0; i < 5 && n <= 0; ++i)
            n = sock->rcv(buf, sizeof(buf), 1000);
        EXPECT_EQ(2, n);
        EXPECT_EQ(0, sock->rcv(buf, sizeof(buf), 1000));
        EXPECT_FALSE(sock->isConnected());
        sock->close();
    }
}

TEST_F(TlsConnTest, PeerCloseEndsTheConnection)
{
    TlsPeer::Options o = serverOptions(TlsPeer::Mode::GreetAndClose);
    o.greeting = "bye";
    auto peer = startPeer(o);
    GRefPtr<SSLSocketOverAL> sock(new SSLSocketOverAL(log));
    ASSERT_EQ(0, sock->conn(GRefPtr<AddrTcpip>(address("127.0.0.1", peer->port()).get()), kConnectMs));
    unsigned char buf[64];
    int32_t n = 0;
    for (int i = 0; i < 5 && n <= 0; ++i)
        n = sock->rcv(buf, sizeof(buf), 1000);
    ASSERT_EQ(3, n);
    EXPECT_EQ(0, std::memcmp(buf, "bye", 3));
    // Starts at 1, so the check for 0 fails if the loop never runs because the connection was lost
    // too early.
    int32_t r = 1;
    for (int i = 0; i < 5 && sock->isConnected(); ++i)
        r = sock->rcv(buf, sizeof(buf), 1000);
    EXPECT_EQ(0, r);
    EXPECT_FALSE(sock->isConnected());
    EXPECT_TRUE(log->contains("Openssl_ISSLAL_Impl::doSSLread:server gracefully closed the connection"));
    // Without a connection the layer answers at once.
    EXPECT_EQ(0, sock->rcv(buf, sizeof(buf), 1000));
    // Sending without a connection gives 0 as well, so for snd() a result of 0 does not mean
    // success.
    EXPECT_EQ(0, sock->snd(buf, 1, 1000));

    // Writing to a peer that has gone fails without a signal ending the process.
    ASSERT_EQ(0, sock->conn(GRefPtr<AddrTcpip>(address("127.0.0.1", peer->port()).get()), kConnectMs));
    // The second handshake belongs to the new connection; the first was the one at the top of the
    // test.
    ASSERT_TRUE(eventually([&] { return peer->handshakesOk() == 2; }));
    // Time for the peer to send its greeting and close, so that the writes below meet a closed
    // end.
    pv::sleepMs(200);
    const std::string chunk(8000, 'w');
    int32_t w = 1;
    // The first writes may still be taken by the kernel before the peer's reset arrives, so the
    // test writes until one fails, at most 20 times.
    for (int i = 0; i < 20 && w > 0; ++i) {
        w = sock->snd(reinterpret_cast<const unsigned char*>(chunk.data()), static_cast<int32_t>(chunk.size()), 500);
        pv::sleepMs(20);
    }
    EXPECT_LE(w, 0);
    EXPECT_FALSE(sock->isConnected());
}

TEST_F(TlsConnTest, RetriesToAClosedPort)
{
    // Nothing listens here, so each attempt is refused at once and the time measured below is made
    // up of the pauses.
    const uint16_t port = closedPort();
    GRefPtr<SSLSocketOverAL> sock(new SSLSocketOverAL(log));
    GRefPtr<AddrTcpipSSL> a = address("127.0.0.1", port);
    a->setConnAttempts(3);
    a->setRetryPause(300);
    const int64_t t0 = pv::monotonicMillis();
    EXPECT_EQ(-1, sock->conn(GRefPtr<AddrTcpip>(a.get()), 1000));
    // Three attempts have two pauses between them, 2 times 300 ms. There is no pause after the
    // last one.
    EXPECT_GE(pv::monotonicMillis() - t0, 600);
    const std::string all = log->joined();
    EXPECT_EQ(1, countOf(all, "Openssl_ISSLAL_Impl::connSSL: retry # 1"));
    EXPECT_EQ(1, countOf(all, "Openssl_ISSLAL_Impl::connSSL: retry # 2"));
    EXPECT_EQ(0, countOf(all, "retry # 3"));
    // One line for each attempt. The retry lines count only repeats, which is why they stop at
    // number 2.
    EXPECT_EQ(3, countOf(all, "Openssl_ISSLAL_Impl::connSSL: connect failed with -1"));

    // No attempts configured: one attempt, no retry.
    log->clear();
    a->setConnAttempts(0);
    // A count of 0 does not mean no attempt at all: one is still made.
    EXPECT_EQ(-1, sock->conn(GRefPtr<AddrTcpip>(a.get()), 1000));
    EXPECT_EQ(0, countOf(log->joined(), "retry #"));
    EXPECT_EQ(1, countOf(log->joined(), "connect failed with"));
}

// Building a context reads and checks files, so it is kept while the settings stay equal and
// replaced when they change. The test tells contexts apart by pointer and by name, and counts the
// log lines written when one is built.
TEST_F(TlsConnTest, TheSameSettingsKeepTheContext)
{
    auto peer = startPeer(serverOptions());
    GRefPtr<SSLSocketOverAL> sock(new SSLSocketOverAL(log));
    // A plain address before any TLS address finds no context.
    GRefPtr<AddrTcpip> plain(new AddrTcpip("127.0.0.1", peer->port()));
    // A plain address has no TLS settings of its own, so the layer cannot connect before it has
    // been given some.
    EXPECT_EQ(-1, sock->conn(plain, kConnectMs));

    ASSERT_EQ(0, sock->conn(GRefPtr<AddrTcpip>(address("127.0.0.1", peer->port()).get()), kConnectMs));
    // A bare pointer for comparing only; it does not keep the context alive.
    auto* first = sock->getContext().get();
    const std::string name1 =
        static_cast<basalt::impl::simple::io::tcpip::Openssl_SSLCTXAL_Impl*>(first)->getName();
    EXPECT_EQ(0u, name1.find("SSLSocketOverAL_"));
    EXPECT_TRUE(log->contains("::initCTX(\"" + name1 + "\")"));

    // The same settings in a new address: the same context, built once.
    ASSERT_EQ(0, sock->conn(GRefPtr<AddrTcpip>(address("127.0.0.1", peer->port()).get()), kConnectMs));
    EXPECT_EQ(first, sock->getContext().get());
    // Still one after two connections: the settings are compared by value, although each connect
    // was given a new address object.
    EXPECT_EQ(1, countOf(log->joined(), "::initCTX(\""));
    EXPECT_EQ(1, countOf(log->joined(), "SSL_CTX_new OK"));

    // Another key file (or protocol, password or CA file): a new context.
    GRefPtr<AddrTcpipSSL> other = address("127.0.0.1", peer->port());
    // One changed setting is enough, here the key file; the password and the CA file stay as they
    // were.
    other->setSslKeyFile(pki.clientPlainPem().c_str());
    EXPECT_EQ(0, sock->conn(GRefPtr<AddrTcpip>(other.get()), kConnectMs));
    auto* second = sock->getContext().get();
    EXPECT_NE(first, second);
    const std::string name2 =
        static_cast<basalt::impl::simple::io::tcpip::Openssl_SSLCTXAL_Impl*>(second)->getName();
    EXPECT_NE(name1, name2);
    EXPECT_TRUE(log->contains("::initCTX(\"" + name2 + "\")"));

    // A plain address keeps the last context; after close the context is built again.
    ASSERT_EQ(0, sock->conn(GRefPtr<AddrTcpip>(address("127.0.0.1", peer->port()).get()), kConnectMs));
    auto* third = sock->getContext().get();
    // Still a TLS connection: the plain address supplies host and port, and the context set up
    // before supplies the rest.
    ASSERT_EQ(0, sock->conn(plain, kConnectMs)) << log->joined();
    EXPECT_EQ(third, sock->getContext().get());
    sock->close();
    EXPECT_FALSE(sock->isConnected());
    // Only the read bit is looked at: a closed layer must not claim that data are ready.
    EXPECT_EQ(0, sock->sockSelect(ISocketAL::kSelRead, 0) & ISocketAL::kSelRead);
    log->clear();
    ASSERT_EQ(0, sock->conn(GRefPtr<AddrTcpip>(address("127.0.0.1", peer->port()).get()), kConnectMs));
    // The context object survives the close, but its OpenSSL part is made anew, as the single
    // "SSL_CTX_new OK" line in the emptied log shows.
    EXPECT_EQ(third, sock->getContext().get());
    EXPECT_EQ(1, countOf(log->joined(), "SSL_CTX_new OK"));
    // Six connections have succeeded: two with the same settings, one with the other key, one back
    // to the first key, one plain and one after the close. The refused plain connect at the start
    // does not count.
    EXPECT_TRUE(eventually([&] { return peer->handshakesOk() == 6; })) << peer->handshakesOk();
}

// Sessions: a TLS 1.2 peer resumes the session of the connection before; the
// certificate chain and name are checked on every connection that is no
// resumption of a session made with that very name and port.
TEST_F(TlsConnTest, SessionsAreResumedOnlyWithTheirPeer)
{
    TlsPeer::Options wrongOpts = serverOptions();
    wrongOpts.certFile = pki.wrongCert();
    wrongOpts.keyFile = pki.wrongKey();
    // The two servers differ in certificate and port, but both are reached as localhost.
    auto good = startPeer(serverOptions());
    auto wrong = startPeer(wrongOpts);
    GRefPtr<SSLSocketOverAL> sock(new SSLSocketOverAL(log));
    // OpenSSL passes through this state only in a full handshake, since a resumed TLS 1.2 session
    // sends no certificate. Its presence in the log therefore tells the two kinds apart.
    const char* certRead = "SSL state (connect): SSLv3/TLS read server certificate";

    ASSERT_EQ(0, sock->conn(GRefPtr<AddrTcpip>(address("localhost", good->port()).get()), kConnectMs))
        << log->joined();
    EXPECT_TRUE(log->contains(certRead));
    // disc() ends the connection but leaves the context and its stored session in place; close()
    // would make the context be built again, and there would be nothing to resume.
    sock->disc();
    log->clear();
    ASSERT_EQ(0, sock->conn(GRefPtr<AddrTcpip>(address("localhost", good->port()).get()), kConnectMs))
        << log->joined();
    EXPECT_FALSE(log->contains(certRead)) << "the second connection resumes";
    sock->disc();

    // The context made by the good connection refuses the wrong name.
    log->clear();
    // Same name but another port: the stored session must not be offered here, so the full
    // handshake brings the wrong certificate to light.
    EXPECT_EQ(-1, sock->conn(GRefPtr<AddrTcpip>(address("localhost", wrong->port()).get()), kConnectMs));
    EXPECT_TRUE(log->contains("Openssl_ISSLAL_Impl::connSSL: peer verification failed: ")) << log->joined();
    EXPECT_FALSE(sock->isConnected());

    // Another host text for the good peer: a full handshake and its checks.
    log->clear();
    ASSERT_EQ(0, sock->conn(GRefPtr<AddrTcpip>(address("127.0.0.1", good->port()).get()), kConnectMs));
    EXPECT_TRUE(log->contains(certRead));
    sock->disc();
    // The refusals came from the client alone: the good server saw no failed handshake and the
    // wrong one never completed any.
    EXPECT_EQ(0, good->handshakesFailed());
    EXPECT_EQ(0, wrong->handshakesOk());
}

// A server that hands out sessions and refuses them (an OpenSSL server that
// checks clients and sets no session id context) still gets its connections.
TEST_F(TlsConnTest, APeerRefusingToResumeGetsFullHandshakes)
{
    TlsPeer::Options o = serverOptions();
    // With an empty session id context the server still issues sessions, but it rejects them when
    // they come back.
    o.sessionIdContext.clear();
    auto peer = startPeer(o);
    GRefPtr<SSLSocketOverAL> sock(new SSLSocketOverAL(log));
    // The first round connects in full and stores a session. The second offers it, is refused and
    // connects again in full within the same conn() call. The third offers none. That gives three
    // successes and one failure.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0, sock->conn(GRefPtr<AddrTcpip>(address("127.0.0.1", peer->port()).get()), kConnectMs))
            << log->joined();
        EXPECT_TRUE(sock->isConnected());
        sock->disc();
    }
    EXPECT_TRUE(eventually([&] { return peer->handshakesOk() == 3; })) << peer->handshakesOk();
    EXPECT_EQ(1, peer->handshakesFailed()) << "one refused resumption, then no session is offered";
}

TEST_F(TlsConnTest, DeviceParametersOpenTheContext)
{
    auto peer = startPeer(serverOptions());
    GRefPtr<SSLSocketOverAL> sock(new SSLSocketOverAL(log));
    // Only the CA file is set; the version stays at its default of 13 and there is no client key,
    // which the optional client authentication of this server allows.
    GRefPtr<DevParTcpipSSL> par(new DevParTcpipSSL());
    par->setSslCertFile(pki.caCert().c_str());
    // Makes the context from the device parameters without contacting a host, so the peer sees
    // nothing until conn() is called.
    EXPECT_EQ(0, sock->init(GRefPtr<basalt::io::ADevPar>(par.get())));
    EXPECT_FALSE(sock->getContext().isNull());
    EXPECT_FALSE(log->contains("SSL:Connection established"));
    // A plain address then connects with the parameters' settings.
    EXPECT_EQ(0, sock->conn(GRefPtr<AddrTcpip>(new AddrTcpip("127.0.0.1", peer->port())), kConnectMs))
        << log->joined();
}
