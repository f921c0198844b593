#include "platform/pv_named_mutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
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
// An object at a name is made whole before it gets the name. One found there
// without its magic was left by a creator killed while making it, or is
// being made by a creator of an older build that names it first: it gets
// this long to become ready before it is replaced.
constexpr int kStaleGraceMs = 250;
// Where the system keeps the shared-memory objects (a tmpfs), so that an
// object can be made without a name and linked to its name when ready.
constexpr const char kShmDir[] = "/dev/shm";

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
// of its own open or a thread of it holds or waits for the mutex (a use),
// and keeps the mapping while it also has inherited handles (a forked
// child's, opened before the fork). So the count is never lowered for a use
// that did not raise it, another process waits for a holder here, and the
// system marks a robust mutex owner-dead at its holder's end (it does so only
// where the holder still maps it).
struct Mapping {
    std::string key;            // the shared-memory name, or kProcessKey and the name
    Shared* shared = nullptr;   // the shared object, or this process's own (priv)
    bool priv = false;          // not shared: process scope or unnamed
    bool inTable = false;       // a named one
    // Under g_tableGuard: handles opened by this process, handles inherited
    // from the parent, and whether this process is on the shared open count.
    int own = 0;
    int inherited = 0;
    bool onCount = false;
    // The uses (threads of this process that hold or wait for the mutex),
    // and kUnowned while no handle of this process's own is open (changed
    // under g_tableGuard). One word, so that a use that begins or ends and
    // the close of the last own handle are ordered: a use that begins with
    // kUnowned set joins the count, and one that ends then settles, under
    // g_tableGuard; a close that finds a use leaves the settling to it.
    std::atomic<uint32_t> uses{0};
    // The thread of this process that holds the mutex (its token; 0: none)
    // and its lock levels.
    std::atomic<uint64_t> owner{0};
    std::atomic<int> depth{0};
};

constexpr uint32_t kUnowned = 0x80000000u;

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
    return (mp->uses.load() & ~kUnowned) != 0;
}

}  // namespace

struct NamedMutex {
    Mapping* mapping = nullptr;
    uint32_t generation = 0;  // the fork generation it was opened in
};

namespace {

constinit std::mutex g_tableGuard;

// The table of this copy of the platform layer (under g_tableGuard): one
// mapping per name (also those closed while in use).
struct Tables {
    std::unordered_map<std::string, Mapping*> mappings;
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
            mp->uses.store(kUnowned);
            mp->inherited += mp->own;
            mp->own = 0;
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

std::atomic<void (*)()> g_beforeReady{nullptr};

// The object's mapping when it is whole (its size and magic); null otherwise.
Shared* mapIfWhole(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Shared)))
        return nullptr;
    void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return nullptr;
    Shared* s = static_cast<Shared*>(p);
    if (s->magic.load(std::memory_order_acquire) == kMagic)
        return s;
    munmap(p, sizeof(Shared));
    return nullptr;
}

// Maps an object opened at a name once it is whole, waiting the grace time
// for one being made by an older build; null when it is not whole then.
Shared* mapWhole(int fd) {
    for (int waited = 0;; ++waited) {
        if (Shared* s = mapIfWhole(fd))
            return s;
        if (waited >= kStaleGraceMs)
            return nullptr;
        sleep1ms();
    }
}

// Removes a stale object from the name, unless the name was given to another
// object meanwhile or the object became whole. The openers that find it
// stale take turns (a file lock on the object), so one of them removes it and
// the others find the name free or the new object at it. False on failure.
bool removeStale(int fd, const char* sn) {
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    bool ok = true;
    const int now = shm_open(sn, O_RDONLY, 0);
    if (now >= 0) {
        struct stat a, b;
        if (fstat(fd, &a) != 0 || fstat(now, &b) != 0) {
            ok = false;
        } else if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
            if (Shared* s = mapIfWhole(fd))
                munmap(s, sizeof(Shared));
            else if (shm_unlink(sn) != 0 && errno != ENOENT)
                ok = false;
        }
        close(now);
    } else if (errno != ENOENT) {
        ok = false;
    }
    flock(fd, LOCK_UN);
    return ok;
}

