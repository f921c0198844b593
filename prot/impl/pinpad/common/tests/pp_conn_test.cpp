// Connection helper against real peers: TCP, TLS, a serial line over a
// pseudo-terminal, USB, and bad input.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework/io/rs232/AddrRs232.h"
#include "framework/io/rs232/DevRs232Simple.h"
#include "framework/io/usb/AdrUsb.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/common/CmdDevUsbOpen.h"
#include "prot/impl/pinpad/common/ProtPpConnHelper.h"
#include "prot/io/rs232/PrAddrRs232.h"
#include "prot/io/tcpip/ProtAddrTcpip.h"
#include "testing/support/PtyPeer.h"
#include "testing/support/TcpPeer.h"
#include "testing/support/TestPki.h"
#include "testing/support/TlsPeer.h"
#include "pp_fixture.h"
#include "testing/support/Elapsed.h"

using basalt::base::GRefPtr;
using prot::impl::pinpad::ProtPpConnHelper;
using pptest::PpEnv;

namespace {

TEST(PpConn, TcpPeerConnectsAndInstallsTheDevice) {
    pvtest::TcpPeer peer(pvtest::TcpPeer::Mode::Echo);
    PpEnv env;
    // The limit keeps a failed connect from holding up the run; start() hands the settings to the
    // protocol options.
    env.setOpt("host.connect.timeout", "3000");
    env.start();
    ProtPpConnHelper conn(env.prot.get(), nullptr);
    prot::io::tcpip::ProtAddrTcpip addr("127.0.0.1", peer.port());
    ASSERT_TRUE(conn.connToEcr(&addr));
    ASSERT_FALSE(env.prot->getDevice().isNull());
    EXPECT_TRUE(env.prot->getDevice()->isConnected());
    // A TCP connect can complete on the client's side before the peer has accepted and counted it,
    // so the count is waited for instead of read at once.
    EXPECT_TRUE(peer.waitConnections(1, 30000));
    // The first call has a link to close and answers true. The second finds none, which makes
    // false the answer for "nothing to do" as well as for a failure.
    EXPECT_TRUE(conn.discFromEcr());
    EXPECT_FALSE(conn.discFromEcr());  // nothing connected any more
}

TEST(PpConn, TcpRefusedGivesFalseWithoutDevice) {
    uint16_t port;
    {
        // The peer lives only inside this block. It supplies a port number that could be bound a
        // moment ago, and once it is gone a connect to that port should meet no listener.
        pvtest::TcpPeer gone(pvtest::TcpPeer::Mode::Echo);
        port = gone.port();
    }
    PpEnv env;
    env.setOpt("host.connect.timeout", "1000");
    env.start();
    ProtPpConnHelper conn(env.prot.get(), nullptr);
    prot::io::tcpip::ProtAddrTcpip addr("127.0.0.1", port);
    EXPECT_FALSE(conn.connToEcr(&addr));
    // A failed attempt must leave no half-made device in the protocol object; the disconnect that
    // follows therefore has nothing to work on.
    EXPECT_TRUE(env.prot->getDevice().isNull());
    EXPECT_FALSE(conn.discFromEcr());
}

TEST(PpConn, TlsServerWithCaKeyAndPassword) {
    pvtest::TestPki pki;
    ASSERT_TRUE(pki.ok()) << pki.error();
    pvtest::TlsPeer::Options o;
    o.certFile = pki.serverCert();
    o.keyFile = pki.serverKey();
    o.caFile = pki.caCert();
    // With the client certificate required, a successful connect also proves that the client's own
    // certificate and key were presented, not just that the server was accepted.
    o.requireClientCert = true;
    pvtest::TlsPeer peer(o);
    ASSERT_TRUE(peer.start()) << peer.error();

    PpEnv env;
    env.setOpt("host.connect.timeout", "3000");
    env.start();
    prot::impl::host::svhyper::ProtHyperHostParams host;
    // The TLS material travels inside the address: client PEM, its password and the CA file. The
    // helper gets nothing but that address, so it must pick the TLS link from it.
    host.setAddressSsl("localhost", peer.port(), pki.clientPem().c_str(), pvtest::TestPki::clientPassword(),
                       pki.caCert().c_str());
    ProtPpConnHelper conn(env.prot.get(), nullptr);
    ASSERT_TRUE(conn.connToEcr(host.getAddress()));
    ASSERT_FALSE(env.prot->getDevice().isNull());
    EXPECT_FALSE(env.prot->getDevice()->isOpened());  // no open step for TLS
    EXPECT_TRUE(env.prot->getDevice()->isConnected());
    // The server counts its side of the handshake on its own thread.
    pvtest::waitUntil([&] { return peer.handshakesOk() != 0; }, 30000);
    // The wait above stops at the first handshake; exactly 1 here means that the connect did not
    // take a second attempt.
    EXPECT_EQ(peer.handshakesOk(), 1);
    EXPECT_TRUE(peer.lastClientCertSeen());
    // The client password passes through the connect code, and no log line may carry it.
    EXPECT_FALSE(env.log->contains(pvtest::TestPki::clientPassword()));
    EXPECT_TRUE(conn.discFromEcr());
}

TEST(PpConn, SerialDeviceTypeFollowsTheNonBlockingSetting) {
    pvtest::PtyPeer pty;
    ASSERT_TRUE(pty.ok());
    // Each round builds a new environment, because the options are read in start(), but both
    // rounds share one pseudo-terminal. The disconnect at the end of a round frees the line for
    // the next.
    for (const char* noBlock : {"0", "1"}) {
        PpEnv env;
        env.setOpt("prot.serdev.isnoblk", noBlock);
        env.start();
        ProtPpConnHelper conn(env.prot.get(), nullptr);
        prot::io::rs232::PrAddrRs232 addr;
        // parse() answers 1 for an address it could read; without that the connect below would
        // test nothing.
        ASSERT_EQ(addr.parse(pty.linkPath().c_str()), 1);
        ASSERT_TRUE(conn.connToEcr(&addr)) << noBlock;
        // getDevice() gives the general device type, so the cast both checks which class was
        // installed and gives access to its implementation flag: false for "0", true for "1".
        auto* dev = dynamic_cast<basalt::impl::simple::io::rs232::DevRs232Simple*>(env.prot->getDevice().get());
        ASSERT_NE(dev, nullptr);
        // Device type 2 is the blocking implementation, type 3 the other one.
        EXPECT_EQ(dev->getImplFlag(), std::string(noBlock) == "1") << noBlock;
        EXPECT_TRUE(conn.discFromEcr());
    }
}

TEST(PpConn, UsbAlwaysFails) {
    PpEnv env;
    env.start();
    // The USB address is wrapped in a plain PrAddrBase, so the helper has to recognise the kind of
    // link from the wrapped object.
    GRefPtr<basalt::io::usb::AdrUsb> usb(new basalt::io::usb::AdrUsb("0B00", "0080", "1", 100));
    prot::base::PrAddrBase addr(usb.get());
    ProtPpConnHelper conn(env.prot.get(), nullptr);
    EXPECT_FALSE(conn.connToEcr(&addr));
    EXPECT_TRUE(env.prot->getDevice().isNull());

    // Without a session the USB link is refused before any device is made.
    GRefPtr<pptest::TestProt> lone(new pptest::TestProt());
    // This protocol object never went through initInstance(), which is what binds a session in
    // PpEnv::start().
    ProtPpConnHelper loneConn(lone.get(), nullptr);
    EXPECT_FALSE(loneConn.conUsb(&addr, 100));

    prot::base::CmdDevUsbOpen cmd;
    EXPECT_STREQ(cmd.getClassName(), "CmdDevUsbOpen");
}

TEST(PpConn, BadInput) {
    PpEnv env;
    env.start();
    ProtPpConnHelper conn(env.prot.get(), nullptr);
    EXPECT_FALSE(conn.connToEcr(nullptr));
    // Both null-address calls return a plain false, so the log text is what tells them apart: -2
    // comes from connToEcr and -6 from conIp.
    EXPECT_TRUE(env.log->contains("[PPCH::connToEcr:]:LHp,Exit,Error=-2,!"));
    EXPECT_FALSE(conn.conIp(nullptr, 100));
    EXPECT_TRUE(env.log->contains("[PPCH::conIp]:LHp,Exit,Error=-6,!"));
    EXPECT_FALSE(conn.discFromEcr());

    // A serial address handed to the IP link is no IP address.
    prot::io::rs232::PrAddrRs232 serial;
    EXPECT_FALSE(conn.conIp(&serial, 100));

    // No protocol object at all.
    ProtPpConnHelper none(nullptr, nullptr);
    // The address itself is well formed, which leaves the null protocol object as the cause of the
    // failure.
    prot::io::tcpip::ProtAddrTcpip addr("127.0.0.1", 1);
    EXPECT_FALSE(none.connToEcr(&addr));
    EXPECT_FALSE(none.discFromEcr());
}

} // namespace
