#include "framework/logger/LogFileMap.h"

#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The mapped files of the process, one entry a file, shared by its handles.
// The SIGBUS handler reads only the atomics; the rest is used under the
// logger's line lock, and entries are taken, given up and walked by the
// process hooks under g_slotsLock.
struct Slot {
    std::atomic<uintptr_t> base{0};
    std::atomic<size_t> size{0};
    std::atomic<bool> faulted{false};
    int refs = 0;
    FILE* file = nullptr;
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    // Another process maps the file (or this is a forked child): write() per line.
    bool plain = false;
    char* map = nullptr;
    size_t mapSize = 0;
    // The file's size as set here (the text and the zero fill).
    size_t capacity = 0;
    int64_t length = 0;
};
constexpr int kSlots = 32;
Slot g_slots[kSlots];
std::mutex g_slotsLock;
struct sigaction g_prevBus;
uintptr_t g_pageSize = 4096;

void onBus(int sig, siginfo_t* info, void* context) {
    const uintptr_t addr = reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr);
    for (Slot& s : g_slots) {
        const uintptr_t base = s.base.load(std::memory_order_acquire);
        const size_t size = s.size.load(std::memory_order_acquire);
        if (base == 0 || addr < base || addr >= base + size)
            continue;
        // The file was cut under the mapping: a blank page takes the copy,
        // the writer finds the new end of the file afterwards.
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

void unmap(Slot& s) {
    s.size.store(0, std::memory_order_release);
    s.base.store(0, std::memory_order_release);
    if (s.map != nullptr)
        munmap(s.map, s.mapSize);
    s.map = nullptr;
    s.mapSize = 0;
}

void forkPrepare() {
    g_slotsLock.lock();
}

void forkParent() {
    g_slotsLock.unlock();
}

// The child shares the parent's pages and lock: it gives the mapping up and
// appends with write() should it log.
void forkChild() {
    for (Slot& s : g_slots) {
        if (s.refs > 0 && !s.plain) {
            unmap(s);
            s.plain = true;
            s.length = lseek(s.fd, 0, SEEK_END);
        }
    }
    g_slotsLock.unlock();
}

// A process that ends without closing its logs leaves their text cut to
// length. The mappings stay: a line written after this (a stop banner from a
// destructor) extends the file again.
void atExit() {
    std::lock_guard<std::mutex> guard(g_slotsLock);
    for (Slot& s : g_slots) {
        if (s.refs > 0 && !s.plain && s.capacity != static_cast<size_t>(s.length) &&
            ftruncate(s.fd, static_cast<off_t>(s.length)) == 0)
            s.capacity = static_cast<size_t>(s.length);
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

// The end of the text in the first size bytes: trailing zero bytes are fill.
size_t textEnd(const char* data, size_t size) {
    while (size > 0 && data[size - 1] == '\0')
        --size;
    return size;
}

size_t roundUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

// The mapping is reserved ahead of the file (at least twice its last size,
// at least kReserve): the file grows a chunk at a time without a remap each
// time. Nothing is written past the file's size.
constexpr size_t kReserve = 4 * 1024 * 1024;

bool remap(Slot& s, size_t capacity) {
    size_t size = s.mapSize * 2 > kReserve ? s.mapSize * 2 : kReserve;
    if (size < capacity)
        size = roundUp(capacity, kReserve);
    void* p = s.map == nullptr ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, s.fd, 0)
                               : mremap(s.map, s.mapSize, size, MREMAP_MAYMOVE);
    s.size.store(0, std::memory_order_release);
    if (p == MAP_FAILED) {
        // mremap leaves the old mapping in place.
        unmap(s);
        return false;
    }
    s.map = static_cast<char*>(p);
    s.mapSize = size;
    s.base.store(reinterpret_cast<uintptr_t>(s.map), std::memory_order_release);
    s.size.store(s.mapSize, std::memory_order_release);
    return true;
}

// Makes the pages of [from, to) of the mapping writable in one call, so that
// the lines that reach them do not fault once a page. Where the system cannot,
// they fault as before.
void prefault(Slot& s, size_t from, size_t to) {
    if (from < to)
        madvise(s.map + from, to - from, MADV_POPULATE_WRITE);
}

// Room for need bytes of text: the file is extended a chunk at a time (one
// ftruncate, and a remap when the mapping is shorter).
bool grow(Slot& s, size_t need) {
    if (need <= s.capacity && s.map != nullptr)
        return true;
    const size_t capacity = roundUp(need, LogFileMap::CHUNK);
    if (ftruncate(s.fd, static_cast<off_t>(capacity)) != 0)
        return false;
    const size_t before = s.map != nullptr && s.capacity < capacity ? s.capacity : 0;
    s.capacity = capacity;
    if (s.mapSize < capacity && !remap(s, capacity))
        return false;
    prefault(s, before / g_pageSize * g_pageSize, capacity);
    return true;
}

// The text of the mapped file ends at its last non-zero byte (after a crash
// of its writer, or after it was cut from outside).
bool findEnd(Slot& s) {
    s.faulted.store(false, std::memory_order_release);
    unmap(s);
    struct stat st;
    if (fstat(s.fd, &st) != 0)
        return false;
    s.capacity = static_cast<size_t>(st.st_size);
    s.length = 0;
    if (s.capacity > 0) {
        if (!remap(s, s.capacity))
            return false;
        s.length = static_cast<int64_t>(textEnd(s.map, s.capacity));
    }
    return true;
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

bool appendTo(Slot& s, const char* data, size_t length) {
    if (!s.plain) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!grow(s, static_cast<size_t>(s.length) + length))
                break;
            std::memcpy(s.map + s.length, data, length);
            if (!s.faulted.load(std::memory_order_acquire)) {
                s.length += static_cast<int64_t>(length);
                return true;
            }
            // Cut from outside: the line goes again after the file's new end.
            if (!findEnd(s))
                break;
        }
        // The mapping cannot be kept: the file is appended to from here on.
        unmap(s);
        if (s.capacity > static_cast<size_t>(s.length) && ftruncate(s.fd, s.length) == 0)
            s.capacity = static_cast<size_t>(s.length);
        s.plain = true;
    }
    if (!writeAll(s.fd, data, length))
        return false;
    s.length += static_cast<int64_t>(length);
    return true;
}

