/*
 * Backs the lock classes with platform calls and adds their scoped holders. GMutex forwards to a
 * handle opened in its constructor and turns unexpected wait codes into GExceptionMutex;
 * GCriticalSection wraps a recursive pthread mutex and records the owning thread. GSynchAutoLock
 * catches what a failed lock throws and moves its section to a process-wide fallback lock, so its
 * destructor must know which of the two it took. GSynchronized has no such fallback.
 */
#include "framework/base/GMutex.h"

#include <pthread.h>

#include <mutex>

#include "framework/base/GException.h"
#include "platform/pv_named_mutex.h"
#include "platform/pv_thread.h"

namespace basalt {
namespace base {

// ---- GMutex

GMutex::GMutex(const char* name) : m_hMutex(pv::namedMutexOpen(name)) {}

GMutex::GMutex(const char* name, Scope scope)
    : m_hMutex(pv::namedMutexOpen(name, scope == Scope::Process ? pv::MutexScope::Process : pv::MutexScope::System)) {}

GMutex::~GMutex() {
    pv::namedMutexClose(m_hMutex);
}

uint32_t GMutex::lock() {
    if (m_hMutex == nullptr)
        throw GExceptionMutex();
    uint32_t r = pv::namedMutexLock(m_hMutex, pv::kInfinite);
    // An abandoned mutex has been acquired like any other, so it is returned rather than thrown,
    // and the caller owes an unlock.
    if (r != LOCK_ACQUIRED && r != LOCK_ABANDONED)
        throw GExceptionMutex();
    return r;
}

uint32_t GMutex::lock(uint32_t timeoutMs) {
    if (m_hMutex == nullptr)
        throw GExceptionMutex();
    uint32_t r = pv::namedMutexLock(m_hMutex, timeoutMs);
    // A timeout is an ordinary answer here, not an exception, so callers have to test the result
    // before touching what the mutex guards.
    if (r != LOCK_ACQUIRED && r != LOCK_ABANDONED && r != LOCK_TIMEOUT)
        throw GExceptionMutex();
    return r;
}

bool GMutex::isShared() const {
    return pv::namedMutexIsShared(m_hMutex);
}

void GMutex::unlock() {
    if (m_hMutex == nullptr || !pv::namedMutexUnlock(m_hMutex))
        throw GExceptionMutex();
}

// ---- GCriticalSection

struct GCriticalSection::Impl {
    pthread_mutex_t m;
};

GCriticalSection::GCriticalSection() : m_pCs(new Impl), m_uOwner(0) {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_pCs->m, &a);
    pthread_mutexattr_destroy(&a);
}

GCriticalSection::~GCriticalSection() {
    pthread_mutex_destroy(&m_pCs->m);
    delete m_pCs;
}

uint32_t GCriticalSection::lock() {
    pthread_mutex_lock(&m_pCs->m);
    uint32_t id = pv::currentThreadId();
    m_uOwner.store(id);
    return id;
}

void GCriticalSection::unlock() {
    // Cleared while the mutex is still held: after the release another thread may already have
    // stored its id, and a late 0 would wipe it out.
    m_uOwner.store(0);
    pthread_mutex_unlock(&m_pCs->m);
}

// ---- scoped helpers

namespace {
// The lock of the sections whose own lock failed.
std::recursive_mutex& fallbackLock() {
    // Recursive, because one thread may nest several sections whose own locks failed; a plain
    // mutex would deadlock at the second.
    static std::recursive_mutex s_lock;
    return s_lock;
}
} // namespace

GSynchAutoLock::GSynchAutoLock(ASynchObj* obj, bool mutex) : m_pObj(obj), m_bLocked(false) {
    if (m_pObj == nullptr)
        return;
    try {
        // Only a GMutex answers a wait code; other locks answer what they
        // will (a critical section its owner).
        const uint32_t result = m_pObj->lock();
        m_bLocked = true;
        // The flag is needed because a critical section returns a thread id: id 128 equals
        // LOCK_ABANDONED (0x80) and would otherwise read as an abandoned mutex.
        m_bAbandoned = mutex && result == GMutex::LOCK_ABANDONED;
        return;
    } catch (...) {
    }
    fallbackLock().lock();
    m_bLocked = true;
    m_bFallback = true;
}

GSynchAutoLock::GSynchAutoLock(ASynchObj* obj) : GSynchAutoLock(obj, false) {}
GSynchAutoLock::GSynchAutoLock(ASynchObj& obj) : GSynchAutoLock(&obj, false) {}
GSynchAutoLock::GSynchAutoLock(GMutex* mutex) : GSynchAutoLock(mutex, true) {}
GSynchAutoLock::GSynchAutoLock(GMutex& mutex) : GSynchAutoLock(&mutex, true) {}

GSynchAutoLock::~GSynchAutoLock() {
    if (m_pObj == nullptr || !m_bLocked)
        return;
    if (m_bFallback) {
        fallbackLock().unlock();
        return;
    }
    // Destructors are noexcept by default, so an exception leaving unlock would end the process.
    try {
        m_pObj->unlock();
    } catch (...) {
    }
}

GSynchronized::GSynchronized(GBaseObj* obj) : m_pObj(obj) {
    if (m_pObj)
        m_pObj->lock();
}

GSynchronized::~GSynchronized() {
    if (m_pObj)
        m_pObj->unlock();
}

// ---- atomic counters

int32_t interlockedIncrement(volatile int32_t* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

int32_t interlockedDecrement(volatile int32_t* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

int32_t interlockedIncrement(std::atomic<int32_t>* value) {
    // fetch_add returns the value before the addition: from 5 it gives 5, and the + 1 makes the
    // new value 6.
    return value->fetch_add(1) + 1;
}

int32_t interlockedDecrement(std::atomic<int32_t>* value) {
    return value->fetch_sub(1) - 1;
}

}  // namespace base
}  // namespace basalt
