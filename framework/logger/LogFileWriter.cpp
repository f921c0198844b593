#include "framework/logger/LogFileWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pv_fs.h"

namespace basalt::logger {

LogFileWriter::~LogFileWriter() {
    close();
}

bool LogFileWriter::open(const std::string& path) {
    close();
    FILE* file = pv::openOwnFile(path, "ab");
    if (file == nullptr)
        return false;
    m_file = file;
    measure();
    return true;
}

int64_t LogFileWriter::measure() {
    struct stat st;
    if (m_file != nullptr && fstat(fileno(m_file), &st) == 0)
        m_length = static_cast<int64_t>(st.st_size);
    m_sinceMeasure = 0;
    return m_length;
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
    // Counted here, no system call per line; measured now and then.
    m_length += static_cast<int64_t>(written);
    m_sinceMeasure += static_cast<int64_t>(written);
    if (m_sinceMeasure >= MEASURE_EVERY)
        measure();
    return ok;
}

void LogFileWriter::close() {
    if (m_file != nullptr)
        fclose(m_file);
    m_file = nullptr;
    m_length = 0;
    m_sinceMeasure = 0;
}

} // namespace basalt::logger
