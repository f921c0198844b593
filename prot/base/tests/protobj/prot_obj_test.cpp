// Protocol object base: binding to the session, status reports, cancel by
// event (on the test thread), test points.
#include <gtest/gtest.h>

#include "ProtObjFixture.h"
#include "prot/base/EvProtCancel.h"
#include "prot/sess/ASessObj.h"

namespace prottest {
namespace {

using prot::base::AProtObj;
using prot::base::EvProtCancel;
using prot::base::EvProtIngStatus;

// Follows a driver from construction through binding, status reports and cancel to the lookup of
// test points. initInstance gives it session, options and timers, which is enough to send status.
// To receive session events it also needs a ProtSessBinding, which lasts for one scope. Cancel can
// come from the driver's own flag or from the session's request flag, and isCancel looks at both.
TEST_F(ProtObjTest, InitInstanceBindsSessionOptionsAndTimers) {
    GRefPtr<FakeProt> p(new FakeProt(300));
    EXPECT_EQ(p->getProtId(), 300);
    EXPECT_EQ(p->getProtLevel(), -1);
    EXPECT_EQ(p->getProtOptions(), nullptr);
    EXPECT_EQ(p->timerPinPad(), nullptr);
    // The result is false although the bindings checked below are in place, so it cannot be read
    // as a sign of success.
    EXPECT_FALSE(p->initInstance(sess.get()));
    EXPECT_EQ(p->getSess(), sess.get());
    EXPECT_EQ(p->getProtOptions(), options.get());
    ASSERT_NE(p->timerPinPad(), nullptr);
    ASSERT_NE(p->timerByte(), nullptr);
    EXPECT_NE(p->timerPinPad(), p->timerByte());
    EXPECT_STREQ(p->getClassName(), "AProtObj");
    EXPECT_FALSE(p->isConnected());
    EXPECT_FALSE(p->connect(nullptr, 1000));
    EXPECT_FALSE(p->disconnect());
}

TEST_F(ProtObjTest, StatusReachesSessionUpperCasedAndObservers) {
    FakeProt* p = makeProt(212);
    StatusCatcher catcher;
    // The catcher lives on the stack while the driver lives until TearDown, so it has to be
    // detached before the test ends.
    p->attach(&catcher);
    p->sendToSubjNewState(4, "предъявите карту");
    EXPECT_EQ(p->getProtLevel(), 4);
    // The session text is '#', the level in two digits and the upper-cased status, so level 4
    // gives "#04". Cyrillic letters are raised as well.
    EXPECT_EQ(rt->getAsynchStateAct()->getCurrentState(), std::string("#04ПРЕДЪЯВИТЕ КАРТУ"));
    ASSERT_EQ(catcher.texts.size(), 1u);
    EXPECT_EQ(catcher.texts[0], std::string("ПРЕДЪЯВИТЕ КАРТУ"));
    EXPECT_EQ(catcher.sources[0], 212);

    // 39 and -1 keep the stored level but report with the given one.
    p->sendToSubjNewState(39, "slip ready", "image text");
    EXPECT_EQ(p->getProtLevel(), 4);
    EXPECT_EQ(rt->getAsynchStateAct()->getCurrentState(), std::string("#39SLIP READY"));
    p->sendToSubjNewState(-1, "ждите");
    EXPECT_EQ(p->getProtLevel(), 4);
    // A level of -1 is shown as 00, while the stored level stays at 4.
    EXPECT_EQ(rt->getAsynchStateAct()->getCurrentState(), std::string("#00ЖДИТЕ"));
    ASSERT_EQ(catcher.texts.size(), 3u);
    EXPECT_EQ(catcher.extras[1], "image text");
    EXPECT_EQ(catcher.extras[2], "");
    p->sendToSubjNewState(20, "код ответа=0");
    // An ordinary level is stored again after the two special ones.
    EXPECT_EQ(p->getProtLevel(), 20);
    p->detach(&catcher);
}

TEST_F(ProtObjTest, CancelEventSetsFlagOtherEventsGoBack) {
    FakeProt* p = makeProt();
    prot::base::ProtSessBinding bind(p, sess.get());
    ASSERT_TRUE(bind.isBound());

    GRefPtr<basalt::signals::GSubjEvent> other(new EvProtIngStatus(5, "x"));
    sess->postEvent(other, true);
    EXPECT_FALSE(p->isCancel());
    EXPECT_EQ(sess->getEventCount(), 1);  // put back, not lost
    EXPECT_EQ(countLines("Start send CANCEL"), 0);
    GRefPtr<basalt::signals::GSubjEvent> back;
    // Taking the event out proves that it is the same object, and empties the queue so that the
    // count of 0 below speaks for the cancel event alone.
    sess->getEvent(back);
    EXPECT_EQ(back.get(), other.get());

    GRefPtr<basalt::signals::GSubjEvent> cancel(new EvProtCancel(5));
    sess->postEvent(cancel, true);
    EXPECT_TRUE(p->isCancel());
    EXPECT_EQ(cancel->getState(), 4);
    EXPECT_EQ(sess->getEventCount(), 0);
    // A cancel event sets only the driver's own flag; the session's request and the cancel-sent
    // mark stay off.
    EXPECT_FALSE(sess->isCancelRequest());
    EXPECT_FALSE(p->isCancelSent());
    p->setCancel(false);
    EXPECT_FALSE(p->isCancel());
}

TEST_F(ProtObjTest, SessionFlagAloneMeansCancel) {
    FakeProt* p = makeProt();
    EXPECT_FALSE(p->isCancel());
    sess->setCancelRequest(true);
    EXPECT_TRUE(p->isCancel());
    // The session flag is cleared first, so that the next check rests on the driver's flag alone.
    sess->setCancelRequest(false);
    p->setCancel(true);
    EXPECT_TRUE(p->isCancel());
    p->setCancelSent(true);
    EXPECT_TRUE(p->isCancelSent());
}

TEST_F(ProtObjTest, BindingDetachesBothWaysAtScopeEnd) {
    FakeProt* p = makeProt();
    {
        prot::base::ProtSessBinding bind(p, sess.get());
        GRefPtr<basalt::signals::GSubjEvent> first(new EvProtCancel(5));
        sess->postEvent(first, true);
        EXPECT_TRUE(p->isCancel());
        // Cleared so that a later true could only come from the second event, posted after the
        // binding has ended.
        p->setCancel(false);
    }
    GRefPtr<basalt::signals::GSubjEvent> cancel(new EvProtCancel(5));
    sess->postEvent(cancel, true);
    EXPECT_FALSE(p->isCancel());
    // With nobody bound the event keeps state 1 and waits in the session's queue.
    EXPECT_EQ(cancel->getState(), 1);
    EXPECT_EQ(sess->getEventCount(), 1);

    // A null session is accepted and simply leaves the binding unbound.
    prot::base::ProtSessBinding none(p, nullptr);
    EXPECT_FALSE(none.isBound());
}

TEST_F(ProtObjTest, DebugPointsAreWalkedOnlyForEqualIds) {
    FakeProt* p = makeProt();
    p->getTstPoints().resize(2);
    p->getTstPoints()[0].enTstId = 7;
    p->getTstPoints()[1].enTstId = 9;
    p->getTstPoints()[1].nTstEventId = 44;
    log->clear();
    // Id 9 is in the table, but the two ids differ, so the call returns null before it looks at
    // any entry.
    EXPECT_EQ(p->testIsDebugPoint(9, 8), nullptr);
    EXPECT_EQ(countLines("enTstId="), 0);
    EXPECT_EQ(countLines("AProtObj::testIsDebugPoint(),exit,false"), 1);

    const prot::base::ProtTstPoint* tp = p->testIsDebugPoint(9, 9);
    ASSERT_NE(tp, nullptr);
    EXPECT_EQ(tp->nTstEventId, 44);
    // The walk logs the entries it passes: the one with id 7 comes before the match at index 1,
    // and its unset members print as 0.
    EXPECT_EQ(countLines("enTstId=7,nTstEventId=0,nTstEventIdOffset=0,nTstEvParams=0,nTstIterator=0"), 1);
    // Equal ids that are not in the table also end in null, this time after the walk.
    EXPECT_EQ(p->testIsDebugPoint(3, 3), nullptr);
}

} // namespace
} // namespace prottest
