#include "framework/logger/LogFileMap.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/pv_fs.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace basalt::logger {

namespace {

// The head of a stage file; the staged bytes follow it.
struct StageHead {
    char magic[8];
    // Bytes staged after the head.
    uint64_t used;
    // The file's length when a flush began, kNoFlush when none runs.
    uint64_t flushFrom;
    uint64_t dev;
    uint64_t ino;
    char path[4096 - 40];
};
static_assert(sizeof(StageHead) == 4096, "the staged bytes start on a page of their own");
constexpr char kMagic[8] = {'P', 'V', 'L', 'S', 'T', 'G', '1', '\0'};
constexpr uint64_t kNoFlush = ~uint64_t{0};
constexpr size_t kStageFile = sizeof(StageHead) + LogFileMap::STAGE;
constexpr const char kShmDir[] = "/dev/shm/";

// The files of the process, one entry a file, shared by its handles. The
// SIGBUS handler reads only the atomics. Entries are taken and given up under
// g_slotsLock; the stage and the file's length are used under g_writeLock
// (taken after g_slotsLock where both are).
struct Slot {
    std::atomic<uintptr_t> base{0};
    std::atomic<size_t> size{0};
    std::atomic<bool> faulted{false};
    int refs = 0;
    FILE* file = nullptr;
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    // The length of the file's text, staged lines not counted.
    int64_t length = 0;
    // The same with the staged lines, read without the lock.
    std::atomic<int64_t> total{0};
    // The stage (null: lines go to the file at once).
    StageHead* head = nullptr;
    char* staged = nullptr;
    int stageFd = -1;
    // The stage's name (empty: not to be removed here). A plain array: the
    // entries outlive every static object that may still log at exit.
    char stageName[64] = {};
};
constexpr int kSlots = 32;
Slot g_slots[kSlots];
std::mutex g_slotsLock;
// Taken for every line: a short lock of its own (a flush holds it for one
// write at most, so a waiter spins a little and then yields).
class WriteLock {
public:
    void lock() {
        for (int spins = 0; m_held.exchange(true, std::memory_order_acquire); ++spins) {
            while (m_held.load(std::memory_order_relaxed)) {
                if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                    ++spins;
                } else {
                    sched_yield();
                }
            }
        }
    }
    void unlock() { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};
WriteLock g_writeLock;
// Whether some stage may hold bytes (skips the walk at a scope's end).
std::atomic<bool> g_anyStaged{false};
// From the process's exit on, lines go to the file at once.
std::atomic<bool> g_exiting{false};
std::atomic<unsigned> g_stageCount{0};
thread_local int t_scopes = 0;

struct sigaction g_prevBus;
uintptr_t g_pageSize = 4096;

// The timer: a thread made with the first staged line, ended at exit or
// unload. Plain pthread objects, so nothing of it is destroyed at exit
// while the thread may still use it.
pthread_mutex_t g_timerLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_timerCond;
pthread_t g_timer;
bool g_timerRuns = false;
bool g_timerStop = false;

void onBus(int sig, siginfo_t* info, void* context) {
    const uintptr_t addr = reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr);
    for (Slot& s : g_slots) {
        const uintptr_t base = s.base.load(std::memory_order_acquire);
        const size_t size = s.size.load(std::memory_order_acquire);
        if (base == 0 || addr < base || addr >= base + size)
            continue;
        // The stage was cut under the mapping: a blank page takes the copy,
        // the writer gives the stage up afterwards.
        void* page = reinterpret_cast<void*>(addr & ~(g_pageSize - 1));
        if (mmap(page, g_pageSize, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) !=
            MAP_FAILED) {
            s.faulted.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    if ((g_prevBus.sa_flags & SA_SIGINFO) != 0 && g_prevBus.sa_sigaction != nullptr) {
        g_prevBus.sa_sigaction(sig, info, context);
        return;
    }
    if (g_prevBus.sa_handler != SIG_DFL && g_prevBus.sa_handler != SIG_IGN && g_prevBus.sa_handler != nullptr) {
        g_prevBus.sa_handler(sig);
        return;
    }
    // Not ours: the fault comes back at once and ends the process as it would have.
    signal(SIGBUS, SIG_DFL);
}

bool writeAll(int fd, const char* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the pieces as one write where the system takes them whole.
bool writeAllV(int fd, struct iovec* v, int count) {
    while (count > 0) {
        const ssize_t n = ::writev(fd, v, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        size_t done = static_cast<size_t>(n);
        while (count > 0 && done >= v->iov_len) {
            done -= v->iov_len;
            ++v;
            --count;
        }
        if (count > 0) {
            v->iov_base = static_cast<char*>(v->iov_base) + done;
            v->iov_len -= done;
        }
    }
    return true;
}

// The file's length after a write: where the write left the file's offset
// (an append ends at the file's end, so a file cut from outside is measured
// again); without it, what was there and the bytes written.
void noteLength(Slot& s, size_t written) {
    const off_t at = lseek(s.fd, 0, SEEK_CUR);
    s.length = at >= 0 ? static_cast<int64_t>(at) : s.length + static_cast<int64_t>(written);
}

void noteTotal(Slot& s) {
    s.total.store(s.length + (s.head != nullptr ? static_cast<int64_t>(s.head->used) : 0), std::memory_order_relaxed);
}

// The stage's bytes go to the file; on return the stage is empty. A crash
// in between leaves flushFrom, so that the bytes already written are not
// written twice.
bool flushStage(Slot& s) {
    if (s.head == nullptr || s.head->used == 0)
        return true;
    const off_t end = lseek(s.fd, 0, SEEK_END);
    s.head->flushFrom = end >= 0 ? static_cast<uint64_t>(end) : kNoFlush;
    const bool ok = writeAll(s.fd, s.staged, s.head->used);
    noteLength(s, s.head->used);
    s.head->used = 0;
    s.head->flushFrom = kNoFlush;
    noteTotal(s);
    return ok;
}

void dropStage(Slot& s, bool remove) {
    s.size.store(0, std::memory_order_release);
    s.base.store(0, std::memory_order_release);
    if (s.head != nullptr)
        munmap(s.head, kStageFile);
    s.head = nullptr;
    s.staged = nullptr;
    if (remove && s.stageName[0] != '\0')
        shm_unlink(s.stageName);
    if (s.stageFd >= 0)
        ::close(s.stageFd);
    s.stageFd = -1;
    s.stageName[0] = '\0';
}

void flushEvery() {
    if (!g_anyStaged.exchange(false))
        return;
    // A stage is made and given up under the write lock: the walk needs no other.
    for (Slot& s : g_slots)
        flushStage(s);
}

void* timerLoop(void*) {
    pthread_mutex_lock(&g_timerLock);
    while (!g_timerStop) {
        struct timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += static_cast<long>(LogFileMap::FLUSH_PERIOD_MS) * 1000000L;
        until.tv_sec += until.tv_nsec / 1000000000L;
        until.tv_nsec %= 1000000000L;
        pthread_cond_timedwait(&g_timerCond, &g_timerLock, &until);
        if (g_timerStop)
            break;
        pthread_mutex_unlock(&g_timerLock);
        {
            std::lock_guard<WriteLock> guard(g_writeLock);
            flushEvery();
        }
        pthread_mutex_lock(&g_timerLock);
    }
    pthread_mutex_unlock(&g_timerLock);
    return nullptr;
}

void startTimer() {
    pthread_mutex_lock(&g_timerLock);
    if (!g_timerRuns && !g_timerStop) {
        // The timer takes no signal meant for the program's threads.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        g_timerRuns = pthread_create(&g_timer, nullptr, timerLoop, nullptr) == 0;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    pthread_mutex_unlock(&g_timerLock);
}

void stopTimer() {
    pthread_mutex_lock(&g_timerLock);
    const bool runs = g_timerRuns;
    g_timerStop = true;
    g_timerRuns = false;
    pthread_cond_signal(&g_timerCond);
    pthread_mutex_unlock(&g_timerLock);
    if (runs)
        pthread_join(g_timer, nullptr);
}

void forkPrepare() {
    g_slotsLock.lock();
    g_writeLock.lock();
    pthread_mutex_lock(&g_timerLock);
}

void forkParent() {
    pthread_mutex_unlock(&g_timerLock);
    g_writeLock.unlock();
    g_slotsLock.unlock();
}

// The child has no timer and shares the parent's stages, which stay the
// parent's: it gives them up (closing its copy of a stage's descriptor
// keeps the parent's lock) and writes its lines at once.
void forkChild() {
    g_timerRuns = false;
    pthread_mutex_unlock(&g_timerLock);
    for (Slot& s : g_slots) {
        if (s.refs > 0 && s.head != nullptr) {
            dropStage(s, false);
        }
    }
    g_writeLock.unlock();
    g_slotsLock.unlock();
}

// At the end of the process the stages go to their files and are removed;
// what is written after that (a stop banner from a destructor) goes to the
// file at once.
void atExit() {
    stopTimer();
    std::lock_guard<std::mutex> slots(g_slotsLock);
    std::lock_guard<WriteLock> guard(g_writeLock);
    g_exiting.store(true);
    for (Slot& s : g_slots) {
        if (s.refs > 0 && s.head != nullptr) {
            flushStage(s);
            dropStage(s, true);
        }
    }
}

std::atomic<bool> g_busInstalled{false};

// A module unloaded (dlclose) takes the handler's code with it: the handler
// that was there before comes back.
__attribute__((destructor)) void restoreBusHandler() {
    if (!g_busInstalled.exchange(false))
        return;
    struct sigaction now;
    if (sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == onBus)
        sigaction(SIGBUS, &g_prevBus, nullptr);
}

void installHooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        const long page = sysconf(_SC_PAGESIZE);
        if (page > 0)
            g_pageSize = static_cast<uintptr_t>(page);
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&g_timerCond, &attr);
        pthread_condattr_destroy(&attr);
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = onBus;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        if (sigaction(SIGBUS, &sa, &g_prevBus) == 0)
            g_busInstalled.store(true);
        pthread_atfork(forkPrepare, forkParent, forkChild);
        std::atexit(atExit);
    });
}

// The names of this user's stages begin so.
std::string stagePrefix() {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "pvlog.%lu.", static_cast<unsigned long>(geteuid()));
    return prefix;
}

