// A log file opened for appending: what is written goes to the file in one
// write at once, nothing is buffered in the process.
//
// The file is opened with pv::openOwnFile (created 0600, never through a
// symbolic link, closed on exec) in append mode, so writers in several
// processes add whole writes to its end and a line never mixes with another.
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

    // Opens (creates) the file for appending; false when it cannot be opened.
    bool open(const std::string& path);
    bool isOpen() const { return m_file != nullptr; }
    // The bytes (lines with their ends) in one write; false when not open or
    // not every byte was written.
    bool append(const char* data, size_t length);
    // The file's length as known here: its size when it was last measured
    // and what was written since. It is measured at open and after every
    // MEASURE_EVERY bytes written (so what other writers add is seen).
    int64_t length() const { return m_length; }
    // Measures the file's length again (a file cut or grown from outside);
    // the length known here when the file cannot be asked.
    int64_t measure();
    void close();

    static constexpr int64_t MEASURE_EVERY = 64 * 1024;

private:
    FILE* m_file = nullptr;
    int64_t m_length = 0;
    int64_t m_sinceMeasure = 0;
};

} // namespace basalt::logger
