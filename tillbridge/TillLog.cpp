#include "tillbridge/TillLog.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "platform/pv_fs.h"

namespace tillbridge {

namespace {

const char* const kLogName = "tillbridge.log";
const char* const kOldLogName = "tillbridge.1";

std::atomic<int64_t>& limitRef() {
    static std::atomic<int64_t> limit{60000000};
    return limit;
}

// Moves a log grown past the limit aside, replacing the older generation.
void rollOver() {
    struct stat st;
    if (::stat(kLogName, &st) == 0 && static_cast<int64_t>(st.st_size) > logLimit()) {
        std::remove(kOldLogName);
        std::rename(kLogName, kOldLogName);
    }
}

bool writeText(FILE* f, const std::string& text) {
    for (char c : text) {
        if (c == '\n' && std::fputc('\r', f) == EOF)
            return false;
        if (std::fputc(c, f) == EOF)
            return false;
    }
    return true;
}

}  // namespace

void setLogLimit(int64_t bytes) { limitRef() = bytes; }

int64_t logLimit() { return limitRef(); }

void logLine(int kind, const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);

    const time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    char line[600];
    snprintf(line, sizeof line, "<%02d.%02d.%4d %02d:%02d:%02d>%s", t.tm_mday, t.tm_mon + 1,
             t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, message);

    if (kind & kConsole) {
        std::fputs(line, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (kind & kLogFile) {
        rollOver();
        writeTextFile(kLogName, std::string(line) + "\n", true);
    }
}

void consolePrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

bool writeTextFile(const std::string& path, const std::string& text, bool append) {
    FILE* f = pv::openOwnFile(path, append ? "ab" : "wb");
    if (f == nullptr)
        return false;
    bool ok = writeText(f, text);
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

}  // namespace tillbridge