// A new stage for the file of s, locked by this process; none when the
// system has no room for it.
void makeStage(Slot& s, const std::string& path) {
    char name[sizeof s.stageName];
    std::snprintf(name, sizeof name, "/%s%ld.%u", stagePrefix().c_str(), static_cast<long>(getpid()),
                  g_stageCount.fetch_add(1));
    const int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    void* p = MAP_FAILED;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && ftruncate(fd, static_cast<off_t>(kStageFile)) == 0)
        p = mmap(nullptr, kStageFile, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        shm_unlink(name);
        ::close(fd);
        return;
    }
    // The pages are made once: the stage is written over and over in place.
    madvise(p, kStageFile, MADV_POPULATE_WRITE);
    s.head = static_cast<StageHead*>(p);
    s.staged = static_cast<char*>(p) + sizeof(StageHead);
    s.stageFd = fd;
    std::memcpy(s.stageName, name, sizeof name);
    const std::string full = pv::absolutePath(path);
    std::memset(s.head, 0, sizeof(StageHead));
    std::memcpy(s.head->path, full.data(), std::min(full.size(), sizeof s.head->path - 1));
    s.head->dev = static_cast<uint64_t>(s.dev);
    s.head->ino = static_cast<uint64_t>(s.ino);
    s.head->used = 0;
    s.head->flushFrom = kNoFlush;
    std::memcpy(s.head->magic, kMagic, sizeof kMagic);
    s.faulted.store(false, std::memory_order_release);
    s.base.store(reinterpret_cast<uintptr_t>(p), std::memory_order_release);
    s.size.store(kStageFile, std::memory_order_release);
}

