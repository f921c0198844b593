// A log file opened for appending: what is written goes to the file in one
// write at once, nothing is buffered in the process.
//
// The file is opened with pv::openOwnFile (created 0600, never through a
// symbolic link, closed on exec) in append mode, so writers in several
// processes add whole writes to its end and a line never mixes with another.
//
// Several programs of one user may write one log. Each holds a shared lock
// on the file it has open for as long as it has it open, and looks at the
// name now and then (LOOK_EVERY_MS since its last look, or after a quarter
// of the length limit written, at most LOOK_EVERY_BYTES): when another
// writer has moved the file aside, it opens the new file at the name. A
// writer moves a file aside only while the name is still its own file, one
// writer of the directory at a time, and first waits (up to ROLL_WAIT_MS,
// longer than a look's period) until nobody holds the file that the move
// replaces: so no file is dropped while a writer still writes into it, and
// a writer's lines only ever move on to a newer file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
    // The bytes (lines with their ends) in one write; false when not open or
    // not every byte was written.
    bool append(const char* data, size_t length);
    // The file's length as known here: its size at the last open or look,
    // and what was written since.
    int64_t length() const { return m_length; }
    // The length limit of the log: the name is looked at after a quarter of
    // it has been written here (at most LOOK_EVERY_BYTES).
    void setLimit(int64_t limit);
    // Whether the name is due to be looked at before the next write.
    bool lookDue() const;
    // Looks at the name: true when it still is the open file (whose length
    // is then taken from it); false when another file stands there, or none.
    bool look(const std::string& path);
    // Moves the open file aside to nextPath, when the name still is the open
    // file (another writer may have moved it already), and closes it in any
    // case. True when it was moved.
    bool rollOver(const std::string& path, const std::string& nextPath);
    void close();

    static constexpr int64_t LOOK_EVERY_MS = 20;
    static constexpr int64_t LOOK_EVERY_BYTES = 64 * 1024;
    static constexpr int64_t ROLL_WAIT_MS = 200;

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
};

} // namespace basalt::logger
