// The Unipos receiver's long cases: the receive limit of the connection
// test and a flood larger than the receive buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "unipos_drv_fixture.h"

namespace unidrv {
namespace {

using pvtest::UniposSim;

struct LinkEnv : DrvEnv {
    explicit LinkEnv(UniScript script, int32_t oper = 1, Line line = Line::Pty) : DrvEnv(line) {
        prepare(std::move(script), oper);
        opened = open();
    }
    bool opened = false;
};

// The connection test gives a stalled receive 3000 ms in all.
TEST(UniposLinkSlow, ConnectionTestStallEndsAfterThreeSeconds) {
    LinkEnv env(UniScript().silent(8000), 24);
    ASSERT_TRUE(env.opened);
    const auto t0 = std::chrono::steady_clock::now();
    auto item = env.drv->recvMPack(0, 200);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(item.isNull());
    EXPECT_EQ(env.drv->getMpStep(), prot::impl::pinpad::unipos::enMpStepErrTmOut);
    EXPECT_TRUE(env.logHas("Error,The timeout is over!"));
    EXPECT_GE(ms, 2900);
    EXPECT_LT(ms, 5000);
}

// Blocks that keep announcing more and together pass the receive buffer end
// the receive as silent without storing past it.
TEST(UniposLinkSlow, MessageLargerThanTheBufferEndsAsSilent) {
    std::string flood;
    for (int i = 1; i <= 4; ++i)
        flood += UniposSim::block(std::string(60000, 'F'), i, 1);
    ASSERT_GE(flood.size(), 0x30000u);
    LinkEnv env(UniScript().raw(flood), 1, Line::Tcp);
    ASSERT_TRUE(env.opened);
    // Errors only: the per-byte lines of the device would swamp the capture.
    env.log->impl()->setLevel(6);
    auto item = env.drv->recvMPack(0, 1500);
    ASSERT_FALSE(item.isNull());
    EXPECT_EQ(env.drv->getMpStep(), prot::impl::pinpad::unipos::enMpStepErrDevice);
    EXPECT_EQ(item->getFields().getCount(), 0);
    EXPECT_TRUE(env.logHas("does not fit the receive buffer"));
}

} // namespace
} // namespace unidrv
