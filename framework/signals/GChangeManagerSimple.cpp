#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "framework/signals/AGChangeManager.h"

namespace basalt::signals {

using basalt::base::GBaseObj;
using basalt::base::GMutex;
using basalt::base::GRefPtr;
using basalt::base::GSynchAutoLock;

namespace {

std::atomic<bool> g_lockGone{false};

struct ChangeManagerLock {
    GMutex mutex;
    explicit ChangeManagerLock(const char* name) : mutex(name, GMutex::Scope::Process) {}
    ~ChangeManagerLock() { g_lockGone.store(true); }
};

const char* lockName() {
    static char name[32];
    std::snprintf(name, sizeof name, "GChgMgr_%06lX", static_cast<unsigned long>(::getpid()));
    return name;
}

// A counted reference on obj while its count says it is held by references;
// objects used through raw pointers alone (count 0) are not taken.
GRefPtr<GBaseObj> holdIfCounted(GBaseObj* obj) {
    if (obj != nullptr && obj->getRefCount() > 0) {
        return GRefPtr<GBaseObj>(obj);
    }
    return GRefPtr<GBaseObj>();
}

} // namespace

GMutex* GChangeManagerSimple::getLock() {
    if (g_lockGone.load()) {
        return nullptr;
    }
    static ChangeManagerLock lock(lockName());
    return &lock.mutex;
}

namespace {
// Made when the library loads: an object made later is destroyed earlier at
// process exit, before the exit handler that ends a still running request
// thread, and that thread still uses it.
[[maybe_unused]] const bool g_changeLockAtLoad = GChangeManagerSimple::getLock() != nullptr;
} // namespace

GChangeManagerSimple::GChangeManagerSimple() = default;

GChangeManagerSimple::~GChangeManagerSimple() = default;

bool GChangeManagerSimple::registerObserver(IGObserver* observer) {
    if (observer == nullptr) {
        return false;
    }
    try {
        GSynchAutoLock guard(getLock());
        m_observers.push_back(observer);
        return true;
    } catch (...) {
        return false;
    }
}

bool GChangeManagerSimple::unregisterObserver(IGObserver* observer) {
    if (observer == nullptr) {
        return false;
    }
    bool removed = false;
    try {
        GSynchAutoLock guard(getLock());
        const auto end = std::remove(m_observers.begin(), m_observers.end(), observer);
        removed = end != m_observers.end();
        m_observers.erase(end, m_observers.end());
    } catch (...) {
    }
    return removed;
}

int GChangeManagerSimple::getObserverCount() {
    try {
        GSynchAutoLock guard(getLock());
        return static_cast<int>(m_observers.size());
    } catch (...) {
        return 0;
    }
}

void GChangeManagerSimple::notify(IGSubject* subject) {
    if (subject == nullptr) {
        return;
    }
    try {
        GSynchAutoLock guard(getLock());
        if (m_observers.empty()) {
            return;
        }
        struct Entry {
            IGObserver* observer;
            GRefPtr<GBaseObj> hold;
        };
        // The subject and the observers stay alive for the whole delivery,
        // whatever the updates release.
        GRefPtr<GBaseObj> subjectHold = holdIfCounted(dynamic_cast<GBaseObj*>(subject));
        std::vector<Entry> delivery;
        delivery.reserve(m_observers.size());
        for (IGObserver* observer : m_observers) {
            delivery.push_back(Entry{observer, holdIfCounted(dynamic_cast<GBaseObj*>(observer))});
        }
        const std::vector<IGObserver*> attached = m_observers;
        bool changed = false;
        for (size_t i = 0; i < delivery.size(); ++i) {
            IGObserver* observer = delivery[i].observer;
            if (observer == nullptr) {
                continue;
            }
            // Skip an observer detached by an earlier update of this delivery.
            if (changed && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) {
                continue;
            }
            observer->update(subject);
            changed = changed || m_observers != attached;
        }
    } catch (...) {
    }
}

basalt::base::GRefPtr<AGChangeManager> createChangeManager() {
    return basalt::base::GRefPtr<AGChangeManager>(new GChangeManagerSimple());
}

} // namespace basalt::signals
