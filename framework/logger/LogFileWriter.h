// A log file opened for appending: what is written goes to the file in one
// write at once, nothing is buffered in the process.
//
// The file is opened with pv::openOwnFile (created 0600, never through a
// symbolic link, closed on exec) in append mode, so writers in several
// processes add whole writes to its end and a line never mixes with another.
//
// Several programs of one user may write one log. Each holds a shared lock
// on the file it has open for as long as it has it open, and looks at the
// name now and then (LOOK_EVERY_MS since its last look, or after 1/128 of
// the length limit written, at most LOOK_EVERY_BYTES): when another writer
// has moved the file aside, it opens the new file at the name. A look also
// takes the file's length from the name, with what every writer has added.
//
// A writer moves a file aside only while the name is still its own file.
// First it waits (up to ROLL_WAIT_MS, longer than a look's period) until
// nobody holds the file that the move replaces, so that no file is dropped
// while a writer still writes into it; then it takes its turn: a hold of the
// log's named lock (turnNameOf) in the user's own lock directory, named by
// the log's directory by identity and the log's file name, which no other
// user can make or hold and no viewer or shipper of the log touches. The
// turn is held for the look at the name and the rename alone, never while
// waiting. When another writer has the turn, it waits a little for that
// one's rename (TURN_WAIT_MS, once for a file); when that does not come (the
// holder is stopped), it writes on into the file and tries again later
// (ROLL_RETRY_MS), without waiting: the file then grows past its limit until
// the holder goes on or ends (the system lets its hold go). A file is never
// moved without the turn, as the holder, once it goes on, renames what
// stands at the name; where no turn can be had at all (no lock directory of
// the user's own), the file is not moved and grows past its limit, tried
// again every NO_TURN_RETRY_MS. A writer's lines only ever move on to a
// newer file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/pv_append.h"

namespace basalt::logger {

class LogFileWriter {
public:
    LogFileWriter() = default;
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    // Opens (creates) the file at the name for appending and locks it shared;
    // false when it cannot be opened (openError tells why).
    bool open(const std::string& path);
    bool isOpen() const { return m_file != nullptr; }
    // errno of the last open that failed (0 when the last one succeeded).
    int openError() const { return m_openError; }
    // The bytes (lines with their ends) appended as pv::appendWhole does
    // (one write, a torn tail ended first, a failed write taken back); false
    // when not open or not every byte was written (lastAppend tells more).
    bool append(const char* data, size_t length);
    // What the last append did.
    const pv::AppendResult& lastAppend() const { return m_lastAppend; }
    // True when the open file has been removed from the directory since it
    // was opened (moved aside twice, or deleted): what was written to it is
    // in no file at the name.
    bool dropped() const;
    // The file's length as known here: its size at the last open or look,
    // and what was written since.
    int64_t length() const { return m_length; }
    // The length limit of the log: the name is looked at after 1/128 of it
    // has been written here (at most LOOK_EVERY_BYTES).
    void setLimit(int64_t limit);
    // Whether the name is due to be looked at before the next write.
    bool lookDue() const;
    // Looks at the name: true when it still is the open file (whose length
    // is then taken from it); false when another file stands there, or none.
    bool look(const std::string& path);

    enum class Roll {
        Moved,     // moved aside to nextPath; closed
        Gone,      // the name is no longer the open file; closed
        Deferred,  // another writer has the turn: still open, tried again later
        NoTurn,    // no turn can be had (noTurnReason): still open, tried again later
    };
    // Whether a roll-over may be tried now (none deferred within ROLL_RETRY_MS).
    bool rollDue() const;
    // Moves the open file aside to nextPath, when the name still is the open
    // file (another writer may have moved it already).
    Roll rollOver(const std::string& path, const std::string& nextPath);
    // The name of the roll-overs' turn of the log at path: "LogRoll:", the
    // device and inode of its directory, and its file name, so that every
    // path to one log names one turn. Empty when the directory cannot be
    // looked at.
    static std::string turnNameOf(const std::string& path);
    // Why the last roll-over that ended NoTurn had no turn.
    const std::string& noTurnReason() const { return m_noTurnReason; }
    void close();

    // The waits of the roll-overs in this process that ran out their bound
    // (counted from the start; a test or a look at a slow log reads them):
    // for the holders of the file a move replaces (ROLL_WAIT_MS), and for a
    // turn another writer had (TURN_WAIT_MS; a roll-over deferred without a
    // wait, the turn's wait for the file spent, counts none).
    struct RollWaits {
        int64_t heldFile = 0;
        int64_t turn = 0;
    };
    static RollWaits rollWaitsRunOut();

    // Steps at which a test may hold a writer (setTestHook): just before a
    // write, and in a roll-over once it is this writer's turn, before the
    // rename.
    enum class Step { BeforeWrite, InRoll };
    using TestHook = void (*)(Step);
    // Null (the default): no hook. Set before the writers start.
    static void setTestHook(TestHook hook);

    static constexpr int64_t LOOK_EVERY_MS = 20;
    static constexpr int64_t LOOK_EVERY_BYTES = 64 * 1024;
    static constexpr int64_t ROLL_WAIT_MS = 200;
    static constexpr int64_t TURN_WAIT_MS = 50;
    static constexpr int64_t ROLL_RETRY_MS = LOOK_EVERY_MS;
    static constexpr int64_t NO_TURN_RETRY_MS = 1000;

private:
    FILE* m_file = nullptr;
    int m_openError = 0;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    int64_t m_length = 0;
    int64_t m_lookEvery = LOOK_EVERY_BYTES;
    // Since the last look: bytes written, and when it was (monotonic).
    int64_t m_sinceLook = 0;
    int64_t m_lookedAt = 0;
    // Roll-overs of the file m_rollDevice/m_rollInode (the one last opened):
    // none is tried before m_rollNotBefore (monotonic; 0: none deferred),
    // the turn is not waited for again once a wait for it ran out, and
    // neither is the file whose holders a wait ran out on (m_waited*).
    uint64_t m_rollDevice = 0;
    uint64_t m_rollInode = 0;
    int64_t m_rollNotBefore = 0;
    bool m_turnWaited = false;
    uint64_t m_waitedDevice = 0;
    uint64_t m_waitedInode = 0;
    std::string m_noTurnReason;
    pv::AppendResult m_lastAppend;
    pv::AppendMemo m_memo;
};

} // namespace basalt::logger
