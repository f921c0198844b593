// The STX frame reader's overall time-out (at least 10 s) ends a read on a
// silent line too.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "framework/io/DevFactory.h"
#include "framework/io/tcpip/DevParTcpip.h"
#include "prot/impl/host/sv8583/Sv8583MsgLen.h"
#include "testing/support/TcpPeer.h"
#include "Sv8583Fixture.h"

namespace sv8583test {
namespace {

using basalt::base::GCharBuffer;
using namespace prot::impl::host::sv8583;
using pvtest::TcpPeer;

TEST_F(Sv8583Test, SilentLineEndsAtTheOverallTimeOut) {
    // Half a frame, then silence: every read after it is empty.
    TcpPeer peer([](TcpPeer::Conn& c) {
        c.write(std::string("\x02\x00\x03\x41", 4));
        while (!c.stopping() && !c.clientClosed())
            c.readSome(64, 50);
    });
    GRefPtr<basalt::io::IDevice> dev = basalt::io::createDevice(prot->getLogger(), basalt::io::enDevTypeTcpCli);
    ASSERT_FALSE(dev.isNull());
    ASSERT_TRUE(dev->Open(GRefPtr<basalt::io::ADevPar>(new basalt::io::tcpip::DevParTcpip())));
    ASSERT_TRUE(dev->ConnectN(peer.hostPort().c_str(), 2000));
    prot->setDevice(dev);

    GRefPtr<Sv8583MsgLen> msg(new Sv8583MsgLen(new Sv8583Msg(0)));
    GRefPtr<GCharBuffer> out;
    const auto t0 = std::chrono::steady_clock::now();
    // 500 ms is raised to the 10000 ms minimum.
    EXPECT_FALSE(msg->recMsgBlock(out, prot.get(), 500));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(out.isNull());
    EXPECT_GE(ms, 10000);
    EXPECT_LT(ms, 13000);
    EXPECT_EQ(countLines("Sv8583MsgLen::recMsgBlock(),exit,false,TIMEOUT"), 1);
    peer.stop();
}

} // namespace
} // namespace sv8583test
