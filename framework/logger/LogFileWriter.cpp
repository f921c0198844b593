#include "framework/logger/LogFileWriter.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/pv_append.h"
#include "platform/pv_clock.h"
#include "platform/pv_fs.h"
#include "platform/pv_named_mutex.h"

namespace basalt::logger {

namespace {

// Opens of the name when the file opened is no longer the one at the name.
constexpr int kOpenAttempts = 3;

// Takes a lock (tryOnce, which leaves errno EWOULDBLOCK while another holder
// has it), trying again every millisecond for up to waitMs while goOn()
// allows. False when it is not had, with errno EWOULDBLOCK unless the lock
// itself failed.
template <typename TryOnce, typename GoOn>
bool lockWithin(int64_t waitMs, TryOnce tryOnce, GoOn goOn) {
    const int64_t until = pv::monotonicMillis() + waitMs;
    for (;;) {
        if (tryOnce())
            return true;
        if (errno != EWOULDBLOCK)
            return false;
        if (pv::monotonicMillis() >= until || !goOn()) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

constinit std::atomic<LogFileWriter::TestHook> g_testHook{nullptr};
constinit std::atomic<int64_t> g_heldFileWaitsRunOut{0};
constinit std::atomic<int64_t> g_turnWaitsRunOut{0};

void atStep(LogFileWriter::Step step) {
    if (LogFileWriter::TestHook hook = g_testHook.load(std::memory_order_relaxed))
        hook(step);
}

} // namespace

std::string LogFileWriter::turnNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    pv::FileInfo info;
    if (!pv::fileInfo(dir, &info, true) || info.kind != pv::FileKind::Directory)
        return std::string();
    return "LogRoll:" + std::to_string(info.device) + ":" + std::to_string(info.inode) + ":" +
           path.substr(slash == std::string::npos ? 0 : slash + 1);
}

void LogFileWriter::setTestHook(TestHook hook) {
    g_testHook.store(hook);
}

LogFileWriter::RollWaits LogFileWriter::rollWaitsRunOut() {
    RollWaits waits;
    waits.heldFile = g_heldFileWaitsRunOut.load(std::memory_order_relaxed);
    waits.turn = g_turnWaitsRunOut.load(std::memory_order_relaxed);
    return waits;
}

LogFileWriter::~LogFileWriter() {
    close();
}

bool LogFileWriter::open(const std::string& path) {
    close();
    for (int attempt = 1;; ++attempt) {
        FILE* file = pv::openOwnFile(path, "a+b");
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
        if (own.device != m_rollDevice || own.inode != m_rollInode) {
            // What was learnt in roll-overs of another file holds no more.
            m_rollDevice = own.device;
            m_rollInode = own.inode;
            m_rollNotBefore = 0;
            m_turnWaited = false;
            m_waitedDevice = 0;
            m_waitedInode = 0;
        }
        m_length = own.size;
        m_memo = pv::AppendMemo();
        m_sinceLook = 0;
        m_lookedAt = pv::monotonicMillis();
        return true;
    }
}

void LogFileWriter::setLimit(int64_t limit) {
    const int64_t part = limit / 128;
    m_lookEvery = part < 1 ? 1 : (part < LOOK_EVERY_BYTES ? part : LOOK_EVERY_BYTES);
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

bool LogFileWriter::dropped() const {
    pv::FileInfo info;
    return m_file != nullptr && pv::descriptorInfo(fileno(m_file), &info) && info.links == 0;
}

bool LogFileWriter::rollDue() const {
    return m_rollNotBefore == 0 || pv::monotonicMillis() >= m_rollNotBefore;
}

LogFileWriter::Roll LogFileWriter::rollOver(const std::string& path, const std::string& nextPath) {
    if (m_file == nullptr)
        return Roll::Gone;
    // The file the move replaces: a writer that has not yet seen it moved
    // aside still holds it, and looks at the name before its next write at
    // the latest after LOOK_EVERY_MS. Waited for before the turn is taken;
    // the wait ends when another writer moves this file aside meanwhile. The
    // file itself (a hard link at both names) is not probed: its own lock
    // here would hold the probe.
    const int previous = pv::openToProbe(nextPath);
    pv::FileInfo info;
    if (previous >= 0 && pv::descriptorInfo(previous, &info) &&
        !(info.device == m_device && info.inode == m_inode) &&
        !(info.device == m_waitedDevice && info.inode == m_waitedInode)) {
        const bool free = lockWithin(
            ROLL_WAIT_MS, [&] { return pv::tryLockFile(previous, pv::FileLock::Exclusive); },
            [&] { return look(path); });
        const int failure = errno;
        if (!free && look(path)) {
            m_waitedDevice = info.device;
            m_waitedInode = info.inode;
            if (failure == EWOULDBLOCK)
                g_heldFileWaitsRunOut.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Closed at once: the next roller may be waiting for the lock on it.
    pv::closeDescriptor(previous);
    if (!look(path)) {
        close();
        return Roll::Gone;
    }
    // The turn: another writer that has it is about to move this file, and
    // is waited for a little (TURN_WAIT_MS, once for a file) unless it moves
    // it meanwhile; held in the middle of it (stopped), it is left to it and
    // this writer writes on. Where no turn can be had at all, the file is
    // not moved: it grows past its limit, and the roll-over is tried again
    // later.
    pv::NamedHold* turn = nullptr;
    pv::HoldResult held = pv::HoldResult::NotShared;
    std::string why;
    const std::string turnName = turnNameOf(path);
    if (turnName.empty()) {
        why = "the log's directory cannot be looked at";
    } else {
        lockWithin(
            m_turnWaited ? 0 : TURN_WAIT_MS,
            [&] {
                turn = pv::namedHoldTry(turnName.c_str(), held, why);
                errno = turn != nullptr ? 0 : (held == pv::HoldResult::Busy ? EWOULDBLOCK : ENOLCK);
                return turn != nullptr;
            },
            [&] { return look(path); });
    }
    if (turn == nullptr) {
        if (!look(path)) {
            close();
            return Roll::Gone;
        }
        if (held == pv::HoldResult::Busy) {
            if (!m_turnWaited)
                g_turnWaitsRunOut.fetch_add(1, std::memory_order_relaxed);
            m_turnWaited = true;
            m_rollNotBefore = pv::monotonicMillis() + ROLL_RETRY_MS;
            return Roll::Deferred;
        }
        m_rollNotBefore = pv::monotonicMillis() + NO_TURN_RETRY_MS;
        m_noTurnReason = why;
        return Roll::NoTurn;
    }
    atStep(Step::InRoll);
    const bool ours = look(path);
    const bool moved = ours && pv::renamePath(path, nextPath);
    // A rename that fails is tried again later; meanwhile the file is
    // reopened and keeps growing.
    if (ours && !moved)
        m_rollNotBefore = pv::monotonicMillis() + ROLL_RETRY_MS;
    pv::namedHoldRelease(turn);
    close();
    return moved ? Roll::Moved : Roll::Gone;
}

bool LogFileWriter::append(const char* data, size_t length) {
    if (m_file == nullptr) {
        m_lastAppend = pv::appendWhole(-1, data, length);
        return false;
    }
    // Straight to the descriptor, not through the stream's buffer, under the
    // file's append lock: a torn line another writer left is ended first (a
    // line another writer is writing is none), and bytes a full disk cut are
    // taken back.
    atStep(Step::BeforeWrite);
    m_lastAppend = pv::appendWhole(fileno(m_file), data, length, pv::TornTail::End, &m_memo);
    // Counted here; the name is looked at now and then.
    m_length += m_lastAppend.added;
    m_sinceLook += m_lastAppend.added;
    return m_lastAppend.written;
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
