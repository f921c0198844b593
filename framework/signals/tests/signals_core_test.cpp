/*
 * Tests the subject, its event queue and the delivery rules on a single thread. Probe observers
 * count their calls and run a hook, through which a test posts, detaches, throws or drops
 * references in the middle of a delivery. CountedEvent and Probe keep live-instance counters, so a
 * test can tell when an object really died. Observers that outlive a delivery are normally
 * detached before their references go, since the subject's list holds plain pointers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

#include "framework/signals/AGSubjObs.h"
#include "framework/signals/AGSubject.h"
#include "framework/signals/ASubjObsFactory.h"
#include "framework/signals/GSubjEvent.h"

using basalt::base::GRefPtr;
using namespace basalt::signals;

namespace {

// Live instances, raised by the constructors and lowered by the destructors. Tests compare against
// a value read at their start, so the absolute count does not matter.
std::atomic<int> g_events{0};
std::atomic<int> g_observers{0};

class CountedEvent : public GSubjEvent {
public:
    CountedEvent(int id, int source) : GSubjEvent(id, source) { ++g_events; }
    ~CountedEvent() override { --g_events; }
};

// A counted observer whose update runs a hook; it records what it was called with.
class Probe : public AGSubjObs {
public:
    explicit Probe(int tag = 0) : AGSubjObs(tag) { ++g_observers; }
    ~Probe() override { --g_observers; }

    void update(IGSubject* subject) override {
        // Recorded before the hook runs, so a call whose hook throws is counted too.
        ++calls;
        lastSubject = subject;
        if (hook) hook(subject);
    }

    int calls = 0;
    IGSubject* lastSubject = nullptr;
    std::function<void(IGSubject*)> hook;
};

// Takes every queued event.
std::function<void(IGSubject*)> drainInto(std::vector<int>* ids) {
    // Keeps only the pointer, so the vector must outlive every call of the hook.
    return [ids](IGSubject* s) {
        GRefPtr<GSubjEvent> ev;
        // An empty reference marks the end of the queue, which works because postEvent never
        // queues one.
        for (s->getEvent(ev); !ev.isNull(); s->getEvent(ev)) ids->push_back(ev->getEventId());
    };
}

GRefPtr<GSubjEvent> event(int id, int source = 0) { return GRefPtr<GSubjEvent>(new CountedEvent(id, source)); }

} // namespace

TEST(Signals, NamesInterfacesAndIds) {
    GRefPtr<AGSubject> subject(new AGSubject(42));
    // AGSubject declares CLASS_NAME for getInterface only and does not override getClassName, so
    // the base's name shows.
    EXPECT_STREQ(subject->getClassName(), "GBaseObj");
    EXPECT_EQ(subject->getInterface("AGSubjThread"), static_cast<basalt::base::IGUnk*>(static_cast<IGSubject*>(subject.get())));
    EXPECT_EQ(subject->getInterface("agsubjthread"), nullptr);
    EXPECT_EQ(subject->getInterface("AGSubjObs"), nullptr);
    EXPECT_EQ(subject->getInterface(nullptr), nullptr);
    EXPECT_EQ(subject->getSubjectTag(), 42);
    EXPECT_EQ(subject->getIdText(), "000042");

    GRefPtr<Probe> probe(new Probe(7));
    EXPECT_STREQ(probe->getClassName(), "AGSubjObs");
    // Probe reaches IGUnk through its IGSubject base; both names must give this same address.
    IGSubject* asSubject = probe.get();
    EXPECT_EQ(probe->getInterface("AGSubjObs"), static_cast<basalt::base::IGUnk*>(asSubject));
    EXPECT_EQ(probe->getInterface("AGSubjThread"), static_cast<basalt::base::IGUnk*>(asSubject));
    EXPECT_EQ(probe->getInterface("GBaseObj"), nullptr);
    EXPECT_EQ(probe->getObserverId(), probe->getObjectNumber());

    GRefPtr<GSubjEvent> ev(new GSubjEvent(1011, 5));
    EXPECT_EQ(ev->getEventId(), 1011);
    EXPECT_EQ(ev->getSourceId(), 5);
    EXPECT_EQ(ev->getState(), 1);
    ev->setState(4);
    EXPECT_EQ(ev->getState(), 4);
    EXPECT_STREQ(ev->getClassName(), "GSubjEvent");
    EXPECT_EQ(ev->getInterface("GSubjEvent"), static_cast<basalt::base::IGUnk*>(ev.get()));
    EXPECT_EQ(ev->getInterface("EvProtStatus"), nullptr);

    GRefPtr<ASubjObsFactory> factory = createSubjObsFactory();
    EXPECT_STREQ(factory->getClassName(), "GSubjObsImplFactory");
    AGSubjImpl* impl = factory->createSubjImpl();
    EXPECT_NE(impl, nullptr);
    // The implementation is not counted, so the test deletes it itself.
    delete impl;
    GRefPtr<ASubjObsFactory> base(new ASubjObsFactory());
    EXPECT_EQ(base->createSubjImpl(), nullptr);
}

// In every build an observer's id is its object number, so two observers of
// one subject tell apart.
TEST(Signals, ObserversAnswerTheirObjectNumbers) {
    GRefPtr<AGSubject> subject(new AGSubject(0));
    GRefPtr<Probe> a(new Probe());
    GRefPtr<Probe> b(new Probe());
    subject->attach(a.get());
    subject->attach(b.get());
    subject->notify();
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(b->calls, 1);
    // Asked through the interface, where the default answer is 0; a nonzero id shows that the
    // override is reached.
    IGObserver* first = a.get();
    IGObserver* second = b.get();
    EXPECT_NE(first->getObserverId(), 0);
    EXPECT_NE(second->getObserverId(), 0);
    EXPECT_EQ(first->getObserverId(), a->getObjectNumber());
    EXPECT_EQ(second->getObserverId(), b->getObjectNumber());
    EXPECT_NE(first->getObserverId(), second->getObserverId());
    subject->detach(a.get());
    subject->detach(b.get());
}

// Covers the queue without observers: reading when empty, first in first out order, and peeking
// without removal.
TEST(Signals, QueueOperations) {
    GRefPtr<AGSubject> subject(new AGSubject(0));
    GRefPtr<GSubjEvent> out;
    subject->getEvent(out);
    EXPECT_TRUE(out.isNull());
    EXPECT_EQ(subject->peekEvent(), nullptr);
    EXPECT_TRUE(subject->isEventQueueEmpty());

    subject->notify();  // no observers: nothing happens
    // With nobody attached, notifying takes nothing out, so this event stays queued like the next
    // one.
    subject->postEvent(event(1), true);
    subject->postEvent(event(2), false);
    subject->postEvent(GRefPtr<GSubjEvent>(), true);  // not queued
    EXPECT_EQ(subject->getEventCount(), 2);
    EXPECT_EQ(subject->peekEvent()->getEventId(), 1);
    EXPECT_EQ(subject->getEventCount(), 2) << "peek leaves the event";
    subject->getEvent(out);
    EXPECT_EQ(out->getEventId(), 1);
    subject->getEvent(out);
    EXPECT_EQ(out->getEventId(), 2);
    EXPECT_TRUE(subject->isEventQueueEmpty());
}

// One observer attached twice has two entries. Its first call drains event 5 and its second finds
// the queue empty, so taken holds a single 5 although calls is 2. The second observer is called as
// well, but has nothing left to take.
TEST(Signals, AttachTwiceDetachOnceAndConsumption) {
    GRefPtr<AGSubject> subject(new AGSubject(0));
    GRefPtr<Probe> first(new Probe());
    GRefPtr<Probe> second(new Probe());
    std::vector<int> taken;
    first->hook = drainInto(&taken);
    EXPECT_FALSE(subject->attach(nullptr));
    EXPECT_FALSE(subject->detach(nullptr));
    EXPECT_FALSE(subject->detach(first.get())) << "not attached";

    EXPECT_TRUE(subject->attach(first.get()));
    EXPECT_TRUE(subject->attach(first.get()));
    EXPECT_TRUE(subject->attach(second.get()));
    subject->postEvent(event(5), false);
    EXPECT_EQ(first->calls, 0) << "postEvent(false) calls nobody";
    subject->notify();
    EXPECT_EQ(first->calls, 2);
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(second->lastSubject, static_cast<IGSubject*>(subject.get()));
    EXPECT_EQ(taken, std::vector<int>{5}) << "the first observer took it";
    EXPECT_TRUE(subject->isEventQueueEmpty());

    // Removes both entries at once, which is why the next detach answers false.
    EXPECT_TRUE(subject->detach(first.get()));
    EXPECT_FALSE(subject->detach(first.get()));
    subject->notify();
    EXPECT_EQ(first->calls, 2);
    EXPECT_EQ(second->calls, 2);
    subject->detach(second.get());
}

// An empty reference works as a bare notification: the queue stays empty, and the flag alone
// decides whether the observer is called.
TEST(Signals, EmptyEventIsNotQueuedButNotifies) {
    GRefPtr<AGSubject> subject(new AGSubject(0));
    GRefPtr<Probe> probe(new Probe());
    ASSERT_TRUE(subject->attach(probe.get()));
    subject->postEvent(GRefPtr<GSubjEvent>(), false);
    EXPECT_EQ(probe->calls, 0);
    subject->postEvent(GRefPtr<GSubjEvent>(), true);
    EXPECT_EQ(probe->calls, 1);
    EXPECT_TRUE(subject->isEventQueueEmpty());
    subject->detach(probe.get());
}

// Events leave the queue only when somebody takes them, so both remain even though each post
// notified.
TEST(Signals, NotifyWithoutObserversKeepsTheEvents) {
    GRefPtr<AGSubject> subject(new AGSubject(0));
    subject->postEvent(event(1), true);
    subject->postEvent(event(2), true);
    EXPECT_EQ(subject->getEventCount(), 2);
}

// The change manager catches the exception around the whole delivery loop, so later, attached
// second, misses this round. Leaving the scope also frees the lock, and the next notify works
// normally.
TEST(Signals, ThrowingObserverNeverReachesTheNotifier) {
    GRefPtr<AGSubject> subject(new AGSubject(0));
    GRefPtr<Probe> thrower(new Probe());
    GRefPtr<Probe> later(new Probe());
    thrower->hook = [](IGSubject*) { throw std::runtime_error("boom"); };
    subject->attach(thrower.get());
    subject->attach(later.get());
    EXPECT_NO_THROW(subject->postEvent(event(1), true));
    EXPECT_EQ(thrower->calls, 1);
    EXPECT_EQ(later->calls, 0) << "the rest of that delivery is skipped";
    thrower->hook = nullptr;
    subject->notify();
    EXPECT_EQ(later->calls, 1) << "the change manager is usable afterwards";
    subject->detach(thrower.get());
    subject->detach(later.get());
}

// Each update takes one event and posts the next from inside the delivery, so the calls nest: 1
// posts 2, and 2 posts 3. Event 3 posts nothing more on this subject, so its update is the first
// to reach the other subject. The two outer updates follow as the calls unwind, giving 1, 2, 3,
// 100, 100, 100. The lock must be re-entrant for this to finish.
TEST(Signals, UpdateMayPostAndNotifyReentrantly) {
    GRefPtr<AGSubject> subject(new AGSubject(0));
    GRefPtr<AGSubject> other(new AGSubject(1));
    GRefPtr<Probe> probe(new Probe());
    GRefPtr<Probe> watcher(new Probe());
    std::vector<int> seen;
    probe->hook = [&](IGSubject* s) {
        GRefPtr<GSubjEvent> ev;
        s->getEvent(ev);
        if (ev.isNull()) return;
        seen.push_back(ev->getEventId());
        if (ev->getEventId() < 3) {
            s->postEvent(event(ev->getEventId() + 1), true);  // same subject, same thread
        }
        other->postEvent(event(100), true);  // another subject
    };
    watcher->hook = drainInto(&seen);
    subject->attach(probe.get());
    other->attach(watcher.get());
    subject->postEvent(event(1), true);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 100, 100, 100}));
    subject->detach(probe.get());
    other->detach(watcher.get());
}

// The delivery works on a copy of the list, here a and b. After a's update the live list is a and
// c: b is skipped because it is no longer in the live list, and c is not called because it is not
// in the copy.
TEST(Signals, AttachAndDetachDuringADelivery) {
    GRefPtr<AGSubject> subject(new AGSubject(0));
    GRefPtr<Probe> a(new Probe());
    GRefPtr<Probe> b(new Probe());
    GRefPtr<Probe> c(new Probe());
    a->hook = [&](IGSubject* s) {
        s->detach(b.get());
        s->attach(c.get());
    };
    subject->attach(a.get());
    subject->attach(b.get());
    subject->notify();
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(b->calls, 0) << "detached before its turn";
    EXPECT_EQ(c->calls, 0) << "attached during the delivery";
    // Otherwise the second round would attach c once more.
    a->hook = nullptr;
    subject->notify();
    EXPECT_EQ(c->calls, 1);
    subject->detach(a.get());
    subject->detach(c.get());
}

// The delivery holds a counted reference on each counted observer until it ends. An update may
// therefore drop the last outside reference to another observer, or to itself, without destroying
// it too early.
TEST(Signals, ObserverReleasedDuringADeliveryIsNeverCalledDangling) {
    const int before = g_observers.load();
    GRefPtr<AGSubject> subject(new AGSubject(0));
    GRefPtr<Probe> a(new Probe());
    GRefPtr<Probe> b(new Probe());
    Probe* rawB = b.get();
    // a detaches b and drops the last outside reference to it.
    a->hook = [&](IGSubject* s) {
        s->detach(rawB);
        b.reset();
    };
    subject->attach(a.get());
    subject->attach(rawB);
    subject->notify();
    // Probes a and b raised the counter by two, and only a is left.
    EXPECT_EQ(g_observers.load(), before + 1) << "b died once the delivery ended";

    // An observer that detaches itself and drops its own last reference.
    GRefPtr<Probe> self(new Probe());
    GRefPtr<Probe> after(new Probe());
    // The closure captures self by reference; a counted copy stored in the probe's own hook would
    // keep the probe alive. The running hook is part of the probe, so the delivery's reference
    // also keeps the hook alive after the reset.
    self->hook = [&](IGSubject* s) {
        s->detach(self.get());
        self.reset();
    };
    // rawB points to a destroyed object from here on, so the hook that uses it is cleared before
    // the next notify.
    a->hook = nullptr;
    subject->attach(self.get());
    subject->attach(after.get());
    subject->notify();
    EXPECT_TRUE(self.isNull());
    EXPECT_EQ(after->calls, 1);
    subject->detach(a.get());
    subject->detach(after.get());
}

// The change manager holds the subject during the delivery, so next can still read the queue after
// dropper has released the only outside reference. Nobody takes the event, so it dies with the
// subject when the delivery ends.
TEST(Signals, SubjectReleasedDuringItsOwnDelivery) {
    const int events = g_events.load();
    GRefPtr<AGSubject> subject(new AGSubject(0));
    GRefPtr<Probe> dropper(new Probe());
    GRefPtr<Probe> next(new Probe());
    // The hook empties subject in the middle of the call, so the calls go through a plain pointer,
    // which must not be used after postEvent returns.
    AGSubject* raw = subject.get();
    dropper->hook = [&](IGSubject*) { subject.reset(); };
    next->hook = [](IGSubject* s) { EXPECT_EQ(s->getEventCount(), 1); };
    raw->attach(dropper.get());
    raw->attach(next.get());
    raw->postEvent(event(1), true);
    EXPECT_TRUE(subject.isNull());
    EXPECT_EQ(next->calls, 1);
    EXPECT_EQ(g_events.load(), events) << "the subject died after the delivery with its event";
}

// The observer is still attached when the subject dies. The destructor drops the observer list
// first and then the five queued events, without calling update.
TEST(Signals, DestroyingASubjectReleasesItsEvents) {
    const int before = g_events.load();
    GRefPtr<Probe> observer(new Probe());
    {
        GRefPtr<AGSubject> subject(new AGSubject(0));
        subject->attach(observer.get());
        for (int i = 0; i < 5; ++i) subject->postEvent(event(i), false);
        EXPECT_EQ(g_events.load(), before + 5);
    }
    EXPECT_EQ(g_events.load(), before);
    EXPECT_EQ(observer->calls, 0) << "dying notifies nobody";
}

// Plain is no GBaseObj, so the delivery takes no reference on it; the object has to outlive its
// attachment by itself. Its id is the interface's default 0.
TEST(Signals, UncountedObserversWork) {
    struct Plain : IGObserver {
        int calls = 0;
        void update(IGSubject*) override { ++calls; }
    } plain;
    GRefPtr<AGSubject> subject(new AGSubject(0));
    subject->attach(&plain);
    subject->notify();
    subject->notify();
    EXPECT_EQ(plain.calls, 2);
    EXPECT_EQ(plain.getObserverId(), 0);
    subject->detach(&plain);
}
