#include "framework/logger/LogFileWriter.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/pv_clock.h"
#include "platform/pv_fs.h"

namespace basalt::logger {

namespace {

// Opens of the name when the file opened is no longer the one at the name.
constexpr int kOpenAttempts = 3;
// How long a roller waits for the directory's lock: the holder keeps it for
// one roll-over, at most ROLL_WAIT_MS and a little.
constexpr int64_t kDirectoryWaitMs = 2 * LogFileWriter::ROLL_WAIT_MS + 100;

// The directory part of a path ("." for a bare name).
std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Takes the lock, trying again every millisecond for up to waitMs while
// goOn() allows.
template <typename GoOn>
bool lockWithin(int fd, pv::FileLock how, int64_t waitMs, GoOn goOn) {
    const int64_t until = pv::monotonicMillis() + waitMs;
    for (;;) {
        if (pv::tryLockFile(fd, how))
            return true;
        if (errno != EWOULDBLOCK || pv::monotonicMillis() >= until || !goOn())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

LogFileWriter::~LogFileWriter() {
    close();
}

bool LogFileWriter::open(const std::string& path) {
    close();
    for (int attempt = 1;; ++attempt) {
        FILE* file = pv::openOwnFile(path, "ab");
        if (file == nullptr) {
            m_openError = errno;
            return false;
        }
        m_openError = 0;
        const int fd = fileno(file);
        pv::FileInfo own;
        if (!pv::descriptorInfo(fd, &own)) {
            own.device = 0;
            own.inode = 0;
            own.size = 0;
        }
        // Held while the file is open: a roller that would drop this file
        // waits for it. Busy only when a roller is about to drop it; then,
        // and when the name went on to another file meanwhile, the name is
        // opened again.
        const bool locked = pv::tryLockFile(fd, pv::FileLock::Shared);
        const bool lockBusy = !locked && errno == EWOULDBLOCK;
        pv::FileInfo at;
        const bool atName =
            pv::fileInfo(path, &at, false) && at.device == own.device && at.inode == own.inode;
        if ((lockBusy || !atName) && attempt < kOpenAttempts) {
            fclose(file);
            continue;
        }
        m_file = file;
        m_device = own.device;
        m_inode = own.inode;
        m_length = own.size;
        m_sinceLook = 0;
        m_lookedAt = pv::monotonicMillis();
        return true;
    }
}

void LogFileWriter::setLimit(int64_t limit) {
    const int64_t quarter = limit / 4;
    m_lookEvery = quarter < 1 ? 1 : (quarter < LOOK_EVERY_BYTES ? quarter : LOOK_EVERY_BYTES);
}

bool LogFileWriter::lookDue() const {
    return m_sinceLook >= m_lookEvery || pv::monotonicMillis() - m_lookedAt >= LOOK_EVERY_MS;
}

bool LogFileWriter::look(const std::string& path) {
    m_sinceLook = 0;
    m_lookedAt = pv::monotonicMillis();
    pv::FileInfo at;
    if (m_file == nullptr || !pv::fileInfo(path, &at, false) || at.device != m_device || at.inode != m_inode)
        return false;
    m_length = at.size;
    return true;
}

bool LogFileWriter::rollOver(const std::string& path, const std::string& nextPath) {
    // One roller of the directory at a time. The wait ends when another
    // roller has moved this file aside meanwhile: the lock on it goes at
    // once, as the next roller may be waiting for it. Without the lock (it
    // cannot be had, or not in time) the checks below still hold the roll
    // back.
    const int dir = pv::openDirectory(directoryOf(path));
    if (dir >= 0)
        lockWithin(dir, pv::FileLock::Exclusive, kDirectoryWaitMs, [&] { return look(path); });
    bool moved = false;
    if (look(path)) {
        // The file the move replaces: a writer that has not yet seen it moved
        // aside still holds it, and looks at the name before its next write
        // at the latest after LOOK_EVERY_MS. The file itself (a hard link at
        // both names) is not probed: its own lock here would hold the probe.
        const int previous = pv::openToProbe(nextPath);
        pv::FileInfo info;
        if (previous >= 0 && pv::descriptorInfo(previous, &info) &&
            !(info.device == m_device && info.inode == m_inode))
            lockWithin(previous, pv::FileLock::Exclusive, ROLL_WAIT_MS, [] { return true; });
        if (look(path))
            moved = pv::renamePath(path, nextPath);
        pv::closeDescriptor(previous);
    }
    close();
    pv::closeDescriptor(dir);
    return moved;
}

bool LogFileWriter::append(const char* data, size_t length) {
    if (m_file == nullptr)
        return false;
    // Straight to the descriptor, not through the stream's buffer: one write;
    // a write the system cut short (a signal) goes on with the rest.
    const int fd = fileno(m_file);
    size_t written = 0;
    bool ok = true;
    while (written < length) {
        const ssize_t n = ::write(fd, data + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // Counted here, no system call per line; the name is looked at now and then.
    m_length += static_cast<int64_t>(written);
    m_sinceLook += static_cast<int64_t>(written);
    return ok;
}

void LogFileWriter::close() {
    // Closing the descriptor lets its lock go.
    if (m_file != nullptr)
        fclose(m_file);
    m_file = nullptr;
    m_device = 0;
    m_inode = 0;
    m_length = 0;
    m_sinceLook = 0;
}

} // namespace basalt::logger
