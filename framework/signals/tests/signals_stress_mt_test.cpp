/*
 * Runs subjects under several threads to check that no event is lost or reordered and that the
 * observer list can change during notifications. Posting threads also deliver, so an update runs
 * on whichever thread notified, one at a time under the process-wide lock. The totals are read
 * only after the threads are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/signals/AGSubjObs.h"
#include "framework/signals/AGSubject.h"

using basalt::base::GRefPtr;
using namespace basalt::signals;

namespace {

// Drains the subject on every notification; runs under the change-manager lock.
class Drain : public AGSubjObs {
public:
    Drain() : AGSubjObs(0) {}
    void update(IGSubject* subject) override {
        GRefPtr<GSubjEvent> ev;
        for (subject->getEvent(ev); !ev.isNull(); subject->getEvent(ev)) {
            const int producer = ev->getSourceId();
            const int seq = ev->getEventId();
            // Each producer numbers its events from 0, so next holds the number expected from it:
            // after event 3 of producer 2, next[2] is 4.
            if (seq != next[producer]) ++outOfOrder;
            next[producer] = seq + 1;
            ++consumed;
        }
    }
    // Indexed by source id, so there can be at most four producers. Plain integers are enough
    // because updates never overlap.
    int next[4] = {0, 0, 0, 0};
    int outOfOrder = 0;
    int consumed = 0;
};

class Plain : public AGSubjObs {
public:
    Plain() : AGSubjObs(0) {}
    void update(IGSubject*) override { calls.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> calls{0};
};

} // namespace

TEST(SignalsStress, FourProducersOneDrainingObserver) {
    constexpr int kProducers = 4;
    constexpr int kEach = 10000;
    GRefPtr<AGSubject> subject(new AGSubject(0));
    GRefPtr<Drain> drain(new Drain());
    subject->attach(drain.get());
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&subject, p] {
            for (int i = 0; i < kEach; ++i) {
                // The producer's own notify may find the event already taken by another thread's
                // delivery.
                subject->postEvent(GRefPtr<GSubjEvent>(new GSubjEvent(i, p)), true);
            }
        });
    }
    for (auto& t : producers) t.join();
    subject->notify();
    EXPECT_EQ(drain->consumed, kProducers * kEach);
    EXPECT_EQ(drain->outOfOrder, 0);
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(drain->next[p], kEach);
    EXPECT_TRUE(subject->isEventQueueEmpty());
    subject->detach(drain.get());
}

TEST(SignalsStress, AttachDetachWhileOthersNotify) {
    GRefPtr<AGSubject> subject(new AGSubject(0));
    GRefPtr<Plain> steady(new Plain());
    subject->attach(steady.get());
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) subject->notify();
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 2000 && !stop.load(); ++i) {
            GRefPtr<Plain> transient(new Plain());
            subject->attach(transient.get());
            // Waits for any running delivery to end, so the observer is no longer in use when its
            // reference goes.
            subject->detach(transient.get());
        }
    });
    for (auto& t : threads) t.join();
    // Two threads notify 2000 times each, and steady stays attached throughout.
    EXPECT_EQ(steady->calls.load(), 4000);
    subject->detach(steady.get());
}
