#include "framework/logger/LogFileWriter.h"

#include <sys/stat.h>
#include <sys/uio.h>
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
    m_length = 0;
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

// The data and its line end as one writev; a write the system cut short
// (a signal, a full disk) goes on with the rest.
bool LogFileWriter::writeAll(const char* data, size_t length, const char* end, size_t endLength) {
    if (m_file == nullptr)
        return false;
    const int fd = fileno(m_file);
    struct iovec v[2] = {{const_cast<char*>(data), length}, {const_cast<char*>(end), endLength}};
    struct iovec* at = v;
    int count = endLength > 0 ? 2 : 1;
    size_t written = 0;
    bool ok = true;
    while (count > 0) {
        const ssize_t n = ::writev(fd, at, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<size_t>(n);
        size_t done = static_cast<size_t>(n);
        while (count > 0 && done >= at->iov_len) {
            done -= at->iov_len;
            ++at;
            --count;
        }
        if (count > 0) {
            at->iov_base = static_cast<char*>(at->iov_base) + done;
            at->iov_len -= done;
        }
    }
    // Counted here, no system call per line; measured now and then.
    m_length += static_cast<int64_t>(written);
    m_sinceMeasure += static_cast<int64_t>(written);
    if (m_sinceMeasure >= MEASURE_EVERY)
        measure();
    return ok;
}

bool LogFileWriter::appendLine(const char* data, size_t length) {
    return writeAll(data, length, "\r\n", 2);
}

bool LogFileWriter::append(const char* data, size_t length) {
    if (length == 0)
        return m_file != nullptr;
    return writeAll(data, length, nullptr, 0);
}

void LogFileWriter::close() {
    if (m_file != nullptr)
        fclose(m_file);
    m_file = nullptr;
    m_length = 0;
    m_sinceMeasure = 0;
}

} // namespace basalt::logger
