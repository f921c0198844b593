// A log file written through a shared mapping: each line is copied into the
// file's pages, no system call per line. The pages belong to the kernel's
// page cache from the moment they are written, so readers see a line at once
// and a crash of the process loses none (only a crash of the machine can,
// as with a plain write). The file grows by ftruncate in chunks; the part
// not yet written reads as zero bytes until close() cuts the file to the
// length of its text. Opening a file that ends in such zero fill (the
// process that wrote it died) drops the fill and goes on after the text.
//
// The file is created 0600 and never through a symbolic link
// (pv::openOwnFile). A second writer of the file (another process, or a
// second map of it here) cannot share the mapping: it appends with write()
// instead, one system call per line, as files were written before.
//
// A file shrunk from outside (truncated while mapped) would fault the next
// copy: a SIGBUS handler, installed once, answers such a fault in one of
// these mappings with a blank page and marks the map, which then finds the
// file's new end and writes the line again there. Faults anywhere else go
// to the handler that was installed before.
//
// Not thread-safe: the logger's line lock serialises its users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace basalt::logger {

class LogFileMap {
public:
    // Bytes the file grows by at a time.
    static constexpr size_t CHUNK = 64 * 1024;

    LogFileMap() = default;
    ~LogFileMap();
    LogFileMap(const LogFileMap&) = delete;
    LogFileMap& operator=(const LogFileMap&) = delete;

    // Opens (creates) the file for appending; false when it cannot be opened.
    // Handles of one file in this process share one mapping.
    bool open(const std::string& path);
    bool isOpen() const { return m_slot >= 0 || m_file != nullptr; }
    // Whether lines go through the mapping (false: write() per line).
    bool isMapped() const;
    // Appends the bytes after the text; false when not open or not written.
    bool append(const char* data, size_t length);
    // The length of the file's text (what was found at open and appended since).
    int64_t length() const;
    // Lets the file go; the last handle cuts it to its text, unmaps and closes it.
    void close();

private:
    // The shared file of this process (index of its entry), or -1.
    int m_slot = -1;
    // Without a free entry: a file of this handle's own, appended to.
    FILE* m_file = nullptr;
    int64_t m_length = 0;
};

} // namespace basalt::logger
