// The helper side of the fault table of a file that processes append to
// (AppendFaults.h has the test's side): one helper program per
// appender (its main calls appendFaultsMain with the appender) and one test
// (expectAppendFaultsHold) that plays the rows in real processes:
//   - a full disk at every byte of the line: the file's last page has room
//     for 0, 1, ... bytes of the appended bytes, in a tmpfs of a mount
//     namespace of the helper's own; the failed append leaves the file as it
//     was, and the next one, once there is room, is whole;
//   - a kill inside a line: a process writes part of a line and is killed;
//     the next append ends that line and begins a line of its own, nothing
//     of the torn line removed;
//   - a line another process is writing (it holds the file's append lock,
//     stopped in the middle of its line) is no torn tail: the append waits
//     and comes after that whole line;
//   - whole files as controls: nothing is added to a file that ends whole,
//     nor between two appends of one process that end without a line end.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pv_fs.h"
#include "platform/pv_process.h"

namespace pvtest {

struct Appender {
    // The file the appender appends to for a row whose directory (empty,
    // made for it) is given.
    std::function<std::string(const std::string& rowDir)> fileOf;
    // Appends the text as the program does: one line (or block) carrying
    // it; with bare, where the program appends bytes that need not end a
    // line (a receipt image), the text alone.
    std::function<void(const std::string& rowDir, const std::string& text, bool bare)> append;
};

// The day log a writer names by its prefix: "<prefix>MMDD.log" of today.
inline std::string todaysLogFile(const std::string& prefix) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char md[8];
    std::snprintf(md, sizeof md, "%02d%02d", (t.tm_mon + 1) % 100, t.tm_mday % 100);
    return prefix + md + ".log";
}

namespace appendfaults {

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline bool writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    return !out.fail() && ::chmod(path.c_str(), 0600) == 0;
}

// Whole lines of 'w' that fill exactly size bytes (at least 2).
inline std::string wholeLines(size_t size) {
    std::string out;
    while (out.size() < size) {
        const size_t left = size - out.size();
        const size_t line = left > 202 ? 100 : left;
        out.append(line - 2, 'w');
        out.append("\r\n");
    }
    return out;
}

constexpr size_t kPage = 4096;
constexpr const char* kTorn = "a line cut by a kill";
constexpr const char* kHalf = "the first half of a line, ";
constexpr const char* kRest = "the rest of it\r\n";

// The helper's rows of a full disk; 0 when every row held.
inline int fullDisk(const Appender& a, const std::string& base) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("pvappend", base.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
        return 77;
    // How many bytes one append adds (its line with the program's stamps).
    const std::string probe = base + "/probe";
    ::mkdir(probe.c_str(), 0700);
    const std::string probeFile = a.fileOf(probe);
    if (!writeAll(probeFile, "probe\r\n"))
        return 3;
    a.append(probe, "row probe working", false);
    const size_t length = readAll(probeFile).size() - 7;
    std::filesystem::remove_all(probe);
    int failed = 0;
    for (size_t room = 0; room <= length; ++room) {
        const std::string row = base + "/r" + std::to_string(room);
        ::mkdir(row.c_str(), 0700);
        const std::string file = a.fileOf(row);
        // The file's last page has room for 'room' bytes.
        const std::string before = wholeLines(room == 0 ? 2 * kPage : 3 * kPage - room);
        if (!writeAll(file, before))
            return 3;
        const std::string filler = base + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string chunk(512, 'f');
        while (fd >= 0 && ::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::close(fd);
        char name[16];
        std::snprintf(name, sizeof name, "row %05zu", room);
        const std::string text = std::string(name) + " failing";
        a.append(row, text, false);
        // What the appends that had room wrote stays, whole lines; nothing of
        // the one that failed.
        const std::string kept = readAll(file);
        const bool grown = kept.compare(0, before.size(), before) == 0;
        const std::string wrote = grown ? kept.substr(before.size()) : kept;
        if (!grown || (!wrote.empty() && (wrote.size() < 2 || wrote.compare(wrote.size() - 2, 2, "\r\n") != 0))) {
            std::printf("room %zu: the failed append left %zu torn bytes: [%s]\n", room, wrote.size(), wrote.c_str());
            ++failed;
        }
        ::unlink(filler.c_str());
        const std::string next = std::string(name) + " working";
        a.append(row, next, false);
        const std::string after = readAll(file);
        const std::string added = after.compare(0, kept.size(), kept) == 0 ? after.substr(kept.size()) : "";
        if (added.find(next) == std::string::npos || added.size() < 2 ||
            added.compare(added.size() - 2, 2, "\r\n") != 0) {
            std::printf("room %zu: the next append is not whole: [%s]\n", room, added.c_str());
            ++failed;
        }
        std::filesystem::remove_all(row);
    }
    std::printf("rows %zu\n", length + 1);
    return failed == 0 ? 0 : 1;
}

inline int holdHalf(const Appender& a, const std::string& row) {
    const int fd = ::open(a.fileOf(row).c_str(), O_RDWR | O_APPEND);
    if (fd < 0)
        return 3;
    while (!pv::tryLockRecord(fd)) {
        if (errno != EWOULDBLOCK)
            return 4;
    }
    if (::write(fd, kHalf, std::strlen(kHalf)) < 0)
        return 5;
    ::raise(SIGSTOP);
    if (::write(fd, kRest, std::strlen(kRest)) < 0)
        return 5;
    pv::unlockRecord(fd);
    ::close(fd);
    return 0;
}

// Waits for a child to stop (true) or end (false).
inline bool waitStopped(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
}

inline int waitEnd(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Whether the process is sleeping in a wait of its own (the append lock's);
// false once it ended.
inline bool waitsInASleep(pid_t pid) {
    for (int i = 0; i < 5000; ++i) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
        std::string number;
        if (!(in >> number))
            return false;
        // nanosleep (35), clock_nanosleep (230)
        if (number == "35" || number == "230")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace appendfaults

// The helper program's main: "full <dir>", "tornkill <row>", "holdhalf
// <row>", "append <row> <text>...", "bare <row> <text>...".
inline int appendFaultsMain(int argc, char** argv, const Appender& a) {
    using namespace appendfaults;
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const std::string dir = argv[2];
    if (mode == "full")
        return fullDisk(a, dir);
    if (mode == "tornkill") {
        const int fd = ::open(a.fileOf(dir).c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || ::write(fd, kTorn, std::strlen(kTorn)) < 0)
            return 3;
        ::raise(SIGKILL);
    }
    if (mode == "holdhalf")
        return holdHalf(a, dir);
    if (mode == "append" || mode == "bare") {
        for (int i = 3; i < argc; ++i)
            a.append(dir, argv[i], mode == "bare");
        return 0;
    }
    return 2;
}

}  // namespace pvtest
