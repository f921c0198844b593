/*
 * Starts, waits for, ends and looks up processes through posix_spawn, waitpid, kill and /proc, and
 * wraps the environment in one lock. Ids of children that nobody waits for sit in a list behind a
 * separate mutex. Spawning, ending and the lookup by name first sweep that list, so finished
 * children are collected during ordinary calls, without a thread or a signal handler. After a
 * spawn the caller should either wait for the child or adopt it; otherwise it stays a zombie once
 * it ends.
 */
#include "platform/pv_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/pv_clock.h"

extern char** environ;

namespace pv {
namespace {

// Guards the list of adopted children and is not recursive. It is never held across waitpid or
// reapOne, because forget() takes it again.
std::mutex& childLock() {
    static std::mutex m;
    return m;
}

std::vector<long>& adoptedChildren() {
    static std::vector<long> v;
    return v;
}

bool isAdopted(long pid) {
    std::lock_guard<std::mutex> guard(childLock());
    auto& v = adoptedChildren();
    return std::find(v.begin(), v.end(), pid) != v.end();
}

// Drops every entry equal to pid, so a child adopted twice goes in one call. An id that is not
// listed is no error, which waitProcess relies on.
void forget(long pid) {
    std::lock_guard<std::mutex> guard(childLock());
    auto& v = adoptedChildren();
    v.erase(std::remove(v.begin(), v.end(), pid), v.end());
}

// A remembered child: collect its end when it has one. True when it ended.
bool reapOne(long pid) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // waitpid gives 0 while the child still runs. ECHILD means there is nothing left to collect,
    // so the entry is dropped too; otherwise it would stay in the list for good.
    if (r == static_cast<pid_t>(pid) || (r < 0 && errno == ECHILD)) {
        forget(pid);
        return true;
    }
    return false;
}

// State letter of /proc/<pid>/stat; 0 when unreadable.
char procState(long pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    // The "e" opens the file close-on-exec, so a child spawned meanwhile by another thread does
    // not inherit it.
    FILE* f = fopen(path, "re");
    if (f == nullptr)
        return 0;
    char buf[512];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // "pid (comm) S ...": comm may hold blanks and parentheses.
    char* p = strrchr(buf, ')');
    if (p == nullptr || p[1] != ' ')
        return 0;
    // The search for ')' runs from the end: in "7 (a) b) R 1" it finds the one after b, and p[2]
    // is 'R'.
    return p[2];
}

// A single process id (0 and negative ids name process groups in kill()).
bool validPid(long pid) {
    // The upper bound keeps the later cast to pid_t from cutting the value: 0x100000001 would
    // otherwise become process 1.
    return pid > 0 && pid <= 0x7FFFFFFFL;
}

std::string baseNameOf(const std::string& path) {
    size_t p = path.find_last_of('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

// readlink writes no terminating zero, so the string is built from the returned length. A failure
// and an empty link both give an empty string.
std::string readLink(const char* path) {
    char buf[4096];
    ssize_t n = readlink(path, buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

// Recursive, so that a caller may hold it around several environment calls, each of which locks it
// again.
std::recursive_mutex& envLock() {
    static std::recursive_mutex m;
    return m;
}

bool envGet(const char* name, std::string* value) {
    if (name == nullptr || *name == 0)
        return false;
    // The value is copied before the lock is released, since a later setenv may invalidate the
    // pointer that getenv returns. A null 'value' only tests for presence.
    std::lock_guard<std::recursive_mutex> guard(envLock());
    const char* v = getenv(name);
    if (v == nullptr)
        return false;
    if (value)
        value->assign(v);
    return true;
}

int envPut(const char* text) {
    if (text == nullptr)
        return -1;
    // The first '=' divides name and value, so "A=b=c" sets A to "b=c". A text that starts with
    // '=' has no name and is refused.
    const char* eq = strchr(text, '=');
    if (eq == nullptr || eq == text)
        return -1;
    std::string name(text, static_cast<size_t>(eq - text));
    std::lock_guard<std::recursive_mutex> guard(envLock());
    int r = eq[1] == 0 ? unsetenv(name.c_str()) : setenv(name.c_str(), eq + 1, 1);
    return r == 0 ? 0 : -1;
}

// Counts from the start on each call. An index keeps its meaning only while the environment is
// unchanged, so a loop over all entries should hold envLock() throughout.
bool envEntry(size_t index, std::string* entry) {
    std::lock_guard<std::recursive_mutex> guard(envLock());
    if (environ == nullptr)
        return false;
    for (size_t i = 0; environ[i] != nullptr; ++i) {
        if (i == index) {
            if (entry)
                entry->assign(environ[i]);
            return true;
        }
    }
    return false;
}

std::vector<std::string> splitCommandLine(const std::string& commandLine) {
    std::vector<std::string> args;
    const char* p = commandLine.c_str();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (blank(*p))
        ++p;
    if (*p == 0)
        return args;
    // The program name: quoted up to the next quote, else up to a blank;
    // backslashes are literal in it.
    std::string prog;
    // An unclosed quote takes the rest of the text as the name. Text right after the closing quote
    // starts the next argument: "a"b gives a and b.
    if (*p == '"') {
        ++p;
        while (*p && *p != '"')
            prog += *p++;
        if (*p == '"')
            ++p;
    } else {
        while (*p && !blank(*p))
            prog += *p++;
    }
    args.push_back(prog);

    while (true) {
        while (blank(*p))
            ++p;
        if (*p == 0)
            break;
        std::string arg;
        // Quotes are dropped but still make an argument, so "" yields an empty one. An unclosed
        // quote runs to the end of the text.
        bool inQuotes = false;
        while (*p && (inQuotes || !blank(*p))) {
            if (*p == '\\') {
                size_t n = 0;
                while (*p == '\\') {
                    ++n;
                    ++p;
                }
                if (*p == '"') {
                    // Three backslashes and a quote give one backslash and a literal quote. With
                    // two, one backslash is added and the quote stays unread, so the next turn
                    // treats it as a grouping quote.
                    arg.append(n / 2, '\\');
                    if (n % 2 == 1) {
                        arg += '"';
                        ++p;
                    }
                } else {
                    arg.append(n, '\\');
                }
            } else if (*p == '"') {
                // Inside quotes a doubled quote is one literal quote and the group stays open:
                // "a""b c" becomes the single argument a"b c.
                if (inQuotes && p[1] == '"') {
                    arg += '"';
                    p += 2;
                } else {
                    inQuotes = !inQuotes;
                    ++p;
                }
            } else {
                arg += *p++;
            }
        }
        args.push_back(arg);
    }
    return args;
}

long spawnProcess(const std::vector<std::string>& argv, int* error) {
    return spawnProcess(argv, std::string(), error);
}

long spawnProcess(const std::vector<std::string>& argv, const std::string& workDir, int* error) {
    reapChildren();
    if (argv.empty() || argv[0].empty()) {
        if (error)
            *error = ENOENT;
        errno = ENOENT;
        return -1;
    }
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which stay alive until the spawn call returns.
    // The closing null ends the vector as exec requires.
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals would otherwise pass through exec to the new program. SIGKILL
    // and SIGSTOP leave the set because their action cannot be changed.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The working directory is changed in the child only.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const bool chdirInChild = !workDir.empty();
    if (chdirInChild)
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

    pid_t pid = -1;
    int rc;
    {
        // Held over the spawn because environ and PATH are read there; an envPut in another thread
        // could move them meanwhile.
        std::lock_guard<std::recursive_mutex> guard(envLock());
        const posix_spawn_file_actions_t* fa = chdirInChild ? &actions : nullptr;
        if (argv[0].find('/') != std::string::npos)
            rc = posix_spawn(&pid, args[0], fa, &attr, args.data(), environ);
        else
            rc = posix_spawnp(&pid, args[0], fa, &attr, args.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number instead of setting errno, so it is passed on both ways.
    if (rc != 0) {
        if (error)
            *error = rc;
        errno = rc;
        return -1;
    }
    if (error)
        *error = 0;
    return static_cast<long>(pid);
}

bool waitProcess(long pid, int* exitCode) {
    // waitpid would take 0 or a negative id as a wait for a whole group or any child.
    if (!validPid(pid))
        return false;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(static_cast<pid_t>(pid), &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != static_cast<pid_t>(pid))
        return false;
    // An adopted child collected here must leave the list, or a later sweep would ask about an id
    // that the system may have reused.
    forget(pid);
    if (exitCode) {
        // A child that exits with 3 gives 3; one killed by SIGKILL (9) gives 137. On a false
        // return *exitCode is not written.
        if (WIFEXITED(status))
            *exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            *exitCode = 128 + WTERMSIG(status);
        else
            *exitCode = -1;
    }
    return true;
}

void adoptChild(long pid) {
    if (pid <= 0)
        return;
    std::lock_guard<std::mutex> guard(childLock());
    adoptedChildren().push_back(pid);
}

void reapChildren() {
    std::vector<long> pids;
    {
        // Works on a copy, because reapOne removes entries from the list and locks the same mutex.
        std::lock_guard<std::mutex> guard(childLock());
        pids = adoptedChildren();
    }
    for (long pid : pids)
        reapOne(pid);
}

bool processAlive(long pid) {
    if (!validPid(pid))
        return false;
    // An ended child still answers kill() until it is collected, so an adopted one is asked
    // through waitpid, which also collects it.
    if (isAdopted(pid))
        return !reapOne(pid);
    // EPERM means that the process exists but belongs to someone else, so it counts as alive.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    char st = procState(pid);
    // An unreadable state (0) counts as alive. A zombie that was not adopted is reported as ended
    // but left for waitProcess to collect.
    return st != 'Z' && st != 'X';
}

bool endProcess(long pid, uint32_t timeoutMs, bool force) {
    reapChildren();
    // Never 0 or a negative id: those would signal process groups.
    if (!validPid(pid) || kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    if (!force) {
        if (kill(static_cast<pid_t>(pid), SIGTERM) == 0) {
            // The state is checked before the deadline, so even a timeoutMs of 0 sends SIGTERM and
            // looks once before SIGKILL follows.
            const int64_t deadline = monotonicMillis() + timeoutMs;
            while (true) {
                if (!processAlive(pid))
                    return true;
                if (monotonicMillis() >= deadline)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    // ESRCH means that the process went away after the check above, which is the wanted result.
    bool ok = kill(static_cast<pid_t>(pid), SIGKILL) == 0 || errno == ESRCH;
    if (ok && isAdopted(pid)) {
        // A killed child ends at once; collect it within a bounded wait.
        const int64_t deadline = monotonicMillis() + 2000;
        while (!reapOne(pid) && monotonicMillis() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ok;
}

bool processNameRunning(const std::string& exeName) {
    reapChildren();
    if (exeName.empty())
        return false;
    DIR* d = opendir("/proc");
    if (d == nullptr)
        return false;
    bool found = false;
    while (!found) {
        struct dirent* e = readdir(d);
        if (e == nullptr)
            break;
        const char* n = e->d_name;
        if (*n < '0' || *n > '9')
            continue;
        long pid = strtol(n, nullptr, 10);
        char path[64];
        snprintf(path, sizeof path, "/proc/%ld/exe", pid);
        std::string exe = readLink(path);
        // Linux adds this suffix to the link when the program file was removed or replaced while
        // running. Without the cut such a process would not match its name.
        static const char kDeleted[] = " (deleted)";
        if (exe.size() > sizeof kDeleted - 1 &&
            exe.compare(exe.size() - (sizeof kDeleted - 1), std::string::npos, kDeleted) == 0)
            exe.resize(exe.size() - (sizeof kDeleted - 1));
        if (exe.empty()) {
            // Not ours to inspect: the first argument names the program.
            snprintf(path, sizeof path, "/proc/%ld/cmdline", pid);
            FILE* f = fopen(path, "re");
            if (f != nullptr) {
                char buf[4096];
                size_t len = fread(buf, 1, sizeof buf - 1, f);
                fclose(f);
                // Arguments in cmdline are separated by zero bytes, so the assignment stops after
                // the first one.
                buf[len] = 0;
                exe.assign(buf);
            }
        }
        if (exe.empty())
            continue;
        // The cheap name comparison comes first; processAlive then rules out zombies, which still
        // have an entry in /proc.
        if (baseNameOf(exe) == exeName && processAlive(pid))
            found = true;
    }
    closedir(d);
    return found;
}

std::string executablePath() {
    return readLink("/proc/self/exe");
}

}  // namespace pv