// How many of the staged bytes a flush cut short had already written: the
// file holds them from flushFrom on (nothing counts when it holds other bytes
// there).
size_t writtenBefore(int fd, const StageHead& head, const char* staged) {
    if (head.flushFrom == kNoFlush)
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != head.dev ||
        static_cast<uint64_t>(st.st_ino) != head.ino || static_cast<uint64_t>(st.st_size) < head.flushFrom)
        return 0;
    const size_t there = static_cast<size_t>(std::min<uint64_t>(st.st_size - head.flushFrom, head.used));
    std::string bytes(there, '\0');
    if (there > 0 && pread(fd, bytes.data(), there, static_cast<off_t>(head.flushFrom)) != static_cast<ssize_t>(there))
        return 0;
    return std::memcmp(bytes.data(), staged, there) == 0 ? there : 0;
}

// Takes in one stage whose writer is gone: its lines go to the log it names.
bool recoverStage(const std::string& name) {
    const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    // A live writer holds the lock; a stage of another user is not read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        static_cast<size_t>(st.st_size) != kStageFile || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    void* p = mmap(nullptr, kStageFile, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    bool taken = false;
    if (p != MAP_FAILED) {
        StageHead* head = static_cast<StageHead*>(p);
        const char* staged = static_cast<char*>(p) + sizeof(StageHead);
        head->path[sizeof head->path - 1] = '\0';
        bool done = std::memcmp(head->magic, kMagic, sizeof kMagic) != 0 || head->used == 0 ||
                    head->used > LogFileMap::STAGE || head->path[0] == '\0';
        if (!done) {
            // Read too: a write cut short is compared with the file.
            FILE* log = pv::openOwnFile(head->path, "a+b");
            if (log != nullptr) {
                const size_t skip = writtenBefore(fileno(log), *head, staged);
                done = writeAll(fileno(log), staged + skip, static_cast<size_t>(head->used) - skip);
                fclose(log);
            }
        }
        if (done) {
            head->used = 0;
            shm_unlink(("/" + name).c_str());
            taken = true;
        }
        munmap(p, kStageFile);
    }
    ::close(fd);
    return taken;
}

