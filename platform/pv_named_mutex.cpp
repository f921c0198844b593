#include "platform/pv_named_mutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pv {
namespace {

struct Shared {
    std::atomic<uint32_t> magic;  // set by the creator once the rest is ready
    pthread_mutex_t meta;         // guards openCount and unlinked
    pthread_mutex_t mutex;        // the mutex itself
    int32_t openCount;
    int32_t unlinked;
};

constexpr uint32_t kMagic = 0x504D5458u ^ static_cast<uint32_t>(sizeof(Shared));
constexpr int kOpenAttempts = 50;
constexpr int kReadyWaitMs = 2000;

// Robust and not recursive: a thread's own re-entry is counted in the
// process (see Mapping), never by the system comparing thread ids.
bool initMutex(pthread_mutex_t* m, bool shared) {
    pthread_mutexattr_t a;
    if (pthread_mutexattr_init(&a) != 0)
        return false;
    bool ok = pthread_mutexattr_setpshared(&a, shared ? PTHREAD_PROCESS_SHARED : PTHREAD_PROCESS_PRIVATE) == 0 &&
              pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutexattr_settype(&a, PTHREAD_MUTEX_NORMAL) == 0 && pthread_mutex_init(m, &a) == 0;
    pthread_mutexattr_destroy(&a);
    return ok;
}

bool lockMeta(Shared* s) {
    int r = pthread_mutex_lock(&s->meta);
    if (r == EOWNERDEAD) {
        // Its sections are short and leave consistent data.
        pthread_mutex_consistent(&s->meta);
        r = 0;
    }
    return r == 0;
}

void addMs(struct timespec& ts, uint32_t ms) {
    ts.tv_sec += static_cast<time_t>(ms / 1000);
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
}

void sleep1ms() {
    struct timespec ts = {0, 1000000L};
    nanosleep(&ts, nullptr);
}

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer knows only timedlock: wait in short wall-clock slices
// while the limit itself is kept on the monotonic clock.
int timedLock(pthread_mutex_t* mx, uint32_t timeoutMs) {
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    addMs(end, timeoutMs);
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long left = (end.tv_sec - now.tv_sec) * 1000LL + (end.tv_nsec - now.tv_nsec) / 1000000L;
        if (left <= 0) {
            int r = pthread_mutex_trylock(mx);
            return r == EBUSY ? ETIMEDOUT : r;
        }
        struct timespec slice;
        clock_gettime(CLOCK_REALTIME, &slice);
        addMs(slice, static_cast<uint32_t>(left < 50 ? left : 50));
        int r = pthread_mutex_timedlock(mx, &slice);
        if (r != ETIMEDOUT && r != EINTR)
            return r;
    }
}
#else
int timedLock(pthread_mutex_t* mx, uint32_t timeoutMs) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    addMs(ts, timeoutMs);
    int r;
    do {
        r = pthread_mutex_clocklock(mx, CLOCK_MONOTONIC, &ts);
    } while (r == EINTR);
    return r;
}
#endif

// pthread_mutex_trylock (timeoutMs 0), pthread_mutex_lock (kInfinite) or a
// lock timed on the monotonic clock.
int lockWithin(pthread_mutex_t* mx, uint32_t timeoutMs) {
    if (timeoutMs == 0)
        return pthread_mutex_trylock(mx);
    if (timeoutMs == kInfinite)
        return pthread_mutex_lock(mx);
    return timedLock(mx, timeoutMs);
}

uint64_t fnv1a(const char* s) {
    uint64_t h = 1469598103934665603ull;
    for (; *s; ++s) {
        h ^= static_cast<unsigned char>(*s);
        h *= 1099511628211ull;
    }
    return h;
}

