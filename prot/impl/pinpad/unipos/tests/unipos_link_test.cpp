// The Unipos receiver and its handshake over the serial line (and TCP where
// the amount of data asks for it): hunting, lengths, the CRC and its NAK,
// the silent device, multi-block messages, control bytes, stalls and the
// receive limits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "unipos_drv_fixture.h"

namespace unidrv {
namespace {

using prot::impl::pinpad::unipos::enMsgIdACK;
using prot::impl::pinpad::unipos::enMsgIdEOT;
using prot::impl::pinpad::unipos::enMsgIdFData;
using prot::impl::pinpad::unipos::enMsgIdNAK;
using prot::impl::pinpad::unipos::enMsgIdVData;
using Kind = pvtest::UniItem::Kind;
using pvtest::UniposSim;

// The receiver bound to the simulator and the link open.
struct LinkEnv : DrvEnv {
    explicit LinkEnv(UniScript script, int32_t oper = 1, Line line = Line::Pty) : DrvEnv(line) {
        prepare(std::move(script), oper);
        opened = open();
    }
    bool opened = false;
};

bool hasControlByte(const std::string& bytes) {
    for (unsigned char c : bytes)
        if (c == 0x01 || c == 0x02 || c == 0x04 || c == 0x06 || c == 0x15)
            return true;
    return false;
}

TEST(UniposLink, JunkBeforeTheFrameIsSkipped) {
    LinkEnv env(UniScript().raw("zz\x7f junk").frame({{25, "1"}, {39, "1"}}));
    ASSERT_TRUE(env.opened);
    auto item = env.drv->recvMPack(0, 1500);
    ASSERT_FALSE(item.isNull());
    EXPECT_EQ(item->getKind(), enMsgIdFData);
    EXPECT_EQ(item->getFldStr(25), "1");
    EXPECT_EQ(item->getFldStr(39), "1");
    EXPECT_TRUE(env.logHas("Found STX,nOffset=0"));
}

TEST(UniposLink, LengthThreeIsRefusedAndLengthFourTaken) {
    const std::string three = UniposSim::frame("xyz");
    ASSERT_FALSE(hasControlByte(three.substr(3))) << "the test frame must not hold control bytes";
    LinkEnv env(UniScript().raw(three).raw(UniposSim::frame(UniposSim::body({{25, "7"}}))));
    ASSERT_TRUE(env.opened);
    auto item = env.drv->recvMPack(0, 1500);
    ASSERT_FALSE(item.isNull());
    EXPECT_TRUE(env.logHas("Error,1,nMsgLength!"));
    EXPECT_EQ(item->getKind(), enMsgIdFData);
    EXPECT_EQ(item->getFldStr(25), "7");
    EXPECT_EQ(item->getRawBuffer().getSize(), 4);
}

TEST(UniposLink, BadCrcGetsOneNakAndTheFrameSentAgainIsTaken) {
    const UniFields f = {{25, "1"}, {15, "00"}};
    LinkEnv env(UniScript().badCrc(f).expectNak().frame(f));
    ASSERT_TRUE(env.opened);
    auto item = env.drv->recvMPack(0, 1500);
    ASSERT_FALSE(item.isNull());
    EXPECT_EQ(item->getKind(), enMsgIdFData);
    EXPECT_EQ(item->getFldStr(15), "00");
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    env.expectNoFailures();
    EXPECT_EQ(env.count(Kind::Nak), 1u);
}

TEST(UniposLink, BadCrcAfterMoreThanThreeAcksEndsAsSilent) {
    LinkEnv env(UniScript().badCrc({{25, "1"}}).expectNak());
    ASSERT_TRUE(env.opened);
    env.drv->setAckCnt(4);
    auto item = env.drv->recvMPack(0, 1500);
    ASSERT_FALSE(item.isNull());
    EXPECT_EQ(item->getFields().getCount(), 0);
    EXPECT_EQ(env.drv->getMpStep(), prot::impl::pinpad::unipos::enMpStepErrDevice);
    EXPECT_TRUE(env.logHas("Error,The device is silent!"));
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    env.expectNoFailures();
}

TEST(UniposLink, ThreeBlocksGetOneAckEachAndGiveOneItem) {
    const UniFields f = {{25, "1"}, {39, "1"}, {90, "0xDF^^" + std::string(200, 'L')}, {13, "123456"}};
    LinkEnv env(UniScript().blocks(f, 3));
    ASSERT_TRUE(env.opened);
    auto item = env.drv->recvMPack(0, 1500);
    ASSERT_FALSE(item.isNull());
    EXPECT_EQ(item->getKind(), enMsgIdVData);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item->getRawBuffer().getData()), item->getRawBuffer().getSize()),
              UniposSim::body(f));
    EXPECT_EQ(item->getFldStr(13), "123456");
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    env.expectNoFailures();
    EXPECT_EQ(env.count(Kind::Ack), 3u);
}