void release(Slot& s) {
    if (--s.refs > 0)
        return;
    if (!s.plain && s.capacity != static_cast<size_t>(s.length)) {
        // Only the fill set here is cut: a file someone else made longer keeps its bytes.
        struct stat st;
        if (fstat(s.fd, &st) == 0 && static_cast<size_t>(st.st_size) == s.capacity)
            ftruncate(s.fd, static_cast<off_t>(s.length));
    }
    unmap(s);
    fclose(s.file);
    s.file = nullptr;
    s.fd = -1;
    s.plain = false;
    s.capacity = 0;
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
    if (free < 0) {
        m_file = file;
        m_length = st.st_size;
        return true;
    }
    Slot& s = g_slots[free];
    s.refs = 1;
    s.file = file;
    s.fd = fd;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.faulted.store(false);
    m_slot = free;
    // One process maps the file at a time: a second one appends.
    s.plain = flock(fd, LOCK_EX | LOCK_NB) != 0 || (st.st_size > 0 && !remap(s, static_cast<size_t>(st.st_size)));
    s.capacity = static_cast<size_t>(st.st_size);
    s.length = st.st_size;
    if (!s.plain && s.capacity > 0) {
        // A writer that died left zero fill after its text: cut it off.
        const size_t end = textEnd(s.map, s.capacity);
        s.length = static_cast<int64_t>(end);
        if (end < s.capacity && ftruncate(fd, static_cast<off_t>(end)) == 0)
            s.capacity = end;
    }
    return true;
}

bool LogFileMap::isMapped() const {
    return m_slot >= 0 && !g_slots[m_slot].plain;
}

int64_t LogFileMap::length() const {
    return m_slot >= 0 ? g_slots[m_slot].length : m_length;
}

bool LogFileMap::append(const char* data, size_t length) {
    if (length == 0)
        return isOpen();
    if (m_slot >= 0)
        return appendTo(g_slots[m_slot], data, length);
    if (m_file == nullptr || !writeAll(fileno(m_file), data, length))
        return false;
    m_length += static_cast<int64_t>(length);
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

} // namespace basalt::logger