// One mapping per name in this copy of the platform layer, so that every
// handle of one name locks the very same mutex object and shares its
// re-entry count; the shared open count counts processes. An unnamed mutex
// has a mapping of its own, outside the table.
//
// This process is on the open count of a shared name while it has handles
// of its own open or a thread of it holds or waits for the mutex, and keeps
// the mapping while it also has inherited handles (a forked child's, opened
// before the fork). So the count is never lowered for a use that did not
// raise it, another process waits for a holder here, and the system marks
// a robust mutex owner-dead at its holder's end (it does so only where the
// holder still maps it).
struct Mapping {
    std::string key;            // the shared-memory name, or kProcessKey and the name
    Shared* shared = nullptr;   // the shared object, or this process's own (priv)
    bool priv = false;          // not shared: process scope, unnamed, or the fallback
    bool inTable = false;       // a named one
    // Under g_tableGuard: handles opened by this process, handles inherited
    // from the parent, and whether this process is on the shared open count.
    int own = 0;
    int inherited = 0;
    bool onCount = false;
    // No handle of this process's own is open (under g_tableGuard; read by
    // lock and unlock, which then join or leave the count under the guard).
    std::atomic<bool> unowned{false};
    // The thread of this process that holds the mutex (its token; 0: none)
    // and its lock levels, and the threads of this process waiting for it.
    std::atomic<uint64_t> owner{0};
    std::atomic<int> depth{0};
    std::atomic<int> waiters{0};
};

constexpr const char kProcessKey[] = "process:";

// Tokens of the threads of this process that use named mutexes: never
// reused while the process runs, unlike thread ids and thread handles.
std::atomic<uint64_t> g_nextThreadToken{1};
thread_local uint64_t t_threadToken = 0;

uint64_t threadToken() {
    if (t_threadToken == 0)
        t_threadToken = g_nextThreadToken.fetch_add(1, std::memory_order_relaxed);
    return t_threadToken;
}

bool inUse(const Mapping* mp) {
    return mp->owner.load() != 0 || mp->waiters.load() > 0;
}

}  // namespace

struct NamedMutex {
    Mapping* mapping = nullptr;
    uint32_t generation = 0;  // the fork generation it was opened in
};

namespace {

constinit std::mutex g_tableGuard;

// The tables of this copy of the platform layer (under g_tableGuard): one
// mapping per name (also those closed while in use), the names that fell
// back to a private mutex and are not reported yet, and the names already
// reported once.
struct Tables {
    std::unordered_map<std::string, Mapping*> mappings;
    std::vector<std::string> pendingNotices;
    std::unordered_set<std::string> reportedNotices;
};
Tables* g_tables = nullptr;
// Set when the module unloads: mutexes are still closed after that (static
// destructors run after the unload), so the tables go with the last close.
bool g_freeWhenUnused = false;

// Built on first use (also again after they were freed).
Tables& tables() {
    if (g_tables == nullptr)
        g_tables = new Tables;
    return *g_tables;
}
std::unordered_map<std::string, Mapping*>& mappings() {
    return tables().mappings;
}
std::vector<std::string>& pendingNotices() {
    return tables().pendingNotices;
}
std::unordered_set<std::string>& reportedNotices() {
    return tables().reportedNotices;
}
std::atomic<bool> g_noticePending{false};
// Forks this copy has been through (under g_tableGuard): a handle opened in
// an earlier generation is an inherited one.
uint32_t g_generation = 0;

// Under g_tableGuard: frees the tables once the module is unloading and no
// named mutex of this copy is open any more.
void freeTablesIfUnused() {
    if (!g_freeWhenUnused || g_tables == nullptr || !g_tables->mappings.empty())
        return;
    delete g_tables;
    g_tables = nullptr;
    g_noticePending.store(false, std::memory_order_release);
}

// A module with its own copy of this layer that is unloaded (dlclose) must
// not leave its tables behind.
__attribute__((destructor)) void freeTablesAtUnload() {
    std::lock_guard<std::mutex> lk(g_tableGuard);
    g_freeWhenUnused = true;
    freeTablesIfUnused();
}

// Fork: the tables are taken over whole (no other thread of this copy is
// inside them). The child's only thread holds nothing that the parent's
// threads held; it is on no shared open count (its closes of what it
// inherited only unmap) until it opens or locks such a name; the mutexes
// private to the process start anew, as the parent's threads that held them
// are not there.
void lockTablesForFork() {
    g_tableGuard.lock();
}

void unlockTablesInParent() {
    g_tableGuard.unlock();
}

void takeOverTablesInChild() {
    t_threadToken = 0;
    ++g_generation;
    if (g_tables != nullptr) {
        for (auto& entry : g_tables->mappings) {
            Mapping* mp = entry.second;
            mp->owner.store(0);
            mp->depth.store(0);
            mp->waiters.store(0);
            mp->inherited += mp->own;
            mp->own = 0;
            mp->unowned.store(true);
            mp->onCount = false;
            if (mp->priv)
                initMutex(&mp->shared->mutex, false);
        }
    }
    g_tableGuard.unlock();
}

void registerForkHandlers() {
    [[maybe_unused]] static const bool registered =
        pthread_atfork(lockTablesForFork, unlockTablesInParent, takeOverTablesInChild) == 0;
}

}  // namespace