TEST(UniposLink, LoneControlBytesEndTheReceiveWithTheirKind) {
    const struct {
        const char* byte;
        int32_t kind;
    } cases[] = {{"\x06", enMsgIdACK}, {"\x15", enMsgIdNAK}, {"\x04", enMsgIdEOT}};
    for (const auto& c : cases) {
        LinkEnv env(UniScript().raw(c.byte));
        ASSERT_TRUE(env.opened);
        auto item = env.drv->recvMPack(0, 1500);
        ASSERT_FALSE(item.isNull());
        EXPECT_EQ(item->getKind(), c.kind);
    }
}

TEST(UniposLink, SilenceInsideAFrameGetsOneNak) {
    // The pin pad stops halfway and, after the NAK and a long pause, sends
    // the rest: one NAK for the silence, none while nothing new arrives.
    const UniFields f = {{25, "1"}, {90, std::string(40, 'P')}};
    const std::string whole = UniposSim::frame(UniposSim::body(f));
    LinkEnv env(UniScript().half(f).expectNak().silent(700).raw(whole.substr(whole.size() / 2)));
    ASSERT_TRUE(env.opened);
    auto item = env.drv->recvMPack(0, 150);
    ASSERT_FALSE(item.isNull());
    EXPECT_EQ(item->getKind(), enMsgIdFData);
    EXPECT_EQ(item->getFldStr(25), "1");
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    env.expectNoFailures();
    EXPECT_EQ(env.count(Kind::Nak), 1u);
}

// Operation 51 reads each byte with 10000 ms: a pin pad that answers after
// 600 ms causes no stall, while any other operation stalls and starts the
// receive limit.
TEST(UniposLink, TerminalInfoReadsEachByteWithTenSeconds) {
    for (const int32_t oper : {51, 1}) {
        LinkEnv env(UniScript().silent(600).ack(), oper);
        ASSERT_TRUE(env.opened);
        auto item = env.drv->recvMPack(0, 100);
        ASSERT_FALSE(item.isNull());
        EXPECT_EQ(item->getKind(), enMsgIdACK);
        ASSERT_NE(env.drv->getRecvLimitTimer(), nullptr);
        EXPECT_EQ(env.drv->getRecvLimitTimer()->isStarted(), oper != 51) << oper;
    }
}

TEST(UniposLink, BlockHeaderRunningPastItsLengthGetsNak) {
    // H = 10 bytes, L1 = 200: the first entry runs past the header and the block.
    std::string data;
    data += std::string("\x0a\x00", 2);
    data += 'A';
    data += std::string("\xc8\x00", 2);
    data += "1234567";
    data += "zz";
    const std::string bad = UniposSim::frame(data, true);
    ASSERT_FALSE(hasControlByte(bad.substr(3)));
    LinkEnv env(UniScript().raw(bad).expectNak().frame({{25, "3"}}));
    ASSERT_TRUE(env.opened);
    auto item = env.drv->recvMPack(0, 1500);
    ASSERT_FALSE(item.isNull());
    EXPECT_EQ(item->getKind(), enMsgIdFData);
    EXPECT_EQ(item->getFldStr(25), "3");
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    env.expectNoFailures();
    EXPECT_EQ(env.count(Kind::Nak), 1u);
}

