// A log file whose lines are staged and appended in large writes.
//
// A line written inside a function scope (LogHelper) of its thread is
// copied into the file's stage, no system call per line. The stage goes to
// the file in one write when the thread's outermost scope ends (the end of
// a request), when the stage is full, on a timer (FLUSH_PERIOD_MS, for a
// request that waits long inside its scope), and at close, fork and exit. A
// line written outside every scope goes to the file at once, behind what is
// staged. Readers of the file see a request's lines when it ends.
//
// A crash of the process loses no staged line: the stage is a file of its
// own in /dev/shm, mapped, so its pages are the kernel's and outlive the
// process. It holds the log's path, the bytes staged and, during a flush,
// where the flush began. Its owner holds a lock on it for its whole life;
// opening a log (any log, in any process of the same user) looks for
// stages whose lock is free, appends their lines to the logs they name
// (skipping what a flush cut short had already written) and removes them.
// Without /dev/shm the lines are written at once.
//
// The file is created 0600 and never through a symbolic link
// (pv::openOwnFile); so is the stage, which is read back only when it
// belongs to this user. Several processes may append to one file: each
// write is whole, so their lines do not mix within a write.
//
// A stage cut from outside (truncated while mapped) would fault the next
// copy: a SIGBUS handler, installed once, answers such a fault in a stage
// with a blank page and marks it; its handle then writes at once. Faults
// anywhere else go to the handler that was installed before.
//
// The lines of one handle come from the logger under its line lock; the
// stage itself is guarded here, since the timer and the scope ends flush it
// from other threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace basalt::logger {

class LogFileMap {
public:
    // Bytes a stage holds.
    static constexpr size_t STAGE = 256 * 1024;
    // The timer's period: a staged line reaches the file within about this.
    static constexpr int FLUSH_PERIOD_MS = 250;

    LogFileMap() = default;
    ~LogFileMap();
    LogFileMap(const LogFileMap&) = delete;
    LogFileMap& operator=(const LogFileMap&) = delete;

    // Opens (creates) the file for appending; false when it cannot be opened.
    // Handles of one file in this process share one stage.
    bool open(const std::string& path);
    bool isOpen() const { return m_slot >= 0 || m_file != nullptr; }
    // Appends the bytes and "\r\n" after the text; false when not open or not written.
    bool appendLine(const char* data, size_t length);
    // The length of the file's text: what it held and what was appended since
    // (staged lines count).
    int64_t length() const;
    // Lets the file go; the last handle writes the stage out and removes it.
    void close();

    // The calling thread enters or leaves a function scope; leaving its
    // outermost one writes every stage of the process to its file.
    static void enterScope();
    static void leaveScope();
    // Writes every stage of the process to its file.
    static void flushAll();

private:
    // The file of this process (index of its entry), or -1.
    int m_slot = -1;
    // Without a free entry: a file of this handle's own, written at once.
    FILE* m_file = nullptr;
    int64_t m_length = 0;
};

} // namespace basalt::logger
