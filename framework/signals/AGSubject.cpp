/*
 * Implements the subject's event queue and its link to the observers. Each subject makes its own
 * change manager, and attach, detach and notify go through it. postEvent queues a counted event
 * and, when asked, notifies; the observers then pull events with getEvent from inside update. The
 * queue is touched under m_subjLock, which is never held while observers run.
 */
#include <cstdio>
#include <cstring>

#include "framework/signals/AGSubjObs.h"
#include "framework/signals/AGSubject.h"
#include "framework/signals/ASOBase.h"

namespace basalt::signals {

using basalt::base::GRefPtr;
using basalt::base::GSynchAutoLock;

namespace {

// The text lives inside the temporary, which lasts until the mutex constructor has returned, so
// the pointer passed there stays valid. Thread id 0x1A2B gives "001A2B".
struct ThreadLockName {
    char text[24];
    ThreadLockName() {
        std::snprintf(text, sizeof text, "%06lX", static_cast<unsigned long>(basalt::base::getCurrentThreadId()));
    }
};

} // namespace

// ---- ASOBase

ASOBase::ASOBase() : m_subjLock(ThreadLockName().text, basalt::base::GMutex::Scope::Process) {}

ASOBase::~ASOBase() = default;

// ---- AGSubject

AGSubject::AGSubject(int32_t subjectTag) : m_changeManager(createChangeManager()), m_subjectTag(subjectTag) {}

AGSubject::~AGSubject() {
    // The observer list goes first, without calling anybody; then the events.
    m_changeManager.reset();
    std::deque<GRefPtr<GSubjEvent>> events;
    {
        // Only the swap needs the lock; the events are released after it is free.
        GSynchAutoLock guard(&m_subjLock);
        events.swap(m_events);
    }
    events.clear();
}

basalt::base::IGUnk* AGSubject::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0) {
        return static_cast<IGSubject*>(this);
    }
    return nullptr;
}

// Attaching the same observer twice makes two entries, so it is called twice per notify; one
// detach removes both.
bool AGSubject::attach(IGObserver* observer) {
    GRefPtr<AGChangeManager> manager = m_changeManager;
    return !manager.isNull() && manager->registerObserver(observer);
}

bool AGSubject::detach(IGObserver* observer) {
    GRefPtr<AGChangeManager> manager = m_changeManager;
    return !manager.isNull() && manager->unregisterObserver(observer);
}

void AGSubject::notify() {
    // The manager outlives this call even when an update releases the subject.
    GRefPtr<AGChangeManager> manager = m_changeManager;
    if (!manager.isNull()) {
        manager->notify(this);
    }
}

bool AGSubject::isEventQueueEmpty() {
    GSynchAutoLock guard(&m_subjLock);
    return m_events.empty();
}

void AGSubject::postEvent(const GRefPtr<GSubjEvent>& event, bool notifyNow) {
    // An empty reference is not queued (it would read as an empty queue),
    // but the observers are still notified when asked.
    if (!event.isNull()) {
        GSynchAutoLock guard(&m_subjLock);
        m_events.push_back(event);
    }
    // The queue lock is free again here. Updates run under the change manager's lock and then take
    // the queue lock, so notifying with the queue lock held would reverse that order and could
    // deadlock.
    if (notifyNow) {
        notify();
    }
}

void AGSubject::getEvent(GRefPtr<GSubjEvent>& out) {
    GRefPtr<GSubjEvent> first;
    {
        GSynchAutoLock guard(&m_subjLock);
        if (!m_events.empty()) {
            first = std::move(m_events.front());
            m_events.pop_front();
        }
    }
    // Assigned outside the lock, because this may release the event that out held before.
    out = std::move(first);
}

// The pointer is not counted: it is good only while the queue or another reference holds the
// event.
GSubjEvent* AGSubject::peekEvent() {
    GSynchAutoLock guard(&m_subjLock);
    return m_events.empty() ? nullptr : m_events.front().get();
}

int AGSubject::getEventCount() {
    GSynchAutoLock guard(&m_subjLock);
    return static_cast<int>(m_events.size());
}

basalt::base::string_new<char> AGSubject::getIdText() {
    return basalt::base::string_new<char>::format("%06ld", static_cast<long>(m_subjectTag));
}

// ---- AGSubjObs

AGSubjObs::AGSubjObs(int32_t subjectTag) : AGSubject(subjectTag) {}

AGSubjObs::~AGSubjObs() = default;

basalt::base::IGUnk* AGSubjObs::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0) {
        // Converted through IGSubject, so both interface names answer the same pointer.
        return static_cast<IGSubject*>(this);
    }
    return AGSubject::getInterface(name);
}

int32_t AGSubjObs::getObserverId() {
    return getObjectNumber();
}

} // namespace basalt::signals