TEST(UniposLink, FrameOutSendsTheBuiltFrameAndControlBytesCountAcks) {
    LinkEnv env(UniScript().expect({{25, "1"}}).expectAck().expectAck().expectNak());
    ASSERT_TRUE(env.opened);
    auto& out = env.drv->getOutPair().msg;
    ASSERT_TRUE(out->createEcrRequest(env.request.get(), nullptr));
    out->createMsgBufToSend();
    EXPECT_EQ(env.drv->snd(0, out.get(), 0), out->getRawBuffer().getSize());
    env.drv->sendAckNak(0x06);
    env.drv->sendAckNak(0x06);
    EXPECT_EQ(env.drv->getAckCnt(), 2);
    env.drv->sendAckNak(0x15);
    EXPECT_EQ(env.drv->getAckCnt(), 0);
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    env.expectNoFailures();
}

// A pin pad that keeps talking does not hold the receive: junk while the
// session may not go on.
TEST(UniposLink, ATalkingPinPadDoesNotHoldTheReceive) {
    LinkEnv env(UniScript().raw(std::string(300000, 'z')).frame({{25, "1"}}), 1, Line::Tcp);
    ASSERT_TRUE(env.opened);
    env.sess->setContinue(false);
    const auto t0 = std::chrono::steady_clock::now();
    env.drv->recvMPack(0, 300);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(env.drv->getMpStep(), prot::impl::pinpad::unipos::enMpStepErrTmOut);
}

// A frame whose data drips in over the serial line ends the receive when
// the session ends, not when the read of the data would.
TEST(UniposLink, DrippingFrameEndsWithTheSession) {
    const std::string frame = UniposSim::frame(UniposSim::body({{25, "1"}, {15, "00"}, {13, "123456"}}));
    UniScript s;
    s.raw(frame.substr(0, 4));
    for (size_t i = 4; i < frame.size(); ++i)
        s.silent(200).raw(frame.substr(i, 1));
    LinkEnv env(std::move(s));
    ASSERT_TRUE(env.opened);
    env.sess->boundByTimer(true);
    env.sess->startSessTimer(700);
    const auto t0 = std::chrono::steady_clock::now();
    auto item = env.drv->recvMPack(0, 5000);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(650));
    EXPECT_LT(took, std::chrono::milliseconds(1200));
    EXPECT_EQ(env.drv->getMpStep(), prot::impl::pinpad::unipos::enMpStepErrTmOut);
    EXPECT_TRUE(env.logHas("Error,The session does not go on!"));
    // No silence of the pin pad's: no NAK.
    env.sim->stop();
    EXPECT_EQ(env.count(Kind::Nak), 0u);
}

// The wait for a control byte and the single-frame receiver's wait for a
// byte of a silent pin pad end when the session ends, not a byte time-out
// later.
TEST(UniposLink, ControlByteAndSingleFrameWaitsEndWithTheSession) {
    LinkEnv env(UniScript().silent(4000));
    ASSERT_TRUE(env.opened);
    env.sess->boundByTimer(true);
    env.sess->startSessTimer(500);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_LT(env.drv->recvAckNak(5000), 0);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(450));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    env.sess->startSessTimer(500);
    t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(env.drv->rcv(0, 5000).isNull());
    took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(450));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

// A frame with a wrong CRC resent after every NAK: three NAKs, and the
// fourth such frame ends the receive with an error, unanswered.
TEST(UniposLink, BadCrcFramesGetThreeNaksThenTheReceiveEnds) {
    UniScript s;
    for (int i = 0; i < 6; ++i)
        s.badCrc({{25, "1"}, {15, "00"}}).expectNak(700);
    LinkEnv env(std::move(s));
    ASSERT_TRUE(env.opened);
    const auto t0 = std::chrono::steady_clock::now();
    auto item = env.drv->recvMPack(0, 300);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    EXPECT_EQ(env.drv->getMpStep(), prot::impl::pinpad::unipos::enMpStepErrDevice);
    EXPECT_TRUE(env.logHas("Error,4 frames with a wrong CRC in a row!"));
    ASSERT_FALSE(item.isNull());
    EXPECT_EQ(item->getFields().getCount(), 0);
    // The script ends at the NAK that never comes for the fourth frame.
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    EXPECT_EQ(env.count(Kind::Nak), 3u);
}

} // namespace
} // namespace unidrv
