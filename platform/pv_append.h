// Appending to a file that several processes of the user append to and that
// people or programs read back (logs, transaction records, settlement
// reports, journals): one way for every such file to take the file's append
// lock, end or cut what a torn write left at its end, write, and take back
// the bytes of a write that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pv {

// What is done with bytes after the file's last line end that no appender is
// writing any more (a process killed inside its write, a full disk of an
// earlier release, a power loss): End keeps them and ends them with a line
// end, so that the next bytes begin a line of their own; Cut removes them
// (a record file, whose reader reads whole records only).
enum class TornTail { End, Cut };

// What one append did, for the caller's log.
struct AppendResult {
    bool opened = false;     // the file could be opened (appendWholeToFile)
    bool written = false;    // every byte is in the file
    bool locked = false;     // the append lock was held from the look at the tail to the end
    int lockError = 0;       // errno when it was not (EWOULDBLOCK: another holder kept it)
    int error = 0;           // errno of the open or the write that failed
    int64_t tornBytes = 0;   // bytes of a torn tail found before the write
    bool tornMended = false; // those were ended (End) or cut (Cut)
    bool tornCut = false;    // ... cut
    int64_t takenBack = 0;   // bytes of this append taken back after its write failed
    bool takeBackFailed = false;
    int takeBackError = 0;
    int64_t added = 0;       // bytes the file grew by (a torn tail's line end included)
};

// Appends the bytes to the open descriptor (open for appending and reading,
// a regular file): under the file's append lock (an open-file-description
// record lock of the whole file, which every appender of the file takes and
// the system lets go when its holder ends), it looks at the file's end,
// deals with a torn tail as the rule says, writes the bytes (one write when
// the tail is whole) and, when not every byte could be written, takes back
// what it wrote, so the file ends where it ended before. A tail without a
// line end is no torn tail where this process's own last append to the file
// ended there (bytes that end without a line end of their own, a receipt
// image). The lock is waited for at most APPEND_LOCK_WAIT_MS; a holder that
// keeps it longer (stopped) is not waited for again for APPEND_LOCK_WAIT_MS:
// the bytes are then appended in one write without the lock, no tail
// looked at and nothing taken back (locked is false). The threads of one
// process that share a descriptor exclude each other themselves.
// What a writer that keeps its descriptor open knows of its own last append
// there: where it ended and whether that was a line end (so the tail need
// not be read again while no other writer came after it).
struct AppendMemo {
    int64_t end = -1;
    bool endsLine = false;
};
AppendResult appendWhole(int fd, const char* data, size_t length, TornTail tail = TornTail::End,
                         AppendMemo* memo = nullptr);
// Opens the file as openOwnFile does ("a+b": created 0600 when missing, only
// a regular file of the user), appends as appendWhole does and closes it.
AppendResult appendWholeToFile(const std::string& path, const std::string& bytes, TornTail tail = TornTail::End);

// The lines that tell what an append did that its caller should say (a torn
// tail ended or cut, a failure to open or write, bytes taken back or not,
// an append without the lock), each naming the file; empty for a plain
// append. Whether the failure to open is told is the caller's choice.
std::vector<std::string> appendReports(const std::string& path, const AppendResult& result, bool openFailure = true);

// Where a file of records ends its last whole record, read back from the
// end: just after the last line feed whose record (the recordLength bytes
// that end in it) isWhole accepts, or after the last line feed when isWhole
// is empty. 0 when there is none, -1 when the file cannot be read.
int64_t lastRecordEnd(int fd, int64_t size, size_t recordLength = 1,
                      const std::function<bool(const char*)>& isWhole = {});

constexpr int64_t APPEND_LOCK_WAIT_MS = 2000;

// A test's hook, called once the lock is held and the tail dealt with, just
// before the write, with the descriptor; null (the default) calls nothing.
using AppendTestHook = void (*)(int fd);
void setAppendTestHook(AppendTestHook hook);

}  // namespace pv
