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

bool initMutex(pthread_mutex_t* m, bool shared, bool recursive) {
    pthread_mutexattr_t a;
    if (pthread_mutexattr_init(&a) != 0)
        return false;
    bool ok = pthread_mutexattr_setpshared(&a, shared ? PTHREAD_PROCESS_SHARED : PTHREAD_PROCESS_PRIVATE) == 0 &&
              pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutexattr_settype(&a, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL) == 0 &&
              pthread_mutex_init(m, &a) == 0;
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

// One mapping per name in this process, so that every GMutex of one name
// locks the very same mutex object; the shared open count counts processes.
struct Mapping {
    std::string shmName;
    Shared* shared = nullptr;
    int localCount = 0;
    bool priv = false;  // the shared object could not be opened: a private mutex
    // Lock levels held, and waits under way, by threads of this process. While
    // there are any, the memory stays mapped: the system marks a robust mutex
    // owner-dead at its holder's end only where the holder still maps it.
    std::atomic<int> users{0};
    Mapping* nextKept = nullptr;
};

}  // namespace

struct NamedMutex {
    Shared* shared = nullptr;   // private: owned; named: the mapping's
    Mapping* mapping = nullptr; // null for a private mutex
};

namespace {

constinit std::mutex g_tableGuard;

// The tables of this copy of the platform layer (under g_tableGuard): one
// mapping per name, the names that fell back to a private mutex and are not
// reported yet, and the names already reported once.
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
// Mappings whose last handle closed while a thread of this process held or
// waited for the mutex (under g_tableGuard): kept until the process ends.
Mapping* g_kept = nullptr;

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

NamedMutex* openPrivate() {
    NamedMutex* m = new (std::nothrow) NamedMutex;
    if (m == nullptr)
        return nullptr;
    m->shared = new (std::nothrow) Shared;
    if (m->shared == nullptr || !initMutex(&m->shared->mutex, false, true)) {
        delete m->shared;
        delete m;
        return nullptr;
    }
    return m;
}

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

}  // namespace

namespace {

// Opens or creates the shared object and maps it; null on failure.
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
            if (!initMutex(&s->meta, true, false) || !initMutex(&s->mutex, true, true)) {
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

void closeShared(Shared* s, const char* sn) {
    leaveShared(s, sn);
    munmap(s, sizeof(Shared));
}

// Closes a shared mapping, or destroys a private fallback mutex.
void releaseMapping(Shared* s, bool priv, const char* sn) {
    if (!priv) {
        closeShared(s, sn);
        return;
    }
    pthread_mutex_destroy(&s->mutex);
    delete s;
}

}  // namespace

NamedMutex* namedMutexOpen(const char* name) {
    if (name == nullptr)
        return openPrivate();
    try {
        std::string sn = namedMutexShmName(name);
        std::lock_guard<std::mutex> lk(g_tableGuard);
        auto& table = mappings();
        auto it = table.find(sn);
        Mapping* mp = nullptr;
        if (it != table.end()) {
            mp = it->second;
        } else {
            bool priv = false;
            Shared* s = openShared(sn.c_str());
            if (s == nullptr) {
                // Another user's object under our name, no shared memory, ...:
                // the name still locks, within this process.
                s = new (std::nothrow) Shared;
                if (s == nullptr || !initMutex(&s->mutex, false, true)) {
                    delete s;
                    return nullptr;
                }
                priv = true;
            }
            mp = new (std::nothrow) Mapping;
            if (mp == nullptr) {
                releaseMapping(s, priv, sn.c_str());
                return nullptr;
            }
            mp->shmName = sn;
            mp->shared = s;
            mp->priv = priv;
            try {
                table.emplace(sn, mp);
                if (priv && reportedNotices().insert(name).second) {
                    pendingNotices().push_back(name);
                    g_noticePending.store(true, std::memory_order_release);
                }
            } catch (...) {
                table.erase(sn);
                releaseMapping(s, priv, sn.c_str());
                delete mp;
                return nullptr;
            }
        }
        NamedMutex* m = new (std::nothrow) NamedMutex;
        if (m == nullptr) {
            if (mp->localCount == 0) {
                table.erase(sn);
                releaseMapping(mp->shared, mp->priv, sn.c_str());
                delete mp;
            }
            return nullptr;
        }
        ++mp->localCount;
        m->mapping = mp;
        m->shared = mp->shared;
        return m;
    } catch (...) {
        return nullptr;
    }
}

void namedMutexClose(NamedMutex* m) {
    if (m == nullptr)
        return;
    if (m->mapping == nullptr) {
        pthread_mutex_destroy(&m->shared->mutex);
        delete m->shared;
        delete m;
        return;
    }
    std::lock_guard<std::mutex> lk(g_tableGuard);
    Mapping* mp = m->mapping;
    delete m;
    if (--mp->localCount > 0)
        return;
    mappings().erase(mp->shmName);
    if (mp->users.load() > 0) {
        // Held or waited for here: the name is given up, the mutex stays
        // mapped for the rest of the process.
        if (!mp->priv)
            leaveShared(mp->shared, mp->shmName.c_str());
        mp->nextKept = g_kept;
        g_kept = mp;
    } else {
        releaseMapping(mp->shared, mp->priv, mp->shmName.c_str());
        delete mp;
    }
    freeTablesIfUnused();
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
    if (m == nullptr || m->shared == nullptr)
        return kWaitFailed;
    pthread_mutex_t* mx = &m->shared->mutex;
    Mapping* mp = m->mapping;
    // Counted before the wait, so that a close meanwhile keeps the memory.
    if (mp != nullptr)
        mp->users.fetch_add(1);
    const int r = lockWithin(mx, timeoutMs);
    if (r == 0)
        return kWaitObject0;
    if (r == EOWNERDEAD) {
        // We own it now; make it usable again.
        pthread_mutex_consistent(mx);
        return kWaitAbandoned;
    }
    if (mp != nullptr)
        mp->users.fetch_sub(1);
    return r == EBUSY || r == ETIMEDOUT ? kWaitTimeout : kWaitFailed;
}

bool namedMutexUnlock(NamedMutex* m) {
    if (m == nullptr || m->shared == nullptr)
        return false;
    if (pthread_mutex_unlock(&m->shared->mutex) != 0)
        return false;
    if (m->mapping != nullptr)
        m->mapping->users.fetch_sub(1);
    return true;
}

}  // namespace pv
