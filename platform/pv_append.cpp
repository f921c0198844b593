#include "platform/pv_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/pv_fs.h"

namespace pv {
namespace {

constinit std::atomic<AppendTestHook> g_hook{nullptr};
// Until when (monotonic) a busy append lock is not waited for: a holder kept
// it past the wait, and every append of the process would wait for it again.
constinit std::atomic<int64_t> g_noWaitUntil{0};

// Where this process's own last appends that ended without a line end left
// their files (device, inode, end): a tail there is theirs, and whole.
struct OwnEnd {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t end = -1;
};
constexpr size_t kOwnEnds = 16;
constinit std::mutex g_ownGuard;
OwnEnd g_ownEnds[kOwnEnds];
size_t g_ownNext = 0;
// How many of them are kept: none, for a process whose appends all end lines.
constinit std::atomic<size_t> g_ownKept{0};

int64_t steadyMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool identityOf(int fd, uint64_t& device, uint64_t& inode) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    device = static_cast<uint64_t>(st.st_dev);
    inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool ownEndAt(int fd, int64_t size) {
    uint64_t device = 0, inode = 0;
    if (!identityOf(fd, device, inode))
        return false;
    std::lock_guard<std::mutex> hold(g_ownGuard);
    for (const OwnEnd& e : g_ownEnds) {
        if (e.device == device && e.inode == inode)
            return e.end == size;
    }
    return false;
}

// Records (end >= 0) or forgets (end < 0) this process's own end of a file.
void keepOwnEnd(int fd, int64_t end) {
    uint64_t device = 0, inode = 0;
    if (!identityOf(fd, device, inode))
        return;
    std::lock_guard<std::mutex> hold(g_ownGuard);
    for (OwnEnd& e : g_ownEnds) {
        if (e.device == device && e.inode == inode) {
            if ((e.end < 0) != (end < 0))
                g_ownKept.fetch_add(end < 0 ? static_cast<size_t>(-1) : 1, std::memory_order_relaxed);
            e.end = end;
            return;
        }
    }
    if (end < 0)
        return;
    if (g_ownEnds[g_ownNext].end < 0)
        g_ownKept.fetch_add(1, std::memory_order_relaxed);
    g_ownEnds[g_ownNext] = OwnEnd{device, inode, end};
    g_ownNext = (g_ownNext + 1) % kOwnEnds;
}

// Takes the record lock of the whole file, waiting at most
// APPEND_LOCK_WAIT_MS (not at all for a while after a wait ran out).
bool takeAppendLock(int fd) {
    const int64_t start = steadyMillis();
    const bool wait = start >= g_noWaitUntil.load(std::memory_order_relaxed);
    uint32_t pause = 1;
    for (;;) {
        if (tryLockRecord(fd)) {
            g_noWaitUntil.store(0, std::memory_order_relaxed);
            return true;
        }
        if (errno != EWOULDBLOCK)
            return false;
        const int64_t now = steadyMillis();
        if (!wait || now - start >= APPEND_LOCK_WAIT_MS) {
            if (wait)
                g_noWaitUntil.store(now + APPEND_LOCK_WAIT_MS, std::memory_order_relaxed);
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause = pause < 8 ? pause * 2 : 8;
    }
}

bool readByteAt(int fd, int64_t at, char& c) {
    for (;;) {
        const ssize_t n = ::pread(fd, &c, 1, static_cast<off_t>(at));
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

bool readAt(int fd, char* buf, size_t length, int64_t at) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, buf + done, length - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string errorText(int error) {
    char buf[128];
    return std::string(strerror_r(error, buf, sizeof buf));
}

}  // namespace

void setAppendTestHook(AppendTestHook hook) {
    g_hook.store(hook);
}

int64_t lastRecordEnd(int fd, int64_t size, size_t recordLength, const std::function<bool(const char*)>& isWhole) {
    const int64_t len = recordLength > 0 ? static_cast<int64_t>(recordLength) : 1;
    constexpr int64_t kChunk = 4096;
    std::vector<char> buf;
    int64_t end = size;
    while (end >= len) {
        const int64_t start = end > kChunk ? end - kChunk : 0;
        buf.resize(static_cast<size_t>(end - start));
        if (!readAt(fd, buf.data(), buf.size(), start))
            return -1;
        // A record ends at a line feed, with its whole length before it.
        for (int64_t q = end - start - 1; q >= len - 1; --q) {
            if (buf[static_cast<size_t>(q)] != '\n')
                continue;
            if (!isWhole || isWhole(buf.data() + (q + 1 - len)))
                return start + q + 1;
        }
        if (start == 0)
            break;
        end = start + len - 1;
    }
    return 0;
}

AppendResult appendWhole(int fd, const char* data, size_t length, TornTail tail, AppendMemo* memo) {
    AppendResult r;
    r.opened = fd >= 0;
    if (fd < 0) {
        r.error = EBADF;
        return r;
    }
    r.locked = takeAppendLock(fd);
    if (!r.locked)
        r.lockError = errno;
    int64_t before = -1;
    const char* mend = nullptr;
    if (r.locked) {
        const off_t end = ::lseek(fd, 0, SEEK_END);
        before = end >= 0 ? static_cast<int64_t>(end) : -1;
        // Where the writer's own last append ends the file, its tail is
        // whole and need not be read.
        const bool known = memo != nullptr && before >= 0 && before == memo->end;
        char last = '\n';
        if (!known && before > 0 && readByteAt(fd, before - 1, last) && last != '\n' && ownEndAt(fd, before))
            last = '\n';
        if (!known && before > 0 && last != '\n') {
            const int64_t whole = lastRecordEnd(fd, before);
            r.tornBytes = whole >= 0 ? before - whole : 1;
            if (tail == TornTail::Cut && whole >= 0) {
                if (::ftruncate(fd, static_cast<off_t>(whole)) == 0) {
                    r.tornMended = true;
                    r.tornCut = true;
                    before = whole;
                }
            }
            if (!r.tornMended)
                mend = last == '\r' ? "\n" : "\r\n";
        }
    }
    if (AppendTestHook hook = g_hook.load(std::memory_order_relaxed))
        hook(fd);
    size_t written = 0;
    size_t mended = 0;
    bool ok = true;
    errno = 0;
    if (mend != nullptr) {
        const size_t n = std::strlen(mend);
        mended = writeFully(fd, mend, n);
        ok = mended == n;
        if (ok)
            r.tornMended = true;
        else
            r.error = errno != 0 ? errno : EIO;
    }
    if (ok) {
        written = writeFully(fd, data, length);
        ok = written == length;
        if (!ok)
            r.error = errno != 0 ? errno : EIO;
    }
    r.written = ok;
    r.added = static_cast<int64_t>(mended + written);
    if (!ok) {
        r.tornMended = r.tornCut;
        // Only under the lock are the bytes past the old end this append's own.
        if (r.locked && before >= 0) {
            const off_t now = ::lseek(fd, 0, SEEK_END);
            if (now > static_cast<off_t>(before)) {
                if (::ftruncate(fd, static_cast<off_t>(before)) == 0) {
                    r.takenBack = static_cast<int64_t>(now) - before;
                    r.added = 0;
                } else {
                    r.takeBackFailed = true;
                    r.takeBackError = errno;
                }
            }
        } else if (mended + written > 0) {
            // Without the lock, or without the size it had, the bytes past
            // the old end may be another writer's too: none is taken back.
            r.takeBackFailed = true;
            r.takeBackError = r.locked ? EIO : ENOLCK;
        }
    } else if (r.locked && before >= 0) {
        const bool ownsTail = length > 0 && data[length - 1] != '\n';
        // An append that ends without a line end is remembered as whole; one
        // that ends with one needs no memory.
        if (ownsTail)
            keepOwnEnd(fd, before + static_cast<int64_t>(length + (mend != nullptr ? std::strlen(mend) : 0)));
        else if (length > 0 && g_ownKept.load(std::memory_order_relaxed) > 0)
            keepOwnEnd(fd, -1);
    }
    if (memo != nullptr) {
        if (r.locked && before >= 0 && r.written) {
            memo->end = before + r.added;
            memo->endsLine = length > 0 ? data[length - 1] == '\n' : memo->endsLine;
        } else if (!r.locked || !r.written) {
            memo->end = -1;
        }
    }
    if (r.locked)
        unlockRecord(fd);
    return r;
}

AppendResult appendWholeToFile(const std::string& path, const std::string& bytes, TornTail tail) {
    FILE* f = openOwnFile(path, "a+b");
    if (f == nullptr) {
        AppendResult r;
        r.error = errno;
        return r;
    }
    AppendResult r = appendWhole(fileno(f), bytes.data(), bytes.size(), tail);
    if (std::fclose(f) != 0 && r.written) {
        r.written = false;
        r.error = errno;
    }
    return r;
}

std::vector<std::string> appendReports(const std::string& path, const AppendResult& r, bool openFailure) {
    std::vector<std::string> out;
    if (!r.opened) {
        if (openFailure) {
            const char* why = ownFileRefusal(r.error);
            out.push_back(path + (why != nullptr ? std::string(" is ") + why : " cannot be opened (" + errorText(r.error) + ")"));
        }
        return out;
    }
    if (r.tornBytes > 0) {
        out.push_back(path + " ended in " + std::to_string(r.tornBytes) + " bytes of a line not written whole: " +
                      (r.tornCut ? "cut off" : r.tornMended ? "ended with a line end" : "kept as they are"));
    }
    if (!r.locked)
        out.push_back(path + " was appended to without its append lock (" +
                      (r.lockError == EWOULDBLOCK ? std::string("another process kept it") : errorText(r.lockError)) +
                      "): its tail was not looked at");
    if (!r.written) {
        std::string text = path + ": an append of its bytes failed (" + errorText(r.error) + ")";
        if (r.takenBack > 0)
            text += ", its " + std::to_string(r.takenBack) + " bytes written were taken back";
        else if (r.takeBackFailed)
            text += ", the bytes written could not be taken back (" + errorText(r.takeBackError) + ")";
        else
            text += ", nothing of it was written";
        out.push_back(text);
    }
    return out;
}

}  // namespace pv