// The length of the text of a file an earlier writer left: trailing zero
// bytes are the fill a mapped writer that died could leave.
int64_t textLength(int fd, int64_t size) {
    char block[4096];
    while (size > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(size, sizeof block));
        if (pread(fd, block, n, static_cast<off_t>(size - static_cast<int64_t>(n))) != static_cast<ssize_t>(n))
            return size;
        size_t k = n;
        while (k > 0 && block[k - 1] == '\0')
            --k;
        size -= static_cast<int64_t>(n - k);
        if (k > 0)
            break;
    }
    return size;
}

// Finds the stages of this user whose writer is gone and appends their
// lines to their logs; the count of stages taken in.
int recoverStages() {
    const std::string prefix = stagePrefix();
    DIR* dir = opendir(kShmDir);
    if (dir == nullptr)
        return 0;
    int taken = 0;
    while (const struct dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // A live stage (this process's own among them) is locked and stays.
        if (name.compare(0, prefix.size(), prefix) == 0 && recoverStage(name))
            ++taken;
    }
    closedir(dir);
    return taken;
}

bool appendTo(Slot& s, const char* data, size_t length) {
    std::lock_guard<WriteLock> guard(g_writeLock);
    const size_t need = length + 2;
    if (s.head != nullptr && t_scopes > 0 && need <= LogFileMap::STAGE && !g_exiting.load()) {
        if (s.head->used + need > LogFileMap::STAGE)
            flushStage(s);
        char* at = s.staged + s.head->used;
        std::memcpy(at, data, length);
        at[length] = '\r';
        at[length + 1] = '\n';
        if (!s.faulted.load(std::memory_order_acquire)) {
            s.head->used += need;
            noteTotal(s);
            if (!g_anyStaged.load(std::memory_order_relaxed)) {
                g_anyStaged.store(true, std::memory_order_relaxed);
                startTimer();
            }
            return true;
        }
        // Cut from outside: what it held is gone; the line goes at once.
        dropStage(s, false);
    }
    // At once, behind what is staged, in one write.
    struct iovec v[3];
    int count = 0;
    const size_t before = s.head != nullptr ? static_cast<size_t>(s.head->used) : 0;
    if (before > 0) {
        s.head->flushFrom = static_cast<uint64_t>(lseek(s.fd, 0, SEEK_END));
        v[count++] = {s.staged, before};
    }
    v[count++] = {const_cast<char*>(data), length};
    v[count++] = {const_cast<char*>("\r\n"), 2};
    const bool ok = writeAllV(s.fd, v, count);
    if (before > 0) {
        s.head->used = 0;
        s.head->flushFrom = kNoFlush;
    }
    noteLength(s, before + need);
    noteTotal(s);
    return ok;
}