std::string namedMutexShmName(const char* name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "/pvmtx.";
    out += std::to_string(static_cast<unsigned long>(geteuid()));
    out.push_back('.');
    if (name == nullptr)
        return out;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '_' || c == '-') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    if (out.size() > 200) {
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llX", static_cast<unsigned long long>(fnv1a(name)));
        out.resize(180);
        out += tail;
    }
    return out;
}

namespace {

// Maps an existing object once its creator has finished it.
Shared* mapReady(int fd) {
    for (int waited = 0;; ++waited) {
        struct stat st;
        if (fstat(fd, &st) != 0)
            return nullptr;
        if (st.st_size >= static_cast<off_t>(sizeof(Shared)))
            break;
        if (waited >= kReadyWaitMs)
            return nullptr;
        sleep1ms();
    }
    void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return nullptr;
    Shared* s = static_cast<Shared*>(p);
    for (int waited = 0; s->magic.load(std::memory_order_acquire) != kMagic; ++waited) {
        if (waited >= kReadyWaitMs) {
            munmap(p, sizeof(Shared));
            return nullptr;
        }
        sleep1ms();
    }
    return s;
}

// Opens or creates the shared object, maps it and joins its open count; null
// on failure.
Shared* openShared(const char* sn) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = shm_open(sn, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            void* p = MAP_FAILED;
            if (ftruncate(fd, sizeof(Shared)) == 0)
                p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            close(fd);
            if (p == MAP_FAILED) {
                shm_unlink(sn);
                return nullptr;
            }
            Shared* s = static_cast<Shared*>(p);
            if (!initMutex(&s->meta, true) || !initMutex(&s->mutex, true)) {
                munmap(p, sizeof(Shared));
                shm_unlink(sn);
                return nullptr;
            }
            s->openCount = 1;
            s->unlinked = 0;
            s->magic.store(kMagic, std::memory_order_release);
            return s;
        }
        if (errno != EEXIST)
            return nullptr;
        fd = shm_open(sn, O_RDWR, 0);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;  // removed in between: create it anew
            return nullptr;
        }
        Shared* s = mapReady(fd);
        close(fd);
        if (s == nullptr)
            return nullptr;
        if (!lockMeta(s)) {
            munmap(s, sizeof(Shared));
            return nullptr;
        }
        if (s->unlinked) {
            // Its last holder closed it while we opened it.
            pthread_mutex_unlock(&s->meta);
            munmap(s, sizeof(Shared));
            continue;
        }
        ++s->openCount;
        pthread_mutex_unlock(&s->meta);
        return s;
    }
    return nullptr;
}

// Takes this process off the shared open count; the last one removes the
// name, so that a later open makes a new mutex.
void leaveShared(Shared* s, const char* sn) {
    if (lockMeta(s)) {
        if (--s->openCount <= 0 && !s->unlinked) {
            s->unlinked = 1;
            shm_unlink(sn);
        }
        pthread_mutex_unlock(&s->meta);
    }
}

