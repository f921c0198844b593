// Root of the framework's objects: intrusive reference count, class-name key
// and an own lock; the counted smart pointer GRefPtr; the interface query IGUnk.
#pragma once

#include <atomic>
#include <cstdint>

namespace basalt {
namespace base {

class GCriticalSection;

class GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "GBaseObj";

    GBaseObj() noexcept
        : m_iObjNumber(numberOf(s_created.fetch_add(1, std::memory_order_relaxed))), m_iRefCount(0), m_pLock(nullptr) {
        if constexpr (kCountsLive)
            s_live.fetch_add(1, std::memory_order_relaxed);
    }
    // A copy is a new object: fresh number, count 0, its own lock.
    GBaseObj(const GBaseObj&) noexcept : GBaseObj() {}
    // Copies nothing of the base.
    GBaseObj& operator=(const GBaseObj&) noexcept { return *this; }

    // Frees the own lock when one was made, sets the count to -1 and takes
    // the object out of the live count.
    virtual ~GBaseObj() {
        if (m_pLock.load(std::memory_order_acquire) != nullptr)
            freeLock();
        m_iRefCount.store(-1, std::memory_order_relaxed);
        if constexpr (kCountsLive)
            s_live.fetch_sub(1, std::memory_order_relaxed);
    }
    virtual const char* getClassName() const;
    // Returns the count after the increment.
    virtual int32_t addRef() { return m_iRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Deletes the object (deleteThis) when the count drops to 0; returns the new count.
    virtual int32_t release() {
        const int32_t n = m_iRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            deleteThis();
        return n;
    }
    virtual void deleteThis();
    virtual void lock();
    virtual void unlock();

    int32_t getRefCount() const { return m_iRefCount.load(); }
    void* getThis() { return this; }
    const void* getThis() const { return this; }
    // The object's place in the order of creation (the creation counter just
    // after the constructor added it), from 1 to 2^31 - 1: an observer's
    // identity. After 2^31 - 1 objects the numbers start again at 1, so an
    // object shares its number with the one made 2^31 - 1 objects before it.
    int32_t getObjectNumber() const { return m_iObjNumber; }

    // For tests only: sets how many objects the creation counter has counted
    // (the next object's number follows from it) and answers the count it
    // replaced, for the test to put back.
    static uint64_t setCreationCountForTest(uint64_t count) {
        return s_created.exchange(count, std::memory_order_relaxed);
    }

    // The live-object count costs a second process-wide atomic operation in
    // every constructor and destructor, so it is kept only in builds with
    // assertions (NDEBUG not defined); elsewhere getObjectCount answers -1.
#ifdef NDEBUG
    static constexpr bool kCountsLive = false;
#else
    static constexpr bool kCountsLive = true;
#endif
    // Number of framework objects alive in this copy of the framework.
    static int32_t getObjectCount() { return kCountsLive ? s_live.load(std::memory_order_relaxed) : -1; }

private:
    // The object's own lock, made at its first use (most objects never lock).
    GCriticalSection* ownLock();
    void freeLock() noexcept;

    // Numbers run from 1 to 2^31 - 1, then from 1 again.
    static constexpr uint64_t kNumbers = 0x7FFFFFFF;
    // The number of the object made when `made` objects were made before it.
    static constexpr int32_t numberOf(uint64_t made) { return static_cast<int32_t>(made % kNumbers) + 1; }

    // The creation counter only grows (64 bits: it never comes round in a
    // process's life), so a number repeats only after 2^31 - 1 objects; the
    // live-object count follows constructions and destructions. Relaxed:
    // nothing is ordered by them.
    static std::atomic<uint64_t> s_created;
    static std::atomic<int32_t> s_live;

    int32_t m_iObjNumber;
    std::atomic<int32_t> m_iRefCount;
    std::atomic<GCriticalSection*> m_pLock;
};

// Answers whether an object offers a named interface.
class IGUnk {
public:
    // Each implementing class compares the name (whole text, case-sensitive)
    // with its CLASS_NAME, answers its IGUnk part on a match and otherwise asks
    // its base; this topmost form answers null.
    virtual IGUnk* getInterface(const char* name);

protected:
    ~IGUnk() = default;
};

// Counted pointer: every non-empty GRefPtr holds one reference on its object.
template <class T>
class GRefPtr {
public:
    GRefPtr() noexcept : m_p(nullptr) {}
    GRefPtr(T* p) : m_p(p) {
        if (m_p)
            m_p->addRef();
    }
    // Takes over a reference that the caller holds (or an object whose
    // count its owner keeps): no addRef (the counterpart of detach).
    struct Adopt {};
    GRefPtr(T* p, Adopt) noexcept : m_p(p) {}
    GRefPtr(const GRefPtr& other) : m_p(other.m_p) {
        if (m_p)
            m_p->addRef();
    }
    template <class U>
    GRefPtr(const GRefPtr<U>& other) : m_p(other.get()) {
        if (m_p)
            m_p->addRef();
    }
    GRefPtr(GRefPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~GRefPtr() { reset(); }

    // The new object gains its reference before the old one loses its own, so
    // an object reachable only through the old one survives.
    GRefPtr& operator=(T* p) {
        if (p == m_p)
            return *this;
        T* old = m_p;
        m_p = p;
        if (m_p)
            m_p->addRef();
        if (old)
            old->release();
        return *this;
    }
    GRefPtr& operator=(const GRefPtr& other) { return *this = other.m_p; }
    template <class U>
    GRefPtr& operator=(const GRefPtr<U>& other) {
        return *this = other.get();
    }
    GRefPtr& operator=(GRefPtr&& other) noexcept {
        if (this != &other) {
            T* old = m_p;
            m_p = other.m_p;
            other.m_p = nullptr;
            if (old)
                old->release();
        }
        return *this;
    }

    void reset() {
        if (m_p) {
            T* old = m_p;
            m_p = nullptr;
            old->release();
        }
    }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    bool isNull() const noexcept { return m_p == nullptr; }

    template <class U>
    bool operator==(const GRefPtr<U>& other) const noexcept {
        return m_p == other.get();
    }
    bool operator==(const T* p) const noexcept { return m_p == p; }

private:
    T* m_p;
};

}  // namespace base
}  // namespace basalt
