// Deadlines of the nlk link: a silent pin pad, and the device restart with
// its operator warning and pause.
#include <gtest/gtest.h>

#include <string>

#include "nlk_fixture.h"
#include "prot/base/ReceiptFields.h"

namespace nlktest {
namespace {

using prot::base::F_RESCOD;
using prot::base::F_VRESCODTBX;

class NlkLinkSlow : public NlkFixture {};

TEST_F(NlkLinkSlow, SilentPinPadOnTestConnectionGivesUpAfterThreeSeconds) {
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::awaitFrame()});
    request->setReqType(24);
    linkTcp(sim.port());
    LinkDriver* d = connected();
    ASSERT_TRUE(d->getMsgOut()->createEcrRequest(request.get(), opts.get()));
    ASSERT_EQ(40, d->sendNlkMsgToPp(0, d->getMsgOut(), 0));
    const auto t0 = Clock::now();
    EXPECT_TRUE(d->recvNlkMsgFromPp(0, 500).isNull());
    const long ms = msSince(t0);
    // The first byte time-out (500 ms) starts the 3000 ms deadline.
    EXPECT_GE(ms, 3400);
    EXPECT_LT(ms, 4800);
    EXPECT_EQ("912", receipt->getParam(F_RESCOD));
    EXPECT_EQ("Error1,recvMsgFromPpNlk, THE RESPONSE TIME HAS EXPIRED!", receipt->getParam(F_VRESCODTBX));
    EXPECT_EQ(1u, sim.frames().size());
}

TEST_F(NlkLinkSlow, DeadlineCountsFromTheFirstByteTimeOut) {
    // A status after a silent second does not restart the 3000 ms deadline.
    NlkSim sim(NlkSim::Link::Tcp,
               {NlkSim::pause(1200), NlkSim::sendFrame("{\"status\":\"wait\"}"), NlkSim::pause(10000)});
    request->setReqType(24);
    linkTcp(sim.port());
    LinkDriver* d = connected();
    const auto t0 = Clock::now();
    EXPECT_TRUE(d->recvNlkMsgFromPp(0, 1000).isNull());
    const long ms = msSince(t0);
    EXPECT_GE(ms, 3900);
    EXPECT_LT(ms, 5500);
    EXPECT_EQ("912", receipt->getParam(F_RESCOD));
}

TEST_F(NlkLinkSlow, RestartWarnsWaitsAndAnswersFalse) {
    rt.setProperty("ui.dlg.pinpad", "1");
    makeOptions();
    LinkDriver* d = makeDriver();
    const auto t0 = Clock::now();
    EXPECT_FALSE(d->devRestart());
    EXPECT_GE(msSince(t0), 5000);
    ASSERT_EQ(1u, sess->states.size());
    EXPECT_EQ("ВНИМАНИЕ!\r\nПинпад не отвечает!\r\nПерегрузите пинпад!\r\nПовторите операцию!\r\n",
              sess->states[0].first);
    EXPECT_EQ("\xC2\xCD\xC8\xCC\xC0\xCD\xC8\xC5!\r\n", sess->states[0].first.substr(0, 11));  // cp1251
    EXPECT_EQ(1000, sess->states[0].second);
    ASSERT_EQ(1u, sess->shows.size());
    EXPECT_TRUE(sess->shows[0]);
}

// The pause after the warning ends at the session's total (the nlk session
// bounds every operation by it); the warning is shown all the same.
TEST_F(NlkLinkSlow, RestartPauseEndsAtTheSessionsTotal) {
    rt.setProperty("ui.dlg.pinpad", "1");
    makeOptions();
    LinkDriver* d = makeDriver();
    sess->startSessTimer(1500);
    auto t0 = Clock::now();
    EXPECT_FALSE(d->devRestart());
    long ms = msSince(t0);
    EXPECT_GE(ms, 1400);
    EXPECT_LT(ms, 3000);
    // The total has run out: no pause.
    t0 = Clock::now();
    EXPECT_FALSE(d->devRestart());
    EXPECT_LT(msSince(t0), 1000);
    EXPECT_EQ(2u, sess->states.size());
}

TEST_F(NlkLinkSlow, FailedSerialConnectOfAPurchaseRestartsTheDevice) {
    rt.setProperty("prot.sess.tmout.echotest", "5000");
    makeOptions();
    linkSerial("/tmp/nlk_no_such_tty_device");
    LinkDriver* d = makeDriver();
    GRefPtr<prot::base::APrAddr> addr = d->getPpNlkAddress();
    ASSERT_FALSE(addr.isNull());
    const auto t0 = Clock::now();
    EXPECT_FALSE(d->doProtNlkBaseConnect(addr.get()));
    EXPECT_GE(msSince(t0), 5000);
    EXPECT_EQ(1u, sess->states.size());
}

} // namespace
} // namespace nlktest