// Under g_tableGuard: puts this process on the open count of a name it maps
// without being on it (a forked child's inherited one). A name removed since
// then has no count to join: the process goes on with the mutex it has.
void joinCount(Mapping* mp) {
    if (mp->priv || mp->onCount)
        return;
    Shared* s = mp->shared;
    if (lockMeta(s)) {
        if (!s->unlinked) {
            ++s->openCount;
            mp->onCount = true;
        }
        pthread_mutex_unlock(&s->meta);
    }
}

// A mutex private to this process, in storage of its own; null on failure.
Shared* newPrivate() {
    Shared* s = new (std::nothrow) Shared;
    if (s != nullptr && !initMutex(&s->mutex, false)) {
        delete s;
        s = nullptr;
    }
    return s;
}

// Leaves the open count (when on it) and unmaps, or destroys a private mutex;
// then frees the mapping.
void releaseMapping(Mapping* mp) {
    if (mp->priv) {
        pthread_mutex_destroy(&mp->shared->mutex);
        delete mp->shared;
    } else {
        if (mp->onCount)
            leaveShared(mp->shared, mp->key.c_str());
        munmap(mp->shared, sizeof(Shared));
    }
    delete mp;
}

// Under g_tableGuard, when a handle of this process's own closed or a use of
// a mapping without one ended: leaves the open count once neither is left,
// and frees the mapping once no inherited handle is left either.
void settle(Mapping* mp) {
    if (mp->own > 0 || inUse(mp))
        return;
    if (mp->inherited == 0) {
        mappings().erase(mp->key);
        releaseMapping(mp);
        freeTablesIfUnused();
    } else if (mp->onCount) {
        leaveShared(mp->shared, mp->key.c_str());
        mp->onCount = false;
    }
}

NamedMutex* openUnnamed() {
    std::unique_ptr<NamedMutex> m(new (std::nothrow) NamedMutex);
    std::unique_ptr<Mapping> mp(new (std::nothrow) Mapping);
    if (m == nullptr || mp == nullptr)
        return nullptr;
    mp->shared = newPrivate();
    if (mp->shared == nullptr)
        return nullptr;
    mp->priv = true;
    m->mapping = mp.release();
    return m.release();
}

// Under g_tableGuard: a new mapping of a name that no handle of this copy
// has open; null on failure. A name that cannot be shared gets a private
// mutex, reported once.
Mapping* openMapping(const std::string& key, const char* name, bool processScope) {
    std::unique_ptr<Mapping> mp(new (std::nothrow) Mapping);
    if (mp == nullptr)
        return nullptr;
    mp->key = key;
    mp->inTable = true;
    Shared* s = processScope ? nullptr : openShared(key.c_str());
    if (s != nullptr) {
        mp->onCount = true;
    } else {
        // Process scope; or another user's object under our name, no shared
        // memory, ...: the name still locks, within this process.
        s = newPrivate();
        if (s == nullptr)
            return nullptr;
        mp->priv = true;
    }
    mp->shared = s;
    try {
        mappings().emplace(key, mp.get());
    } catch (...) {
        releaseMapping(mp.release());
        throw;
    }
    if (mp->priv && !processScope) {
        try {
            if (reportedNotices().insert(name).second) {
                pendingNotices().push_back(name);
                g_noticePending.store(true, std::memory_order_release);
            }
        } catch (...) {
        }
    }
    return mp.release();
}

}  // namespace

NamedMutex* namedMutexOpen(const char* name, MutexScope scope) {
    registerForkHandlers();
    if (name == nullptr)
        return openUnnamed();
    try {
        const bool processScope = scope == MutexScope::Process;
        const std::string key = processScope ? std::string(kProcessKey) + name : namedMutexShmName(name);
        std::unique_ptr<NamedMutex> m(new (std::nothrow) NamedMutex);
        if (m == nullptr)
            return nullptr;
        std::lock_guard<std::mutex> lk(g_tableGuard);
        auto& table = mappings();
        auto it = table.find(key);
        Mapping* mp = nullptr;
        if (it != table.end()) {
            mp = it->second;
            joinCount(mp);
        } else {
            mp = openMapping(key, name, processScope);
            if (mp == nullptr)
                return nullptr;
        }
        ++mp->own;
        mp->unowned.store(false);
        m->mapping = mp;
        m->generation = g_generation;
        return m.release();
    } catch (...) {
        return nullptr;
    }
}