// Makes a whole object without a name and gives it the name when the name is
// free: a creator that ends on the way leaves nothing at the name. The object
// counts this process. Null with errno EEXIST when the name is taken.
Shared* createAtName(const char* sn) {
    const int fd = open(kShmDir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    Shared* s = nullptr;
    if (ftruncate(fd, sizeof(Shared)) == 0) {
        void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED)
            s = static_cast<Shared*>(p);
    }
    bool ok = s != nullptr;
    if (ok) {
        if (void (*hook)() = g_beforeReady.load())
            hook();
        ok = initMutex(&s->meta, true) && initMutex(&s->mutex, true);
    }
    if (ok) {
        s->openCount = 1;
        s->unlinked = 0;
        s->magic.store(kMagic, std::memory_order_release);
        // link(2) fails when the name exists: of two creators one gets it.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const std::string path = std::string(kShmDir) + sn;
        ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    const int err = errno;
    close(fd);
    if (!ok && s != nullptr) {
        munmap(s, sizeof(Shared));
        s = nullptr;
    }
    errno = err;
    return s;
}

// Opens the shared object of the name, or makes it, maps it and joins its
// open count; null on failure.
Shared* openShared(const char* sn) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = shm_open(sn, O_RDWR, 0);
        if (fd < 0) {
            if (errno != ENOENT)
                return nullptr;
            if (Shared* made = createAtName(sn))
                return made;
            if (errno != EEXIST)
                return nullptr;
            continue;  // made by another process meanwhile: open that one
        }
        Shared* s = mapWhole(fd);
        if (s == nullptr) {
            // Not whole after the grace time: its creator is gone.
            const bool removed = removeStale(fd, sn);
            close(fd);
            if (!removed)
                return nullptr;
            continue;
        }
        close(fd);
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
// has open; null on failure. A shared name that cannot be had (another
// user's object at it, no shared memory, ...) is a failure: a lock private
// to this process would let other processes in.
Mapping* openMapping(const std::string& key, bool processScope) {
    std::unique_ptr<Mapping> mp(new (std::nothrow) Mapping);
    if (mp == nullptr)
        return nullptr;
    mp->key = key;
    mp->inTable = true;
    Shared* s = processScope ? newPrivate() : openShared(key.c_str());
    if (s == nullptr)
        return nullptr;
    mp->shared = s;
    mp->priv = processScope;
    mp->onCount = !processScope;
    try {
        mappings().emplace(key, mp.get());
    } catch (...) {
        releaseMapping(mp.release());
        throw;
    }
    return mp.release();
}

// A thread begins to wait for the mutex: the process joins the count when
// it has no handle of its own open.
void beginUse(Mapping* mp) {
    if ((mp->uses.fetch_add(1) & kUnowned) != 0) {
        std::lock_guard<std::mutex> lk(g_tableGuard);
        joinCount(mp);
    }
}

// A wait or a hold ends: the last use of a process without a handle of its
// own open settles, under g_tableGuard (which may free the mapping).
void endUse(Mapping* mp) {
    uint32_t u = mp->uses.load();
    while ((u & kUnowned) == 0) {
        if (mp->uses.compare_exchange_weak(u, u - 1))
            return;
    }
    std::lock_guard<std::mutex> lk(g_tableGuard);
    mp->uses.fetch_sub(1);
    settle(mp);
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
            mp = openMapping(key, processScope);
            if (mp == nullptr)
                return nullptr;
        }
        ++mp->own;
        mp->uses.fetch_and(~kUnowned);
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
        mp->uses.fetch_or(kUnowned);
    }
    // Held or waited for here: the mapping stays, and this process on the
    // count, until that use ends (or the process does).
    settle(mp);
}

bool namedMutexIsShared(const NamedMutex* m) {
    return m != nullptr && m->mapping != nullptr && !m->mapping->priv;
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
    beginUse(mp);
    pthread_mutex_t* mx = &mp->shared->mutex;
    const int r = lockWithin(mx, timeoutMs);
    if (r == 0 || r == EOWNERDEAD) {
        // Owner-dead: we own it now; make it usable again.
        if (r == EOWNERDEAD)
            pthread_mutex_consistent(mx);
        mp->depth.store(1, std::memory_order_relaxed);
        mp->owner.store(self);
        return r == 0 ? kWaitObject0 : kWaitAbandoned;
    }
    endUse(mp);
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
    mp->owner.store(0);
    const bool ok = pthread_mutex_unlock(&mp->shared->mutex) == 0;
    endUse(mp);
    return ok;
}

int namedMutexOpenCount(const NamedMutex* m) {
    if (!namedMutexIsShared(m))
        return -1;
    Shared* s = m->mapping->shared;
    if (!lockMeta(s))
        return -1;
    const int n = s->openCount;
    pthread_mutex_unlock(&s->meta);
    return n;
}

void namedMutexSetBeforeReadyHook(void (*hook)()) {
    g_beforeReady.store(hook);
}

}  // namespace pv