void release(Slot& s) {
    if (--s.refs > 0)
        return;
    {
        std::lock_guard<WriteLock> guard(g_writeLock);
        flushStage(s);
        dropStage(s, true);
    }
    fclose(s.file);
    s.file = nullptr;
    s.fd = -1;
    s.length = 0;
}

} // namespace

LogFileMap::~LogFileMap() {
    close();
}

bool LogFileMap::open(const std::string& path) {
    close();
    FILE* file = pv::openOwnFile(path, "a+b");
    if (file == nullptr)
        return false;
    const int fd = fileno(file);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        fclose(file);
        return false;
    }
    installHooks();
    std::lock_guard<std::mutex> guard(g_slotsLock);
    int free = -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = g_slots[i];
        if (s.refs > 0 && s.dev == st.st_dev && s.ino == st.st_ino) {
            // Open here already: this handle shares it.
            fclose(file);
            ++s.refs;
            m_slot = i;
            return true;
        }
        if (s.refs == 0 && free < 0)
            free = i;
    }
    // Lines of writers that died go to their logs first (this one's among them).
    recoverStages();
    if (fstat(fd, &st) != 0)
        st.st_size = 0;
    // An earlier writer that died may have left zero fill after its text.
    const int64_t text = textLength(fd, st.st_size);
    if (text < st.st_size && ftruncate(fd, static_cast<off_t>(text)) == 0)
        st.st_size = text;
    if (free < 0) {
        m_file = file;
        m_length = st.st_size;
        return true;
    }
    Slot& s = g_slots[free];
    std::lock_guard<WriteLock> write(g_writeLock);
    s.refs = 1;
    s.file = file;
    s.fd = fd;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.length = st.st_size;
    if (!g_exiting.load())
        makeStage(s, path);
    noteTotal(s);
    m_slot = free;
    return true;
}

int64_t LogFileMap::length() const {
    if (m_slot < 0)
        return m_length;
    return g_slots[m_slot].total.load(std::memory_order_relaxed);
}

bool LogFileMap::appendLine(const char* data, size_t length) {
    if (m_slot >= 0)
        return appendTo(g_slots[m_slot], data, length);
    if (m_file == nullptr)
        return false;
    struct iovec v[2] = {{const_cast<char*>(data), length}, {const_cast<char*>("\r\n"), 2}};
    if (!writeAllV(fileno(m_file), v, 2))
        return false;
    m_length += static_cast<int64_t>(length + 2);
    return true;
}

void LogFileMap::close() {
    if (m_slot >= 0) {
        std::lock_guard<std::mutex> guard(g_slotsLock);
        release(g_slots[m_slot]);
        m_slot = -1;
    }
    if (m_file != nullptr)
        fclose(m_file);
    m_file = nullptr;
    m_length = 0;
}

void LogFileMap::enterScope() {
    ++t_scopes;
}

void LogFileMap::leaveScope() {
    if (t_scopes > 0 && --t_scopes == 0 && g_anyStaged.load(std::memory_order_relaxed))
        flushAll();
}

void LogFileMap::flushAll() {
    std::lock_guard<WriteLock> guard(g_writeLock);
    flushEvery();
}


} // namespace basalt::logger