void namedMutexClose(NamedMutex* m) {
    if (m == nullptr)
        return;
    Mapping* mp = m->mapping;
    if (!mp->inTable) {
        delete m;
        releaseMapping(mp);
        return;
    }
    std::lock_guard<std::mutex> lk(g_tableGuard);
    const bool inheritedHandle = m->generation != g_generation;
    delete m;
    if (inheritedHandle) {
        --mp->inherited;
    } else if (--mp->own == 0) {
        mp->unowned.store(true);
    }
    // Held or waited for here: the mapping stays, and this process on the
    // count, until that use ends (or the process does).
    settle(mp);
}

bool namedMutexIsShared(const NamedMutex* m) {
    return m != nullptr && m->mapping != nullptr && !m->mapping->priv;
}

bool namedMutexTakeFallbackNotice(std::string& name) {
    if (!g_noticePending.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lk(g_tableGuard);
    auto& list = pendingNotices();
    if (list.empty())
        return false;
    name = std::move(list.front());
    list.erase(list.begin());
    g_noticePending.store(!list.empty(), std::memory_order_release);
    return true;
}

uint32_t namedMutexLock(NamedMutex* m, uint32_t timeoutMs) {
    if (m == nullptr || m->mapping == nullptr)
        return kWaitFailed;
    Mapping* mp = m->mapping;
    const uint64_t self = threadToken();
    if (mp->owner.load(std::memory_order_relaxed) == self) {
        mp->depth.fetch_add(1, std::memory_order_relaxed);
        return kWaitObject0;
    }
    // Counted before the wait, so that a close meanwhile keeps the mapping;
    // a use through inherited handles alone puts this process on the count.
    if (mp->unowned.load()) {
        std::lock_guard<std::mutex> lk(g_tableGuard);
        joinCount(mp);
        mp->waiters.fetch_add(1);
    } else {
        mp->waiters.fetch_add(1);
    }
    pthread_mutex_t* mx = &mp->shared->mutex;
    const int r = lockWithin(mx, timeoutMs);
    if (r == 0 || r == EOWNERDEAD) {
        // Owner-dead: we own it now; make it usable again.
        if (r == EOWNERDEAD)
            pthread_mutex_consistent(mx);
        mp->depth.store(1, std::memory_order_relaxed);
        mp->owner.store(self);
        mp->waiters.fetch_sub(1);
        return r == 0 ? kWaitObject0 : kWaitAbandoned;
    }
    if (mp->unowned.load()) {
        std::lock_guard<std::mutex> lk(g_tableGuard);
        mp->waiters.fetch_sub(1);
        settle(mp);
    } else {
        mp->waiters.fetch_sub(1);
    }
    return r == EBUSY || r == ETIMEDOUT ? kWaitTimeout : kWaitFailed;
}

bool namedMutexUnlock(NamedMutex* m) {
    if (m == nullptr || m->mapping == nullptr)
        return false;
    Mapping* mp = m->mapping;
    if (mp->owner.load(std::memory_order_relaxed) != threadToken())
        return false;
    if (mp->depth.fetch_sub(1, std::memory_order_relaxed) > 1)
        return true;
    if (mp->unowned.load()) {
        std::lock_guard<std::mutex> lk(g_tableGuard);
        mp->owner.store(0);
        const bool ok = pthread_mutex_unlock(&mp->shared->mutex) == 0;
        settle(mp);
        return ok;
    }
    mp->owner.store(0);
    return pthread_mutex_unlock(&mp->shared->mutex) == 0;
}

}  // namespace pv
