// Locks: the abstract lock, the (optionally named) system mutex, the in-process
// critical section, the scoped helpers and the atomic counter helpers.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/base/GBaseObj.h"

namespace pv {
struct NamedMutex;
}

namespace basalt {
namespace base {

class ASynchObj {
public:
    virtual uint32_t lock() = 0;
    virtual void unlock() = 0;
    virtual ~ASynchObj() = default;
};

// System mutex. Every GMutex made with one name, in this process or another,
// locks the same mutex; a null name gives a private one. Re-entrant. The
// threads of this process always exclude each other under a name; other
// processes only where isShared (see pv_named_mutex.h).
class GMutex : public ASynchObj {
public:
    static constexpr uint32_t LOCK_ACQUIRED = 0;      // acquired
    static constexpr uint32_t LOCK_ABANDONED = 0x80;  // acquired; its last owner ended holding it
    static constexpr uint32_t LOCK_TIMEOUT = 0x102;   // not acquired: do not unlock
    static constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

    // Who shares a named mutex: every process that opens the name (System),
    // or the GMutex objects of this process alone (Process; of this copy of
    // the framework, where a process carries two), for a name made from the
    // process's or a thread's own id, which no other process can name;
    // nothing of such a mutex goes to shared memory.
    enum class Scope { System, Process };

    explicit GMutex(const char* name = nullptr);
    GMutex(const char* name, Scope scope);
    ~GMutex() override;
    GMutex(const GMutex&) = delete;
    GMutex& operator=(const GMutex&) = delete;

    // Waits without a limit. Returns LOCK_ACQUIRED or LOCK_ABANDONED; raises
    // GExceptionMutex on failure or when the object holds no mutex. A system
    // name that cannot be shared is still locked in this process: work that
    // needs the other processes kept out asks isShared.
    uint32_t lock() override;
    void unlock() override;
    // Waits at most timeoutMs (INFINITE_WAIT: no limit); may return LOCK_TIMEOUT.
    virtual uint32_t lock(uint32_t timeoutMs);

    // False when the mutex could not be created (no memory left).
    bool isValid() const { return m_hMutex != nullptr; }
    // True when the mutex also excludes the other processes of the user: a
    // system name whose machine-wide part could be had.
    bool isShared() const;

private:
    pv::NamedMutex* m_hMutex;
};

// Lock private to the process. Re-entrant; the owner is cleared at the first
// unlock of a nested pair.
class GCriticalSection : public ASynchObj {
public:
    GCriticalSection();
    ~GCriticalSection() override;
    GCriticalSection(const GCriticalSection&) = delete;
    GCriticalSection& operator=(const GCriticalSection&) = delete;

    // Returns the calling thread's id, now the owner.
    uint32_t lock() override;
    void unlock() override;
    uint32_t getOwner() const { return m_uOwner.load(); }

private:
    struct Impl;
    Impl* m_pCs;
    std::atomic<uint32_t> m_uOwner;
};

// Scoped lock over any ASynchObj (null allowed). Never throws and never lets
// its section run unguarded: when the object's lock fails, the section runs
// under one lock of the process kept for that case. Unlocks at the end of
// the scope what it took. Over a GMutex it keeps whether the mutex came
// abandoned (its last owner ended holding it), so that the section can
// check what the mutex guards.
class GSynchAutoLock {
public:
    explicit GSynchAutoLock(ASynchObj* obj);
    explicit GSynchAutoLock(ASynchObj& obj);
    explicit GSynchAutoLock(GMutex* mutex);
    explicit GSynchAutoLock(GMutex& mutex);
    virtual ~GSynchAutoLock();
    GSynchAutoLock(const GSynchAutoLock&) = delete;
    GSynchAutoLock& operator=(const GSynchAutoLock&) = delete;

    bool isLocked() const { return m_bLocked; }
    // True when the mutex was acquired as GMutex::LOCK_ABANDONED.
    bool isAbandoned() const { return m_bAbandoned; }

private:
    GSynchAutoLock(ASynchObj* obj, bool mutex);

    ASynchObj* m_pObj;
    bool m_bLocked;
    bool m_bFallback = false;
    bool m_bAbandoned = false;
};

// Scoped hold of a framework object's own lock.
class GSynchronized {
public:
    explicit GSynchronized(GBaseObj* obj);
    virtual ~GSynchronized();
    GSynchronized(const GSynchronized&) = delete;
    GSynchronized& operator=(const GSynchronized&) = delete;

private:
    GBaseObj* m_pObj;
};

// Full-barrier atomic add/subtract of 1; return the new value.
int32_t interlockedIncrement(volatile int32_t* value);
int32_t interlockedDecrement(volatile int32_t* value);
int32_t interlockedIncrement(std::atomic<int32_t>* value);
int32_t interlockedDecrement(std::atomic<int32_t>* value);

}  // namespace base
}  // namespace basalt
