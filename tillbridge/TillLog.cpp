#include "tillbridge/TillLog.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "framework/base/GCardMask.h"

#include "platform/pv_append.h"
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

// The text as a text-mode stream writes it: each line feed after a carriage
// return.
std::string textMode(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// A failed append was said and none went through since.
std::atomic<bool> g_appendTold{false};

}  // namespace

void setLogLimit(int64_t bytes) { limitRef() = bytes; }

int64_t logLimit() { return limitRef(); }

void logLine(int kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int need = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(need > 0 ? static_cast<size_t>(need) : 0, '\0');
    if (need > 0)
        vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    // Card data the library handed out (answer line, parameters, receipt)
    // is masked before the line is cut and written.
    basalt::base::maskCardDataInPlace(text.data(), text.size());
    if (text.size() > 511)
        text.resize(511);
    const char* message = text.c_str();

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
    const std::string bytes = textMode(text);
    if (append) {
        // Under the file's append lock, as every appender of the file: a torn
        // line another process left is ended first, a failed write taken
        // back. A failure, or an append without the lock, is said on the
        // standard error once until an append goes through again; a file
        // that cannot be opened loses the text silently.
        const pv::AppendResult done = pv::appendWholeToFile(path, bytes);
        if (!done.opened)
            return false;
        if (done.written && done.locked) {
            g_appendTold = false;
            return true;
        }
        if (!g_appendTold.exchange(true)) {
            for (const std::string& line : pv::appendReports(path, done))
                std::fprintf(stderr, "tillbridge: %s\n", line.c_str());
        }
        return done.written;
    }
    FILE* f = pv::openOwnFile(path, "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

}  // namespace tillbridge
